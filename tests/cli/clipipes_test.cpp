// The command line as a shell uses it: short and bundled options, passwords
// from a file or a descriptor beside a list of files, -o and pipes,
// directories with -r, info, a file named twice, already encrypted files
// and existing default backup names. Every case runs the real binary
// through /bin/sh in a session of its own (no terminal).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cipher/trailer.h"
#include "cli/clirun.h"
#include "cli/cliscratch.h"
#include "support/exfatmount.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace talvorin;
namespace tt = talvorin::testing;
using tt::Ran;

namespace {

class CliPipes : public tt::CliScratchTest {
protected:
    CliPipes() : CliScratchTest("tlv-clipipes") {}

    // What an in-place encryption makes of `content`, for comparing.
    std::string encrypted(std::string_view content, const char* mode = "full") const
    {
        // The work is done on a file of its own, so the files of the test are not touched. It is
        // removed again before returning, or names() would list it.
        make(".ref", content);
        // --force lets content that already ends in a trailer be encrypted too, which would
        // otherwise be refused with exit code 1.
        const Ran r = sh(std::string("\"$cli\" encrypt --force --mode ") + mode + " --password-file pw .ref");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string e = read(".ref");
        fs::remove(dir_ / ".ref");
        return e;
    }

    // The names in the scratch directory, the password file aside.
    std::vector<std::string> names() const
    {
        // Walks subdirectories and takes hidden names as well, so a temp file left anywhere in the
        // scratch directory shows up in a comparison.
        std::vector<std::string> v;
        for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
            if (e.path().filename() != "pw")
                v.push_back(fs::relative(e.path(), dir_.path()).string());
        // Directory iteration has no promised order, and the callers compare with a fixed list.
        std::sort(v.begin(), v.end());
        return v;
    }
};

// Covers accepted spellings, where -qmtext means -q -m text, and refused ones. Among the refused
// are lines that would have standard input carry both the password and the data, as
// --password-stdin does with the input "-", and --password-fd 0 by another name.
TEST_F(CliPipes, ShortOptionsBundlingAndUnknownOptions)
{
    const std::string plain = "plain text\n";
    const std::string full = encrypted(plain), text = encrypted(plain, "text");
    // One shell line with its expected exit code: 0 goes with a pointer to one of the two
    // references above, 2 with null.
    struct Case {
        const char* line;
        int exitCode;
        const std::string* result;  // the file afterwards; null: unchanged
    } cases[] = {
        // Options after the file, as getopt_long permutes them.
        {"\"$cli\" encrypt -q --password-stdin f.txt", 0, &full},
        {"\"$cli\" encrypt f.txt -qmtext --password-stdin", 0, &text},
        {"\"$cli\" encrypt -m text -j2 --password-stdin f.txt", 0, &text},
        {"\"$cli\" encrypt --mode=text --jobs 2 --password-stdin f.txt", 0, &text},
        {"\"$cli\" encrypt -qv --password-file=pw f.txt", 0, &full},
        // Usage errors end the run before anything is touched.
        {"\"$cli\" encrypt -x --password-stdin f.txt", 2, nullptr},
        {"\"$cli\" encrypt --quite --password-stdin f.txt", 2, nullptr},
        {"\"$cli\" encrypt --password-stdin f.txt -j", 2, nullptr},
        {"\"$cli\" encrypt -m age --recipient x f.txt", 2, nullptr},
        {"\"$cli\" encrypt --armor --password-stdin f.txt", 2, nullptr},
        {"\"$cli\" encrypt --recipient x --password-stdin f.txt", 2, nullptr},
        {"\"$cli\" decrypt -m text --password-stdin f.txt", 2, nullptr},
        {"\"$cli\" keygen f.txt", 2, nullptr},
        {"\"$cli\" encrypt --password-stdin -o - - < f.txt", 2, nullptr},
        {"\"$cli\" encrypt --password-fd 0 -o - - < f.txt", 2, nullptr},
        {"\"$cli\" encrypt --password-file pw - < f.txt", 2, nullptr},
        {"\"$cli\" encrypt --password-stdin -o out f.txt f.txt", 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Written anew for each case, since an earlier one may have left it encrypted and a second
        // encryption would be refused.
        make("f.txt", plain);
        // All lines get the password on standard input, though those with --password-file do not
        // need it, and a "< f.txt" in the line takes its place for the tool.
        const Ran r = sh(c.line, "Key\n");
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(read("f.txt"), c.result ? *c.result : plain);
        // rfind from position 0 can match at the very start alone, so this asks whether the
        // message begins with the tool's name.
        if (c.exitCode == 2) {
            EXPECT_EQ(r.err.rfind("talvorin-cli: ", 0), 0u) << r.err;
        }
    }
    make("f.txt", plain);
    const Ran verbose = sh("\"$cli\" encrypt -v --password-file pw f.txt");
    EXPECT_EQ(verbose.err, "talvorin-cli: f.txt: encrypted\n");
}

// A list of files through xargs leaves standard input to neither; the
// password comes from a file or a descriptor.
TEST_F(CliPipes, PasswordFromAFileOrADescriptorBesideXargs)
{
    make("a.txt", "first");
    make("b.txt", "second");
    const std::string a = encrypted("first"), b = encrypted("second");
    Ran r = sh("printf 'a.txt\\nb.txt\\n' | xargs \"$cli\" encrypt --password-file pw");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read("a.txt"), a);
    EXPECT_EQ(read("b.txt"), b);
    // The shell opens descriptor 3 for xargs, and the tool inherits it from there, while the pipe
    // still carries the names.
    r = sh("printf 'a.txt\\nb.txt\\n' | xargs \"$cli\" decrypt --password-fd 3 3<pw");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read("a.txt"), "first");
    EXPECT_EQ(read("b.txt"), "second");

