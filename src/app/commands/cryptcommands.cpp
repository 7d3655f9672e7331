#include "app/commands/backupquestion.h"
#include "app/commands/commands.h"
#include "app/commands/cryptsteps.h"
#include "app/commands/passwordquestion.h"
#include "app/commands/savequestion.h"
#include "cipher/keytable.h"
#include "cipher/password.h"
#include "common/securezero.h"
#include "jobs/filecommands.h"
#include "ui/shell.h"
#include "ui/zerosecret.h"
#include "ui/shownnames.h"

namespace talvorin::app::commands {

using ui::Prompter;

void BoxReporter::refused(const std::filesystem::path&, const std::string& message)
{
    shell_.prompter().message(shell_.dialogParent(), Prompter::Icon::Stop, ui::kMessageTitle,
                              QString::fromStdString(message), Prompter::Buttons::Ok);
}

void BoxReporter::failed(const std::filesystem::path&, const std::string& message)
{
    shell_.reportError(QString::fromStdString(message));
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
        shell_.showJobProgress(QString::fromStdString(file.string()), index, count, done, total);
}

bool saveBeforeEncrypting(ui::Shell& shell)
{
    const SaveOutcome saved = askSaveIfChanged(shell);
    if (!saved.savedAs.isEmpty()) {
        shell.state().selection = jobs::Selection::single(saved.savedAs.toStdString());
        shell.showSelection();
        selectionChanged(shell);
    }
    return saved.goOn;
}

jobs::YieldHook yieldHook(ui::Shell& shell)
{
    if (!shell.state().shareCpu)
        return {};
    return [&shell] { shell.yieldToEvents(1); };
}

jobs::BackupChoice backupChoice(const ui::AppState& s)
{
    jobs::BackupChoice b;
    b.keep = s.backup && s.backupChosenFor == s.selection;
    if (b.keep && !s.selection.multiple())
        b.name = s.backupName.toStdString();
    return b;
}

// After either command: a shown notepad reloads, a ticked backup is reset.
void finish(ui::Shell& shell, const jobs::Selection& selection)
{
    if (shell.notepadPort().shown() && !selection.empty())
        shell.notepadPort().reload(QString::fromStdString(selection.paths().back().string()));
    // Unticking runs the box's own handling, which switches the option off.
    if (shell.state().backup)
        setBackupBox(shell, false);
}

void complete(ui::Shell& shell, const char* what, const jobs::Selection& selection,
              const jobs::LoopOutcome& outcome)
{
    const QString files = ui::listedSelection(selection).toUpper();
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

namespace {

struct Run : jobs::LoopOutcome {
    jobs::Selection files;  // the files the loop was given
};

// Both commands from the backup questions to the reset after the last file;
// nothing when the command ends before any work, or when the program is
// closing.
template <class Loop>
std::optional<Run> runOnSelection(ui::Shell& shell, Loop loop, std::optional<cipher::Mode> encryptMode = std::nullopt)
{
    ui::AppState& s = shell.state();
    if (s.selection.empty())
        return std::nullopt;
    const jobs::BackupChoice backup = backupChoice(s);
    std::optional<jobs::Selection> files = backup.keep ? confirmDefaultBackups(shell, s.selection) : s.selection;
    if (!files || files->empty())
        return std::nullopt;
    auto codes = askPasswordCodes(shell, 10);
    if (!codes)
        return std::nullopt;
    if (encryptMode && refusedForEncryption(shell, *codes, *encryptMode)) {
        secureZero(*codes);
        return std::nullopt;
    }

    shell.showWorking();
    BoxReporter reporter(shell);
    const auto outcome = loop(*files, *codes, backup, reporter, yieldHook(shell));
    secureZero(*codes);
    if (shell.endRequested()) {
        // Nothing more to say: the program ends as soon as this returns.
        shell.hideWorking();
        return std::nullopt;
    }
    finish(shell, *files);
    return Run{outcome, std::move(*files)};
}

}  // namespace

void encrypt(ui::Shell& shell)
{
    ui::AppState& s = shell.state();
    if (!saveBeforeEncrypting(shell))
        return;
    const cipher::Mode mode = s.mode;
    const auto outcome = runOnSelection(shell, [mode, &shell](const auto& selection, const auto& codes, const auto& backup,
                                                      auto& reporter, const auto& yield) {
        return jobs::encryptFiles(selection, codes, mode, backup, reporter, shell.fileEnv(), yield);
    }, mode);
    if (!outcome)
        return;
    shell.prompter().beep();
    shell.hideWorking();
    complete(shell, "ENCRYPTION", outcome->files, *outcome);
}

void decrypt(ui::Shell& shell)
{
    // A selection with age files among them takes the passphrase and the
    // identity file too.
    if (selectionHasAgeFiles(shell.state().selection)) {
        decryptWithAge(shell);
        return;
    }
    const auto outcome = runOnSelection(shell, [&shell](const auto& selection, const auto& codes, const auto& backup,
                                                  auto& reporter, const auto& yield) {
        return jobs::decryptFiles(selection, codes, backup, reporter, shell.fileEnv(), yield);
    });
    if (!outcome)
        return;
    shell.hideWorking();
    if (!outcome->lastRefused)
        complete(shell, "DECRYPTION", outcome->files, *outcome);
}

}  // namespace talvorin::app::commands
