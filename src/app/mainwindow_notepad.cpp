// The main window's side of the notepad: PAD ON, PAD OFF, SAVE, CLOSE and
// the hooks through which the commands reach the notepad window.

#include <QAction>
#include <QToolButton>

#include "app/commands/commands.h"
#include "app/commands/savequestion.h"
#include "app/mainwindow.h"
#include "app/icons.h"
#include "notepad/notepadwindow.h"
#include "ui/commandguard.h"

namespace talvorin::app {

void MainWindow::connectNotepadControls()
{
    connect(ui_.padOnButton, &QToolButton::clicked, this, command(&MainWindow::padOn));
    connect(ui_.padOffButton, &QToolButton::clicked, this, command(&MainWindow::padOff));
    connect(ui_.saveButton, &QToolButton::clicked, this, command(commands::save));
    connect(ui_.closeButton, &QToolButton::clicked, this, command([](MainWindow& f) { commands::closeFile(f, true); }));
    // The CLOSE button and the menu entry run the same command and differ only in this flag.
    connect(ui_.closeAction, &QAction::triggered, this, command([](MainWindow& f) { commands::closeFile(f, false); }));
}

notepad::NotepadWindow* MainWindow::notepad() const
{
    // Callers must expect null: a notepad object that exists but is not marked as shown is not
    // handed out.
    return state_.notepadShown ? notepad_.data() : nullptr;
}

void MainWindow::padOn()
{
    // The window is created on first use or after it has closed; otherwise the existing one is
    // brought to the front again.
    if (!notepad_) {
        notepad_ = new notepad::NotepadWindow(*this, guard_, *env_);
        notepad_->setWindowIcon(icons::toIcon(&icons::notepadPage));
        connect(notepad_, &notepad::NotepadWindow::closed, this, [this] { notepadClosed(); });
        connect(notepad_, &notepad::NotepadWindow::selectionChanged, this,
                [this] { commands::selectionChanged(*this); });
    }
    notepad_->show();
    notepad_->raise();
    notepad_->activateWindow();
    notepad_->activeBox()->setFocus();
    // Set before the early return and before any file is loaded, so that notepad() already hands
    // out the window during loading.
    state_.notepadShown = true;
    ui_.padOnButton->hide();
    ui_.padOffButton->show();

    const jobs::Selection& s = state_.selection;
    // With nothing selected the pad keeps its text and its changed mark.
    if (s.empty())
        return;
    // The pad holds one file at a time, so a selection of several leaves it blank.
    if (s.multiple())
        notepad_->empty(notepad::kUntitledCaption);
    else
        notepad_->load(s.paths().front(), notepad::kSelectedFileTooLarge, true);
    // Filling the pad from the selection is not an edit, so padOff has nothing to ask about.
    state_.notepadChanged = false;
}

void MainWindow::padOff()
{
    // Asked first, so that a refusal leaves the pad and both buttons as they are.
    if (!commands::askSaveIfChanged(*this).goOn)
        return;
    if (notepad_)
        notepad_->closeWindow();  // its own question finds nothing changed
    // notepadClosed may have swapped the buttons already; doing it twice changes nothing.
    ui_.padOffButton->hide();
    ui_.padOnButton->show();
}

// However the notepad closed, PAD ON comes back.
void MainWindow::notepadClosed()
{
    state_.notepadShown = false;
    notepad_ = nullptr;  // it deletes itself
    // isHidden() reports only an explicit hide, so the test also works while the main window
    // itself is not on screen.
    if (!ui_.padOffButton->isHidden()) {
        ui_.padOffButton->hide();
        ui_.padOnButton->show();
    }
}

// The program ends: the notepad goes without a question.
void MainWindow::dropNotepad()
{
    if (!notepad_)
        return;
    notepad::NotepadWindow* n = notepad_;
    // Disconnected and forgotten before it is deleted, so that a signal sent while it goes cannot
    // call back into this window.
    n->disconnect(this);
    notepad_ = nullptr;
    state_.notepadShown = false;
    delete n;
}

std::filesystem::path MainWindow::NotepadHooks::save()
{
    // Without a shown pad, saving beeps and returns an empty path, whereas the other hooks do
    // nothing silently or return an empty string.
    if (!shown()) {
        window_.prompter_.beep();
        return {};
    }
    return window_.notepad_->mainWindowSave();
}

void MainWindow::NotepadHooks::reload(const std::filesystem::path& path)
{
    if (shown())
        window_.notepad_->load(path, notepad::kFileTooLarge);
}

void MainWindow::NotepadHooks::empty(bool closeButtonCaption)
{
    if (shown())
        window_.notepad_->empty(closeButtonCaption ? notepad::kCloseButtonCaption : notepad::kUntitledCaption);
}

QString MainWindow::NotepadHooks::selection()
{
    return shown() ? window_.notepad_->activeBox()->selectedCharacters() : QString();
}

void MainWindow::NotepadHooks::replaceSelection(const QString& text)
{
    if (shown())
        window_.notepad_->activeBox()->replaceSelectedCharacters(text);
}

}  // namespace talvorin::app
