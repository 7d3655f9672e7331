/*
 * Fetches a command's password from standard input, a descriptor, a file or the terminal, and
 * turns it into key-table codes. CommandPassword::obtain has readSecretLine fill a SecretLine,
 * refuses one marked too long, then hands its view to passwordCodes. readSecretLine reports
 * through `error` and leaves the printing to its caller, while passwordCodes prints its own
 * refusals.
 */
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

// Why `text` cannot be a legacy password, or nothing.
std::string legacyPasswordProblem(std::string_view text)
{
    // Runs the conversion only to learn whether it works: the codes are measured, wiped and
    // dropped, and passwordCodes converts again later.
    auto converted = cipher::passwordToCodes(text);
    if (!converted)
        return std::string(converted.message());
    std::vector<std::uint8_t> codes = std::move(converted).value();
    const bool long_ = codes.size() > cipher::kMaxPasswordLength;
    secureZero(codes);
    return long_ ? tooLong() : std::string();
}

// A line of the longest password fits, so that only a longer one is refused.
static_assert(kLineBufferSize >= 3 * cipher::kMaxPasswordLength + 2);

}  // namespace

bool readSecretLine(const PasswordChoice& choice, const SecretQuestion& question, Terminal& terminal,
                    SecretLine& line, std::string& error)
{
    using Source = PasswordChoice::Source;
    // The source's name goes in front of the error, and `error` is left untouched when the read
    // succeeds.
    auto readOne = [&](int fd, const std::string& name) {
        const Status s = readLine(fd, line);
        if (!s)
            error = name + ": " + s.message();
        return s.isOk();
    };
    switch (choice.source) {
    case Source::Stdin:
        // Earlier lines were taken by earlier questions.
        return readOne(STDIN_FILENO, "STANDARD INPUT");
    case Source::Fd:
        return readOne(choice.fd, "DESCRIPTOR " + std::to_string(choice.fd));
    case Source::File: {
        const posix::UniqueFd fd(::open(choice.file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!fd.valid()) {
            error = choice.file + ": " + systemErrorText(errno);
            return false;
        }
        // A line too long to keep hides where the next one starts: the
        // question it answers is refused as too long.
        for (std::size_t i = 0; i <= question.index; ++i) {
            // Each pass reads into the same `line`, so the last one read is the answer: index 1
            // reads two lines and keeps the second.
            if (!readOne(fd.get(), choice.file))
                return false;
            // True here means only that a line was read; the caller must test tooLong before using
            // it.
            if (line.tooLong)
                return true;
        }
        return true;
    }
    case Source::Terminal:
        break;
    }
    const std::string noun(question.noun);
    if (std::string why; !terminal.available(why)) {
        error = "NO TERMINAL TO ASK FOR THE " + noun + " ON (" + why +
                "). USE --password-file FILE, --password-fd N OR --password-stdin.";
        return false;
    }
    if (!terminal.readSecret(question.prompt, line, error))
        return false;
    // An empty or overlong answer skips both this check and the second typing and returns true, so
    // refusing it falls to the caller.
    if (question.firstCheck && line.size > 0 && !line.tooLong) {
        if (std::string why = question.firstCheck(line.view()); !why.empty()) {
            error = std::move(why);
            return false;
        }
    }
    if (!question.againPrompt.empty() && line.size > 0 && !line.tooLong) {
        SecretLine again;
        if (!terminal.readSecret(question.againPrompt, again, error))
            return false;
        // A second typing marked too long counts as a mismatch even if its view equals the first.
        if (again.view() != line.view() || again.tooLong) {
            error = "THE TWO " + noun + "S DO NOT MATCH. NOTHING WAS CHANGED.";
            return false;
        }
    }
    return true;
}

bool passwordCodes(std::string_view text, std::vector<std::uint8_t>& codes)
{
    // If the conversion fails, `codes` keeps what it held before.
    auto converted = cipher::passwordToCodes(text);
    if (!converted) {
        printLine(converted.message());
        return false;
    }
    codes = std::move(converted).value();
    // The limit counts converted codes, not the bytes of `text`.
    if (codes.size() > cipher::kMaxPasswordLength) {
        // Wiped before clear(), which would only set the size to zero and leave the codes in
        // memory.
        secureZero(codes);
        codes.clear();
        printLine(tooLong());
        return false;
    }
    if (codes.empty()) {
        printLine("NO PASSWORD GIVEN. NOTHING WAS CHANGED.");
        return false;
    }
    return true;
}

CommandPassword::~CommandPassword()
{
    secureZero(codes_);
}

bool CommandPassword::obtain(const PasswordChoice& choice, bool confirm, Terminal& terminal)
{
    SecretLine line;
    std::string error;
    // Index 0 takes the first line of a password file. Without `confirm` the second prompt is
    // empty, which makes readSecretLine ask once.
    const SecretQuestion question{0, "Password: ", confirm ? "Password again: " : "", "PASSWORD",
                                  legacyPasswordProblem};
    if (!readSecretLine(choice, question, terminal, line, error)) {
        printLine(error);
        return false;
    }
    // Must come before passwordCodes, since readSecretLine returns true for an overlong line.
    if (line.tooLong) {
        printLine(tooLong());
        return false;
    }
    return passwordCodes(line.view(), codes_);
}

}  // namespace talvorin::cli
