// talvorin-cli: encrypts and decrypts files in place from the command line,
// through the same per-file loops as the window, and text from standard
// input to standard output through the same transform as the clipboard.

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/keytable.h"
#include "cipher/password.h"
#include "cli/filerun.h"
#include "cli/output.h"
#include "cli/wipecommand.h"
#include "common/status.h"
#include "jobs/backupname.h"
#include "jobs/filecommands.h"
#include "jobs/selection.h"
#include "textcrypt/lenientutf8.h"
#include "textcrypt/texttransform.h"

namespace {

using namespace talvorin;

using cli::kExitOk;
using cli::kExitSomeFiles;
using cli::kExitUsage;

constexpr std::string_view kUsage =
    "Usage:\n"
    "  talvorin-cli encrypt [--mode text|full] [--backup[=NAME] [--force]] [--password-stdin] [OPTION]... FILE...\n"
    "  talvorin-cli decrypt [--backup[=NAME] [--force]] [--password-stdin] [OPTION]... FILE...\n"
    "  talvorin-cli text encrypt|decrypt [--password-file FILE]\n"
    "  talvorin-cli wipe [--yes] FILE...   (see talvorin-cli wipe --help)\n"
    "  talvorin-cli --help|--version\n"
    "\n"
    "Encrypts or decrypts each FILE in place with a password. After --, every\n"
    "word is a FILE.\n"
    "\n"
    "text: encrypts or decrypts the text on standard input to standard output,\n"
    "as the window does with the clipboard: in text mode, only the printable\n"
    "characters change, every line end counts as CR LF, at most 32,000\n"
    "characters. The password is asked on the terminal, or read from the first\n"
    "line of FILE (UTF-8).\n"
    "\n"
    "  --mode text|full   text shifts only the printable codes 32..126, full every byte\n"
    "                     (default: full). Decryption takes the mode from the file.\n"
    "  --backup           keep each input file under its default backup name\n"
    "                     (its last three characters replaced by \"tlv\")\n"
    "  --backup=NAME      keep the input file under NAME (one FILE only); an existing\n"
    "                     non-empty NAME is replaced only when confirmed on the\n"
    "                     terminal, or with --force\n"
    "  --force            replace an existing backup NAME without asking\n"
    "  --password-stdin   read the password from the first line of standard input\n"
    "                     (UTF-8); otherwise it is asked on the terminal\n"
    "  --password-file FILE  (text) read the password from the first line of FILE\n"
    "  --jobs N           process up to N files at once (default: the number of\n"
    "                     cores, at most 8); with --backup the files of one\n"
    "                     directory run one after another; messages come in file\n"
    "                     order\n"
    "  --progress         show a progress line on standard error for every file,\n"
    "                     even when it is not a terminal (by default one shows on a\n"
    "                     terminal for files that take more than half a second)\n"
    "  --quiet            print nothing but errors (no progress line either)\n"
    "  --help             show this text\n"
    "  --version          show the version\n"
    "\n"
    "Exit status: 0 every file was processed, 1 some file was refused or failed\n"
    "(text: the text was refused or could not be written), 2 usage error or no\n"
    "password.\n";

// Room for 501 characters of up to three UTF-8 bytes each, with the line end.
constexpr std::size_t kLineBufferSize = 2048;

enum class PasswordSource { Terminal, Stdin, File };

struct Options {
    bool text = false;  // the text command: standard input to standard output
    bool encrypt = true;
    cipher::Mode mode = cipher::Mode::Full;
    bool backup = false;
    std::optional<std::string> backupName;
    bool force = false;
    PasswordSource password = PasswordSource::Terminal;
    std::string passwordFile;
    std::vector<std::string> files;
    unsigned jobs = cli::defaultJobs();
    cli::ProgressChoice progress = cli::ProgressChoice::Auto;
    bool quiet = false;  // nothing but errors on the terminal, no progress line
};

int usageError(std::string_view text)
{
    std::fprintf(stderr, "talvorin-cli: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fputs("Try 'talvorin-cli --help'.\n", stderr);
    return kExitUsage;
}

// `--name VALUE` or `--name=VALUE` at argv[i]; a separate VALUE is stepped
// over. Empty when argv[i] is another option.
struct OptionValue {
    bool given = false;
    bool missing = false;  // `--name` was the last word
    std::string_view value;
};

OptionValue optionValue(int argc, char** argv, int& i, std::string_view name)
{
    const std::string_view a = argv[i];
    if (a == name) {
        if (i + 1 >= argc)
            return {true, true, {}};
        return {true, false, argv[++i]};
    }
    if (a.size() > name.size() && a.substr(0, name.size()) == name && a[name.size()] == '=')
        return {true, false, a.substr(name.size() + 1)};
    return {};
}

// `text encrypt|decrypt [--password-file FILE]`: no FILE words, since the
// text comes from standard input.
std::optional<int> parseText(int argc, char** argv, Options& o)
{
    o.text = true;
    if (argc < 3)
        return usageError("text needs encrypt or decrypt");
    const std::string_view direction = argv[2];
    if (direction == "encrypt")
        o.encrypt = true;
    else if (direction == "decrypt")
        o.encrypt = false;
    else
        return usageError("text needs encrypt or decrypt, not '" + std::string(direction) + "'");
    for (int i = 3; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--quiet") {
            o.quiet = true;
            continue;
        }
        const OptionValue file = optionValue(argc, argv, i, "--password-file");
        if (!file.given)
            return usageError("text reads standard input and takes no '" + std::string(a) + "'");
        if (file.value.empty())
            return usageError("--password-file needs a FILE");
        o.password = PasswordSource::File;
        o.passwordFile = std::string(file.value);
    }
    return std::nullopt;
}

// Parses the arguments; returns an exit code when the run ends here.
std::optional<int> parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i)
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
            return kExitOk;
        } else if (std::string_view(argv[i]) == "--version") {
            std::fputs("talvorin-cli " TALVORIN_VERSION "\n", stdout);
            return kExitOk;
        }
    if (argc < 2)
        return usageError("missing command (encrypt, decrypt or text)");
    const std::string_view command = argv[1];
    if (command == "text")
        return parseText(argc, argv, o);
    if (command == "encrypt")
        o.encrypt = true;
    else if (command == "decrypt")
        o.encrypt = false;
    else
        return usageError("unknown command '" + std::string(command) + "'");

    bool optionsDone = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (optionsDone || a.size() < 2 || a.substr(0, 2) != "--") {
            if (a.empty())
                return usageError("an empty FILE name");
            o.files.emplace_back(a);
            continue;
        }
        if (a == "--") {
            optionsDone = true;
        } else if (const OptionValue mode = optionValue(argc, argv, i, "--mode"); mode.given) {
            if (!o.encrypt)
                return usageError("--mode is for encrypt only; decryption takes the mode from the file");
            if (mode.missing)
                return usageError("--mode needs text or full");
            if (mode.value == "text")
                o.mode = cipher::Mode::Text;
            else if (mode.value == "full")
                o.mode = cipher::Mode::Full;
            else
                return usageError("--mode needs text or full, not '" + std::string(mode.value) + "'");
        } else if (a == "--backup") {
            o.backup = true;
        } else if (a.substr(0, 9) == "--backup=") {
            if (a.size() == 9)
                return usageError("--backup= needs a name");
            o.backup = true;
            o.backupName = std::string(a.substr(9));
        } else if (a == "--force") {
            o.force = true;
        } else if (a == "--password-stdin") {
            o.password = PasswordSource::Stdin;
        } else if (const OptionValue jobs = optionValue(argc, argv, i, "--jobs"); jobs.given) {
            if (jobs.missing)
                return usageError("--jobs needs a number");
            const std::string value(jobs.value);
            char* end = nullptr;
            errno = 0;
            const long n = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != 0 || errno != 0 || n < 1 || n > 1024)
                return usageError("--jobs needs a number from 1 to 1024, not '" + value + "'");
            o.jobs = static_cast<unsigned>(n);
        } else if (a == "--progress") {
            o.progress = cli::ProgressChoice::Forced;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else {
            return usageError("unknown option '" + std::string(a) + "'");
        }
    }
    if (o.files.empty())
        return usageError("no FILE given");
    if (o.backupName && o.files.size() != 1)
        return usageError("--backup=NAME takes exactly one FILE");
    return std::nullopt;
}

