#include <QAction>
#include <QCheckBox>

#include "app/commands/commands.h"
#include "app/form1.h"
#include "app/prompter.h"
#include "jobs/backupname.h"

namespace talvorin::app::commands {

namespace {

constexpr const char* kMultipleNote = "MULTIPLE FILES SELECTED, WILL USE DEFAULT BACKUP NAMES.";
constexpr const char* kInputTitle = "INPUT BACKUP FILENAME";
constexpr const char* kInputPrompt =
    "The displayed filename is the default backup filename. Click O.K to accept, edit textbox to "
    "indicate different filename, or click cancel to abort.";

void switchOn(Form1& w)
{
    w.state().backup = true;
    w.state().backupChosenFor = w.state().selection;
    w.ui().mnubackupfile->setChecked(true);
}

}  // namespace

void backupChanged(Form1& w, bool ticked)
{
    AppState& s = w.state();
    Prompter& p = w.prompter();
    p.beep();
    w.ui().mnubackupfile->setChecked(false);
    s.backup = false;
    s.backupName.clear();
    if (!ticked)
        return;
    if (s.selection.empty()) {
        w.setBackupTicked(false);
        return;
    }
    if (s.selection.multiple()) {
        p.message(&w, Prompter::Icon::Information, kMessageTitle, kMultipleNote, Prompter::Buttons::Ok);
        switchOn(w);
        return;
    }

    const std::string file = s.selection.paths().front().string();
    const QString defaultName = QString::fromStdString(jobs::defaultBackupName(file));
    for (;;) {
        const QString answer = p.input(&w, kInputTitle, kInputPrompt, defaultName);
        if (answer.isEmpty()) {
            w.setBackupTicked(false);
            return;
        }
        const auto check = jobs::checkBackupName(answer.toStdString(), file);
        if (check.kind == jobs::BackupNameCheck::Kind::Unusable) {
            w.reportError(QString::fromStdString(check.message));
            continue;
        }
        s.backupName = QString::fromStdString(check.resolved.string());
        if (check.kind == jobs::BackupNameCheck::Kind::ExistsNonEmpty) {
            const auto a = p.message(&w, Prompter::Icon::Exclamation, kMessageTitle,
                                     answer.toUpper() + " ALREADY EXISTS, OVERWRITE?",
                                     Prompter::Buttons::YesNoCancel);
            if (a == Prompter::Answer::No) {
                s.backupName.clear();
                continue;
            }
            if (a != Prompter::Answer::Yes) {
                s.backupName.clear();
                w.setBackupTicked(false);
                return;
            }
        }
        switchOn(w);
        return;
    }
}

void selectionChanged(Form1& w)
{
    AppState& s = w.state();
    // A backup name belongs to the files it was chosen for.
    if (w.ui().backupcheck->isChecked() && s.selection != s.backupChosenFor)
        backupChanged(w, true);
}

}  // namespace talvorin::app::commands
