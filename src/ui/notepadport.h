#pragma once

#include <QString>

#include <filesystem>

namespace talvorin::ui {

// The notepad as the main window's commands reach it. Each call does
// nothing (or gives nothing) while the notepad is not shown. The main window
// implements it over its notepad window; a test may stand in for it.
class NotepadPort {
public:
    virtual ~NotepadPort() = default;

    virtual bool shown() = 0;
    virtual bool changed() = 0;
    virtual void setChanged(bool changed) = 0;
    // The main-window save: saves the notepad's text through the save
    // dialog. The saved path (its bytes as on disk), or empty when
    // cancelled, declined or failed (it reports its failure); a beep only
    // when the notepad is not shown.
    virtual std::filesystem::path save() = 0;
    // Loads `path` (its bytes as on disk) into the notepad; a file too large for it is reported
    // and leaves the notepad empty and untitled.
    virtual void reload(const std::filesystem::path& path) = 0;
    // Empties the text, gives the notepad the caption for no file (the
    // CLOSE button's, with a blank before the colon, when
    // `closeButtonCaption`) and clears the changed flag.
    virtual void empty(bool closeButtonCaption) = 0;
    // The selected text of the active box as characters, line ends as the
    // bytes have them; empty when nothing is selected.
    virtual QString selection() = 0;
    // Replaces that selection (caret after it, nothing selected) as an
    // edit: the change rule runs.
    virtual void replaceSelection(const QString& text) = 0;
};

}  // namespace talvorin::ui
