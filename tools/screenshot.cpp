// talvorin-screenshot [--dark] DIR: writes PNG pictures of the main window,
// its menus and working panel, the data wipe's questions, the notepad showing
// a loaded file, its print dialog and palette, the password dialog and the
// help window into DIR (created if missing); with --dark, under a dark
// desktop theme's colours. A developer's tool: scripts/screenshot
// runs it, and it is not installed.

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <deque>

#include "app/commands/commands.h"
#include "app/mainwindow.h"
#include "app/workingprogress.h"
#include "app/qtprompter.h"
#include "app/recipientsdialog.h"
#include "ui/recipienteditor.h"
#include "help/helpwindow.h"
#include "help/helpcommand.h"
#include "notepad/palettedialog.h"
#include "notepad/printdialog.h"
#include "notepad/notepadwindow.h"
#include "ui/prompter.h"
#include "password/passworddialog.h"
#include "support/darkpalette.h"

namespace talvorin::tools {

using app::MainWindow;
using app::MainWindowUi;
using app::QtPrompter;

namespace {

bool save(QWidget* w, const QDir& dir, const QString& name);

// Nothing is asked while the pictures are taken; every question is declined.
// Except: a message box queued in `shots` is shown for real, pictured, and
// answered as queued.
class NullPrompter : public ui::Prompter {
public:
    struct Shot {
        QString file;
        QMessageBox::StandardButton answer;
    };
    std::deque<Shot> shots;
    QDir dir;
    bool ok = true;

    using Prompter::message;
    Answer message(QWidget* parent, Icon icon, const QString& title, const QString& text, Buttons buttons,
                   Answer defaultAnswer) override
    {
        if (shots.empty())
            return buttons == Buttons::Ok ? Answer::Ok : Answer::No;
        const Shot shot = shots.front();
        shots.pop_front();
        QTimer::singleShot(0, [this, shot] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                ok = false;
                return;
            }
            ok &= save(box, dir, shot.file);
            box->button(shot.answer)->click();
        });
        return real_.message(parent, icon, title, text, buttons, defaultAnswer);
    }
    OpenFiles openFiles(QWidget*, const QString&, const QStringList&) override { return {}; }
    std::filesystem::path openFile(QWidget*, const QString&, const QStringList&, const OpenFileStart&) override
    {
        return {};
    }
    std::filesystem::path saveFile(QWidget*, const QString&, const QStringList&, const std::filesystem::path&) override
    {
        return {};
    }
    QString input(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString choice(QWidget*, const QString&, const QString&, const QStringList&, const QString&) override
    {
        return {};
    }
    QString password(QWidget*) override { return {}; }
    QString conversionPassword(QWidget*) override { return {}; }
    QString passphrase(QWidget*) override { return {}; }
    std::optional<QFont> font(QWidget*, const QFont&) override { return std::nullopt; }
    int askButtons(QWidget*, Icon, const QString&, const QString&, const QStringList&, int) override { return -1; }
    QString identityPassphrase(QWidget*, const std::filesystem::path&, bool) override { return {}; }
    bool editRecipients(QWidget*, ui::RecipientEditor&) override { return false; }
    void beep() override {}

private:
    QtPrompter real_;
};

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

int writeScreenshots(const QString& dirName)
{
    QDir dir(dirName);
    if (!QDir().mkpath(dir.absolutePath())) {
        QTextStream(stderr) << "cannot create " << dirName << '\n';
        return 1;
    }
    bool ok = true;
    NullPrompter prompter;
    MainWindow window(prompter);
    window.show();
    window.activateWindow();
    ok &= save(&window, dir, QStringLiteral("main-window.png"));

    // The states the start-up picture cannot show.
    const MainWindowUi& u = window.ui();
    u.decryptButton->hide();
    u.encryptButton->hide();
    u.workingPanel->show();
    u.padOnButton->hide();
    u.padOffButton->show();
    ok &= save(&window, dir, QStringLiteral("main-window-working.png"));
    // A long job of a multiple selection, past its half second.
    u.workingProgress->setDelay(0);
    u.workingProgress->start();
    u.workingProgress->report({QStringLiteral("/home/user/Documents/annual report 2026.txt"), 3, 12, 400'000,
                              1'000'000, 3'400'000, 80'000'000});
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
        m.menu->popup(window.mapToGlobal(QPoint(0, 0)));
        ok &= save(m.menu, dir, QString::fromLatin1(m.file));
        m.menu->hide();
    }

