// The main window's side of the notepad: PAD ON, PAD OFF, SAVE, CLOSE and
// the hooks through which the commands reach the notepad window.

#include <QAction>
#include <QToolButton>

#include "app/commands/commands.h"
#include "app/commands/savequestion.h"
#include "app/form1.h"
#include "app/icons.h"
#include "notepad/textform.h"
#include "ui/commandguard.h"

namespace talvorin::app {

void Form1::connectNotepadControls()
{
    connect(ui_.padOnButton, &QToolButton::clicked, this, command(&Form1::padOn));
    connect(ui_.padOffButton, &QToolButton::clicked, this, command(&Form1::padOff));
    connect(ui_.saveButton, &QToolButton::clicked, this, command(commands::save));
    // The flag is what sets the CLOSE button (true) apart from the Close File menu item (false).
    connect(ui_.closeButton, &QToolButton::clicked, this, command([](Form1& f) { commands::closeFile(f, true); }));
    connect(ui_.closeAction, &QAction::triggered, this, command([](Form1& f) { commands::closeFile(f, false); }));
}

// Gives null while the shown flag is off, even if a window object exists, so callers must not test
// notepad_ itself to learn whether it is shown.
notepad::TextForm* Form1::notepad() const
{
    return state_.notepadShown ? notepad_.data() : nullptr;
}

bool Form1::notepadShown()
{
    return notepad() != nullptr;
}

void Form1::padOn()
{
    // Built and connected once per window object; connecting again on a later PAD ON would run
    // each slot twice.
    if (!notepad_) {
        notepad_ = new notepad::TextForm(*this, *env_);
        notepad_->setWindowIcon(icons::toIcon(&icons::notepadPage));
        connect(notepad_, &notepad::TextForm::closed, this, [this] { notepadClosed(); });
        connect(notepad_, &notepad::TextForm::selectionChanged, this,
                [this] { commands::selectionChanged(*this); });
    }
    notepad_->show();
    notepad_->raise();
    notepad_->activateWindow();
    notepad_->activeBox()->setFocus();
    state_.notepadShown = true;
    ui_.padOnButton->hide();
    ui_.padOffButton->show();

    const jobs::Selection& s = state_.selection;
    // With nothing selected the notepad keeps its text and its changed flag.
    if (s.empty())
        return;
    if (s.multiple())
        notepad_->empty(notepad::kUntitledCaption);
    else
        notepad_->load(QString::fromStdString(s.paths().front().string()), notepad::kSelectedFileTooLarge, true);
    // Cleared after the load or the emptying, so the notepad starts out unchanged whatever those
    // left in the flag.
    state_.notepadChanged = false;
}

void Form1::padOff()
{
    // The question comes first, while the text is still there to be saved.
    commands::askSaveIfChanged(*this);
    if (notepad_)
        notepad_->closeWindow();  // its own question finds nothing changed
    ui_.padOffButton->hide();
    ui_.padOnButton->show();
}

// However the notepad closed, PAD ON comes back.
void Form1::notepadClosed()
{
    state_.notepadShown = false;
    notepad_ = nullptr;  // it deletes itself
    // isHidden reads the button's own hidden state, so the test holds even while the main window
    // is not visible.
    if (!ui_.padOffButton->isHidden()) {
        ui_.padOffButton->hide();
        ui_.padOnButton->show();
    }
}

// The program ends: the notepad goes without a question.
void Form1::dropNotepad()
{
    if (!notepad_)
        return;
    notepad::TextForm* n = notepad_;
    // With the signals cut and the members cleared first, nothing can call back into this window
    // or reach the notepad while it is destroyed.
    n->disconnect(this);
    notepad_ = nullptr;
    state_.notepadShown = false;
    delete n;
}

QString Form1::saveNotepad()
{
    if (!notepadShown()) {
        prompter_.beep();
        return {};
    }
    return notepad_->mainWindowSave();
}

void Form1::reloadNotepad(const QString& path)
{
    if (notepadShown())
        notepad_->load(path, notepad::kFileTooLarge);
}

void Form1::emptyNotepad(bool closeButtonCaption)
{
    if (notepadShown())
        notepad_->empty(closeButtonCaption ? notepad::kCloseButtonCaption : notepad::kUntitledCaption);
}

QString Form1::notepadSelection()
{
    return notepadShown() ? notepad_->activeBox()->selectedCharacters() : QString();
}

// The active box is looked up anew here and in notepadSelection, so the replacement lands where
// the text was read only if the active box has not changed in between.
void Form1::replaceNotepadSelection(const QString& text)
{
    if (notepadShown())
        notepad_->activeBox()->replaceSelectedCharacters(text);
}

}  // namespace talvorin::app
