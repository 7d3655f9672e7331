/*
 * Drives the notepad's options, which are the colour palette, the font dialog and word wrap,
 * through the menu actions a user would trigger. A modal dialog holds up the command that opened
 * it, so each test first sets up the reply, an answer function for the palette or a scripted font
 * for the font dialog, and only then triggers the action. Results are read from the box's palette
 * and font and from the shared state, where chosenColour carries a choice from one palette to the
 * next.
 */
#include <QGroupBox>
#include <QImage>
#include <QPushButton>

#include "dialoganswer.h"
#include "notepad/palettedialog.h"
#include "notepadfixture.h"
#include "ui/commandguard.h"
#include "ui/twips.h"

namespace talvorin::testing {
namespace {

using notepad::ColourBox;
using notepad::NotepadBox;

QColor base(const NotepadBox* b) { return b->palette().color(QPalette::Base); }
QColor textColour(const NotepadBox* b) { return b->palette().color(QPalette::Text); }

class NotepadOptions : public NotepadTest {
protected:
    void SetUp() override
    {
        NotepadTest::SetUp();
        padOn();
    }

    // Foreground or Background, the palette answered by `answer`.
    void colour(const char* item, std::function<void(QDialog*)> answer)
    {
        answerDialog(std::move(answer));
        triggerNote(item);
    }
    static ColourBox* colourBox(QDialog* d, int index)
    {
        // The temporary byte array lives until the end of the full expression, so the pointer from
        // constData() stays valid during the child() call. Index 7 gives the name colpalpic(7).
        return child<ColourBox>(d, QStringLiteral("colpalpic(%1)").arg(index).toLatin1().constData());
    }
    static void pick(QDialog* d, int index) { QTest::mouseClick(colourBox(d, index), Qt::LeftButton); }
    static void ok(QDialog* d) { QTest::mouseClick(child<QPushButton>(d, "Command3D1"), Qt::LeftButton); }
    static void abort(QDialog* d) { QTest::mouseClick(child<QPushButton>(d, "Command3D2"), Qt::LeftButton); }
    static std::function<void(QDialog*)> pickThenOk(int index)
    {
        // The index is captured by value, because the function runs later, when pickThenOk has
        // already returned.
        return [index](QDialog* d) { pick(d, index); ok(d); };
    }

