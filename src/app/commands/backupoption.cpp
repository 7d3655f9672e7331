/*
 * Runs the backup option, from the tick of its box to the state that says whether and under which
 * name a backup is kept. The box, its menu twin and a changed selection all lead into
 * backupBoxChanged, which switches the option off, asks what it must and reaches switchOn only
 * when the answers allow it. The outcome lives in the shared AppState, together with the selection
 * it was made for, so that selectionChanged can tell when it is out of date. confirmDefaultBackups
 * stands apart: it changes no state and only narrows the selection it is given.
 */
#include "app/commands/backupquestion.h"
#include "app/commands/commands.h"
#include "jobs/backupname.h"
#include "ui/shell.h"
#include "ui/shownnames.h"

#include <QFile>

#include <set>

namespace talvorin::app::commands {

namespace {

using ui::Prompter;

constexpr const char* kMultipleNote = "MULTIPLE FILES SELECTED, WILL USE DEFAULT BACKUP NAMES.";
constexpr const char* kInputTitle = "INPUT BACKUP FILENAME";
constexpr const char* kInputPrompt =
    "The displayed filename is the default backup filename. Click O.K to accept, edit textbox to "
    "indicate different filename, or click cancel to abort.";

// For a single file the caller must have stored backupName first; for several it stays empty. The
// copied selection is what selectionChanged compares against later.
void switchOn(ui::Shell& shell)
{
    ui::AppState& s = shell.state();
    s.backup = true;
    s.backupChosenFor = s.selection;
    shell.showBackupOption(true);
}

}  // namespace

Prompter::Answer askOverwriteBackup(ui::Shell& shell, std::string_view name)
{
    return shell.prompter().message(shell.dialogParent(), Prompter::Icon::Exclamation, ui::kMessageTitle,
                                    ui::quotedName(name) + " ALREADY EXISTS, OVERWRITE?",
                                    Prompter::Buttons::YesNoCancel, Prompter::Answer::No);
}

std::optional<jobs::Selection> confirmDefaultBackups(ui::Shell& shell, const jobs::Selection& selection,
                                                     const std::function<bool(std::size_t)>& isTaken)
{
    // Holds indexes into selection.names, not names. One No drops every file listed under that
    // backup name.
    std::set<std::size_t> skipped;
    for (const jobs::TakenBackupName& taken : jobs::takenDefaultBackupNames(selection, isTaken)) {
        const Prompter::Answer a = askOverwriteBackup(shell, taken.backup.native());
        if (a == Prompter::Answer::No)
            skipped.insert(taken.files.begin(), taken.files.end());
        else if (a != Prompter::Answer::Yes)
            return std::nullopt;
    }
    if (skipped.empty())
        return selection;
    // A file whose backup would replace one the user keeps is not touched.
    jobs::Selection files = selection;
    files.names.clear();
    // With three files and No for index 1, files 0 and 2 remain in their order. No for all gives
    // an empty selection, which is distinct from the nothing returned on cancel.
    for (std::size_t i = 0; i < selection.names.size(); ++i)
        if (!skipped.count(i))
            files.names.push_back(selection.names[i]);
    return files;
}

void backupBoxChanged(ui::Shell& shell, bool ticked)
{
    ui::AppState& s = shell.state();
    Prompter& p = shell.prompter();
    QWidget* parent = shell.dialogParent();
    p.beep();
    // Off before any question, so a return on the way leaves no old name or setting behind.
    s.backup = false;
    s.backupName.clear();
    shell.showBackupOption(ticked);
    if (!ticked)
        return;
    if (s.selection.empty()) {
        // Enters this function once more with false, which beeps again and stops at the check
        // above.
        setBackupBox(shell, false);
        return;
    }
    if (s.selection.multiple()) {
        p.message(parent, Prompter::Icon::Information, ui::kMessageTitle, kMultipleNote, Prompter::Buttons::Ok);
        switchOn(shell);
        return;
    }

    const std::string file = s.selection.paths().front().string();
    // The box holds text, which cannot carry every byte of a name: it shows
    // the default as every name is shown, and that text left as it is means
    // the default's own bytes.
    const std::string defaultName = jobs::defaultBackupName(file);
    const QString shownDefault = ui::shownBytes(defaultName);
    // An unusable name or a No asks again, starting from the default and not from what was typed.
    // An empty answer ends it with the box unticked.
    for (;;) {
        const QString answer = p.input(parent, kInputTitle, kInputPrompt, shownDefault);
        if (answer.isEmpty()) {
            setBackupBox(shell, false);
            return;
        }
        const std::string name = answer == shownDefault ? defaultName : QFile::encodeName(answer).toStdString();
        const auto check = jobs::checkBackupName(name, file);
        if (check.kind == jobs::BackupNameCheck::Kind::Unusable) {
            shell.reportError(QString::fromStdString(check.message));
            continue;
        }
        // Stored before the overwrite question, so both refusals below have to clear it.
        s.backupName = check.resolved.native();
        if (check.kind == jobs::BackupNameCheck::Kind::ExistsNonEmpty) {
            const auto a = askOverwriteBackup(shell, name);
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
    // A backup name belongs to the files it was chosen for. While the
    // program is closing nothing more is asked: the option goes off.
    if (!s.backup || s.selection == s.backupChosenFor)
        return;
    // Otherwise the whole dialogue runs again for the new selection; an empty one ends with the
    // option off.
    if (shell.endRequested())
        setBackupBox(shell, false);
    else
        backupBoxChanged(shell, true);
}

}  // namespace talvorin::app::commands
