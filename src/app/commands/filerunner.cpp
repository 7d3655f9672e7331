#include "app/commands/filerunner.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "age/secret.h"
#include "app/commands/agecommands.h"
#include "app/commands/backupquestion.h"
#include "app/commands/commands.h"
#include "app/commands/passwordquestion.h"
#include "app/commands/savequestion.h"
#include "app/commands/workerloop.h"
#include "common/securezero.h"
#include "jobs/backupname.h"
#include "jobs/filecommands.h"
#include "jobs/selection.h"
#include "jobs/sidebyside.h"
#include "ui/shell.h"
#include "ui/shownnames.h"

namespace talvorin::app::commands {

using ui::Prompter;
using Kind = FileCommand::Kind;

void BoxReporter::refused(const std::filesystem::path& file, const std::string& message)
{
    shell_.prompter().message(shell_.dialogParent(), Prompter::Icon::Stop, ui::kMessageTitle,
                              ui::namedMessage(file.native(), message), Prompter::Buttons::Ok);
}

void BoxReporter::failed(const std::filesystem::path& file, const std::string& message)
{
    shell_.reportError(ui::namedMessage(file.native(), message));
}

// An age file the key does not open, or that fails its checks, has a stop
// box of its own: nothing was changed, and the user should know why.
void BoxReporter::failedWith(const std::filesystem::path& file, const Status& status)
{
    if (status.code() == Status::Code::WrongKey || status.code() == Status::Code::Damaged)
        refused(file, status.message());
    else
        failed(file, status.message());
}

bool BoxReporter::stopRequested()
{
    return shell_.endRequested();
}

void BoxReporter::renamed(const std::filesystem::path& file, const std::filesystem::path& now)
{
    renames_.emplace_back(file, now);
}

jobs::BackupChoice backupChoice(const ui::AppState& s)
{
    jobs::BackupChoice b;
    b.keep = s.backup && s.backupChosenFor == s.selection;
    if (b.keep && !s.selection.multiple())
        b.name = s.backupName;
    return b;
}

namespace {

// The save question before an encryption; a file saved now becomes the
// selection, so the text just saved is what gets encrypted. False when
// the command stops (Yes, then no save).
bool saveBeforeEncrypting(ui::Shell& shell)
{
    const SaveOutcome saved = askSaveIfChanged(shell);
    if (!saved.savedAs.empty()) {
        shell.state().selection = jobs::Selection::single(saved.savedAs);
        shell.showSelection();
        selectionChanged(shell);
    }
    return saved.goOn;
}

// After a command: a shown notepad reloads, a ticked backup is reset.
void finish(ui::Shell& shell, const jobs::Selection& selection)
{
    if (shell.notepadPort().shown() && !selection.empty())
        shell.notepadPort().reload(selection.paths().back());
    // Unticking runs the box's own handling, which switches the option off.
    if (shell.state().backup)
        setBackupBox(shell, false);
}

// The closing box: "<WHAT> OF <FILES> COMPLETE.", or how many failed.
void complete(ui::Shell& shell, const char* what, const jobs::Selection& selection, const jobs::LoopOutcome& outcome)
{
    // The names as they are on disk, beside the capital words.
    const QString files = ui::quotedSelection(selection);
    if (outcome.failed == 0) {
        shell.prompter().message(shell.dialogParent(), Prompter::Icon::Information, ui::kMessageTitle,
                                 QStringLiteral("%1 OF %2 COMPLETE.").arg(what, files), Prompter::Buttons::Ok);
        return;
    }
    // Each failure has had its own box; the close must not claim success.
    shell.prompter().message(shell.dialogParent(), Prompter::Icon::Exclamation, ui::kMessageTitle,
                             QStringLiteral("%1 OF %2 NOT COMPLETE: %3 OF %4 FILES FAILED.")
                                 .arg(what, files)
                                 .arg(outcome.failed)
                                 .arg(selection.names.size()),
                             Prompter::Buttons::Ok);
}

void stopBox(ui::Shell& shell, const QString& text)
{
    shell.prompter().message(shell.dialogParent(), Prompter::Icon::Stop, ui::kMessageTitle, text,
                             Prompter::Buttons::Ok);
}

// The passphrase dialog's text as UTF-8 in locked memory; null when the
// user aborted. The window repaints before the work starts.
std::shared_ptr<const age::Secret> askPassphrase(ui::Shell& shell)
{
    QString text = shell.prompter().passphrase(shell.dialogParent());
    shell.yieldToEvents(10);
    if (text.isEmpty())
        return nullptr;
    return std::make_shared<const age::Secret>(takeSecret(text));
}

// Of what was found for each file of `before`, what belongs to the files
// `after` kept of it (in order, a part of it).
template <class T>
void keepFor(const jobs::Selection& before, const jobs::Selection& after, std::vector<T>& each)
{
    std::vector<T> kept;
    std::size_t j = 0;
    for (std::size_t i = 0; i < before.names.size() && j < after.names.size(); ++i)
        if (before.names[i] == after.names[j]) {
            kept.push_back(std::move(each[i]));
            ++j;
        }
    each = std::move(kept);
}

// What the look found on disk about a file, beside its format.
struct Around {
    // The name the file would take (NAME.age, or NAME from it), held already.
    std::optional<std::filesystem::path> newNameTaken;
    // Keeping its backup under its default name would replace a file the
    // user has (a conversion's backup, or the backup option's).
    bool backupTaken = false;
};

// The one look at each file of the files in hand, in their order.
struct Looks {
    std::vector<jobs::FileRecognition> found;
    std::vector<Around> around;

