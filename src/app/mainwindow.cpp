#include "app/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QShowEvent>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolButton>

#include "app/commands/agecommands.h"
#include "app/commands/commands.h"
#include "app/commands/savequestion.h"
#include "app/commands/textcommands.h"
#include "app/draglabel.h"
#include "app/trashtarget.h"
#include "app/filedrop.h"
#include "app/startup.h"
#include "app/workingprogress.h"
#include "help/helpcommand.h"
#include "ui/prompter.h"
#include "ui/shownnames.h"

namespace talvorin::app {

namespace {
// The leading blanks keep the words clear of the hourglass, as in the caption this one replaces.
const char* const kClosingCaption = "         Closing...";
const char* const kClosingNote = "TALVORIN CLOSES AS SOON AS THE FILE IN HAND IS DONE.";
}  // namespace

MainWindow::MainWindow(ui::Prompter& prompter, QWidget* parent)
    : QMainWindow(parent), prompter_(prompter), guard_(prompter)
{
    setObjectName("Form1");
    state_.programDirectory = programDirectory();
    buildLayout();
    buildMenus();
    connectControls();
    guard_.addWindow(this);
    new FileDrop(this, ui_.trashFrame, [this](const std::vector<std::string>& files) { openGivenFiles(files); });
}

void MainWindow::openGivenFiles(const std::vector<std::string>& files, StartCommand then)
{
    guard_.run([&] {
        if (!commands::openGivenFiles(*this, files))
            return;
        switch (then) {
        case StartCommand::None: break;
        case StartCommand::Encrypt: commands::encrypt(*this); break;
        case StartCommand::Decrypt: commands::decrypt(*this); break;
        case StartCommand::EncryptAge: commands::encryptAsAge(*this); break;
        }
    });
}

void MainWindow::openGivenFiles(const QStringList& files, StartCommand then)
{
    std::vector<std::string> bytes;
    for (const QString& f : files)
        bytes.push_back(QFile::encodeName(f).toStdString());
    openGivenFiles(bytes, then);
}

MainWindow::~MainWindow()
{
    // Done here, while the members still stand, because the notepad's signals lead to slots that
    // use ui_ and state_.
    dropNotepad();
}

void MainWindow::connectControls()
{
    for (QAction* a : {ui_.openAction, ui_.newAction})
        connect(a, &QAction::triggered, this, command(commands::open));
    connect(ui_.openButton, &QToolButton::clicked, this, command(commands::open));
    connect(ui_.encryptButton, &QToolButton::clicked, this, command(commands::encrypt));
    connect(ui_.encryptAction, &QAction::triggered, this, command(commands::encrypt));
    connect(ui_.decryptButton, &QToolButton::clicked, this, command(commands::decrypt));
    connect(ui_.decryptAction, &QAction::triggered, this, command(commands::decrypt));
    connect(ui_.encryptSelectionAction, &QAction::triggered, this, command(commands::encryptSelectedText));
    connect(ui_.decryptSelectionAction, &QAction::triggered, this, command(commands::decryptSelectedText));
    connect(ui_.encryptClipboardAction, &QAction::triggered, this,
            command([](MainWindow& f) { commands::encryptClipboard(f, *f.clipboard_); }));
    connect(ui_.decryptClipboardAction, &QAction::triggered, this,
            command([](MainWindow& f) { commands::decryptClipboard(f, *f.clipboard_); }));
    connect(ui_.ageEncryptAction, &QAction::triggered, this, command(commands::encryptAsAge));
    connect(ui_.ageEncryptSelectionAction, &QAction::triggered, this, command(commands::encryptSelectedTextAsAge));
    connect(ui_.ageEncryptClipboardAction, &QAction::triggered, this,
            command([](MainWindow& f) { commands::encryptClipboardAsAge(f, *f.clipboard_); }));
    connect(ui_.ageConvertAction, &QAction::triggered, this, command(commands::convertToAge));
    connect(ui_.ageIdentityAction, &QAction::triggered, this, command(commands::chooseAgeIdentityFile));
    connect(ui_.ageRecipientsAction, &QAction::triggered, this, command(commands::chooseAgeRecipients));
    connect(ui_.deleteAction, &QAction::triggered, this, command(commands::deleteFiles));
    new TrashTarget(ui_.trashPicture, qobject_cast<DragLabel*>(ui_.fileLabel), command(commands::deleteFiles));
    connect(ui_.wipeButton, &QToolButton::clicked, this, command(commands::dataWipe));
    connect(ui_.wipeAction, &QAction::triggered, this, command(commands::dataWipe));
    connect(ui_.helpAction, &QAction::triggered, this, command(help::showHelp));
    connect(ui_.exitAction, &QAction::triggered, this, command(&MainWindow::exitProgram));

    // Mode: the option buttons decide; the menu items only select them.
    connect(ui_.fullModeOption, &QRadioButton::toggled, this, [this](bool on) { if (on) modeSelected(cipher::Mode::Full); });
    connect(ui_.textModeOption, &QRadioButton::toggled, this, [this](bool on) { if (on) modeSelected(cipher::Mode::Text); });
    connect(ui_.fullModeAction, &QAction::triggered, this, [this] {
        ui_.fullModeOption->setChecked(true);
        ui_.fullModeAction->setChecked(state_.mode == cipher::Mode::Full);
    });
    connect(ui_.textModeAction, &QAction::triggered, this, [this] {
        ui_.textModeOption->setChecked(true);
        ui_.textModeAction->setChecked(state_.mode == cipher::Mode::Text);
    });

    connect(ui_.shareCpuBox, &QCheckBox::toggled, this, [this](bool on) { shareCpuChanged(on); });
    connect(ui_.shareCpuAction, &QAction::triggered, this, [this] {
        ui_.shareCpuBox->setChecked(!state_.shareCpu);
        ui_.shareCpuAction->setChecked(state_.shareCpu);
    });

    // Only the user's ticks arrive here (a click, Space, or a screen
    // reader's toggle, which clicks nothing); the program's own go through
    // the command, which shows its outcome. A tick while a command runs is
    // taken back, so the box never shows a backup that is not there.
    connect(ui_.backupBox, &QCheckBox::toggled, this, [this](bool ticked) {
        if (!guard_.run([&] { commands::backupBoxChanged(*this, ticked); }))
            showBackupOption(!ticked);
    });
    // The menu item marks itself as it is chosen: a choice refused while a
    // command runs has its mark taken back too.
    connect(ui_.backupAction, &QAction::triggered, this, [this] {
        if (!guard_.run([&] { commands::backupMenuChosen(*this); }))
            ui_.backupAction->setChecked(state_.backup);
    });
    connectNotepadControls();
}

// No action group joins the two menu items, so the tick of the mode left behind is taken away
// here. setChecked does not fire triggered, so this does not loop back.
void MainWindow::modeSelected(cipher::Mode mode)
{
    state_.mode = mode;
    ui_.fullModeAction->setChecked(mode == cipher::Mode::Full);
    ui_.textModeAction->setChecked(mode == cipher::Mode::Text);
    prompter_.beep();
}

void MainWindow::shareCpuChanged(bool ticked)
{
    state_.shareCpu = ticked;
    ui_.shareCpuAction->setChecked(ticked);
}

// The two ticks have different sources: the box shows the argument, the menu item shows
// state_.backup, so a caller must update the state first.
void MainWindow::showBackupOption(bool boxTicked)
{
    const QSignalBlocker block(ui_.backupBox);
    ui_.backupBox->setChecked(boxTicked);
    ui_.backupAction->setChecked(state_.backup);
}

void MainWindow::showWorking()
{
    ui_.encryptButton->hide();
    ui_.decryptButton->hide();
    ui_.workingPanel->show();
    ui_.workingProgress->start();
    // Lets the swapped buttons and panel reach the screen before the caller goes on with its work.
    yieldToEvents(10);
}

void MainWindow::showJobProgress(const ui::JobProgress& progress)
{
    ui_.workingProgress->report(progress);
}

void MainWindow::hideWorking()
{
    ui_.workingProgress->stop();
    ui_.workingPanel->hide();
    ui_.encryptButton->show();
    ui_.decryptButton->show();
}

// Handles user input as well as painting, so a click or a close request can arrive in the middle
// of a running command. The busy branch of closeEvent is there for that.
void MainWindow::yieldToEvents(int times)
{
    for (int i = 0; i < times; ++i)
        QCoreApplication::processEvents();
}

void MainWindow::showSelection()
{
    const QString text = ui::shownSelection(state_.selection);
    ui_.fileLabel->setText(text.isEmpty() ? QStringLiteral(" ") : text);
    // A long selection runs past the label's end; the tip shows it (counted
    // past a length, as the message boxes do).
    ui_.fileLabel->setToolTip(ui::listedSelection(state_.selection));
    // Its text may run to thousands of names; a screen reader gets the gist.
    ui_.fileLabel->setAccessibleName(ui::selectionSummary(state_.selection));
}

void MainWindow::exitProgram()
{
    if (!commands::askSaveIfChanged(*this).goOn) {
        // The text is kept; the program runs on, so the panel no longer
        // says it is closing.
        ui_.workingCaption->setText(QStringLiteral("         Working!"));
        ui_.workingPanel->setToolTip(QString());
        ui_.workingProgress->setClosing(false);
        return;
    }
    endProgram();
}

void MainWindow::endProgram()
{
    ui_.workingCaption->setText(QStringLiteral("         Working!"));
    ui_.workingPanel->setToolTip(QString());
    ui_.workingProgress->setClosing(false);
    exiting_ = true;
    close();
}

// A spontaneous show event comes from the window system, for instance when a minimised window is
// restored, and leaves the keyboard state as it is.
void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The keyboard starts at PAD ON, and its focus mark shows it there at
    // once. Showing a window clears this state, which otherwise only the
    // first Tab sets.
    if (!event->spontaneous())
        setAttribute(Qt::WA_KeyboardFocusChange);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (exiting_) {
        exiting_ = false;
        dropNotepad();
        event->accept();
        QApplication::quit();
        return;
    }
    // A running command owns the files it is rewriting: the program ends
    // once the file in hand is safely done, and says so meanwhile.
    if (guard_.busy()) {
        event->ignore();
        if (!guard_.endRequested()) {
            ui_.workingCaption->setText(QString::fromLatin1(kClosingCaption));
            ui_.workingPanel->setToolTip(QString::fromLatin1(kClosingNote));
            ui_.workingProgress->setClosing(true);
            guard_.endAfterCommand([this] { exitProgram(); });
        }
        return;
    }
    bool goOn = true;
    guard_.run([this, &goOn] { goOn = commands::askSaveIfChanged(*this).goOn; });
    if (!goOn) {
        event->ignore();
        return;
    }
    dropNotepad();
    event->accept();
    QApplication::quit();
}

}  // namespace talvorin::app
