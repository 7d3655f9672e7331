#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace talvorin::ui {

class Prompter;

inline constexpr const char* kSaveQuestion = "FILE HAS CHANGED SINCE LOADING, SAVE NOW?";

// The save question, asked before a changed notepad text could be lost: by
// the main window's commands and by the notepad's own. When `changed`, asks
// it over `parent` and runs `save` on Yes; `changed` is false afterwards
// whatever the answer. What `save` gave (the saved name), or empty.
QString askSaveIfChanged(Prompter& prompter, QWidget* parent, bool& changed, const std::function<QString()>& save);

}  // namespace talvorin::ui
