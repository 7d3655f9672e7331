// The name comparison the job makes before it deletes or replaces anything,
// against a model of a disk that ignores case (as exFAT, vfat or ext4 with
// casefolding do), including one whose inode numbers differ per spelling.

#include "jobs/samename.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/status.h"

namespace fs = std::filesystem;
using namespace talvorin;
using namespace talvorin::jobs;

namespace {

// Holds a flat map from path strings to inode numbers. A lookup by lstat follows the folding rule,
// while listsExactly compares the spelling as it was added, so the two can disagree about one name
// just as a lookup and a directory listing do on a folding disk.
class ModelDisk : public NameProbe {
public:
    ModelDisk(bool folds, bool stableInodes) : folds_(folds), stable_(stableInodes) {}
    // The size is read before the new key goes in, so entries get 10, 11 and so on, clear of the
    // directories' 1 and 2.
    void add(const std::string& path) { entries_[path] = static_cast<ino_t>(entries_.size() + 10); }

    bool lstat(const fs::path& path, struct stat& st) const override
    {
        // The first match in map order wins, so a folding disk should be given one spelling per
        // file. Paths are compared as plain strings: "/d/./NOTE.TLV" does not find "/d/NOTE.TLV"
        // here.
        for (const auto& [name, ino] : entries_) {
            const bool exact = name == path.string();
            // With folding and unstable inodes, "/d/NOTE.TLV" answers with 10 and "/d/NOTE.tlv"
            // with 1010.
            if (exact || (folds_ && toUpperAscii(name) == toUpperAscii(path.string()))) {
                st = {};
                st.st_dev = 1;
                // Some such disks give each spelling an inode number of its own.
                st.st_ino = exact || stable_ ? ino : ino + 1000;
                return true;
            }
        }
        if (path == "/d" || path == "/e") {  // the directories
            st = {};
            st.st_dev = 1;
            st.st_ino = path == "/d" ? 1 : 2;
            return true;
        }
        return false;
    }
    bool listsExactly(const fs::path& dir, const std::string& name) const override
    {
        return entries_.count((dir / name).string()) > 0;
    }

private:
    bool folds_;
    bool stable_;
    std::map<std::string, ino_t> entries_;
};

TEST(SameName, SpellingsAreTestedOnTheDiskNotGuessed)
{
    struct Case {
        const char* what;
        bool folds, stable;
        std::vector<std::string> entries;
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"one path", false, true, {"/d/NOTE.TLV"}, "/d/NOTE.TLV", "/d/./NOTE.TLV", true},
        {"case-sensitive: only one spelling exists", false, true, {"/d/NOTE.TLV"}, "/d/NOTE.TLV", "/d/NOTE.tlv", false},
        {"case-sensitive: both exist", false, true, {"/d/NOTE.TLV", "/d/NOTE.tlv"}, "/d/NOTE.TLV", "/d/NOTE.tlv", false},
        {"folding disk", true, true, {"/d/NOTE.TLV"}, "/d/NOTE.TLV", "/d/NOTE.tlv", true},
        {"folding disk, inode per spelling", true, false, {"/d/NOTE.TLV"}, "/d/NOTE.TLV", "/d/NOTE.tlv", true},
        {"temp name on a folding disk", true, false, {"/d/setemp.BFR"}, "/d/setemp.BFR", "/d/SEtemp.bfr", true},
        {"neither exists: in doubt, the same", false, true, {}, "/d/a.TXT", "/d/a.txt", true},
        {"other names", true, true, {"/d/a.txt", "/d/b.txt"}, "/d/a.txt", "/d/b.txt", false},
        {"other directories", true, true, {"/d/a.txt", "/e/A.TXT"}, "/d/a.txt", "/e/A.TXT", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModelDisk disk(c.folds, c.stable);
        for (const auto& e : c.entries)
            disk.add(e);
        EXPECT_EQ(mayNameSameFile(c.a, c.b, disk), c.same);
        EXPECT_EQ(mayNameSameFile(c.b, c.a, disk), c.same);
        // What indexes many names must never keep apart two that may be one.
        if (c.same) {
            EXPECT_EQ(foldedFileName(c.a), foldedFileName(c.b));
        }
    }
}

}  // namespace
