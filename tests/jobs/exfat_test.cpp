// The file job on a real exFAT disk through FUSE: a disk that ignores case,
// has no hard links and no O_TMPFILE, and numbers one file differently under
// each spelling.

#include "jobs/filejob.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>

#include "cipher/keytable.h"
#include "support/exfatmount.h"
#include "support/expected.h"
#include "support/hookenv.h"
#include "support/process.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace talvorin;
using namespace talvorin::cipher;
using namespace talvorin::jobs;
using namespace talvorin::testing;

namespace {

const Bytes kPassword = bytesOf("pw");

class ExfatDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        ASSERT_TRUE(disk.failure.empty()) << disk.failure;
        if (!disk.mounted())
            GTEST_SKIP() << disk.why;
        dir = disk.path();
    }

    // The CLI on `args` with the password on standard input.
    int cli(const std::vector<std::string>& args, std::string& err) const
    {
        Process p = Process::start(Command(TALVORIN_CLI_PATH, args)
                                       .in(Stream::text("pw\n"))
                                       .err(Stream::pipe())
                                       .workdir(dir)
                                       .deadline(std::chrono::seconds(30)));
        EXPECT_TRUE(p) << p.error();
        p.read(p.pipe(2), err);
        p.wait();
        return p.exitCode();
    }

    Status run(const fs::path& file, std::optional<fs::path> backup, Env& env) const
    {
        return runFileJob(fileJob(file, kPassword, Direction::Encrypt, Mode::Full, env, std::move(backup)));
    }

    ScratchDir scratch{"talvorin-exfat"};
    ExfatMount disk{scratch.path()};
    fs::path dir;
};

// The user's "setemp.BFR" answers to the temp name here, under an inode
// number of its own: it is neither taken for a leftover temp nor deleted,
// while a real leftover, spelled exactly, still goes. (Each in a folder of
// its own: FUSE keeps a name it has looked up for a while, so a file removed
// under one spelling can linger under another.)
TEST_F(ExfatDisk, AUsersFileThatAnswersToTheTempNameStays)
{
    const fs::path top = dir;
    dir = top / "leftover";
    fs::create_directory(dir);
    writeBytes(dir / kTempName, "left by a job that ended");
    writeBytes(dir / "other.txt", "other text\n");
    std::string err;
    EXPECT_EQ(cli({"encrypt", "--password-stdin", "other.txt"}, err), 0) << err;
    EXPECT_EQ(readBytes(dir / "other.txt"), encryptedForm(bytesOf("other text\n"), kPassword, Mode::Full));
    EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"other.txt"}));

    dir = top / "lookalike";
    fs::create_directory(dir);
    writeBytes(dir / "setemp.BFR", "user\n");
    writeBytes(dir / "more.txt", "more text\n");
    err.clear();
    EXPECT_EQ(cli({"encrypt", "--password-stdin", "more.txt"}, err), 1);
    EXPECT_NE(err.find("ANOTHER FILE ANSWERS TO THE NAME OF THE TEMPORARY FILE"), std::string::npos) << err;
    EXPECT_EQ(readString(dir / "setemp.BFR"), "user\n");
    EXPECT_EQ(readString(dir / "more.txt"), "more text\n");
    EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"more.txt", "setemp.BFR"}));
}

// Without hard links the backup is a copy: the file's own name holds the
// old content up to the rename that gives it the new, and a failing rename
// leaves it there.
TEST_F(ExfatDisk, TheFilesNameHoldsOldOrNewContentWithABackup)
{
    const fs::path note = dir / "note.txt", backup = dir / "note.tlv";
    const Bytes plain = randomBytes(100'000, 7);
    writeBytes(note, plain);
    writeBytes(backup, "an old backup");
    int seen = 0;
    HookEnv watch;
    watch.beforeEachRename = [&](const char*, const char* to) {
        if (to != note.string())
            return;
        ++seen;
        EXPECT_EQ(readBytes(note), plain) << "the file's name lost the old content before the new took it";
        EXPECT_EQ(readBytes(backup), plain);
    };
    ASSERT_TRUE(run(note, backup, watch));
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(readBytes(note), encryptedForm(plain, kPassword, Mode::Full));
    EXPECT_EQ(readBytes(backup), plain);
    EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"note.tlv", "note.txt"}));

    // The same through the CLI, and the file comes back.
    std::string err;
    EXPECT_EQ(cli({"decrypt", "--password-stdin", "--backup=note.enc", "note.txt"}, err), 0) << err;
    EXPECT_EQ(readBytes(note), plain);
    EXPECT_EQ(readBytes(dir / "note.enc"), encryptedForm(plain, kPassword, Mode::Full));
}

}  // namespace
