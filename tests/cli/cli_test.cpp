#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "cipher/keytable.h"
#include "cipher/password.h"
#include "cipher/trailer.h"
#include "cipher/transform.h"
#include "cli/clirun.h"
#include "common/status.h"
#include "support/coredump.h"
#include "support/scratch.h"
#include "support/terminal.h"
#include "support/process.h"
#include "support/tmpfile.h"

namespace fs = std::filesystem;
using namespace talvorin;

namespace {

namespace tt = talvorin::testing;
using RunResult = tt::Ran;
using tt::readString;

// Random bytes as the text the tool's output is compared with.
std::string randomContent(std::size_t n, unsigned seed)
{
    const tt::Bytes b = tt::randomBytes(n, seed);
    // The iterator pair copies the bytes one for one, so zero bytes inside the content survive;
    // building the string from a C pointer would stop at the first of them.
    return {b.begin(), b.end()};
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own scratch
// folder and file names can be reused between tests.
class CliTest : public ::testing::Test {
protected:
    // With an empty folder path, file("a.txt") would be a path relative to the current directory
    // and the tests would write there. A fatal failure in SetUp keeps the test body from running.
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }

    // Only builds the path and creates nothing, so it also serves for files that must be missing.
    // The name has to be relative, because an absolute one would replace the folder.
    fs::path file(const std::string& name) const { return dir_ / name; }

    // Writes the content and returns the path for use as an argument. Tests call it again with the
    // same name to reset a file that the tool has changed in place.
    fs::path make(const std::string& name, const std::string& content) const
    {
        tt::writeBytes(file(name), content);
        return file(name);
    }

    // Runs the tool in a new session (no controlling terminal, so it can never
    // wait at a prompt), with `input` as its standard input.
    RunResult run(const std::vector<std::string>& args, const std::string& input = "") const
    {
        // Runs that go through here share one tag, which works because each is finished before the
        // next one starts.
        return start(args, input, "run").finish();
    }

    // Starts the tool without waiting; `tag` names its output files.
    tt::CapturedRun start(const std::vector<std::string>& args, const std::string& input, const std::string& tag) const
    {
        // Runs that overlap need different tags, or they would share their output files in the
        // scratch folder.
        return tt::CapturedRun(tt::Command(TALVORIN_CLI_PATH, args), dir_, input, tag);
    }

    // Must stay declared before dir_, which is a reference into this object; members are
    // initialised in the order of declaration.
    tt::ScratchDir scratch_{"tlv-cli"};
    const fs::path& dir_ = scratch_.path();
};

// Every message on standard error starts with the program's name.
const std::string kPrefix = "talvorin-cli: ";

// Sizes on both sides of 32000 and of its double, where a block ends exactly, is one short or
// spills a single byte. The small ones cover the empty file, one byte, and 501, which is also the
// longest password the tool takes.
constexpr std::size_t kBoundarySizes[] = {0, 1, 25, 501, 31999, 32000, 32001, 64000, 64001};

}  // namespace

TEST_F(CliTest, RoundTripsEveryBlockBoundaryInBothModes)
{
    for (const char* mode : {"text", "full"}) {
        const std::string trailer(mode == std::string("text") ? cipher::kTextTrailer : cipher::kFullTrailer);
        for (std::size_t n : kBoundarySizes) {
            const std::string plain = randomContent(n, static_cast<unsigned>(n) + 5);
            const fs::path f = make("data.bin", plain);
            RunResult r = run({"encrypt", "--mode", mode, "--password-stdin", f.string()}, "Round trip\n");
            ASSERT_EQ(r.exitCode, 0) << mode << " " << n << ": " << r.err;
            const std::string enc = readString(f);
            ASSERT_EQ(enc.size(), n + 24);
            EXPECT_EQ(enc.substr(n), trailer);

            r = run({"decrypt", "--password-stdin", f.string()}, "Round trip\n");
            ASSERT_EQ(r.exitCode, 0) << mode << " " << n << ": " << r.err;
            ASSERT_EQ(readString(f), plain) << mode << " " << n;
        }
    }
}