// A line read into a fixed buffer, wiped when it goes.
struct SecretLine {
    char data[kLineBufferSize];
    std::size_t size = 0;
    bool tooLong = false;
    ~SecretLine() { explicit_bzero(data, sizeof data); }
    std::string_view view() const { return {data, size}; }
};

// Reads one line, byte by byte so nothing after it is consumed, and drops its
// "\n" or "\r\n". `interrupt` (the terminal's ^C when its signals are off)
// aborts with an empty line. Returns false when reading failed.
bool readLine(int fd, SecretLine& line, int interrupt = -1)
{
    line.size = 0;
    line.tooLong = false;
    for (;;) {
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0 || c == '\n')
            break;
        if (interrupt >= 0 && static_cast<unsigned char>(c) == interrupt) {
            line.size = 0;
            return true;
        }
        if (line.size < sizeof line.data)
            line.data[line.size++] = c;
        else
            line.tooLong = true;
    }
    if (line.size > 0 && line.data[line.size - 1] == '\r')
        line.data[--line.size] = 0;
    return true;
}

// What a signal handler needs to give the terminal its echo back when the
// process is ended at the prompt. Signal handlers can reach nothing else.
struct PromptTerminal {
    int fd = -1;
    termios saved{};
};
PromptTerminal g_promptTerminal;

