// talvorin-cli: encrypts and decrypts files in place from the command line,
// through the same per-file loops as the window.

#include <fcntl.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/keytable.h"
#include "cipher/password.h"
#include "common/status.h"
#include "jobs/filecommands.h"
#include "jobs/selection.h"

namespace {

using namespace talvorin;

constexpr int kExitOk = 0;
constexpr int kExitSomeFiles = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kUsage =
    "Usage:\n"
    "  talvorin-cli encrypt [--mode text|full] [--backup[=NAME]] [--password-stdin] FILE...\n"
    "  talvorin-cli decrypt [--backup[=NAME]] [--password-stdin] FILE...\n"
    "\n"
    "Encrypts or decrypts each FILE in place with a password.\n"
    "\n"
    "  --mode text|full   text shifts only the printable codes 32..126, full every byte\n"
    "                     (default: full). Decryption takes the mode from the file.\n"
    "  --backup           keep each input file under its default backup name\n"
    "                     (its last three characters replaced by \"tlv\")\n"
    "  --backup=NAME      keep the input file under NAME (one FILE only)\n"
    "  --password-stdin   read the password from the first line of standard input\n"
    "                     (UTF-8); otherwise it is asked on the terminal\n"
    "  --help             show this text\n"
    "\n"
    "Exit status: 0 every file was processed, 1 some file was refused or failed,\n"
    "2 usage error or no password.\n";

// Room for 501 characters of up to three UTF-8 bytes each, with the line end.
constexpr std::size_t kLineBufferSize = 2048;

struct Options {
    bool encrypt = true;
    cipher::Mode mode = cipher::Mode::Full;
    bool backup = false;
    std::optional<std::string> backupName;
    bool passwordStdin = false;
    std::vector<std::string> files;
};

void printError(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
}

int usageError(std::string_view text)
{
    std::fprintf(stderr, "talvorin-cli: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fputs("Try 'talvorin-cli --help'.\n", stderr);
    return kExitUsage;
}

// Parses the arguments; returns an exit code when the run ends here.
std::optional<int> parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
            return kExitOk;
        }
    if (argc < 2)
        return usageError("missing command (encrypt or decrypt)");
    const std::string_view command = argv[1];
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
        } else if (a == "--mode" || a.substr(0, 7) == "--mode=") {
            if (!o.encrypt)
                return usageError("--mode is for encrypt only; decryption takes the mode from the file");
            std::string_view value;
            if (a == "--mode") {
                if (i + 1 >= argc)
                    return usageError("--mode needs text or full");
                value = argv[++i];
            } else {
                value = a.substr(7);
            }
            if (value == "text")
                o.mode = cipher::Mode::Text;
            else if (value == "full")
                o.mode = cipher::Mode::Full;
            else
                return usageError("--mode needs text or full, not '" + std::string(value) + "'");
        } else if (a == "--backup") {
            o.backup = true;
        } else if (a.substr(0, 9) == "--backup=") {
            if (a.size() == 9)
                return usageError("--backup= needs a name");
            o.backup = true;
            o.backupName = std::string(a.substr(9));
        } else if (a == "--password-stdin") {
            o.passwordStdin = true;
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

// Asks on the terminal with echo off. Its signals are off too, so ^C cannot
// leave the terminal without echo; it is read as a cancel instead.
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
    (void)!::write(tty, prompt, strlen(prompt));
    if (::tcsetattr(tty, TCSAFLUSH, &quiet) != 0) {
        error = systemErrorText(errno);
        return false;
    }
    const bool ok = readLine(tty, line, interrupt);
    const int readErr = errno;
    ::tcsetattr(tty, TCSAFLUSH, &saved);
    (void)!::write(tty, "\n", 1);
    if (!ok)
        error = systemErrorText(readErr);
    return ok;
}

// The password as 8-bit codes; an empty result with an empty error means
// that no password was given.
std::vector<std::uint8_t> readPassword(const Options& o, std::string& error)
{
    SecretLine first;
    if (o.passwordStdin) {
        if (!readLine(STDIN_FILENO, first)) {
            error = systemErrorText(errno);
            return {};
        }
    } else {
        const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (tty < 0) {
            error = "NO TERMINAL TO ASK FOR THE PASSWORD ON (" + systemErrorText(errno) +
                    "). USE --password-stdin.";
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

class StderrReporter : public jobs::Reporter {
public:
    void refused(const std::filesystem::path& file, const std::string& message) override
    {
        printError(file.string() + ": " + message);
    }
    void failed(const std::filesystem::path&, const std::string& message) override
    {
        printError(message);
    }
};

int run(int argc, char** argv)
{
    Options o;
    if (auto code = parse(argc, argv, o))
        return *code;

    std::string error;
    std::vector<std::uint8_t> password = readPassword(o, error);
    if (password.empty()) {
        printError(error.empty() ? "NO PASSWORD GIVEN. NOTHING WAS CHANGED." : error);
        return kExitUsage;
    }

    jobs::BackupChoice backup;
    backup.keep = o.backup;
    if (o.backupName)
        backup.name = *o.backupName;

    // One selection per file: the files may lie in different directories.
    StderrReporter reporter;
    bool anyBad = false;
    for (const std::string& file : o.files) {
        const jobs::Selection selection = jobs::Selection::single(file);
        const jobs::LoopOutcome out =
            o.encrypt ? jobs::encryptFiles(selection, password, o.mode, backup, reporter)
                      : jobs::decryptFiles(selection, password, backup, reporter);
        if (out.refused > 0 || out.failed > 0)
            anyBad = true;
    }
    explicit_bzero(password.data(), password.size());
    return anyBad ? kExitSomeFiles : kExitOk;
}

}  // namespace

int main(int argc, char** argv)
{
    return run(argc, argv);
}
