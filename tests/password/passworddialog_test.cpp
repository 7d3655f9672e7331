/*
 * Drives the modal password dialog with simulated keys and clicks, and checks what its field
 * shows, what password it holds and what text the call returns. Most tests go through the
 * fixture's ask(), which queues a script on a zero timer and then enters the blocking dialog call,
 * so that the script runs inside the dialog's own event loop. The script reaches the controls
 * through a Ui, and shownDuringPause() looks in on the waits that follow Enter in mask mode. A
 * ScriptedPrompter stands in for the message boxes: its answers have to be queued before the
 * script needs them, and one left over fails the test.
 */
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "password/passworddialog.h"
#include "support/scriptedprompter.h"
#include "support/widgetnames.h"

namespace {

using talvorin::ui::Prompter;
using talvorin::password::PasswordDialog;
using talvorin::testing::ScriptedPrompter;
using namespace talvorin::testing;  // the widget names

// Shown once for each accepted character in mask mode. The field's text then tells just the number
// of characters, and the real ones are read through password().
const QString kMask(QChar(0x00F8));
// This text and the next two appear in the password field itself during a pause, so tests compare
// them with the field's text. kOverlength goes through the prompter instead.
const QString kReenter = QStringLiteral("PLEASE RE-ENTER PASSWORD FOR VERIFICATION");
const QString kValidated = QStringLiteral("CHECK VALIDATED");
const QString kFailure = QStringLiteral("CHECK FAILURE *** RE-ENTER");
const QString kOverlength = QStringLiteral("PASSWORD OVERLENGTH. TRIM TO THE FIRST 501 CHARACTERS?");

QString masks(int n) { return kMask.repeated(n); }

// n characters that differ from one position to the next.
QString sample(int n)
{
    // The codes run from 33 to 122 and start over every 90 characters: index 89 gives code 122,
    // index 90 gives 33 again. All lie within the range that mask mode accepts, and there are no
    // blanks that a comparison could trim. As neighbours differ, a cut one place off or at the
    // wrong end changes the text.
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar(u'!' + i % 90);
    return s;
}

// Borrowed pointers to the dialog and its controls, found by object name. They are good as long as
// the dialog lives, and a name that is not found leaves a null pointer.
struct Ui {
    PasswordDialog* dlg = nullptr;
    QLineEdit* field = nullptr;
    QLabel* label = nullptr;
    QRadioButton* display = nullptr;
    QRadioButton* mask = nullptr;
    QPushButton* enter = nullptr;
    QPushButton* abort = nullptr;
    QPushButton* paste = nullptr;
    QPushButton* clear = nullptr;

    explicit Ui(PasswordDialog* d)
        : dlg(d),
          field(d->findChild<QLineEdit*>(kPasswordField)),
          label(d->findChild<QLabel*>(kPasswordPrompt)),
          display(d->findChild<QRadioButton*>(kPasswordDisplayOption)),
          mask(d->findChild<QRadioButton*>(kPasswordMaskOption)),
          enter(d->findChild<QPushButton*>(kPasswordEnterButton)),
          abort(d->findChild<QPushButton*>(kPasswordAbortButton)),
          paste(d->findChild<QPushButton*>(kPasswordPasteButton)),
          clear(d->findChild<QPushButton*>(kPasswordClearButton))
    {
    }

    // keyClicks() knows ASCII only; other letters go as their own key.
    void type(const QString& s) const
    {
        for (const QChar c : s) {
            // The key code is that of the capital letter while the text stays as given: U+00E4
            // goes out as key 0xC4 with the small letter as its text. The field takes its
            // characters from the text.
            if (c.unicode() < 128)
                QTest::keyClick(field, c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, field, Qt::Key(c.toUpper().unicode()), QString(c),
                                    Qt::NoModifier);
        }
    }
    void typeCode(int code) const
    {
        // The code travels as the text of an unknown key, so 127 or 31 arrives as a character to
        // accept or refuse, not as an editing key.
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(QChar(code)), Qt::NoModifier);
    }
    void pressEnter() const { QTest::keyClick(field, Qt::Key_Return); }
    void click(QAbstractButton* b) const { QTest::mouseClick(b, Qt::LeftButton); }
    void toMask() const { click(mask); }
    void enterTwice(const QString& first, const QString& second) const
    {
        // In mask mode the first pressEnter() returns after the re-enter pause has run out, so the
        // second text is typed into a field that is ready again.
        type(first);
        pressEnter();
        type(second);
        pressEnter();
    }
};

