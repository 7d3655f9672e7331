// The job against a disk that fails on cue: every fault leaves the input
// readable under its own name, and the message names what happened.

#include "jobs/filejob.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>
#include <optional>

#include "cipher/keytable.h"
#include "support/expected.h"
#include "support/faultenv.h"
#include "support/scratch.h"
#include "support/shellcommand.h"

namespace fs = std::filesystem;
using namespace talvorin;
using namespace talvorin::cipher;
using namespace talvorin::jobs;
using namespace talvorin::testing;
using talvorin::Status;
using talvorin::systemErrorText;
using Call = FaultEnv::Call;

namespace {

const Bytes kPassword = bytesOf("Key");

class FileJobFaults : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.empty()); }

    Status run(FaultEnv& env, const fs::path& file, std::optional<fs::path> backup = std::nullopt,
               Direction d = Direction::Encrypt)
    {
        FileJob job;
        job.file = file;
        job.direction = d;
        job.key = talvorin::jobs::keyFromTable(talvorin::cipher::prepareTable(buildKeyTable(kPassword, Mode::Full)));
        job.backup = std::move(backup);
        job.env = env;
        return runFileJob(job);
    }

    fs::path temp() const { return dir / kTempName; }
    Bytes encrypted(const Bytes& plain) const { return encryptedForm(plain, kPassword, Mode::Full); }

    // The job changes the owner only of a file that is not the caller's,
    // which takes root to make; false where it cannot be made.
    static bool giveOtherOwner(const fs::path& file)
    {
        return ::geteuid() == 0 && ::chown(file.c_str(), 4321, 4321) == 0;
    }

    ScratchDir scratch{"talvorin-fault"};
    const fs::path& dir = scratch.path();
};

// One row per fault: the job fails, the input is intact and no temp is left.
TEST_F(FileJobFaults, EachFailingCallLeavesTheInputIntact)
{
    // More than two chunks; the longer file is written by the job's writer
    // thread, whose failure must end the job just the same.
    for (const std::size_t size : {std::size_t{2'100'000}, std::size_t{8'300'000}}) {
    SCOPED_TRACE(size);
    const Bytes plain = randomBytes(size, 3);
    struct Case {
        const char* what;
        Call call;
        int nth;
        int err;
        bool backup;
    } cases[] = {
        {"disk full at the first write", Call::Write, 1, ENOSPC, false},
        {"disk full in the middle", Call::Write, 2, ENOSPC, false},
        {"disk full at the last block, which carries the trailer", Call::Write, 3, ENOSPC, false},
        {"I/O error on fsync", Call::Fsync, 1, EIO, false},
        {"no room for the output file", Call::Open, 1, ENOSPC, false},
        {"the owner cannot be kept (I/O error)", Call::Fchown, 1, EIO, false},
        {"the permission bits cannot be kept", Call::Fchmod, 1, EIO, false},
        {"an inherited ACL cannot be removed", Call::Fremovexattr, 1, EIO, false},
        {"the output cannot take the temp name", Call::LinkFd, 1, EIO, false},
        {"neither link nor rename for the backup", Call::Link, 1, EPERM, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / "doc.bin";
        writeBytes(file, plain);
        ::chmod(file.c_str(), 0644);
        // The output is made with the file's bits less the umask: a umask
        // that takes some away makes the job set them.
        const mode_t umask = ::umask(077);
        if (c.call == Call::Fchown && !giveOtherOwner(file)) {
            fs::remove(file);
            continue;  // the caller's own file needs no chown
        }
        // Only a folder's default ACL gives the output one to remove.
        const bool inherits = c.call == Call::Fremovexattr;
        if (inherits && !runQuietly("setfacl -d -m u:4321:rw '" + dir.string() + "'")) {
            fs::remove(file);
            continue;  // no ACLs here
        }
        FaultEnv env;
        env.failOn(c.call, c.nth, c.err);
        if (c.call == Call::Link)
            env.failOn(Call::Rename, 1, EPERM);
        const Status s = run(env, file, c.backup ? std::optional<fs::path>(fs::path()) : std::nullopt);
        ::umask(umask);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.message(), file.string() + ": " + systemErrorText(c.err));
        EXPECT_EQ(readBytes(file), plain);
        EXPECT_FALSE(fs::exists(temp()));
        EXPECT_FALSE(fs::exists(dir / "doc.tlv"));
        fs::remove(file);
        if (inherits) {
            ASSERT_TRUE(runQuietly("setfacl -k '" + dir.string() + "'"));
        }
    }
    }
}

