// Changes that another program makes to a file while the job works on it:
// the job never reports success while such a change is lost. Where the
// kernel grants a read lease the writer's open waits for the job, which
// gives the file up; where it does not, the late look at the file's times
// and size right before the rename sees the change.

#include "jobs/filejob.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "cipher/keytable.h"
#include "support/expected.h"
#include "support/hookenv.h"
#include "support/process.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace talvorin;
using namespace talvorin::cipher;
using namespace talvorin::jobs;
using namespace talvorin::testing;

namespace {

const Bytes kPassword = bytesOf("Key");
const std::string kLine = "one more line\n";
const std::string kOpened =
    ": ANOTHER PROGRAM OPENED THE FILE FOR WRITING WHILE IT WAS PROCESSED. IT IS LEFT AS IT WAS, FOR THAT PROGRAM.";
const std::string kChanged =
    ": THE FILE WAS CHANGED BY ANOTHER PROGRAM WHILE IT WAS PROCESSED. IT IS LEFT AS IT IS NOW.";

// Whether the kernel is breaking a lease on the inode `ino`: a writer waits
// in its open for the job (/proc/locks: "LEASE  BREAKING ... 08:01:<ino> ").
bool leaseBreaking(ino_t ino)
{
    std::ifstream locks("/proc/locks");
    const std::string inode = ":" + std::to_string(ino) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("LEASE") != std::string::npos && line.find("BREAKING") != std::string::npos &&
            line.find(inode) != std::string::npos)
            return true;
    return false;
}

// Another program appending a line, on a thread of its own so that its
// open may wait for the job's lease.
class Appender {
public:
    explicit Appender(fs::path file) : file_(std::move(file)) {}
    ~Appender() { join(); }

    // Starts the append and returns once it is done or waits for a lease.
    void appendNow()
    {
        struct stat st{};
        ASSERT_EQ(::stat(file_.c_str(), &st), 0);
        thread_ = std::thread([this] {
            const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd >= 0) {
                written_ = ::write(fd, kLine.data(), kLine.size()) == static_cast<ssize_t>(kLine.size());
                ::close(fd);
            }
            done_ = true;
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done_ && !leaseBreaking(st.st_ino) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        waited_ = !done_;
    }
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    bool started() const { return thread_.joinable() || done_; }
    bool written() const { return written_; }
    // Whether its open had to wait for a lease.
    bool waited() const { return waited_; }

private:
    fs::path file_;
    std::thread thread_;
    std::atomic<bool> done_{false}, written_{false};
    bool waited_ = false;
};

class LateChange : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.empty()); }

    Status run(const fs::path& file, Env& env = systemEnv(), std::optional<fs::path> backup = std::nullopt,
               YieldHook yield = {}) const
    {
        FileJob j = fileJob(file, kPassword, Direction::Encrypt, Mode::Full, env, std::move(backup));
        j.yield = std::move(yield);
        return runFileJob(j);
    }
    Bytes encrypted(const Bytes& plain) const { return encryptedForm(plain, kPassword, Mode::Full); }
    static Bytes withLine(Bytes b)
    {
        b.insert(b.end(), kLine.begin(), kLine.end());
        return b;
    }

    ScratchDir scratch{"talvorin-late"};
    const fs::path& dir = scratch.path();
};

