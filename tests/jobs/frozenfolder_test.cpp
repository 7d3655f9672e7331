// Folders marked append-only or immutable (chattr +a, +i) on a real ext4
// disk: files can be made there but not renamed or removed, so a job's
// output would be stranded under the temp name. The job refuses such a
// folder before it writes anything, and where the mark comes in the middle
// of a job, its message says where the output is.

#include "jobs/filejob.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "cipher/keytable.h"
#include "notepad/core/notepadfile.h"
#include "support/expected.h"
#include "support/hookenv.h"
#include "support/loopmount.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace talvorin;
using namespace talvorin::cipher;
using namespace talvorin::jobs;
using namespace talvorin::testing;

namespace {

const Bytes kPassword = bytesOf("Key");

bool chattr(const std::string& flags, const fs::path& p)
{
    return std::system(("chattr " + flags + " '" + p.string() + "' 2>/dev/null").c_str()) == 0;
}

class FrozenFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        if (!disk.mounted())
            GTEST_SKIP() << disk.why;
        dir = disk.path() / "docs";
        fs::create_directory(dir);
        secret = dir / "secret.txt";
        writeBytes(secret, encryptedForm(bytesOf("the plain text"), kPassword, Mode::Full));
    }
    void TearDown() override
    {
        for (const fs::path& p : {dir, disk.path() / "keep"})
            if (!p.empty() && fs::exists(p))
                chattr("-a -i", p);
    }

    Status decrypt(Env& env = systemEnv(), std::optional<fs::path> backup = std::nullopt) const
    {
        return runFileJob(fileJob(secret, kPassword, Direction::Decrypt, Mode::Full, env, std::move(backup)));
    }

    ScratchDir scratch{"talvorin-frozen"};
    LoopMount disk{scratch.path(), "ext4", "16M"};
    fs::path dir, secret;
};

TEST_F(FrozenFolder, IsRefusedBeforeAnythingIsWritten)
{
    const Bytes cipherText = readBytes(secret);
    const struct {
        const char* flag;
        const char* shown;
    } cases[] = {{"+a", "APPEND-ONLY"}, {"+i", "IMMUTABLE"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        ASSERT_TRUE(chattr(c.flag, dir));
        const Status s = decrypt();
        EXPECT_EQ(s.message(), secret.string() + ": THE FOLDER " + dir.string() + " IS " + c.shown +
                                   ": NO FILE IN IT CAN BE RENAMED OR REMOVED. THE FILE IS NOT PROCESSED.");
        EXPECT_EQ(entriesOf(dir), std::vector<std::string>{"secret.txt"});
        EXPECT_EQ(readBytes(secret), cipherText);
        // The notepad's save is refused the same way, its text kept by the window.
        if (std::string(c.flag) == "+a") {
            EXPECT_EQ(notepad::saveFile(systemEnv(), secret, "new").message(),
                      "THE FOLDER " + dir.string() + " IS APPEND-ONLY: NO FILE IN IT CAN BE RENAMED OR REMOVED.");
        }
        ASSERT_TRUE(chattr("-a -i", dir));
    }

    // An append-only file cannot be replaced; a backup's append-only folder
    // could never lose the job's own names in it.
    ASSERT_TRUE(chattr("+a", secret));
    EXPECT_EQ(decrypt().message(),
              secret.string() + ": THIS FILE IS APPEND-ONLY, SO IT CANNOT BE REPLACED. THE FILE IS NOT PROCESSED.");
    ASSERT_TRUE(chattr("-a", secret));
    const fs::path keep = disk.path() / "keep";
    fs::create_directory(keep);
    ASSERT_TRUE(chattr("+a", keep));
    EXPECT_EQ(decrypt(systemEnv(), keep / "secret.enc").message(),
              secret.string() + ": FOR THE BACKUP, THE FOLDER " + keep.string() +
                  " IS APPEND-ONLY: NO FILE IN IT CAN BE RENAMED OR REMOVED. THE FILE IS NOT PROCESSED.");
    EXPECT_TRUE(fs::is_empty(keep));
    EXPECT_EQ(readBytes(secret), cipherText);
}

// Marked just before the last rename: the rename and the clean-up both
// fail, and the message says where the decrypted text is.
TEST_F(FrozenFolder, MarkedDuringTheJobTheMessageSaysWhereThePlainTextIs)
{
    const Bytes cipherText = readBytes(secret);
    HookEnv env;
    env.beforeFinalRename = [&] { ASSERT_TRUE(chattr("+a", dir)); };
    const Status s = decrypt(env);
    const fs::path temp = dir / kTempName;
    EXPECT_EQ(s.message(), secret.string() + ": " + systemErrorText(EPERM) + ". THE DECRYPTED TEXT IS LEFT IN " +
                               temp.string() + ": IT COULD NOT BE REMOVED.");
    EXPECT_EQ(readBytes(secret), cipherText);
    EXPECT_EQ(readString(temp), "the plain text");
}

}  // namespace