constexpr int kPromptSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// Restores the terminal and lets the signal end the process as it would
// have: the handler is reset on entry (SA_RESETHAND) and the raised signal
// is delivered once the handler returns.
void restoreTerminalAndReraise(int sig)
{
    if (g_promptTerminal.fd >= 0)
        ::tcsetattr(g_promptTerminal.fd, TCSANOW, &g_promptTerminal.saved);
    ::raise(sig);
}

// Holds the handlers for the length of one prompt.
class PromptSignalGuard {
public:
    PromptSignalGuard(int tty, const termios& saved)
    {
        g_promptTerminal.saved = saved;
        g_promptTerminal.fd = tty;
        struct sigaction sa {};
        sa.sa_handler = restoreTerminalAndReraise;
        sigemptyset(&sa.sa_mask);
        for (int sig : kPromptSignals)
            sigaddset(&sa.sa_mask, sig);
        sa.sa_flags = SA_RESETHAND;
        for (std::size_t i = 0; i < std::size(kPromptSignals); ++i) {
            ::sigaction(kPromptSignals[i], nullptr, &old_[i]);
            // A signal the caller ignores (nohup) stays ignored.
            if (old_[i].sa_handler != SIG_IGN)
                ::sigaction(kPromptSignals[i], &sa, nullptr);
        }
    }
    ~PromptSignalGuard()
    {
        for (std::size_t i = 0; i < std::size(kPromptSignals); ++i)
            ::sigaction(kPromptSignals[i], &old_[i], nullptr);
        g_promptTerminal.fd = -1;
    }
    PromptSignalGuard(const PromptSignalGuard&) = delete;
    PromptSignalGuard& operator=(const PromptSignalGuard&) = delete;

private:
    struct sigaction old_[std::size(kPromptSignals)] {};
};

// Asks on the terminal with echo off. Its signals are off too, so ^C cannot
// leave the terminal without echo; it is read as a cancel instead. A signal
// from elsewhere (kill, a closed terminal window) restores the terminal
// before it ends the process.
bool askOnTerminal(int tty, const char* prompt, SecretLine& line, std::string& error)
{
    termios saved{};
    if (::tcgetattr(tty, &saved) != 0) {
        error = systemErrorText(errno);
        return false;
    }
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ISIG));
    quiet.c_lflag |= ICANON;
    const int interrupt = saved.c_cc[VINTR];
    PromptSignalGuard guard(tty, saved);
    if (::tcsetattr(tty, TCSAFLUSH, &quiet) != 0) {
        error = systemErrorText(errno);
        return false;
    }
    // The prompt comes after the flush, so keys typed once it shows are kept.
    (void)!::write(tty, prompt, strlen(prompt));
    const bool ok = readLine(tty, line, interrupt);
    const int readErr = errno;
    ::tcsetattr(tty, TCSAFLUSH, &saved);
    (void)!::write(tty, "\n", 1);
    if (!ok)
        error = systemErrorText(readErr);
    return ok;
}