// What the tool writes is what the core computes for the Windows-1252 codes
// of the password, so the window can open it with the same password.
TEST_F(CliTest, EncryptsWithTheWindows1252CodesOfThePassword)
{
    // Includes line ends, a tab and the byte 0xE9, so control characters and codes above 127 go
    // through both modes as well.
    const std::string plain = "Dear Ann,\r\nsee you at 8.\r\n\tB\xE9";
    // These are 13 bytes of UTF-8 but 10 characters: C3 A4 has to become the single code E4, and
    // E2 82 AC the single code 80. Using the raw UTF-8 bytes as the key would give a different
    // result.
    const std::string password = "p\xC3\xA4sswort \xE2\x82\xAC";  // "pässwort €"
    for (auto [flag, mode] : {std::pair{"text", cipher::Mode::Text}, std::pair{"full", cipher::Mode::Full}}) {
        // Written anew for each mode, because the previous round left the file encrypted.
        const fs::path f = make("letter.txt", plain);
        const RunResult r = run({"encrypt", "--mode", flag, "--password-stdin", f.string()}, password + "\n");
        ASSERT_EQ(r.exitCode, 0) << r.err;

        const std::uint8_t codes[] = {'p', 0xE4, 's', 's', 'w', 'o', 'r', 't', ' ', 0x80};
        const cipher::KeyTable table = cipher::buildKeyTable(codes, mode);
        std::vector<std::uint8_t> expected(plain.begin(), plain.end());
        cipher::KeyStream ks(table);
        // The whole content is transformed in place from the start of a new key stream. The
        // trailer is appended afterwards and is not transformed.
        ks.transformBlocks(expected, cipher::Direction::Encrypt);
        const std::string want = std::string(expected.begin(), expected.end()) +
                                 std::string(cipher::trailerFor(mode));
        EXPECT_EQ(readString(f), want) << flag;
    }
}

TEST_F(CliTest, DefaultModeIsFull)
{
    const fs::path f = make("a.txt", "hello");
    ASSERT_EQ(run({"encrypt", "--password-stdin", f.string()}, "pw\n").exitCode, 0);
    // Skips the five encrypted bytes of "hello"; what remains must be the full mode's trailer.
    EXPECT_EQ(readString(f).substr(5), cipher::kFullTrailer);
}

TEST_F(CliTest, UsageErrorsExitTwoAndTouchNothing)
{
    const fs::path f = make("a.txt", "hello");
    const fs::path g = make("b.txt", "world");
    // Each entry is one complete argument list: no command, an unknown command, missing files, an
    // unknown option, a bad or absent mode value, a mode given to decrypt, an empty backup name,
    // one backup name for two files, and an empty file name.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"scramble", f.string()},
        {"encrypt"},
        {"encrypt", "--password-stdin"},
        {"encrypt", "--frobnicate", "--password-stdin", f.string()},
        {"encrypt", "--mode", "half", "--password-stdin", f.string()},
        {"encrypt", "--password-stdin", f.string(), "--mode"},
        {"decrypt", "--mode", "text", "--password-stdin", f.string()},
        {"encrypt", "--backup=", "--password-stdin", f.string()},
        {"encrypt", "--backup=" + file("x.tlv").string(), "--password-stdin", f.string(), g.string()},
        {"encrypt", "--password-stdin", ""},
    };
    for (const auto& args : cases) {
        // A valid password is supplied every time, so the arguments alone can be the reason for
        // the failure.
        const RunResult r = run(args, "pw\n");
        std::string shown;
        for (const auto& a : args)
            shown += a + " ";
        EXPECT_EQ(r.exitCode, 2) << shown;
        EXPECT_FALSE(r.err.empty()) << shown;
        EXPECT_EQ(readString(f), "hello") << shown;
        EXPECT_EQ(readString(g), "world") << shown;
    }
    // The case with one backup name and two files must be rejected before the backup is created.
    EXPECT_FALSE(fs::exists(file("x.tlv")));
}

TEST_F(CliTest, HelpPrintsUsage)
{
    // The overview names both commands; each command's own help itself.
    const std::pair<const char*, std::vector<const char*>> cases[] = {
        {"--help", {"Usage: talvorin-cli encrypt [OPTION]... FILE...", "talvorin-cli decrypt [OPTION]... FILE..."}},
        {"encrypt", {"Usage: talvorin-cli encrypt [OPTION]... FILE..."}},
        {"decrypt", {"Usage: talvorin-cli decrypt [OPTION]... FILE..."}},
    };
    for (const auto& [cmd, shows] : cases) {
        const RunResult r = run({cmd, "--help"});
        EXPECT_EQ(r.exitCode, 0);
        for (const char* line : shows)
            EXPECT_NE(r.out.find(line), std::string::npos) << cmd;
        EXPECT_TRUE(r.err.empty());
    }
}