    // Nothing in the line opens descriptor 9. The password is missing for the whole run, so this
    // ends with 2, like a usage error, and not with the 1 of a file that failed.
    r = sh("\"$cli\" encrypt --password-fd 9 a.txt");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "talvorin-cli: DESCRIPTOR 9: BAD FILE DESCRIPTOR\n");
    EXPECT_EQ(read("a.txt"), "first");
}

TEST_F(CliPipes, OutputFileIsCreatedSafelyAndNeverReplacedUnasked)
{
    const std::string plain(100'000, 'p');
    make("in.txt", plain);
    const std::string cipher = encrypted(plain);
    Ran r = sh("\"$cli\" encrypt --password-file pw -o out.enc in.txt");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read("in.txt"), plain) << "the input stays as it is";
    EXPECT_EQ(read("out.enc"), cipher);
    EXPECT_EQ(names(), (std::vector<std::string>{"in.txt", "out.enc"})) << "no temp file is left";

    make("other", "keep me");
    r = sh("\"$cli\" decrypt --password-file pw -o other out.enc");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "talvorin-cli: other: FILE EXISTS. USE --force TO REPLACE IT. NOTHING WAS WRITTEN.\n");
    EXPECT_EQ(read("other"), "keep me");
    r = sh("\"$cli\" decrypt -f --password-file pw -o other out.enc");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read("other"), plain);

    // Input and output are one file spelled two ways. -f permits replacing an output, but not the
    // input itself.
    r = sh("\"$cli\" encrypt -f --password-file pw -o ./in.txt in.txt");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(read("in.txt"), plain);
    // in.txt is still plain text, so there is no trailer to find; the refusal must come without
    // leaving an output file x behind.
    r = sh("\"$cli\" decrypt --password-file pw -o x in.txt");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(std::string(cipher::kNoTrailerRefusal)), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "x"));
    EXPECT_EQ(names(), (std::vector<std::string>{"in.txt", "other", "out.enc"}));
}

