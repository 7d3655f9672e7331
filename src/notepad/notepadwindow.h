#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <array>
#include <filesystem>
#include <memory>

#include "common/env.h"
#include "notepad/notepadbox.h"

class QAction;
class QMenu;

namespace talvorin::ui {
class CommandGuard;
class Shell;
struct AppState;
}  // namespace talvorin::ui

namespace talvorin::notepad {

class LinePrinter;

// The notepad's controls, named by role; each objectName is the form name
// after it. A control array's element n is named "name(n)".
struct NotepadWindowUi {
    QWidget* client = nullptr;                 // textformclient: the inner area
    std::array<NotepadBox*, 2> boxes{};        // cryptext(0), cryptext(1)

    QMenu* fileMenu = nullptr;                 // notefilemnu
    QAction* openAction = nullptr;             // mnunoteopen
    QAction* newAction = nullptr;              // mnunotenew
    QAction* closeAction = nullptr;            // mnunoteclose
    QAction* saveAction = nullptr;             // mnunotesave
    QAction* printAction = nullptr;            // mnunoteprint
    QAction* fileSeparator = nullptr;          // mnunotefilesep
    QAction* exitAction = nullptr;             // mnunoteexit

    QMenu* editMenu = nullptr;                 // editmnu
    std::array<QAction*, 3> editItems{};       // mnuedititem(0..2): cut, copy, paste

    QMenu* optionsMenu = nullptr;              // notemnuoption
    QMenu* colorsMenu = nullptr;               // mnunotecolors
    QAction* foregroundAction = nullptr;       // mnuoptionforecol
    QAction* backgroundAction = nullptr;       // mnuoptionbackcol
    QAction* fontsAction = nullptr;            // mnunotefonts
    QAction* wordWrapAction = nullptr;         // mnuwordwrap
};

inline constexpr const char* kCaptionPrefix = "TALVORIN NOTEPAD: ";
inline constexpr const char* kUntitledCaption = "TALVORIN NOTEPAD: UNTITLED";
inline constexpr const char* kCloseButtonCaption = "TALVORIN NOTEPAD : UNTITLED";
inline constexpr const char* kTooLargeToEdit =
    "FILE HAS BECOME TOO LARGE FOR THIS EDITOR. SAVE FILE AND USE ANOTHER WORD PROCESSOR.";
inline constexpr const char* kTooLargeToPaste =
    "THIS FILE HAS BECOME TOO LARGE FOR THIS EDITOR. SAVE FILE, THEN USE ANOTHER WORD PROCESSOR.";
inline constexpr const char* kFileTooLarge = " FILE IS TOO LARGE FOR NOTEPAD.";
inline constexpr const char* kSelectedFileTooLarge = "SELECTED FILE IS TOO LARGE FOR NOTEPAD.";

// The notepad window `textform`, modeless beside the main window. It has no
// file of its own: the file it shows is the selection in AppState, and the
// changed flag, the active box index and the last save name live there too.
// Its menu commands run through the command guard; the main window calls
// the public operations from within its own commands.
//
// Every read or write of the text goes to activeBox(), the box named by
// AppState::notepadActiveBox; the other box keeps what it held. Whenever
// either box's text changes (typing, editing, a set text) the change rule
// runs: the changed flag goes on and an over-long text is reported.
// Operations that load, save or empty the notepad set the text first and
// clear the flag after.
class NotepadWindow : public QMainWindow {
    Q_OBJECT
public:
    // Registers with the command guard of every window, through which its
    // menu commands run. Created shown-ready with box 0 active (the index in
    // AppState is reset) and the caption for the current selection.
    NotepadWindow(ui::Shell& shell, ui::CommandGuard& guard, Env& env);
    ~NotepadWindow() override;

    const NotepadWindowUi& ui() const { return ui_; }
    NotepadBox* box(int index) const { return ui_.boxes.at(static_cast<std::size_t>(index)); }
    NotepadBox* activeBox() const;

    // The caption for a file, and for none.
    void showFileCaption(const std::filesystem::path& path);
    void showUntitled();

    // The notepad load (and the reload after a file command): the file's
    // bytes become the active box's text and the caption names it. A file
    // too large is reported (`tooLargeReport`, with a beep first if asked)
    // and leaves the notepad empty and untitled; the selection stays. Other
    // errors are reported and change nothing. The changed flag ends at 0.
    void load(const std::filesystem::path& path, const char* tooLargeReport, bool beepFirst = false);

    // The main-window save (SAVE, and Yes in the main window's questions).
    // The saved path, or empty.
    std::filesystem::path mainWindowSave();
    // The notepad's own Save menu item. The saved path, or empty.
    std::filesystem::path notepadSave();

    // Empty text, the caption given, changed flag 0.
    void empty(const char* caption);

    // The notepad's own save question; runs the notepad save on Yes and
    // clears the flag, unless the user said Yes and nothing was saved:
    // then false, and the command that asked stops.
    bool maybeSave();

    // Runs the closing steps (the notepad's own question first) and
    // destroys the window; false when a cancelled save keeps it open.
    // From within a command.
    bool closeWindow();

    // Where Print sends its jobs: the system's default printer unless a
    // test gives another (not owned; null restores the default).
    void setPrinter(LinePrinter* printer);

    // The lines a printed copy holds before padding: the active box's lines
    // as it lays them out (box 0: its lines; box 1: its wrapped lines), or
    // its selected text broken at its own line ends.
    QStringList printLines(bool selection) const;

signals:
    // The window has closed and is about to be destroyed.
    void closed();
    // A notepad command changed AppState's selection.
    void selectionChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class SaveKind { Notepad, MainWindow };

    void buildLayout();   // notepadwindow_layout.cpp
    void buildMenus();    // notepadwindow_layout.cpp
    void connectControls();

    void textChanged();
    void fitActiveBox();

    // notepadwindow_files.cpp
    void notepadOpen();
    void notepadClose();
    void notepadExit();
    std::filesystem::path save(SaveKind kind, QWidget* parent);
    std::filesystem::path proposedSaveName() const;
    void setSelection(const std::filesystem::path& path);

    // notepadwindow_edit.cpp
    void editItem(int index);

    // notepadwindow_options.cpp: Print, the colours, the font and word wrap.
    void print();
    void chooseColour(bool foreground);
    void chooseFont();
    void wordWrap();

    void runCommand(void (NotepadWindow::*operation)());

    ui::Shell& shell_;
    ui::CommandGuard& guard_;
    ui::AppState& state_;
    Env& env_;
    NotepadWindowUi ui_;
    bool closing_ = false;
    // The file the last load refused as too large, while the notepad holds
    // none of it; a save never proposes it.
    std::filesystem::path refusedFile_;
    // The queue last picked where none is the default; offered first again.
    QString lastQueue_;
    std::unique_ptr<LinePrinter> systemPrinter_;
    LinePrinter* printer_ = nullptr;
};

}  // namespace talvorin::notepad