TEST_F(CliTest, UnusablePasswordsChangeNothing)
{
    struct Case {
        const char* what;
        std::string input;
        std::string message;
    };
    const Case cases[] = {
        {"empty line", "\n", "NO PASSWORD GIVEN. NOTHING WAS CHANGED."},
        {"empty input", "", "NO PASSWORD GIVEN. NOTHING WAS CHANGED."},
        {"only a carriage return", "\r\n", "NO PASSWORD GIVEN. NOTHING WAS CHANGED."},
        {"A with macron", "p\xC4\x80ss\n", std::string(cipher::kPasswordCharsetError)},
        {"emoji", "\xF0\x9F\x98\x80\n", std::string(cipher::kPasswordCharsetError)},
        {"not UTF-8", "caf\xE9\n", std::string(cipher::kPasswordEncodingError)},
        {"502 characters", std::string(502, 'k') + "\n", "THE PASSWORD IS LONGER THAN 501 CHARACTERS."},
    };
    // Each command on a file it can take, so that the password is asked.
    const std::string sealed = "hello" + std::string(cipher::kFullTrailer);
    const fs::path plain = make("a.txt", "hello"), encrypted = make("b.txt", sealed);
    for (const Case& c : cases)
        for (const char* cmd : {"encrypt", "decrypt"}) {
            const bool encrypting = std::string_view(cmd) == "encrypt";
            const fs::path& f = encrypting ? plain : encrypted;
            const RunResult r = run({cmd, "--password-stdin", f.string()}, c.input);
            EXPECT_EQ(r.exitCode, 2) << c.what << " " << cmd;
            EXPECT_EQ(r.err, kPrefix + c.message + "\n") << c.what << " " << cmd;
            EXPECT_EQ(readString(f), encrypting ? "hello" : sealed) << c.what << " " << cmd;
        }
}

TEST_F(CliTest, LongestPasswordIsAccepted)
{
    const fs::path f = make("a.txt", "hello");
    // The limit counts characters, not UTF-8 bytes; counting bytes would refuse this password as
    // one too long.
    const std::string pw = std::string(500, 'k') + "\xC3\xA9";  // 501 characters, 502 bytes
    ASSERT_EQ(run({"encrypt", "--password-stdin", f.string()}, pw + "\n").exitCode, 0);
    ASSERT_EQ(run({"decrypt", "--password-stdin", f.string()}, pw + "\n").exitCode, 0);
    EXPECT_EQ(readString(f), "hello");
}

TEST_F(CliTest, WithoutATerminalThePasswordCannotBeAsked)
{
    const fs::path f = make("a.txt", "hello");
    // The line on standard input must not be taken as a password unless the option asks for it.
    // The error has to name that option, so the user learns the way out.
    const RunResult r = run({"encrypt", f.string()}, "pw\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--password-stdin"), std::string::npos);
    EXPECT_EQ(readString(f), "hello");
}

TEST_F(CliTest, LineEndsAreNotPartOfThePassword)
{
    const std::string plain = randomContent(1000, 3);
    // Encrypts with a Windows line end, a Unix one and none at all. Each must give the same key as
    // the plain word "secret" used for decryption below.
    for (const char* encLine : {"secret\r\n", "secret\n", "secret"}) {
        const fs::path f = make("a.bin", plain);
        ASSERT_EQ(run({"encrypt", "--password-stdin", f.string()}, encLine).exitCode, 0);
        // Only the first line is the password; if the second line were read into it, the content
        // would not come back.
        ASSERT_EQ(run({"decrypt", "--password-stdin", f.string()}, "secret\nsecond line\n").exitCode, 0);
        EXPECT_EQ(readString(f), plain) << encLine;
    }
}