// A run killed before its output took the name leaves that output, on a disk
// without anonymous files, under a temporary name of its own: the next run
// in that folder removes it, and leaves alone one a running job holds.
TEST_F(CliPipes, AnOutputLeftByAKilledRunIsRemovedByTheNext)
{
    const std::string plain(50'000, 'p');
    tt::ExfatMount exfat(dir_.path());
    ASSERT_TRUE(exfat.failure.empty()) << exfat.failure;
    std::vector<fs::path> folders{dir_ / "here"};
    if (exfat.mounted())
        folders.push_back(exfat.path());
    for (const fs::path& folder : folders) {
        SCOPED_TRACE(folder);
        fs::create_directories(folder);
        make("in.txt", plain);
        ASSERT_EQ(sh("\"$cli\" encrypt --password-file pw in.txt").exitCode, 0);
        const fs::path left = folder / ".talvorin-out-99999-0";
        const fs::path held = folder / ".talvorin-out-99999-1";
        tt::writeBytes(left, std::string_view("partial plain text"));
        tt::writeBytes(held, std::string_view("a running job's output"));
        const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        const Ran r = sh("\"$cli\" decrypt --password-file pw -o '" + (folder / "out.txt").string() + "' in.txt");
        ::close(fd);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(tt::readString(folder / "out.txt") == plain);
        EXPECT_FALSE(fs::exists(left));
        EXPECT_EQ(tt::readString(held), "a running job's output");
        fs::remove(held);
        fs::remove(folder / "out.txt");
    }
}

// tar c dir | talvorin-cli encrypt -o - - > dir.tar.enc, and back: the
// decryption learns the mode from the trailer at the end of the pipe.
TEST_F(CliPipes, StandardInputToStandardOutput)
{
    std::string plain;
    // Each line is 6 bytes plus its digits, 2,288,890 bytes in all.
    for (int i = 0; i < 200'000; ++i)
        plain += "line " + std::to_string(i) + "\n";  // several MB, many blocks
    make("in.txt", plain);
    for (const char* mode : {"full", "text"}) {
        SCOPED_TRACE(mode);
        // Standard input carries the data, so the password has to come through descriptor 3.
        Ran r = sh(std::string("cat in.txt | \"$cli\" encrypt -m ") + mode + " --password-fd 3 -o - - 3<pw > enc");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(read("enc"), encrypted(plain, mode));
        // The exit code here is that of the last cat, so a failed decryption would show in the
        // comparison of `dec`, not in the code.
        r = sh("cat enc | \"$cli\" decrypt --password-fd 3 -o - - 3<pw | cat > dec");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(read("dec"), plain);
        // A redirected file is standard input too.
        r = sh("\"$cli\" decrypt --password-file pw -o- - < enc > dec2");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(read("dec2"), plain);
    }
    // Five bytes cannot hold a trailer. The output must stay empty, because a reader further down
    // the pipe could not take back what it had been given.
    Ran r = sh("printf 'short' | \"$cli\" decrypt --password-file pw -o - -");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "talvorin-cli: STANDARD INPUT: " + std::string(cipher::kTooShortRefusal) + "\n");
    EXPECT_EQ(r.out, "");
}

TEST_F(CliPipes, RecursiveTakesTheRegularFilesInAStableOrder)
{
    make("d/b.txt", "b");
    make("d/a/z.txt", "z");
    make("d/a/y.txt", "y");
    make("d/c.txt", "c");
    fs::create_symlink("c.txt", dir_ / "d/link");
    fs::create_directory_symlink("a", dir_ / "d/dirlink");
    // Opening a fifo for reading waits for a writer, and none ever comes here, so a tool that
    // tried to open it would hang instead of skipping it.
    ASSERT_EQ(::mkfifo((dir_ / "d/fifo").c_str(), 0600), 0);

    // The expected text is the same for one worker and four. The decryption at the end of each
    // round brings the files back to plain text for the next.
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        Ran r = sh(std::string("\"$cli\" encrypt -rv -j ") + jobs + " --password-file pw d");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The skipped entries are told first, in name order, then the files in path order: d/a/
        // comes before d/b.txt although b.txt was made first.
        EXPECT_EQ(r.err,
                  "talvorin-cli: d/dirlink: A SYMBOLIC LINK; SKIPPED\n"
                  "talvorin-cli: d/fifo: NOT A REGULAR FILE (A DEVICE, PIPE OR SOCKET); SKIPPED\n"
                  "talvorin-cli: d/link: A SYMBOLIC LINK; SKIPPED\n"
                  "talvorin-cli: d/a/y.txt: encrypted\n"
                  "talvorin-cli: d/a/z.txt: encrypted\n"
                  "talvorin-cli: d/b.txt: encrypted\n"
                  "talvorin-cli: d/c.txt: encrypted\n");
        // The reference file lies beside d, not in it, so the info -r that follows does not list
        // it.
        EXPECT_EQ(read("d/c.txt"), encrypted("c"));
        r = sh("\"$cli\" info -r d");
        EXPECT_EQ(r.out,
                  "d/a/y.txt: encrypted, full mode\n"
                  "d/a/z.txt: encrypted, full mode\n"
                  "d/b.txt: encrypted, full mode\n"
                  "d/c.txt: encrypted, full mode\n");
        // -q silences the notices about the links and the fifo as well, so standard error is
        // empty.
        r = sh("\"$cli\" decrypt -rq --password-file pw d");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read("d/c.txt"), "c");
    }

    // Without -r a directory is refused as before.
    const Ran r = sh("\"$cli\" encrypt --password-file pw d");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "talvorin-cli: d: IS A DIRECTORY\n");
}

