// The CLI over many files: workers over directories that speak as one
// sequential run would, and the progress line, shown on a terminal only.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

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
// a pseudo-terminal (`terminal`) or a pipe.
Ran runTool(const std::vector<std::string>& args, bool terminal)
{
    PseudoTerminal pty;
    if (terminal && !pty.open())
        return {};
    Process p = Process::start(Command(TALVORIN_CLI_PATH, args)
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

TEST_F(CliFiles, ProgressLineOnATerminalOnly)
{
    const fs::path f = dir / "big.bin";
    writeBytes(f, randomBytes(3'000'000, 1));
    const std::string file = f.string();

    // Forced, it shows at once on a terminal; a file takes no time at all here.
    Ran shown = runTool({"encrypt", "--password-stdin", "--progress", file}, true);
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_NE(shown.err.find("big.bin"), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("% "), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find(" left"), std::string::npos) << shown.err;
    // Cleared when the file is done: the output ends with the erased line.
    EXPECT_EQ(shown.err.substr(shown.err.size() - 4), "\r\033[K") << shown.err;

    // A short job on a terminal, and anything in a pipe, shows nothing.
    EXPECT_EQ(runTool({"decrypt", "--password-stdin", file}, true).err, "");
    EXPECT_EQ(runTool({"encrypt", "--password-stdin", file}, false).err, "");
    EXPECT_EQ(runTool({"decrypt", "--password-stdin", "--progress", "--quiet", file}, true).err, "");
    EXPECT_EQ(readBytes(f), randomBytes(3'000'000, 1));
}

}  // namespace
}  // namespace talvorin::testing