TEST_F(CliTest, BadFilesAreReportedWhileTheOthersAreProcessed)
{
    const std::string pw = "hunter2";
    const fs::path good1 = make("good1.txt", "first file");
    const fs::path good2 = make("good2.txt", "second file");
    ASSERT_EQ(run({"encrypt", "--password-stdin", good1.string(), good2.string()}, pw + "\n").exitCode, 0);
    // At 42 bytes it is longer than the 24-byte trailer, so it is refused for having no trailer.
    // The 5-byte file below is refused for its length instead.
    const fs::path plain = make("plain.txt", "never encrypted, long enough to be checked");
    const fs::path tiny = make("tiny.txt", "short");
    const fs::path missing = file("missing.txt");

    // The three bad files stand between the two good ones, so restoring good2.txt proves that the
    // tool carries on after each kind of failure.
    const RunResult r = run({"decrypt", "--password-stdin", good1.string(), plain.string(), missing.string(),
                             tiny.string(), good2.string()},
                            pw + "\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(readString(good1), "first file");
    EXPECT_EQ(readString(good2), "second file");
    EXPECT_EQ(readString(plain), "never encrypted, long enough to be checked");
    EXPECT_EQ(readString(tiny), "short");
    EXPECT_NE(r.err.find(plain.string() + ": " + std::string(cipher::kNoTrailerRefusal) + "\n"), std::string::npos);
    EXPECT_NE(r.err.find(tiny.string() + ": " + std::string(cipher::kTooShortRefusal) + "\n"), std::string::npos);
    EXPECT_NE(r.err.find(missing.string() + ": NO SUCH FILE OR DIRECTORY"), std::string::npos);
    // The password must not appear in any message.
    EXPECT_EQ(r.err.find(pw), std::string::npos);
    EXPECT_TRUE(r.out.empty());

    // Encrypting a missing file among good ones: the good one is still done.
    const fs::path other = make("other.txt", "other");
    const RunResult e = run({"encrypt", "--password-stdin", missing.string(), other.string()}, pw + "\n");
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_NE(e.err.find(missing.string() + ": NO SUCH FILE OR DIRECTORY"), std::string::npos);
    // Five bytes of content plus the 24-byte trailer show that the file after the missing one was
    // encrypted.
    EXPECT_EQ(readString(other).size(), 5u + 24u);
}

// Every named file is judged before anything is asked, on a terminal where
// the password would be asked: a command left with nothing to do asks
// nothing, and one with work left says first what it leaves.
TEST_F(CliTest, EveryNamedFileIsJudgedBeforeAnythingIsAsked)
{
    const fs::path plain = make("plain.txt", "never encrypted, long enough to be checked");
    const fs::path sealed = make("sealed.txt", "letter" + std::string(cipher::kFullTrailer));
    const fs::path letter = make("aged.txt", "age letter");
    ASSERT_EQ(run({"encrypt", "--mode", "age", "--password-stdin", letter.string()}, "a passphrase\n").exitCode, 0);
    const fs::path aged = file("aged.txt.age");
    make("aged.txt.tlv", "someone's file");
    fs::create_directory(file("folder"));
    const std::string cli = TALVORIN_CLI_PATH;
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"decrypt", plain.string()}, plain.string() + ": " + std::string(cipher::kNoTrailerRefusal)},
        {{"encrypt", file("nosuch.txt").string()}, file("nosuch.txt").string() + ": NO SUCH FILE OR DIRECTORY"},
        {{"decrypt", file("folder").string()}, file("folder").string() + ": IS A DIRECTORY"},
        {{"encrypt", sealed.string()}, sealed.string() + ": ALREADY ENCRYPTED (FULL MODE)"},
        {{"convert", aged.string()}, aged.string() + ": THIS IS ALREADY AN AGE FILE"},
        {{"decrypt", "-o", file("out").string(), plain.string()}, plain.string() + ": "},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{cli};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        const tt::TerminalRun r = tt::onTerminal(argv, {"pw", "pw"});
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("assword"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("BACKUP"), std::string::npos) << r.output;
    }
    EXPECT_FALSE(fs::exists(file("out")));
    EXPECT_EQ(readString(file("aged.txt.tlv")), "someone's file");

    // With a file left to do, the refusal comes before the question.
    const tt::TerminalRun r = tt::onTerminal({cli, "decrypt", plain.string(), sealed.string()}, {"pw"});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    const std::size_t refusal = r.output.find(std::string(cipher::kNoTrailerRefusal));
    ASSERT_NE(refusal, std::string::npos) << r.output;
    EXPECT_LT(refusal, r.output.find("Password: ")) << r.output;
    EXPECT_EQ(readString(plain), "never encrypted, long enough to be checked");
}

