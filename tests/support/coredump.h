#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"

namespace talvorin::testing {

// What a program leaves when SIGABRT ends it, started from a shell that
// allows core files of any size, in `dir`, and given `settle` to get where
// the test wants it first; `feed` is written to its standard input (a
// pipe, kept open) at the start.
struct AbortOutcome {
    bool wasRunning = false;  // still running when the signal came
    bool coreDumped = false;  // the kernel says it wrote a dump
    std::vector<std::string> coreFiles;  // core files in `dir` (removed)
};

inline AbortOutcome abortAfter(const std::string& program, const std::vector<std::string>& args,
                               const std::filesystem::path& dir, std::chrono::milliseconds settle,
                               const std::string& feed = {})
{
    std::vector<std::string> shellArgs{"-c", "ulimit -c unlimited && exec \"$@\"", "sh", program};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    Process p = Process::start(Command("/bin/sh", shellArgs).workdir(dir).in(Stream::pipe()));
    AbortOutcome out;
    if (!p) {
        ADD_FAILURE() << program << ": " << p.error();
        return out;
    }
    if (!feed.empty()) {
        EXPECT_EQ(::write(p.pipe(0), feed.data(), feed.size()), static_cast<ssize_t>(feed.size()));
    }
    std::this_thread::sleep_for(settle);
    out.wasRunning = !p.ended();
    p.signal(SIGABRT);
    const int status = p.wait();
    out.coreDumped = WIFSIGNALED(status) && WCOREDUMP(status);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind("core", 0) == 0) {
            out.coreFiles.push_back(e.path().filename().string());
            std::filesystem::remove(e.path(), ec);
        }
    return out;
}

// Whether this system writes a dump of a plain program that SIGABRT ends
// (a core_pattern that writes one, core files allowed under `dir`).
inline bool systemWritesCoreDumps(const std::filesystem::path& dir)
{
    return abortAfter("sleep", {"30"}, dir, std::chrono::milliseconds(200)).coreDumped;
}

}  // namespace talvorin::testing
