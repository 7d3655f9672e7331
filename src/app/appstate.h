#pragma once

#include <QString>

#include "cipher/keytable.h"
#include "jobs/selection.h"

namespace talvorin::app {

// Everything the program's windows share for one run. Owned by the main
// window and handed to the others by reference; never saved.
struct AppState {
    // What the mode controls show, and so what the next encryption uses.
    cipher::Mode mode = cipher::Mode::Full;
    bool shareCpu = false;

    bool backup = false;
    QString backupName;              // single file: confirmed name; several: empty
    jobs::Selection backupChosenFor; // the selection the backup was set up for

    jobs::Selection selection;
    bool multipleSelection() const { return selection.multiple(); }

    // Notepad (built in its own window).
    bool notepadShown = false;
    bool notepadChanged = false;

    QString programDirectory;  // ends in '/'

    // Set while a command runs, from its first question to its last message:
    // every other command is ignored meanwhile.
    bool busy = false;
};

}  // namespace talvorin::app
