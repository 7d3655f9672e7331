// The CLI over many files: workers over directories that speak as one
// sequential run would, and the progress line, shown on a terminal only.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/exfatmount.h"
#include "support/expected.h"
#include "support/process.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace talvorin::testing {
namespace {

struct Ran {
    int exitCode = -1;
    std::string err;  // all the tool wrote to standard error
};

// Runs the tool with the password on standard input and standard error on
// a pseudo-terminal (`terminal`, `columns` wide) or a pipe; under
// `wrapper` (a program and its arguments) when one is given.
Ran runTool(const std::vector<std::string>& args, bool terminal, unsigned short columns = 80,
            const std::vector<std::string>& wrapper = {})
{
    PseudoTerminal pty;
    if (terminal && !pty.open(columns))
        return {};
    std::vector<std::string> all(wrapper.begin(), wrapper.end());
    all.push_back(TALVORIN_CLI_PATH);
    all.insert(all.end(), args.begin(), args.end());
    const std::string program = all.front();
    all.erase(all.begin());
    Process p = Process::start(Command(program, all)
                                   .in(Stream::text("pw\n"))
                                   .err(terminal ? Stream::terminal() : Stream::pipe())
                                   .terminal(pty.slave())
                                   .deadline(std::chrono::seconds(60)));
    if (!p)
        return {};
    Ran r;
    p.read(terminal ? pty.master() : p.pipe(2), r.err);
    p.wait();
    r.exitCode = p.exitCode();
    return r;
}

class CliFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.empty()); }
    ScratchDir scratch{"talvorin-clifiles"};
    const fs::path& dir = scratch.path();
};

// Files over four directories, with failures and refusals among them: any
// number of workers gives the messages, exit status and files of one
// sequential run.
TEST_F(CliFiles, WorkersSpeakInFileOrder)
{
    for (const char* command : {"encrypt", "decrypt"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> outputs;
        std::vector<Ran> runs;
        for (const char* jobs : {"1", "4"}) {
            fs::remove_all(dir / "t");
            std::vector<std::string> files;
            for (int d = 0; d < 4; ++d) {
                fs::create_directories(dir / "t" / std::to_string(d));
                for (int f = 0; f < 5; ++f) {
                    const fs::path p = dir / "t" / std::to_string(d) / ("f" + std::to_string(f));
                    writeBytes(p, randomBytes(1000 * static_cast<std::size_t>(f), static_cast<unsigned>(d * 10 + f)));
                    files.push_back(p.string());
                }
                files.push_back((dir / "t" / std::to_string(d) / "missing").string());
            }
            // One directory spelled two ways is still one directory.
            files.push_back((dir / "t" / "0" / "." / "f1").string());
            files.push_back((dir / "t" / "2" / "SEtemp.bfr").string());
            std::vector<std::string> args = {command, "--password-stdin", "--jobs", jobs, "--"};
            args.insert(args.end(), files.begin(), files.end());
            runs.push_back(runTool(args, false));
            std::string all;
            for (const auto& f : files)
                if (fs::exists(f))
                    all += readString(f);
            outputs.push_back(all);
        }
        EXPECT_EQ(runs[0].exitCode, 1);
        EXPECT_EQ(runs[1].exitCode, runs[0].exitCode);
        EXPECT_EQ(runs[1].err, runs[0].err);
        EXPECT_NE(runs[0].err.find("missing"), std::string::npos) << runs[0].err;
        EXPECT_EQ(outputs[1], outputs[0]);
    }
}

// Many files of one directory with workers: the same files, messages and
// exit status as one after another, with and without backups; two files
// whose backups share a name and one file named twice keep their order.
TEST_F(CliFiles, WorkersShareADirectory)
{
    for (const bool backup : {false, true}) {
        SCOPED_TRACE(backup);
        std::vector<std::string> outputs;
        std::vector<Ran> runs;
        for (const char* jobs : {"1", "8"}) {
            fs::remove_all(dir / "one");
            fs::create_directories(dir / "one");
            std::vector<std::string> files;
            for (int f = 0; f < 40; ++f) {
                const fs::path p = dir / "one" / ("f" + std::to_string(f) + ".dat");
                writeBytes(p, randomBytes(700 * static_cast<std::size_t>(f % 7), static_cast<unsigned>(f)));
                files.push_back(p.string());
            }
            writeBytes(dir / "one" / "letter.txt", bytesOf("first"));
            writeBytes(dir / "one" / "letter.doc", bytesOf("second"));
            files.push_back((dir / "one" / "letter.txt").string());
            files.push_back((dir / "one" / "letter.doc").string());
            files.push_back((dir / "one" / "." / "f3.dat").string());
            std::vector<std::string> args = {"encrypt", "--password-stdin", "--jobs", jobs};
            if (backup)
                args.push_back("--backup");
            args.push_back("--");
            args.insert(args.end(), files.begin(), files.end());
            runs.push_back(runTool(args, false));
            std::string all;
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(dir / "one"))
                names.push_back(e.path().filename().string());
            std::sort(names.begin(), names.end());
            for (const auto& n : names)
                all += n + ":" + readString(dir / "one" / n) + "\n";
            outputs.push_back(all);
        }
        EXPECT_EQ(runs[0].exitCode, backup ? 1 : 0);
        EXPECT_EQ(runs[1].exitCode, runs[0].exitCode);
        EXPECT_EQ(runs[1].err, runs[0].err);
        EXPECT_EQ(outputs[1], outputs[0]);
        EXPECT_EQ(outputs[0].find("SEtemp"), std::string::npos);
    }
}

