// talvorin-cli wipe, run as a real process: without a terminal (a new
// session) and on a pseudo-terminal of the test's own.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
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

    // Runs the tool with standard error a pipe the test reads.
    WipeRun runPiped(const std::vector<std::string>& args)
    {
        std::vector<std::string> all = {"wipe"};
        all.insert(all.end(), args.begin(), args.end());
        WipeRun r;
        Process p = Process::start(Command(TALVORIN_CLI_PATH, all).err(Stream::pipe()));
        if (!p) {
            ADD_FAILURE() << p.error();
            return r;
        }
        p.read(p.pipe(2), r.err);
        p.wait();
        r.exitCode = p.exitCode();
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
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    WipeRun r = run({"--yes", (dir / "link.txt").string(), (dir / "pipe").string()});
    EXPECT_EQ(r.exitCode, 1);
    // The window's words for a link ask to select; the CLI's to name.
    std::string link(talvorin::jobs::kWipeRefusesLink);
    link.replace(link.find("SELECT"), 6, "NAME");
    EXPECT_EQ(r.err, "talvorin-cli: " + (dir / "link.txt").string() + ": " + link + "\n" + "talvorin-cli: " +
                         (dir / "pipe").string() + ": " + std::string(talvorin::jobs::kWipeRefusesOther) + "\n");
    EXPECT_EQ(readString(target), "kept");

    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--yes"}, {"--force", target.string()}, {""}}) {
        r = run(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("Try 'talvorin-cli wipe --help'"), std::string::npos) << r.err;
    }
    r = run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err.rfind("Usage: talvorin-cli wipe [--yes] [-q | --progress] FILE...\n", 0), 0u) << r.err;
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
    if (PseudoTerminal probe; !probe.open())
        GTEST_SKIP() << "no pseudo-terminal here";

    const fs::path a = make("a.txt", "first");
    const fs::path b = make("b.txt", "second");
    WipeRun r = run({a.string(), b.string()}, true, "n\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("  " + a.string() + "\r\n  " + b.string() + "\r\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Wipe 2 files? [y/N] "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("NOTHING WAS WIPED."), std::string::npos) << r.err;
    EXPECT_EQ(readString(a), "first");

    r = run({a.string(), b.string()}, true, "YES\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("[y/N] "), r.err.rfind("[y/N] ")) << "asked once";
    EXPECT_TRUE(fs::is_empty(dir));
}

// The progress line of encrypt, over the spaces written: forced into a pipe
// it starts as the first file is opened and ends at every byte and file, a file that fails counted as not done;
// -q shows none, and wins over --progress. Either way the wipe itself, its
// messages and its exit status are those of a wipe without the line.
TEST_F(CliWipeTest, ProgressCountsTheSpacesOfEveryFile)
{
    struct Case {
        std::vector<std::string> options;
        bool missingFile;
        std::string firstLine;  // empty: no progress line at all
        std::string finalLine;
    };
    // 50000 + 19999 + 0 bytes: two full chunks and a remainder, a file under
    // one chunk, a file with nothing to write.
    const std::vector<Case> cases = {
        {{"--progress"}, false, "  0%  0 B of 68.4 KiB  0/3 files  ", "100%  68.4 KiB of 68.4 KiB  3/3 files  "},
        {{"--progress"},
         true,
         "  0%  0 B of 68.4 KiB  0/4 files  ",
         "100%  68.4 KiB of 68.4 KiB  3/4 files  1 not done  "},
        {{"-q"}, true, "", ""},
        {{"--quiet", "--progress"}, true, "", ""},
        {{"-q"}, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options) + (c.missingFile ? " with a missing file" : ""));
        std::vector<std::string> args = c.options;
        args.push_back("--yes");
        args.push_back(make("a.txt", std::string(50000, 'a')).string());
        const fs::path missing = dir / "missing.txt";
        if (c.missingFile)
            args.push_back(missing.string());
        args.push_back(make("b.txt", std::string(19999, 'b')).string());
        args.push_back(make("empty.txt", "").string());

        const WipeRun r = runPiped(args);
        EXPECT_EQ(r.exitCode, c.missingFile ? 1 : 0);
        EXPECT_TRUE(entries().empty()) << ::testing::PrintToString(entries());
        // The messages, the progress lines taken out: what a plain wipe says.
        std::string messages, firstProgress, lastProgress;
        std::size_t progressLines = 0;
        for (std::size_t at = 0; at < r.err.size();) {
            const std::size_t end = r.err.find('\n', at);
            ASSERT_NE(end, std::string::npos) << "an unended line: " << r.err;
            const std::string line = r.err.substr(at, end + 1 - at);
            if (line.rfind("talvorin-cli: ", 0) == 0) {
                messages += line;
            } else {
                EXPECT_NE(line.find("%  "), std::string::npos) << "neither message nor progress: " << line;
                if (progressLines++ == 0)
                    firstProgress = line;
                lastProgress = line;
            }
            at = end + 1;
        }
        EXPECT_EQ(messages, c.missingFile
                                ? "talvorin-cli: " + missing.string() + ": " + talvorin::systemErrorText(ENOENT) + "\n"
                                : std::string());
        if (c.firstLine.empty()) {
            EXPECT_EQ(progressLines, 0u) << r.err;
        } else {
            // Shown as the first file is opened, before any file is over.
            EXPECT_EQ(firstProgress.rfind(c.firstLine, 0), 0u) << r.err;
            EXPECT_EQ(lastProgress.rfind(c.finalLine, 0), 0u) << r.err;
            EXPECT_NE(lastProgress.find(" in all\n"), std::string::npos) << r.err;
        }
    }
}

// On a terminal the line is drawn in place and left standing, as encrypt's:
// forced, even for a wipe too short to show it unasked; never under -q.
TEST_F(CliWipeTest, ProgressOnTheTerminalIsOneLineDrawnInPlace)
{
    if (PseudoTerminal probe; !probe.open())
        GTEST_SKIP() << "no pseudo-terminal here";

    struct Case {
        std::vector<std::string> options;
        bool shown;
    };
    for (const Case& c : std::vector<Case>{
             {{"--progress"}, true}, {{}, false}, {{"-q"}, false}, {{"--progress", "--quiet"}, false}}) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        std::vector<std::string> args = c.options;
        args.push_back("--yes");
        args.push_back(make("a.txt", std::string(35000, 'a')).string());
        args.push_back(make("b.txt", std::string(20000, 'b')).string());
        const WipeRun r = run(args, true);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(entries().empty());
        if (!c.shown) {
            EXPECT_EQ(r.err, "");
            continue;
        }
        ASSERT_GE(r.err.size(), 2u) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - 2), "\r\n") << "the last line stays: " << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line, drawn in place: " << r.err;
        const std::size_t from = r.err.rfind('\r', r.err.size() - 3) + 1;
        const std::string last = r.err.substr(from, r.err.find("\033[K", from) - from);
        EXPECT_EQ(last.rfind("100%  53.7 KiB of 53.7 KiB  2/2 files  ", 0), 0u) << last;
        EXPECT_NE(last.find(" in all"), std::string::npos) << last;
    }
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
