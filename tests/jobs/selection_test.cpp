/*
 * Checks how a directory and its chosen names are held together, shown as text and turned back
 * into paths, and how a backup name is proposed for a path. A selection is built either from a
 * directory with a list of names or by splitting one path, and both ways must lead to the same
 * display and path rules. The root directory and an empty directory come up repeatedly, because
 * joining with a slash differs there. The tests touch no disk: the paths are only text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/selection.h"

using namespace talvorin::jobs;
using Names = std::vector<std::string>;

// One name is joined to its directory as a path, while several follow the directory after spaces.
// The root must not gain a second slash, and an empty directory adds none at all.
TEST(Selection, DisplayString)
{
    struct Case {
        Selection sel;
        std::string shown;
    };
    const Case cases[] = {
        {Selection{}, ""},
        {Selection::of("/DOCS", {"LETTER.TXT"}), "/DOCS/LETTER.TXT"},
        {Selection::of("/", {"LETTER.TXT"}), "/LETTER.TXT"},
        {Selection::of("/DOCS", {"LETTER.TXT", "NOTES.TXT"}), "/DOCS LETTER.TXT NOTES.TXT"},
        {Selection::of("/", {"LETTER.TXT", "NOTES.TXT"}), "/ LETTER.TXT NOTES.TXT"},
        {Selection::of("/home/ann", {"my notes.txt"}), "/home/ann/my notes.txt"},
        {Selection::of("", {"LETTER.TXT"}), "LETTER.TXT"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.sel.displayString(), c.shown);
}

TEST(Selection, SingleSplitsAPath)
{
    struct Case {
        std::string path, directory, name, withSep;
    };
    // The split is at the last slash. For "/LETTER.TXT" that slash is itself the directory, so it
    // is kept as "/" and not cut down to an empty string, which stands for a bare name.
    const Case cases[] = {
        {"/DOCS/LETTER.TXT", "/DOCS", "LETTER.TXT", "/DOCS/"},
        {"/LETTER.TXT", "/", "LETTER.TXT", "/"},
        {"LETTER.TXT", "", "LETTER.TXT", ""},
        {"sub/my notes.txt", "sub", "my notes.txt", "sub/"},
    };
    for (const Case& c : cases) {
        const Selection s = Selection::single(c.path);
        EXPECT_EQ(s.directory, c.directory) << c.path;
        EXPECT_EQ(s.names, Names{c.name}) << c.path;
        EXPECT_EQ(s.directoryWithSeparator(), c.withSep) << c.path;
        EXPECT_FALSE(s.multiple());
        // Splitting loses nothing: the display string and the only path both give back the input.
        EXPECT_EQ(s.displayString(), c.path);
        ASSERT_EQ(s.paths().size(), 1u);
        EXPECT_EQ(s.paths()[0], c.path);
    }
    EXPECT_TRUE(Selection::single("").empty());
}

TEST(Selection, NamesWithSpacesStayOneFile)
{
    // The trailing slash is dropped from the stored directory, so joining does not depend on how
    // the caller wrote it.
    const Selection s = Selection::of("/home/ann/", {"my notes.txt", "plan b.doc"});
    EXPECT_EQ(s.directory, "/home/ann");
    EXPECT_TRUE(s.multiple());
    const std::vector<std::filesystem::path> want = {"/home/ann/my notes.txt", "/home/ann/plan b.doc"};
    EXPECT_EQ(s.paths(), want);
    EXPECT_EQ(Selection::of("/", {"a", "b"}).paths(),
              (std::vector<std::filesystem::path>{"/a", "/b"}));
}

// The one-line form: the directory, then each name after one space.
TEST(SelectedFilesString, DisplayStringListsTheDirectoryThenTheNames)
{
    EXPECT_EQ(Selection::of("/DOCS", {"A.TXT", "B.TXT", "C.TXT"}).displayString(), "/DOCS A.TXT B.TXT C.TXT");
    EXPECT_EQ(Selection::of("/", {"A", "B"}).displayString(), "/ A B");
    EXPECT_EQ(Selection::of("/DOCS", {"LETTER.TXT"}).displayString(), "/DOCS/LETTER.TXT");
}

TEST(DefaultBackupName, ReplacesTheLastThreeCharacters)
{
    struct Case {
        std::string path, backup;
    };
    // Only the part after the last slash is cut, by up to three UTF-8 characters, and then "tlv"
    // is added. In the row of four euro signs the name has 12 bytes; 9 go and the first sign stays
    // whole. Cutting three bytes from the two-letter accented name would leave one stray byte.
    const Case cases[] = {
        {"/DOCS/LETTER.TXT", "/DOCS/LETTER.tlv"},
        {"/DOCS/README", "/DOCS/REAtlv"},  // "DME" goes: characters, not extensions
        {"/DOCS/A.C", "/DOCS/tlv"},
        {"/d/ab", "/d/tlv"},   // a short name is replaced whole, the directory kept
        {"/d/a", "/d/tlv"},
        {"/abc", "/tlv"},
        {"x", "tlv"},
        {"LETTER.TXT", "LETTER.tlv"},
        {"/home/ann/my notes.txt", "/home/ann/my notes.tlv"},
        {"/d/caf\xC3\xA9.t\xC3\xBCt", "/d/caf\xC3\xA9.tlv"},  // "café.tüt": characters, not bytes
        {"/d/\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "/d/\xE2\x82\xACtlv"},
        {"/\xC3\xA9\xC3\xA9", "/tlv"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(defaultBackupName(c.path), c.backup) << c.path;
}
