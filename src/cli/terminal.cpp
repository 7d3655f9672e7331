#include "cli/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "common/securezero.h"
#include "common/status.h"

namespace talvorin::cli {

namespace {

// What the signal handlers need while a secret is asked: a handler can reach
// nothing but a static, so this is the program's only one.
struct PromptTerminal {
    volatile sig_atomic_t fd = -1;
    termios saved{};  // as the prompt found it
    termios quiet{};  // echo off
};
PromptTerminal g_prompt;

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// The keys typed so far are dropped, so they never reach the shell's
// command line; then the signal ends the process as it would have
// (SA_RESETHAND: the default action once the handler returns).
void onEndSignal(int sig)
{
    const int fd = g_prompt.fd;
    if (fd >= 0) {
        ::tcflush(fd, TCIFLUSH);
        ::tcsetattr(fd, TCSANOW, &g_prompt.saved);
        (void)!::write(fd, "\n", 1);
    }
    ::raise(sig);
}

// Ctrl-Z: the terminal as it was while stopped.
void onStop(int)
{
    const int fd = g_prompt.fd;
    if (fd >= 0)
        ::tcsetattr(fd, TCSANOW, &g_prompt.saved);
    ::raise(SIGSTOP);
}

// Continued (fg, or after any stop): the shell has given the terminal its
// echo back. Only the foreground may change it; in the background the read
// stops the process again until fg.
void onContinue(int)
{
    const int fd = g_prompt.fd;
    if (fd >= 0 && ::tcgetpgrp(fd) == ::getpgrp())
        ::tcsetattr(fd, TCSANOW, &g_prompt.quiet);
}

// Holds the handlers for the length of one prompt. A signal the caller
// ignores (nohup) stays ignored.
class PromptSignals {
public:
    PromptSignals(int fd, const termios& saved, const termios& quiet)
    {
        g_prompt.saved = saved;
        g_prompt.quiet = quiet;
        g_prompt.fd = fd;
        std::size_t n = 0;
        for (int sig : kEndSignals)
            install(n++, sig, onEndSignal, SA_RESETHAND);
        install(n++, SIGTSTP, onStop, SA_RESTART);
        install(n++, SIGCONT, onContinue, SA_RESTART);
    }
    ~PromptSignals()
    {
        for (std::size_t i = 0; i < std::size(signals_); ++i)
            ::sigaction(signals_[i], &old_[i], nullptr);
        g_prompt.fd = -1;
    }
    PromptSignals(const PromptSignals&) = delete;
    PromptSignals& operator=(const PromptSignals&) = delete;

private:
    void install(std::size_t i, int sig, void (*handler)(int), int flags)
    {
        signals_[i] = sig;
        ::sigaction(sig, nullptr, &old_[i]);
        if (old_[i].sa_handler == SIG_IGN)
            return;
        struct sigaction sa {};
        sa.sa_handler = handler;
        sigemptyset(&sa.sa_mask);
        for (int s : kEndSignals)
            sigaddset(&sa.sa_mask, s);
        sa.sa_flags = flags;
        ::sigaction(sig, &sa, nullptr);
    }

    int signals_[std::size(kEndSignals) + 2] {};
    struct sigaction old_[std::size(kEndSignals) + 2] {};
};

}  // namespace

SecretLine::~SecretLine()
{
    secureZero(data);
}

namespace {

// Whether bytes read past a line's end would be lost to whoever reads the
// descriptor next: a pipe or socket cannot be given them back.
bool unseekableStream(int fd)
{
    struct stat st{};
    return ::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

}  // namespace

Status readLine(int fd, SecretLine& line)
{
    line.size = 0;
    line.tooLong = false;
    // A pipe is read a byte at a time, so that the next question's line
    // stays in it; anything else in blocks, the bytes after the line's end
    // given back where the descriptor can seek (a terminal in canonical mode
    // never returns more than one line a read). Either way the read stops
    // one byte past the longest line kept: an endless input without a line
    // end (/dev/zero, a file of megabytes) is refused at once, not read to
    // its end.
    const bool byteWise = unseekableStream(fd);
    char* const buf = line.data;
    const std::size_t room = sizeof line.data;
    std::size_t filled = 0;  // bytes of the buffer ever written
    bool ended = false;
    while (!ended) {
        if (line.size == room) {
            // One byte more tells a line of exactly `room` from a longer one.
            char c = 0;
            ssize_t n;
            do
                n = ::read(fd, &c, 1);
            while (n < 0 && errno == EINTR);
            if (n < 0)
                return Status::system(errno);
            if (n == 1 && c != '\n')
                line.tooLong = true;
            secureZero(&c, 1);
            break;
        }
        const std::size_t want = byteWise ? 1 : room - line.size;
        const ssize_t n = ::read(fd, buf + line.size, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Status::system(errno);
        if (n == 0)
            break;
        const std::size_t got = static_cast<std::size_t>(n);
        filled = std::max(filled, line.size + got);
        char* const end = static_cast<char*>(std::memchr(buf + line.size, '\n', got));
        if (end) {
            const std::size_t past = got - static_cast<std::size_t>(end - (buf + line.size)) - 1;
            if (past > 0)
                (void)::lseek(fd, -static_cast<off_t>(past), SEEK_CUR);
            line.size = static_cast<std::size_t>(end - buf);
            ended = true;
        } else {
            line.size += got;
        }
    }
    // The next line's bytes, given back, are not left in this one's buffer.
    if (filled > line.size)
        secureZero(buf + line.size, filled - line.size);
    if (line.tooLong)
        return Status::ok();
    if (line.size > 0 && buf[line.size - 1] == '\r')
        buf[--line.size] = 0;
    return Status::ok();
}

bool isYes(std::string_view answer)
{
    const std::string a = toUpperAscii(std::string(answer));
    return a == "Y" || a == "YES";
}

int Terminal::fd()
{
    if (!tried_) {
        tried_ = true;
        fd_ = posix::UniqueFd(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
        openError_ = fd_.valid() ? 0 : errno;
    }
    return fd_.get();
}

bool Terminal::available(std::string& error)
{
    if (fd() >= 0)
        return true;
    error = systemErrorText(openError_);
    return false;
}

bool Terminal::show(std::string_view text)
{
    const int tty = fd();
    return tty >= 0 && posix::writeFull(tty, text);
}

Terminal::Answer Terminal::ask(std::string_view question)
{
    if (fd() < 0)
        return Answer::NoTerminal;
    if (!show(question))
        return Answer::No;
    SecretLine answer;
    return readLine(fd(), answer) && isYes(answer.view()) ? Answer::Yes : Answer::No;
}

bool Terminal::readSecret(std::string_view prompt, SecretLine& line, std::string& error)
{
    const int tty = fd();
    if (tty < 0) {
        error = systemErrorText(openError_);
        return false;
    }
    termios saved{};
    if (::tcgetattr(tty, &saved) != 0) {
        error = systemErrorText(errno);
        return false;
    }
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
    quiet.c_lflag |= ICANON | ISIG;
    PromptSignals signals(tty, saved, quiet);
    if (::tcsetattr(tty, TCSAFLUSH, &quiet) != 0) {
        error = systemErrorText(errno);
        return false;
    }
    // The prompt comes after the flush, so keys typed once it shows are kept.
    show(prompt);
    const Status read = readLine(tty, line);
    ::tcsetattr(tty, TCSANOW, &saved);
    show("\n");
    if (!read)
        error = read.message();
    return read.isOk();
}

}  // namespace talvorin::cli
