// What the windows hand to assistive technology through Qt's interface, as
// the platform's bridge reads it. The events reach no bridge offscreen; the
// AT-SPI test (app/atspi_test.py) checks them on a real bus.

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QLocale>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/mainwindow.h"
#include "help/core/helphistory.h"
#include "help/helpwindow.h"
#include "jobs/selection.h"
#include "notepad/palettedialog.h"
#include "password/passworddialog.h"
#include "support/scriptedprompter.h"
#include "support/widgetnames.h"
#include "ui/shownnames.h"

namespace talvorin::testing {
namespace {

// The character the masked text is expected to consist of. The tests compare against runs of it,
// and also take its absence as the sign of text in clear.
const QChar kMask(0x00F8);

// Gives each window under test a scripted prompter, and makes whatever the prompter has left over
// or recorded as a failure fail the test.
class Accessibility : public ::testing::Test {
protected:
    // Runs after the test body, when the windows declared there are already destroyed, so anything
    // their destructors did to the prompter is counted too.
    void TearDown() override
    {
        EXPECT_TRUE(prompter.queue.empty());
        EXPECT_TRUE(prompter.failures.isEmpty()) << prompter.failures.join("; ").toStdString();
    }

    // Qt owns the interface and drops it with its object: never delete it, and don't use it once
    // the widget is gone.
    static QAccessibleInterface* of(QObject* o) { return QAccessible::queryAccessibleInterface(o); }

    // A member, so it outlives the windows that the test bodies build with it.
    ScriptedPrompter prompter;
};

// Sets what the field really holds beside what its interface tells, after typing, editing and
// pasting, first in display mode and then in mask mode.
TEST_F(Accessibility, ThePasswordFieldHandsOutNoTypedCharacterInEitherMode)
{
    password::PasswordDialog dialog(prompter, nullptr, {50, 50});
    dialog.show();
    auto* field = dialog.findChild<QLineEdit*>(kPasswordField);
    QAccessibleInterface* iface = of(field);
    ASSERT_NE(iface, nullptr);
    int start = 0;
    int end = 0;
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    EXPECT_TRUE(iface->state().passwordEdit);
    EXPECT_EQ(iface->text(QAccessible::Name), "ENTER PASSWORD FOR FILE, UNDER 501 CHRS.");
    ASSERT_NE(iface->textInterface(), nullptr);

    // Display mode shows the password on screen; mask mode the mask
    // characters. Either way the interface has the masked text.
    const QString typed = QStringLiteral("Tiger7");
    QTest::keyClicks(field, typed);
    EXPECT_EQ(field->text(), typed);
    QTest::keyClick(field, Qt::Key_Backspace);
    // Backspace has left "Tiger"; selecting two characters from 0 and typing "ab" replaces "Ti",
    // which gives "abger", still five characters.
    field->setSelection(0, 2);
    QTest::keyClicks(field, "ab");
    EXPECT_EQ(field->text(), QStringLiteral("abger"));
    EXPECT_EQ(iface->text(QAccessible::Value), QString(5, kMask));
    // An end of -1 with a start of 0 asks for the whole text.
    EXPECT_EQ(iface->textInterface()->text(0, -1), QString(5, kMask));
    EXPECT_EQ(iface->textInterface()->characterCount(), 5);
    dialog.findChild<QRadioButton*>(kPasswordMaskOption)->click();
    QTest::keyClicks(field, typed);
    // Reads just the first six characters, so the result is the same whether or not the five typed
    // before the change of mode are still there.
    EXPECT_EQ(iface->textInterface()->text(0, 6), QString(6, kMask));
    // And the pasted text, shown in clear.
    QApplication::clipboard()->setText(QStringLiteral("Lynx9"));
    dialog.findChild<QPushButton*>(kPasswordPasteButton)->click();
    // Pasting replaces the typed text instead of adding to it.
    EXPECT_EQ(field->text(), QStringLiteral("Lynx9"));
    EXPECT_EQ(iface->textInterface()->text(0, -1), QString(5, kMask));
    // Asking by line is another way to the same text, so it must be masked as well. The two
    // offsets are only there because the call needs them.
    EXPECT_EQ(iface->textInterface()->textAtOffset(0, QAccessible::LineBoundary, &start, &end), QString(5, kMask));
}

// The messages are gone again by the time keyClick returns, so a timer samples the interface while
// the dialog's pause lets events run, and the test then looks at what was caught.
TEST_F(Accessibility, ThePasswordDialogsMessagesAreAnnouncedInClear)
{
    password::PasswordDialog dialog(prompter, nullptr, {50, 50});
    dialog.show();
    auto* field = dialog.findChild<QLineEdit*>(kPasswordField);
    dialog.findChild<QRadioButton*>(kPasswordMaskOption)->click();
    QAccessibleInterface* iface = of(field);

    QString heard;
    // Declared after the dialog and so destroyed before it: no tick can reach the interface of a
    // field that is gone.
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // Only a name other than the usual prompt is kept, so the last message stays in `heard`
        // after the prompt has come back.
        if (iface->text(QAccessible::Name) != QLatin1String("ENTER PASSWORD FOR FILE, UNDER 501 CHRS."))
            heard = iface->text(QAccessible::Name);
    });
    probe.start(5);
    QString shown;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // An empty field has no mask character either, hence the second condition. Typed text
        // shows as masks and is passed over.
        if (!iface->textInterface()->text(0, -1).contains(kMask) && !field->text().isEmpty())
            shown = iface->textInterface()->text(0, -1);
    });
    QTest::keyClicks(field, "Tiger7");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(heard, "PLEASE RE-ENTER PASSWORD FOR VERIFICATION");
    // The message is the one text in clear, and it is gone with its pause.
    EXPECT_EQ(shown, heard);
    EXPECT_EQ(iface->text(QAccessible::Name), "ENTER PASSWORD FOR FILE, UNDER 501 CHRS.");
    // The first entry has been cleared, ready for the second.
    EXPECT_EQ(iface->text(QAccessible::Value), QString());

    // Differs from "Tiger7", so the verification fails. `heard` still holds the earlier message,
    // so the next check passes only if a new one replaced it.
    QTest::keyClicks(field, "Lynx9");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(heard, "CHECK FAILURE *** RE-ENTER");
    dialog.findChild<QPushButton*>(kPasswordAbortButton)->click();
}

