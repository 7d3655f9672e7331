#include "notepad/notepadwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QEvent>

#include "notepad/core/notepadfile.h"
#include "notepad/lineprinter.h"
#include "ui/commandguard.h"
#include "ui/messages.h"
#include "ui/savequestion.h"
#include "ui/shell.h"
#include "ui/shownnames.h"
#include "ui/twips.h"

namespace talvorin::notepad {

using ui::Prompter;

NotepadWindow::NotepadWindow(ui::Shell& shell, ui::CommandGuard& guard, Env& env)
    : QMainWindow(nullptr), shell_(shell), guard_(guard), state_(shell.state()), env_(env),
      systemPrinter_(std::make_unique<QtLinePrinter>()), printer_(systemPrinter_.get())
{
    // A new window shows box 0; the index follows it.
    state_.notepadActiveBox = 0;
    buildLayout();
    buildMenus();
    if (state_.selection.empty())
        showUntitled();
    else
        setWindowTitle(QString::fromLatin1(kCaptionPrefix) + ui::shownSelection(state_.selection));
    connectControls();
    guard_.addWindow(this);
}

NotepadWindow::~NotepadWindow()
{
    // The boxes go after this object's own part; nothing they say on the
    // way may reach it.
    for (NotepadBox* b : ui_.boxes)
        b->disconnect(this);
}

void NotepadWindow::connectControls()
{
    for (NotepadBox* b : ui_.boxes)
        connect(b, &QPlainTextEdit::textChanged, this, [this] { textChanged(); });
    connect(ui_.openAction, &QAction::triggered, this, [this] { runCommand(&NotepadWindow::notepadOpen); });
    // "New" is the same operation: a name that does not exist makes a new file.
    connect(ui_.newAction, &QAction::triggered, this, [this] { runCommand(&NotepadWindow::notepadOpen); });
    connect(ui_.closeAction, &QAction::triggered, this, [this] { runCommand(&NotepadWindow::notepadClose); });
    connect(ui_.saveAction, &QAction::triggered, this, [this] {
        guard_.run([this] { notepadSave(); });
    });
    connect(ui_.exitAction, &QAction::triggered, this, [this] { runCommand(&NotepadWindow::notepadExit); });
    connect(ui_.printAction, &QAction::triggered, this, [this] { runCommand(&NotepadWindow::print); });
    connect(ui_.foregroundAction, &QAction::triggered, this,
            [this] { guard_.run([this] { chooseColour(true); }); });
    connect(ui_.backgroundAction, &QAction::triggered, this,
            [this] { guard_.run([this] { chooseColour(false); }); });
    connect(ui_.fontsAction, &QAction::triggered, this, [this] { runCommand(&NotepadWindow::chooseFont); });
    connect(ui_.wordWrapAction, &QAction::triggered, this, [this] { runCommand(&NotepadWindow::wordWrap); });
    for (int i = 0; i < 3; ++i)
        connect(ui_.editItems[static_cast<std::size_t>(i)], &QAction::triggered, this,
                [this, i] { guard_.run([this, i] { editItem(i); }); });
}

void NotepadWindow::runCommand(void (NotepadWindow::*operation)())
{
    guard_.run([this, operation] { (this->*operation)(); });
}

void NotepadWindow::setPrinter(LinePrinter* printer)
{
    printer_ = printer ? printer : systemPrinter_.get();
}

NotepadBox* NotepadWindow::activeBox() const
{
    return box(state_.notepadActiveBox == 1 ? 1 : 0);
}

void NotepadWindow::showFileCaption(const std::filesystem::path& path)
{
    setWindowTitle(QString::fromLatin1(kCaptionPrefix) + ui::shownName(ui::shownBytes(path.native())));
}

void NotepadWindow::showUntitled()
{
    setWindowTitle(QString::fromLatin1(kUntitledCaption));
}

// The change rule, for either box: the text differs from the file now,
// and an active box beyond the limit is reported at every change, though kept.
void NotepadWindow::textChanged()
{
    state_.notepadChanged = true;
    if (activeBox()->byteLength() > static_cast<qsizetype>(kSizeLimit))
        shell_.prompter().message(this, Prompter::Icon::None, ui::kMessageTitle, kTooLargeToEdit,
                                  Prompter::Buttons::Ok);
}

bool NotepadWindow::maybeSave()
{
    return ui::askSaveIfChanged(shell_.prompter(), this, state_.notepadChanged, [this] { return notepadSave(); }).goOn;
}

void NotepadWindow::empty(const char* caption)
{
    activeBox()->setEditorText(QString(), LineEnd::CrLf);
    setWindowTitle(QString::fromLatin1(caption));
    state_.notepadChanged = false;
}

// The active box fills the inner area, less one twip of height; a
// minimised window leaves it empty rather than negative.
void NotepadWindow::fitActiveBox()
{
    const int heightTwips = ui_.client->height() * 15 - 1;
    activeBox()->setGeometry(0, 0, std::max(0, ui_.client->width()), heightTwips > 0 ? ui::px(heightTwips) : 0);
}

bool NotepadWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui_.client && event->type() == QEvent::Resize)
        fitActiveBox();
    return QMainWindow::eventFilter(watched, event);
}

bool NotepadWindow::closeWindow()
{
    if (!maybeSave())
        return false;
    closing_ = true;
    close();
    return true;
}

void NotepadWindow::closeEvent(QCloseEvent* event)
{
    if (!closing_) {
        // A running command may be about to reload this window; it closes
        // once the command is over.
        if (guard_.busy()) {
            event->ignore();
            shell_.prompter().beep();
            return;
        }
        bool goOn = true;
        guard_.run([this, &goOn] { goOn = maybeSave(); });
        if (!goOn) {
            event->ignore();
            return;
        }
        closing_ = true;
    }
    state_.notepadShown = false;
    event->accept();
    emit closed();
}

}  // namespace talvorin::notepad