// The password as 8-bit codes; an empty result with an empty error means
// that no password was given. Asked twice on the terminal when encrypting.
std::vector<std::uint8_t> readPassword(const Options& o, std::string& error)
{
    SecretLine first;
    if (o.password == PasswordSource::Stdin) {
        if (!readLine(STDIN_FILENO, first)) {
            error = systemErrorText(errno);
            return {};
        }
    } else if (o.password == PasswordSource::File) {
        const int fd = ::open(o.passwordFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            error = o.passwordFile + ": " + systemErrorText(errno);
            return {};
        }
        const bool ok = readLine(fd, first);
        const int readErr = errno;
        ::close(fd);
        if (!ok) {
            error = o.passwordFile + ": " + systemErrorText(readErr);
            return {};
        }
    } else {
        const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (tty < 0) {
            error = "NO TERMINAL TO ASK FOR THE PASSWORD ON (" + systemErrorText(errno) + "). USE " +
                    (o.text ? "--password-file FILE." : "--password-stdin.");
            return {};
        }
        bool ok = askOnTerminal(tty, "Password: ", first, error);
        if (ok && o.encrypt && first.size > 0 && !first.tooLong) {
            SecretLine again;
            ok = askOnTerminal(tty, "Password again: ", again, error);
            if (ok && (again.view() != first.view() || again.tooLong)) {
                error = "THE TWO PASSWORDS DO NOT MATCH. NOTHING WAS CHANGED.";
                ok = false;
            }
        }
        ::close(tty);
        if (!ok)
            return {};
    }
    if (first.tooLong) {
        error = "THE PASSWORD IS LONGER THAN 501 CHARACTERS.";
        return {};
    }
    auto codes = cipher::passwordToCodes(first.view());
    if (!codes) {
        error = codes.message();
        return {};
    }
    std::vector<std::uint8_t> result = std::move(codes).value();
    if (result.size() > cipher::kMaxPasswordLength) {
        explicit_bzero(result.data(), result.size());
        error = "THE PASSWORD IS LONGER THAN 501 CHARACTERS.";
        return {};
    }
    return result;
}

