/*
 * Turns the key options of a command into the recipients, identities, passphrase and legacy codes
 * its jobs work with. An encryption goes through ageEncryptionKeys, which takes the recipients
 * first and falls back to a new passphrase only when there are none. A decryption first merges
 * what its files need with decryptionNeeds, then decryptionSecrets loads the identities and asks
 * for just those secrets, in a fixed order. Results gather in one jobs::KeyOptions that may be
 * partly filled when a step returns false, so a caller must stop there.
 */
#include "cli/agekeys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "age/age.h"
#include "age/identityfile.h"
#include "age/recipients.h"
#include "age/secret.h"
#include "cli/output.h"
#include "cli/passwordsource.h"
#include "common/posixfile.h"
#include "common/status.h"

namespace talvorin::cli {

namespace {

// One recipient as a user writes it on the command line.
bool addRecipient(std::string_view text, jobs::KeyOptions& options)
{
    auto parsed = age::parseRecipient(text);
    if (!parsed) {
        // A secret key given by mistake is not shown again.
        const std::string what = age::looksLikeSecretKey(text) ? "--recipient" : std::string(text);
        printLine(what + ": NOT AN AGE RECIPIENT (" + toUpperAscii(parsed.message()) + "). NOTHING WAS CHANGED.");
        return false;
    }
    options.recipients.push_back(std::move(parsed).value());
    return true;
}

// A recipients file is at most this long; age's own limit is as generous.
constexpr std::size_t kMostRecipientsFile = 16u << 20;

// The whole of `path` ("-": standard input), a pipe such as <(curl ...)
// included. Read into locked memory, as the core reads key text: a secret
// key file given by mistake must leave no copy behind.
bool readRecipientsFile(const std::string& path, age::Secret& text)
{
    // Holds only a descriptor opened here, so every return closes the file while standard input,
    // merely borrowed through `fd`, stays open.
    posix::UniqueFd own;
    int fd = STDIN_FILENO;
    if (path != "-") {
        own = posix::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!own.valid()) {
            printLine(path + ": " + systemErrorText(errno) + ". NOTHING WAS CHANGED.");
            return false;
        }
        fd = own.get();
        struct stat st{};
        // Opening a directory for reading succeeds, so it has to be caught here. A failing fstat
        // is let through, and the reads then decide.
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            printLine(path + ": " + systemErrorText(EISDIR) + ". NOTHING WAS CHANGED.");
            return false;
        }
    }
    age::Secret buf(65536);
    std::size_t got = 0;
    for (;;) {
        if (got == buf.size()) {
            // The size doubles from 64 KiB up to 16 MiB, and the last step adds a single byte. A
            // file of exactly 16777216 bytes then still has room for the read that returns 0 and
            // is accepted, while one byte more makes `got` 16777217 and is refused below. Without
            // that byte the read would ask for 0 bytes and take the answer for the end of the
            // file.
            age::Secret bigger(std::min(buf.size() * 2, kMostRecipientsFile + 1));
            std::memcpy(bigger.data(), buf.data(), got);
            buf = std::move(bigger);
        }
        const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            printLine((path == "-" ? std::string("STANDARD INPUT") : path) + ": " + systemErrorText(errno) +
                      ". NOTHING WAS CHANGED.");
            return false;
        }
        if (n == 0) {
            // Cuts off the unread tail, so that the parser sees only bytes that came from the
            // file. An empty input arrives here at once with `got` 0.
            buf.shrink(got);
            text = std::move(buf);
            return true;
        }
        // A pipe may hand over less than was asked for, so a short read only adds up and does not
        // end the loop.
        got += static_cast<std::size_t>(n);
        if (got > kMostRecipientsFile) {
            printLine(path + ": NOT A RECIPIENTS FILE (OVER 16 MiB). NOTHING WAS CHANGED.");
            return false;
        }
    }
}

// As age reads one (age::parseRecipientsFile); a file without any is refused.
bool addRecipientsFile(const std::string& path, jobs::KeyOptions& options)
{
    age::Secret text;
    if (!readRecipientsFile(path, text))
        return false;
    auto list = age::parseRecipientsFile(text.view());
    if (!list) {
        printLine((path == "-" ? std::string("STANDARD INPUT") : path) + ": " + toUpperAscii(list.message()) +
                  ". NOTHING WAS CHANGED.");
        return false;
    }
    for (auto& r : list.value())
        options.recipients.push_back(std::move(r));
    return true;
}

}  // namespace

bool parseRecipients(const Options& o, jobs::KeyOptions& options)
{
    // Stops at the first unusable entry, with the recipients before it already in `options`. Those
    // named directly come ahead of those from files.
    for (const std::string& r : o.recipients)
        if (!addRecipient(r, options))
            return false;
    for (const std::string& f : o.recipientFiles)
        if (!addRecipientsFile(f, options))
            return false;
    return true;
}

