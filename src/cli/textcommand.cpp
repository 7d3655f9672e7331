#include "cli/textcommand.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "cipher/keytable.h"
#include "cli/agecommands.h"
#include "cli/output.h"
#include "cli/passwordsource.h"
#include "common/securezero.h"
#include "common/posixfile.h"
#include "common/status.h"
#include "textcrypt/lenientutf8.h"
#include "textcrypt/texttransform.h"

namespace talvorin::cli {

namespace {

// Reads standard input up to `limit` bytes; stops early at end of input.
bool readInput(std::string& out, std::size_t limit, std::string& error)
{
    out.clear();
    if (posix::readToEnd(STDIN_FILENO, out, limit))
        return true;
    error = systemErrorText(errno);
    return false;
}

bool writeAll(int fd, std::string_view data, std::string& error)
{
    if (posix::writeFull(fd, data))
        return true;
    error = systemErrorText(errno);
    return false;
}

// Why the password may not encrypt text; empty when it may.
std::string encryptionRefusal(const std::vector<std::uint8_t>& password)
{
    cipher::KeyTable table = cipher::buildKeyTable(password, cipher::Mode::Text);
    std::string refusal = table.encryptionRefusal();
    secureZero(table.entries);
    return refusal;
}

// The window's refusals speak of a selection.
std::string refusal(textcrypt::TextOutcome outcome)
{
    if (outcome == textcrypt::TextOutcome::Empty)
        return "STANDARD INPUT HOLDS NO TEXT.";
    if (outcome == textcrypt::TextOutcome::TooLong)
        return "THE TEXT ON STANDARD INPUT IS OVER 32,000 CHARACTERS. EACH LINE END COUNTS AS TWO CHARACTERS (CR LF).";
    return std::string(textcrypt::refusalMessage(outcome));
}

}  // namespace

int runText(const Options& o, Terminal& terminal)
{
    if (o.encrypt && o.mode == cipher::Mode::Age)
        return runAgeTextEncrypt(o, terminal);
    // Text from a pipe or file is read before the password, so armored age
    // text is known before anything is asked.
    std::string input, error;
    const std::size_t limit = 4 * textcrypt::kTextLimit + 1;
    const bool readFirst = !o.encrypt && ::isatty(STDIN_FILENO) == 0;
    if (readFirst) {
        if (!readInput(input, limit, error)) {
            printLine("STANDARD INPUT: " + error);
            return kExitSomeFiles;
        }
        if (isAgeText(input)) {
            const bool ended = input.size() < limit;
            return runAgeTextDecrypt(o, terminal, std::move(input), ended);
        }
    }

    CommandPassword password;
    if (!password.obtain(o.password, o.encrypt, terminal))
        return kExitUsage;
    if (o.encrypt) {
        if (const std::string refusal = encryptionRefusal(password.codes()); !refusal.empty()) {
            printLine(refusal);
            return kExitUsage;
        }
    }

    // A position is at most four bytes, so one byte more than four times the
    // limit is always too long; the rest of the input need not be read.
    if (!readFirst && !readInput(input, limit, error)) {
        printLine("STANDARD INPUT: " + error);
        return kExitSomeFiles;
    }
    std::u32string text = textcrypt::decodeLenientUtf8(input);
    const std::size_t left = o.encrypt ? textcrypt::charactersLeftAsTheyAre(text) : 0;
    const textcrypt::TextOutcome outcome = textcrypt::transformText(
        text, password.codes(), o.encrypt ? cipher::Direction::Encrypt : cipher::Direction::Decrypt);
    if (outcome != textcrypt::TextOutcome::Transformed) {
        printLine(refusal(outcome));
        return kExitSomeFiles;
    }
    if (left > 0)
        printLine(textcrypt::charactersLeftMessage(left) +
                  " USE --mode age FOR ARMORED AGE TEXT, WHICH KEEPS EVERY CHARACTER SECRET.");
    if (!writeAll(STDOUT_FILENO, textcrypt::encodeLenientUtf8(text), error)) {
        printLine("STANDARD OUTPUT: " + error);
        return kExitSomeFiles;
    }
    return kExitOk;
}

}  // namespace talvorin::cli
