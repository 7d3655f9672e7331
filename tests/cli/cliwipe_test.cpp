// talvorin-cli wipe, run as a real process: without a terminal (a new
// session) and on a pseudo-terminal of the test's own.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "jobs/wipe.h"
#include "support/loopmount.h"
#include "support/process.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace talvorin::testing;

namespace {

// One finished run. exitCode stays -1 when run() gives up early, a value no test expects, so a
// tool that never started cannot pass for a result.
struct WipeRun {
    int exitCode = -1;
    std::string err;  // standard output and error, or all the terminal showed
};

// Gives each test a scratch directory of its own and a way to run the tool on files in it. Tests
// compare the whole listing of that directory, so nothing but their own files may appear there.
class CliWipeTest : public ::testing::Test {
protected:
    fs::path make(const std::string& name, const std::string& content)
    {
        writeBytes(dir / name, content);
        return dir / name;
    }
    std::vector<std::string> entries() const { return entriesOf(dir); }

    // Runs the tool; with `terminal`, on a new pseudo-terminal that gets
    // `typed` once the question is shown. Otherwise in a session of its own,
    // without a terminal to wait on.
    WipeRun run(const std::vector<std::string>& args, bool terminal = false, const std::string& typed = "")
    {
        std::vector<std::string> all = {"wipe"};
        all.insert(all.end(), args.begin(), args.end());
        // The capture file lies beside the scratch directory, not in it: inside, it would be open
        // during the wipe and could show up in what entries() lists.
        const fs::path err = dir.parent_path() / (dir.filename().string() + ".err");
        WipeRun r;
        PseudoTerminal pty;
        if (terminal && !pty.open()) {
            ADD_FAILURE() << "no pseudo-terminal";
            return r;
        }
        // Without a terminal, standard error goes where descriptor 1 goes, so the one capture file
        // holds both streams and a test can match everything the tool said.
        Process p = Process::start(Command(TALVORIN_CLI_PATH, all)
                                       .in(terminal ? Stream::terminal() : Stream::null())
                                       .out(terminal ? Stream::terminal() : Stream::file(err))
                                       .err(terminal ? Stream::terminal() : Stream::sameAs(1))
                                       .terminal(pty.slave()));
        if (!p) {
            ADD_FAILURE() << p.error();
            return r;
        }
        if (terminal) {
            bool typedYet = false;
            // The question is looked for in all the text shown so far, since it may arrive in
            // pieces. Once found it stays found, so typedYet keeps the answer from being sent
            // again with later output.
            p.read(pty.master(), r.err, [&](const std::string& shown) {
                if (!typedYet && shown.find("[y/N] ") != std::string::npos) {
                    typedYet = true;
                    (void)!::write(pty.master(), typed.data(), typed.size());
                }
                return false;
            });
        }
        // On a terminal the wait comes after the reading: a tool that filled the terminal's buffer
        // with nobody reading would block and never exit.
        p.wait();
        r.exitCode = p.exitCode();
        // The file is read only after the exit, when all output is in it, and then removed so that
        // it does not outlive the run.
        if (!terminal) {
            r.err = readString(err);
            fs::remove(err);
        }
        return r;
    }

