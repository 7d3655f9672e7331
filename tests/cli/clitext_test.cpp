// The text command and the command line's edges, run as a real process:
// options after --, a file-size limit, and signals at the password prompt.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cipher/password.h"
#include "cipher/trailer.h"
#include "cli/clirun.h"
#include "support/scratch.h"
#include "textcrypt/lenientutf8.h"
#include "textcrypt/texttransform.h"

namespace fs = std::filesystem;
using namespace talvorin;
namespace tt = talvorin::testing;
using RunResult = tt::Ran;

namespace {

class CliTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.path().empty());
        tt::writeBytes(dir_ / "pw", std::string_view("Key\n"));
    }

    // Runs `program` with `args` in the scratch directory, in a new session
    // (no terminal to prompt on), with `input` as standard input.
    RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         std::string_view input = "") const
    {
        return tt::runCaptured(tt::Command(program, args).workdir(dir_.path()), dir_.path(), input);
    }

    RunResult run(const std::vector<std::string>& args, std::string_view input = "") const
    {
        return runProgram(TALVORIN_CLI_PATH, args, input);
    }

    RunResult text(const char* direction, std::string_view input) const
    {
        return run({"text", direction, "--password-file", (dir_ / "pw").string()}, input);
    }

    // The names in the scratch directory, the password file aside.
    std::vector<std::string> names() const
    {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(dir_.path()))
            if (e.path().filename() != "pw")
                v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }

    tt::ScratchDir dir_{"tlv-clitext"};
};

// What the core makes of the same bytes, read as the tool reads them.
std::string expectedText(std::string_view input, const char* password, cipher::Direction d)
{
    std::u32string t = textcrypt::decodeLenientUtf8(input);
    const std::string pw(password);
    const std::vector<std::uint8_t> codes(pw.begin(), pw.end());
    EXPECT_EQ(textcrypt::transformText(t, codes, d), textcrypt::TextOutcome::Transformed);
    return textcrypt::encodeLenientUtf8(t);
}

std::string repeat(std::string_view unit, std::size_t n, std::string_view tail = "")
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += unit;
    return s += tail;
}

}  // namespace