    void keep(const jobs::Selection& before, const jobs::Selection& after)
    {
        keepFor(before, after, found);
        keepFor(before, after, around);
    }
};

// The files of `selection` but those at the indexes `skipped`.
jobs::Selection without(const jobs::Selection& selection, const std::vector<bool>& skipped)
{
    jobs::Selection kept = selection;
    kept.names.clear();
    for (std::size_t i = 0; i < selection.names.size(); ++i)
        if (!skipped[i])
            kept.names.push_back(selection.names[i]);
    return kept;
}

// A question about one file of the selection before anything is done, in
// the shape of the backup option's: Enter answers No, which destroys
// nothing. For one file No ends the command; for several it skips that
// file, and Cancel ends the command.
enum class Verdict { Go, Skip, End };
Verdict askAboutFile(ui::Shell& shell, bool several, Prompter::Icon icon, const QString& text)
{
    const Prompter::Answer a = shell.prompter().message(shell.dialogParent(), icon, ui::kMessageTitle, text,
                                                        several ? Prompter::Buttons::YesNoCancel : Prompter::Buttons::YesNo,
                                                        Prompter::Answer::No);
    if (a == Prompter::Answer::Yes)
        return Verdict::Go;
    return several && a == Prompter::Answer::No ? Verdict::Skip : Verdict::End;
}

// A wrong legacy password cannot be detected, so every legacy file is kept
// under its backup name; one the user has there is only replaced when they
// say so. Gives the files to convert; nothing when the user cancelled.
std::optional<jobs::Selection> confirmConversionBackups(ui::Shell& shell, const jobs::Selection& selection,
                                                       const std::vector<Around>& around)
{
    const auto paths = selection.paths();
    std::vector<bool> skipped(paths.size(), false);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!around[i].backupTaken)
            continue;
        const std::string name = jobs::defaultBackupName(paths[i].string());
        const Verdict v =
            askAboutFile(shell, selection.multiple(), Prompter::Icon::Question,
                         QStringLiteral("%1 ALREADY EXISTS. REPLACE IT WITH THE LEGACY FILE %2?")
                             .arg(ui::quotedName(name), ui::quotedName(paths[i].native())));
        if (v == Verdict::End)
            return std::nullopt;
        skipped[i] = v == Verdict::Skip;
    }
    return without(selection, skipped);
}

