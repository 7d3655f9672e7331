// The help window as the main window opens it: from HELP, modally, as a
// command of the guard, over the history of the run.

#include "help/helpcommand.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "app/windowfixture.h"
#include "help/helpwindow.h"
#include "support/widgetnames.h"

namespace talvorin::testing {
namespace {

class HelpCommand : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        write("talvhlp.txt", "Alpha\r\n a\r\nBeta\r\n b\r\n");
        state().programDirectory = QString::fromStdString(dir.string()) + '/';
    }

    // Chooses HELP and runs `check` on the help window once it is open
    // (it is modal: HELP returns only once it has gone); then leaves it
    // with Exit Help.
    void whileOpen(const std::function<void(help::HelpWindow&)>& check)
    {
        bool ran = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* form = qobject_cast<help::HelpWindow*>(QApplication::activeModalWidget());
            if (ran || !form)
                return;
            ran = true;
            check(*form);
            QTest::mouseClick(form->findChild<QPushButton*>(kHelpExitButton), Qt::LeftButton);
        });
        poll.start(5);
        trigger(kHelpAction);
        EXPECT_TRUE(ran) << "the help window did not open";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }

    static void doubleClick(help::HelpWindow& form, int row)
    {
        auto* list = form.findChild<QListWidget*>(kHelpContentsList);
        const QPoint at = list->visualItemRect(list->item(row)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    static QString shown(help::HelpWindow& form) { return form.findChild<QPlainTextEdit*>(kHelpTopicView)->toPlainText(); }
};

TEST_F(HelpCommand, OpensModallyAsACommandThatHoldsTheMainWindow)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QToolButton* openButton = find<QToolButton>(kOpenButton);
    whileOpen([&](help::HelpWindow& form) {
        EXPECT_TRUE(form.isModal());
        EXPECT_EQ(form.windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(form.parentWidget(), window.get());
        EXPECT_EQ(form.findChild<QListWidget*>(kHelpContentsList)->count(), 2);  // found beside the program

        // It runs as a command: no other command starts while it is open.
        EXPECT_TRUE(window->guard().busy());
        EXPECT_FALSE(window->guard().run([] { ADD_FAILURE() << "a second command ran"; }));

        // The main window ignores input: what the window system delivers is
        // held by the modal window, and what reaches its controls by the
        // guard, with a beep. OPEN would have asked for files.
        const QPoint onOpen = openButton->mapTo(window.get(), openButton->rect().center());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, onOpen);
        QTest::mouseClick(openButton, Qt::LeftButton);
        QTest::keyClick(window.get(), Qt::Key_H, Qt::AltModifier);
        EXPECT_TRUE(prompter.asked.empty());
        EXPECT_EQ(prompter.beeps, 3);  // the click on OPEN, then Alt and H
        EXPECT_EQ(QApplication::activeModalWidget(), &form);
    });
    EXPECT_FALSE(window->guard().busy());
    EXPECT_TRUE(prompter.asked.empty());
}

TEST_F(HelpCommand, TheHistoryLastsTheRunAcrossOpenings)
{
    whileOpen([&](help::HelpWindow& form) {
        doubleClick(form, 0);
        EXPECT_EQ(shown(form), "Alpha\n a");
        form.findChild<QPushButton*>(kHelpContentsButton)->click();
        doubleClick(form, 1);
        EXPECT_EQ(shown(form), "Beta\n b");
    });
    EXPECT_EQ(state().helpHistory.entry(9), 0);
    EXPECT_EQ(state().helpHistory.entry(10), 1);

    // Opening again: the contents, then Back shows the topic before the newest.
    whileOpen([&](help::HelpWindow& form) {
        EXPECT_TRUE(form.findChild<QListWidget*>(kHelpContentsList)->isVisible());
        EXPECT_FALSE(form.findChild<QPlainTextEdit*>(kHelpTopicView)->isVisible());
        form.findChild<QPushButton*>(kHelpBackButton)->click();
        EXPECT_EQ(shown(form), "Alpha\n a");
    });
}

TEST_F(HelpCommand, LooksBesideTheProgramThenInTheShareDirectoryBesideIt)
{
    // A directory name outside ASCII reaches the file system as its bytes.
    const auto prefix = dir / "pr\xc3\xa9" "fixe";
    const auto bin = prefix / "bin", share = prefix / "share" / "talvorin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(share);
    const QString program = QString::fromUtf8((bin.string() + "/").c_str());

    writeBytes(share / "talvhlp.txt", std::string_view("S\r\n"));
    EXPECT_EQ(help::locateHelpFile(program), share / "talvhlp.txt");
    writeBytes(bin / "talvhlp.txt", std::string_view("B\r\n"));
    EXPECT_EQ(help::locateHelpFile(program), bin / "talvhlp.txt");
}

}  // namespace
}  // namespace talvorin::testing
