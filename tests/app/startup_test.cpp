/*
 * Checks how the program directory is worked out from the executable's path, with the current
 * directory as fallback.
 */
#include <gtest/gtest.h>

#include "app/startup.h"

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

}  // namespace
}  // namespace talvorin::app