// An encryption of a file that is already encrypted goes ahead only when
// the user says so, as the command line's only with --force. Leaves the
// files to encrypt, with their looks; false when the user cancelled.
bool confirmEncryptingAgain(ui::Shell& shell, jobs::Selection& files, Looks& looks)
{
    const std::vector<jobs::FileRecognition>& found = looks.found;
    const auto paths = files.paths();
    std::vector<bool> skipped(paths.size(), false);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (found[i].kind != jobs::FileRecognition::Kind::Accepted)
            continue;
        const Verdict v = askAboutFile(
            shell, files.multiple(), Prompter::Icon::Exclamation,
            QStringLiteral("%1 IS ALREADY ENCRYPTED (%2). ENCRYPT IT AGAIN?")
                .arg(ui::quotedName(paths[i].native()),
                     QString::fromUtf8(found[i].format->name().data(), static_cast<qsizetype>(found[i].format->name().size()))
                         .toUpper()));
        if (v == Verdict::End)
            return false;
        skipped[i] = v == Verdict::Skip;
    }
    const jobs::Selection before = files;
    files = without(files, skipped);
    looks.keep(before, files);
    return true;
}

// The name `file` would take (NAME.age, or NAME from it) when something
// holds it already: the job would refuse it, so the file is left out first.
std::optional<std::filesystem::path> takenNewName(const FileCommand& command, const std::filesystem::path& file,
                                                  const jobs::FileRecognition& found)
{
    // A file that could not be looked at fails in its job, for its own reason.
    if (!command.renames || found.kind == jobs::FileRecognition::Kind::Failed)
        return std::nullopt;
    const jobs::FileFormat* format = nullptr;
    if (command.kind == Kind::Encrypt)
        format = jobs::formatFor(command.mode);
    else if (command.kind == Kind::Convert)
        format = &jobs::ageFormat();
    else if (found.kind == jobs::FileRecognition::Kind::Accepted)
        format = found.format;
    if (format == nullptr)
        return std::nullopt;
    const auto renamed = jobs::renamedOutput(
        file, *format, command.kind == Kind::Decrypt ? cipher::Direction::Decrypt : cipher::Direction::Encrypt);
    std::error_code ec;
    if (!renamed || !std::filesystem::exists(std::filesystem::symlink_status(*renamed, ec)))
        return std::nullopt;
    return renamed;
}

// Whether keeping a legacy file under its default backup name, as a
// conversion does, would replace a non-empty file.
bool conversionBackupTaken(const std::filesystem::path& file)
{
    const std::string name = jobs::defaultBackupName(file.string());
    struct stat st{};
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size != 0;
}

// The one look at each file, on a worker while the window lives: its
// format, whether its new name is taken, and whether its backup would
// replace a file. The questions after it take what it found. Nothing when
// the user closed the program meanwhile.
std::optional<Looks> lookAtFiles(ui::Shell& shell, const FileCommand& command, const jobs::Selection& files)
{
    const auto paths = files.paths();
    Looks looks;
    looks.found.resize(paths.size());
    looks.around.resize(paths.size());
    const jobs::BackupChoice backup = backupChoice(shell.state());
    const bool convert = command.kind == Kind::Convert;
    // Only default names are asked about: a name the user typed was
    // confirmed when the option was switched on.
    const bool defaultBackups = !convert && backup.keep && backup.name.empty();
    Env& env = shell.fileEnv();
    const bool lookedAtAll = lookOnWorker(shell, files, {shell.state().shareCpu}, [&](std::size_t i) {
        looks.found[i] = jobs::recogniseFile(paths[i], env);
        looks.around[i].newNameTaken = takenNewName(command, paths[i], looks.found[i]);
        if (convert)
            looks.around[i].backupTaken = conversionBackupTaken(paths[i]);
        else if (defaultBackups)
            looks.around[i].backupTaken = jobs::defaultBackupNameTaken(paths[i]);
    });
    if (!lookedAtAll)
        return std::nullopt;
    return looks;
}