// A public key pasted as a new passphrase is refused with a word on
// recipients, before any file changes.
TEST_F(CliTest, APublicKeyIsNoPassphrase)
{
    const fs::path f = make("f.txt", "for a friend");
    for (const std::string key : {"age1ql3z7hjy54pw3hyww5ayyfg7zqgvc7w3j2elw8zmrj2kg5sfn9aqmcac8p",
                                  "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHsKLqeplhpW+uObz5dvMgjz1OxfM/XXUB+VHtZ6isGN bob"}) {
        const RunResult r = run({"encrypt", "--mode", "age", "--password-stdin", f.string()}, key + "\n");
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("AS A RECIPIENT"), std::string::npos) << r.err;
        EXPECT_EQ(readString(f), "for a friend");
    }
    // A passphrase that merely starts like one is taken.
    const RunResult ok = run({"encrypt", "--mode", "age", "--password-stdin", f.string()}, "age1 is my age\n");
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
}

TEST_F(CliTest, BackupKeepsTheInputUnderItsDefaultName)
{
    // The default backup name swaps the extension for .tlv, so letter.txt is kept as letter.tlv.
    // The second name has a space in it, which must survive.
    const fs::path a = make("letter.txt", "letter");
    const fs::path b = make("my notes.txt", "notes");
    ASSERT_EQ(run({"encrypt", "--backup", "--password-stdin", a.string(), b.string()}, "pw\n").exitCode, 0);
    EXPECT_EQ(readString(file("letter.tlv")), "letter");
    EXPECT_EQ(readString(file("my notes.tlv")), "notes");
    // Taken before the decryption below overwrites the file, to compare with the backup that run
    // makes.
    const std::string encA = readString(a);
    EXPECT_EQ(encA.size(), 6u + 24u);

    // Decrypting with a backup keeps the encrypted file under that name.
    fs::remove(file("letter.tlv"));
    // The earlier letter.tlv has just been removed, so the one found afterwards can only come from
    // this run.
    ASSERT_EQ(run({"decrypt", "--backup", "--password-stdin", a.string()}, "pw\n").exitCode, 0);
    EXPECT_EQ(readString(a), "letter");
    EXPECT_EQ(readString(file("letter.tlv")), encA);
}

TEST_F(CliTest, BackupNameForOneFile)
{
    const fs::path a = make("letter.txt", "letter");
    const fs::path keep = file("kept copy.bak");
    ASSERT_EQ(run({"encrypt", "--backup=" + keep.string(), "--password-stdin", a.string()}, "pw\n").exitCode, 0);
    EXPECT_EQ(readString(keep), "letter");
    // A given name replaces the default one; no second backup appears.
    EXPECT_FALSE(fs::exists(file("letter.tlv")));
    ASSERT_EQ(run({"decrypt", "--password-stdin", a.string()}, "pw\n").exitCode, 0);
    EXPECT_EQ(readString(a), "letter");
}

TEST_F(CliTest, WithoutBackupOnlyTheFileRemains)
{
    const fs::path a = make("letter.txt", "letter");
    ASSERT_EQ(run({"encrypt", "--password-stdin", a.string()}, "pw\n").exitCode, 0);
    // The listing includes names that start with a dot, so a leftover temporary or captured output
    // file would show up here too.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"letter.txt"});
}