bool readIdentities(const Options& o, jobs::KeyOptions& options)
{
    auto all = std::make_shared<age::IdentityList>();
    // A protected identity file's passphrase is asked on the terminal, as
    // age asks it, whatever the other secrets come from.
    Terminal terminal;
    const age::IdentityPassphrase ask = [&](const age::PassphraseRequest& r) -> std::optional<age::Secret> {
        SecretLine line;
        std::string error;
        const std::string prompt = shownText((r.attempt > 1 ? "Wrong passphrase. " : "") +
                                             std::string("Enter passphrase for identity file ") + r.file + ": ");
        // No answer, a line that is too long and an empty one all count as no passphrase for this
        // identity file.
        if (!terminal.readSecret(prompt, line, error) || line.tooLong || line.size == 0)
            return std::nullopt;
        return age::Secret::copyOf(line.view());
    };
    for (const std::string& path : o.identities) {
        auto ids = age::loadIdentityFile(path, ask);
        if (!ids) {
            printLine(path + ": " + thenSay(ids.message(), "NOTHING WAS CHANGED."));
            return false;
        }
        all->insert(all->end(), ids.value().begin(), ids.value().end());
    }
    // The pointer stays unset when no identity was loaded; runStream tests it to tell that none
    // was given.
    if (!all->empty())
        options.identities = std::move(all);
    return true;
}

bool readSecretText(const PasswordChoice& choice, std::size_t index, std::string_view prompt,
                    std::string_view againPrompt, Terminal& terminal, std::shared_ptr<age::Secret>& out)
{
    SecretLine line;
    std::string error;
    if (!readSecretLine(choice, {index, prompt, againPrompt, "PASSPHRASE"}, terminal, line, error)) {
        printLine(error);
        return false;
    }
    if (line.tooLong) {
        printLine("THE PASSPHRASE IS LONGER THAN " + std::to_string(kLineBufferSize) + " BYTES.");
        return false;
    }
    // `line` ends with this call, so the text is copied into a Secret the key options can share.
    // An empty line still succeeds here: each caller has to test for it.
    out = std::make_shared<age::Secret>(age::Secret::copyOf(line.view()));
    return true;
}

bool obtainNewPassphrase(const PasswordChoice& choice, std::size_t index, Terminal& terminal,
                         jobs::KeyOptions& options)
{
    std::shared_ptr<age::Secret> passphrase;
    if (!readSecretText(choice, index, "Passphrase: ", "Passphrase again: ", terminal, passphrase))
        return false;
    if (passphrase->empty()) {
        printLine("NO PASSPHRASE GIVEN. NOTHING WAS CHANGED.");
        return false;
    }
    // A Status that reads as false carries the refusal, so this branch is the refused case.
    // `options` receives the passphrase only after both checks.
    if (const Status refused = jobs::publicKeyPassphraseRefusal(passphrase->view()); !refused) {
        printLine(refused.message());
        return false;
    }
    options.passphrase = std::move(passphrase);
    return true;
}

jobs::SecretNeeds decryptionNeeds(const FileList& list)
{
    jobs::SecretNeeds needs;
    // The needs are united over the whole list: one file that needs a passphrase among many with a
    // legacy password makes the command ask for both.
    for (const FileLook& look : list.looks)
        needs |= look.secretNeeds();
    return needs;
}

bool ageEncryptionKeys(const Options& o, Terminal& terminal, jobs::KeyOptions& options)
{
    options.armor = o.armor;
    if (!parseRecipients(o, options))
        return false;
    return !options.recipients.empty() || obtainNewPassphrase(o.password, 0, terminal, options);
}

bool decryptionSecrets(const Options& o, jobs::SecretNeeds needs, Terminal& terminal, jobs::KeyOptions& options,
                       std::vector<std::uint8_t>& codes)
{
    if (!readIdentities(o, options))
        return false;
    std::size_t line = 0;
    if (needs.has(jobs::SecretKind::LegacyPassword)) {
        CommandPassword password;
        if (!password.obtain(o.password, false, terminal))
            return false;
        // Filled before the passphrase is asked, so `codes` can hold the password even when this
        // function returns false; the caller has to wipe it then too.
        codes = password.codes();
        ++line;
    }
    if (!needs.has(jobs::SecretKind::Passphrase))
        return true;
    std::shared_ptr<age::Secret> text;
    if (!readSecretText(o.password, line, "Passphrase: ", {}, terminal, text))
        return false;
    if (text->empty()) {
        printLine("NO PASSPHRASE GIVEN. NOTHING WAS CHANGED.");
        return false;
    }
    options.passphrase = std::move(text);
    return true;
}

}  // namespace talvorin::cli