    // These two name a box by its index, while box() follows the active one, so a test can also
    // look at the hidden box.
    NotepadBox* plainBox() { return notepad()->box(0); }
    NotepadBox* wrappingBox() { return notepad()->box(1); }
};

TEST_F(NotepadOptions, ThePaletteAsLaidOut)
{
    // Positions are twips inside the frame: two rows of eight, 360 apart, so left runs from 180 to
    // 2700 and top is 300 or 660. The index belongs to the box's name and not to its place; index
    // 12, for example, is third in the upper row.
    const struct { int index; QColor colour; int left, top; } boxes[] = {
        {1, {255, 255, 255}, 180, 300}, {2, {192, 192, 192}, 540, 300}, {12, {255, 255, 0}, 900, 300},
        {13, {0, 255, 0}, 1260, 300},   {5, {0, 128, 0}, 1620, 300},    {4, {128, 128, 0}, 1980, 300},
        {16, {255, 0, 255}, 2340, 300}, {8, {128, 0, 128}, 2700, 300},  {9, {128, 128, 128}, 180, 660},
        {10, {0, 0, 0}, 540, 660},      {11, {255, 0, 0}, 900, 660},    {3, {128, 0, 0}, 1260, 660},
        {14, {0, 255, 255}, 1620, 660}, {6, {0, 128, 128}, 1980, 660},  {15, {0, 0, 255}, 2340, 660},
        {7, {0, 0, 128}, 2700, 660},
    };
    // Set from inside the open palette. Checking it after the command shows both that the guard
    // was busy while the palette was up and that the answer ran at all.
    bool held = false;
    colour("mnuoptionforecol", [&](QDialog* d) {
        EXPECT_EQ(d->objectName(), "colorform");
        EXPECT_TRUE(d->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(d->isModal());
        EXPECT_EQ(d->size(), QSize(ui::px(5220), ui::px(1995)));
        EXPECT_EQ(child<QWidget>(d, "Panel3D1")->geometry(), ui::twipRect(0, 0, 5235, 1995));
        auto* okButton = child<QPushButton>(d, "Command3D1");
        auto* abortButton = child<QPushButton>(d, "Command3D2");
        EXPECT_EQ(okButton->text(), " O.K.");
        EXPECT_EQ(abortButton->text(), " ABORT");
        EXPECT_EQ(okButton->geometry(), ui::twipRect(480, 480, 795, 435));
        EXPECT_EQ(abortButton->geometry(), ui::twipRect(480, 1080, 795, 435));
        auto* frame = child<QGroupBox>(d, "Frame3D1");
        EXPECT_EQ(frame->title(), "Foreground Color Palette");
        EXPECT_EQ(frame->geometry(), ui::twipRect(1560, 420, 3135, 1095));
        EXPECT_DOUBLE_EQ(frame->font().pointSizeF(), 9.75);
        EXPECT_TRUE(frame->font().bold());
        const QColor windowText = QApplication::palette().color(QPalette::WindowText);
        for (const auto& b : boxes) {
            ColourBox* w = colourBox(d, b.index);
            // A failure here leaves only this answer, before O.K. is clicked; answerDialog then
            // closes the palette, so the command still returns.
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->parentWidget(), frame);
            EXPECT_EQ(w->geometry(), ui::twipRect(b.left, b.top, 315, 315)) << b.index;
            EXPECT_EQ(w->background(), b.colour) << b.index;
            EXPECT_EQ(w->foreground(), b.index == 10 ? QColor(255, 255, 255) : windowText) << b.index;
        }
        held = window->guard().busy();
        ok(d);
    });
    EXPECT_TRUE(held);
    EXPECT_EQ(notepad()->findChild<QDialog*>("colorform"), nullptr);

    colour("mnuoptionbackcol", [&](QDialog* d) {
        EXPECT_EQ(child<QGroupBox>(d, "Frame3D1")->title(), "Background Color Palette");
        ok(d);
    });
}

// The mark: a circle in the box's foreground colour, white on the black
// box, gone when the box loses the focus.
TEST_F(NotepadOptions, TheMarkFollowsTheClickedBox)
{
    // Counts the pixels lighter than mid grey, leaving out two at each edge so that anything drawn
    // along the rim does not count. On the black box the result is 0 until the white circle
    // appears.
    auto lightPixels = [](ColourBox* b) {
        const QImage image = b->grab().toImage();
        int n = 0;
        for (int y = 2; y < image.height() - 2; ++y)
            for (int x = 2; x < image.width() - 2; ++x)
                n += qGray(image.pixel(x, y)) > 128;
        return n;
    };
    colour("mnuoptionbackcol", [&](QDialog* d) {
        ColourBox* black = colourBox(d, 10);
        ColourBox* red = colourBox(d, 11);
        EXPECT_EQ(lightPixels(black), 0);
        pick(d, 10);
        EXPECT_TRUE(black->marked());
        EXPECT_GT(lightPixels(black), 10);  // a white circle
        EXPECT_EQ(state().chosenColour, 0x000000);
        pick(d, 11);
        EXPECT_FALSE(black->marked());
        EXPECT_EQ(lightPixels(black), 0);
        EXPECT_TRUE(red->marked());
        EXPECT_EQ(state().chosenColour, 0x0000FF);  // red in the lowest byte
        // From the keyboard: Space on the focused box is a click.
        ColourBox* navy = colourBox(d, 7);
        navy->setFocus();
        QTest::keyClick(navy, Qt::Key_Space);
        EXPECT_TRUE(navy->marked());
        // Blue is the highest of the three bytes: navy has red 0, green 0 and blue 128, which
        // gives 0x800000.
        EXPECT_EQ(state().chosenColour, 0x800000);
        // Red replaces navy once more, so the background checked after the palette has closed
        // shows that the last pick is applied, not the first one or the one made by keyboard.
        pick(d, 11);
        QTest::mouseClick(child<QPushButton>(d, "Command3D1"), Qt::LeftButton);
    });
    EXPECT_EQ(base(box()), QColor(255, 0, 0));
}

// O.K. without a click applies the colour chosen last: black at first,
// nothing after an ABORT, else the colour clicked before, whichever colour
// command clicked it.
TEST_F(NotepadOptions, OkWithoutAClickAppliesTheLastChoice)
{
    // 0 is a real choice, black, and no choice is -1. That is why O.K. in the very first palette
    // turns the background black.
    EXPECT_EQ(state().chosenColour, 0);
    colour("mnuoptionbackcol", ok);
    EXPECT_EQ(base(box()), QColor(0, 0, 0));

    // Green is applied, then the abort stores -1 but leaves the box green. O.K. in the foreground
    // palette then finds no choice, and the text stays black.
    colour("mnuoptionbackcol", pickThenOk(13));  // green
    colour("mnuoptionbackcol", abort);
    EXPECT_EQ(state().chosenColour, -1);
    EXPECT_EQ(base(box()), QColor(0, 255, 0));
    colour("mnuoptionforecol", ok);
    EXPECT_EQ(textColour(box()), QColor(0, 0, 0));
    EXPECT_EQ(base(box()), QColor(0, 255, 0));

    colour("mnuoptionforecol", pickThenOk(15));  // blue text
    colour("mnuoptionbackcol", ok);              // the same blue, now the background
    EXPECT_EQ(textColour(box()), QColor(0, 0, 255));
    EXPECT_EQ(base(box()), QColor(0, 0, 255));

    // Escape is ABORT.
    colour("mnuoptionbackcol", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
    EXPECT_EQ(state().chosenColour, -1);

    // The choice outlives the notepad window.
    colour("mnuoptionbackcol", pickThenOk(11));
    // The red was applied to boxes that go away with this window. The new box starts white, and
    // the O.K. without a click takes red from the state alone.
    click("closenotebuttn");
    padOn();
    EXPECT_EQ(base(box()), QColor(255, 255, 255));  // a new window's own colours
    colour("mnuoptionbackcol", ok);
    EXPECT_EQ(base(box()), QColor(255, 0, 0));
}

TEST_F(NotepadOptions, TheFontDialogStartsFromTheBoxAndCancelChangesNothing)
{
    QFont start(QStringLiteral("Liberation Serif"));
    start.setPointSizeF(11);
    // Set directly on the box, so that the dialog's initial font can be seen to come from the box.
    box()->setFont(start);
    prompter.fontCancel();
    triggerNote("mnunotefonts");
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].kind, ScriptedPrompter::Asked::Font);
    EXPECT_EQ(prompter.asked[0].initial, box()->font().toString());
    EXPECT_EQ(box()->font(), start);