// When the output cannot take the file's name the input is intact, so the
// output goes: a failed decryption leaves no plain text behind.
TEST_F(FileJobFaults, FailedFinalRenameRemovesTheOutput)
{
    const fs::path file = dir / "doc.txt";
    const Bytes cipherText = encrypted(bytesOf("the plain text"));
    for (Direction d : {Direction::Encrypt, Direction::Decrypt}) {
        SCOPED_TRACE(static_cast<int>(d));
        writeBytes(file, cipherText);
        FaultEnv env;
        env.failOn(Call::Rename, 1, EIO);
        const Status s = run(env, file, std::nullopt, d);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.message(), file.string() + ": " + systemErrorText(EIO));
        EXPECT_EQ(readBytes(file), cipherText);
        EXPECT_FALSE(fs::exists(temp()));
    }
}

// Chown on a file system without owners (FUSE, say) is not supported; the
// output then belongs to the caller, as with EPERM.
TEST_F(FileJobFaults, OwnerThatCannotBeKeptIsNoError)
{
    const fs::path file = dir / "doc.txt";
    writeBytes(file, bytesOf("plain"));
    FaultEnv own;
    ASSERT_TRUE(run(own, file));
    EXPECT_EQ(own.calls(Call::Fchown), 0);  // the caller's file is the caller's already
    for (int err : {EPERM, ENOSYS, EOPNOTSUPP}) {
        SCOPED_TRACE(err);
        writeBytes(file, bytesOf("plain"));
        if (!giveOtherOwner(file))
            GTEST_SKIP() << "another owner takes root";
        FaultEnv env;
        env.failOn(Call::Fchown, 1, err);
        ASSERT_TRUE(run(env, file));
        EXPECT_EQ(env.calls(Call::Fchown), 2);  // then the group alone, which root may keep
        EXPECT_EQ(readBytes(file), encrypted(bytesOf("plain")));
        struct stat st{};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, 4321u);
    }
}

// The new backup is linked under a name of its own and renamed over the
// old one: whatever fails, the old backup or the new one exists.
TEST_F(FileJobFaults, OldBackupStaysUntilTheNewOneReplacesIt)
{
    const fs::path file = dir / "doc.txt";
    const fs::path backup = dir / "doc.keep";
    const Bytes plain = bytesOf("new plain");
    writeBytes(file, plain);
    writeBytes(backup, bytesOf("old backup"));
    FaultEnv env;
    env.failOn(Call::Rename, 1, EIO);  // the new link over the old backup
    const Status s = run(env, file, backup);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message(), file.string() + ": " + systemErrorText(EIO));
    EXPECT_EQ(readBytes(backup), bytesOf("old backup"));
    EXPECT_EQ(readBytes(file), plain);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"doc.keep", "doc.txt"}));

    FaultEnv fine;
    ASSERT_TRUE(run(fine, file, backup));
    EXPECT_EQ(readBytes(backup), plain);
}

// Without a named temp file system (no O_TMPFILE) the job writes
// "SEtemp.bfr" itself, held with a lock: a stale one is replaced, one held
// by a running job is left alone and this job fails saying why.
TEST_F(FileJobFaults, NamedTempIsHeldAgainstOtherJobs)
{
    const fs::path file = dir / "doc.txt";
    const Bytes plain = randomBytes(100'000, 7);
    writeBytes(file, plain);
    writeBytes(temp(), Bytes(200'000, 'x'));  // stale: nobody holds it
    FaultEnv noTmpfile;
    noTmpfile.failOn(Call::Open, 1, EOPNOTSUPP);
    ASSERT_TRUE(run(noTmpfile, file));
    EXPECT_EQ(readBytes(file), encrypted(plain));
    EXPECT_FALSE(fs::exists(temp()));

    // A second job starting while the first writes its temp file.
    const fs::path other = dir / "other.txt";
    writeBytes(other, bytesOf("other plain"));
    writeBytes(file, plain);
    Status second = Status::ok();
    bool ran = false;
    FileJob job;
    job.file = file;
    job.key = talvorin::jobs::keyFromTable(talvorin::cipher::prepareTable(buildKeyTable(kPassword, Mode::Full)));
    FaultEnv firstEnv;
    firstEnv.failOn(Call::Open, 1, EOPNOTSUPP);
    job.env = firstEnv;
    job.yield = [&] {
        if (ran)
            return;
        ran = true;
        FaultEnv secondEnv;
        secondEnv.failOn(Call::Open, 1, EOPNOTSUPP);
        second = run(secondEnv, other);
    };
    ASSERT_TRUE(runFileJob(job));
    ASSERT_TRUE(ran);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.message(), other.string() + ": ANOTHER JOB IS WRITING ITS TEMPORARY FILE " + temp().string() +
                                    " IN THIS FOLDER. THE FILE IS NOT PROCESSED; TRY AGAIN WHEN THAT JOB HAS ENDED.");
    EXPECT_EQ(readBytes(other), bytesOf("other plain"));
    EXPECT_EQ(readBytes(file), encrypted(plain));
    EXPECT_FALSE(fs::exists(temp()));
}

// Another program that removes or replaces "SEtemp.bfr" before the final
// rename does not get its file renamed over the input.
TEST_F(FileJobFaults, ForeignTempIsNeverRenamedOverTheFile)
{
    const fs::path file = dir / "doc.txt";
    const Bytes plain = bytesOf("keep me");
    writeBytes(file, plain);
    FaultEnv noTmpfile;
    noTmpfile.failOn(Call::Open, 1, EOPNOTSUPP);
    FileJob job;
    job.file = file;
    job.key = talvorin::jobs::keyFromTable(talvorin::cipher::prepareTable(buildKeyTable(kPassword, Mode::Full)));
    job.env = noTmpfile;
    job.yield = [&] {
        fs::remove(temp());
        writeBytes(temp(), bytesOf("someone else's"));
    };
    const Status s = runFileJob(job);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message(), file.string() + ": ANOTHER PROGRAM REPLACED THE TEMPORARY FILE " + temp().string() +
                               ". THE FILE IS NOT PROCESSED.");
    EXPECT_EQ(readBytes(file), plain);
    EXPECT_EQ(readBytes(temp()), bytesOf("someone else's"));
}

// An extended attribute or ACL that cannot be set fails the file: the
// output must not be open to more users than the input.
TEST_F(FileJobFaults, AttributeThatCannotBeKeptFailsTheFile)
{
    const fs::path file = dir / "doc.txt";
    writeBytes(file, bytesOf("plain"));
    if (::setxattr(file.c_str(), "user.talvorin-test", "v", 1, 0) != 0)
        GTEST_SKIP() << "no user attributes here: " << systemErrorText(errno);
    FaultEnv env;
    env.failOn(Call::Fsetxattr, 1, ENOTSUP);
    const Status s = run(env, file);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message(), file.string() + ": THE FILE'S EXTENDED ATTRIBUTE user.talvorin-test CANNOT BE KEPT (" +
                               systemErrorText(ENOTSUP) +
                               "), SO THE OUTPUT COULD BE OPEN TO MORE USERS. THE FILE IS NOT PROCESSED.");
    EXPECT_EQ(readBytes(file), bytesOf("plain"));
    EXPECT_FALSE(fs::exists(temp()));
}