// Where a directory has no anonymous temps (exFAT), its files keep their
// order with workers however they reach it: by its name, by another
// spelling of it, and through links from another disk. A pair of them side
// by side would find the temporary name held.
TEST_F(CliFiles, WorkersKeepTheOrderOfADirectoryWithoutAnonymousTemps)
{
    ExfatMount disk(dir);
    ASSERT_TRUE(disk.failure.empty()) << disk.failure;
    if (!disk.mounted())
        GTEST_SKIP() << disk.why;
    const fs::path d = disk.path() / "d";
    fs::create_directories(d);
    fs::create_directories(dir / "links");
    std::vector<std::string> files;
    std::vector<std::pair<fs::path, Bytes>> contents;
    for (int f = 0; f < 24; ++f) {
        const std::string name = "f" + std::to_string(f);
        const Bytes plain = randomBytes(20'000 + 300 * static_cast<std::size_t>(f), static_cast<unsigned>(f));
        writeBytes(d / name, plain);
        contents.emplace_back(d / name, plain);
        if (f % 3 == 1) {
            files.push_back((d / "." / name).string());
        } else if (f % 3 == 2) {
            fs::create_symlink(d / name, dir / "links" / name);
            files.push_back((dir / "links" / name).string());
        } else {
            files.push_back((d / name).string());
        }
    }
    for (const char* command : {"encrypt", "decrypt"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = {command, "--password-stdin", "--jobs", "8", "--"};
        args.insert(args.end(), files.begin(), files.end());
        const Ran r = runTool(args, false);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        for (const auto& [path, plain] : contents)
            EXPECT_EQ(readBytes(path), std::string(command) == "encrypt"
                                           ? encryptedForm(plain, bytesOf("pw"), cipher::Mode::Full)
                                           : plain)
                << path;
    }
    EXPECT_FALSE(fs::exists(d / "SEtemp.bfr"));
}

// Each piece of the line as the terminal last showed it: what follows the
// last carriage return of each redraw.
std::vector<std::string> drawnLines(const std::string& err)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while ((at = err.find('\r', at)) != std::string::npos) {
        ++at;
        const std::size_t end = err.find_first_of("\r\n\033", at);
        if (end != at)
            lines.push_back(err.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return lines;
}

TEST_F(CliFiles, OneProgressLineForTheWholeCommand)
{
    std::vector<std::string> files;
    for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
        writeBytes(dir / name, randomBytes(1'000'000, 1));
        files.push_back((dir / name).string());
    }
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), files.begin(), files.end());
        return args;
    };

    // Forced on a terminal: one line for all four files, drawn in place and
    // left standing at the end, whatever the workers.
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        const Ran shown = runTool(with({"encrypt", "--password-stdin", "--progress", "-j", jobs}), true);
        EXPECT_EQ(shown.exitCode, 0);
        EXPECT_NE(shown.err.find(" of 3.8 MiB"), std::string::npos) << shown.err;
        EXPECT_NE(shown.err.find("4/4 files"), std::string::npos) << shown.err;
        ASSERT_GE(shown.err.size(), 2u);
        EXPECT_EQ(shown.err.substr(shown.err.size() - 2), "\r\n") << "the last line stays: " << shown.err;
        const std::vector<std::string> lines = drawnLines(shown.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().substr(0, 4), "100%") << lines.back();
        EXPECT_NE(lines.back().find(" in all"), std::string::npos) << lines.back();
        EXPECT_EQ(runTool(with({"decrypt", "--password-stdin", "-j", jobs}), false).exitCode, 0);
    }

    // A narrow terminal drops figures from the end, never wraps.
    const Ran narrow = runTool(with({"encrypt", "--password-stdin", "--progress"}), true, 30);
    for (const std::string& line : drawnLines(narrow.err))
        EXPECT_LT(line.size(), 30u) << line;
    EXPECT_EQ(runTool(with({"decrypt", "--password-stdin"}), false).exitCode, 0);

    // Into a pipe: plain lines, the last one at the end.
    const Ran piped = runTool(with({"encrypt", "--password-stdin", "--progress"}), false);
    EXPECT_EQ(piped.err.find_first_of("\r\033"), std::string::npos) << piped.err;
    ASSERT_FALSE(piped.err.empty());
    EXPECT_EQ(piped.err.back(), '\n');
    const std::string last = piped.err.substr(piped.err.rfind('\n', piped.err.size() - 2) + 1);
    EXPECT_EQ(last.substr(0, 4), "100%") << piped.err;
    EXPECT_NE(last.find("4/4 files"), std::string::npos) << piped.err;

    // A short job on a terminal, anything in a pipe unasked, and --quiet show nothing.
    EXPECT_EQ(runTool(with({"decrypt", "--password-stdin"}), true).err, "");
    EXPECT_EQ(runTool(with({"encrypt", "--password-stdin"}), false).err, "");
    EXPECT_EQ(runTool(with({"decrypt", "--password-stdin", "--progress", "--quiet"}), true).err, "");
    for (const std::string& f : files)
        EXPECT_EQ(readBytes(f), randomBytes(1'000'000, 1));
}