    QFont chosen(QStringLiteral("Liberation Mono"));
    chosen.setPointSizeF(14);
    chosen.setBold(true);
    chosen.setItalic(true);
    prompter.font(chosen);
    triggerNote("mnunotefonts");
    EXPECT_EQ(box()->font().family(), "Liberation Mono");
    EXPECT_DOUBLE_EQ(box()->font().pointSizeF(), 14);
    EXPECT_TRUE(box()->font().bold());
    EXPECT_TRUE(box()->font().italic());

    // A font without a name changes nothing.
    prompter.font(QFont(QString()));
    triggerNote("mnunotefonts");
    EXPECT_EQ(box()->font().family(), "Liberation Mono");
}

TEST_F(NotepadOptions, WordWrapSwitchesTheBoxesWithTheirLook)
{
    // The command has no check mark; state().notepadActiveBox tells which mode is on.
    EXPECT_FALSE(notepad()->ui().wordWrapAction->isCheckable());
    colour("mnuoptionbackcol", pickThenOk(11));   // red
    colour("mnuoptionforecol", pickThenOk(1));    // white
    // Differs from box 1's own Arial 8.25 bold in family, size and weight, so a value the switch
    // failed to copy would show.
    QFont f(QStringLiteral("Liberation Mono"));
    f.setPointSizeF(12);
    f.setItalic(true);
    prompter.font(f);
    triggerNote("mnunotefonts");
    box()->setBytes("one\ntwo");
    // Moved away from the start, so that position 0 after the switch shows that the cursor does
    // not go along.
    box()->moveCursor(QTextCursor::End);

    triggerNote("mnuwordwrap");
    EXPECT_EQ(state().notepadActiveBox, 1);
    EXPECT_TRUE(plainBox()->isHidden());
    EXPECT_FALSE(wrappingBox()->isHidden());
    EXPECT_EQ(box(), wrappingBox());
    EXPECT_EQ(base(wrappingBox()), QColor(255, 0, 0));
    EXPECT_EQ(textColour(wrappingBox()), QColor(255, 255, 255));
    EXPECT_EQ(wrappingBox()->font().family(), "Liberation Mono");
    EXPECT_DOUBLE_EQ(wrappingBox()->font().pointSizeF(), 12);
    EXPECT_TRUE(wrappingBox()->font().italic());
    EXPECT_FALSE(wrappingBox()->font().bold());  // box 1's own bold is replaced too
    EXPECT_EQ(boxBytes(), "one\ntwo");            // the file's line end goes along
    EXPECT_EQ(wrappingBox()->textCursor().position(), 0);

    // Edited in box 1, then back: box 0 has box 1's text and look.
    type("new ");
    colour("mnuoptionforecol", pickThenOk(10));   // black text
    triggerNote("mnuwordwrap");
    EXPECT_EQ(state().notepadActiveBox, 0);
    EXPECT_FALSE(plainBox()->isHidden());
    EXPECT_TRUE(wrappingBox()->isHidden());
    EXPECT_EQ(boxBytes(), "new one\ntwo");
    EXPECT_EQ(base(plainBox()), QColor(255, 0, 0));
    EXPECT_EQ(textColour(plainBox()), QColor(0, 0, 0));
    EXPECT_TRUE(plainBox()->font().italic());
    EXPECT_TRUE(prompter.messages().isEmpty());
}

// The switch puts the text into box 1, which was still empty, and that counts as a change although
// the letter itself is the same. The next test shows the other case, where the target box already
// holds the same text.
TEST_F(NotepadOptions, TheFirstSwitchAfterALoadMarksTheTextChanged)
{
    const auto file = write("letter.txt", "Dear reader");
    select({"letter.txt"});
    EXPECT_FALSE(state().notepadChanged);
    triggerNote("mnuwordwrap");
    EXPECT_TRUE(state().notepadChanged);

    // So the next save question asks.
    prompter.no();
    triggerNote("mnunoteclose");
    EXPECT_EQ(prompter.messages(), QStringList{"FILE HAS CHANGED SINCE LOADING, SAVE NOW?"});
    (void)file;
}

TEST_F(NotepadOptions, ASwitchToTheSameTextChangesNothing)
{
    const auto file = write("letter.txt", "Dear reader");
    select({"letter.txt"});
    // This switch only fills box 1, so that both boxes hold the letter. The switch under test is
    // the second one, back to box 0, with the flag cleared in between.
    triggerNote("mnuwordwrap");
    state().notepadChanged = false;  // as after a save
    triggerNote("mnuwordwrap");
    EXPECT_FALSE(state().notepadChanged);
    EXPECT_EQ(boxBytes(), "Dear reader");
    (void)file;
}

TEST_F(NotepadOptions, ASwitchPastTheLimitReportsIt)
{
    const QString tooLarge =
        QStringLiteral("FILE HAS BECOME TOO LARGE FOR THIS EDITOR. SAVE FILE AND USE ANOTHER WORD PROCESSOR.");
    // Two answers are needed because the same text passes the limit twice, once when setBytes
    // fills box 0 and once when the switch fills box 1. It is reported but not cut, so all 32001
    // bytes remain.
    prompter.ok().ok();
    box()->setBytes(QByteArray(32001, 'x'));
    triggerNote("mnuwordwrap");
    EXPECT_EQ(prompter.messages(), (QStringList{tooLarge, tooLarge}));  // set, then switched
    EXPECT_EQ(box()->byteLength(), 32001);
}

// The newly shown box keeps its own size until the next resize.
TEST_F(NotepadOptions, TheHiddenBoxKeepsItsSizeUntilTheNextResize)
{
    // The size box 1 is created with. It is not laid out while hidden, so it still has this size
    // after the first resize and even once it is shown.
    const QSize created(ui::px(9555), ui::px(4815));
    notepad()->resize(notepad()->width() - 100, notepad()->height() - 60);
    // Lets the resize reach the client area and the active box before their sizes are read.
    QApplication::processEvents();
    // A copy, because it must still hold this width after the second resize, when box 0, hidden by
    // then, is compared with it.
    const QSize client = notepad()->ui().client->size();
    EXPECT_EQ(plainBox()->width(), client.width());
    triggerNote("mnuwordwrap");
    EXPECT_EQ(wrappingBox()->size(), created);
    notepad()->resize(notepad()->width() + 40, notepad()->height() + 30);
    QApplication::processEvents();
    EXPECT_EQ(wrappingBox()->width(), notepad()->ui().client->width());
    EXPECT_EQ(plainBox()->width(), client.width());  // now box 0 keeps its size
}

}  // namespace
}  // namespace talvorin::testing
