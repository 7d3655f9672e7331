#pragma once

// Starting another program from a test: the CLI, Xvfb, xclip. Each runs in a
// session of its own (so, without a terminal of the test's, it can never wait
// at a prompt), gets exactly the descriptors it is given, dies with the test
// program, and is killed once its deadline has passed.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace talvorin::testing {

// Where one of the child's descriptors leads.
class Stream {
public:
    static Stream null() { return Stream(Kind::Null); }
    // Read from, for standard input; else created or truncated (mode 0600).
    static Stream file(std::filesystem::path path)
    {
        Stream s(Kind::File);
        s.path_ = std::move(path);
        return s;
    }
    // Standard input holding these bytes.
    static Stream text(std::string_view bytes)
    {
        Stream s(Kind::Text);
        s.text_ = bytes;
        return s;
    }
    // The pseudo-terminal given as the process's terminal.
    static Stream terminal() { return Stream(Kind::Terminal); }
    // A pipe to the test, whose end Process::pipe gives.
    static Stream pipe() { return Stream(Kind::Pipe); }
    // What the child's descriptor `fd` leads to: sameAs(1) for 2>&1.
    static Stream sameAs(int fd)
    {
        Stream s(Kind::SameAs);
        s.fd_ = fd;
        return s;
    }

private:
    friend class Process;
    enum class Kind { Null, File, Text, Terminal, Pipe, SameAs };
    explicit Stream(Kind k) : kind_(k) {}

    Kind kind_;
    std::filesystem::path path_;
    std::string text_;
    int fd_ = -1;
};