    // The data wipe's two questions, for a selection of two files; the second
    // is declined, so nothing is touched.
    window.state().selection = jobs::Selection::of("/home/user/docs", {"LETTER.TXT", "NOTES.TXT"});
    window.showSelection();
    prompter.dir = dir;
    prompter.shots = {{QStringLiteral("wipe-question-1.png"), QMessageBox::Yes},
                      {QStringLiteral("wipe-question-2.png"), QMessageBox::No}};
    app::commands::dataWipe(window);
    ok &= prompter.ok && prompter.shots.empty();
    window.state().selection = {};
    window.showSelection();
    // The notepad beside the main window, showing a loaded file.
    QTemporaryDir scratch;
    const QString letter = scratch.filePath(QStringLiteral("LETTER.TXT"));
    {
        QFile f(letter);
        if (f.open(QIODevice::WriteOnly))
            f.write("Dear Ms Example,\r\n\r\nThe figures for the third quarter are attached.\r\n"
                    "Tabs\tstay\ttabs; a lone CR\rand a NUL\0 show as pictures.\r\n\r\n"
                    "Kind regards,\r\nA. Sender\r\n",
                    153);
    }
    window.state().selection = jobs::Selection::single(letter.toStdString());
    window.showSelection();
    u.padOnButton->click();
    if (notepad::NotepadWindow* pad = window.notepad()) {
        pad->activateWindow();
        ok &= save(pad, dir, QStringLiteral("notepad.png"));
        QMenu* edit = pad->ui().editMenu;
        edit->popup(pad->mapToGlobal(QPoint(0, 0)));
        ok &= save(edit, dir, QStringLiteral("notepad-menu-edit.png"));
        edit->hide();

        // The print dialog as it opens, and the palette with the black box clicked.
        {
            notepad::PrintDialog print(window.state(), pad);
            print.show();
            ok &= save(&print, dir, QStringLiteral("printcontrol.png"));
            print.hide();
        }
        {
            std::int32_t chosen = 0;
            notepad::PaletteDialog palette(chosen, QStringLiteral("Background Color Palette"), pad);
            palette.show();
            settle();
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(palette.colourBox(10), &press);
            ok &= save(&palette, dir, QStringLiteral("colorform.png"));
            palette.hide();
        }
        u.padOffButton->click();
    } else {
        ok = false;
    }

    password::PasswordDialog dialog(prompter, &window);
    dialog.show();
    ok &= save(&dialog, dir, QStringLiteral("password-dialog.png"));
    dialog.hide();

    // The age recipients dialog holding one key of each kind.
    {
        struct Shown : ui::RecipientEditor {
            QList<Entry> entries() const override
            {
                return {{QStringLiteral("age"), QStringLiteral("age1ql3z") + QChar(0x2026) + QStringLiteral("ac8p"),
                         QStringLiteral("age1ql3z7hjy54pw3hyww5ayyfg7zqgvc7w3j2elw8zmrj2kg5sfn9aqmcac8p")},
                        {QStringLiteral("ssh-ed25519"), QStringLiteral("alice@laptop"),
                         QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHsKLqeplhpW+uObz5dvMgjz1OxfM/XXUB+VHtZ6isGN alice@laptop")},
                        {QStringLiteral("ssh-rsa"), QStringLiteral("bob@office"), QStringLiteral("ssh-rsa AAAAB3Nza... bob@office")}};
            }
            bool addText(QWidget*, const QString&) override { return false; }
            bool addFromFile(QWidget*) override { return false; }
            void remove(int) override {}
            bool holdsSecretKey(const QString&) const override { return false; }
        } shown;
        app::RecipientsDialog recipients(shown, &window);
        recipients.show();
        ok &= save(&recipients, dir, QStringLiteral("age-recipients.png"));
        recipients.hide();
    }
    // The two questions the age recipients bring: which way an encryption
    // goes, and a protected identity file's passphrase; each pictured, then
    // cancelled.
    {
        auto pictureThenCancel = [&](const QString& file) {
            QTimer::singleShot(0, [&ok, dir, file] {
                QWidget* box = QApplication::activeModalWidget();
                if (box == nullptr) {
                    ok = false;
                    return;
                }
                ok &= save(box, dir, file);
                if (auto* d = qobject_cast<QDialog*>(box))
                    d->reject();
            });
        };
        QtPrompter real;
        pictureThenCancel(QStringLiteral("age-encrypt-choice.png"));
        real.askButtons(&window, ui::Prompter::Icon::Question, QString::fromLatin1(ui::kMessageTitle),
                    QStringLiteral("ENCRYPT TO THE AGE RECIPIENTS OF OPTIONS, \"age Recipients...\" (age1ql3z") +
                        QChar(0x2026) + QStringLiteral("ac8p, alice@laptop), OR WITH A PASSPHRASE?"),
                    {QStringLiteral("To the &Recipients"), QStringLiteral("With a &Passphrase")}, 0);
        pictureThenCancel(QStringLiteral("age-identity-passphrase.png"));
        real.identityPassphrase(&window, "/home/user/.ssh/id_ed25519", false);
    }

    // The help window as it opens, then with a topic: the second entry
    // selected and ">>" pressed, the way a reader pages on.
    help::HelpWindow help(prompter, window.state().helpHistory,
                     help::locateHelpFile(window.state().programDirectory), &window);
    help.show();
    ok &= save(&help, dir, QStringLiteral("help-contents.png"));
    if (auto* list = help.findChild<QListWidget*>(QStringLiteral("helplist")); list && list->count() > 2)
        list->setCurrentRow(1);
    if (auto* next = help.findChild<QPushButton*>(QStringLiteral("topicpagerbuttn(2)")))
        next->click();
    ok &= save(&help, dir, QStringLiteral("help-topic.png"));
    help.hide();
    // And without its file: the message in the topic view, the empty list over it.
    help::HelpWindow missing(prompter, window.state().helpHistory, std::nullopt, &window);
    missing.show();
    ok &= save(&missing, dir, QStringLiteral("help-missing.png"));
    missing.hide();
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace talvorin::tools

int main(int argc, char** argv)
{
    // Without a directory there is nothing to draw, and no display is needed to say so.
    if (argc < 2) {
        QTextStream(stderr) << "usage: talvorin-screenshot [--dark] DIR\n";
        return 2;
    }
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("talvorin"));
    QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--dark")) {
        QApplication::setPalette(talvorin::testing::darkPalette());
        args.removeAt(1);
    }
    if (args.size() != 2 || args.at(1).startsWith('-')) {
        QTextStream(stderr) << "usage: talvorin-screenshot [--dark] DIR\n";
        return 2;
    }
    return talvorin::tools::writeScreenshots(args.at(1));
}
