#pragma once

#include "common/status.h"

namespace talvorin::jobs {

// A read lease on the job's input (F_SETLEASE), held for the job's life.
// Another program's open of the file for writing (or a truncate) then
// breaks it: that program waits in its open until the job lets the file go,
// and the job, seeing the break, gives the file up untouched, so the write
// lands on the original. The lease sends no signal: the job looks at it
// (F_GETLEASE, which reads F_UNLCK from the start of a break) at each step.
// Where the kernel grants none (another user's file without CAP_LEASE, a
// file system without leases) the job is left to its check of the file's
// times and size.
class InputLease {
public:
    InputLease() = default;
    InputLease(const InputLease&) = delete;
    InputLease& operator=(const InputLease&) = delete;

    // Takes the lease on `fd`, the input open read-only. Fails only when
    // another program has the file open for writing now: what it writes
    // could not be kept, so the file is refused.
    Status take(int fd);

    bool held() const { return fd_ >= 0; }
    // Whether a writer has come since take() (false without a lease).
    bool broken() const;

private:
    int fd_ = -1;
};

}  // namespace talvorin::jobs