// Two programs in one folder at once: each file ends up with its own
// content, and both say so truthfully.
TEST_F(CliTest, TwoProcessesInOneFolderEachKeepTheirOwnFile)
{
    // 48 MiB and 24 MiB give the two runs time to overlap. The different lengths and seeds make
    // swapped or mixed content show up in the checks below.
    const std::string a = randomContent(48 << 20, 21), b = randomContent(24 << 20, 22);
    const fs::path fa = make("a.bin", a), fb = make("b.bin", b);
    tt::CapturedRun first = start({"encrypt", "--password-stdin", fa.string()}, "pw\n", "a");
    tt::CapturedRun second = start({"encrypt", "--password-stdin", fb.string()}, "pw\n", "b");
    // Waiting for the first does not hold up the second, which already runs as a process of its
    // own.
    const RunResult ra = first.finish(), rb = second.finish();
    // The helper tells whether temporary files in this folder are unnamed. If they are, the runs
    // cannot collide and both must succeed; otherwise one may fail because the other holds the
    // name.
    if (!talvorin::testing::anonymousTemps(dir_)) {
        // With a named temp the later of the two may find it held: it then
        // fails saying so and leaves its file as it was.
        for (const auto* r : {&ra, &rb})
            if (r->exitCode != 0) {
                EXPECT_EQ(r->exitCode, 1);
                EXPECT_NE(r->err.find("ANOTHER JOB IS WRITING ITS TEMPORARY FILE"), std::string::npos) << r->err;
            }
        // The tuples carry pointers to the large contents to avoid copying them. A run that lost
        // the race is repeated now that both processes have ended, so the checks after this block
        // hold on either path.
        for (const auto& [r, f, content] : {std::tuple{&ra, fa, &a}, std::tuple{&rb, fb, &b}})
            if (r->exitCode != 0) {
                EXPECT_TRUE(readString(f) == *content) << "left as it was";
                ASSERT_EQ(run({"encrypt", "--password-stdin", f.string()}, "pw\n").exitCode, 0);
            }
    } else {
        EXPECT_EQ(ra.exitCode, 0) << ra.err;
        EXPECT_EQ(rb.exitCode, 0) << rb.err;
    }
    EXPECT_EQ(readString(fa).size(), a.size() + 24);
    EXPECT_EQ(readString(fb).size(), b.size() + 24);
    // No temporary file of this name may be left behind by either run.
    EXPECT_FALSE(fs::exists(file("SEtemp.bfr")));
    ASSERT_EQ(run({"decrypt", "--password-stdin", fa.string(), fb.string()}, "pw\n").exitCode, 0);
    // Compared inside EXPECT_TRUE, since a failing EXPECT_EQ would print many megabytes of random
    // bytes.
    EXPECT_TRUE(readString(fa) == a) << "a.bin holds its own content";
    EXPECT_TRUE(readString(fb) == b) << "b.bin holds its own content";
}

// A FIFO (or any file that is not a regular one) is refused at once, by
// both commands, instead of waiting for a writer forever.
TEST_F(CliTest, FifoIsRefusedWithoutHanging)
{
    const fs::path pipe = file("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const char* command : {"encrypt", "decrypt"}) {
        SCOPED_TRACE(command);
        // Started without finish(), so the test can ask the process itself whether it ran into its
        // time limit.
        tt::CapturedRun s = start({command, "--password-stdin", pipe.string()}, "pw\n", "fifo");
        const int status = s.process().wait();
        // Looked at before the exit status, which says nothing useful about a run that was stopped
        // for taking too long.
        if (s.process().timedOut())
            FAIL() << "hangs on a FIFO";
        EXPECT_EQ(WEXITSTATUS(status), 1);
        // The capture file takes its name from the tag "fifo" and is read directly from the
        // scratch folder.
        EXPECT_NE(readString(dir_ / ".fifo.stderr").find(pipe.string() + ": THIS IS NOT A REGULAR FILE."),
                  std::string::npos);
    }
}