// Files the command cannot take (not encrypted, too short, already an age
// file for a conversion; whose new name is taken) are said at once, in one stop box naming each,
// before any secret is asked, and left out. True when the selection's last
// file was one of them.
bool refuseUpFront(ui::Shell& shell, const FileCommand& command, jobs::Selection& files, Looks& looks)
{
    const std::vector<jobs::FileRecognition>& found = looks.found;
    const auto paths = files.paths();
    std::vector<bool> refused(paths.size(), false);
    QStringList lines;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        QString why;
        if (command.kind != Kind::Encrypt && found[i].kind == jobs::FileRecognition::Kind::Refused)
            why = ui::shownBytes(found[i].message);
        else if (command.kind == Kind::Convert && !jobs::convertible(found[i]))
            why = ui::shownBytes(jobs::kNotLegacyRefusal);
        else if (const auto& taken = looks.around[i].newNameTaken)
            why = QStringLiteral("ITS NEW NAME %1 IS TAKEN. THE FILE IS LEFT AS IT IS.").arg(ui::quotedName(taken->native()));
        if (why.isEmpty())
            continue;
        refused[i] = true;
        lines << ui::quotedName(paths[i].native()) + QStringLiteral(": ") + why;
    }
    if (lines.isEmpty())
        return false;
    // A box stays within the screen: past a screenful the rest are counted.
    constexpr qsizetype kMostLines = 20;
    if (lines.size() > kMostLines) {
        const qsizetype more = lines.size() - (kMostLines - 1);
        lines.erase(lines.begin() + (kMostLines - 1), lines.end());
        lines << QStringLiteral("AND %1 MORE FILES.").arg(more);
    }
    stopBox(shell, lines.join(QLatin1Char('\n')));
    const jobs::Selection before = files;
    files = without(files, refused);
    looks.keep(before, files);
    return refused.back();
}

// The files to work on and how their backups are kept; nothing when the
// user gave up.
struct Plan {
    jobs::Selection files;
    jobs::BackupChoice backup;
};

std::optional<Plan> backupQuestions(ui::Shell& shell, const FileCommand& command, const jobs::Selection& selection,
                                    const std::vector<Around>& around)
{
    Plan plan;
    if (command.kind == Kind::Convert) {
        std::optional<jobs::Selection> files = confirmConversionBackups(shell, selection, around);
        if (!files || files->empty())
            return std::nullopt;
        plan.backup.keep = true;
        plan.files = std::move(*files);
        return plan;
    }
    plan.backup = backupChoice(shell.state());
    std::optional<jobs::Selection> files = selection;
    if (plan.backup.keep && plan.backup.name.empty()) {
        if (selection.multiple()) {
            files = confirmDefaultBackups(shell, selection, [&](std::size_t i) { return around[i].backupTaken; });
        } else if (around.front().backupTaken) {
            // One file left of several, whose default name the user was
            // not asked about yet.
            const auto a = askOverwriteBackup(shell, jobs::defaultBackupName(selection.paths().front().native()));
            if (a != Prompter::Answer::Yes)
                return std::nullopt;
        }
    }
    if (!files || files->empty())
        return std::nullopt;
    plan.files = std::move(*files);
    return plan;
}

// Of `selection`, the files refused (not in `looked`) and those kept to
// the end (in `kept`): what the user did not skip.
jobs::Selection namedFiles(const jobs::Selection& selection, const jobs::Selection& looked, const jobs::Selection& kept)
{
    jobs::Selection named = selection;
    named.names.clear();
    std::size_t l = 0, k = 0;
    for (const std::string& name : selection.names) {
        const bool wasLooked = l < looked.names.size() && looked.names[l] == name;
        const bool wasKept = wasLooked && k < kept.names.size() && kept.names[k] == name;
        l += wasLooked;
        k += wasKept;
        if (!wasLooked || wasKept)
            named.names.push_back(name);
    }
    return named;
}

// What the command asks for: an encryption what its format needs, the
// others what their files' formats say.
jobs::SecretNeeds needsOf(const FileCommand& command, const std::vector<jobs::FileRecognition>& found)
{
    if (command.kind == Kind::Encrypt) {
        const jobs::FileFormat* format = jobs::formatFor(command.mode);
        return format ? format->encryptionNeeds() : jobs::SecretKind::LegacyPassword;
    }
    // Files whose look failed (gone, unreadable) need nothing: their jobs say why.
    return command.kind == Kind::Decrypt ? jobs::decryptionNeeds(found) : jobs::conversionNeeds(found);
}

// The secrets of one command; the legacy codes are wiped when it goes.
struct Secrets {
    Secrets() = default;
    Secrets(const Secrets&) = delete;
    Secrets& operator=(const Secrets&) = delete;
    ~Secrets() { secureZero(codes); }
    std::vector<std::uint8_t> codes;  // the legacy password's
    jobs::KeyOptions options;
};