    // Must stay declared before dir: members are initialised in order of declaration, and dir is
    // bound through scratch.
    ScratchDir scratch{"talvorin-cliwipe"};
    const fs::path& dir = scratch.path();
};

TEST_F(CliWipeTest, YesWipesEveryFileAndAFailureDoesNotStopTheOthers)
{
    const fs::path a = make("a.txt", std::string(50000, 'a'));
    const fs::path b = make("-b.txt", "b");
    const fs::path missing = dir / "missing.txt";
    fs::create_directory(dir / "sub");
    const fs::path c = make("sub/c.txt", std::string(35000, 'c'));
    // The missing file stands second of four, so the files after it being gone shows that the run
    // went on. One failure is still enough to make the exit code 1.
    WipeRun r = run({"--yes", a.string(), missing.string(), c.string(), "--", b.string()});
    EXPECT_EQ(r.exitCode, 1);
    // An exact match: one message for the missing file, and none for "--", which ends the options
    // and is not itself a file to wipe.
    EXPECT_EQ(r.err, "talvorin-cli: " + missing.string() + ": " + talvorin::systemErrorText(ENOENT) + "\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"sub"});
    EXPECT_TRUE(fs::is_empty(dir / "sub"));

    make("d.txt", "d");
    r = run({"--yes", (dir / "d.txt").string()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(entries(), std::vector<std::string>{"sub"});
}

TEST_F(CliWipeTest, RefusalsAndUsage)
{
    const fs::path target = make("target.txt", "kept");
    fs::create_symlink(target, dir / "link.txt");
    // Nothing holds the other end of this pipe, so a blocking open for reading or for writing
    // alone would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    WipeRun r = run({"--yes", (dir / "link.txt").string(), (dir / "pipe").string()});
    EXPECT_EQ(r.exitCode, 1);
    // The window's words for a link ask to select; the CLI's to name.
    std::string link(talvorin::jobs::kWipeRefusesLink);
    // If the shared text ever loses the word SELECT, find returns npos and replace throws
    // std::out_of_range, so the test fails rather than comparing the wrong words.
    link.replace(link.find("SELECT"), 6, "NAME");
    EXPECT_EQ(r.err, "talvorin-cli: " + (dir / "link.txt").string() + ": " + link + "\n" + "talvorin-cli: " +
                         (dir / "pipe").string() + ": " + std::string(talvorin::jobs::kWipeRefusesOther) + "\n");
    EXPECT_EQ(readString(target), "kept");

    // No arguments, no file after --yes, an unknown option beside a valid file, and an empty name.
    // Each gives 2, the code for a run that wiped nothing by usage or consent, where 1 reports
    // files that failed.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--yes"}, {"--force", target.string()}, {""}}) {
        r = run(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("Try 'talvorin-cli wipe --help'"), std::string::npos) << r.err;
    }
    r = run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    // rfind with position 0 can match only at the very start, so the usage line has to come first.
    EXPECT_EQ(r.err.rfind("Usage: talvorin-cli wipe [--yes] FILE...\n", 0), 0u) << r.err;
    EXPECT_EQ(readString(target), "kept");
}

TEST_F(CliWipeTest, WithoutATerminalNothingIsWipedUnlessYes)
{
    const fs::path a = make("a.txt", "stays");
    // run() gives the tool a null input here and no terminal, so there is nowhere to ask and the
    // tool must refuse instead of assuming an answer.
    const WipeRun r = run({a.string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("USE --yes. NOTHING WAS WIPED."), std::string::npos) << r.err;
    EXPECT_EQ(readString(a), "stays");
}

TEST_F(CliWipeTest, AsksOnceOnTheTerminal)
{
    int probe = -1, slave = -1;
    // run() counts a missing pseudo-terminal as a failure. Trying one here first turns that into a
    // skip; both ends are closed again because run() opens its own.
    if (::openpty(&probe, &slave, nullptr, nullptr, nullptr) != 0)
        GTEST_SKIP() << "no pseudo-terminal here";
    ::close(probe);
    ::close(slave);

    const fs::path a = make("a.txt", "first");
    const fs::path b = make("b.txt", "second");
    WipeRun r = run({a.string(), b.string()}, true, "n\n");
    EXPECT_EQ(r.exitCode, 2);
    // The terminal turns each "\n" the tool writes into "\r\n", so text shown there is matched
    // with both characters.
    EXPECT_NE(r.err.find("  " + a.string() + "\r\n  " + b.string() + "\r\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Wipe 2 files? [y/N] "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("NOTHING WAS WIPED."), std::string::npos) << r.err;
    EXPECT_EQ(readString(a), "first");

    r = run({a.string(), b.string()}, true, "YES\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // First and last occurrence at the same place mean that the question did not come back for the
    // second file.
    EXPECT_EQ(r.err.find("[y/N] "), r.err.rfind("[y/N] ")) << "asked once";
    EXPECT_TRUE(fs::is_empty(dir));
}

// Where the file system keeps old content beyond the overwrite's reach, the
// question says so, each note on a line of its own, and --yes prints them:
// here a small file kept in its inode on an ext4 that journals data.
// Skipped where a loop device cannot be mounted.
TEST_F(CliWipeTest, NotesWhereTheFileSystemKeepsOldContent)
{
    ScratchDir images("talvorin-cliwipe-ext4");
    // Declared after images so that it is destroyed first, while the directory it was given still
    // exists.
    LoopMount disk(images.path(), "ext4", "16M", "-O inline_data", "data=journal");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why;
    const std::string journal(talvorin::jobs::kJournalledDataWarning);
    const std::string inlined(talvorin::jobs::kInlineDataWarning);
    const fs::path a = disk.path() / "small.txt";
    writeBytes(a, std::string("a small note"));

    WipeRun r = run({a.string()}, true, "n\n");
    EXPECT_EQ(r.exitCode, 2);
    // One search string spans the name, both notes and the question, which fixes their order and
    // leaves no room for other text between them.
    EXPECT_NE(r.err.find("  " + a.string() + "\r\n" + journal + "\r\n" + inlined + "\r\nWipe 1 file? [y/N] "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readString(a), "a small note");

    r = run({"--yes", a.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Off the terminal each note carries the tool's prefix and a plain "\n". The notes are
    // warnings only: the exit code is 0 and the file is gone.
    EXPECT_EQ(r.err, "talvorin-cli: " + journal + "\ntalvorin-cli: " + inlined + "\n");
    EXPECT_FALSE(fs::exists(a));
}

}  // namespace