TEST_F(FileJobFaults, BackupFallsBackFromLinkToCopy)
{
    const Bytes plain = randomBytes(70'000, 4);
    const fs::path file = dir / "doc.txt";
    const fs::path backup = dir / "doc.keep";

    // No hard links here (exFAT, FAT): the backup is a copy, and the file's
    // own name keeps the input until the output takes it.
    writeBytes(file, plain);
    FaultEnv noLinks;
    noLinks.failOn(Call::Link, 1, EPERM);
    ASSERT_TRUE(run(noLinks, file, backup));
    EXPECT_EQ(readBytes(backup), plain);
    EXPECT_EQ(readBytes(file), encrypted(plain));

    // ...so if the last rename then fails, nothing had to go back.
    writeBytes(file, plain);
    FaultEnv thenFails;
    thenFails.failOn(Call::Link, 1, EPERM).failOn(Call::Rename, 2, EIO);
    Status s = run(thenFails, file, backup);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message(), file.string() + ": " + systemErrorText(EIO));
    EXPECT_EQ(readBytes(file), plain);
    EXPECT_EQ(readBytes(backup), plain);
    EXPECT_EQ(thenFails.calls(Call::RenameNoReplace), 0);
    EXPECT_FALSE(fs::exists(temp()));

    // Another file system: the backup is a copy; a copy that cannot be
    // written leaves neither partial copy nor temp, and the old backup.
    writeBytes(file, plain);
    FaultEnv otherDisk;
    otherDisk.failOn(Call::Link, 1, EXDEV);
    ASSERT_TRUE(run(otherDisk, file, backup));
    EXPECT_EQ(readBytes(backup), plain);
    EXPECT_EQ(readBytes(file), encrypted(plain));

    writeBytes(file, plain);
    FaultEnv copyFails;
    const int outputWrites = 1;  // the output's one chunk with its trailer
    copyFails.failOn(Call::Link, 1, EXDEV).failOn(Call::Write, outputWrites + 1, ENOSPC);
    s = run(copyFails, file, backup);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message(), file.string() + ": " + systemErrorText(ENOSPC));
    EXPECT_EQ(readBytes(file), plain);
    EXPECT_EQ(readBytes(backup), plain) << "the old backup stays";
    EXPECT_FALSE(fs::exists(temp()));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2) << "no partial copy left";
}

TEST_F(FileJobFaults, DecryptionFaultLeavesTheEncryptedFile)
{
    const fs::path file = dir / "doc.txt";
    const Bytes cipherText = encrypted(bytesOf("secret words"));
    writeBytes(file, cipherText);
    FaultEnv env;
    env.failOn(Call::Fsync, 1, EIO);
    const Status s = run(env, file, std::nullopt, Direction::Decrypt);
    ASSERT_FALSE(s);
    EXPECT_EQ(readBytes(file), cipherText);
    EXPECT_FALSE(fs::exists(temp()));
}

}  // namespace
