#include "cli/filecommand.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cipher/keytable.h"
#include "cipher/trailer.h"
#include "jobs/fileformat.h"
#include "cli/agekeys.h"
#include "cli/filelist.h"
#include "cli/filerun.h"
#include "cli/output.h"
#include "cli/passwordsource.h"
#include "cli/streamjob.h"
#include "age/age.h"
#include "common/securezero.h"
#include "common/status.h"
#include "jobs/backupname.h"
#include "jobs/filecommands.h"
#include "jobs/selection.h"

namespace talvorin::cli {

namespace {

// Why the password may not encrypt in `mode`; empty when it may.
std::string encryptionRefusal(const std::vector<std::uint8_t>& password, cipher::Mode mode)
{
    cipher::KeyTable table = cipher::buildKeyTable(password, mode);
    std::string refusal = table.encryptionRefusal();
    secureZero(table.entries);
    return refusal;
}

// The password, refused for encryption when it would change the text
// little or not at all.
bool obtainPassword(const Options& o, Terminal& terminal, CommandPassword& password)
{
    if (!password.obtain(o.password, o.encrypt, terminal))
        return false;
    if (o.encrypt) {
        if (const std::string refusal = encryptionRefusal(password.codes(), o.mode); !refusal.empty()) {
            printLine(refusal);
            return false;
        }
    }
    return true;
}

// --backup=NAME, judged as the window judges a typed name: a name that
// cannot be used ends the run before anything is asked or written, and an
// existing non-empty file is replaced only when the user says so. A
// relative NAME is taken from the current directory.
std::optional<std::filesystem::path> confirmBackupName(const Options& o, const std::string& named,
                                                       Terminal& terminal)
{
    std::error_code ec;
    const std::filesystem::path name = std::filesystem::absolute(*o.backupName, ec);
    const std::filesystem::path file = std::filesystem::absolute(named, ec);
    const jobs::BackupNameCheck check = jobs::checkBackupName(name.string(), file);
    if (check.kind == jobs::BackupNameCheck::Kind::Unusable) {
        printLine(*o.backupName + ": " + thenSay(check.message, "NOTHING WAS CHANGED."));
        return std::nullopt;
    }
    if (check.kind == jobs::BackupNameCheck::Kind::ExistsNonEmpty && !o.force) {
        const Terminal::Answer a =
            terminal.ask(shownText(std::string(kProgramPrefix) + *o.backupName + " already exists. Replace it? [y/N] "));
        if (a == Terminal::Answer::NoTerminal) {
            printLine(*o.backupName + ": ALREADY EXISTS. USE --force TO REPLACE IT. NOTHING WAS CHANGED.");
            return std::nullopt;
        }
        if (a == Terminal::Answer::No) {
            printLine("NOTHING WAS CHANGED.");
            return std::nullopt;
        }
    }
    return check.resolved;
}

// What must not happen silently to one file, asked or refused before the
// password: a second layer on an encrypted file, and a default backup name
// that would replace a user's file. True when the file may go ahead.
// `encryptedAs` is the format the list's look found the file in, null for
// none.
bool mayProceed(const Options& o, const std::string& file, const jobs::FileFormat* encryptedAs, Terminal& terminal)
{
    if (o.force)
        return true;
    if (o.encrypt && encryptedAs) {
        printLine(file + ": ALREADY ENCRYPTED (" + toUpperAscii(std::string(encryptedAs->name())) +
                  "). USE --force TO ENCRYPT IT AGAIN. IT IS LEFT AS IT IS.");
        return false;
    }
    // The name an age file takes (or gives back) is not taken over unasked.
    const jobs::FileFormat* renamedAs = o.encrypt ? jobs::formatFor(o.mode) : encryptedAs;
    if (renamedAs) {
        const auto renamed = jobs::renamedOutput(
            file, *renamedAs, o.encrypt ? cipher::Direction::Encrypt : cipher::Direction::Decrypt);
        struct stat st{};
        if (renamed && ::lstat(renamed->c_str(), &st) == 0) {
            printLine(file + ": ITS NEW NAME " + renamed->string() +
                      " IS TAKEN. USE --force TO REPLACE IT. IT IS LEFT AS IT IS.");
            return false;
        }
    }
    // The window's rule for a taken default name, links and all.
    if (o.backup && !o.backupName && jobs::defaultBackupNameTaken(file)) {
        const std::string name = jobs::defaultBackupName(file);
        const Terminal::Answer a = terminal.ask(shownText(std::string(kProgramPrefix) + name +
                                                          " already exists. Replace it with the backup of " + file +
                                                          "? [y/N] "));
        if (a == Terminal::Answer::Yes)
            return true;
        printLine(file + ": ITS BACKUP NAME " + name + " ALREADY EXISTS" +
                  (a == Terminal::Answer::NoTerminal ? ". USE --force TO REPLACE IT" : "") + ". IT IS LEFT AS IT IS.");
        return false;
    }
    return true;
}

// What the command's formats say they need, each asked in its own words:
// an encryption what the format of its mode needs, a decryption what its
// files' formats need (see collectFiles).
bool commandSecrets(const Options& o, const FileList& list, Terminal& terminal, jobs::KeyOptions& options,
                    std::vector<std::uint8_t>& codes)
{
    if (!o.encrypt)
        return decryptionSecrets(o, decryptionNeeds(list), terminal, options, codes);
    const jobs::FileFormat* format = jobs::formatFor(o.mode);
    const jobs::SecretNeeds needs = format ? format->encryptionNeeds() : jobs::SecretKind::LegacyPassword;
    if (needs.has(jobs::SecretKind::Passphrase))
        return ageEncryptionKeys(o, terminal, options);
    CommandPassword password;
    if (!obtainPassword(o, terminal, password))
        return false;
    codes = password.codes();
    return true;
}

// An operand in the age mode that names no file but reads as a recipient
// is one given without --recipient: `-r age1...` from the age client's
// habit, where -r is --recursive. Refused before anything is asked.
bool recipientAsFile(const Options& o)
{
    if (!o.encrypt || o.mode != cipher::Mode::Age || o.command != Command::Encrypt)
        return false;
    for (const std::string& f : o.files) {
        const std::string start = toUpperAscii(f.substr(0, 4));
        if (start != "AGE1" && start != "SSH-")
            continue;
        struct stat st{};
        if (::lstat(f.c_str(), &st) == 0 || errno != ENOENT)
            continue;
        printLine(f + ": NO SUCH FILE, AND IT READS AS A RECIPIENT: GIVE IT AS --recipient " + f +
                  " (-r IS --recursive HERE). NOTHING WAS CHANGED.");
        return true;
    }
    return false;
}

}  // namespace

int runStream(const Options& o, Terminal& terminal, Env& env, std::optional<std::string_view> head, bool headEnded)
{
    // A file that cannot be decrypted at all is said before anything is asked.
    if (!o.encrypt && o.files.front() != "-") {
        const jobs::FileRecognition found = jobs::recogniseFile(o.files.front());
        if (found.kind == jobs::FileRecognition::Kind::Refused) {
            printLine(o.files.front() + ": " + found.message);
            return kExitSomeFiles;
        }
    }
    std::optional<StreamJob> job = StreamJob::prepare(o);
    if (!job)
        return kExitSomeFiles;
    if (head)
        job->prepend(*head, headEnded);
    jobs::KeyOptions keys;
    CommandPassword password;
    if (o.encrypt && o.mode == cipher::Mode::Age) {
        if (!ageEncryptionKeys(o, terminal, keys))
            return kExitUsage;
    } else if (o.encrypt) {
        if (!obtainPassword(o, terminal, password))
            return kExitUsage;
    } else {
        // What is asked depends on the input, known from its start.
        const std::optional<StreamJob::Needs> needs = job->look();
        if (!needs)
            return kExitSomeFiles;
        if (!needs->age) {
            if (!obtainPassword(o, terminal, password))
                return kExitUsage;
        } else {
            if (!readIdentities(o, keys))
                return kExitUsage;
            if (needs->passphrase) {
                std::shared_ptr<age::Secret> text;
                if (!readSecretText(o.password, 0, "Passphrase: ", {}, terminal, text))
                    return kExitUsage;
                if (text->empty()) {
                    printLine("NO PASSPHRASE GIVEN. NOTHING WAS WRITTEN.");
                    return kExitUsage;
                }
                keys.passphrase = std::move(text);
            } else if (!keys.identities) {
                // Worded as an age file in place or the text commands word it.
                const bool text = o.command == Command::Text;
                printLine((text ? std::string() : (o.files.front() == "-" ? "STANDARD INPUT" : o.files.front()) + ": ") +
                          "THIS AGE " + (text ? "TEXT" : "FILE") +
                          " IS ENCRYPTED TO A RECIPIENT, AND NO AGE IDENTITY WAS GIVEN: GIVE THE IDENTITY FILE THAT "
                          "MATCHES IT (--identity FILE). NOTHING WAS WRITTEN.");
                return kExitSomeFiles;
            }
        }
    }
    return job->run(password.codes(), keys, o.quiet ? ProgressChoice::Off : o.progress, env);
}

int runFileCommand(Options& o, Terminal& terminal, Env& env)
{
    if (recipientAsFile(o))
        return kExitUsage;
    if (o.output)
        return runStream(o, terminal, env);

    // Reading the ends of thousands of small files one after another took
    // longer than many of their jobs: the list's looks, spread over the
    // command's workers, read them.
    FileList list = collectFiles(o.files, o.recursive, o.quiet, o.jobs, !o.encrypt || !o.force);
    bool bad = list.failed;
    std::vector<std::string>().swap(o.files);  // one copy of the names from here on
    // Every file is judged before anything is asked: those that go ahead
    // close up in place, and a command left with none asks nothing. Of the
    // files below a directory, those left alone are counted, not each
    // reported.
    const Takes takes = o.encrypt ? Takes::Plain : Takes::Encrypted;
    SkipSummary skipped(o.verbose && !o.quiet, o.encrypt ? "ARE ALREADY ENCRYPTED" : "ARE NOT ENCRYPTED",
                        o.encrypt ? "--force ENCRYPTS THEM AGAIN" : "");
    list.retain([&](std::size_t i) {
        const FileLook& look = list.looks[i];
        const std::string& file = list.files[i];
        if (look.walked && S_ISREG(look.mode) && !o.force && (look.format() != nullptr) == o.encrypt) {
            skipped.add(o.encrypt ? file + ": ALREADY ENCRYPTED (" + toUpperAscii(std::string(look.format()->name())) + ")"
                                  : file + ": " + jobs::recogniseFile(file).message);
            bad = true;
            return false;
        }
        if (takeable(file, look, takes) && mayProceed(o, file, look.format(), terminal))
            return true;
        bad = true;
        return false;
    });
    skipped.report();
    if (list.files.empty())
        return bad ? kExitSomeFiles : kExitOk;

    // The backup name is judged before the password is asked, as the
    // window does when the name is chosen.
    jobs::BackupChoice backup;
    backup.keep = o.backup;
    if (o.backupName) {
        std::optional<std::filesystem::path> name = confirmBackupName(o, list.files.front(), terminal);
        if (!name)
            return kExitUsage;
        backup.name = *name;
    }

    FileRun run(env);
    std::vector<std::uint8_t> codes;
    if (!commandSecrets(o, list, terminal, run.keyOptions, codes)) {
        // The legacy password may be held already when a later secret is refused.
        secureZero(codes);
        return kExitUsage;
    }

    run.keyOptions.identityHint = "--identity FILE";
    run.encrypt = o.encrypt;
    run.mode = o.mode;
    run.backup = backup;
    run.files = std::move(list.files);
    run.looks = std::move(list.looks);
    run.jobs = o.jobs;
    run.progress = o.quiet ? ProgressChoice::Off : o.progress;
    run.verbose = o.verbose && !o.quiet;
    run.renames = true;
    run.replaceTaken = o.force;
    const bool ok = runFiles(run, codes);
    if (!codes.empty())
        secureZero(codes);
    return ok && !bad ? kExitOk : kExitSomeFiles;
}

}  // namespace talvorin::cli