// Reads standard input up to `limit` bytes; stops early at end of input.
bool readInput(std::string& out, std::size_t limit, std::string& error)
{
    out.clear();
    char buf[16384];
    while (out.size() < limit) {
        const std::size_t want = std::min(sizeof buf, limit - out.size());
        const ssize_t n = ::read(STDIN_FILENO, buf, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = systemErrorText(errno);
            return false;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

bool writeAll(int fd, std::string_view data, std::string& error)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = systemErrorText(errno);
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The password of the run, printing why there is none. Wiped when it goes.
struct RunPassword {
    std::vector<std::uint8_t> codes;
    ~RunPassword()
    {
        if (!codes.empty())
            explicit_bzero(codes.data(), codes.size());
    }
    bool obtain(const Options& o)
    {
        std::string error;
        codes = readPassword(o, error);
        if (codes.empty())
            cli::printLine(error.empty() ? "NO PASSWORD GIVEN. NOTHING WAS CHANGED." : error);
        return !codes.empty();
    }
};

bool changesNothing(const std::vector<std::uint8_t>& password, cipher::Mode mode)
{
    cipher::KeyTable table = cipher::buildKeyTable(password, mode);
    const bool nothing = table.changesNothing();
    explicit_bzero(table.entries.data(), sizeof table.entries);
    return nothing;
}

// The text command: the password first, as the window asks it first, then
// the text. Nothing is written when the text is refused.
int runText(const Options& o)
{
    RunPassword password;
    if (!password.obtain(o))
        return kExitUsage;
    if (o.encrypt && changesNothing(password.codes, cipher::Mode::Text)) {
        cli::printLine(cipher::kPasswordChangesNothing);
        return kExitUsage;
    }

    // A position is at most four bytes, so one byte more than four times the
    // limit is always too long; the rest of the input need not be read.
    std::string input, error;
    if (!readInput(input, 4 * textcrypt::kTextLimit + 1, error)) {
        cli::printLine("STANDARD INPUT: " + error);
        return kExitSomeFiles;
    }
    std::u32string text = textcrypt::decodeLenientUtf8(input);
    const textcrypt::TextOutcome outcome = textcrypt::transformText(
        text, password.codes, o.encrypt ? cipher::Direction::Encrypt : cipher::Direction::Decrypt);
    if (outcome != textcrypt::TextOutcome::Transformed) {
        cli::printLine(textcrypt::refusalMessage(outcome));
        return kExitSomeFiles;
    }
    if (!writeAll(STDOUT_FILENO, textcrypt::encodeLenientUtf8(text), error)) {
        cli::printLine("STANDARD OUTPUT: " + error);
        return kExitSomeFiles;
    }
    return kExitOk;
}

enum class Answer { Yes, No, NoTerminal };

// Asks a yes/no question on the terminal; anything but yes is no.
Answer askOnTerminal(const std::string& question)
{
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0)
        return Answer::NoTerminal;
    (void)!::write(tty, question.data(), question.size());
    SecretLine answer;
    const bool ok = readLine(tty, answer);
    ::close(tty);
    const std::string_view a = answer.view();
    return ok && (a == "y" || a == "Y" || a == "yes" || a == "YES") ? Answer::Yes : Answer::No;
}

// --backup=NAME, judged as the window judges a typed name: a name that
// cannot be used ends the run before anything is asked or written, and an
// existing non-empty file is replaced only when the user says so. A
// relative NAME is taken from the current directory.
std::optional<std::filesystem::path> confirmBackupName(const Options& o)
{
    std::error_code ec;
    const std::filesystem::path name = std::filesystem::absolute(*o.backupName, ec);
    const std::filesystem::path file = std::filesystem::absolute(o.files.front(), ec);
    const jobs::BackupNameCheck check = jobs::checkBackupName(name.string(), file);
    if (check.kind == jobs::BackupNameCheck::Kind::Unusable) {
        cli::printLine(*o.backupName + ": " + check.message + ". NOTHING WAS CHANGED.");
        return std::nullopt;
    }
    if (check.kind == jobs::BackupNameCheck::Kind::ExistsNonEmpty && !o.force) {
        const std::string exists = toUpperAscii(*o.backupName) + " ALREADY EXISTS";
        const Answer a = askOnTerminal(exists + ", OVERWRITE? [y/N] ");
        if (a == Answer::NoTerminal) {
            cli::printLine(exists + ". USE --force TO REPLACE IT. NOTHING WAS CHANGED.");
            return std::nullopt;
        }
        if (a == Answer::No) {
            cli::printLine("NOTHING WAS CHANGED.");
            return std::nullopt;
        }
    }
    return check.resolved;
}

int run(int argc, char** argv)
{
    if (argc >= 2 && std::string_view(argv[1]) == "wipe")
        return cli::runWipe(argc, argv);
    Options o;
    if (auto code = parse(argc, argv, o))
        return *code;
    if (o.text)
        return runText(o);

    // The backup name is judged before the password is asked, as the
    // window does when the name is chosen.
    jobs::BackupChoice backup;
    backup.keep = o.backup;
    if (o.backupName) {
        std::optional<std::filesystem::path> name = confirmBackupName(o);
        if (!name)
            return kExitUsage;
        backup.name = *name;
    }

    RunPassword password;
    if (!password.obtain(o))
        return kExitUsage;
    if (o.encrypt && changesNothing(password.codes, o.mode)) {
        cli::printLine(cipher::kPasswordChangesNothing);
        return kExitUsage;
    }

    cli::FileRun files;
    files.encrypt = o.encrypt;
    files.mode = o.mode;
    files.backup = backup;
    files.files = o.files;
    files.jobs = o.jobs;
    files.progress = o.quiet ? cli::ProgressChoice::Off : o.progress;
    return cli::runFiles(files, password.codes) ? kExitOk : kExitSomeFiles;
}

}  // namespace

int main(int argc, char** argv)
{
    // A file-size limit (ulimit -f) would kill a job mid-write without a
    // word; ignored, the write fails with EFBIG and the job cleans up.
    ::signal(SIGXFSZ, SIG_IGN);
    return run(argc, argv);
}
