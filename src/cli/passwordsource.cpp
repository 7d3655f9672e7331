#include "cli/passwordsource.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cipher/keytable.h"
#include "cipher/password.h"
#include "cli/output.h"
#include "common/posixfile.h"
#include "common/securezero.h"
#include "common/status.h"

namespace talvorin::cli {

namespace {

std::string tooLong()
{
    return "THE PASSWORD IS LONGER THAN " + std::to_string(cipher::kMaxPasswordLength) + " CHARACTERS.";
}

// A line of the longest password fits, so that only a longer one is refused.
static_assert(kLineBufferSize >= 3 * cipher::kMaxPasswordLength + 2);

// The first line from where the password comes; false with `error` set.
bool readFirstLine(const PasswordChoice& choice, bool confirm, Terminal& terminal, SecretLine& line,
                   std::string& error)
{
    using Source = PasswordChoice::Source;
    switch (choice.source) {
    case Source::Stdin:
        if (!readLine(STDIN_FILENO, line)) {
            error = "STANDARD INPUT: " + systemErrorText(errno);
            return false;
        }
        return true;
    case Source::Fd:
        if (!readLine(choice.fd, line)) {
            error = "DESCRIPTOR " + std::to_string(choice.fd) + ": " + systemErrorText(errno);
            return false;
        }
        return true;
    case Source::File: {
        const posix::UniqueFd fd(::open(choice.file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!fd.valid() || !readLine(fd.get(), line)) {
            error = choice.file + ": " + systemErrorText(errno);
            return false;
        }
        return true;
    }
    case Source::Terminal:
        break;
    }
    if (std::string why; !terminal.available(why)) {
        error = "NO TERMINAL TO ASK FOR THE PASSWORD ON (" + why +
                "). USE --password-file FILE, --password-fd N OR --password-stdin.";
        return false;
    }
    if (!terminal.readSecret("Password: ", line, error))
        return false;
    if (confirm && line.size > 0 && !line.tooLong) {
        SecretLine again;
        if (!terminal.readSecret("Password again: ", again, error))
            return false;
        if (again.view() != line.view() || again.tooLong) {
            error = "THE TWO PASSWORDS DO NOT MATCH. NOTHING WAS CHANGED.";
            return false;
        }
    }
    return true;
}

}  // namespace

CommandPassword::~CommandPassword()
{
    secureZero(codes_);
}

bool CommandPassword::obtain(const PasswordChoice& choice, bool confirm, Terminal& terminal)
{
    SecretLine line;
    std::string error;
    if (!readFirstLine(choice, confirm, terminal, line, error)) {
        printLine(error);
        return false;
    }
    if (line.tooLong) {
        printLine(tooLong());
        return false;
    }
    auto codes = cipher::passwordToCodes(line.view());
    if (!codes) {
        printLine(codes.message());
        return false;
    }
    codes_ = std::move(codes).value();
    if (codes_.size() > cipher::kMaxPasswordLength) {
        secureZero(codes_);
        codes_.clear();
        printLine(tooLong());
        return false;
    }
    if (codes_.empty()) {
        printLine("NO PASSWORD GIVEN. NOTHING WAS CHANGED.");
        return false;
    }
    return true;
}

}  // namespace talvorin::cli
