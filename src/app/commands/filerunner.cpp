#include "app/commands/filerunner.h"

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <vector>

#include "age/secret.h"
#include "app/commands/agecommands.h"
#include "app/commands/backupquestion.h"
#include "app/commands/commands.h"
#include "app/commands/passwordquestion.h"
#include "app/commands/savequestion.h"
#include "common/securezero.h"
#include "jobs/backupname.h"
#include "jobs/filecommands.h"
#include "jobs/selection.h"
#include "ui/shell.h"
#include "ui/shownnames.h"
#include "ui/zerosecret.h"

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

void BoxReporter::progress(const std::filesystem::path& file, std::size_t index, std::size_t count,
                           std::uint64_t done, std::uint64_t total)
{
    if (shell_.state().shareCpu)
        shell_.showJobProgress(ui::shownBytes(file.native()), index, count, done, total);
}

jobs::BackupChoice backupChoice(const ui::AppState& s)
{
    jobs::BackupChoice b;
    b.keep = s.backup && s.backupChosenFor == s.selection;
    if (b.keep && !s.selection.multiple())
        b.name = s.backupName.toStdString();
    return b;
}

namespace {

// The save question before an encryption; a file saved now becomes the
// selection, so the text just saved is what gets encrypted.
void saveBeforeEncrypting(ui::Shell& shell)
{
    const SaveOutcome saved = askSaveIfChanged(shell);
    if (!saved.savedAs.isEmpty()) {
        shell.state().selection = jobs::Selection::single(saved.savedAs.toStdString());
        shell.showSelection();
        selectionChanged(shell);
    }
}

// The window's yields for a sharing job; empty without CPU sharing.
jobs::YieldHook yieldHook(ui::Shell& shell)
{
    if (!shell.state().shareCpu)
        return {};
    return [&shell] { shell.yieldToEvents(1); };
}

// After a command: a shown notepad reloads, a ticked backup is reset.
void finish(ui::Shell& shell, const jobs::Selection& selection)
{
    if (shell.notepadPort().shown() && !selection.empty())
        shell.notepadPort().reload(QString::fromStdString(selection.paths().back().string()));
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
    QByteArray utf8 = text.toUtf8();
    ui::zeroSecret(text);
    auto secret = std::make_shared<const age::Secret>(age::Secret::copyOf(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(utf8.constData()),
                                      static_cast<std::size_t>(utf8.size()))));
    ui::zeroSecret(utf8);
    return secret;
}

// A wrong legacy password cannot be detected, so every legacy file is kept
// under its backup name; one the user has there is only replaced when they
// say so. False when the user did not.
bool confirmConversionBackups(ui::Shell& shell, const jobs::Selection& selection)
{
    for (const auto& path : selection.paths()) {
        const std::string name = jobs::defaultBackupName(path.string());
        struct stat st{};
        if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
            continue;
        const auto answer = shell.prompter().message(
            shell.dialogParent(), Prompter::Icon::Question, ui::kMessageTitle,
            QStringLiteral("%1 ALREADY EXISTS. REPLACE IT WITH THE LEGACY FILE %2?")
                .arg(ui::quotedName(name), ui::quotedName(path.native())),
            Prompter::Buttons::YesNo);
        if (answer != Prompter::Answer::Yes)
            return false;
    }
    return true;
}

// The files to work on and how their backups are kept; nothing when the
// user gave up.
struct Plan {
    jobs::Selection files;
    jobs::BackupChoice backup;
};

std::optional<Plan> backupQuestions(ui::Shell& shell, const FileCommand& command, const jobs::Selection& selection)
{
    Plan plan;
    if (command.kind == Kind::Convert) {
        if (!confirmConversionBackups(shell, selection))
            return std::nullopt;
        plan.backup.keep = true;
        plan.files = selection;
        return plan;
    }
    plan.backup = backupChoice(shell.state());
    std::optional<jobs::Selection> files = plan.backup.keep ? confirmDefaultBackups(shell, selection) : selection;
    if (!files || files->empty())
        return std::nullopt;
    plan.files = std::move(*files);
    return plan;
}

