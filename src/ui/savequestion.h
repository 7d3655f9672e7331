#pragma once

#include <filesystem>
#include <functional>

class QWidget;

namespace talvorin::ui {

class Prompter;

inline constexpr const char* kSaveQuestion = "FILE HAS CHANGED SINCE LOADING, SAVE NOW?";

// What the save question came to.
struct SaveAnswer {
    // False when the user said Yes and nothing was saved (the save dialog
    // cancelled, or the save failed): the command that asked stops, and the
    // text stays as it is, still changed. Going on would drop the very text
    // the user just asked to keep.
    bool goOn = true;
    std::filesystem::path savedAs;  // the saved path, or empty
};

// The save question, asked before a changed notepad text could be lost: by
// the main window's commands and by the notepad's own. When `changed`, asks
// it over `parent` and runs `save` (which gives the saved path, or empty) on
// Yes. `changed` is false afterwards, unless the user said Yes and nothing
// was saved.
SaveAnswer askSaveIfChanged(Prompter& prompter, QWidget* parent, bool& changed,
                            const std::function<std::filesystem::path()>& save);

}  // namespace talvorin::ui
