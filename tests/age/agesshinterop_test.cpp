// SSH keys, protected identity files and recipients files against Debian's
// age, age-keygen and ssh-keygen, both ways. age asks a key's passphrase
// only on a terminal, so it runs on a pseudo-terminal that answers it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "age/agetest.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/terminal.h"

using namespace talvorin::agetest;
using talvorin::testing::Command;
using talvorin::testing::onTerminal;
using talvorin::testing::Process;
using talvorin::testing::readBytes;
using talvorin::testing::readString;
using talvorin::testing::ScratchDir;
using talvorin::testing::Stream;
using talvorin::testing::writeBytes;

namespace {

const std::string kAge = "/usr/bin/age";
const std::string kKeygen = "/usr/bin/age-keygen";
const std::string kSshKeygen = "/usr/bin/ssh-keygen";
const std::string kTool = TALVORIN_AGETOOL_PATH;
const std::string kKeyPass = "key pass ☃";

using Outcome = talvorin::testing::TerminalRun;

Outcome plain(const std::vector<std::string>& argv)
{
    return talvorin::testing::withoutTerminal(argv);
}

class AgeSshInterop : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const std::string& tool : {kAge, kKeygen, kSshKeygen})
            if (!std::filesystem::exists(tool))
                GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
        writeBytes(dir_ / "keypass", kKeyPass);
        writeBytes(dir_ / "wrong", std::string_view("not the key pass"));
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // An SSH key as ssh-keygen makes it: NAME and NAME.pub.
    void sshKey(const std::string& name, const std::string& type, const std::string& passphrase,
                bool pem = false)
    {
        std::vector<std::string> argv = {kSshKeygen, "-q", "-t", type, "-N", passphrase, "-C", name, "-f", path(name)};
        if (type == "rsa")
            argv.insert(argv.end(), {"-b", "3072"});
        if (pem)
            argv.insert(argv.end(), {"-m", "PEM"});
        const Outcome r = plain(argv);
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    std::string publicLine(const std::string& name) const
    {
        std::string s = readString(dir_ / (name + ".pub"));
        return s.substr(0, s.find('\n'));
    }

    void writePlain(std::size_t n)
    {
        const Bytes b = randomBytes(n);
        writeBytes(dir_ / "plain", std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    }
    void expectSamePlain(const std::string& name) { EXPECT_EQ(readBytes(dir_ / name), readBytes(dir_ / "plain")); }

    // Ours to their age with `key`, then theirs to ours; `answers` for the
    // terminal age reads the key's passphrase on, `keyPass` for ours.
    void bothWays(const std::string& key, const std::vector<std::string>& answers, const std::string& keyPass)
    {
        for (std::size_t n : {std::size_t{0}, std::size_t{65537}}) {
            SCOPED_TRACE(key + ", " + std::to_string(n) + " bytes");
            writePlain(n);
            // age makes no output file for an empty plaintext.
            std::filesystem::remove(dir_ / "out1");
            Outcome r = plain({kTool, "encrypt", "-r", publicLine(key), path("plain"), path("ours.age")});
            ASSERT_EQ(r.exitCode, 0) << r.output;
            r = onTerminal({kAge, "-d", "-i", path(key), "-o", path("out1"), path("ours.age")}, answers);
            ASSERT_EQ(r.exitCode, 0) << r.output;
            expectSamePlain("out1");

            r = plain({kAge, "-a", "-R", path(key + ".pub"), "-o", path("theirs.age"), path("plain")});
            ASSERT_EQ(r.exitCode, 0) << r.output;
            std::vector<std::string> dec = {kTool, "decrypt", "-i", path(key)};
            if (!keyPass.empty())
                dec.insert(dec.end(), {"-k", path(keyPass)});
            dec.insert(dec.end(), {path("theirs.age"), path("out2")});
            r = plain(dec);
            ASSERT_EQ(r.exitCode, 0) << r.output;
            // A protected key asks once for a right passphrase, never else.
            EXPECT_EQ(r.output.find("asked") != std::string::npos, !keyPass.empty()) << r.output;
            expectSamePlain("out2");
        }
    }

    ScratchDir dir_{"talvorin-agessh"};
};

TEST_F(AgeSshInterop, SshKeysBothWays)
{
    sshKey("ed", "ed25519", "");
    sshKey("rsa", "rsa", "");
    sshKey("rsapem", "rsa", "", true);
    bothWays("ed", {}, "");
    bothWays("rsa", {}, "");
    bothWays("rsapem", {}, "");
}

TEST_F(AgeSshInterop, ProtectedSshKeysBothWays)
{
    sshKey("ed", "ed25519", kKeyPass);
    sshKey("rsapem", "rsa", kKeyPass, true);
    bothWays("ed", {kKeyPass}, "keypass");
    bothWays("rsapem", {kKeyPass}, "keypass");

    // A wrong passphrase is asked again, three times in all, then refused.
    const Outcome r = plain({kTool, "decrypt", "-i", path("ed"), "-k", path("wrong"), path("theirs.age"), path("o")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("asked 3"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("error: bad key: NOT AN AGE IDENTITY FILE (WRONG PASSPHRASE FOR THE SSH KEY)"),
              std::string::npos)
        << r.output;
}

TEST_F(AgeSshInterop, AProtectedRsaKeyInOpenSshsOwnFormatSaysHowToReadIt)
{
    // Debian 12's libssh cannot give such a key out; its PEM form it can.
    sshKey("rsa", "rsa", kKeyPass);
    writePlain(100);
    Outcome r = plain({kAge, "-R", path("rsa.pub"), "-o", path("theirs.age"), path("plain")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = plain({kTool, "decrypt", "-i", path("rsa"), "-k", path("keypass"), path("theirs.age"), path("out")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("SSH-KEYGEN -P -M PEM -F FILE"), std::string::npos) << r.output;
    r = plain({kSshKeygen, "-q", "-p", "-m", "PEM", "-P", kKeyPass, "-N", kKeyPass, "-f", path("rsa")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = plain({kTool, "decrypt", "-i", path("rsa"), "-k", path("keypass"), path("theirs.age"), path("out")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    expectSamePlain("out");
}

TEST_F(AgeSshInterop, IdentityFilesProtectedWithAPassphraseBothWays)
{
    writePlain(70000);
    // Theirs: age-keygen, then age -p (asked twice); read here.
    ASSERT_EQ(plain({kKeygen, "-o", path("id")}).exitCode, 0);
    const std::string recipient = plain({kKeygen, "-y", path("id")}).output;
    Outcome r = onTerminal({kAge, "-p", "-o", path("id.age"), path("id")}, {kKeyPass, kKeyPass});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = plain({kAge, "-r", recipient.substr(0, recipient.find('\n')), "-o", path("f.age"), path("plain")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = plain({kTool, "decrypt", "-i", path("id.age"), "-k", path("keypass"), path("f.age"), path("out1")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    expectSamePlain("out1");
    r = plain({kTool, "decrypt", "-i", path("id.age"), "-k", path("wrong"), path("f.age"), path("out1")});
    EXPECT_EQ(r.exitCode, 1) << r.output;

    // Ours: an identity file sealed with a passphrase here; their age opens
    // it on the terminal and then the file.
    r = plain({kTool, "encrypt", "-p", path("keypass"), "-w", "12", path("id"), path("ours.id.age")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = onTerminal({kAge, "-d", "-i", path("ours.id.age"), "-o", path("out2"), path("f.age")}, {kKeyPass});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    expectSamePlain("out2");
}

TEST_F(AgeSshInterop, RecipientsFilesAndSeveralIdentities)
{
    sshKey("ed", "ed25519", "");
    sshKey("rsa", "rsa", "");
    ASSERT_EQ(plain({kKeygen, "-o", path("x")}).exitCode, 0);
    ASSERT_EQ(plain({kKeygen, "-o", path("other")}).exitCode, 0);
    const std::string x = plain({kKeygen, "-y", path("x")}).output;
    writeBytes(dir_ / "team.txt", "# the team\n\n" + x + "# Ann\n" + publicLine("ed") + "\r\n" + publicLine("rsa") + "\n");
    writePlain(5000);

    Outcome r = plain({kTool, "encrypt", "-R", path("team.txt"), path("plain"), path("ours.age")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = plain({kAge, "-R", path("team.txt"), "-o", path("theirs.age"), path("plain")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const std::string key : {"x", "ed", "rsa"}) {
        SCOPED_TRACE(key);
        r = plain({kAge, "-d", "-i", path("other"), "-i", path(key), "-o", path("out1"), path("ours.age")});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        expectSamePlain("out1");
        r = plain({kTool, "decrypt", "-i", path("other"), "-i", path(key), path("theirs.age"), path("out2")});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        expectSamePlain("out2");
    }
    r = plain({kTool, "decrypt", "-i", path("other"), path("theirs.age"), path("out3")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("error: no match"), std::string::npos) << r.output;
}

}  // namespace
