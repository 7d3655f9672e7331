#include "cli/agecommands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "age/age.h"
#include "cli/agekeys.h"
#include "cli/filelist.h"
#include "cli/filerun.h"
#include "cli/output.h"
#include "cli/passwordsource.h"
#include "common/posixfile.h"
#include "common/status.h"
#include "jobs/backupname.h"
#include "jobs/filecommands.h"
#include "jobs/fileformat.h"

namespace talvorin::cli {

namespace {

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string_view textOf(std::span<const std::uint8_t> b)
{
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

std::string nowUtc()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

int showRecipients(const Options& o)
{
    Options read;
    read.identities = o.files;
    jobs::KeyOptions keys;
    if (!readIdentities(read, keys))
        return kExitSomeFiles;
    std::string out;
    for (const age::Identity& id : *keys.identities)
        out += id.recipient().toString() + "\n";
    return writeAll(STDOUT_FILENO, out) ? kExitOk : kExitSomeFiles;
}

// A conversion stopped between keeping the legacy file under its backup
// name (a second link to it) and putting the age file in its place leaves
// the file and its backup as one file under two names, which every later
// run would refuse. Dropping the backup's name gives the state before that
// conversion began, the legacy file under its own name, and the conversion
// runs again; no content goes. True when that was done.
bool undoStoppedBackup(const std::string& file, Env& env)
{
    const std::string name = jobs::defaultBackupName(file);
    struct stat fst{}, bst{};
    if (::lstat(file.c_str(), &fst) != 0 || ::lstat(name.c_str(), &bst) != 0 || !S_ISREG(fst.st_mode) ||
        !S_ISREG(bst.st_mode) || !posix::sameFile(fst, bst) || fst.st_nlink != 2)
        return false;
    return env.unlink(name.c_str()) == 0;
}

// The legacy file's backup name must not silently replace a user's file.
bool backupMayBeWritten(const Options& o, const std::string& file, Terminal& terminal)
{
    const std::string name = jobs::defaultBackupName(file);
    struct stat st{};
    if (o.force || ::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
        return true;
    const Terminal::Answer a = terminal.ask(shownText(std::string(kProgramPrefix) + name +
                                                      " already exists. Replace it with the legacy file " + file +
                                                      "? [y/N] "));
    if (a == Terminal::Answer::Yes)
        return true;
    printLine(file + ": ITS BACKUP NAME " + name + " ALREADY EXISTS" +
              (a == Terminal::Answer::NoTerminal ? ". USE --force TO REPLACE IT" : "") + ". IT IS LEFT AS IT IS.");
    return false;
}

// Standard input to its end.
bool readAll(int fd, std::string& out)
{
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

std::string textFailure(const age::Status& s, bool passphraseText, bool identitiesGiven)
{
    switch (s.kind()) {
    case age::Error::NoMatch:
        if (passphraseText)
            return "WRONG PASSPHRASE. NOTHING WAS WRITTEN.";
        if (!identitiesGiven)
            return "THIS AGE TEXT IS ENCRYPTED TO A RECIPIENT, AND NO AGE IDENTITY WAS GIVEN: GIVE THE IDENTITY FILE "
                   "THAT MATCHES IT (--identity FILE). NOTHING WAS WRITTEN.";
        return "THIS AGE TEXT IS ENCRYPTED TO A RECIPIENT, AND NO AGE IDENTITY GIVEN MATCHES IT. NOTHING WAS "
               "WRITTEN.";
    case age::Error::Unsupported:
        return "THIS AGE TEXT CANNOT BE READ HERE (" + toUpperAscii(s.message()) + "). NOTHING WAS WRITTEN.";
    default:
        return "THE AGE TEXT WAS CHANGED OR DAMAGED (" + toUpperAscii(s.message()) + "). NOTHING WAS WRITTEN.";
    }
}

}  // namespace

int runKeygen(const Options& o)
{
    if (o.showRecipient)
        return showRecipients(o);
    const age::Identity id = age::Identity::generate();
    const age::Secret text = age::identityFileText(id, nowUtc());
    const std::string recipient = id.recipient().toString();
    if (!o.output || *o.output == "-") {
        if (!writeAll(STDOUT_FILENO, text.view())) {
            printLine("STANDARD OUTPUT: " + systemErrorText(errno));
            return kExitSomeFiles;
        }
        std::fprintf(stderr, "Public key: %s\n", recipient.c_str());
        return kExitOk;
    }
    // Never over an existing file: it may be someone's only key.
    const posix::UniqueFd fd(::open(o.output->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) {
        printLine(*o.output + ": " + systemErrorText(errno) + ". NOTHING WAS WRITTEN.");
        return kExitSomeFiles;
    }
    if (::fchmod(fd.get(), 0600) != 0 || !writeAll(fd.get(), text.view()) || ::fsync(fd.get()) != 0) {
        const int err = errno;
        ::unlink(o.output->c_str());
        printLine(*o.output + ": " + systemErrorText(err) + ". NOTHING WAS WRITTEN.");
        return kExitSomeFiles;
    }
    std::printf("%s\n", recipient.c_str());
    return kExitOk;
}

int runConvert(const Options& o, Terminal& terminal, Env& env)
{
    FileRun run(env);
    run.convert = true;
    run.encrypt = true;
    run.mode = cipher::Mode::Age;
    run.keyOptions.armor = o.armor;
    if (!parseRecipients(o, run.keyOptions))
        return kExitUsage;

    FileList list = collectFiles(o.files, o.recursive, o.quiet, o.jobs, true);
    bool bad = list.failed;
    list.retain([&](std::size_t i) {
        // A file that is no legacy file says so, before anything is said
        // of its backup name.
        const FileLook& look = list.looks[i];
        if (S_ISREG(look.mode) && (!look.format() || look.format() == &jobs::ageFormat())) {
            printLine(list.files[i] + ": " +
                      (look.format() ? std::string(jobs::kNotLegacyRefusal) : jobs::recogniseFile(list.files[i]).message));
            bad = true;
            return false;
        }
        if (undoStoppedBackup(list.files[i], env) && !o.quiet)
            printLine(list.files[i] + ": AN EARLIER CONVERSION STOPPED AFTER KEEPING ITS LEGACY FILE UNDER " +
                      jobs::defaultBackupName(list.files[i]) + "; IT IS DONE AGAIN.");
        if (backupMayBeWritten(o, list.files[i], terminal))
            return true;
        bad = true;
        return false;
    });
    if (list.files.empty())
        return bad ? kExitSomeFiles : kExitOk;
    run.files = std::move(list.files);
    run.looks = std::move(list.looks);

    // The legacy password first, as a decryption asks it; then the new one.
    CommandPassword password;
    if (!password.obtain(o.password, false, terminal))
        return kExitUsage;
    if (run.keyOptions.recipients.empty() && !obtainNewPassphrase(o.password, 1, terminal, run.keyOptions))
        return kExitUsage;

    run.backup.keep = true;
    run.jobs = o.jobs;
    run.progress = o.quiet ? ProgressChoice::Off : o.progress;
    run.verbose = o.verbose && !o.quiet;
    run.quiet = o.quiet;
    return runFiles(run, password.codes()) && !bad ? kExitOk : kExitSomeFiles;
}

int runAgeTextEncrypt(const Options& o, Terminal& terminal)
{
    jobs::KeyOptions keys;
    if (!ageEncryptionKeys(o, terminal, keys))
        return kExitUsage;
    std::string input;
    if (!readAll(STDIN_FILENO, input)) {
        printLine("STANDARD INPUT: " + systemErrorText(errno));
        return kExitSomeFiles;
    }
    const std::span<const std::uint8_t> plain(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    auto sealed = keys.recipients.empty() ? age::encryptBuffer(plain, keys.passphrase->view())
                                          : age::encryptBuffer(plain, keys.recipients);
    std::fill(input.begin(), input.end(), '\0');
    if (!sealed) {
        printLine(toUpperAscii(sealed.message()) + ". NOTHING WAS WRITTEN.");
        return kExitSomeFiles;
    }
    if (!writeAll(STDOUT_FILENO, age::armor(sealed.value()))) {
        printLine("STANDARD OUTPUT: " + systemErrorText(errno));
        return kExitSomeFiles;
    }
    return kExitOk;
}

bool isAgeText(std::string_view input)
{
    return age::detectFormat(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(input.data()),
                                                           std::min(input.size(), age::kDetectSize))) !=
           age::Format::NotAge;
}

int runAgeTextDecrypt(const Options& o, Terminal& terminal, std::string input)
{
    if (!readAll(STDIN_FILENO, input)) {
        printLine("STANDARD INPUT: " + systemErrorText(errno));
        return kExitSomeFiles;
    }
    jobs::KeyOptions keys;
    if (!readIdentities(o, keys))
        return kExitUsage;
    const std::span<const std::uint8_t> file(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    bool asked = false;
    bool noPassphrase = false;
    auto opened = age::decryptBuffer(
        file, keys.identities ? std::span<const age::Identity>(*keys.identities) : std::span<const age::Identity>(),
        [&]() -> std::optional<age::Secret> {
            asked = true;
            std::shared_ptr<age::Secret> text;
            if (!readSecretText(o.password, 0, "Passphrase: ", {}, terminal, text)) {
                noPassphrase = true;
                return std::nullopt;
            }
            return age::Secret::copyOf(text->bytes());
        });
    if (noPassphrase)
        return kExitUsage;
    if (!opened) {
        printLine(textFailure(opened.status(), asked, keys.identities != nullptr));
        return kExitSomeFiles;
    }
    const bool written = writeAll(STDOUT_FILENO, textOf(opened.value()));
    std::fill(opened.value().begin(), opened.value().end(), 0);
    if (!written) {
        printLine("STANDARD OUTPUT: " + systemErrorText(errno));
        return kExitSomeFiles;
    }
    return kExitOk;
}

}  // namespace talvorin::cli
