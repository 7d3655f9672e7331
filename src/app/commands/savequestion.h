#pragma once

#include <filesystem>

namespace talvorin::ui {
class Shell;
}

namespace talvorin::app::commands {

struct SaveOutcome {
    std::filesystem::path savedAs;  // empty unless the user saved
    bool goOn = true;  // false: Yes, then no save; the command stops
};

// Before the notepad text could be lost: asks the save question
// (ui/savequestion.h) of a shown, changed notepad and runs the main-window
// save on Yes. The text counts as unchanged afterwards, unless the user
// said Yes and the save did not happen: the command then stops.
SaveOutcome askSaveIfChanged(ui::Shell& shell);

}  // namespace talvorin::app::commands
