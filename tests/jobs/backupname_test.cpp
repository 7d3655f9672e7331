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
        if (!c.resolved.empty()) {
            EXPECT_EQ(r.resolved, c.resolved) << c.name;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "LETTER.tlv"));
}

}  // namespace
}  // namespace talvorin::jobs
