// The file job against other programs and odd files: a second job in the
// same folder, appends while it reads, hard links, read-only files, ACLs,
// passwords that change nothing, planted names.

#include "jobs/filejob.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "cipher/keytable.h"
#include "cipher/trailer.h"
#include "common/status.h"
#include "jobs/filecommands.h"
#include "support/expected.h"
#include "support/faultenv.h"
#include "support/hookenv.h"
#include "support/loopmount.h"
#include "support/scratch.h"
#include "support/shellcommand.h"
#include "support/tmpfile.h"

namespace fs = std::filesystem;
using namespace talvorin;
using namespace talvorin::cipher;
using namespace talvorin::jobs;
using namespace talvorin::testing;

namespace {

const Bytes kPassword = bytesOf("Key");

class HostileJob : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.empty()); }

    FileJob job(const fs::path& file, Direction d = Direction::Encrypt, Mode mode = Mode::Full) const
    {
        return fileJob(file, kPassword, d, mode);
    }
    Status run(const fs::path& file, Direction d = Direction::Encrypt, std::optional<fs::path> backup = std::nullopt)
    {
        FileJob j = job(file, d);
        j.backup = std::move(backup);
        return runFileJob(j);
    }
    Bytes encrypted(const Bytes& plain) const { return encryptedForm(plain, kPassword, Mode::Full); }
    fs::path temp() const { return dir / kTempName; }

    ScratchDir scratch{"talvorin-hostile"};
    const fs::path& dir = scratch.path();
};

