#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "cli/options.h"
#include "common/env.h"
#include "common/posixfile.h"
#include "jobs/fileformat.h"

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

    // Bytes of standard input already read (by the text command, to
    // recognise its input); they come first. `ended`: they are all of it.
    void prepend(std::string_view head, bool ended);

    // What a decryption's input needs, read from its start before anything
    // is asked (a pipe's start is kept for the run).
    struct Needs {
        bool age = false;         // an age file; else a key-table one
        bool passphrase = false;  // age: a passphrase file, not a recipient's
    };
    // Prints why the input cannot be decrypted at all; nullopt then.
    std::optional<Needs> look();

    // Runs it, changing the disk through `env`; returns the exit status.
    int run(std::span<const std::uint8_t> password, const jobs::KeyOptions& keyOptions, ProgressChoice progress,
            Env& env);

private:
    StreamJob() = default;
    int fail(const std::string& what, const std::string& message);
    // What failed in the input, and what became of the output.
    int failStream(const std::string& message);
    // The next bytes of a stream, those read ahead first: kPieceSize but at its end.
    ssize_t readStream(std::uint8_t* into);
    // Whether the stream has no byte left, the next one kept in head_ if it
    // has; nullopt with errno set when it cannot be read.
    std::optional<bool> streamEnded();
    // Reads the stream on into head_ until it holds `want` bytes or it ends.
    bool readHead(std::size_t want);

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
    bool armor_ = false;
    // The start of a stream, read to recognise it; handed on first.
    std::vector<std::uint8_t> head_;
    std::size_t headAt_ = 0;
    bool headEnded_ = false;  // the stream ends with head_
};

}  // namespace talvorin::cli