// Any bytes go in; only the bytes 32..126 change, the line ends stay as
// they came, and decrypting gives the input back.
TEST_F(CliTextTest, TransformsStandardInputAndRoundTrips)
{
    struct Case {
        const char* name;
        std::string input;
    } cases[] = {
        {"one line", "Hello, World!"},
        {"LF", "first\nsecond\n"},
        {"CR LF", "first\r\nsecond\r\n"},
        {"lone CR", "first\rsecond\r"},
        {"mixed", "a\nb\r\nc\rd\n\r\n"},
        {"emoji and Chinese", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 \xE4\xB8\xAD\xE6\x96\x87 ok\n"},
        {"invalid bytes", std::string("caf\xE9 \xFF\xFE \xE4\xB8 half \xED\xA0\x80 x") + '\0' + "y"},
        {"random bytes", [] {
             const auto b = tt::randomBytes(20000, 3);
             return std::string(b.begin(), b.end());
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult enc = text("encrypt", c.input);
        ASSERT_EQ(enc.exitCode, 0) << enc.err;
        // What text mode leaves readable is said, and the text encrypted all the same.
        const bool ascii = std::all_of(c.input.begin(), c.input.end(), [](char ch) {
            return (ch >= 32 && ch <= 126) || ch == '\t' || ch == '\r' || ch == '\n';
        });
        if (ascii) {
            EXPECT_EQ(enc.err, "");
        } else {
            EXPECT_EQ(enc.err.rfind("talvorin-cli: THIS TEXT HOLDS ", 0), 0u) << enc.err;
            EXPECT_NE(enc.err.find(" STAY READABLE. USE --mode age FOR ARMORED AGE TEXT"), std::string::npos) << enc.err;
        }
        EXPECT_EQ(enc.out, expectedText(c.input, "Key", cipher::Direction::Encrypt));
        ASSERT_EQ(enc.out.size(), c.input.size());
        for (std::size_t i = 0; i < c.input.size(); ++i) {
            const auto b = static_cast<unsigned char>(c.input[i]);
            if (b < 32 || b > 126) {
                ASSERT_EQ(enc.out[i], c.input[i]) << "byte " << i;
            }
        }
        const RunResult dec = text("decrypt", enc.out);
        ASSERT_EQ(dec.exitCode, 0) << dec.err;
        EXPECT_EQ(dec.out, c.input);
    }
    EXPECT_EQ(text("encrypt", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 \xE4\xB8\xAD\xE6\x96\x87 ok\n").err,
              "talvorin-cli: THIS TEXT HOLDS 5 CHARACTERS THAT TEXT MODE LEAVES AS THEY ARE (ANY OUTSIDE THE PRINTABLE "
              "CODES 32..126: LETTERS WITH ACCENTS, OTHER SCRIPTS), SO THEY WOULD STAY READABLE. USE --mode age FOR "
              "ARMORED AGE TEXT, WHICH KEEPS EVERY CHARACTER SECRET.\n");
    EXPECT_EQ(text("decrypt", "Gr\xC3\xBC\xC3\x9F" "e").err, "") << "decryption has nothing to say of it";
    // A known answer, independent of the core: the start of the file job's
    // fixture for the password "Key".
    EXPECT_EQ(text("encrypt", "Hello, World!").out, "&0+:SBTfEv+D>");
}

TEST_F(CliTextTest, LimitAndRefusals)
{
    const char* const kTooLong =
        "THE TEXT ON STANDARD INPUT IS OVER 32,000 CHARACTERS. EACH LINE END COUNTS AS TWO CHARACTERS (CR LF).";
    struct Case {
        const char* name;
        std::string input;
        const char* refusal;  // nullptr: transformed
    } cases[] = {
        {"empty", "", "STANDARD INPUT HOLDS NO TEXT."},
        {"32000 letters", repeat("a", 32000), nullptr},
        {"32001 letters", repeat("a", 32001), kTooLong},
        {"31999 letters and LF", repeat("a", 31999, "\n"), kTooLong},
        {"31998 letters and CR LF", repeat("a", 31998, "\r\n"), nullptr},
        {"10666 lines of a letter", repeat("a\n", 10666), nullptr},
        {"10667 lines of a letter", repeat("a\n", 10667), kTooLong},  // 21,334 characters, 32,001 positions
        {"32000 emoji", repeat("\xF0\x9F\x98\x80", 32000), nullptr},
        {"32000 emoji and a letter", repeat("\xF0\x9F\x98\x80", 32000, "a"),
         kTooLong},
        {"32001 invalid bytes", repeat("\xFF", 32001), kTooLong},
        {"a megabyte", repeat("abc\n", 250000), kTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* direction : {"encrypt", "decrypt"}) {
            const RunResult r = text(direction, c.input);
            if (c.refusal) {
                EXPECT_EQ(r.exitCode, 1);
                EXPECT_EQ(r.err, "talvorin-cli: " + std::string(c.refusal) + "\n");
                EXPECT_EQ(r.out, "");
            } else {
                EXPECT_EQ(r.exitCode, 0) << r.err;
                EXPECT_EQ(r.out.size(), c.input.size());
            }
        }
    }
}

TEST_F(CliTextTest, PasswordFileAndUsage)
{
    // Only the first line counts, without its line end.
    tt::writeBytes(dir_ / "pw2", std::string_view("Key\r\nsecond line\n"));
    RunResult r = run({"text", "encrypt", "--password-file=" + (dir_ / "pw2").string()}, "Hello, World!");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "&0+:SBTfEv+D>");

    // A UTF-8 password is taken in Windows-1252, as everywhere else.
    tt::writeBytes(dir_ / "pw3", std::string_view("p\xC3\xA4ssw\xC3\xB6rd"));
    r = run({"text", "encrypt", "--password-file", (dir_ / "pw3").string()}, "Gr\xC3\xBC\xC3\x9F" "e!");
    EXPECT_EQ(r.out, expectedText("Gr\xC3\xBC\xC3\x9F" "e!", "p\xE4ssw\xF6rd", cipher::Direction::Encrypt));

    struct Case {
        std::vector<std::string> args;
        std::string errStart;
    } cases[] = {
        {{"text"}, "talvorin-cli: text needs encrypt or decrypt"},
        {{"text", "scramble"}, "talvorin-cli: text needs encrypt or decrypt, not 'scramble'"},
        {{"text", "encrypt", "file.txt"}, "talvorin-cli: text reads standard input and takes no 'file.txt'"},
        {{"text", "encrypt", "--password-file"}, "talvorin-cli: option '--password-file' requires an argument"},
        {{"text", "encrypt", "--password-file="}, "talvorin-cli: --password-file needs a FILE"},
        {{"text", "decrypt", "--password-stdin"}, "talvorin-cli: unrecognized option '--password-stdin'"},
        {{"text", "encrypt", "--password-file", "missing"}, "talvorin-cli: missing: NO SUCH FILE OR DIRECTORY"},
        {{"text", "encrypt", "--password-file", "/"}, "talvorin-cli: /: IS A DIRECTORY"},  // opens, but no read
        {{"text", "encrypt", "--password-file", "/dev/null"}, "talvorin-cli: NO PASSWORD GIVEN. NOTHING WAS CHANGED."},
        {{"text", "encrypt"}, "talvorin-cli: NO TERMINAL TO ASK FOR THE PASSWORD ON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        r = run(c.args, "some text");
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.substr(0, c.errStart.size()), c.errStart) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// After -- every word is a file, even one that looks like an option.
TEST_F(CliTextTest, EveryWordAfterDoubleDashIsAFile)
{
    for (const char* name : {"-h", "--help", "--mode"})
        tt::writeBytes(dir_ / name, std::string_view("plain text\n"));
    RunResult r = run({"encrypt", "--password-stdin", "--", "-h", "--help", "--mode"}, "Key\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    for (const char* name : {"-h", "--help", "--mode"}) {
        const std::string content = tt::readString(dir_ / name);
        ASSERT_EQ(content.size(), 11 + cipher::kTrailerSize) << name;
        EXPECT_EQ(content.substr(11), cipher::kFullTrailer) << name;
    }
    r = run({"decrypt", "--password-stdin", "--", "-h"}, "Key\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(tt::readString(dir_ / "-h"), "plain text\n");

    // Before --, the help is still the help.
    r = run({"encrypt", "--help", "--", "-h"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.substr(0, 6), "Usage:");
}

// Under ulimit -f the write fails with the usual report and clean-up,
// instead of SIGXFSZ ending the process half-way.
TEST_F(CliTextTest, FileSizeLimitFailsTheWriteAndCleansUp)
{
    const auto plain = tt::randomBytes(100000, 9);
    tt::writeBytes(dir_ / "big.bin", plain);
    const std::string limited = "ulimit -f 16 && exec \"$0\" \"$@\"";
    RunResult r = runProgram("/bin/sh", {"-c", limited, TALVORIN_CLI_PATH, "encrypt", "--password-stdin", "big.bin"},
                             "Key\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("big.bin: FILE TOO LARGE"), std::string::npos) << r.err;
    EXPECT_EQ(tt::readBytes(dir_ / "big.bin"), plain);
    EXPECT_EQ(names(), std::vector<std::string>{"big.bin"});

    // The text command's output likewise.
    r = runProgram("/bin/sh",
                   {"-c", "ulimit -f 16 && exec \"$0\" \"$@\" > out.txt", TALVORIN_CLI_PATH, "text", "encrypt",
                    "--password-file", (dir_ / "pw").string()},
                   repeat("0123456789", 3000));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "talvorin-cli: STANDARD OUTPUT: FILE TOO LARGE\n");
}

// A terminal of our own: the tool asks on it, and the test reads its state.
class CliTerminalTest : public CliTextTest {
protected:
    void SetUp() override
    {
        CliTextTest::SetUp();
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
            GTEST_SKIP() << "no pseudo-terminal here";
    }
    void TearDown() override
    {
        child_ = {};
        if (master_ >= 0)
            ::close(master_);
        if (slave_ >= 0)
            ::close(slave_);
    }

    // Starts the tool with the terminal as its controlling terminal and
    // standard error, and `stdinFile` (or the terminal) as standard input.
    void start(const std::vector<std::string>& args, const fs::path& stdinFile = {},
               const fs::path& stdoutFile = {})
    {
        child_ = tt::Process::start(
            tt::Command(TALVORIN_CLI_PATH, args)
                .in(stdinFile.empty() ? tt::Stream::terminal() : tt::Stream::file(stdinFile))
                .out(stdoutFile.empty() ? tt::Stream::terminal() : tt::Stream::file(stdoutFile))
                .err(tt::Stream::terminal())
                .terminal(slave_)
                .deadline(std::chrono::seconds(20)));
        ASSERT_TRUE(child_) << child_.error();
    }

    // Reads what the tool shows until `text` appears; false on a time-out.
    bool waitFor(const std::string& text)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (seen_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buf[256];
                const ssize_t n = ::read(master_, buf, sizeof buf);
                if (n > 0) {
                    seen_.append(buf, static_cast<std::size_t>(n));
                    shown_.append(buf, static_cast<std::size_t>(n));
                }
            }
        }
        seen_.erase(0, seen_.find(text) + text.size());
        return true;
    }

    bool echoOn() const
    {
        termios t{};
        return ::tcgetattr(slave_, &t) == 0 && (t.c_lflag & ECHO) && (t.c_lflag & ISIG);
    }

    // Waits for the tool to turn echo off for the prompt.
    bool waitEchoOff() const
    {
        for (int i = 0; i < 1000 && echoOn(); ++i)
            ::usleep(10000);
        return !echoOn();
    }

    void type(std::string_view s) { ASSERT_EQ(::write(master_, s.data(), s.size()), ssize_t(s.size())); }

    // A child still waiting after 20 s is killed, so a lost keystroke fails
    // the test instead of hanging the run.
    int wait() { return child_.wait(); }

    int master_ = -1, slave_ = -1;
    tt::Process child_;
    std::string seen_;   // what is shown after the text last waited for
    std::string shown_;  // all the tool has shown
};

TEST_F(CliTerminalTest, SignalAtThePromptGivesTheEchoBack)
{
    tt::writeBytes(dir_ / "f.txt", std::string_view("plain\n"));
    ASSERT_TRUE(echoOn());
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        start({"encrypt", (dir_ / "f.txt").string()});
        ASSERT_TRUE(waitFor("Password: "));
        ASSERT_TRUE(waitEchoOff());
        child_.signal(sig);
        const int status = wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_TRUE(echoOn());
        EXPECT_EQ(tt::readString(dir_ / "f.txt"), "plain\n");
    }
}

// The text command asks on the terminal, twice when encrypting, while the
// text comes from standard input.
TEST_F(CliTerminalTest, TextPasswordFromTheTerminal)
{
    tt::writeBytes(dir_ / "in.txt", std::string_view("Hello, World!"));
    start({"text", "encrypt"}, dir_ / "in.txt", dir_ / "out.txt");
    ASSERT_TRUE(waitFor("Password: "));
    ASSERT_TRUE(waitEchoOff());
    type("Key\n");
    ASSERT_TRUE(waitFor("Password again: "));
    type("Key\n");
    const int status = wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(tt::readString(dir_ / "out.txt"), "&0+:SBTfEv+D>");
    EXPECT_EQ(shown_.find("Key"), std::string::npos) << "the password is never echoed: " << shown_;
    EXPECT_TRUE(echoOn());

    tt::writeBytes(dir_ / "in.txt", std::string_view("&0+:SBTfEv+D>"));
    start({"text", "decrypt"}, dir_ / "in.txt", dir_ / "out.txt");
    ASSERT_TRUE(waitFor("Password: "));
    ASSERT_TRUE(waitEchoOff());
    type("Key\n");
    EXPECT_EQ(wait(), 0);
    EXPECT_EQ(tt::readString(dir_ / "out.txt"), "Hello, World!");
}

// A password the legacy modes cannot take is refused as soon as it is
// typed, not after it was typed a second time.
TEST_F(CliTerminalTest, AnUnusablePasswordIsRefusedAtTheFirstTyping)
{
    struct Case {
        std::string typed;
        std::string says;
    } cases[] = {
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA", std::string(cipher::kPasswordCharsetError)},  // "Łódź"
        {std::string(502, 'k'), "THE PASSWORD IS LONGER THAN 501 CHARACTERS."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        tt::writeBytes(dir_ / "f.txt", std::string_view("plain\n"));
        shown_.clear();
        start({"encrypt", (dir_ / "f.txt").string()});
        ASSERT_TRUE(waitFor("Password: "));
        ASSERT_TRUE(waitEchoOff());
        type(c.typed + "\n");
        EXPECT_TRUE(waitFor(c.says)) << shown_;
        const int status = wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
        EXPECT_EQ(shown_.find("Password again"), std::string::npos) << shown_;
        EXPECT_EQ(tt::readString(dir_ / "f.txt"), "plain\n");
    }
}

// After Ctrl-Z and fg the shell has given the terminal its echo back; the
// prompt takes it away again before the next key.
TEST_F(CliTerminalTest, EchoStaysOffAfterStopAndContinue)
{
    tt::writeBytes(dir_ / "f.txt", std::string_view("plain\n"));
    start({"encrypt", (dir_ / "f.txt").string()});
    ASSERT_TRUE(waitFor("Password: "));
    ASSERT_TRUE(waitEchoOff());
    ::kill(child_.pid(), SIGSTOP);
    int status = 0;
    ASSERT_EQ(::waitpid(child_.pid(), &status, WUNTRACED), child_.pid());
    ASSERT_TRUE(WIFSTOPPED(status));
    // What the shell does with the terminal of a stopped job.
    termios t{};
    ASSERT_EQ(::tcgetattr(slave_, &t), 0);
    t.c_lflag |= ECHO;
    ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &t), 0);
    ::kill(child_.pid(), SIGCONT);
    ASSERT_TRUE(waitEchoOff());
    type("Key\n");
    ASSERT_TRUE(waitFor("Password again: "));
    type("Key\n");
    status = wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(shown_.find("Key"), std::string::npos) << shown_;
    EXPECT_TRUE(echoOn());
    EXPECT_EQ(tt::readString(dir_ / "f.txt").size(), 6u + cipher::kTrailerSize);
}

// A signal at the prompt, Ctrl-C among them, ends the program at once; the
// keys typed so far never reach whatever reads the terminal next.
TEST_F(CliTerminalTest, SignalAtThePromptDropsWhatWasTyped)
{
    tt::writeBytes(dir_ / "f.txt", std::string_view("plain\n"));
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) {
        SCOPED_TRACE(sig);
        start({"encrypt", (dir_ / "f.txt").string()});
        ASSERT_TRUE(waitFor("Password: "));
        ASSERT_TRUE(waitEchoOff());
        type("half a secret");
        ::usleep(100000);
        if (sig == SIGINT)
            type("\x03");  // Ctrl-C, before any Enter
        else
            ::kill(child_.pid(), sig);
        const int status = wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_TRUE(echoOn());
        // The next reader of the terminal (the shell) gets only its own line.
        type("\n");
        pollfd p{slave_, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 2000), 1);
        char buf[64];
        const ssize_t n = ::read(slave_, buf, sizeof buf);
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "\n");
        EXPECT_EQ(tt::readString(dir_ / "f.txt"), "plain\n");
    }
}

