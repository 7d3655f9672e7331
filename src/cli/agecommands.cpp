#include "cli/agecommands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "age/age.h"
#include "age/usertext.h"
#include "cli/agekeys.h"
#include "cli/filecommand.h"
#include "cli/filelist.h"
#include "cli/filerun.h"
#include "cli/output.h"
#include "cli/passwordsource.h"
#include "common/env.h"
#include "common/posixfile.h"
#include "common/status.h"
#include "jobs/backupname.h"
#include "jobs/filecommands.h"
#include "jobs/fileformat.h"

namespace talvorin::cli {

namespace {

std::string nowUtc()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    // The result takes 20 characters and a terminator, as in 2001-02-03T04:05:06Z, so 32 bytes are
    // enough.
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
    for (const auto& id : *keys.identities)
        out += id->recipientText() + "\n";
    return posix::writeFull(STDOUT_FILENO, out) ? kExitOk : kExitSomeFiles;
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

// The age file's name is not taken over unasked.
bool newNameFree(const Options& o, const std::string& file)
{
    struct stat st{};
    const auto renamed = jobs::renamedOutput(file, jobs::ageFormat(), cipher::Direction::Encrypt);
    if (o.force || !renamed || ::lstat(renamed->c_str(), &st) != 0)
        return true;
    printLine(file + ": ITS NEW NAME " + renamed->string() +
              " IS TAKEN. USE --force TO REPLACE IT. IT IS LEFT AS IT IS.");
    return false;
}

// The legacy file's backup name must not silently replace a user's file.
bool backupMayBeWritten(const Options& o, const std::string& file, Terminal& terminal)
{
    struct stat st{};
    const std::string name = jobs::defaultBackupName(file);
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

}  // namespace

int runKeygen(const Options& o, Env& env)
{
    if (o.showRecipient)
        return showRecipients(o);
    const age::X25519Identity id = age::X25519Identity::generate();
    const age::Secret text = age::identityFileText(id, nowUtc());
    const std::string recipient = id.recipient().toString();
    if (!o.output || *o.output == "-") {
        if (!posix::writeFull(STDOUT_FILENO, text.view())) {
            printLine("STANDARD OUTPUT: " + systemErrorText(errno));
            return kExitSomeFiles;
        }
        std::fprintf(stderr, "Public key: %s\n", recipient.c_str());
        return kExitOk;
    }
    // Never over an existing file: it may be someone's only key.
    if (const Status s = posix::writeNewFile(env, *o.output, text.view(), 0600); !s) {
        printLine(*o.output + ": " + systemErrorText(s.errnum()) + ". NOTHING WAS WRITTEN.");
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

    // The looks recognise each file once, for its job to check.
    FileList list = collectFiles(o.files, o.recursive, o.quiet, o.jobs, true);
    bool bad = list.failed;
    // Every file is judged before anything is asked, the reason a file
    // cannot be converted before its backup name.
    list.retain([&](std::size_t i) {
        // A file refused for a taken name is left as it is, even a stopped
        // conversion's second name: that one stopped after its age file took
        // the name.
        if (!takeable(list.files[i], list.looks[i], Takes::Legacy) || !newNameFree(o, list.files[i])) {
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
    run.renames = true;
    run.replaceTaken = o.force;
    run.jobs = o.jobs;
    run.progress = o.quiet ? ProgressChoice::Off : o.progress;
    run.verbose = o.verbose && !o.quiet;
    run.quiet = o.quiet;
    return runFiles(run, password.codes()) && !bad ? kExitOk : kExitSomeFiles;
}

namespace {

// The text commands' age text goes through the stream job, as a pipe of
// any length: standard input to standard output, armored.
Options textStream(const Options& o)
{
    Options stream = o;
    stream.mode = cipher::Mode::Age;
    stream.armor = true;
    stream.files = {"-"};
    stream.output = "-";
    return stream;
}

}  // namespace

int runAgeTextEncrypt(const Options& o, Terminal& terminal)
{
    return runStream(textStream(o), terminal, systemEnv());
}

bool isAgeText(std::string_view input)
{
    return age::detectFormat(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(input.data()),
                                                           std::min(input.size(), age::kDetectSize))) !=
           age::Format::NotAge;
}

int runAgeTextDecrypt(const Options& o, Terminal& terminal, std::string input, bool ended)
{
    return runStream(textStream(o), terminal, systemEnv(), input, ended);
}

}  // namespace talvorin::cli
