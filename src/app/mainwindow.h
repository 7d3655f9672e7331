#pragma once

#include <QMainWindow>
#include <QPointer>

#include "common/env.h"
#include <QStringList>

#include <functional>

#include "app/commands/clipboard.h"
#include "app/startup.h"
#include "ui/appstate.h"
#include "ui/commandguard.h"
#include "ui/shell.h"

class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QRadioButton;
class QToolButton;

namespace talvorin::notepad {
class NotepadWindow;
}

namespace talvorin::app {
class WorkingProgress;
}

namespace talvorin::app {

// The controls of the main window, named by their role. Each one's
// objectName is its form name (given after it), which tests look up.
struct MainWindowUi {
    QLabel* fileLabel = nullptr;          // selfilelabel
    QToolButton* openButton = nullptr;    // Command3D1
    QToolButton* closeButton = nullptr;   // closefilebuttn
    QToolButton* saveButton = nullptr;    // Command3D7
    QToolButton* wipeButton = nullptr;    // WIPEBUTTON
    QToolButton* decryptButton = nullptr; // Command3D3
    QToolButton* encryptButton = nullptr; // Command3D4
    QFrame* workingPanel = nullptr;       // Workingpanel
    QLabel* workingCaption = nullptr;     // Workingpanelcaption
    QLabel* workingPicture = nullptr;     // workingpicture
    WorkingProgress* workingProgress = nullptr;  // over the working panel
    QToolButton* padOnButton = nullptr;   // Opennotebuttn
    QToolButton* padOffButton = nullptr;  // closenotebuttn
    QGroupBox* trashFrame = nullptr;      // trashframe
    QLabel* trashPicture = nullptr;       // Picture1
    QFrame* optionPanel = nullptr;        // Panel3D1
    QRadioButton* fullModeOption = nullptr;  // fulloption
    QRadioButton* textModeOption = nullptr;  // textoption
    QCheckBox* backupBox = nullptr;          // backupcheck
    QCheckBox* shareCpuBox = nullptr;        // Cpusharecheck

    QMenu* fileMenu = nullptr;  // mnufiletitle
    QAction* openAction = nullptr;       // MenuFileOpen
    QAction* newAction = nullptr;        // mnufilenew
    QAction* closeAction = nullptr;      // mnufileclose
    QAction* deleteAction = nullptr;     // mnudelete
    QAction* fileSeparator = nullptr;    // mnufilesepbar
    QAction* exitAction = nullptr;       // mnufileexit

    QMenu* operationsMenu = nullptr;  // mnuoptitle
    QAction* encryptAction = nullptr;           // mnuencrypt
    QAction* decryptAction = nullptr;           // mnudecrypt
    QAction* encryptClipboardAction = nullptr;  // mnuclipencrypt
    QAction* decryptClipboardAction = nullptr;  // mnuclipdecrypt
    QAction* encryptSelectionAction = nullptr;  // mnuseltextencrypt
    QAction* decryptSelectionAction = nullptr;  // mnuseltextdecrypt
    QAction* wipeAction = nullptr;              // mnudatawipe
    QAction* ageSeparator = nullptr;                // mnuagesepbar
    QAction* ageEncryptAction = nullptr;            // mnuageencrypt
    QAction* ageEncryptSelectionAction = nullptr;   // mnuageseltextencrypt
    QAction* ageEncryptClipboardAction = nullptr;   // mnuageclipencrypt
    QAction* ageConvertAction = nullptr;            // mnuageconvert

    QMenu* optionsMenu = nullptr;  // mnuoptions
    QAction* fullModeAction = nullptr;  // menufullmode
    QAction* textModeAction = nullptr;  // mnutextmode
    QAction* backupAction = nullptr;    // mnubackupfile
    QAction* shareCpuAction = nullptr;  // mnucpushare
    QAction* ageIdentityAction = nullptr;  // mnuageidentity
    QAction* ageRecipientsAction = nullptr;  // mnuagerecipients

    QAction* spacer1 = nullptr;     // mnuspace(1)
    QAction* spacer2 = nullptr;     // mnuspace(2)
    QAction* helpAction = nullptr;  // mnuhelp
};

// The main window `Form1`: owns the program's state and the command guard,
// dispatches its controls to the commands and is the shell they run in.
class MainWindow : public QMainWindow, public ui::Shell {
    Q_OBJECT
public:
    explicit MainWindow(ui::Prompter& prompter, QWidget* parent = nullptr);
    ~MainWindow() override;

    const MainWindowUi& ui() const { return ui_; }

    // Files given on the command line or dropped on the window (their names
    // as bytes) become the selection, as a command of its own; `then` runs
    // on them once they are selected.
    void openGivenFiles(const std::vector<std::string>& files, StartCommand then = StartCommand::None);
    void openGivenFiles(const QStringList& files, StartCommand then = StartCommand::None);

    // ui::Shell
    ui::AppState& state() override { return state_; }
    ui::Prompter& prompter() override { return prompter_; }
    QWidget* dialogParent() override { return this; }
    bool endRequested() override { return guard_.endRequested(); }
    void showWorking() override;
    void hideWorking() override;
    void showJobProgress(const ui::JobProgress& progress) override;
    void yieldToEvents(int times) override;
    void showSelection() override;
    void showBackupOption(bool boxTicked) override;
    ui::NotepadPort& notepadPort() override { return notepadPort_; }

    // The one guard of every window; a window that opens registers with it.
    ui::CommandGuard& guard() { return guard_; }

    // The notepad window while it is shown, else null.
    notepad::NotepadWindow* notepad() const;
    // The calls through which the notepad's saves change the disk; a test
    // puts one here that fails.
    void setFileEnv(Env& env) { env_ = &env; }
    Env& fileEnv() override { return *env_; }

    // The clipboard the text commands use: the system's unless a test puts
    // another in (it must outlive the window or be put back).
    void setClipboard(commands::TextClipboard& clipboard) { clipboard_ = &clipboard; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildLayout();   // mainwindow_layout.cpp
    void buildMenus();    // mainwindow_layout.cpp
    void connectControls();
    // A slot that runs `run` (a command of the shell, or a member) on this
    // window through the guard.
    template <class Run>
    auto command(Run run)
    {
        return [this, run] { guard_.run([&] { std::invoke(run, *this); }); };
    }

    void modeSelected(cipher::Mode mode);
    void shareCpuChanged(bool ticked);
    void exitProgram();
    void endProgram();

    // mainwindow_notepad.cpp
    // The commands' way to the notepad window.
    class NotepadHooks : public ui::NotepadPort {
    public:
        explicit NotepadHooks(MainWindow& window) : window_(window) {}
        bool shown() override { return window_.notepad() != nullptr; }
        bool changed() override { return window_.state_.notepadChanged; }
        void setChanged(bool changed) override { window_.state_.notepadChanged = changed; }
        std::filesystem::path save() override;
        void reload(const std::filesystem::path& path) override;
        void empty(bool closeButtonCaption) override;
        QString selection() override;
        void replaceSelection(const QString& text) override;

    private:
        MainWindow& window_;
    };

    void connectNotepadControls();
    void padOn();
    void padOff();
    void notepadClosed();
    void dropNotepad();

    ui::AppState state_;
    ui::Prompter& prompter_;
    ui::CommandGuard guard_;
    MainWindowUi ui_;
    bool exiting_ = false;
    commands::SystemClipboard systemClipboard_;
    commands::TextClipboard* clipboard_ = &systemClipboard_;
    QPointer<notepad::NotepadWindow> notepad_;
    NotepadHooks notepadPort_{*this};
    Env* env_ = &systemEnv();
};

}  // namespace talvorin::app
