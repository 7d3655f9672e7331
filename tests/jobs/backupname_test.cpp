/*
 * Checks, against real files in a scratch folder, how a typed backup name is judged and which
 * default backup names are already taken. The first test runs a table of names through
 * checkBackupName and compares kind, message and resolved path. The second gives
 * takenDefaultBackupNames a Selection and expects one entry per taken backup, listing the files
 * that share it.
 */
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "jobs/backupname.h"
#include "support/scratch.h"

namespace talvorin::jobs {
namespace {

namespace fs = std::filesystem;
using Kind = BackupNameCheck::Kind;

TEST(BackupName, JudgesTypedNamesWithoutWriting)
{
    const talvorin::testing::ScratchDir scratch("talvorin-bak");
    const fs::path& dir = scratch.path();
    const fs::path file = dir / "LETTER.TXT";
    std::ofstream(file) << "plain";
    std::ofstream(dir / "full.tlv") << "old";
    std::ofstream(dir / "empty.tlv");
    fs::create_directory(dir / "sub");
    // Gives the same file a second path, so the alias case below is caught only if files are
    // compared by identity and not by spelling.
    fs::create_hard_link(file, dir / "alias.txt");

    struct Case { std::string name; Kind kind; std::string message; fs::path resolved; } cases[] = {
        {(dir / "LETTER.tlv").string(), Kind::Usable, "", dir / "LETTER.tlv"},
        {"relative.tlv", Kind::Usable, "", dir / "relative.tlv"},  // the file's own directory
        {"with space .tlv", Kind::Usable, "", dir / "with space .tlv"},
        {(dir / "full.tlv").string(), Kind::ExistsNonEmpty, "", dir / "full.tlv"},
        {(dir / "empty.tlv").string(), Kind::Usable, "", dir / "empty.tlv"},
        {(dir / "nodir/x.tlv").string(), Kind::Unusable, "NO SUCH FILE OR DIRECTORY", {}},
        {(dir / "sub").string(), Kind::Unusable, "IS A DIRECTORY", {}},
        {(dir / "LETTER.TXT/x").string(), Kind::Unusable, "NOT A DIRECTORY", {}},
        {file.string(), Kind::Unusable, "THE BACKUP NAME NAMES THE FILE ITSELF", {}},
        {(dir / "alias.txt").string(), Kind::Unusable, "THE BACKUP NAME NAMES THE FILE ITSELF", {}},
    };
    for (const auto& c : cases) {
        const auto r = checkBackupName(c.name, file);
        EXPECT_EQ(r.kind, c.kind) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
        // An empty path marks the refused names, whose resolved value is left unchecked.
        if (!c.resolved.empty()) {
            EXPECT_EQ(r.resolved, c.resolved) << c.name;
        }
    }
    // The first case found this name Usable; a check that tried it by creating the file would
    // leave it here.
    EXPECT_FALSE(fs::exists(dir / "LETTER.tlv"));
}

TEST(BackupName, FindsDefaultNamesTakenByNonEmptyFiles)
{
    const talvorin::testing::ScratchDir scratch("talvorin-bak");
    const fs::path& dir = scratch.path();
    // c.txt has no c.tlv beside it and d.tlv already ends in .tlv; neither is expected in the
    // result.
    for (const char* name : {"a.txt", "a.txx", "b.txt", "c.txt", "d.tlv", "e.txt", "f.txt"})
        std::ofstream(dir / name) << "plain";
    std::ofstream(dir / "a.tlv") << "user's";  // taken, by a.txt and a.txx
    std::ofstream(dir / "b.tlv");               // empty: replaced without a question
    fs::create_directory(dir / "e.tlv");        // refused by the job itself
    std::ofstream(dir / "f.tlv") << "user's";
    // The indices expected below count in this order: a.txt is 0, a.txx 3 and f.txt 6.
    const Selection selection =
        Selection::of(dir.string(), {"a.txt", "b.txt", "c.txt", "a.txx", "d.tlv", "e.txt", "f.txt"});

    const std::vector<TakenBackupName> taken = takenDefaultBackupNames(selection);
    // Stops the test here on a wrong size, before taken[1] could read past the end.
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].backup, dir / "a.tlv");
    EXPECT_EQ(taken[0].files, (std::vector<std::size_t>{0, 3}));
    EXPECT_EQ(taken[1].backup, dir / "f.tlv");
    EXPECT_EQ(taken[1].files, (std::vector<std::size_t>{6}));

    // One file's name was confirmed when the option was switched on.
    EXPECT_TRUE(takenDefaultBackupNames(Selection::of(dir.string(), {"a.txt"})).empty());
}

}  // namespace
}  // namespace talvorin::jobs