// Nothing partial is ever visible under a name: a job killed while writing
// leaves no plain text behind, and no temp name for another job to meet.
TEST_F(HostileJob, OutputHasNoNameWhileItIsWritten)
{
    if (!anonymousTemps(dir))
        GTEST_SKIP() << "no O_TMPFILE here; the named temp is tested through the fault seam";
    const fs::path file = dir / "secret.enc";
    const Bytes cipherText = encrypted(randomBytes(800'000, 1));
    writeBytes(file, cipherText);
    FileJob j = job(file, Direction::Decrypt);
    int looks = 0, seen = 0;
    j.yield = [&] {
        ++looks;
        seen += fs::exists(temp()) ? 1 : 0;
    };
    ASSERT_TRUE(runFileJob(j));
    EXPECT_GT(looks, 10);
    EXPECT_EQ(seen, 0);
}

// A second job in the same folder while the first is writing: both finish,
// each with its own content.
TEST_F(HostileJob, TwoJobsInOneFolderEachKeepTheirOwnContent)
{
    if (!anonymousTemps(dir))
        GTEST_SKIP() << "no O_TMPFILE here; the named temp is tested through the fault seam";
    const fs::path a = dir / "a.bin", b = dir / "b.bin";
    const Bytes plainA = randomBytes(700'000, 2), plainB = randomBytes(300'000, 3);
    writeBytes(a, plainA);
    writeBytes(b, plainB);
    FileJob first = job(a);
    Status second = Status::error("not run");
    first.yield = [&] {
        if (second.message() == "not run")
            second = run(b);
    };
    ASSERT_TRUE(runFileJob(first));
    ASSERT_TRUE(second) << second.message();
    EXPECT_EQ(readBytes(a), encrypted(plainA));
    EXPECT_EQ(readBytes(b), encrypted(plainB));
    EXPECT_FALSE(fs::exists(temp()));
}

// A finished job that finds "SEtemp.bfr" held by another waits until that
// job lets go, then takes the name.
TEST_F(HostileJob, FinishedJobWaitsForAnotherJobsTempName)
{
    if (!anonymousTemps(dir))
        GTEST_SKIP() << "no O_TMPFILE here; the named temp is tested through the fault seam";
    const fs::path file = dir / "doc.txt";
    const Bytes plain = bytesOf("waits its turn");
    writeBytes(file, plain);
    writeBytes(temp(), bytesOf("another job's output"));
    int held = ::open(temp().c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // The one-block file yields once as it is transformed; the calls after
    // that come from the wait for the name. The other job lets go on the
    // third, its output still untouched.
    FileJob j = job(file);
    int yields = 0;
    j.yield = [&] {
        if (++yields == 3) {
            EXPECT_EQ(readBytes(temp()), bytesOf("another job's output"));
            ::close(std::exchange(held, -1));
        }
    };
    const Status s = runFileJob(j);
    if (held >= 0)
        ::close(held);
    ASSERT_TRUE(s) << s.message();
    EXPECT_GE(yields, 3) << "the job did not wait for the name";
    EXPECT_EQ(readBytes(file), encrypted(plain));
}

// Refusals before anything is written: each leaves the file as it was and
// no temp behind.
TEST_F(HostileJob, FilesThatMustNotBeRewrittenAreRefused)
{
    const Bytes plain = bytesOf("plain words");
    writeBytes(dir / "linked.txt", plain);
    ASSERT_EQ(::link((dir / "linked.txt").c_str(), (dir / "other-name.txt").c_str()), 0);
    writeBytes(dir / "readonly.txt", plain);
    ::chmod((dir / "readonly.txt").c_str(), 0444);
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    struct Case {
        const char* name;
        std::string says;
    } cases[] = {
        {"linked.txt", "THIS FILE HAS 2 NAMES (HARD LINKS), AND THE OTHER NAMES WOULD STILL SHOW THE PLAIN TEXT. THE "
                       "FILE IS NOT ENCRYPTED."},
        {"readonly.txt", systemErrorText(EACCES)},
        {"pipe", "THIS IS NOT A REGULAR FILE."},  // and the job does not hang on it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        const Status s = run(file, Direction::Encrypt, fs::path());
        ASSERT_FALSE(s);
        EXPECT_EQ(s.message(), file.string() + ": " + c.says);
        if (fs::is_regular_file(file)) {
            EXPECT_EQ(readBytes(file), plain);
        }
        EXPECT_FALSE(fs::exists(temp()));
    }
    EXPECT_EQ(readBytes(dir / "other-name.txt"), plain);
    EXPECT_FALSE(fs::exists(dir / "linked.tlv"));

    // Decrypting a file with another name is harmless: the other name keeps
    // the encrypted form.
    const Bytes cipherText = encrypted(plain);
    writeBytes(dir / "linked.txt", cipherText);
    ASSERT_TRUE(run(dir / "linked.txt", Direction::Decrypt));
    EXPECT_EQ(readBytes(dir / "linked.txt"), plain);
    EXPECT_EQ(readBytes(dir / "other-name.txt"), cipherText);
}

TEST_F(HostileJob, PasswordThatChangesNothingIsRefusedForEncryptionOnly)
{
    struct Case { const char* password; Mode mode; } cases[] = {
        {"^", Mode::Text}, {"^^^^", Mode::Text}, {"\xbc", Mode::Text}, {"\xff", Mode::Full}, {"\xff\xff", Mode::Full},
    };
    const fs::path file = dir / "note.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        const KeyTable table = buildKeyTable(bytesOf(c.password), c.mode);
        EXPECT_TRUE(table.changesNothing());
        writeBytes(file, bytesOf("readable"));
        FileJob j = job(file);
        j.key = talvorin::jobs::keyFromTable(talvorin::cipher::prepareTable(table));
        const Status s = runFileJob(j);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.message(), file.string() + ": " + kPasswordChangesNothing);
        EXPECT_EQ(readBytes(file), bytesOf("readable"));

        writeBytes(file, bytesOf(std::string("readable") + std::string(trailerFor(c.mode))));
        j.direction = Direction::Decrypt;
        ASSERT_TRUE(runFileJob(j));
        EXPECT_EQ(readBytes(file), bytesOf("readable"));
    }
    const Bytes nul{0};
    EXPECT_TRUE(buildKeyTable(nul, Mode::Full).changesNothing());
    EXPECT_TRUE(buildKeyTable(nul, Mode::Text).changesNothing());
    // "^" is 94, a multiple of the text modulus only; one code off changes all.
    EXPECT_FALSE(buildKeyTable(bytesOf("^"), Mode::Full).changesNothing());
    EXPECT_FALSE(buildKeyTable(bytesOf("^^^]"), Mode::Text).changesNothing());
    EXPECT_FALSE(buildKeyTable(bytesOf("\xff"), Mode::Text).changesNothing());
}

// Names planted where the job works: each gives a message that says what is
// in the way, before any work.
TEST_F(HostileJob, PlantedNamesAreNamedInTheMessage)
{
    const fs::path file = dir / "f.txt";
    writeBytes(file, bytesOf("plain"));
    fs::create_directory(temp());
    Status s = run(file);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message(), file.string() + ": A FOLDER NAMED " + temp().string() +
                               " TAKES THE NAME OF THE TEMPORARY FILE. THE FILE IS NOT PROCESSED.");
    fs::remove(temp());

    // A backup in a folder that does not exist fails before the output is made.
    FaultEnv env;
    FileJob j = job(file);
    j.backup = dir / "nodir" / "x";
    j.env = env;
    s = runFileJob(j);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message(), file.string() + ": THE BACKUP NAME " + (dir / "nodir" / "x").string() + ": " +
                               systemErrorText(ENOENT));
    EXPECT_EQ(env.calls(FaultEnv::Call::Open), 0);
    EXPECT_EQ(env.calls(FaultEnv::Call::Write), 0);
    EXPECT_EQ(readBytes(file), bytesOf("plain"));
}

