#pragma once

#include <QMainWindow>

#include "app/appstate.h"

class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QRadioButton;
class QToolButton;

namespace talvorin::app {

class Prompter;

// The controls of the main window, named as their objectNames.
struct Form1Ui {
    QLabel* selfilelabel = nullptr;
    QToolButton* Command3D1 = nullptr;      // OPEN
    QToolButton* closefilebuttn = nullptr;  // CLOSE
    QToolButton* Command3D7 = nullptr;      // SAVE
    QToolButton* WIPEBUTTON = nullptr;      // DATA WIPE
    QToolButton* Command3D3 = nullptr;      // DECRYPT
    QToolButton* Command3D4 = nullptr;      // ENCRYPT
    QFrame* Workingpanel = nullptr;
    QLabel* workingpicture = nullptr;
    QToolButton* Opennotebuttn = nullptr;   // PAD ON
    QToolButton* closenotebuttn = nullptr;  // PAD OFF
    QGroupBox* trashframe = nullptr;
    QLabel* Picture1 = nullptr;
    QFrame* Panel3D1 = nullptr;
    QRadioButton* fulloption = nullptr;
    QRadioButton* textoption = nullptr;
    QCheckBox* backupcheck = nullptr;
    QCheckBox* Cpusharecheck = nullptr;

    QMenu* mnufiletitle = nullptr;
    QAction* MenuFileOpen = nullptr;
    QAction* mnufilenew = nullptr;
    QAction* mnufileclose = nullptr;
    QAction* mnudelete = nullptr;
    QAction* mnufilesepbar = nullptr;
    QAction* mnufileexit = nullptr;

    QMenu* mnuoptitle = nullptr;
    QAction* mnuencrypt = nullptr;
    QAction* mnudecrypt = nullptr;
    QAction* mnuclipencrypt = nullptr;
    QAction* mnuclipdecrypt = nullptr;
    QAction* mnuseltextencrypt = nullptr;
    QAction* mnuseltextdecrypt = nullptr;
    QAction* mnudatawipe = nullptr;

    QMenu* mnuoptions = nullptr;
    QAction* menufullmode = nullptr;
    QAction* mnutextmode = nullptr;
    QAction* mnubackupfile = nullptr;
    QAction* mnucpushare = nullptr;

    QAction* mnuspace1 = nullptr;  // objectName "mnuspace(1)"
    QAction* mnuspace2 = nullptr;  // objectName "mnuspace(2)"
    QAction* mnuhelp = nullptr;
};

// The main window `Form1`: owns the program's state and dispatches its
// controls to the commands.
class Form1 : public QMainWindow {
    Q_OBJECT
public:
    explicit Form1(Prompter& prompter, QWidget* parent = nullptr);
    ~Form1() override;

    AppState& state() { return state_; }
    Prompter& prompter() { return prompter_; }
    const Form1Ui& ui() const { return ui_; }

    // Hides ENCRYPT and DECRYPT, shows "Working!" and lets it paint.
    void showWorking();
    void hideWorking();
    static void yieldToEvents(int times);

    // Shows the selection in the file label.
    void showSelection();

    // The common error report: an exclamation box with OK.
    void reportError(const QString& text);

    // Programmatic twins of the option controls, as the commands use them.
    void setBackupTicked(bool ticked);

    // The notepad's save through the save dialog; the saved path, or empty.
    // The notepad window comes later: until then there is nothing to save.
    QString saveNotepad() { return {}; }
    // Reloads a shown notepad from the last file handled.
    void reloadNotepad(const QString& /*path*/) {}

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();   // form1_layout.cpp
    void buildMenus();    // form1_layout.cpp
    void connectControls();

    // Runs a command unless another one is running.
    template <class F> void dispatch(F&& command);

    void modeSelected(cipher::Mode mode);
    void shareCpuChanged(bool ticked);
    void exitProgram();

    AppState state_;
    Prompter& prompter_;
    Form1Ui ui_;
    bool exiting_ = false;
};

}  // namespace talvorin::app