// Runs `act` and returns what the field showed once the dialog began to wait.
QString shownDuringPause(const Ui& u, const std::function<void()>& act,
                         const std::function<void()>& meanwhile = {})
{
    // Stays as the result when act() comes back without waiting. The paste test relies on this to
    // show that display mode closes with no pause.
    QString seen = QStringLiteral("<no pause>");
    QTimer probe;
    probe.setSingleShot(true);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // Read before `meanwhile` runs, as that may type, click or even close the dialog.
        seen = u.field->text();
        EXPECT_TRUE(u.field->isReadOnly());
        if (meanwhile)
            meanwhile();
    });
    // A zero timer fires when an event loop next runs. act() is a direct call, so the probe can
    // fire during it just when the dialog waits in a loop of its own. Without such a wait the
    // probe is destroyed on return and does not fire later.
    probe.start(0);
    act();
    return seen;
}

// One prompter serves all dialogs a test opens, so its beeps and asked questions add up over
// several ask() calls.
class PasswordDialogTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // An answer still queued means that a question the test counted on was not asked.
        EXPECT_TRUE(prompter.queue.empty());
        EXPECT_TRUE(prompter.failures.isEmpty()) << prompter.failures.join("; ").toStdString();
    }

    // Opens the dialog the way the program does and runs `script` on it once
    // it is shown. A dialog the script leaves open is aborted and reported.
    QString ask(const std::function<void(const Ui&)>& script, PasswordDialog::Pauses pauses = {20, 20})
    {
        // A test may open several dialogs, so the flag speaks for the latest one.
        leftOpen = false;
        // Guards against a call that returns without the script having run; its expectations would
        // otherwise be skipped unnoticed.
        bool ran = false;
        // Has to be queued before the call below, which does not return until the dialog is
        // closed.
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* dlg = qobject_cast<PasswordDialog*>(modal);
            if (!dlg) {
                ADD_FAILURE() << "the password dialog is not open";
                // Some other modal window would keep the blocking call waiting, so it is closed to
                // let the test fail instead of hang.
                if (modal)
                    modal->close();
                return;
            }
            script(Ui(dlg));
            ran = true;
            // The pointer still holds after the script has closed the dialog: this callback runs
            // inside the dialog's event loop, and the call that owns that loop cannot return
            // before the callback does. Closing here ends the loop for a script that left the
            // dialog open.
            if (dlg->isVisible()) {
                leftOpen = true;
                dlg->close();
            }
        });
        // The default pauses are 20 milliseconds each: short enough for many openings, yet real
        // waits in which the probe of shownDuringPause() can fire.
        const QString result = PasswordDialog::ask(prompter, nullptr, pauses);
        EXPECT_TRUE(ran);
        return result;
    }

    // Like ask(), but the script must have closed the dialog itself.
    QString askClosed(const std::function<void(const Ui&)>& script, PasswordDialog::Pauses pauses = {20, 20})
    {
        const QString result = ask(script, pauses);
        // ask() closes a dialog left open, which gives an empty result just like an abort. Without
        // this check a script that expects "" could pass though its own way of closing did
        // nothing.
        EXPECT_FALSE(leftOpen) << "the dialog stayed open";
        return result;
    }

    ScriptedPrompter prompter;
    bool leftOpen = false;
};

