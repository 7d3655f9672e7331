#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "help/core/helplocate.h"
#include "support/scratch.h"

using namespace talvorin::help;
namespace fs = std::filesystem;

TEST(HelpLocate, CandidatesBesideTheProgramThenTheDataDirectory)
{
    EXPECT_EQ(helpFileCandidates("/opt/t/bin", "/usr/share/talvorin"),
              (std::vector<fs::path>{"/opt/t/bin/talvhlp.txt", "/usr/share/talvorin/talvhlp.txt"}));
    // The program directory ends in a separator; it must not double.
    EXPECT_EQ(helpFileCandidates("/opt/t/bin/", "")[0], fs::path("/opt/t/bin/talvhlp.txt"));
    EXPECT_EQ(helpFileCandidates("", "/usr/share/talvorin").size(), 1u);
    EXPECT_EQ(installedDataDirectory().filename(), "talvorin");
}

TEST(HelpLocate, FirstRegularFileWins)
{
    talvorin::testing::ScratchDir dir;
    const fs::path prog = dir / "bin", data = dir / "share";
    fs::create_directories(prog);
    fs::create_directories(data);
    const auto candidates = helpFileCandidates(prog, data);

    EXPECT_EQ(findHelpFile(candidates), std::nullopt);

    std::ofstream(data / "talvhlp.txt") << "A\r\n";
    EXPECT_EQ(findHelpFile(candidates), data / "talvhlp.txt");

    std::ofstream(prog / "talvhlp.txt") << "B\r\n";
    EXPECT_EQ(findHelpFile(candidates), prog / "talvhlp.txt");

    // A directory of that name beside the program is not the help file.
    fs::remove(prog / "talvhlp.txt");
    fs::create_directory(prog / "talvhlp.txt");
    EXPECT_EQ(findHelpFile(candidates), data / "talvhlp.txt");

    // A link to a file counts; a dangling link does not.
    fs::remove(prog / "talvhlp.txt");
    fs::create_symlink(data / "talvhlp.txt", prog / "talvhlp.txt");
    EXPECT_EQ(findHelpFile(candidates), prog / "talvhlp.txt");
    fs::remove(data / "talvhlp.txt");
    EXPECT_EQ(findHelpFile(candidates), std::nullopt);
}
