#pragma once

// The tool's tests run it as a real process with its output and errors in
// files beside the test's own (so that a large output can never fill a pipe
// the test is not reading yet), in a session of its own without a terminal.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "support/process.h"
#include "support/scratch.h"

namespace talvorin::testing {

struct Ran {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// `command` started with `input` as its standard input, its output and
// errors in `dir`/.<tag>.stdout and .<tag>.stderr. A test fails when it
// cannot be started.
class CapturedRun {
public:
    CapturedRun(Command command, const std::filesystem::path& dir, std::string_view input,
                const std::string& tag = "run")
        : in_(dir / ("." + tag + ".stdin")), out_(dir / ("." + tag + ".stdout")), err_(dir / ("." + tag + ".stderr"))
    {
        writeBytes(in_, input);
        command.in(Stream::file(in_)).out(Stream::file(out_)).err(Stream::file(err_));
        process_ = Process::start(std::move(command));
        if (!process_)
            ADD_FAILURE() << process_.error();
    }

    Process& process() { return process_; }

    // Waits for the end, and takes the files away.
    Ran finish()
    {
        Ran r;
        if (!process_)
            return r;
        process_.wait();
        r.exitCode = process_.exitCode();
        r.out = readString(out_);
        r.err = readString(err_);
        std::filesystem::remove(in_);
        std::filesystem::remove(out_);
        std::filesystem::remove(err_);
        return r;
    }

private:
    std::filesystem::path in_, out_, err_;
    Process process_;
};

inline Ran runCaptured(Command command, const std::filesystem::path& dir, std::string_view input = "")
{
    return CapturedRun(std::move(command), dir, input).finish();
}

}  // namespace talvorin::testing