// Backups of one command never replace each other: with a mistyped password
// the first file's backup may be its only good copy.
TEST_F(HostileJob, CommandNeverReplacesABackupItWrote)
{
    const Bytes encTxt = encrypted(bytesOf("the text")), encDoc = encrypted(bytesOf("the doc"));
    writeBytes(dir / "x.txt", encTxt);
    writeBytes(dir / "x.doc", encDoc);
    struct Collect : Reporter {
        std::vector<std::string> failures;
        void refused(const fs::path&, const std::string&) override {}
        void failed(const fs::path&, const std::string& m) override { failures.push_back(m); }
    } reporter;
    const Selection sel = Selection::of(dir.string(), {"x.txt", "x.doc"});
    const LoopOutcome out = decryptFiles(sel, bytesOf("mistyped"), BackupChoice{true, {}}, reporter, systemEnv());
    EXPECT_EQ(out.done, 1);
    EXPECT_EQ(out.failed, 1);
    ASSERT_EQ(reporter.failures.size(), 1u);
    EXPECT_EQ(reporter.failures[0], (dir / "x.doc").string() + ": THE BACKUP NAME " + (dir / "x.tlv").string() +
                                        " WAS GIVEN TO THE BACKUP OF ANOTHER FILE IN THIS COMMAND. THE FILE IS NOT "
                                        "PROCESSED.");
    EXPECT_EQ(readBytes(dir / "x.tlv"), encTxt);
    EXPECT_EQ(readBytes(dir / "x.doc"), encDoc);

    // A later command may replace it, as the user chose the backup again.
    EXPECT_EQ(decryptFiles(Selection::of(dir.string(), {"x.doc"}), bytesOf("pw"), BackupChoice{true, {}},
                           reporter, systemEnv())
                  .done,
              1);
    EXPECT_EQ(readBytes(dir / "x.tlv"), encDoc);
}

bool runs(const std::string& command)
{
    return runQuietly(command);
}

std::string aclOf(const fs::path& p)
{
    std::string out;
    FILE* f = ::popen(("getfacl -c -n '" + p.string() + "' 2>/dev/null").c_str(), "r");
    if (!f)
        return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f))
        out += buf;
    ::pclose(f);
    return out;
}

// The ACL and the extended attributes go with the content, on the build
// machine's own disk and on a tmpfs where one can be mounted.
class AclJob : public HostileJob {
protected:
    void check(const fs::path& where)
    {
        const fs::path file = where / "private.txt";
        writeBytes(file, bytesOf("for one other user only"));
        ::chmod(file.c_str(), 0600);
        if (!runs("setfacl -m u:4321:rw,g::--- '" + file.string() + "'"))
            GTEST_SKIP() << "no ACLs on " << where << " (or no setfacl)";
        ASSERT_EQ(::setxattr(file.c_str(), "user.origin", "mail", 4, 0), 0);
        const std::string acl = aclOf(file);
        ASSERT_NE(acl.find("user:4321:rw-"), std::string::npos) << acl;
        for (Direction d : {Direction::Encrypt, Direction::Decrypt}) {
            ASSERT_TRUE(run(file, d));
            EXPECT_EQ(aclOf(file), acl);
            EXPECT_EQ(fs::status(file).permissions(), fs::perms(0660)) << "group bits show the mask";
            char v[8] = {};
            EXPECT_EQ(::getxattr(file.c_str(), "user.origin", v, sizeof v), 4);
            EXPECT_STREQ(v, "mail");
        }

        // A folder's default ACL does not reach the output of a file without one.
        const fs::path sub = where / "shared";
        fs::create_directory(sub);
        ASSERT_TRUE(runs("setfacl -d -m u:4321:rwx '" + sub.string() + "'"));
        const fs::path plainFile = sub / "plain.txt";
        writeBytes(plainFile, bytesOf("no ACL"));
        ASSERT_TRUE(runs("setfacl -b '" + plainFile.string() + "'"));
        ::chmod(plainFile.c_str(), 0600);
        const std::string none = aclOf(plainFile);
        ASSERT_TRUE(run(plainFile));
        EXPECT_EQ(aclOf(plainFile), none);
        EXPECT_EQ(fs::status(plainFile).permissions(), fs::perms(0600));
    }
};

