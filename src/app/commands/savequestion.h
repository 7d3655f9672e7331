#pragma once

#include <QString>

namespace talvorin::ui {
class Shell;
}

namespace talvorin::app::commands {

inline constexpr const char* kSaveQuestion = "FILE HAS CHANGED SINCE LOADING, SAVE NOW?";

struct SaveOutcome {
    QString savedAs;  // empty unless the user saved
};

// Before the notepad text could be lost: asks whether to save a shown,
// changed notepad and runs the save on Yes. Either way the text counts as
// unchanged afterwards.
SaveOutcome askSaveIfChanged(ui::Shell& shell);

}  // namespace talvorin::app::commands