TEST_F(PasswordDialogTest, WindowAndControlsAreLaidOutInTwips)
{
    // Built directly and not shown, so sizes, position, texts and colours must all be in place
    // after construction.
    PasswordDialog dlg(prompter);
    const Ui u(&dlg);
    EXPECT_EQ(dlg.objectName(), kPasswordDialog);
    EXPECT_EQ(dlg.windowTitle(), "TALVORIN  PASSWORD ENTRY FORM");
    // Minimum and maximum are equal, which keeps the user from resizing the window.
    EXPECT_EQ(dlg.minimumSize(), QSize(412, 89));
    EXPECT_EQ(dlg.maximumSize(), QSize(412, 89));
    EXPECT_EQ(dlg.palette().color(QPalette::Window), QColor(192, 192, 192));
    // The offset counts from the usable part of the screen. If a panel takes the top 30 pixels,
    // the expected position is (114, 203).
    const QPoint origin = QGuiApplication::primaryScreen()->availableGeometry().topLeft();
    EXPECT_EQ(dlg.pos(), origin + QPoint(114, 173));

    struct Expect { QWidget* w; QRect rect; QString text; };
    const Expect table[] = {
        {u.field, {4, 16, 405, 19}, ""},
        {u.label, {52, 0, 305, 16}, "  ENTER PASSWORD FOR FILE, UNDER 501 CHRS."},
        {u.display, {216, 40, 161, 16}, "DISPLAY CHARACTERS"},
        {u.mask, {44, 40, 152, 16}, "MASK CHARACTERS"},
        {u.enter, {4, 60, 129, 29}, "&ENTER PASSWORD"},
        {u.abort, {348, 60, 60, 29}, "&ABORT"},
        {u.paste, {136, 60, 109, 29}, "&PASTE TEXT"},
        {u.clear, {248, 60, 97, 29}, "&CLEAR TEXT"},
    };
    for (const auto& e : table) {
        // The lookups in Ui give null for a renamed control, and the lines below would dereference
        // it.
        ASSERT_NE(e.w, nullptr);
        SCOPED_TRACE(e.w->objectName().toStdString());
        EXPECT_EQ(e.w->geometry(), e.rect);
        QString text;
        if (auto* l = qobject_cast<QLineEdit*>(e.w))
            text = l->text();
        else if (auto* l = qobject_cast<QLabel*>(e.w))
            text = l->text();
        else
            text = qobject_cast<QAbstractButton*>(e.w)->text();
        // The last branch above takes whatever is neither line edit nor label for a button, radio
        // buttons included. A table row with another kind of widget needs a branch of its own.
        EXPECT_EQ(text, e.text);
    }
    EXPECT_EQ(u.display->palette().color(QPalette::WindowText), QColor(128, 0, 0));
    EXPECT_EQ(u.mask->palette().color(QPalette::WindowText), QColor(128, 0, 0));
    EXPECT_EQ(u.field->palette().color(QPalette::Base), QColor(192, 192, 192));
    EXPECT_EQ(u.field->palette().color(QPalette::Text), QColor(Qt::black));
    // QLineEdit stops at 32767 characters by default and cuts what goes beyond. The field's limit
    // must lie far above 501, so that overlong text arrives whole and the dialog can ask about it.
    EXPECT_GT(u.field->maxLength(), 100000);

    // Tab order: field, the two options, then the buttons in table order.
    auto nextFocusable = [](QWidget* w) {
        // Steps at least once, so a widget is not returned as its own successor, and passes over
        // those that take no focus, such as a label.
        do
            w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus);
        return w;
    };
    // The field stands at both ends because the focus chain is a ring: the eight entries give
    // seven pairs, the last of which checks the way from the clear button back to the field.
    QWidget* const order[] = {u.field, u.display, u.mask, u.enter, u.abort, u.paste, u.clear, u.field};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        EXPECT_EQ(nextFocusable(order[i]), order[i + 1]) << "after " << i;
}