// Each secret in its own words: the identities first, which need no
// question, then the legacy password, then the passphrase. The window
// repaints after the last dialog. False when one is missing or cancelled.
bool askSecrets(ui::Shell& shell, const FileCommand& command, jobs::SecretNeeds needs, Secrets& out)
{
    using jobs::SecretKind;
    // With recipients kept, a command that writes age files asks which way
    // they are sealed; to the recipients, no passphrase is asked (a
    // conversion still asks its legacy password).
    if (command.kind != Kind::Decrypt && command.mode == cipher::Mode::Age) {
        auto recipients = chosenRecipients(shell);
        if (!recipients)
            return false;
        out.options.recipients = std::move(*recipients);
        if (!out.options.recipients.empty())
            needs = needs.without(SecretKind::Passphrase);
    }
    if (needs.has(SecretKind::Identities)) {
        auto identities = chosenIdentities(shell);
        if (!identities)
            return false;
        if (!*identities) {
            stopBox(shell, QStringLiteral("AN AGE FILE OF THE SELECTION IS ENCRYPTED TO A RECIPIENT. CHOOSE ITS "
                                          "IDENTITY FILE UNDER OPTIONS, \"age Identity File...\", FIRST. NOTHING WAS "
                                          "CHANGED."));
            return false;
        }
        out.options.identities = *identities;
    }
    if (needs.has(SecretKind::LegacyPassword)) {
        auto codes =
            askPasswordCodes(shell, needs.has(SecretKind::Passphrase) ? 0 : 10, command.kind == Kind::Convert);
        if (!codes)
            return false;
        out.codes = std::move(*codes);
    }
    if (needs.has(SecretKind::Passphrase)) {
        out.options.passphrase = askPassphrase(shell);
        if (!out.options.passphrase)
            return false;
    }
    // What a command writes is judged before any file: a password that
    // changes nothing, a passphrase that is a public key. A conversion
    // writes with the passphrase or the recipients alone.
    if (command.kind != Kind::Decrypt) {
        const Status refused = jobs::encryptionKeyRefusal(
            command.mode, command.kind == Kind::Encrypt ? std::span<const std::uint8_t>(out.codes) : std::span<const std::uint8_t>(),
            out.options);
        if (!refused) {
            shell.reportError(QString::fromStdString(refused.message()));
            return false;
        }
    }
    return true;
}

// An encryption to age, or a decryption of age files only: the jobs whose
// key derivations make a command of many files slow.
bool ageOnly(const FileCommand& command, const std::vector<jobs::FileRecognition>& found)
{
    if (command.kind == Kind::Encrypt)
        return command.mode == cipher::Mode::Age;
    if (command.kind != Kind::Decrypt)
        return false;
    return std::all_of(found.begin(), found.end(), [](const jobs::FileRecognition& f) {
        return f.kind == jobs::FileRecognition::Kind::Accepted && f.format == &jobs::ageFormat();
    });
}

void conversionComplete(ui::Shell& shell, const jobs::Selection& files, const jobs::LoopOutcome& outcome)
{
    if (outcome.failed > 0 || outcome.done == 0) {
        if (!outcome.lastRefused || outcome.failed > 0)
            complete(shell, "CONVERSION", files, outcome);
        return;
    }
    const auto paths = files.paths();
    const QString kept =
        paths.size() == 1
            ? QStringLiteral("THE LEGACY FILE IS KEPT AS %1.")
                  .arg(ui::quotedName(jobs::defaultBackupName(paths.front().native())))
            : QStringLiteral("EACH LEGACY FILE IS KEPT UNDER ITS BACKUP NAME, ENDING IN TLV.");
    shell.prompter().message(shell.dialogParent(), Prompter::Icon::Information, ui::kMessageTitle,
                             QStringLiteral("CONVERSION OF %1 TO AGE COMPLETE. %2")
                                 .arg(ui::quotedSelection(files), kept),
                             Prompter::Buttons::Ok);
}

}  // namespace