// Goes through all sixteen boxes unmarked, then marks one through the interface and another with
// the mouse.
TEST_F(Accessibility, EachSwatchIsARadioButtonNamedByItsColourAndCheckedWhenMarked)
{
    // The palette writes the choice back here. The 0 it starts with leaves every box unchecked,
    // Black included.
    std::int32_t chosen = 0;
    notepad::PaletteDialog palette(chosen, QStringLiteral("Background Color Palette"), nullptr);
    palette.show();
    EXPECT_EQ(of(&palette)->text(QAccessible::Name), "Background Color Palette");
    const struct { int index; const char* name; } boxes[] = {
        {1, "White"}, {2, "Light grey"}, {3, "Dark red"}, {4, "Olive"}, {5, "Dark green"}, {6, "Teal"},
        {7, "Navy"}, {8, "Purple"}, {9, "Grey"}, {10, "Black"}, {11, "Red"}, {12, "Yellow"},
        {13, "Green"}, {14, "Cyan"}, {15, "Blue"}, {16, "Magenta"},
    };
    for (const auto& b : boxes) {
        QAccessibleInterface* iface = of(palette.colourBox(b.index));
        EXPECT_EQ(iface->role(), QAccessible::RadioButton) << b.name;
        EXPECT_EQ(iface->text(QAccessible::Name), b.name);
        EXPECT_TRUE(iface->state().checkable);
        EXPECT_FALSE(iface->state().checked) << b.name;
    }
    // Pressed through the interface, as a screen reader's user does it.
    QAccessibleInterface* red = of(palette.colourBox(11));
    ASSERT_NE(red->actionInterface(), nullptr);
    red->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(red->state().checked);
    // Red sits in the lowest byte, so 0x0000FF is red and not blue. The value is there as soon as
    // the box is pressed, without O.K.
    EXPECT_EQ(chosen, 0x0000FF);
    QTest::mouseClick(palette.colourBox(15), Qt::LeftButton);
    // Marking Blue takes the mark off Red; the interface fetched earlier reports the present
    // state, not a copy.
    EXPECT_FALSE(red->state().checked);
    EXPECT_TRUE(of(palette.colourBox(15))->state().checked);
}