TEST_F(PasswordDialogTest, EveryOpeningStartsFresh)
{
    // Run at the start of both openings, so the second is held to the same state after the first
    // was left in mask mode with a half-typed second entry.
    auto openingState = [](const Ui& u) {
        EXPECT_TRUE(u.display->isChecked());
        EXPECT_FALSE(u.mask->isChecked());
        EXPECT_EQ(u.field->text(), "");
        EXPECT_EQ(u.dlg->password(), "");
        EXPECT_EQ(u.dlg->focusWidget(), u.field);
    };
    // First opening: leave it in mask mode, second entry, with text typed.
    EXPECT_EQ(ask([&](const Ui& u) {
                  openingState(u);
                  u.toMask();
                  u.type("first");
                  u.pressEnter();
                  u.type("half");
                  u.click(u.abort);
              }),
              "");
    EXPECT_FALSE(leftOpen);
    // Second opening: display mode, empty, and a mask entry is a first entry.
    EXPECT_EQ(ask([&](const Ui& u) {
                  openingState(u);
                  u.toMask();
                  u.type("first");
                  // Had the "first" of the earlier opening been kept, this Enter would compare
                  // with it and show the validated text instead of the re-enter prompt.
                  EXPECT_EQ(shownDuringPause(u, [&] { u.pressEnter(); }), kReenter);
                  u.click(u.abort);
              }),
              "");
}

TEST_F(PasswordDialogTest, DisplayModeTakesTheFieldAsTyped)
{
    EXPECT_EQ(askClosed([](const Ui& u) {
                  // The two umlauts have codes above 127, which mask mode refuses with a beep;
                  // display mode takes them. The exclamation mark is there for Backspace to
                  // remove.
                  u.type(QString::fromUtf8("pässwörd!"));
                  QTest::keyClick(u.field, Qt::Key_Backspace);
                  EXPECT_EQ(u.dlg->password(), QString::fromUtf8("pässwörd"));
                  u.pressEnter();
              }),
              QString::fromUtf8("pässwörd"));
    EXPECT_TRUE(prompter.asked.empty());

    // The button runs the same action as Enter.
    EXPECT_EQ(askClosed([](const Ui& u) {
                  u.type("by button");
                  u.click(u.enter);
              }),
              "by button");

    // An empty field closes with an empty result, which callers take as a cancel.
    EXPECT_EQ(askClosed([](const Ui& u) { u.pressEnter(); }), "");
}

TEST_F(PasswordDialogTest, DisplayModeLengthLimit)
{
    // The shortest text that is too long. Its first 501 characters serve as the longest one that
    // passes without a question.
    const QString typed = sample(502);

    EXPECT_EQ(askClosed([&](const Ui& u) {
                  u.type(typed.left(501));
                  u.pressEnter();
              }),
              typed.left(501));
    EXPECT_TRUE(prompter.asked.empty()) << "501 characters need no question";

    prompter.yes();
    EXPECT_EQ(askClosed([&](const Ui& u) {
                  u.type(typed);
                  u.pressEnter();
              }),
              typed.left(501));
    // Fatal, since front() on an empty list is undefined.
    ASSERT_EQ(prompter.asked.size(), 1u);
    const auto& q = prompter.asked.front();
    EXPECT_EQ(q.text, kOverlength);
    EXPECT_EQ(q.title, "TALVORIN FOR WINDOWS");
    EXPECT_EQ(q.icon, Prompter::Icon::Question);
    EXPECT_EQ(q.buttons, Prompter::Buttons::YesNo);
}

TEST_F(PasswordDialogTest, OverlengthAnsweredNoEmptiesAndStaysOpen)
{
    // Two answers, one for the overlong entry in display mode and one for that in mask mode.
    prompter.no().no();
    const QString typed = sample(502);
    EXPECT_EQ(askClosed([&](const Ui& u) {
                  u.type(typed);
                  u.pressEnter();
                  EXPECT_TRUE(u.dlg->isVisible());
                  EXPECT_EQ(u.field->text(), "");
                  EXPECT_EQ(u.dlg->password(), "");
                  EXPECT_EQ(u.dlg->focusWidget(), u.field);

                  // In mask mode the phase stays the first entry.
                  u.toMask();
                  u.type(typed);
                  u.pressEnter();
                  EXPECT_TRUE(u.dlg->isVisible());
                  EXPECT_EQ(u.field->text(), "");
                  u.type("short");
                  // The re-enter prompt shows that the refused text was not stored: "short" counts
                  // as a first entry, and the same text once more completes it.
                  EXPECT_EQ(shownDuringPause(u, [&] { u.pressEnter(); }), kReenter);
                  u.type("short");
                  u.pressEnter();
              }),
              "short");
    EXPECT_EQ(prompter.messages(), QStringList({kOverlength, kOverlength}));
}

