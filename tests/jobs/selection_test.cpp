/*
 * Checks how one directory and a list of names are built into a selection, shown as one line and
 * turned back into paths, and how backup names and renames are worked out from them. The directory
 * and the names stay apart inside a Selection, and joining them is where the root, an empty
 * directory and names with spaces need care. Most tests run a table of cases through one loop
 * whose EXPECTs let the later cases run after a failure. The paths are made up: no test creates a
 * file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/selection.h"

using namespace talvorin::jobs;
using Names = std::vector<std::string>;

TEST(Selection, DisplayString)
{
    struct Case {
        Selection sel;
        std::string shown;
    };
    // A single name is joined to its directory as a path, while several follow it after spaces.
    // The root must not double its slash, and an empty directory adds none, or a relative name
    // would turn into one in the root.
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
    // The root keeps its slash as the directory, so adding a separator must leave it at one. A
    // bare name has neither directory nor separator and stays relative.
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
        // Splitting loses nothing: joined again, the parts give the very path that went in.
        EXPECT_EQ(s.displayString(), c.path);
        // An ASSERT, since the next line indexes the first element.
        ASSERT_EQ(s.paths().size(), 1u);
        EXPECT_EQ(s.paths()[0], c.path);
    }
    EXPECT_TRUE(Selection::single("").empty());
}

TEST(Selection, NamesWithSpacesStayOneFile)
{
    // The slash at the end of the directory is dropped, so joining does not double it. Shown on
    // one line these names could not be told apart again, which is why paths() has to work from
    // the list.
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
    // Three characters go from the name alone, never from the directory. In the name ending in
    // "t\xC3\xBCt" they take four bytes; cutting three bytes would leave the first t and give
    // ".ttlv". Of the four three-byte characters further down, one stays.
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

// After a command whose files took new names, the selection names them as
// they are now, in its own order; a name it cannot hold stays as it was.
TEST(Selection, FollowsRenamedFiles)
{
    using Renames = std::vector<std::pair<std::filesystem::path, std::filesystem::path>>;
    struct Case {
        const char* what;
        Selection before;
        Renames renames;
        Selection after;
    };
    // A rename is matched by its full old path, so the order of the list does not matter: c comes
    // before "a b" there, yet the result keeps b, "a b", c. A selection has one directory for all
    // its names, so a file that moved to another one, even a deeper one, cannot be followed and
    // keeps its old name.
    const Case cases[] = {
        {"one file", Selection::single("/docs/a.txt"), {{"/docs/a.txt", "/docs/a.txt.age"}},
         Selection::single("/docs/a.txt.age")},
        {"back again", Selection::single("/docs/a.txt.age"), {{"/docs/a.txt.age", "/docs/a.txt"}},
         Selection::single("/docs/a.txt")},
        {"some of several, order kept", Selection::of("/docs", {"b", "a b", "c"}),
         {{"/docs/c", "/docs/c.age"}, {"/docs/a b", "/docs/a b.age"}}, Selection::of("/docs", {"b", "a b.age", "c.age"})},
        {"in the root", Selection::of("/", {"x", "y"}), {{"/y", "/y.age"}}, Selection::of("/", {"x", "y.age"})},
        {"relative", Selection::single("n"), {{"n", "n.age"}}, Selection::single("n.age")},
        {"none", Selection::of("/docs", {"a", "b"}), {}, Selection::of("/docs", {"a", "b"})},
        {"another directory", Selection::single("/docs/a"), {{"/docs/a", "/elsewhere/a.age"}}, Selection::single("/docs/a")},
        {"a deeper one", Selection::single("/docs/a"), {{"/docs/a", "/docs/sub/a.age"}}, Selection::single("/docs/a")},
        {"a file not selected", Selection::single("/docs/a"), {{"/docs/b", "/docs/b.age"}}, Selection::single("/docs/a")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(renamedSelection(c.before, c.renames), c.after) << c.what;
}