void runFileCommand(ui::Shell& shell, const FileCommand& command)
{
    ui::AppState& s = shell.state();
    if (command.kind == Kind::Encrypt && !saveBeforeEncrypting(shell))
        return;
    if (s.selection.empty())
        return;
    // The one look at each file before its job: what it cannot take is said
    // first, it tells the secrets, and each job checks it against the file
    // it opens.
    jobs::Selection files = s.selection;
    std::optional<Looks> looks = lookAtFiles(shell, command, files);
    // The user closed the program meanwhile: nothing more is asked.
    if (!looks)
        return;
    bool lastRefused = false;
    if (command.kind == Kind::Encrypt && !confirmEncryptingAgain(shell, files, *looks))
        return;
    lastRefused = refuseUpFront(shell, command, files, *looks);
    const jobs::Selection looked = files;
    if (files.empty())
        return;
    std::optional<Plan> plan = backupQuestions(shell, command, files, looks->around);
    if (!plan)
        return;
    looks->keep(looked, plan->files);
    const std::vector<jobs::FileRecognition>& found = looks->found;
    // The closing box names the files the user chose to work on, refused
    // ones among them, as it always named the whole selection.
    const jobs::Selection named =
        command.kind == Kind::Encrypt ? plan->files : namedFiles(s.selection, looked, plan->files);
    Secrets secrets;
    if (!askSecrets(shell, command, needsOf(command, found), secrets))
        return;

    shell.showWorking();
    BoxReporter reporter(shell);
    secrets.options.scryptBudget = s.scryptBudget.get();
    files = plan->files;
    Env& env = shell.fileEnv();
    // The keys are made, the files done and their directories synced on the
    // worker; the window stays alive meanwhile.
    const bool shareCpu = s.shareCpu;  // the state is the window's thread's
    jobs::LoopOutcome outcome = runOnWorker(shell, reporter, files, {shareCpu}, [&](jobs::Reporter& r) {
        const jobs::CommandKeys keys(secrets.codes, secrets.options);
        secureZero(secrets.codes);
        // Several age files run side by side, as the command line runs them,
        // unless the user asked to leave the processor to other programs.
        if (!shareCpu && ageOnly(command, found) && jobs::mayRunSideBySide(files, plan->backup, env))
            return jobs::runSideBySide(
                files, found, jobs::sideBySideThreads(), keys, env, r,
                [&](const jobs::Selection& one, std::span<const jobs::FileRecognition> look, jobs::Reporter& rr,
                    const jobs::LoopContext& c) {
                    jobs::LoopContext named = c;
                    named.renames = command.renames;
                    return command.kind == Kind::Encrypt ? jobs::encryptFiles(one, command.mode, plan->backup, rr, named)
                                                         : jobs::decryptFiles(one, plan->backup, rr, named, look);
                });
        jobs::DirectorySyncs syncs;
        jobs::LoopContext context{keys, syncs, env, {}};
        // Encrypted files take their format's name (NAME.age), and give it up.
        context.renames = command.renames;
        jobs::LoopOutcome out;
        switch (command.kind) {
        case Kind::Encrypt:
            // An encryption's looks only found what is encrypted already.
            out = jobs::encryptFiles(files, command.mode, plan->backup, r, context);
            break;
        case Kind::Decrypt:
            out = jobs::decryptFiles(files, plan->backup, r, context, found);
            break;
        case Kind::Convert:
            out = jobs::convertFiles(files, plan->backup, r, context, found);
            break;
        }
        syncs.syncAll(env);
        return out;
    });
    outcome.lastRefused = lastRefused || outcome.lastRefused;
    if (shell.endRequested()) {
        // Nothing more to say: the program ends as soon as this returns.
        shell.hideWorking();
        return;
    }
    // Files that took new names (NAME.age) stay selected under them.
    if (!reporter.renames().empty()) {
        files = jobs::renamedSelection(files, reporter.renames());
        s.selection = jobs::renamedSelection(s.selection, reporter.renames());
        shell.showSelection();
    }
    finish(shell, files);
    if (!reporter.renames().empty())
        selectionChanged(shell);
    switch (command.kind) {
    case Kind::Encrypt:
        shell.prompter().beep();
        shell.hideWorking();
        complete(shell, "ENCRYPTION", named, outcome);
        break;
    case Kind::Decrypt:
        shell.hideWorking();
        if (!outcome.lastRefused)
            complete(shell, "DECRYPTION", named, outcome);
        break;
    case Kind::Convert:
        shell.hideWorking();
        conversionComplete(shell, named, outcome);
        break;
    }
}

}  // namespace talvorin::app::commands
