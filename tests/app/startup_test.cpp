#include <gtest/gtest.h>

#include "app/startup.h"
#include "support/coredump.h"
#include "support/scratch.h"

namespace talvorin::app {
namespace {

TEST(ProgramDirectory, FromExecutableOrCurrentDirectory)
{
    // A blank path counts as empty, and a root directory keeps its single slash.
    struct Case { const char* exe; const char* cwd; const char* expected; } cases[] = {
        {"/opt/tools/talvorin", "/home/u", "/opt/tools/"},
        {"/talvorin", "/home/u", "/"},
        {"", "/home/work", "/home/work/"},
        {"   ", "/", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(programDirectoryFrom(c.exe, c.cwd), QString(c.expected)) << c.exe << " | " << c.cwd;
}

// The window, killed by SIGABRT once it is up (core files of any size
// allowed), leaves no core dump that could hold a password or a text.
TEST(Startup, AKilledWindowLeavesNoCoreDump)
{
    testing::ScratchDir dir{"tlv-core"};
    if (!testing::systemWritesCoreDumps(dir.path()))
        GTEST_SKIP() << "this system writes no core dumps here";
    const testing::AbortOutcome out = testing::abortAfter(TALVORIN_APP_PATH, {}, dir.path(), std::chrono::milliseconds(1500));
    EXPECT_TRUE(out.wasRunning);
    EXPECT_FALSE(out.coreDumped);
    EXPECT_TRUE(out.coreFiles.empty()) << out.coreFiles.front();
}

}  // namespace
}  // namespace talvorin::app