bool anyAccepted(const std::vector<jobs::FileRecognition>& found)
{
    for (const jobs::FileRecognition& f : found)
        if (f.kind == jobs::FileRecognition::Kind::Accepted)
            return true;
    return false;
}

// What the command asks for: an encryption what its format needs, the
// others what their files' formats say.
jobs::SecretNeeds needsOf(const FileCommand& command, const std::vector<jobs::FileRecognition>& found)
{
    if (command.kind == Kind::Encrypt) {
        const jobs::FileFormat* format = jobs::formatFor(command.mode);
        return format ? format->encryptionNeeds() : jobs::SecretKind::LegacyPassword;
    }
    jobs::SecretNeeds needs =
        command.kind == Kind::Decrypt ? jobs::decryptionNeeds(found) : jobs::conversionNeeds(found);
    // With no file in any format the command still asks the password, as
    // the legacy commands always did, before each file's refusal.
    if (!anyAccepted(found))
        needs |= jobs::SecretKind::LegacyPassword;
    return needs;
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
        auto codes = askPasswordCodes(shell, needs.has(SecretKind::Passphrase) ? 0 : 10);
        if (!codes)
            return false;
        out.codes = std::move(*codes);
    }
    if (needs.has(SecretKind::Passphrase)) {
        out.options.passphrase = askPassphrase(shell);
        if (!out.options.passphrase)
            return false;
    }
    if (command.kind == Kind::Encrypt) {
        const Status refused = jobs::encryptionKeyRefusal(command.mode, out.codes, out.options);
        if (!refused) {
            shell.reportError(QString::fromStdString(refused.message()));
            return false;
        }
    }
    return true;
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
    if (command.kind == Kind::Encrypt)
        saveBeforeEncrypting(shell);
    if (s.selection.empty())
        return;
    std::optional<Plan> plan = backupQuestions(shell, command, s.selection);
    if (!plan)
        return;
    // The one look at each file before its job: it tells the secrets, and
    // each job checks it against the file it opens.
    std::vector<jobs::FileRecognition> found;
    if (command.kind != Kind::Encrypt)
        found = jobs::recogniseSelection(plan->files);
    Secrets secrets;
    if (!askSecrets(shell, command, needsOf(command, found), secrets))
        return;

    shell.showWorking();
    BoxReporter reporter(shell);
    const jobs::CommandKeys keys(secrets.codes, secrets.options);
    secureZero(secrets.codes);
    jobs::DirectorySyncs syncs;
    const jobs::LoopContext context{keys, syncs, shell.fileEnv(), yieldHook(shell)};
    const jobs::Selection& files = plan->files;
    jobs::LoopOutcome outcome;
    switch (command.kind) {
    case Kind::Encrypt:
        outcome = jobs::encryptFiles(files, command.mode, plan->backup, reporter, context);
        break;
    case Kind::Decrypt:
        outcome = jobs::decryptFiles(files, plan->backup, reporter, context, found);
        break;
    case Kind::Convert:
        outcome = jobs::convertFiles(files, plan->backup, reporter, context, found);
        break;
    }
    syncs.syncAll(shell.fileEnv());
    if (shell.endRequested()) {
        // Nothing more to say: the program ends as soon as this returns.
        shell.hideWorking();
        return;
    }
    finish(shell, files);
    switch (command.kind) {
    case Kind::Encrypt:
        shell.prompter().beep();
        shell.hideWorking();
        complete(shell, "ENCRYPTION", files, outcome);
        break;
    case Kind::Decrypt:
        shell.hideWorking();
        if (!outcome.lastRefused)
            complete(shell, "DECRYPTION", files, outcome);
        break;
    case Kind::Convert:
        shell.hideWorking();
        conversionComplete(shell, files, outcome);
        break;
    }
}

}  // namespace talvorin::app::commands