TEST_F(Accessibility, TheHelpWindowNamesItsArrowsAndItsTopicTextIsReadOnly)
{
    help::HelpHistory history;
    help::HelpWindow window(prompter, history, std::nullopt, nullptr);
    window.show();
    // By default Qt names a button by its text, which here is only arrow signs, so the spoken name
    // has to be set apart from it.
    EXPECT_EQ(of(window.findChild<QPushButton*>(QStringLiteral("topicpagerbuttn(1)")))->text(QAccessible::Name),
              "Previous topic");
    EXPECT_EQ(of(window.findChild<QPushButton*>(QStringLiteral("topicpagerbuttn(2)")))->text(QAccessible::Name),
              "Next topic");
    EXPECT_EQ(of(window.findChild<QListWidget*>(QStringLiteral("helplist")))->text(QAccessible::Name), "Help topics");
    QAccessibleInterface* view = of(window.findChild<QPlainTextEdit*>(QStringLiteral("helptext")));
    EXPECT_TRUE(view->state().readOnly);
    // The access keys stay on the arrows.
    EXPECT_EQ(window.findChild<QPushButton*>(QStringLiteral("topicpagerbuttn(1)"))->text(), " &<<");
    // The ampersand marks the character after it as the access key: ">" here and "<" on the other
    // arrow.
    EXPECT_EQ(window.findChild<QPushButton*>(QStringLiteral("topicpagerbuttn(2)"))->text(), " >&>");
}

TEST_F(Accessibility, TheMainWindowsPicturesAndStripSayWhatTheyAre)
{
    app::MainWindow window(prompter);
    window.show();
    QAccessibleInterface* can = of(window.findChild<QWidget*>(kTrashPicture));
    EXPECT_EQ(can->text(QAccessible::Name), "Trash can");
    // Checks for one word only, in lower case, so the rest of the description can be reworded
    // freely.
    EXPECT_TRUE(can->text(QAccessible::Description).contains("delete"));
    EXPECT_EQ(of(window.findChild<QWidget*>(kOptionPanel))->text(QAccessible::Name), "Options");
    EXPECT_EQ(of(window.findChild<QWidget*>(kWorkingBar))->text(QAccessible::Name), "Progress of the command");

    // The blank titles stay in the bar, but out of the keys' and the
    // screen readers' way.
    for (const char* name : {"mnuspace(1)", "mnuspace(2)"}) {
        QAction* spacer = window.findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(spacer, nullptr) << name;
        EXPECT_TRUE(spacer->text().trimmed().isEmpty());
        EXPECT_FALSE(spacer->isEnabled());
        // Disabled but not removed: the blank title must still take its place in the bar.
        EXPECT_TRUE(window.menuBar()->actions().contains(spacer));
    }
}

// Covers none, one and several files: a single file is named with its full path, several by their
// number and folder, with quotes when the folder has a space.
TEST(SelectionSummary, NamesTheStripShortly)
{
    std::vector<std::string> many;
    for (int i = 0; i < 3000; ++i)
        many.push_back("letter " + std::to_string(i) + ".txt");
    // The expected count is formatted by the same default locale, so 3000 may come out as "3,000"
    // or otherwise without the test depending on the machine's settings.
    const struct { jobs::Selection selection; QString summary; } cases[] = {
        {{}, "No file selected"},
        {jobs::Selection::of("/srv/letters", {"plain.txt"}), "1 file selected: /srv/letters/plain.txt"},
        {jobs::Selection::of("/srv/letters", {"a.txt", "b.txt"}), "2 files selected in /srv/letters"},
        {jobs::Selection::of("/srv/my letters", many),
         QStringLiteral("%1 files selected in \"/srv/my letters\"").arg(QLocale().toString(3000))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::selectionSummary(c.selection), c.summary);
}

}  // namespace
}  // namespace talvorin::testing
