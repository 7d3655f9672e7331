/*
 * Runs the main window: builds it, sends clicks and menu picks to the commands, and keeps paired
 * controls in step. Commands go through dispatch, which holds state_.busy while one runs;
 * eventFilter and closeEvent read that flag to drop input and refuse closing, because a command
 * may process events midway. For mode and CPU sharing the buttons and box in the panel lead: their
 * toggled signals set the state, and the menu items act by changing them.
 */
#include "app/form1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QToolButton>

#include "app/commands/commands.h"
#include "app/commands/savequestion.h"
#include "app/prompter.h"
#include "app/startup.h"

namespace talvorin::app {

Form1::Form1(Prompter& prompter, QWidget* parent) : QMainWindow(parent), prompter_(prompter)
{
    setObjectName("Form1");
    state_.programDirectory = programDirectory();
    // buildLayout ticks fulloption while nothing is connected, so opening the window neither calls
    // modeSelected nor beeps; connectControls comes last because it needs the pointers both
    // builders fill.
    buildLayout();
    buildMenus();
    connectControls();
    qApp->installEventFilter(this);
}

Form1::~Form1()
{
    // Removed while state_ still exists: eventFilter reads it, and the child widgets are destroyed
    // only after the members.
    qApp->removeEventFilter(this);
}

template <class F>
void Form1::dispatch(F&& command)
{
    if (state_.busy)
        return;
    state_.busy = true;
    // Clears the flag on leaving, even when the command throws; otherwise the window would ignore
    // commands from then on.
    struct Release {
        bool& busy;
        ~Release() { busy = false; }
    } release{state_.busy};
    command();
}

void Form1::connectControls()
{
    auto onClick = [this](QToolButton* b, auto command) {
        connect(b, &QToolButton::clicked, this, [this, command] { dispatch([&] { command(*this); }); });
    };
    auto onMenu = [this](QAction* a, auto command) {
        connect(a, &QAction::triggered, this, [this, command] { dispatch([&] { command(*this); }); });
    };

    onClick(ui_.Command3D1, commands::open);
    onMenu(ui_.MenuFileOpen, commands::open);
    onMenu(ui_.mnufilenew, commands::open);
    onClick(ui_.Command3D4, commands::encrypt);
    onMenu(ui_.mnuencrypt, commands::encrypt);
    onClick(ui_.Command3D3, commands::decrypt);
    onMenu(ui_.mnudecrypt, commands::decrypt);
    connect(ui_.mnufileexit, &QAction::triggered, this, [this] { dispatch([this] { exitProgram(); }); });

    // Mode: the option buttons decide; the menu items only select them.
    connect(ui_.fulloption, &QRadioButton::toggled, this, [this](bool on) { if (on) modeSelected(cipher::Mode::Full); });
    connect(ui_.textoption, &QRadioButton::toggled, this, [this](bool on) { if (on) modeSelected(cipher::Mode::Text); });
    // Picking the item already ticked makes Qt untick it, while the radio button, already on,
    // sends no toggled. In Full mode a pick of Full mode therefore needs the mark set again from
    // state_.mode.
    connect(ui_.menufullmode, &QAction::triggered, this, [this] {
        ui_.fulloption->setChecked(true);
        ui_.menufullmode->setChecked(state_.mode == cipher::Mode::Full);
    });
    connect(ui_.mnutextmode, &QAction::triggered, this, [this] {
        ui_.textoption->setChecked(true);
        ui_.mnutextmode->setChecked(state_.mode == cipher::Mode::Text);
    });

    connect(ui_.Cpusharecheck, &QCheckBox::toggled, this, [this](bool on) { shareCpuChanged(on); });
    connect(ui_.mnucpushare, &QAction::triggered, this, [this] {
        // toggled runs inside setChecked, so state_.shareCpu already holds the new value on the
        // next line: from false, the box goes on and the mark follows to true.
        ui_.Cpusharecheck->setChecked(!state_.shareCpu);
        ui_.mnucpushare->setChecked(state_.shareCpu);
    });

    connect(ui_.backupcheck, &QCheckBox::toggled, this, [this](bool on) { commands::backupChanged(*this, on); });
    connect(ui_.mnubackupfile, &QAction::triggered, this, [this] {
        // Qt has already flipped the mark; the box decides what it shows.
        const bool wasOn = state_.backup;
        ui_.mnubackupfile->setChecked(wasOn);
        ui_.backupcheck->setChecked(!wasOn);
    });
}

void Form1::modeSelected(cipher::Mode mode)
{
    state_.mode = mode;
    ui_.menufullmode->setChecked(mode == cipher::Mode::Full);
    ui_.mnutextmode->setChecked(mode == cipher::Mode::Text);
    prompter_.beep();
}

void Form1::shareCpuChanged(bool ticked)
{
    state_.shareCpu = ticked;
    ui_.mnucpushare->setChecked(ticked);
}

void Form1::setBackupTicked(bool ticked)
{
    // A real change sends toggled and so runs commands::backupChanged; setting the value already
    // shown does not.
    ui_.backupcheck->setChecked(ticked);
}

void Form1::showWorking()
{
    ui_.Command3D4->hide();
    ui_.Command3D3->hide();
    ui_.Workingpanel->show();
    yieldToEvents(10);
}

void Form1::hideWorking()
{
    ui_.Workingpanel->hide();
    ui_.Command3D4->show();
    ui_.Command3D3->show();
}

void Form1::yieldToEvents(int times)
{
    for (int i = 0; i < times; ++i)
        QCoreApplication::processEvents();
}

void Form1::showSelection()
{
    const QString text = QString::fromStdString(state_.selection.displayString());
    ui_.selfilelabel->setText(text.isEmpty() ? QStringLiteral(" ") : text);
    // A long selection runs past the label's end; the whole of it stays readable.
    ui_.selfilelabel->setToolTip(text);
}

void Form1::reportError(const QString& text)
{
    prompter_.error(this, kMessageTitle, text);
}

void Form1::exitProgram()
{
    commands::askSaveIfChanged(*this);
    // Set before close, because dispatch still holds busy here: closeEvent then accepts and does
    // not ask about saving twice.
    exiting_ = true;
    close();
}

void Form1::closeEvent(QCloseEvent* event)
{
    // A running command owns the files it is rewriting; let it finish.
    if (state_.busy && !exiting_) {
        event->ignore();
        return;
    }
    if (!exiting_)
        commands::askSaveIfChanged(*this);
    event->accept();
    QApplication::quit();
}

namespace {

// Close is not listed: it reaches closeEvent, which decides by busy and exiting_. Paint and timer
// events also pass, so the window keeps drawing.
bool isUserInput(QEvent::Type t)
{
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    // While a command runs, its yields let events through; input meant for
    // this window or its menus is dropped so no second command can start.
    // Dialogs the command itself opens are windows of their own and pass.
    if (!state_.busy || !isUserInput(event->type()))
        return QMainWindow::eventFilter(watched, event);
    auto ownedByMe = [this](QObject* o) {
        for (; o; o = o->parent())
            if (o == this)
                return true;
        return false;
    };
    bool mine;
    if (auto* w = qobject_cast<QWidget*>(watched)) {
        // An open menu is its own top-level window, so it is recognised by its parents. A message
        // box with this window as parent has itself as top, is no QMenu, and keeps its input.
        QWidget* top = w->window();
        mine = top == this || (qobject_cast<QMenu*>(top) && ownedByMe(top));
    } else {
        mine = ownedByMe(watched);  // e.g. a shortcut sent to one of the menu actions
    }
    return mine ? true : QMainWindow::eventFilter(watched, event);
}

}  // namespace talvorin::app
