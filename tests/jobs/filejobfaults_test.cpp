// The job against a disk that fails on cue: every fault leaves the input
// readable under its own name (or, where the message says so, under the
// backup name), and the message names what happened.

#include "jobs/filejob.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "cipher/keytable.h"
#include "support/expected.h"
#include "support/faultenv.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace talvorin;
using namespace talvorin::cipher;
using namespace talvorin::jobs;
using namespace talvorin::testing;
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
        job.table = buildKeyTable(kPassword, Mode::Full);
        job.backup = std::move(backup);
        job.env = env;
        return runFileJob(job);
    }

    fs::path temp() const { return dir / kTempName; }
    Bytes encrypted(const Bytes& plain) const { return encryptedForm(plain, kPassword, Mode::Full); }

    ScratchDir scratch{"talvorin-fault"};
    const fs::path& dir = scratch.path();
};

// One row per fault: the job fails, the input is intact and no temp is left.
TEST_F(FileJobFaults, EachFailingCallLeavesTheInputIntact)
{
    // More than two chunks; the longer file is written by the job's writer
    // thread, whose failure must end the job just the same.
    for (const std::size_t size : {std::size_t{2'100'000}, std::size_t{5'200'000}}) {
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
        {"read-only: the stale temp cannot go", Call::Unlink, 1, EROFS, false},
        {"old backup cannot go", Call::Unlink, 2, EACCES, true},
        {"neither link nor rename for the backup", Call::Link, 1, EPERM, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / "doc.bin";
        writeBytes(file, plain);
        FaultEnv env;
        env.failOn(c.call, c.nth, c.err);
        if (c.call == Call::Link)
            env.failOn(Call::Rename, 1, EPERM);
        const Status s = run(env, file, c.backup ? std::optional<fs::path>(fs::path()) : std::nullopt);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.message(), file.string() + ": " + systemErrorText(c.err));
        EXPECT_EQ(readBytes(file), plain);
        EXPECT_FALSE(fs::exists(temp()));
        EXPECT_FALSE(fs::exists(dir / "doc.tlv"));
        fs::remove(file);
    }
    }
}

// The last rename is the only step after which the output is complete but
// not in place: it is kept, and the message says where.
TEST_F(FileJobFaults, FailedFinalRenameKeepsTheCompleteOutput)
{
    const fs::path file = dir / "doc.txt";
    const Bytes plain = bytesOf("the plain text");
    writeBytes(file, plain);
    FaultEnv env;
    env.failOn(Call::Rename, 1, EIO);
    const Status s = run(env, file);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message(), file.string() + ": " + systemErrorText(EIO) + ". THE COMPLETE OUTPUT IS KEPT AS " +
                               temp().string() + ".");
    EXPECT_EQ(readBytes(file), plain);
    EXPECT_EQ(readBytes(temp()), encrypted(plain));
}

TEST_F(FileJobFaults, BackupFallsBackFromLinkToRenameToCopy)
{
    const Bytes plain = randomBytes(70'000, 4);
    const fs::path file = dir / "doc.txt";
    const fs::path backup = dir / "doc.keep";

    // No hard links here: the input is renamed to the backup name.
    writeBytes(file, plain);
    FaultEnv noLinks;
    noLinks.failOn(Call::Link, 1, EPERM);
    ASSERT_TRUE(run(noLinks, file, backup));
    EXPECT_EQ(readBytes(backup), plain);
    EXPECT_EQ(readBytes(file), encrypted(plain));

    // ...and if the last rename then fails, the message says where the input went.
    writeBytes(file, plain);
    FaultEnv thenFails;
    thenFails.failOn(Call::Link, 1, EPERM).failOn(Call::Rename, 2, EIO);
    Status s = run(thenFails, file, backup);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message(), file.string() + ": " + systemErrorText(EIO) + ". THE COMPLETE OUTPUT IS KEPT AS " +
                               temp().string() + ". THE INPUT IS KEPT AS " + backup.string() + ".");
    EXPECT_EQ(readBytes(backup), plain);
    EXPECT_EQ(readBytes(temp()), encrypted(plain));
    fs::remove(temp());

    // Another file system: the backup is a copy; a copy that cannot be
    // written leaves neither copy nor temp.
    writeBytes(file, plain);
    FaultEnv otherDisk;
    otherDisk.failOn(Call::Link, 1, EXDEV).failOn(Call::Rename, 1, EXDEV);
    ASSERT_TRUE(run(otherDisk, file, backup));
    EXPECT_EQ(readBytes(backup), plain);
    EXPECT_EQ(readBytes(file), encrypted(plain));

    writeBytes(file, plain);
    FaultEnv copyFails;
    const int outputWrites = 1;  // the output's one chunk with its trailer
    copyFails.failOn(Call::Link, 1, EXDEV).failOn(Call::Rename, 1, EXDEV).failOn(Call::Write, outputWrites + 1, ENOSPC);
    s = run(copyFails, file, backup);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message(), file.string() + ": " + systemErrorText(ENOSPC));
    EXPECT_EQ(readBytes(file), plain);
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_FALSE(fs::exists(temp()));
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
