#include "cli/filecommand.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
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
#include "common/securezero.h"
#include "common/status.h"
#include "jobs/backupname.h"
#include "jobs/filecommands.h"
#include "jobs/selection.h"

namespace talvorin::cli {

namespace {

std::string upperCase(std::string_view s)
{
    std::string u(s);
    for (char& c : u)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return u;
}

bool changesNothing(const std::vector<std::uint8_t>& password, cipher::Mode mode)
{
    cipher::KeyTable table = cipher::buildKeyTable(password, mode);
    const bool nothing = table.changesNothing();
    secureZero(table.entries);
    return nothing;
}

// The password, refused for encryption when it would change nothing.
bool obtainPassword(const Options& o, Terminal& terminal, CommandPassword& password)
{
    if (!password.obtain(o.password, o.encrypt, terminal))
        return false;
    if (o.encrypt && changesNothing(password.codes(), o.mode)) {
        printLine(cipher::kPasswordChangesNothing);
        return false;
    }
    return true;
}

// --backup=NAME, judged as the window judges a typed name: a name that
// cannot be used ends the run before anything is asked or written, and an
// existing non-empty file is replaced only when the user says so. A
// relative NAME is taken from the current directory.
std::optional<std::filesystem::path> confirmBackupName(const Options& o, Terminal& terminal)
{
    std::error_code ec;
    const std::filesystem::path name = std::filesystem::absolute(*o.backupName, ec);
    const std::filesystem::path file = std::filesystem::absolute(o.files.front(), ec);
    const jobs::BackupNameCheck check = jobs::checkBackupName(name.string(), file);
    if (check.kind == jobs::BackupNameCheck::Kind::Unusable) {
        printLine(*o.backupName + ": " + check.message + ". NOTHING WAS CHANGED.");
        return std::nullopt;
    }
    if (check.kind == jobs::BackupNameCheck::Kind::ExistsNonEmpty && !o.force) {
        const Terminal::Answer a =
            terminal.ask(std::string(kProgramPrefix) + *o.backupName + " already exists. Replace it? [y/N] ");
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

// The format each file is already encrypted in, null for none. Reading
// the ends of thousands of small files one after another took longer than
// many of their jobs: the looks are spread over the command's workers.
std::vector<const jobs::FileFormat*> recognisedFormats(const std::vector<std::string>& files, unsigned workers)
{
    std::vector<const jobs::FileFormat*> found(files.size(), nullptr);
    std::atomic<std::size_t> next{0};
    auto look = [&] {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < files.size();) {
            const jobs::FileRecognition check = jobs::recogniseFile(files[i]);
            if (check.kind == jobs::FileRecognition::Kind::Accepted)
                found[i] = check.format;
        }
    };
    // A few files are looked at faster than threads are started.
    constexpr std::size_t kFilesPerThread = 64;
    const std::size_t threads =
        std::min<std::size_t>(std::max(workers, 1u), (files.size() + kFilesPerThread - 1) / kFilesPerThread);
    // As for the workers after it: a malloc arena a thread would hold on to
    // memory the rest of the call never uses.
    if (threads > 1)
        (void)::mallopt(M_ARENA_MAX, 2);
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t)
        pool.emplace_back(look);
    look();
    for (std::thread& t : pool)
        t.join();
    return found;
}

// What must not happen silently to one file, asked or refused before the
// password: a second layer on an encrypted file, and a default backup name
// that would replace a user's file. True when the file may go ahead.
// `encryptedAs` is the format the file was found in by recognisedFormats,
// null for none.
bool mayProceed(const Options& o, const std::string& file, const jobs::FileFormat* encryptedAs, Terminal& terminal)
{
    if (o.force)
        return true;
    if (o.encrypt && encryptedAs) {
        printLine(file + ": ALREADY ENCRYPTED (" + upperCase(encryptedAs->name()) +
                  "). USE --force TO ENCRYPT IT AGAIN. IT IS LEFT AS IT IS.");
        return false;
    }
    // The window's rule for a taken default name, links and all.
    if (o.backup && !o.backupName && jobs::defaultBackupNameTaken(file)) {
        const std::string name = jobs::defaultBackupName(file);
        const Terminal::Answer a = terminal.ask(std::string(kProgramPrefix) + name +
                                                " already exists. Replace it with the backup of " + file + "? [y/N] ");
        if (a == Terminal::Answer::Yes)
            return true;
        printLine(file + ": ITS BACKUP NAME " + name + " ALREADY EXISTS" +
                  (a == Terminal::Answer::NoTerminal ? ". USE --force TO REPLACE IT" : "") + ". IT IS LEFT AS IT IS.");
        return false;
    }
    return true;
}

int runOutput(const Options& o, Terminal& terminal, Env& env)
{
    // The stream job knows the key-table formats only.
    if (!o.encrypt && o.files.front() != "-") {
        const jobs::FileRecognition found = jobs::recogniseFile(o.files.front());
        if (found.kind == jobs::FileRecognition::Kind::Accepted && found.format == &jobs::ageFormat()) {
            printLine(o.files.front() + ": AN AGE FILE IS DECRYPTED IN PLACE; -o IS FOR THE TEXT AND FULL MODES. IT "
                                        "IS LEFT AS IT IS.");
            return kExitUsage;
        }
    }
    std::optional<StreamJob> job = StreamJob::prepare(o);
    if (!job)
        return kExitSomeFiles;
    CommandPassword password;
    if (!obtainPassword(o, terminal, password))
        return kExitUsage;
    return job->run(password.codes(), o.quiet ? ProgressChoice::Off : o.progress, env);
}

}  // namespace

int runFileCommand(Options& o, Terminal& terminal, Env& env)
{
    if (o.output)
        return runOutput(o, terminal, env);

    // The backup name is judged before the password is asked, as the
    // window does when the name is chosen.
    jobs::BackupChoice backup;
    backup.keep = o.backup;
    if (o.backupName) {
        std::optional<std::filesystem::path> name = confirmBackupName(o, terminal);
        if (!name)
            return kExitUsage;
        backup.name = *name;
    }

    FileList list = collectFiles(o.files, o.recursive, o.quiet);
    bool bad = list.failed;
    std::vector<std::string>().swap(o.files);  // one copy of the names from here on
    // Those that go ahead close up in place.
    std::vector<std::string> files = std::move(list.files);
    const std::vector<const jobs::FileFormat*> encryptedAs =
        o.encrypt && !o.force ? recognisedFormats(files, o.jobs) : std::vector<const jobs::FileFormat*>(files.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!mayProceed(o, files[i], encryptedAs[i], terminal)) {
            bad = true;
            continue;
        }
        if (kept != i)
            files[kept] = std::move(files[i]);
        ++kept;
    }
    files.resize(kept);
    if (files.empty())
        return bad ? kExitSomeFiles : kExitOk;

    FileRun run(env);
    CommandPassword password;
    std::vector<std::uint8_t> codes;
    if (o.encrypt && o.mode == cipher::Mode::Age) {
        if (!ageEncryptionKeys(o, terminal, run.keyOptions))
            return kExitUsage;
    } else if (!o.encrypt && (!o.identities.empty() || decryptionNeeds(files).ageFiles)) {
        if (!ageDecryptionKeys(o, files, terminal, run.keyOptions, codes))
            return kExitUsage;
    } else {
        if (!obtainPassword(o, terminal, password))
            return kExitUsage;
        codes = password.codes();
    }

    run.encrypt = o.encrypt;
    run.mode = o.mode;
    run.backup = backup;
    run.files = std::move(files);
    run.jobs = o.jobs;
    run.progress = o.quiet ? ProgressChoice::Off : o.progress;
    run.verbose = o.verbose && !o.quiet;
    const bool ok = runFiles(run, codes);
    if (!codes.empty())
        secureZero(codes);
    return ok && !bad ? kExitOk : kExitSomeFiles;
}

}  // namespace talvorin::cli
