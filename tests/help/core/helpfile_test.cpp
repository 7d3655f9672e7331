#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "help/core/helpfile.h"
#include "support/scratch.h"

using namespace talvorin::help;
using Lines = std::vector<std::string>;
using namespace std::string_literals;

namespace {

// Joins lines with the given line end, ending the last one too.
std::string fileOf(const Lines& lines, const std::string& eol = "\r\n")
{
    std::string s;
    for (const auto& l : lines)
        s += l + eol;
    return s;
}

}  // namespace

TEST(HelpLines, ClassifiedByTheFirstByteOnly)
{
    struct Case {
        std::string line;
        LineKind kind;
    };
    const Case cases[] = {
        {"", LineKind::Body},
        {" indented", LineKind::Body},
        {"\tTabbed", LineKind::Body},
        {std::string(1, '\0') + "x", LineKind::Body},
        {"\x1f", LineKind::Body},
        {"!", LineKind::Title},
        {"OPEN", LineKind::Title},
        {"\x7f", LineKind::Title},
        {"\x80 euro sign", LineKind::Stop},
        {"\x81", LineKind::Stop},
        {"\xe9t\xe9", LineKind::Stop},
        {"\xff", LineKind::Stop},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classifyLine(c.line), c.kind) << ::testing::PrintToString(c.line);
}

TEST(HelpLines, AllThreeLineEndsSplitAlike)
{
    struct Case {
        std::string bytes;
        Lines lines;
    };
    const Case cases[] = {
        {"", {}},
        {"A", {"A"}},
        {"A\r\n", {"A"}},
        {"A\n", {"A"}},
        {"A\r", {"A"}},
        {"A\r\n B\r\nC", {"A", " B", "C"}},
        {"A\n B\nC\n", {"A", " B", "C"}},
        {"A\r B\rC\r", {"A", " B", "C"}},
        {"A\r\n\r\nB", {"A", "", "B"}},
        {"A\n\nB", {"A", "", "B"}},
        {"A\r\rB", {"A", "", "B"}},
        // A lone CR followed by a line end of another kind is two line ends.
        {"A\n\rB", {"A", "", "B"}},
        {"A\r\n\nB\r\rC", {"A", "", "B", "", "C"}},
        {"\r\n", {""}},
        {"\n\n", {"", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitLines(c.bytes), c.lines) << ::testing::PrintToString(c.bytes);
}

TEST(HelpFile, PreambleTopicAndTheEmptyTitle)
{
    const HelpFile f = HelpFile::parse(fileOf({" preamble", "FIRST", " one", " two", "SECOND", " three"}));
    EXPECT_EQ(f.titles(), (Lines{"FIRST", "SECOND"}));
    EXPECT_EQ(f.topicAt(0), "FIRST\r\n one\r\n two");
    EXPECT_EQ(f.topicAt(1), "SECOND\r\n three");
    // Nothing selected: the lines before the first title.
    EXPECT_EQ(f.topicAt(std::nullopt), "\r\n preamble");
    EXPECT_EQ(f.topicText(""), "\r\n preamble");
    EXPECT_EQ(f.topicText("   "), "\r\n preamble");
    EXPECT_EQ(f.topicAt(2), std::nullopt);
    EXPECT_EQ(f.topicAt(-1), std::nullopt);

    EXPECT_EQ(HelpFile::parse(fileOf({"FIRST", " one"})).topicText(""), "");
}

TEST(HelpFile, TopicTextKeepsBodyLinesAsRead)
{
    // Empty lines and tab-indented lines are body lines; the title is not trimmed.
    const HelpFile f = HelpFile::parse(fileOf({"TITLE  ", "", "\tTabbed", " last ", "NEXT"}));
    EXPECT_EQ(f.titles(), (Lines{"TITLE  ", "NEXT"}));
    EXPECT_EQ(f.topicAt(0), "TITLE  \r\n\r\n\tTabbed\r\n last ");
    // The last topic runs to the end of the file, with or without a final line end.
    EXPECT_EQ(HelpFile::parse("A\r\n b\r\n c").topicAt(0), "A\r\n b\r\n c");
    EXPECT_EQ(HelpFile::parse("A\r\n b\r\n\r\n").topicAt(0), "A\r\n b\r\n");
}

TEST(HelpFile, TitleWithTrailingBlanksIsListedAndShown)
{
    const HelpFile f = HelpFile::parse(fileOf({"Intro", " x", "Saving   ", " y"}));
    ASSERT_EQ(f.titles().size(), 2u);
    EXPECT_EQ(f.titles()[1], "Saving   ");
    EXPECT_EQ(f.topicAt(1), "Saving   \r\n y");
    // The lookup trims the title on both sides and the line on the right.
    EXPECT_EQ(f.topicText("  Saving "), "Saving   \r\n y");
    EXPECT_EQ(f.topicText("Sav"), std::nullopt);
    EXPECT_EQ(f.topicText("Nowhere"), std::nullopt);
}

TEST(HelpFile, StopLinesEndATopicAndAreNeverListed)
{
    // 128 (the euro sign in Windows-1252) counts with the other high codes.
    for (const std::string stop : {"\x80 stop", "\x81 stop", "\xa0", "\xe9t\xe9", "\xff"}) {
        const HelpFile f = HelpFile::parse(fileOf({"A", " a", stop, " orphan", "B", " b"}));
        EXPECT_EQ(f.titles(), (Lines{"A", "B"})) << ::testing::PrintToString(stop);
        EXPECT_EQ(f.topicAt(0), "A\r\n a") << ::testing::PrintToString(stop);
        EXPECT_EQ(f.topicAt(1), "B\r\n b");
        // A stop line can never be looked up as a title.
        EXPECT_EQ(f.topicText(stop), std::nullopt);
    }
    // A stop line before the first title also ends the preamble.
    EXPECT_EQ(HelpFile::parse(fileOf({" pre", "\x81", " hidden", "A"})).topicText(""), "\r\n pre");
}

TEST(HelpFile, DuplicateTitlesAreBothListedAndBothShowTheFirst)
{
    const HelpFile f = HelpFile::parse(fileOf({"SAME", " first", "OTHER", " o", "SAME", " second"}));
    EXPECT_EQ(f.titles(), (Lines{"SAME", "OTHER", "SAME"}));
    EXPECT_EQ(f.topicAt(0), "SAME\r\n first");
    EXPECT_EQ(f.topicAt(2), "SAME\r\n first");
    // Titles that differ only in trailing blanks are the same title too.
    const HelpFile g = HelpFile::parse(fileOf({"SAME", " first", "SAME  ", " second"}));
    EXPECT_EQ(g.topicAt(1), "SAME\r\n first");
}

TEST(HelpFile, TheThreeLineEndsGiveTheSameHelp)
{
    const Lines lines{" pre", "A", " a1", "", " a2", "\x85 stop", "B", " b"};
    const HelpFile crlf = HelpFile::parse(fileOf(lines, "\r\n"));
    for (const std::string eol : {"\n", "\r"}) {
        const HelpFile other = HelpFile::parse(fileOf(lines, eol));
        EXPECT_EQ(other.titles(), crlf.titles());
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(other.topicAt(i), crlf.topicAt(i));
        EXPECT_EQ(other.topicAt(std::nullopt), crlf.topicAt(std::nullopt));
    }
    // Shown text always uses CR LF, whatever the file had.
    EXPECT_EQ(crlf.topicAt(0), "A\r\n a1\r\n\r\n a2");
}

TEST(HelpFile, EmptyFileHasNoTitlesAndAnEmptyPreamble)
{
    for (const std::string bytes : {"", "\r\n", "   \r\n\r\n"}) {
        const HelpFile f = HelpFile::parse(bytes);
        EXPECT_TRUE(f.titles().empty());
        EXPECT_EQ(f.topicAt(0), std::nullopt);
        ASSERT_TRUE(f.topicAt(std::nullopt));
    }
    EXPECT_EQ(HelpFile::parse("").topicAt(std::nullopt), "");
}

TEST(HelpFileRead, ReadsBytesUnchangedAndReportsFailure)
{
    talvorin::testing::ScratchDir dir;
    const std::string bytes = "A\r\n \x80\xff\0x\n"s;
    {
        std::ofstream(dir / "talvhlp.txt", std::ios::binary) << bytes;
    }
    const HelpFileRead r = readHelpFile(dir / "talvhlp.txt");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, bytes);

    const HelpFileRead missing = readHelpFile(dir / "absent.txt");
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.bytes.empty());
    // A directory opens but cannot be read.
    EXPECT_FALSE(readHelpFile(dir.path()).ok);

    std::ofstream(dir / "empty.txt", std::ios::binary).close();
    const HelpFileRead empty = readHelpFile(dir / "empty.txt");
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.bytes.empty());
}

