#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "help/core/helplocate.h"
#include "support/scratch.h"

using namespace talvorin::help;
namespace fs = std::filesystem;

TEST(HelpLocate, CandidatesBesideTheProgramThenItsShareThenTheDataDirectory)
{
    EXPECT_EQ(helpFileCandidates("/opt/t/bin/", "/usr/share/talvorin"),
              (std::vector<fs::path>{"/opt/t/bin/talvhlp.txt", "/opt/t/share/talvorin/talvhlp.txt",
                                     "/usr/share/talvorin/talvhlp.txt"}));
    // With or without the separator at the end, nothing doubles.
    EXPECT_EQ(helpFileCandidates("/opt/t/bin", "")[0], fs::path("/opt/t/bin/talvhlp.txt"));
    EXPECT_EQ(helpFileCandidates("/opt/t/bin", "")[1], fs::path("/opt/t/share/talvorin/talvhlp.txt"));
    // Installed where it was configured for: the data directory is listed once.
    EXPECT_EQ(helpFileCandidates("/usr/bin/", "/usr/share/talvorin"),
              (std::vector<fs::path>{"/usr/bin/talvhlp.txt", "/usr/share/talvorin/talvhlp.txt"}));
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

    // An install into another prefix: <prefix>/share/talvorin beside bin/
    // comes before the configured data directory.
    fs::remove(prog / "talvhlp.txt");
    std::ofstream(data / "talvhlp.txt") << "A\r\n";
    fs::create_directories(dir / "share" / "talvorin");
    std::ofstream(dir / "share" / "talvorin" / "talvhlp.txt") << "C\r\n";
    EXPECT_EQ(findHelpFile(helpFileCandidates(prog, data)), dir / "share" / "talvorin" / "talvhlp.txt");
}