// The line stays through the syncs at the end and says so: each sync is held
// for a second by strace (skipped where strace cannot trace here).
TEST_F(CliFiles, ProgressStaysThroughTheSyncAndSaysSo)
{
    if (Process probe = Process::start(Command("strace", {"-o", "/dev/null", "true"})); !probe || probe.wait() != 0)
        GTEST_SKIP() << "strace cannot trace here";
    const fs::path f = dir / "big.bin";
    writeBytes(f, randomBytes(3'000'000, 2));
    // LeakSanitizer cannot work under ptrace: in a sanitizer build it is
    // left out for the traced tool alone (the last setting counts).
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck = "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0";
    const Ran held = runTool({"encrypt", "--password-stdin", "--progress", f.string()}, true, 80,
                             {"strace", "-f", "-o", "/dev/null", "-E", noLeakCheck, "-e", "trace=fsync,fdatasync",
                              "-e", "inject=fsync,fdatasync:delay_exit=1000000"});
    EXPECT_EQ(held.exitCode, 0) << held.err;
    const std::vector<std::string> lines = drawnLines(held.err);
    ASSERT_FALSE(lines.empty()) << held.err;
    const auto syncing = std::find_if(lines.begin(), lines.end(),
                                      [](const std::string& l) { return l.find("syncing to disk") != std::string::npos; });
    ASSERT_NE(syncing, lines.end()) << held.err;
    EXPECT_EQ(syncing->substr(0, 4), "100%") << *syncing;
    EXPECT_NE(lines.back().find(" in all"), std::string::npos) << lines.back();
    EXPECT_EQ(held.err.find("\r\033[K\r"), std::string::npos) << "never erased: " << held.err;
}

}  // namespace
}  // namespace talvorin::testing
