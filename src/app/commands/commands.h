#pragma once

#include <QStringList>

#include <string>
#include <vector>

// The main window's commands. Each takes the shell it runs in and talks to
// nothing else; the caller runs it through the command guard.

namespace talvorin::jobs {
struct Selection;
}
namespace talvorin::ui {
class Shell;
}

namespace talvorin::app::commands {

void open(ui::Shell& shell);
// Files named outside the dialog (the command line, a drop from the file
// manager) become the selection by the dialog's rule, after the save
// question; files that cannot be selected together are reported and the
// selection stays as it was. The names are bytes, as the system gave them.
// True when the files are now the selection.
bool openGivenFiles(ui::Shell& shell, const std::vector<std::string>& files);
void encrypt(ui::Shell& shell);
void decrypt(ui::Shell& shell);
// CLOSE and "Close File": nothing selected, an empty untitled notepad.
void closeFile(ui::Shell& shell, bool fromCloseButton);
// SAVE: the main-window save of the notepad's text.
void save(ui::Shell& shell);

// The BACKUP FILE box has been ticked or unticked, by the user or by the
// program; runs the backup dialogue and leaves the outcome in AppState.
void backupBoxChanged(ui::Shell& shell, bool ticked);
// The program ticks or unticks the box itself; as after a click, the box's
// handling runs (and beeps) again.
void setBackupBox(ui::Shell& shell, bool ticked);
// The menu twin "Backup File": flips the box, whose handling then runs.
void backupMenuChosen(ui::Shell& shell);
// What the open dialog's answer leads to: the selection shown, the notepad
// loading a single file, the backup name reset.
void select(ui::Shell& shell, jobs::Selection selection);
// A new selection invalidates a backup name chosen for the old one.
void selectionChanged(ui::Shell& shell);
// Files left the selection (closed, deleted, wiped): `remaining` becomes
// the selection and is shown, a shown notepad's text goes without a
// question (with the CLOSE button's caption when `closeButtonCaption`),
// and the backup option is checked against what remains.
void selectionEnded(ui::Shell& shell, jobs::Selection remaining, bool closeButtonCaption = false);

// "Delete File" and the file label dragged onto the trash can.
void deleteFiles(ui::Shell& shell);
// DATA WIPE and "Data Wipe".
void dataWipe(ui::Shell& shell);

}  // namespace talvorin::app::commands