// A pseudo-terminal of the test's: the test reads and types on master(), a
// child gets slave() as its terminal (Command::terminal).
class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal()
    {
        if (master_ >= 0)
            ::close(master_);
        if (slave_ >= 0)
            ::close(slave_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // False where the system has none. `columns` wide when given.
    bool open(unsigned short columns = 0)
    {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = columns;
        if (::openpty(&master_, &slave_, nullptr, nullptr, columns ? &size : nullptr) != 0)
            return false;
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
        return true;
    }
    int master() const { return master_; }
    int slave() const { return slave_; }

private:
    int master_ = -1;
    int slave_ = -1;
};

// What to start: the program and its arguments, its descriptors (all
// /dev/null unless given), its directory, its terminal and its deadline.
class Command {
public:
    // `program`: a path, or a name looked up in PATH.
    explicit Command(std::string program, const std::vector<std::string>& args = {}) : argv_{std::move(program)}
    {
        argv_.insert(argv_.end(), args.begin(), args.end());
    }
    Command& in(Stream s) { return set(0, std::move(s)); }
    Command& out(Stream s) { return set(1, std::move(s)); }
    Command& err(Stream s) { return set(2, std::move(s)); }
    // A further descriptor (below 10), such as 3 for a display number.
    Command& fd(int fd, Stream s) { return set(fd, std::move(s)); }
    Command& workdir(std::filesystem::path dir)
    {
        workdir_ = std::move(dir);
        return *this;
    }
    // A pseudo-terminal's slave (-1: none) as the controlling terminal,
    // and what Stream::terminal() leads to.
    Command& terminal(int slave)
    {
        terminal_ = slave;
        return *this;
    }
    // From the start, for Process::wait and Process::read.
    Command& deadline(std::chrono::milliseconds limit)
    {
        deadline_ = limit;
        return *this;
    }

private:
    friend class Process;
    Command& set(int fd, Stream s)
    {
        for (auto& [target, stream] : streams_)
            if (target == fd) {
                stream = std::move(s);
                return *this;
            }
        streams_.emplace_back(fd, std::move(s));
        return *this;
    }

    std::vector<std::string> argv_;
    std::vector<std::pair<int, Stream>> streams_ = {{0, Stream::null()}, {1, Stream::null()}, {2, Stream::null()}};
    std::filesystem::path workdir_;
    int terminal_ = -1;
    std::chrono::milliseconds deadline_ = std::chrono::seconds(30);
};

class Process {
public:
    // Not started (see error()) when the program cannot be run.
    static Process start(Command command)
    {
        Process p;
        p.start_ = std::chrono::steady_clock::now();
        p.deadline_ = command.deadline_;
        p.name_ = command.argv_.front();
        p.run(std::move(command));
        return p;
    }

    Process() = default;
    Process(Process&& o) noexcept { *this = std::move(o); }
    Process& operator=(Process&& o) noexcept
    {
        if (this != &o) {
            stop();
            closePipes();
            pid_ = std::exchange(o.pid_, -1);
            ran_ = std::exchange(o.ran_, false);
            status_ = o.status_;
            timedOut_ = o.timedOut_;
            start_ = o.start_;
            deadline_ = o.deadline_;
            name_ = std::move(o.name_);
            error_ = std::move(o.error_);
            pipes_ = std::move(o.pipes_);
            o.pipes_.clear();
        }
        return *this;
    }
    ~Process()
    {
        stop();
        closePipes();
    }

    // Whether it was started (and ran its program).
    explicit operator bool() const { return ran_; }
    const std::string& error() const { return error_; }
    pid_t pid() const { return pid_; }

    // True once it has ended; its wait status is then in status().
    bool ended()
    {
        if (pid_ < 0)
            return true;
        if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
            ::kill(-pid_, SIGKILL);  // whatever it left behind in its session
            pid_ = -1;
        }
        return pid_ < 0;
    }

    // Waits for the end; past the deadline, kills it (and what it started),
    // fails the test and says so in timedOut(). The wait status.
    int wait()
    {
        while (!ended()) {
            if (pastDeadline()) {
                kill();
                timedOut_ = true;
                ADD_FAILURE() << name_ << " was still running after " << deadline_.count() << " ms; killed";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return status_;
    }
    int status() const { return status_; }
    bool timedOut() const { return timedOut_; }
    // Its exit code, or -1 when it did not exit (a signal ended it).
    int exitCode() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

    void signal(int sig) const
    {
        if (pid_ > 0)
            ::kill(pid_, sig);
    }

    // Asks it (and what it started) to end, and kills it after 3 s.
    void stop()
    {
        if (pid_ < 0)
            return;
        ::kill(-pid_, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!ended() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        kill();
    }

    // The test's end of the pipe that is the child's descriptor `fd`; -1 if none.
    int pipe(int fd) const
    {
        for (const auto& [target, end] : pipes_)
            if (target == fd)
                return end;
        return -1;
    }

    // Reads `fd` (a pipe's end or a terminal's master) into `into` until
    // `done(into)` says so, the writer has gone, or the deadline passes.
    // Without `done`, reads to the end. False at the deadline.
    bool read(int fd, std::string& into, const std::function<bool(const std::string&)>& done = {})
    {
        for (;;) {
            if (done && done(into))
                return true;
            if (pastDeadline())
                return false;
            const bool gone = ended();
            pollfd p{fd, POLLIN, 0};
            // Once the child has gone, what is left is read without waiting:
            // a terminal the test holds open never reports an end.
            if (::poll(&p, 1, gone ? 0 : 20) > 0) {
                char buf[4096];
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0) {
                    into.append(buf, static_cast<std::size_t>(n));
                    continue;
                }
                return !done || done(into);  // a terminal reads EIO once the child has gone
            }
            if (gone)
                return !done || done(into);
        }
    }

private:
    bool pastDeadline() const { return std::chrono::steady_clock::now() - start_ > deadline_; }

    void kill()
    {
        if (pid_ < 0)
            return;
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
        pid_ = -1;
    }
    void closePipes()
    {
        for (const auto& [target, end] : pipes_)
            ::close(end);
        pipes_.clear();
    }

    // `name` as found in PATH, when it has no slash.
    static std::string lookUp(const std::string& name)
    {
        if (name.find('/') != std::string::npos)
            return name;
        const char* path = std::getenv("PATH");
        std::string_view dirs = path ? path : "/usr/bin:/bin";
        while (!dirs.empty()) {
            const std::size_t colon = dirs.find(':');
            const std::string dir(dirs.substr(0, colon));
            const std::string full = (dir.empty() ? std::string(".") : dir) + "/" + name;
            if (::access(full.c_str(), X_OK) == 0)
                return full;
            dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        }
        return {};
    }

    // A descriptor of the test's (close-on-exec, above the child's own
    // numbers) for `s` as the child's `target`; -1 for sameAs.
    int open(const Stream& s, int target, int terminal)
    {
        int fd = -1;
        switch (s.kind_) {
        case Stream::Kind::Null:
            fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            break;
        case Stream::Kind::File:
            fd = target == 0 ? ::open(s.path_.c_str(), O_RDONLY | O_CLOEXEC)
                             : ::open(s.path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            break;
        case Stream::Kind::Text:
            fd = ::memfd_create("input", MFD_CLOEXEC);
            if (fd >= 0 && (::write(fd, s.text_.data(), s.text_.size()) != static_cast<ssize_t>(s.text_.size()) ||
                            ::lseek(fd, 0, SEEK_SET) != 0)) {
                ::close(fd);
                fd = -1;
            }
            break;
        case Stream::Kind::Terminal:
            if (terminal < 0)
                errno = ENOTTY;
            else
                fd = ::fcntl(terminal, F_DUPFD_CLOEXEC, 0);
            break;
        case Stream::Kind::Pipe: {
            int p[2];
            if (::pipe2(p, O_CLOEXEC) != 0)
                break;
            const bool input = target == 0;
            pipes_.emplace_back(target, input ? p[1] : p[0]);
            fd = input ? p[0] : p[1];
            break;
        }
        case Stream::Kind::SameAs:
            return -1;
        }
        if (fd < 0)
            return -2;
        const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
        ::close(fd);
        return high < 0 ? -2 : high;
    }

    void run(Command c)
    {
        const std::string program = lookUp(c.argv_.front());
        if (program.empty()) {
            error_ = "no program " + name_;
            return;
        }
        struct Plan {
            int target;
            int source;  // the test's descriptor, or -1 with sameAs
            int sameAs;
        };
        std::vector<Plan> plan;
        bool failed = false;
        int highest = 2;
        for (const auto& [target, s] : c.streams_) {
            highest = std::max(highest, target);
            const int fd = open(s, target, c.terminal_);
            if (fd == -2 && !failed) {
                error_ = "cannot open descriptor " + std::to_string(target) + " for " + name_ + ": " + std::strerror(errno);
                failed = true;
            }
            plan.push_back({target, fd, s.kind_ == Stream::Kind::SameAs ? s.fd_ : -1});
        }
        std::vector<char*> argv;
        for (auto& a : c.argv_)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int report[2];  // carries exec's errno; closed unread when exec succeeds
        if (!failed && ::pipe2(report, O_CLOEXEC) != 0) {
            error_ = std::string("pipe: ") + std::strerror(errno);
            failed = true;
        }
        const pid_t parent = ::getpid();
        const pid_t pid = failed ? -1 : ::fork();
        if (pid == 0) {
            // Only calls that are safe between fork and exec from here.
            ::setsid();
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            if (c.terminal_ >= 0)
                ::ioctl(c.terminal_, TIOCSCTTY, 0);
            for (const Plan& p : plan)
                if (p.source >= 0 && ::dup2(p.source, p.target) < 0)
                    ::_exit(127);
            for (const Plan& p : plan)
                if (p.source < 0 && ::dup2(p.sameAs, p.target) < 0)
                    ::_exit(127);
            // Nothing else of the test's goes along: no lock, no terminal.
            ::close_range(static_cast<unsigned>(highest) + 1, ~0U, CLOSE_RANGE_CLOEXEC);
            if (!c.workdir_.empty() && ::chdir(c.workdir_.c_str()) != 0)
                ::_exit(127);
            ::execv(program.c_str(), argv.data());
            const int e = errno;
            (void)!::write(report[1], &e, sizeof e);
            ::_exit(127);
        }
        for (const Plan& p : plan)
            if (p.source >= 0)
                ::close(p.source);
        if (failed)
            return;
        ::close(report[1]);
        if (pid < 0) {
            ::close(report[0]);
            error_ = std::string("fork: ") + std::strerror(errno);
            return;
        }
        int e = 0;
        const ssize_t n = ::read(report[0], &e, sizeof e);
        ::close(report[0]);
        pid_ = pid;
        if (n > 0) {
            kill();
            status_ = -1;
            error_ = "cannot run " + program + ": " + std::strerror(e);
            return;
        }
        ran_ = true;
    }

    pid_t pid_ = -1;
    bool ran_ = false;
    int status_ = -1;  // no exit status
    bool timedOut_ = false;
    std::chrono::steady_clock::time_point start_{};
    std::chrono::milliseconds deadline_{0};
    std::string name_;
    std::string error_;
    std::vector<std::pair<int, int>> pipes_;  // the child's descriptor, the test's end
};

}  // namespace talvorin::testing
