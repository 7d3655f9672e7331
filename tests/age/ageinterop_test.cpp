// Against Debian's real age and age-keygen, both ways: recipients,
// passphrases and armor, at the chunk edges. age reads a passphrase only from
// a terminal, so it runs on a pseudo-terminal here that answers its prompts.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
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

// Runs the project's command-line tool and the installed age programs on each other's files and
// checks that the plaintext survives. SetUp makes an identity with age-keygen and reads its
// recipient. Each test then writes a plain file, encrypts it on one side, decrypts it on the other
// and compares the bytes. All files live in the fixture's scratch directory under fixed names, so
// each round overwrites the last one's.
const std::string kAge = "/usr/bin/age";
const std::string kKeygen = "/usr/bin/age-keygen";
// The build passes this path in as a macro, so the tool under test is the one just built.
const std::string kTool = TALVORIN_AGETOOL_PATH;
// The snowman takes more than one byte in UTF-8, so both sides must treat the passphrase as the
// same bytes.
const std::string kPassphrase = "correct horse ☃ battery";

using Outcome = talvorin::testing::TerminalRun;

Outcome plain(const std::vector<std::string>& argv)
{
    return talvorin::testing::withoutTerminal(argv);
}

// Written out as numbers, not taken from the library: age's chunks hold 65,536 bytes, and these
// sizes sit on and beside that edge.
const std::size_t kSizes[] = {0, 1, 65535, 65536, 65537, 3 * 65536 + 100};

class AgeInterop : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so a machine without age
        // reports a skip and not a failure.
        if (!std::filesystem::exists(kAge) || !std::filesystem::exists(kKeygen))
            GTEST_SKIP() << "age is not installed (scripts/setup installs it)";
        ASSERT_EQ(plain({kKeygen, "-o", (dir_ / "theirs.key").string()}).exitCode, 0);
        const Outcome r = plain({kKeygen, "-y", (dir_ / "theirs.key").string()});
        ASSERT_EQ(r.exitCode, 0);
        // Drops the line feed after the printed recipient, which would otherwise end up in the -r
        // argument.
        recipient_ = r.output.substr(0, r.output.find('\n'));
        // Written without a line feed, so the file holds exactly the passphrase typed on the
        // terminal.
        writeBytes(dir_ / "pass", kPassphrase);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    void writePlain(std::size_t n)
    {
        const Bytes b = randomBytes(n);
        // The view borrows b's bytes, so b must live until writeBytes returns.
        writeBytes(dir_ / "plain", std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    }

    void expectSamePlain(const std::string& name)
    {
        EXPECT_EQ(readBytes(dir_ / name), readBytes(dir_ / "plain"));
    }

    // Each test has its own fixture object and so its own directory; nothing carries over from one
    // test to another.
    ScratchDir dir_{"talvorin-age"};
    std::string recipient_;
};

TEST_F(AgeInterop, KeysBothWays)
{
    // Their identity file reads here, to the recipient they print.
    const Outcome ours = plain({kTool, "recipient", path("theirs.key")});
    ASSERT_EQ(ours.exitCode, 0) << ours.output;
    EXPECT_EQ(ours.output, recipient_ + "\n");
    // Ours reads there, to the recipient we print.
    const Outcome made = plain({kTool, "keygen", path("ours.key")});
    ASSERT_EQ(made.exitCode, 0);
    const Outcome theirs = plain({kKeygen, "-y", path("ours.key")});
    ASSERT_EQ(theirs.exitCode, 0) << theirs.output;
    // Both tools print the recipient and a line feed, so the outputs can be compared as they are.
    EXPECT_EQ(theirs.output, made.output);
}

TEST_F(AgeInterop, RecipientsBothWaysBinaryAndArmored)
{
    for (std::size_t n : kSizes) {
        for (bool armored : {false, true}) {
            SCOPED_TRACE(std::to_string(n) + (armored ? " armored" : " binary"));
            writePlain(n);
            std::vector<std::string> enc = {kTool, "encrypt", "-r", recipient_};
            if (armored)
                enc.push_back("-a");
            // The input and output paths are positional and come last, after the optional -a.
            enc.insert(enc.end(), {path("plain"), path("ours.age")});
            Outcome r = plain(enc);
            ASSERT_EQ(r.exitCode, 0) << r.output;
            r = plain({kAge, "-d", "-i", path("theirs.key"), "-o", path("out1"), path("ours.age")});
            ASSERT_EQ(r.exitCode, 0) << r.output;
            expectSamePlain("out1");

            std::vector<std::string> theirs = {kAge, "-r", recipient_};
            if (armored)
                theirs.push_back("-a");
            theirs.insert(theirs.end(), {"-o", path("theirs.age"), path("plain")});
            r = plain(theirs);
            ASSERT_EQ(r.exitCode, 0) << r.output;
            // No flag says whether the file is armored; the tool has to find out by itself.
            r = plain({kTool, "decrypt", "-i", path("theirs.key"), path("theirs.age"), path("out2")});
            ASSERT_EQ(r.exitCode, 0) << r.output;
            expectSamePlain("out2");
        }
    }
}

TEST_F(AgeInterop, PassphrasesBothWays)
{
    for (std::size_t n : kSizes) {
        SCOPED_TRACE(n);
        writePlain(n);
        // Ours, armored and at the default work factor for one size; a
        // smaller factor for the rest keeps the run short.
        std::vector<std::string> enc = {kTool, "encrypt", "-p", path("pass")};
        // 65,537 is one byte past a chunk, so the armored file also has a second chunk. The other
        // sizes use factor 12, which is 64 times cheaper than 18.
        if (n == 65537)
            enc.push_back("-a");
        else
            enc.insert(enc.end(), {"-w", "12"});
        enc.insert(enc.end(), {path("plain"), path("ours.age")});
        Outcome r = plain(enc);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // One answer is enough for decrypting, as there is nothing to confirm.
        r = onTerminal({kAge, "-d", "-o", path("out1"), path("ours.age")}, {kPassphrase});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        expectSamePlain("out1");

        // Theirs: asked twice when encrypting.
        std::vector<std::string> theirs = {kAge, "-p"};
        if (n == 65537)
            theirs.push_back("-a");
        theirs.insert(theirs.end(), {"-o", path("theirs.age"), path("plain")});
        r = onTerminal(theirs, {kPassphrase, kPassphrase});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // age picked the work factor for this file; our side learns it from the header.
        r = plain({kTool, "decrypt", "-p", path("pass"), path("theirs.age"), path("out2")});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        expectSamePlain("out2");
    }
}

TEST_F(AgeInterop, TheirWrongPassphraseAndOurs)
{
    writePlain(10);
    Outcome r = onTerminal({kAge, "-p", "-o", path("theirs.age"), path("plain")}, {kPassphrase, kPassphrase});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The same words without the snowman, so a side that dropped characters outside ASCII would
    // wrongly accept it.
    writeBytes(dir_ / "wrong", "correct horse battery");
    r = plain({kTool, "decrypt", "-p", path("wrong"), path("theirs.age"), path("out")});
    EXPECT_EQ(r.exitCode, 1);
    // The exit code alone could mean any failure; the text shows that the passphrase was what did
    // not fit.
    EXPECT_NE(r.output.find("error: no match"), std::string::npos) << r.output;

    r = plain({kTool, "encrypt", "-p", path("pass"), path("plain"), path("ours.age")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = onTerminal({kAge, "-d", "-o", path("out"), path("ours.age")}, {"correct horse battery"});
    // Only a nonzero code is asked for here, since the wording of the message is age's own.
    EXPECT_NE(r.exitCode, 0) << r.output;
}

}  // namespace