TEST_F(PasswordDialogTest, MaskOverlengthKeepsTheTypedCharacters)
{
    // One answer is enough, because the second entry has exactly 501 characters and raises no
    // question.
    prompter.yes();
    const QString typed = sample(502);
    EXPECT_EQ(askClosed([&](const Ui& u) {
                  u.toMask();
                  u.type(typed);
                  EXPECT_EQ(u.field->text(), masks(502));
                  EXPECT_EQ(u.dlg->password(), typed);
                  u.pressEnter();
                  // The stored first entry is the trimmed typed text, as the
                  // second entry of 501 characters matches it.
                  u.type(typed.left(501));
                  u.pressEnter();
              }),
              typed.left(501));
    EXPECT_EQ(prompter.messages(), QStringList({kOverlength}));
}

// A pair of mask mode entries and whether they should match. The name also ends the generated
// test's name, so it must be unique and made of letters and digits.
struct Verification {
    const char* name;
    QString first;
    QString second;
    bool validated;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Verification. Failures then show the case's name rather than its raw bytes.
void PrintTo(const Verification& v, std::ostream* os) { *os << v.name; }

class MaskVerificationTest : public PasswordDialogTest,
                             public ::testing::WithParamInterface<Verification> {};

TEST_P(MaskVerificationTest, ComparesTrimmedEntries)
{
    const Verification& v = GetParam();
    const QString result = ask([&](const Ui& u) {
        u.toMask();
        u.type(v.first);
        EXPECT_EQ(u.field->text(), masks(v.first.size()));
        EXPECT_EQ(shownDuringPause(u, [&] { u.pressEnter(); }), kReenter);
        EXPECT_EQ(u.field->text(), "");
        EXPECT_EQ(u.dlg->password(), "");
        EXPECT_EQ(u.dlg->focusWidget(), u.field);
        EXPECT_FALSE(u.field->isReadOnly());

        u.type(v.second);
        // Kept in a variable because the text to expect depends on the case, and the dialog may
        // already be closed when it is checked.
        const QString shown = shownDuringPause(u, [&] { u.pressEnter(); });
        if (v.validated) {
            EXPECT_EQ(shown, kValidated);
            EXPECT_FALSE(u.dlg->isVisible());
            return;
        }
        // With "Secret" and then "secret" the check fails and both entries are dropped. "secret"
        // typed twice then validates, so the returned text equals v.second on this path too.
        EXPECT_EQ(shown, kFailure);
        EXPECT_TRUE(u.dlg->isVisible());
        EXPECT_EQ(u.field->text(), "");
        EXPECT_EQ(u.dlg->password(), "");
        // Back to a first entry: the same text must again be asked twice.
        u.type(v.second);
        EXPECT_EQ(shownDuringPause(u, [&] { u.pressEnter(); }), kReenter);
        u.type(v.second);
        EXPECT_EQ(shownDuringPause(u, [&] { u.pressEnter(); }), kValidated);
    });
    EXPECT_FALSE(leftOpen);
    // The result is always the second entry exactly as typed.
    EXPECT_EQ(result, v.second);
}

// Blanks at the ends do not count in the comparison but stay in the result: "secret" followed by "
// secret " validates and returns the second with its three blanks. Blanks inside and letter case
// do count. Two empty entries match as well and give the same empty text as an abort.
INSTANTIATE_TEST_SUITE_P(
    Entries, MaskVerificationTest,
    ::testing::Values(Verification{"TrailingBlankInFirst", "secret ", "secret", true},
                      Verification{"BlanksKeptInResult", "secret", "  secret ", true},
                      Verification{"BothEmpty", "", "", true},
                      Verification{"CaseDiffers", "Secret", "secret", false},
                      Verification{"InnerBlankCounts", "sec ret", "secret", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PasswordDialogTest, MaskModeAcceptsOnlyCodes32To127)
{
    // A known text on the clipboard, so that a paste which got through would show up in the field
    // or the password.
    QGuiApplication::clipboard()->setText("LEAKED");
    EXPECT_EQ(askClosed([&](const Ui& u) {
                  u.toMask();
                  u.type("a");
                  u.type(QString::fromUtf8("È"));  // code 200
                  // Code 200 is refused with a beep and changes neither the field nor the
                  // password.
                  EXPECT_EQ(prompter.beeps, 1);
                  EXPECT_EQ(u.field->text(), masks(1));
                  EXPECT_EQ(u.dlg->password(), "a");

                  u.typeCode(127);
                  u.typeCode(31);
                  // One more beep, not two: 127 is the upper end of the range and is accepted,
                  // while 31 lies just below the lower end.
                  EXPECT_EQ(prompter.beeps, 2);
                  EXPECT_EQ(u.field->text(), masks(2));
                  EXPECT_EQ(u.dlg->password(), QString("a") + QChar(127));

                  // Neither the paste keys nor the context menu get clear text in.
                  QTest::keyClick(u.field, Qt::Key_V, Qt::ControlModifier);
                  QTest::keyClick(u.field, Qt::Key_Insert, Qt::ShiftModifier);
                  QTest::keyClick(u.field, Qt::Key_B, Qt::ControlModifier);
                  // Two beeps from the refused characters and one from each of the three key
                  // combinations.
                  EXPECT_EQ(prompter.beeps, 5);
                  EXPECT_EQ(u.field->contextMenuPolicy(), Qt::NoContextMenu);
                  // Nor a drop, nor an input method's text.
                  QMimeData dragged;
                  dragged.setText("DROPPED");
                  // The drop and the input method text are sent straight to the field and handled
                  // before sendEvent() returns, so the checks below see their effect at once.
                  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
                  QApplication::sendEvent(u.field, &drop);
                  QInputMethodEvent composed;
                  composed.setCommitString("COMPOSED");
                  QApplication::sendEvent(u.field, &composed);
                  EXPECT_EQ(u.field->text(), masks(2));
                  EXPECT_EQ(u.dlg->password(), QString("a") + QChar(127));

                  // Ends the first entry with the odd character in it. The second must repeat both
                  // characters, which shows that 127 is stored and compared like the others.
                  u.pressEnter();
                  u.type("a");
                  u.typeCode(127);
                  u.pressEnter();
              }),
              QString("a") + QChar(127));
}

TEST_F(PasswordDialogTest, MaskModeEditingKeys)
{
    EXPECT_EQ(askClosed([&](const Ui& u) {
                  u.toMask();
                  // With nothing typed there is nothing to take away, and the key must do no harm.
                  QTest::keyClick(u.field, Qt::Key_Backspace);
                  EXPECT_EQ(u.dlg->password(), "");
                  EXPECT_EQ(u.field->text(), "");

                  // Backspace takes the password's last character and a mask
                  // character at the end, wherever the caret was.
                  u.type("abc");
                  // With the caret at the start a plain line edit would delete nothing on
                  // Backspace. Here "abc" still becomes "ab" and the caret ends up behind the last
                  // mask character.
                  QTest::keyClick(u.field, Qt::Key_Home);
                  QTest::keyClick(u.field, Qt::Key_Backspace);
                  EXPECT_EQ(u.dlg->password(), "ab");
                  EXPECT_EQ(u.field->text(), masks(2));
                  EXPECT_EQ(u.field->cursorPosition(), 2);

                  // Delete and the cursor keys touch the mask characters only.
                  QTest::keyClick(u.field, Qt::Key_Home);
                  QTest::keyClick(u.field, Qt::Key_Delete);
                  EXPECT_EQ(u.field->text(), masks(1));
                  // The field now shows one mask character for a password of two, so its length is
                  // no measure of the password after Delete.
                  EXPECT_EQ(u.dlg->password(), "ab");
                  u.type("c");
                  EXPECT_EQ(u.dlg->password(), "abc");
                  EXPECT_EQ(prompter.beeps, 0);

                  // The first text is empty because "abc" already stands from the keys above; this
                  // Enter completes the first entry.
                  u.enterTwice("", "abc");
              }),
              "abc");
}

TEST_F(PasswordDialogTest, PasteTextSwitchesToDisplayMode)
{
    const QString clip = QString::fromUtf8("Pasted pässword 1");
    QGuiApplication::clipboard()->setText(clip);
    EXPECT_EQ(askClosed([&](const Ui& u) {
                  u.toMask();
                  // Typed to show that a paste replaces what is there, in the field and in the
                  // password, and does not add to it.
                  u.type("ab");
                  u.click(u.paste);
                  EXPECT_TRUE(u.display->isChecked());
                  EXPECT_FALSE(u.mask->isChecked());
                  EXPECT_EQ(u.field->text(), clip);
                  EXPECT_EQ(u.dlg->password(), clip);
                  EXPECT_EQ(u.dlg->focusWidget(), u.field);
                  // Closes at once: no verification in display mode.
                  EXPECT_EQ(shownDuringPause(u, [&] { u.pressEnter(); }), "<no pause>");
                  EXPECT_FALSE(u.dlg->isVisible());
              }),
              clip);

    // With an empty clipboard the paste button still replaces: "typed" is gone, and Enter returns
    // an empty text.
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(askClosed([&](const Ui& u) {
                  u.type("typed");
                  u.click(u.paste);
                  EXPECT_EQ(u.field->text(), "");
                  EXPECT_EQ(u.dlg->password(), "");
                  u.pressEnter();
              }),
              "");
}

TEST_F(PasswordDialogTest, PhaseSurvivesClearAndModeSwitches)
{
    EXPECT_EQ(askClosed([&](const Ui& u) {
                  u.toMask();
                  u.type("first");
                  u.pressEnter();
                  u.type("junk");
                  // Clear drops "junk" but neither the mode nor the stored first entry.
                  u.click(u.clear);
                  EXPECT_TRUE(u.mask->isChecked());
                  EXPECT_EQ(u.field->text(), "");
                  EXPECT_EQ(u.dlg->password(), "");
                  EXPECT_EQ(u.dlg->focusWidget(), u.field);

                  u.click(u.display);
                  u.type("clear text");
                  u.click(u.mask);
                  EXPECT_EQ(u.field->text(), "");
                  EXPECT_EQ(u.dlg->password(), "");
                  // Still the second entry: compared with "first".
                  u.type("first");
                  // The re-enter prompt at this point would mean that clearing or switching modes
                  // had thrown the stored "first" away.
                  EXPECT_EQ(shownDuringPause(u, [&] { u.pressEnter(); }), kValidated);
              }),
              "first");
}

// A fast typist goes on typing while the re-enter prompt still stands:
// those keys start the second entry. Buttons stay deaf during the pause.
TEST_F(PasswordDialogTest, KeysTypedDuringTheReenterPauseStartTheSecondEntry)
{
    EXPECT_EQ(askClosed([&](const Ui& u) {
                  u.toMask();
                  u.type("pw");
                  shownDuringPause(u, [&] { u.pressEnter(); },
                                   [&] {
                                       // These keys count for the second entry: "pz" less its last
                                       // character leaves "p", the one mask character seen below,
                                       // and the "w" typed later makes it "pw". Had the click on
                                       // clear worked, the entry would be "w" and the check would
                                       // fail.
                                       u.type("pz");
                                       QTest::keyClick(u.field, Qt::Key_Backspace);
                                       u.click(u.clear);
                                       u.click(u.display);
                                   });
                  EXPECT_TRUE(u.mask->isChecked());
                  EXPECT_EQ(u.field->text(), masks(1));
                  EXPECT_FALSE(u.field->isReadOnly());
                  u.type("w");
                  u.pressEnter();
              }),
              "pw");
    // Keys that arrive during a pause are kept rather than refused, so none of them beeps.
    EXPECT_EQ(prompter.beeps, 0);

    // Typed with its Enter before the pause ends: checked as soon as it does.
    EXPECT_EQ(askClosed([&](const Ui& u) {
                  u.toMask();
                  u.type("fast");
                  // The whole second entry comes in during the first pause. The script sends
                  // nothing afterwards, so the dialog must act on the early Enter by itself to
                  // close.
                  shownDuringPause(u, [&] { u.pressEnter(); }, [&] {
                      u.type("fast");
                      u.pressEnter();
                      u.type("late");  // after the Enter: not part of the entry
                  });
              }),
              "fast");

    // The same after a failed check: the keys start the new first entry.
    EXPECT_EQ(askClosed([&](const Ui& u) {
                  u.toMask();
                  u.type("one");
                  u.pressEnter();
                  u.type("two");
                  EXPECT_EQ(shownDuringPause(u, [&] { u.pressEnter(); }, [&] { u.type("ok"); }), kFailure);
                  // Stores the "ok" typed while the failure text stood. Typing it once more
                  // validates it, which shows that no part of "one" or "two" was carried over.
                  u.pressEnter();
                  u.type("ok");
                  u.pressEnter();
              }),
              "ok");
}

TEST_F(PasswordDialogTest, AbortAndClosingGiveAnEmptyResult)
{
    struct Way { const char* name; std::function<void(const Ui&)> close; };
    const Way ways[] = {
        {"ABORT", [](const Ui& u) { u.click(u.abort); }},
        {"frame", [](const Ui& u) { u.dlg->close(); }},
        {"Escape", [](const Ui& u) { QTest::keyClick(u.field, Qt::Key_Escape); }},
        {"Alt+A", [](const Ui& u) {
             // An access key works just in the active window, so the script waits for activation
             // first.
             EXPECT_TRUE(QTest::qWaitForWindowActive(u.dlg));
             QTest::keyClick(u.field, Qt::Key_A, Qt::AltModifier);
             // An access key animates the click before it fires.
             EXPECT_TRUE(QTest::qWaitFor([&] { return !u.dlg->isVisible(); }));
         }},
        {"Enter on ABORT", [](const Ui& u) {
             // With the focus on this button Enter must press it, and not submit the text typed in
             // the field.
             u.abort->setFocus();
             QTest::keyClick(u.abort, Qt::Key_Return);
         }},
    };
    for (const auto& way : ways) {
        // Each way is tried in both modes, with text typed that must not be returned.
        for (const bool masked : {false, true}) {
            SCOPED_TRACE(std::string(way.name) + (masked ? " masked" : " display"));
            EXPECT_EQ(askClosed([&](const Ui& u) {
                          if (masked)
                              u.toMask();
                          u.type("typed");
                          way.close(u);
                          // An empty entry also returns an empty text, so the dialog's own result
                          // code is checked to tell a rejection apart.
                          EXPECT_EQ(u.dlg->result(), QDialog::Rejected);
                      }),
                      "");
        }
    }
    EXPECT_EQ(prompter.beeps, 0);
}

TEST_F(PasswordDialogTest, AbortEndsAPauseEarly)
{
    QElapsedTimer clock;
    clock.start();
    // The pauses passed below are a minute each, far longer than the test should take.
    EXPECT_EQ(askClosed([&](const Ui& u) {
                  u.toMask();
                  u.type("pw");
                  // Abort is the button that must work during a pause, unlike clear and the
                  // display option, whose clicks are ignored then.
                  shownDuringPause(u, [&] { u.pressEnter(); }, [&] { u.click(u.abort); });
                  EXPECT_FALSE(u.dlg->isVisible());
              },
                        {60000, 60000}),
              "");
    // Half of one pause: ample for a slow machine, yet out of reach if the wait ran its full
    // length.
    EXPECT_LT(clock.elapsed(), 30000) << "the minute-long pause was waited out";
}

}  // namespace