TEST_F(CliPipes, InfoTellsTheModeOfEachFile)
{
    make("plain.txt", "hello");
    // Nothing was ever encrypted here: the mode is told from the bytes at the end of the file,
    // without a password.
    make("full.bin", "x-FULL METHOD/QZ-TALVORIN");
    make("text.txt", "x-TEXT METHOD/QZ-TALVORIN");
    make("short", "ab");
    // The missing file turns the exit code to 1 and is named on standard error, but the files
    // after it are still told on standard output.
    const Ran r = sh("\"$cli\" info plain.txt full.bin text.txt short missing - < text.txt");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "plain.txt: not encrypted\n"
              "full.bin: encrypted, full mode\n"
              "text.txt: encrypted, text mode\n"
              "short: not encrypted\n"
              "-: encrypted, text mode\n");
    EXPECT_EQ(r.err, "talvorin-cli: missing: NO SUCH FILE OR DIRECTORY\n");
}

// An empty file encrypts to the trailer alone, and that gives it back:
// a tree round trip leaves an empty __init__.py empty, and a trailer-only
// file an earlier version wrote opens too, from a file or a pipe.
TEST_F(CliPipes, AnEmptyFileComesBackFromItsTrailerAlone)
{
    make("pkg/__init__.py", "");
    make("pkg/sub/__init__.py", "");
    make("pkg/sub/m.py", "x = 1\n");
    make("old.txt", cipher::kTextTrailer);
    Ran r = sh("\"$cli\" encrypt -r --password-file pw pkg");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read("pkg/__init__.py"), cipher::kFullTrailer);
    r = sh("\"$cli\" info -r pkg old.txt");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "pkg/__init__.py: encrypted, full mode\n"
              "pkg/sub/__init__.py: encrypted, full mode\n"
              "pkg/sub/m.py: encrypted, full mode\n"
              "old.txt: encrypted, text mode\n");
    r = sh("\"$cli\" encrypt --password-file pw pkg/__init__.py");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("ALREADY ENCRYPTED (FULL MODE)"), std::string::npos) << r.err;
    EXPECT_EQ(read("pkg/__init__.py"), cipher::kFullTrailer);

    r = sh("\"$cli\" decrypt -r --password-file pw pkg old.txt");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read("pkg/__init__.py"), "");
    EXPECT_EQ(read("pkg/sub/__init__.py"), "");
    EXPECT_EQ(read("pkg/sub/m.py"), "x = 1\n");
    EXPECT_EQ(read("old.txt"), "");

    make("piped", cipher::kFullTrailer);
    r = sh("\"$cli\" decrypt --password-file pw -o - - < piped > out");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read("out"), "");
}

TEST_F(CliPipes, AFileNamedTwiceIsProcessedOnce)
{
    make("a", "plain");
    fs::create_symlink("a", dir_ / "l");
    // A different spelling and a symbolic link both lead to the file already taken. That is a
    // notice and not a failure, hence exit code 0.
    const Ran r = sh("\"$cli\" encrypt --password-file pw a ./a l");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err,
              "talvorin-cli: ./a: THE SAME FILE AS a; TAKEN ONCE\n"
              "talvorin-cli: l: THE SAME FILE AS a; TAKEN ONCE\n");
    EXPECT_EQ(read("a"), encrypted("plain"));
}