// A huge or endless file is refused without being read into memory: the
// window then shows the missing-file message.
TEST(HelpFileRead, RefusesWhatIsTooLargeOrNotAFile)
{
    talvorin::testing::ScratchDir dir;
    auto sized = [&](const char* name, std::uintmax_t size) {
        const std::filesystem::path p = dir / name;
        std::ofstream(p, std::ios::binary) << "A title\r\n";
        std::filesystem::resize_file(p, size);
        return p;
    };
    const HelpFileRead limit = readHelpFile(sized("limit.txt", kMaxHelpFileSize));
    EXPECT_TRUE(limit.ok);
    EXPECT_EQ(limit.bytes.size(), kMaxHelpFileSize);

    for (const std::filesystem::path& p : {sized("over.txt", kMaxHelpFileSize + 1), sized("huge.txt", 3ull << 30),
                                           std::filesystem::path("/dev/zero")}) {
        SCOPED_TRACE(p.string());
        const HelpFileRead r = readHelpFile(p);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.bytes.empty());
    }
    // A named pipe with no writer: refused at once rather than waited on.
    const std::filesystem::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(readHelpFile(fifo).ok);
}

TEST(HelpMessages, MissingFileMessageWordForWord)
{
    EXPECT_STREQ(kHelpFileNotFound, "HELP FILE NOT FOUND. MAKE SURE IT IS IN THE TALVOREX DIRECTORY.");
}
