// -r against another user of a shared tree, who swaps a folder of it for a
// symbolic link between the walk and the jobs: the CLI, held at its password
// read (which comes after the walk), sees the swap happen there.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace talvorin::testing {
namespace {

// What `pid` waits in: its system call's number and first argument, as
// /proc tells them; empty where it cannot be read.
std::string waitingIn(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    std::string call, fd;
    in >> call >> fd;
    return call.empty() ? std::string() : call + " " + fd;
}

// A read of standard input: read(2) is call 0 on x86-64.
constexpr const char* kReadingStandardInput = "0 0x0";

TEST(CliWalk, AFolderSwappedForALinkAfterTheWalkLeadsNowhere)
{
#if !defined(__x86_64__)
    GTEST_SKIP() << "the wait is told by x86-64's system call numbers";
#endif
    ScratchDir scratch("talvorin-cliwalk");
    const fs::path tree = scratch.path() / "tree";
    const fs::path outside = scratch.path() / "outside";
    fs::create_directories(tree / "sub");
    fs::create_directories(outside);
    writeBytes(tree / "top.txt", "top");
    writeBytes(tree / "sub" / "doc.txt", "inside");
    writeBytes(outside / "doc.txt", "outside, never to be touched");
    Process p = Process::start(Command(TALVORIN_CLI_PATH, {"encrypt", "--password-stdin", "-r", tree.string()})
                                   .in(Stream::pipe())
                                   .err(Stream::pipe())
                                   .deadline(std::chrono::seconds(60)));
    ASSERT_TRUE(p) << p.error();
    // The CLI makes itself undumpable early on, and from then on only root
    // may read its /proc files: a normal user sees them go at that moment.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string waiting = waitingIn(p.pid());
    while (!waiting.empty() && waiting != kReadingStandardInput && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        waiting = waitingIn(p.pid());
    }
    if (waiting.empty())
        GTEST_SKIP() << "/proc does not show what the CLI waits in";
    ASSERT_EQ(waiting, kReadingStandardInput);
    fs::rename(tree / "sub", scratch.path() / "moved-away");
    fs::create_directory_symlink(outside, tree / "sub");
    ASSERT_EQ(::write(p.pipe(0), "pw\n", 3), 3);
    ::close(p.pipe(0));
    std::string err;
    p.read(p.pipe(2), err);
    p.wait();
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_NE(err.find((tree / "sub" / "doc.txt").string() + ": THIS IS NO LONGER THE FILE FOUND IN ITS FOLDER"),
              std::string::npos)
        << err;
    EXPECT_EQ(readString(outside / "doc.txt"), "outside, never to be touched");
    EXPECT_EQ(readString(scratch.path() / "moved-away" / "doc.txt"), "inside");
    EXPECT_EQ(fs::file_size(tree / "top.txt"), 3u + 24u);
}

}  // namespace
}  // namespace talvorin::testing