TEST_F(CliPipes, EncryptedFileIsNotEncryptedAgainUnforced)
{
    make("a.txt", "plain");
    make("b.txt", "other");
    const std::string once = encrypted("plain");
    ASSERT_EQ(sh("\"$cli\" encrypt --password-file pw a.txt").exitCode, 0);
    Ran r = sh("\"$cli\" encrypt --password-file pw a.txt b.txt");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "talvorin-cli: a.txt: ALREADY ENCRYPTED (FULL MODE). USE --force TO ENCRYPT IT AGAIN. IT IS "
                     "LEFT AS IT IS.\n");
    EXPECT_EQ(read("a.txt"), once);
    EXPECT_EQ(read("b.txt"), encrypted("other")) << "the other files still go";
    r = sh("\"$cli\" encrypt -f --password-file pw a.txt");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Encryption keeps the length of the content and adds one trailer each time: the 5 bytes of
    // "plain" and two trailers after two passes.
    EXPECT_EQ(read("a.txt").size(), 5u + 2 * cipher::kTrailerSize);
    // The refusal holds for -o too, where the input itself would not be changed.
    r = sh("\"$cli\" encrypt --password-file pw -o - a.txt > /dev/null");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("ALREADY ENCRYPTED"), std::string::npos) << r.err;
}

// A user's file under the default backup name is replaced only when the
// user says so; without a terminal that takes --force.
TEST_F(CliPipes, ExistingDefaultBackupNameNeedsForce)
{
    make("notes.txt", "new notes");
    make("notes.tlv", "my notes\n");
    make("empty.txt", "e");
    make("empty.tlv", "");
    // The backup name swaps the extension, notes.txt to notes.tlv. One refused file gives exit
    // code 1, while empty.txt is still encrypted and its old content "e" goes to empty.tlv.
    Ran r = sh("\"$cli\" encrypt --password-file pw --backup notes.txt empty.txt");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "talvorin-cli: notes.txt: ITS BACKUP NAME notes.tlv ALREADY EXISTS. USE --force TO REPLACE IT. "
                     "IT IS LEFT AS IT IS.\n");
    EXPECT_EQ(read("notes.tlv"), "my notes\n");
    EXPECT_EQ(read("notes.txt"), "new notes");
    EXPECT_EQ(read("empty.tlv"), "e") << "an empty file is no one's data";

    r = sh("\"$cli\" encrypt -bf --password-file pw notes.txt");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The backup holds the plain text because the refused run before left notes.txt unencrypted.
    EXPECT_EQ(read("notes.tlv"), "new notes");
}

// A symbolic link under the default backup name is judged by the file it
// points to, as the window judges it: the backup would replace the link.
TEST_F(CliPipes, ALinkUnderTheDefaultBackupNameIsJudgedByItsFile)
{
    make("notes.txt", "new notes");
    make("mine.txt", "my notes\n");
    // A relative target is resolved from the link's own directory, so this reaches the mine.txt
    // made above, while gone.tlv below points to nothing.
    fs::create_symlink("mine.txt", dir_ / "notes.tlv");
    make("gone.txt", "g");
    fs::create_symlink("missing", dir_ / "gone.tlv");
    const Ran r = sh("\"$cli\" encrypt --password-file pw --backup notes.txt gone.txt");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "talvorin-cli: notes.txt: ITS BACKUP NAME notes.tlv ALREADY EXISTS. USE --force TO REPLACE IT. "
                     "IT IS LEFT AS IT IS.\n");
    // is_symlink looks at the link and does not follow it, so this shows that the link itself was
    // not replaced by a backup file.
    EXPECT_TRUE(fs::is_symlink(dir_ / "notes.tlv"));
    EXPECT_EQ(read("mine.txt"), "my notes\n");
    EXPECT_EQ(read("notes.txt"), "new notes");
    // A link to nothing holds no one's data: the backup takes its place.
    EXPECT_FALSE(fs::is_symlink(dir_ / "gone.tlv"));
    EXPECT_EQ(read("gone.tlv"), "g");
}

}  // namespace
