#include "jobs/treewalk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cipher/keytable.h"
#include "cipher/transform.h"
#include "common/env.h"
#include "jobs/filejob.h"
#include "jobs/fileformat.h"
#include "support/faultenv.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace talvorin;
using namespace talvorin::jobs;
using namespace talvorin::testing;

namespace {

// The real calls, with a hook run just before the walk opens a folder: where
// another user of a shared tree swaps that folder for a link.
class SwappingEnv : public SystemEnv {
public:
    std::function<void(const std::string& name)> beforeOpenAt;
    int openAt(int dirfd, const char* name, int flags, mode_t mode) override
    {
        if (beforeOpenAt)
            beforeOpenAt(name);
        return SystemEnv::openAt(dirfd, name, flags, mode);
    }
};

struct Walked {
    std::vector<std::string> files;
    std::vector<std::pair<dev_t, ino_t>> ids;
    std::vector<std::string> notes;
    bool complete = false;
};

Walked walk(Env& env, const fs::path& root)
{
    Walked w;
    const FolderWalk visit{[&](const std::string& path, const struct stat& st) {
                               w.files.push_back(path);
                               w.ids.emplace_back(st.st_dev, st.st_ino);
                           },
                           [&](const std::string& line, bool skipped) {
                               w.notes.push_back((skipped ? "skipped " : "error ") + line);
                           }};
    w.complete = walkFolder(env, root.string(), visit);
    return w;
}

class TreeWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(tree / "sub" / "deeper");
        fs::create_directories(outside);
        writeBytes(tree / "b.txt", "b");
        writeBytes(tree / "a.txt", "a");
        writeBytes(tree / "sub" / "doc.txt", "inside");
        writeBytes(tree / "sub" / "deeper" / "z.txt", "z");
        // The same names outside the tree, which only a followed link reaches.
        writeBytes(outside / "doc.txt", "outside");
        fs::create_directories(outside / "deeper");
        writeBytes(outside / "deeper" / "z.txt", "outside z");
        writeBytes(outside / "only-outside.txt", "outside only");
    }
    // Puts a link to `outside` where the folder `sub` was.
    void swapSubForALink()
    {
        fs::rename(tree / "sub", scratch.path() / "moved-away");
        fs::create_directory_symlink(outside, tree / "sub");
    }
    ScratchDir scratch{"talvorin-treewalk"};
    const fs::path tree = scratch.path() / "tree";
    const fs::path outside = scratch.path() / "outside";
};

TEST_F(TreeWalk, ListsRegularFilesByNameDepthFirstAndSkipsLinks)
{
    fs::create_symlink(outside / "doc.txt", tree / "link.txt");
    fs::create_directory_symlink(outside, tree / "linked-folder");
    ASSERT_EQ(::mkfifo((tree / "fifo").c_str(), 0600), 0);
    const Walked w = walk(systemEnv(), tree);
    EXPECT_TRUE(w.complete);
    EXPECT_EQ(w.files, (std::vector<std::string>{(tree / "a.txt").string(), (tree / "b.txt").string(),
                                                 (tree / "sub" / "deeper" / "z.txt").string(),
                                                 (tree / "sub" / "doc.txt").string()}));
    EXPECT_EQ(w.notes, (std::vector<std::string>{"skipped " + (tree / "fifo").string() + kSpecialSkipped,
                                                 "skipped " + (tree / "link.txt").string() + kLinkSkipped,
                                                 "skipped " + (tree / "linked-folder").string() + kLinkSkipped}));
    struct stat st{};
    ASSERT_EQ(::stat((tree / "sub" / "doc.txt").c_str(), &st), 0);
    EXPECT_EQ(w.ids[3], std::make_pair(st.st_dev, st.st_ino));
}

// Swapped between the look at the folder and its open, the folder is a link
// by the time it is opened: skipped as one, nothing behind it listed.
TEST_F(TreeWalk, AFolderSwappedForALinkDuringTheWalkIsNotEntered)
{
    SwappingEnv env;
    env.beforeOpenAt = [&](const std::string& name) {
        if (name == "sub") {
            env.beforeOpenAt = nullptr;
            swapSubForALink();
        }
    };
    const Walked w = walk(env, tree);
    EXPECT_TRUE(w.complete);
    EXPECT_EQ(w.files, (std::vector<std::string>{(tree / "a.txt").string(), (tree / "b.txt").string()}));
    EXPECT_EQ(w.notes, std::vector<std::string>{"skipped " + (tree / "sub").string() + kLinkSkipped});
}

TEST_F(TreeWalk, AFolderThatCannotBeOpenedIsReportedAndTheRestWalked)
{
    FaultEnv env;
    env.failOn(FaultEnv::Call::OpenAt, 3, EACCES);  // the tree, sub, then deeper
    const Walked w = walk(env, tree);
    EXPECT_FALSE(w.complete);
    EXPECT_EQ(w.files.size(), 3u);
    EXPECT_EQ(w.notes, std::vector<std::string>{"error " + (tree / "sub" / "deeper").string() + ": PERMISSION DENIED"});
}

// The job of a walked file opens that file or none: a folder on its path
// swapped for a link after the walk, or the file itself replaced by a link,
// leads elsewhere, and the job refuses without touching either side.
TEST_F(TreeWalk, AJobRefusesWhatAFolderSwappedAfterTheWalkLeadsTo)
{
    const Walked w = walk(systemEnv(), tree);
    ASSERT_EQ(w.files.size(), 4u);
    swapSubForALink();
    fs::remove(tree / "a.txt");
    fs::create_symlink(outside / "only-outside.txt", tree / "a.txt");
    const auto key = keyFromTable(cipher::prepareTable(cipher::buildKeyTable(bytesOf("pw"), cipher::Mode::Full)));
    for (std::size_t i : {std::size_t{0}, std::size_t{2}, std::size_t{3}}) {
        SCOPED_TRACE(w.files[i]);
        FileJob job;
        job.file = w.files[i];
        job.key = key;
        job.walked = w.ids[i];
        const Status s = runFileJob(job);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.message(), w.files[i] + ": " + kNotTheWalkedFile);
    }
    EXPECT_EQ(readString(outside / "doc.txt"), "outside");
    EXPECT_EQ(readString(outside / "deeper" / "z.txt"), "outside z");
    EXPECT_EQ(readString(outside / "only-outside.txt"), "outside only");
    // The walked file still in its place is done as ever.
    FileJob job;
    job.file = w.files[1];
    job.key = key;
    job.walked = w.ids[1];
    EXPECT_TRUE(runFileJob(job));
    EXPECT_EQ(fs::file_size(tree / "b.txt"), 1u + 24u);
}

}  // namespace
