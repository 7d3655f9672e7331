#include "app/commands/commands.h"
#include "jobs/backupname.h"
#include "ui/shell.h"
#include "ui/shownnames.h"

namespace talvorin::app::commands {

namespace {

using ui::Prompter;

constexpr const char* kMultipleNote = "MULTIPLE FILES SELECTED, WILL USE DEFAULT BACKUP NAMES.";
constexpr const char* kInputTitle = "INPUT BACKUP FILENAME";
constexpr const char* kInputPrompt =
    "The displayed filename is the default backup filename. Click O.K to accept, edit textbox to "
    "indicate different filename, or click cancel to abort.";

void switchOn(ui::Shell& shell)
{
    ui::AppState& s = shell.state();
    s.backup = true;
    s.backupChosenFor = s.selection;
    shell.showBackupOption(true);
}

}  // namespace

void backupBoxChanged(ui::Shell& shell, bool ticked)
{
    ui::AppState& s = shell.state();
    Prompter& p = shell.prompter();
    QWidget* parent = shell.dialogParent();
    p.beep();
    s.backup = false;
    s.backupName.clear();
    shell.showBackupOption(ticked);
    if (!ticked)
        return;
    if (s.selection.empty()) {
        setBackupBox(shell, false);
        return;
    }
    if (s.selection.multiple()) {
        p.message(parent, Prompter::Icon::Information, ui::kMessageTitle, kMultipleNote, Prompter::Buttons::Ok);
        switchOn(shell);
        return;
    }

    const std::string file = s.selection.paths().front().string();
    const QString defaultName = QString::fromStdString(jobs::defaultBackupName(file));
    for (;;) {
        const QString answer = p.input(parent, kInputTitle, kInputPrompt, defaultName);
        if (answer.isEmpty()) {
            setBackupBox(shell, false);
            return;
        }
        const auto check = jobs::checkBackupName(answer.toStdString(), file);
        if (check.kind == jobs::BackupNameCheck::Kind::Unusable) {
            shell.reportError(QString::fromStdString(check.message));
            continue;
        }
        s.backupName = QString::fromStdString(check.resolved.string());
        if (check.kind == jobs::BackupNameCheck::Kind::ExistsNonEmpty) {
            const auto a = p.message(parent, Prompter::Icon::Exclamation, ui::kMessageTitle,
                                     ui::shownName(answer).toUpper() + " ALREADY EXISTS, OVERWRITE?",
                                     Prompter::Buttons::YesNoCancel, Prompter::Answer::No);
            if (a == Prompter::Answer::No) {
                s.backupName.clear();
                continue;
            }
            if (a != Prompter::Answer::Yes) {
                s.backupName.clear();
                setBackupBox(shell, false);
                return;
            }
        }
        switchOn(shell);
        return;
    }
}

void setBackupBox(ui::Shell& shell, bool ticked)
{
    shell.showBackupOption(ticked);
    backupBoxChanged(shell, ticked);
}

void backupMenuChosen(ui::Shell& shell)
{
    setBackupBox(shell, !shell.state().backup);
}

void selectionChanged(ui::Shell& shell)
{
    const ui::AppState& s = shell.state();
    // A backup name belongs to the files it was chosen for.
    if (s.backup && s.selection != s.backupChosenFor)
        backupBoxChanged(shell, true);
}

}  // namespace talvorin::app::commands
