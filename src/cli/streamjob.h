#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>

#include "cli/options.h"
#include "common/env.h"
#include "common/posixfile.h"

namespace talvorin::cli {

// One input (a FILE, or standard input for "-") to one output (-o FILE,
// or standard output for -o -), the input left as it is. FILE is written
// as a job writes: to a file of its own in FILE's directory, synced, and
// only then given the name; an existing FILE is replaced only with --force.
// A FIFO or a character device is written into as a stream, with or without
// --force; any other file that is not a regular one is refused.
class StreamJob {
public:
    // Checks what can be checked before the password is asked, printing why
    // the job cannot run; nullopt then.
    static std::optional<StreamJob> prepare(const Options& options);

    // Runs it, changing the disk through `env`; returns the exit status.
    int run(std::span<const std::uint8_t> password, ProgressChoice progress, Env& env);

private:
    StreamJob() = default;
    int fail(const std::string& what, const std::string& message);

    bool encrypt_ = true;
    cipher::Mode mode_ = cipher::Mode::Full;
    bool force_ = false;
    bool verbose_ = false;
    posix::UniqueFd ownInput_;
    int in_ = -1;
    std::string inName_;   // as messages name it
    bool seekable_ = false;
    off_t base_ = 0;       // where the data starts in a seekable input
    std::uint64_t size_ = 0;  // seekable: the data's length
    mode_t outMode_ = 0600;
    std::string out_;  // empty: standard output
    bool intoStream_ = false;  // out_ is a FIFO or a device, written into
};

}  // namespace talvorin::cli