// The output is synced (held there) while a line is appended: the job gives
// the file up, and the line is in it.
TEST_F(LateChange, AnAppendWhileTheOutputIsSyncedIsKept)
{
    const fs::path file = dir / "log.txt";
    const Bytes plain = randomBytes(300'000, 1);
    writeBytes(file, plain);
    Appender appender(file);
    HookEnv env;
    env.beforeFirstFsync = [&] { appender.appendNow(); };
    const Status s = run(file, env);
    appender.join();
    ASSERT_TRUE(appender.started());
    EXPECT_EQ(s.message(), file.string() + (appender.waited() ? kOpened : kChanged));
    EXPECT_TRUE(appender.written());
    EXPECT_EQ(readBytes(file), withLine(plain));
    EXPECT_EQ(entriesOf(dir), std::vector<std::string>{"log.txt"});
}

// The same while the input is read, and after a backup is linked: the
// backup link goes again, since it would be a second name of the file.
TEST_F(LateChange, AnAppendWhileReadingOrAfterTheBackupIsKept)
{
    const fs::path file = dir / "log.txt";
    const Bytes plain = randomBytes(600'000, 2);
    writeBytes(file, plain);
    {
        Appender appender(file);
        const Status s = run(file, systemEnv(), std::nullopt, [&] {
            if (!appender.started())
                appender.appendNow();
        });
        appender.join();
        EXPECT_EQ(s.message(), file.string() + (appender.waited() ? kOpened : kChanged));
        EXPECT_EQ(readBytes(file), withLine(plain));
    }
    {
        writeBytes(file, plain);
        Appender appender(file);
        struct LinkThenAppend : SystemEnv {
            Appender* appender = nullptr;
            int link(const char* from, const char* to) override
            {
                const int r = SystemEnv::link(from, to);
                appender->appendNow();
                return r;
            }
        } linking;
        linking.appender = &appender;
        const Status s = run(file, linking, dir / "log.tlv");
        appender.join();
        EXPECT_EQ(s.message(), file.string() + (appender.waited() ? kOpened : kChanged));
        EXPECT_EQ(readBytes(file), withLine(plain));
        EXPECT_EQ(entriesOf(dir), std::vector<std::string>{"log.txt"});
    }
}

// A writer whose open comes between the last look and the rename waits on
// the old content, which the rename takes the name from: the job cannot
// undo that, and says where the writer's line goes instead of succeeding.
TEST_F(LateChange, AWriterJustAsTheFileIsReplacedIsReported)
{
    const fs::path file = dir / "log.txt";
    const Bytes plain = randomBytes(50'000, 3);
    for (bool withBackup : {false, true}) {
        SCOPED_TRACE(withBackup);
        writeBytes(file, plain);
        Appender appender(file);
        HookEnv env;
        env.file = file;
        env.beforeFinalRename = [&] { appender.appendNow(); };
        const fs::path backup = dir / "log.tlv";
        const Status s = run(file, env, withBackup ? std::optional<fs::path>(backup) : std::nullopt);
        appender.join();
        if (!appender.waited())
            GTEST_SKIP() << "no lease here: the moment after the last look is not seen";
        ASSERT_FALSE(s);
        EXPECT_EQ(s.message(),
                  file.string() +
                      ": ANOTHER PROGRAM OPENED THE FILE FOR WRITING JUST AS IT WAS REPLACED. THE FILE HOLDS THE NEW "
                      "CONTENT; WHAT THAT PROGRAM WRITES NOW GOES TO " +
                      (withBackup ? "THE BACKUP " + backup.string() + "." : "THE OLD CONTENT AND IS LOST."));
        EXPECT_EQ(readBytes(file), encrypted(plain));
        if (withBackup) {
            EXPECT_EQ(readBytes(backup), withLine(plain));
            fs::remove(backup);
        }
    }
}

// A program that holds the file open for writing could write at any time,
// after the job too: the file is refused before anything is written.
TEST_F(LateChange, AFileOpenForWritingIsRefused)
{
    const fs::path file = dir / "db.bin";
    writeBytes(file, "in use");
    const int writer = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const Status s = run(file);
    ::close(writer);
    EXPECT_EQ(s.message(), file.string() +
                               ": ANOTHER PROGRAM HAS THIS FILE OPEN FOR WRITING, AND WHAT IT WRITES WOULD BE LOST. THE "
                               "FILE IS NOT PROCESSED.");
    EXPECT_EQ(readString(file), "in use");
    EXPECT_EQ(entriesOf(dir), std::vector<std::string>{"db.bin"});
    ASSERT_TRUE(run(file));  // and once it is closed, the file is processed
}

// Without a lease (another user's file, no CAP_LEASE) the look at the
// file's times and size right before the rename sees an append while the
// output is synced, and the look after it one in the moment before the
// rename. Run in a child process as another user; root is needed to become one.
TEST_F(LateChange, WithoutALeaseTheLooksSeeTheAppend)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "becoming another user takes root";
    const fs::path sub = dir / "shared";
    fs::create_directory(sub);
    ::chmod(dir.c_str(), 0755);
    ::chmod(sub.c_str(), 0777);
    const fs::path file = sub / "log.txt";
    const Bytes plain = randomBytes(100'000, 4);
    for (bool beforeRename : {false, true}) {
        SCOPED_TRACE(beforeRename);
        writeBytes(file, plain);
        ::chmod(file.c_str(), 0666);  // root's, writable by all
        const std::string expected =
            file.string() + (beforeRename ? ": ANOTHER PROGRAM CHANGED THE FILE JUST AS IT WAS REPLACED. THE FILE "
                                            "HOLDS THE NEW CONTENT; THAT CHANGE WENT TO THE OLD CONTENT AND IS LOST."
                                          : kChanged);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int code = 10;
            if (::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0) {
                Appender appender(file);
                HookEnv env;
                env.file = file;
                (beforeRename ? env.beforeFinalRename : env.beforeFirstFsync) = [&] { appender.appendNow(); };
                const Status s = run(file, env);
                appender.join();
                code = appender.waited() ? 11 : s.message() == expected ? 0 : 12;
            }
            ::_exit(code);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "10: cannot become another user, 11: a lease was granted, 12: not "
                                             "the message expected";
        EXPECT_EQ(readBytes(file), beforeRename ? encrypted(plain) : withLine(plain));
        EXPECT_EQ(entriesOf(sub), std::vector<std::string>{"log.txt"});
    }
}

// The CLI, its output's fsync held 3 s by strace, and a line appended by
// another process meanwhile: exit 1, and the line is in the file.
TEST_F(LateChange, TheCliNeverReportsSuccessWhenALineCameLate)
{
    if (Process::start(Command("strace", {"-o", "/dev/null", "true"})).wait() != 0)
        GTEST_SKIP() << "no strace here, or it cannot trace";
    const fs::path file = dir / "log.txt";
    // Large enough for a sync of its own: a small file's may be shared
    // with others'.
    const Bytes plain = randomBytes(3'000'000, 5);
    writeBytes(file, plain);
    // The leak check at the end cannot work under ptrace.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck = "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0";
    Process cli = Process::start(Command("env", {noLeakCheck, "strace", "-f", "-o", "/dev/null", "-e",
                                                 "inject=fsync:delay_enter=3000000", TALVORIN_CLI_PATH, "encrypt",
                                                 "--password-stdin", file.string()})
                                     .in(Stream::text("pw\n"))
                                     .err(Stream::pipe()));
    ASSERT_TRUE(cli) << cli.error();
    // Held in its first fsync: the output's, as it is sealed. (Told from
    // other tests' runs of the CLI by the file it works on.) The CLI is not
    // dumpable, so its /proc/PID/task/TID/syscall is closed to the test;
    // its threads' states are not. Only fsync is held: a thread in tracing
    // stop all through 200 ms is in it, where every other stop lasts
    // microseconds.
    auto tracingStopped = [&] {
        std::error_code ec;
        for (const auto& proc : fs::directory_iterator("/proc", ec)) {
            std::ifstream cmd(proc.path() / "cmdline");
            std::string argv0, args;
            std::getline(cmd, argv0, '\0');
            std::getline(cmd, args, '\n');
            if (argv0 != TALVORIN_CLI_PATH || args.find(file.string()) == std::string::npos)
                continue;
            for (const auto& task : fs::directory_iterator(proc.path() / "task", ec)) {
                std::ifstream st(task.path() / "stat");
                std::string stat((std::istreambuf_iterator<char>(st)), std::istreambuf_iterator<char>());
                const std::size_t end = stat.rfind(") ");
                if (end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 't')
                    return true;
            }
        }
        return false;
    };
    auto inFsync = [&] {
        for (int i = 0; i < 40; ++i) {
            if (!tracingStopped())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!inFsync() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(inFsync()) << "the CLI never reached its fsync";
    Process append = Process::start(Command("sh", {"-c", "printf 'one more line\\n' >> \"$0\"", file.string()}));
    std::string err;
    cli.read(cli.pipe(2), err);
    cli.wait();
    EXPECT_EQ(append.wait(), 0);
    EXPECT_EQ(cli.exitCode(), 1) << err;
    EXPECT_NE(err.find("ANOTHER PROGRAM"), std::string::npos) << err;
    EXPECT_EQ(readBytes(file), withLine(plain));
}

}  // namespace
