#include "jobs/inputlease.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>

namespace talvorin::jobs {

// Taking a lease makes the process the owner of the file's I/O signals, and
// a break sends SIGIO, whose default action ends the program. The signal is
// set to one ignored by default for the moment between the lease and the
// owner's removal; from then on a break sends nothing at all.
Status InputLease::take(int fd)
{
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0)
        return Status::ok();
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
        if (errno == EAGAIN)
            return Status::error(
                "ANOTHER PROGRAM HAS THIS FILE OPEN FOR WRITING, AND WHAT IT WRITES WOULD BE LOST. THE FILE IS NOT "
                "PROCESSED.");
        return Status::ok();
    }
    (void)::fcntl(fd, F_SETOWN, 0);
    fd_ = fd;
    return Status::ok();
}

bool InputLease::broken() const
{
    return held() && ::fcntl(fd_, F_GETLEASE) != F_RDLCK;
}

}  // namespace talvorin::jobs