TEST_F(AclJob, KeptOnTheBuildDisk)
{
    check(dir);
}

TEST_F(AclJob, KeptOnATmpfs)
{
    const TmpfsMount tmpfs(dir / "mnt", "size=1m");
    if (!tmpfs.mounted())
        GTEST_SKIP() << tmpfs.why;
    check(tmpfs.path());
}

// A disk that ignores case: an ext4 image with casefolding, or a vfat one,
// where the kernel offers them (skipped otherwise; the name logic itself is
// tested through a folding probe in samename_test).
class FoldingDisk : public HostileJob {
protected:
    void SetUp() override
    {
        HostileJob::SetUp();
        const fs::path image = dir / "disk.img";
        mnt = dir / "mnt";
        fs::create_directory(mnt);
        if (!runs("truncate -s 16M '" + image.string() + "'"))
            GTEST_SKIP() << "cannot make an image";
        const bool ext4 = runs("mkfs.ext4 -q -F -O casefold '" + image.string() + "'") &&
                          runs("mount -o loop '" + image.string() + "' '" + mnt.string() + "'");
        const bool vfat = !ext4 && runs("mkfs.vfat '" + image.string() + "'") &&
                          runs("mount -o loop '" + image.string() + "' '" + mnt.string() + "'");
        if (!ext4 && !vfat)
            GTEST_SKIP() << "no case-folding file system can be mounted here";
        mounted = true;
        work = mnt / "docs";
        fs::create_directory(work);
        if (ext4 && !runs("chattr +F '" + work.string() + "'"))
            GTEST_SKIP() << "cannot switch on casefolding";
        writeBytes(work / "probe", "x");
        const bool folds = fs::exists(work / "PROBE");
        fs::remove(work / "probe");
        if (!folds)
            GTEST_SKIP() << "the mounted disk does not ignore case";
    }
    void TearDown() override
    {
        if (mounted)
            ::umount2(mnt.c_str(), MNT_DETACH);
    }
    fs::path mnt, work;
    bool mounted = false;
};

TEST_F(FoldingDisk, OtherSpellingsAreTheSameFile)
{
    const fs::path note = work / "NOTE.TLV";
    const Bytes plain = bytesOf("the only copy");
    writeBytes(note, plain);
    Status s = run(note, Direction::Encrypt, work / "NOTE.tlv");
    ASSERT_FALSE(s);
    EXPECT_NE(s.message().find("NAMES THE FILE ITSELF"), std::string::npos) << s.message();
    EXPECT_EQ(readBytes(note), plain);

    // A user's file that answers to the temp name is neither processed as
    // a temp nor deleted as a stale one.
    const fs::path lookalike = work / "setemp.BFR";
    writeBytes(lookalike, bytesOf("user data"));
    s = run(lookalike);
    ASSERT_FALSE(s);
    EXPECT_EQ(readBytes(lookalike), bytesOf("user data"));
    s = run(note);
    ASSERT_FALSE(s);
    EXPECT_NE(s.message().find("ANSWERS TO THE NAME OF THE TEMPORARY FILE"), std::string::npos) << s.message();
    EXPECT_EQ(readBytes(lookalike), bytesOf("user data"));
    EXPECT_EQ(readBytes(note), plain);
}

}  // namespace
