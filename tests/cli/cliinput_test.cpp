// What the command line reads and where it writes when the input is not
// what a careful user gives: endless or huge password sources, options in
// odd places, and -o targets that are no regular file. Every case runs the
// real binary through /bin/sh in a session of its own (no terminal).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "cipher/trailer.h"
#include "cli/clirun.h"
#include "cli/cliscratch.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace talvorin;
namespace tt = talvorin::testing;
using tt::Ran;

namespace {

class CliInput : public tt::CliScratchTest {
protected:
    CliInput() : CliScratchTest("talvorin-cliinput", std::chrono::seconds(20)) {}
};

const std::string kPrefix = "talvorin-cli: ";

// A password source without a line end is read no further than the longest
// secret: /dev/zero and a 20 MB file end at once, refused as too long, and
// nothing is changed.
TEST_F(CliInput, EndlessPasswordSourcesAreRefusedAsTooLong)
{
    make("huge", std::string(20 << 20, 'k'));
    struct Case {
        const char* line;
        const char* says;
    } cases[] = {
        {"\"$cli\" encrypt --password-file /dev/zero f.txt", "THE PASSWORD IS LONGER THAN 501 CHARACTERS."},
        {"\"$cli\" encrypt --password-file huge f.txt", "THE PASSWORD IS LONGER THAN 501 CHARACTERS."},
        {"\"$cli\" encrypt --password-stdin f.txt < /dev/zero", "THE PASSWORD IS LONGER THAN 501 CHARACTERS."},
        {"\"$cli\" encrypt --password-fd 3 f.txt 3< huge", "THE PASSWORD IS LONGER THAN 501 CHARACTERS."},
        {"cat huge | \"$cli\" encrypt --password-stdin f.txt", "THE PASSWORD IS LONGER THAN 501 CHARACTERS."},
        {"\"$cli\" encrypt -m age --password-file /dev/zero f.txt", "THE PASSPHRASE IS LONGER THAN 65536 BYTES."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        make("f.txt", "plain\n");
        const Ran r = sh(c.line);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.err, kPrefix + c.says + "\n");
        EXPECT_EQ(read("f.txt"), "plain\n");
    }
    // The second line of a file is never found past a first too long to keep.
    make("f.txt", "plain\n");
    ASSERT_EQ(sh("\"$cli\" encrypt --password-file pw f.txt").exitCode, 0);
    const std::string legacy = read("f.txt");
    const Ran r = sh("\"$cli\" convert --password-file huge f.txt");
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.err, kPrefix + "THE PASSWORD IS LONGER THAN 501 CHARACTERS.\n");
    EXPECT_EQ(read("f.txt"), legacy);
}

// Each question takes its own line, whether the lines come from a file, a
// regular file on standard input (read in blocks and given back) or a pipe.
TEST_F(CliInput, EachQuestionTakesItsOwnLineFromEverySource)
{
    make("two", "Key\r\nNew passphrase\n");
    for (const char* line : {"\"$cli\" convert --password-file two f.txt", "\"$cli\" convert --password-stdin f.txt < two",
                             "cat two | \"$cli\" convert --password-stdin f.txt"}) {
        SCOPED_TRACE(line);
        make("f.txt", "plain\n");
        fs::remove(path("f.tlv"));
        ASSERT_EQ(sh("\"$cli\" encrypt --password-file pw f.txt").exitCode, 0);
        const Ran r = sh(line);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        make("np", "New passphrase\n");
        const Ran back = sh("\"$cli\" decrypt --password-file np f.txt.age");
        EXPECT_EQ(back.exitCode, 0) << back.err;
        EXPECT_EQ(read("f.txt"), "plain\n");
    }
}

