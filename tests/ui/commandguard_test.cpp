/*
 * Checks that a CommandGuard runs one command at a time, keeps input from its registered windows
 * meanwhile, and puts off an end request until the command is over. Each test has its own guard
 * and ScriptedPrompter, whose beep count shows how often input was turned away; the click counters
 * in Windows show what got through. Input meant to be blocked is sent from inside the callable
 * given to run(), while the command still holds the windows.
 */
#include "ui/commandguard.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "support/scriptedprompter.h"

namespace talvorin::testing {
namespace {

// Two registered top-level windows (the main window and a stand-in for the
// notepad) and one that is not, like a dialog the running command opens.
struct Windows {
    // Declared first so the windows exist before the children below are built on them; each window
    // deletes its own children.
    QWidget main, notepad, dialog;
    QPushButton* mainButton = new QPushButton("main", &main);
    QPushButton* notepadButton = new QPushButton("notepad", &notepad);
    QLineEdit* notepadText = new QLineEdit(&notepad);
    QPushButton* dialogButton = new QPushButton("dialog", &dialog);
    QToolButton* dialogTool = new QToolButton(&dialog);
    int mainClicks = 0, notepadClicks = 0, dialogClicks = 0, toolClicks = 0;

    Windows()
    {
        // Children start at (0, 0), so without these moves they would lie over the buttons.
        notepadText->move(0, 40);
        dialogTool->move(0, 40);
        QObject::connect(mainButton, &QPushButton::clicked, [this] { ++mainClicks; });
        QObject::connect(notepadButton, &QPushButton::clicked, [this] { ++notepadClicks; });
        QObject::connect(dialogButton, &QPushButton::clicked, [this] { ++dialogClicks; });
        QObject::connect(dialogTool, &QToolButton::clicked, [this] { ++toolClicks; });
        for (QWidget* w : {&main, &notepad, &dialog})
            w->show();
    }
};

TEST(CommandGuard, HoldsEveryRegisteredWindowWhileACommandRuns)
{
    ScriptedPrompter prompter;
    ui::CommandGuard guard(prompter);
    Windows w;
    guard.addWindow(&w.main);
    guard.addWindow(&w.notepad);

    bool ran = false;
    EXPECT_TRUE(guard.run([&] {
        ran = true;
        EXPECT_TRUE(guard.busy());
        QTest::mouseClick(w.notepadButton, Qt::LeftButton);
        QTest::mouseClick(w.mainButton, Qt::LeftButton);
        QTest::keyClicks(w.notepadText, "abc");
        QTest::mouseMove(w.notepadButton);  // no beep for a move
        QTest::mouseClick(w.dialogButton, Qt::LeftButton);
        // A nested run() is refused, not queued: it returns false and its callable is not called.
        EXPECT_FALSE(guard.run([] { ADD_FAILURE() << "a second command ran"; }));
    }));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(guard.busy());
    EXPECT_EQ(w.notepadClicks, 0);
    EXPECT_EQ(w.mainClicks, 0);
    EXPECT_EQ(w.notepadText->text(), "");
    EXPECT_EQ(w.dialogClicks, 1);  // the command's own dialogs answer
    // A click is a press and a release but beeps once, as does a key; the dialog click and the
    // refused run() add nothing.
    EXPECT_EQ(prompter.beeps, 5);  // two clicks, three keys

    // Once the command is over everything answers again, silently.
    QTest::mouseClick(w.notepadButton, Qt::LeftButton);
    QTest::keyClicks(w.notepadText, "abc");
    EXPECT_EQ(w.notepadClicks, 1);
    EXPECT_EQ(w.notepadText->text(), "abc");
    EXPECT_EQ(prompter.beeps, 5);
}

TEST(CommandGuard, EnterPressesTheFocusedButtonInEveryWindow)
{
    ScriptedPrompter prompter;
    ui::CommandGuard guard(prompter);
    Windows w;
    guard.addWindow(&w.main);
    // Two rounds, one per Enter key, so each counter ends at 2. The dialog was not registered, yet
    // its buttons answer too.
    for (QKeyCombination key : {QKeyCombination(Qt::Key_Return), QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter)}) {
        QTest::keyClick(w.dialogButton, key.key(), key.keyboardModifiers());
        QTest::keyClick(w.dialogTool, key.key(), key.keyboardModifiers());
        QTest::keyClick(w.mainButton, key.key(), key.keyboardModifiers());
    }
    EXPECT_EQ(w.dialogClicks, 2);
    EXPECT_EQ(w.toolClicks, 2);
    EXPECT_EQ(w.mainClicks, 2);

    // Not while a command holds the window, and not with Ctrl.
    guard.run([&] { QTest::keyClick(w.mainButton, Qt::Key_Return); });
    QTest::keyClick(w.dialogButton, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(w.mainClicks, 2);
    EXPECT_EQ(w.dialogClicks, 2);
    // The one beep is for Return on the held main window; Ctrl+Return neither clicks nor beeps.
    EXPECT_EQ(prompter.beeps, 1);
}

TEST(CommandGuard, EndAfterCommandWaitsForTheRunningOne)
{
    ScriptedPrompter prompter;
    ui::CommandGuard guard(prompter);
    std::vector<std::string> order;
    guard.run([&] {
        order.push_back("command starts");
        guard.endAfterCommand([&] {
            // The request is already cleared when the end callable starts.
            EXPECT_FALSE(guard.endRequested());
            order.push_back("end");
        });
        EXPECT_TRUE(guard.endRequested());
        order.push_back("command finishes its file");
    });
    // No events are processed in between, so run() itself must call the end callable before it
    // returns.
    EXPECT_EQ(order, (std::vector<std::string>{"command starts", "command finishes its file", "end"}));

    // With nothing running it ends at once.
    bool ended = false;
    guard.endAfterCommand([&] { ended = true; });
    EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace talvorin::testing
