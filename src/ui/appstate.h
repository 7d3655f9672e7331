#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "cipher/keytable.h"
#include "common/memorybudget.h"
#include "common/workers.h"
#include "help/core/helphistory.h"
#include "jobs/selection.h"

namespace talvorin::ui {

// Everything the program's windows share for one run. Owned by the main
// window and handed to the others by reference; never saved.
struct AppState {
    // What the mode controls show, and so what the next encryption uses.
    cipher::Mode mode = cipher::Mode::Full;
    bool shareCpu = false;

    // The backup option. The BACKUP FILE box and its menu mark show it; they
    // never decide it.
    bool backup = false;
    std::string backupName;          // single file: confirmed name, as on disk; several: empty
    jobs::Selection backupChosenFor; // the selection the backup was set up for

    jobs::Selection selection;

    // The notepad's state outlives its window.
    bool notepadShown = false;    // the window exists and is visible
    bool notepadChanged = false;  // the text changed since loaded, saved or emptied
    int notepadActiveBox = 0;     // the index in `cryptext` of the box shown
    std::filesystem::path lastSaveName;  // what the last save dialog returned, as on disk

    // The print dialog's answers; every Print command starts them afresh.
    int printCopies = 1;          // 0 or less: nothing is printed
    bool printSelection = false;  // the selected text rather than the whole text

    // The colour the palette chose last, red in the lowest byte (00BBGGRR),
    // or -1 after its ABORT. Kept for the whole run: the next palette's O.K.
    // without a click applies it again.
    std::int32_t chosenColour = 0;

    QString programDirectory;  // ends in '/'

    // The topics seen in the help window; kept while the window is closed.
    help::HelpHistory helpHistory;

    // What the age passphrase files' scrypts of every command share.
    std::shared_ptr<MemoryBudget> scryptBudget =
        std::make_shared<MemoryBudget>(MemoryBudget::machineCapacity(), availableCores());
};

}  // namespace talvorin::ui