// -o into a FIFO or a character device writes the bytes into it, with or
// without --force, and leaves it what it was; standard output under a name
// of its own is standard output; anything else that is not a regular file
// is refused.
TEST_F(CliInput, OutputIntoAPipeOrADeviceIsAStreamNeverAReplacement)
{
    make("in.txt", "plain\n");
    const Ran ref = sh("\"$cli\" encrypt --password-file pw -o - in.txt > ref");
    ASSERT_EQ(ref.exitCode, 0) << ref.err;
    const std::string cipher = read("ref");
    ASSERT_EQ(cipher.size(), 6 + cipher::kTrailerSize);

    Ran r = sh("mkfifo ff && { cat ff > got & } && \"$cli\" encrypt -f --password-file pw -o ff in.txt; rc=$?; wait; "
               "exit $rc");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read("got"), cipher);
    struct stat st{};
    ASSERT_EQ(::lstat(path("ff").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    for (const char* line : {"\"$cli\" encrypt --password-file pw -o /dev/null in.txt",
                             "\"$cli\" encrypt -f --password-file pw -o /dev/null in.txt"}) {
        SCOPED_TRACE(line);
        r = sh(line);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    r = sh("\"$cli\" encrypt --password-file pw -o /dev/stdout in.txt > so");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read("so"), cipher);

    fs::create_directory(path("folder"));
    r = sh("\"$cli\" encrypt -f --password-file pw -o folder in.txt");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, kPrefix + "folder: NOT A REGULAR FILE, A PIPE OR A CHARACTER DEVICE: -o WRITES INTO NOTHING "
                               "ELSE. NOTHING WAS WRITTEN.\n");
    EXPECT_TRUE(fs::is_directory(path("folder")));
    EXPECT_EQ(read("in.txt"), "plain\n");

    // A copy of /dev/null, where the test may make one (root).
    if (::mknod(path("nullclone").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "mknod: " << std::strerror(errno);
    r = sh("\"$cli\" encrypt -f --password-file pw -o nullclone in.txt");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(::lstat(path("nullclone").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(1, 3));
}

// -o judges an encrypted input as encrypting in place does, whatever its format.
TEST_F(CliInput, OutputOfAnAlreadyEncryptedFileNeedsForce)
{
    make("in.txt", "plain\n");
    ASSERT_EQ(sh("\"$cli\" encrypt -m age --password-file pw in.txt").exitCode, 0);
    fs::rename(path("in.txt.age"), path("in.txt"));
    const std::string age = read("in.txt");
    for (const char* mode : {"text", "full"}) {
        SCOPED_TRACE(mode);
        Ran r = sh(std::string("\"$cli\" encrypt -m ") + mode + " --password-file pw -o out in.txt");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, kPrefix + "in.txt: ALREADY ENCRYPTED (AGE). USE --force TO ENCRYPT IT AGAIN. NOTHING WAS "
                                   "WRITTEN.\n");
        EXPECT_FALSE(fs::exists(path("out")));
    }
    const Ran r = sh("\"$cli\" encrypt -f --password-file pw -o out in.txt");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read("in.txt"), age);
    EXPECT_EQ(read("out").size(), age.size() + cipher::kTrailerSize);
}

// An age file is never taken for legacy input: piped to text decrypt it is
// decrypted as age, and with a legacy trailer appended it is refused by
// info and decrypt alike, with nothing written.
TEST_F(CliInput, AnAgeFileIsNeverTakenForALegacyOne)
{
    make("note", "plain\n");
    ASSERT_EQ(sh("\"$cli\" encrypt -m age --password-file pw note").exitCode, 0);
    fs::rename(path("note.age"), path("note"));
    Ran r = sh("\"$cli\" text decrypt --password-file pw < note");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "plain\n");

    const std::string trailed = read("note") + std::string(cipher::kFullTrailer);
    const std::string refusal = kPrefix + "note: THIS IS AN AGE FILE WITH A LEGACY TRAILER ADDED AT ITS END: IT IS "
                                          "NEITHER, AND IS LEFT AS IT IS. REMOVE THE LAST 24 BYTES TO DECRYPT IT AS "
                                          "AGE.\n";
    make("note", trailed);
    for (const char* line : {"\"$cli\" info note", "\"$cli\" decrypt --password-file pw note"}) {
        SCOPED_TRACE(line);
        r = sh(line);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, refusal);
        EXPECT_EQ(read("note"), trailed);
    }
}

// Options may stand anywhere, text's among them; one password source at
// most; each file command has a --help of its own.
TEST_F(CliInput, OptionsAnywhereAndOnePasswordSource)
{
    const Ran ref = sh("\"$cli\" text encrypt --password-file pw", "Some text");
    ASSERT_EQ(ref.exitCode, 0) << ref.err;
    ASSERT_FALSE(ref.out.empty());
    struct Case {
        const char* line;
        int exitCode;
        const char* errStart;  // null: no message
    } cases[] = {
        {"\"$cli\" text --password-file pw encrypt", 0, nullptr},
        {"\"$cli\" text -m text encrypt --password-file=pw", 0, nullptr},
        {"\"$cli\" text encrypt -m text --password-file pw", 0, nullptr},
        {"\"$cli\" text -m full encrypt --password-file pw", 2, "--mode for text takes text (as without it) or age"},
        {"\"$cli\" text --password-file pw", 2, "text needs encrypt or decrypt"},
        {"\"$cli\" text --password-file pw decrypt -m text", 2, "--mode is for encrypt only"},
        {"\"$cli\" encrypt --password-file pw --password-stdin f.txt", 2,
         "give one of --password-stdin, --password-file and --password-fd, not several"},
        {"\"$cli\" decrypt --password-fd 3 f.txt --password-file pw 3<pw", 2,
         "give one of --password-stdin, --password-file and --password-fd, not several"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        make("f.txt", "plain\n");
        const Ran r = sh(c.line, "Some text");
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(read("f.txt"), "plain\n");
        if (c.exitCode == 0) {
            EXPECT_EQ(r.out, ref.out);
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err.rfind(kPrefix + c.errStart, 0), 0u) << r.err;
        }
    }

    struct Help {
        const char* command;
        const char* usage;
        const char* takes;
        const char* takesNot;
    } helps[] = {
        {"encrypt", "Usage: talvorin-cli encrypt ", "--recipient", "--identity"},
        {"decrypt", "Usage: talvorin-cli decrypt ", "--identity", "--recipient"},
    };
    for (const Help& h : helps) {
        SCOPED_TRACE(h.command);
        const Ran r = sh(std::string("\"$cli\" ") + h.command + " --help");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out.rfind(h.usage, 0), 0u) << r.out;
        EXPECT_NE(r.out.find(h.takes), std::string::npos);
        EXPECT_EQ(r.out.find(h.takesNot), std::string::npos);
    }
}

}  // namespace