TEST_F(CliTest, HardLinkedFileIsNotEncrypted)
{
    const fs::path a = make("a", "secret\n");
    // Gives the same file a second name, so its link count is 2, the number the message has to
    // show.
    ASSERT_EQ(::link(a.c_str(), file("b").c_str()), 0);
    const RunResult r = run({"encrypt", "--password-stdin", a.string()}, "pw\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("THIS FILE HAS 2 NAMES (HARD LINKS)"), std::string::npos) << r.err;
    EXPECT_EQ(readString(a), "secret\n");
    EXPECT_EQ(readString(file("b")), "secret\n");
}

// "^" in text mode or "\xff" (typed as UTF-8) in full mode would leave the
// file as it is, "U" in full mode or "/" in text mode most of it after one
// shift: refused for encryption, files and text alike.
TEST_F(CliTest, PasswordThatChangesNothingIsRefusedForEncryption)
{
    const fs::path a = make("a.txt", "readable");
    struct Case { std::vector<std::string> args; std::string password; std::string message; } cases[] = {
        {{"encrypt", "--mode", "text", "--password-stdin", a.string()}, "^^", cipher::kPasswordChangesNothing},
        {{"encrypt", "--password-stdin", a.string()}, "\xc3\xbf", cipher::kPasswordChangesNothing},
        {{"encrypt", "--password-stdin", a.string()}, "UUUU", cipher::passwordBarelyChanges(67)},
        {{"encrypt", "-m", "text", "--password-stdin", a.string()}, "/", cipher::passwordBarelyChanges(50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        const RunResult r = run(c.args, c.password + "\n");
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, kPrefix + c.message + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(readString(a), "readable");
    }
    make("a.txt", "readable-FULL METHOD/QZ-TALVORIN");
    EXPECT_EQ(run({"decrypt", "--password-stdin", a.string()}, "\xc3\xbf\n").exitCode, 0);
    EXPECT_EQ(readString(a), "readable");

    const fs::path pw = make("pw.txt", "^\n");
    RunResult t = run({"text", "encrypt", "--password-file", pw.string()}, "some text");
    EXPECT_EQ(t.exitCode, 2);
    EXPECT_EQ(t.err, kPrefix + std::string(cipher::kPasswordChangesNothing) + "\n");
    EXPECT_TRUE(t.out.empty());
    t = run({"text", "decrypt", "--password-file", pw.string()}, "some text");
    EXPECT_EQ(t.exitCode, 0);
    EXPECT_EQ(t.out, "some text");

    make("pw.txt", "\xc3\xab\n");  // "ë", 235 = 5 x 47
    t = run({"text", "encrypt", "--password-file", pw.string()}, "some text");
    EXPECT_EQ(t.exitCode, 2);
    EXPECT_EQ(t.err, kPrefix + cipher::passwordBarelyChanges(50) + "\n");
    EXPECT_TRUE(t.out.empty());
}

// The tool, killed by SIGABRT while it reads a password (core files of any
// size allowed), leaves no core dump that could hold it.
TEST_F(CliTest, AKilledToolLeavesNoCoreDump)
{
    if (!tt::systemWritesCoreDumps(dir_))
        GTEST_SKIP() << "this system writes no core dumps here (core_pattern " << readString("/proc/sys/kernel/core_pattern")
                     << ")";
    const fs::path f = make("letter.txt", "plain");
    // A password without its line end: the tool holds it and waits.
    const tt::AbortOutcome out = tt::abortAfter(TALVORIN_CLI_PATH, {"encrypt", "--password-stdin", f.string()}, dir_,
                                                std::chrono::milliseconds(300), "Tiger7 held");
    EXPECT_TRUE(out.wasRunning);
    EXPECT_FALSE(out.coreDumped);
    EXPECT_TRUE(out.coreFiles.empty()) << out.coreFiles.front();
    EXPECT_EQ(readString(f), "plain");
}

// --backup=NAME is judged before the password and the work, as the window
// judges it when the name is chosen.
TEST_F(CliTest, BackupNameIsCheckedFirst)
{
    const fs::path a = make("f.txt", "plain");
    // The folder "nodir" does not exist, so no backup could be written there. The command must
    // stop before the file is touched.
    RunResult r = run({"encrypt", "--backup=" + file("nodir/x").string(), "--password-stdin", a.string()}, "pw\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, kPrefix + file("nodir/x").string() + ": NO SUCH FILE OR DIRECTORY. NOTHING WAS CHANGED.\n");
    EXPECT_EQ(readString(a), "plain");

    // An existing non-empty backup needs a yes on the terminal, or --force;
    // this run has no terminal.
    const fs::path keep = make("keep.bak", "older backup");
    r = run({"encrypt", "--backup=" + keep.string(), "--password-stdin", a.string()}, "pw\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, kPrefix + keep.string() + ": ALREADY EXISTS. USE --force TO REPLACE IT. NOTHING WAS CHANGED.\n");
    EXPECT_EQ(readString(a), "plain");
    EXPECT_EQ(readString(keep), "older backup");
    // With --force the older backup is replaced by the plain content and f.txt becomes encrypted,
    // which the decryption below depends on.
    r = run({"encrypt", "--backup=" + keep.string(), "--force", "--password-stdin", a.string()}, "pw\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readString(keep), "plain");

    // A relative NAME is taken from the current directory, an empty file
    // is replaced without a question.
    make("empty.bak", "");
    r = run({"decrypt", "--backup=" + file("empty.bak").string(), "--password-stdin", a.string()}, "pw\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readString(a), "plain");
}

// Two files whose default backup names collide: the second is refused, so
// the first one's backup (its only good copy after a mistyped password)
// survives.
TEST_F(CliTest, SecondFileNeverReplacesTheFirstFilesBackup)
{
    // Both files map to the same default backup name, x.tlv. They are encrypted without a backup
    // here, so that name is still free for the next run.
    ASSERT_EQ(run({"encrypt", "--password-stdin", make("x.txt", "text").string(), make("x.doc", "doc").string()},
                  "pw\n")
                  .exitCode,
              0);
    const std::string encTxt = readString(file("x.txt")), encDoc = readString(file("x.doc"));
    // The wrong password is not noticed for x.txt, whose content is now garbage. Status 1 comes
    // from x.doc, which is refused because its backup would overwrite the good copy.
    const RunResult r =
        run({"decrypt", "--backup", "--password-stdin", file("x.txt").string(), file("x.doc").string()}, "typo\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(file("x.doc").string() + ": THE BACKUP NAME " + file("x.tlv").string() +
                         " WAS GIVEN TO THE BACKUP OF ANOTHER FILE IN THIS COMMAND."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readString(file("x.tlv")), encTxt);
    EXPECT_EQ(readString(file("x.doc")), encDoc);
}

// The question for an existing backup NAME, answered on a real terminal
// (a pseudo-terminal of the test's; skipped where there is none).
TEST_F(CliTest, ExistingBackupNameIsConfirmedOnTheTerminal)
{
    // The probe lives only for this if statement and is gone before the runs below open terminals
    // of their own.
    if (tt::PseudoTerminal probe; !probe.open())
        GTEST_SKIP() << "no pseudo-terminal here";
    const fs::path a = make("f.txt", "plain");
    const fs::path keep = make("keep.bak", "older backup");
    std::string shown;  // all the terminal showed
    // Everything is typed at once, before the tool reads it.
    auto onTerminal = [&](const std::string& typed) {
        // The variable belongs to the test so that the checks after each call can read it.
        // Clearing it keeps one run's output out of the next run's checks.
        shown.clear();
        tt::PseudoTerminal pty;
        // Fatal assertions need a function that returns void, so the lambda records a failure and
        // returns -1, which matches no expected status.
        if (!pty.open()) {
            ADD_FAILURE() << "no pseudo-terminal";
            return -1;
        }
        // All three streams are the terminal, so the answer and the password line both arrive
        // through it, in the order typed.
        tt::Process p = tt::Process::start(
            tt::Command(TALVORIN_CLI_PATH, {"encrypt", "--backup=" + keep.string(), "--password-stdin", a.string()})
                .in(tt::Stream::terminal())
                .out(tt::Stream::terminal())
                .err(tt::Stream::terminal())
                .terminal(pty.slave()));
        if (!p) {
            ADD_FAILURE() << p.error();
            return -1;
        }
        (void)!::write(pty.master(), typed.data(), typed.size());
        // Reads the output before waiting, because a child blocked on a full terminal buffer would
        // not exit.
        p.read(pty.master(), shown);
        p.wait();
        return p.exitCode();
    };
    // No password is typed here, so the refusal also shows that the question comes before the
    // password is needed.
    EXPECT_EQ(onTerminal("n\n"), 2);
    EXPECT_NE(shown.find(keep.string() + " already exists. Replace it? [y/N]"), std::string::npos) << shown;
    EXPECT_EQ(readString(keep), "older backup");
    EXPECT_EQ(readString(a), "plain");

    // The first line answers the question and the second is the password.
    EXPECT_EQ(onTerminal("y\npw\n"), 0) << shown;
    EXPECT_EQ(readString(keep), "plain");
    EXPECT_EQ(readString(a).size(), 5u + 24u);
}
