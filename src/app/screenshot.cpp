/*
 * Builds a real main window, puts it into a series of states by hand and writes a PNG of each,
 * without running any job. The window and the password dialog get a prompter that answers at once,
 * so no question can block the run. Each picture goes through save(), which lets pending events
 * finish before it grabs the widget. States are undone before the next group of pictures, so their
 * order matters.
 */
#include "app/screenshot.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QMenu>
#include <QPixmap>
#include <QTextStream>
#include <QToolButton>

#include "app/form1.h"
#include "app/workingprogress.h"
#include "ui/prompter.h"
#include "password/passworddialog.h"

namespace talvorin::app {

namespace {

// Nothing is asked while the pictures are taken; every question is declined.
class NullPrompter : public ui::Prompter {
public:
    Answer message(QWidget*, Icon, const QString&, const QString&, Buttons buttons) override
    {
        // Only an Ok box is confirmed; a box that also offers Cancel gets No as well.
        return buttons == Buttons::Ok ? Answer::Ok : Answer::No;
    }
    // Empty results are what a cancelled dialog gives, so callers take their usual way out.
    OpenFiles openFiles(QWidget*, const QString&, const QStringList&) override { return {}; }
    QString saveFile(QWidget*, const QString&, const QStringList&, const QString&) override
    {
        return {};
    }
    QString input(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString password(QWidget*) override { return {}; }
    void beep() override {}
};

// Handling one event can post others, such as layout and paint requests, so several passes are
// made before a widget is grabbed.
void settle()
{
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
}

bool save(QWidget* w, const QDir& dir, const QString& name)
{
    settle();
    const QString path = dir.filePath(name);
    if (!w->grab().save(path, "PNG")) {
        QTextStream(stderr) << "cannot write " << path << '\n';
        return false;
    }
    QTextStream(stdout) << path << '\n';
    return true;
}

}  // namespace

int writeScreenshots(const QString& dirName)
{
    QDir dir(dirName);
    if (!QDir().mkpath(dir.absolutePath())) {
        QTextStream(stderr) << "cannot create " << dirName << '\n';
        return 1;
    }
    bool ok = true;
    // Declared before the window and the dialog that receive it, so it is destroyed after them.
    NullPrompter prompter;
    Form1 window(prompter);
    window.show();
    window.activateWindow();
    // The &= operator does not short-circuit: after a failed picture the others are still written,
    // and the exit code becomes 1.
    ok &= save(&window, dir, QStringLiteral("main-window.png"));

    // The states the start-up picture cannot show.
    const Form1Ui& u = window.ui();
    u.decryptButton->hide();
    u.encryptButton->hide();
    u.workingPanel->show();
    u.padOnButton->hide();
    u.padOffButton->show();
    ok &= save(&window, dir, QStringLiteral("main-window-working.png"));
    // A long sharing job of a multiple selection, past its half second.
    u.workingProgress->setDelay(0);
    // report() is ignored until start() has set the clock running.
    u.workingProgress->start();
    // With 12 files the count line reads "file 3 of 12", and 400 of 1000 puts the bar at 400 on
    // its scale of 1000.
    u.workingProgress->report(QStringLiteral("/home/user/Documents/annual report 2026.txt"), 3, 12, 400, 1000);
    ok &= save(&window, dir, QStringLiteral("main-window-progress.png"));
    u.workingProgress->stop();
    u.workingPanel->hide();
    u.decryptButton->show();
    u.encryptButton->show();
    u.padOffButton->hide();
    u.padOnButton->show();

    const struct { QMenu* menu; const char* file; } menus[] = {
        {u.fileMenu, "menu-file.png"},
        {u.operationsMenu, "menu-operations.png"},
        {u.optionsMenu, "menu-options.png"},
    };
    for (const auto& m : menus) {
        // popup() returns at once, whereas exec() would wait for the user to close the menu.
        m.menu->popup(window.mapToGlobal(QPoint(0, 0)));
        ok &= save(m.menu, dir, QString::fromLatin1(m.file));
        m.menu->hide();
    }

    password::PasswordDialog dialog(prompter, &window);
    dialog.show();
    ok &= save(&dialog, dir, QStringLiteral("password-dialog.png"));
    dialog.hide();
    return ok ? 0 : 1;
}

}  // namespace talvorin::app