// Every terminal question takes the same answers: "y" or "yes" in any case.
TEST_F(CliTerminalTest, EveryQuestionReadsYesAlike)
{
    for (const char* answer : {"Yes\n", "y\n", "YES\n"}) {
        SCOPED_TRACE(answer);
        tt::writeBytes(dir_ / "notes.txt", std::string_view("new"));
        tt::writeBytes(dir_ / "notes.tlv", std::string_view("my notes"));
        start({"encrypt", "--backup", "--password-file", (dir_ / "pw").string(), (dir_ / "notes.txt").string()});
        ASSERT_TRUE(waitFor("notes.tlv already exists. Replace it with the backup of "));
        type(answer);
        EXPECT_EQ(wait(), 0);
        EXPECT_EQ(tt::readString(dir_ / "notes.tlv"), "new");

        start({"wipe", (dir_ / "notes.tlv").string()});
        ASSERT_TRUE(waitFor("? [y/N] "));
        type(answer);
        EXPECT_EQ(wait(), 0);
        EXPECT_FALSE(fs::exists(dir_ / "notes.tlv"));
    }
    // Anything else is no: the file is left, and the command says so.
    tt::writeBytes(dir_ / "notes.txt", std::string_view("new"));
    tt::writeBytes(dir_ / "notes.tlv", std::string_view("my notes"));
    start({"encrypt", "--backup", "--password-file", (dir_ / "pw").string(), (dir_ / "notes.txt").string()});
    ASSERT_TRUE(waitFor("[y/N] "));
    type("sure\n");
    EXPECT_EQ(WEXITSTATUS(wait()), 1);
    EXPECT_EQ(tt::readString(dir_ / "notes.tlv"), "my notes");
    EXPECT_EQ(tt::readString(dir_ / "notes.txt"), "new");
}

// Ciphertext is not written to a terminal unless forced; plaintext is.
TEST_F(CliTerminalTest, CiphertextNeverGoesToATerminalUnforced)
{
    tt::writeBytes(dir_ / "f.txt", std::string_view("plain"));
    start({"encrypt", "-o", "-", "--password-file", (dir_ / "pw").string(), (dir_ / "f.txt").string()});
    ASSERT_TRUE(waitFor("TERMINAL"));
    EXPECT_EQ(WEXITSTATUS(wait()), 1);
    EXPECT_EQ(shown_.find("METHOD/QZ"), std::string::npos) << shown_;

    start({"encrypt", "-f", "-o", "-", "--password-file", (dir_ / "pw").string(), (dir_ / "f.txt").string()});
    ASSERT_TRUE(waitFor("-FULL METHOD/QZ-TALVORIN"));
    EXPECT_EQ(wait(), 0);
    EXPECT_EQ(tt::readString(dir_ / "f.txt"), "plain");
}
