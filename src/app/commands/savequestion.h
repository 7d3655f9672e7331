#pragma once

#include <QString>

namespace talvorin::ui {
class Shell;
}

namespace talvorin::app::commands {

struct SaveOutcome {
    QString savedAs;  // empty unless the user saved
};

// Before the notepad text could be lost: asks the save question
// (ui/savequestion.h) of a shown, changed notepad and runs the main-window
// save on Yes. Either way the text counts as unchanged afterwards.
SaveOutcome askSaveIfChanged(ui::Shell& shell);

}  // namespace talvorin::app::commands
