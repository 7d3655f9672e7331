#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QRadioButton>
#include <QTimer>

#include "app/commands/agecommands.h"
#include "app/commands/clipboard.h"
#include "app/commands/textcommands.h"
#include "app/windowfixture.h"
#include "cipher/keytable.h"
#include "cipher/password.h"
#include "textcrypt/texttransform.h"
#include "support/fakeshell.h"
#include "support/widgetnames.h"

namespace talvorin::testing {
namespace {

using cipher::Direction;
using Asked = ScriptedPrompter::Asked;
using Icon = ui::Prompter::Icon;

constexpr const char* kPassword = "Key";

// The main window with a stand-in notepad: a text with a selection.
class PadStandIn : public app::MainWindow {
public:
    using MainWindow::MainWindow;
    ui::NotepadPort& notepadPort() override { return pad; }
    FakeNotepad pad;
};

// A clipboard that fails on request and otherwise keeps its text.
class FaultClipboard : public app::commands::TextClipboard {
public:
    Result<QString> text() override
    {
        if (failRead)
            return Status::error("clipboard held by another program");
        return content;
    }
    Status setText(const QString& t) override
    {
        if (failWrite)
            return Status::error("clipboard held by another program");
        content = t;
        return Status::ok();
    }

    QString content;
    bool failRead = false;
    bool failWrite = false;
};

// Counts how often a widget is shown.
class ShowCounter : public QObject {
public:
    explicit ShowCounter(QWidget* w) { w->installEventFilter(this); }
    int shows = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            ++shows;
        return false;
    }
};

QClipboard& clipboard() { return *QGuiApplication::clipboard(); }

// Whether text mode leaves readable characters of `text` as they are.
bool leavesSome(const QString& text)
{
    for (QChar c : text)
        if (c != u'\t' && c != u'\r' && c != u'\n' && (c.unicode() < 32 || c.unicode() > 126))
            return true;
    return false;
}

QString transformed(QString text, const std::vector<std::uint8_t>& codes, Direction d)
{
    std::span<char16_t> units(reinterpret_cast<char16_t*>(text.data()), static_cast<std::size_t>(text.size()));
    EXPECT_EQ(textcrypt::transformText(units, codes, d), textcrypt::TextOutcome::Transformed);
    return text;
}

std::vector<std::uint8_t> codesOf(const char* latin1)
{
    return std::vector<std::uint8_t>(latin1, latin1 + std::strlen(latin1));
}

class TextCommands : public WindowTest {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        auto w = std::make_unique<PadStandIn>(prompter);
        pad = &w->pad;
        window = std::move(w);
        window->show();
        working = std::make_unique<ShowCounter>(find<QWidget>(kWorkingPanel));
        clipboard().clear();
    }

    void TearDown() override
    {
        working.reset();
        WindowTest::TearDown();
    }

    // Runs a command with `password`, answering every box with OK. With
    // `leftAsTheyAre`, an encryption of text that text mode leaves partly
    // readable: its question first, answered No (text mode all the same).
    void run(const char* action, const QString& password, int boxes = 1, bool leftAsTheyAre = false)
    {
        if (leftAsTheyAre)
            prompter.no();
        prompter.password(password);
        for (int i = 0; i < boxes; ++i)
            prompter.ok();
        asked0 = prompter.asked.size();
        trigger(action);
        if (leftAsTheyAre) {
            ASSERT_GT(prompter.asked.size(), asked0);
            EXPECT_TRUE(prompter.asked[asked0].text.contains("THAT TEXT MODE LEAVES AS")) << prompter.asked[asked0].text.toStdString();
            ++asked0;
        }
    }

    // What the last command asked, after its password.
    std::vector<Asked> askedByLast() const
    {
        return {prompter.asked.begin() + static_cast<std::ptrdiff_t>(asked0), prompter.asked.end()};
    }

    void expectTaskComplete()
    {
        const auto a = askedByLast();
        ASSERT_EQ(a.size(), 2u);
        EXPECT_EQ(a[0].kind, Asked::Password);
        EXPECT_EQ(a[1].text, "TASK COMPLETE");
        EXPECT_EQ(a[1].icon, Icon::Information);
        EXPECT_EQ(a[1].title, "TALVORIN FOR WINDOWS");
        expectIndicatorHidden();
    }

    // After the password, one exclamation box saying `text`; no TASK COMPLETE.
    void expectOnlyBox(const QString& text)
    {
        const auto a = askedByLast();
        ASSERT_EQ(a.size(), 2u);
        EXPECT_EQ(a[1].text, text);
        EXPECT_EQ(a[1].icon, Icon::Exclamation);
        EXPECT_EQ(a[1].title, "TALVORIN FOR WINDOWS");
        expectIndicatorHidden();
    }

    void expectIndicatorHidden()
    {
        EXPECT_FALSE(find<QWidget>(kWorkingPanel)->isVisible());
        EXPECT_TRUE(find<QToolButton>(kEncryptButton)->isVisible());
        EXPECT_TRUE(find<QToolButton>(kDecryptButton)->isVisible());
    }

    FakeNotepad* pad = nullptr;
    std::unique_ptr<ShowCounter> working;
    std::size_t asked0 = 0;
};

// Rows worked out on their own by tests/textcrypt/text_known_answers.py,
// with LF, CR LF and lone CR line ends, tabs, 8-bit letters, an emoji and
// Chinese: they must come through the clipboard exactly, both ways.
struct KnownAnswer {
    const char* password;  // Latin-1
    QString plain;
    QString cipher;
};

std::vector<KnownAnswer> knownAnswers()
{
    return {
        {"Key", u"Hello, World!"_qs, u"&0+:SBTfEv+D>"_qs},
        {"Key", u"Hello,\nWorld!\r\nTab\there\rend"_qs, u"&0+:SB\n,r0K!\"\r\nUVS\tBJi+\rEx%"_qs},
        {"p\xE4ssw\xF6rd", u"Gr\u00FC\u00DFe \U0001F600 \u4E2D\u6587 ok\n!"_qs,
         u"C\"\u00FC\u00DFO*\U0001F600%\u4E2D\u6587:3Q\nd"_qs},
    };
}

TEST_F(TextCommands, ClipboardRoundTripsGiveTheKnownCipherAndKeepLineEnds)
{
    for (const KnownAnswer& k : knownAnswers()) {
        SCOPED_TRACE(k.plain.toStdString());
        clipboard().setText(k.plain);
        run(kEncryptClipboardAction, QString::fromLatin1(k.password), 1, leavesSome(k.plain));
        EXPECT_EQ(clipboard().text(), k.cipher);
        expectTaskComplete();

        run(kDecryptClipboardAction, QString::fromLatin1(k.password));
        EXPECT_EQ(clipboard().text(), k.plain);
        expectTaskComplete();
    }
    EXPECT_GT(working->shows, 0);
    // The controls' mode still decides the next file encryption.
    EXPECT_EQ(state().mode, cipher::Mode::Full);
    EXPECT_TRUE(find<QRadioButton>(kFullModeOption)->isChecked());
}

TEST_F(TextCommands, LineEndsOfEveryKindStayWhereTheyWere)
{
    const QString texts[] = {
        u"one\ntwo\nthree\n"_qs,
        u"one\r\ntwo\r\nthree\r\n"_qs,
        u"one\rtwo\rthree\r"_qs,
        u"\n\r\n\rmixed\r\n\nends\r"_qs,
    };
    for (const QString& plain : texts) {
        SCOPED_TRACE(plain.toStdString());
        clipboard().setText(plain);
        run(kEncryptClipboardAction, "Secret 7");
        const QString cipher = clipboard().text();
        ASSERT_EQ(cipher.size(), plain.size());
        for (qsizetype i = 0; i < plain.size(); ++i) {
            const bool printable = plain[i].unicode() >= 32 && plain[i].unicode() <= 126;
            EXPECT_EQ(cipher[i].unicode() >= 32 && cipher[i].unicode() <= 126, printable) << i;
            if (!printable) {
                EXPECT_EQ(cipher[i], plain[i]) << i;
            }
        }
        EXPECT_EQ(cipher, transformed(plain, codesOf("Secret 7"), Direction::Encrypt));
        run(kDecryptClipboardAction, "Secret 7");
        EXPECT_EQ(clipboard().text(), plain);
    }
}

TEST_F(TextCommands, TheSameTextTwiceGivesTheSameCipher)
{
    const QString plain = u"Meet me at ten.\nBring the map."_qs;
    clipboard().setText(plain);
    run(kEncryptClipboardAction, "pw");
    const QString first = clipboard().text();
    EXPECT_NE(first, plain);
    clipboard().setText(plain);
    run(kEncryptClipboardAction, "pw");
    EXPECT_EQ(clipboard().text(), first);
}

// The password reaches the key table in Windows-1252, as for files: the
// euro sign is code 0x80, not a character outside the set.
TEST_F(TextCommands, ThePasswordIsTakenInWindows1252)
{
    const QString plain = u"Price list"_qs;
    clipboard().setText(plain);
    run(kEncryptClipboardAction, u"caf\u00E9\u20AC"_qs);
    EXPECT_EQ(clipboard().text(), transformed(plain, codesOf("caf\xE9\x80"), Direction::Encrypt));
    expectTaskComplete();

    // A character with no code in the set is refused before any work.
    clipboard().setText(plain);
    const int shows = working->shows;
    run(kEncryptClipboardAction, u"\u5BC6\u7801"_qs);
    expectOnlyBox(QString::fromLatin1(cipher::kPasswordCharsetError));
    EXPECT_EQ(clipboard().text(), plain);
    EXPECT_EQ(working->shows, shows);
}

TEST_F(TextCommands, TheLimitCountsLineEndsAsTwoPositions)
{
    const QString tooLong = QString::fromLatin1(textcrypt::kTooLongRefusal);
    const struct {
        QString text;
        bool transformed;
    } rows[] = {
        {QString(32000, u'a'), true},
        {QString(32001, u'a'), false},
        {QString(31998, u'a') + "\r\n", true},
        {QString(31999, u'a') + "\n", false},   // 32000 characters, 32001 positions
        {QString(31999, u'a') + "\r", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text.size());
        clipboard().setText(r.text);
        const int shows = working->shows;
        if (r.transformed) {
            run(kEncryptClipboardAction, kPassword);
            expectTaskComplete();
            EXPECT_EQ(clipboard().text(), transformed(r.text, codesOf(kPassword), Direction::Encrypt));
        } else {
            run(kEncryptClipboardAction, kPassword);
            expectOnlyBox(tooLong);
            EXPECT_EQ(clipboard().text(), r.text);
        }
        EXPECT_EQ(working->shows, shows + 1);
    }
}

TEST_F(TextCommands, AnEmptyClipboardOrOneWithOnlyAPictureHoldsNoText)
{
    const QString noText = QString::fromLatin1(textcrypt::kEmptyRefusal);
    clipboard().clear();
    run(kEncryptClipboardAction, kPassword);
    expectOnlyBox(noText);

    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    clipboard().setImage(picture);
    run(kDecryptClipboardAction, kPassword);
    expectOnlyBox(noText);
    // The picture is still there.
    ASSERT_NE(clipboard().mimeData(), nullptr);
    EXPECT_TRUE(clipboard().mimeData()->hasImage());
}

TEST_F(TextCommands, ACancelledPasswordShowsNothingAtAll)
{
    clipboard().setText("plain");
    pad->setText("some plain text", 5, 5);
    for (const char* action : {kEncryptClipboardAction, kDecryptClipboardAction, kEncryptSelectionAction, kDecryptSelectionAction}) {
        SCOPED_TRACE(action);
        run(action, QString(), 0);
        EXPECT_EQ(askedByLast().size(), 1u);  // the password dialog alone
        expectIndicatorHidden();
    }
    EXPECT_EQ(working->shows, 0);
    EXPECT_EQ(clipboard().text(), "plain");
    EXPECT_EQ(pad->text, "some plain text");
    EXPECT_EQ(pad->edits, 0);
}

// "^" gives an all-zero text-mode table: its "cipher" would be the plain
// text; "/" keeps the key on two shifts, half the text one code off.
// Encrypting refuses them before any work; decrypting accepts them.
TEST_F(TextCommands, APasswordThatChangesNothingIsRefusedForEncryption)
{
    pad->setText("some plain text", 5, 5);
    const struct {
        QString password;
        QString message;
    } rows[] = {
        {"^", "THIS PASSWORD DOES NOT CHANGE THE TEXT IN THIS MODE. PLEASE USE ANOTHER PASSWORD."},
        {"/", QString::fromStdString(cipher::passwordBarelyChanges(50))},
    };
    for (const auto& r : rows)
        for (const char* action : {kEncryptClipboardAction, kEncryptSelectionAction}) {
            SCOPED_TRACE(action);
            clipboard().setText("plain");
            run(action, r.password);
            expectOnlyBox(r.message);
            EXPECT_EQ(clipboard().text(), "plain");
        }
    EXPECT_EQ(working->shows, 0);
    EXPECT_EQ(pad->edits, 0);

    run(kDecryptClipboardAction, "^");
    expectTaskComplete();
    EXPECT_EQ(clipboard().text(), "plain");
}

// Text that text mode would leave partly as it is (accents, other scripts):
// said before anything is asked, with age text offered instead. Yes takes
// the age command, No text mode, Cancel nothing.
TEST_F(TextCommands, TextThatTextModeLeavesReadableIsSaidAndAgeOffered)
{
    const QString plain = u"Pr\u00FCfung: \u65E5\u672C\u8A9E ok"_qs;
    const QString question = QString::fromStdString(textcrypt::charactersLeftMessage(4)) +
                             " ENCRYPT IT AS AGE TEXT INSTEAD, WHICH KEEPS EVERY CHARACTER SECRET?";
    EXPECT_EQ(question.left(16), "THIS TEXT HOLDS ");

    // Cancel: nothing else is asked, nothing changes.
    clipboard().setText(plain);
    prompter.cancel();
    asked0 = prompter.asked.size();
    trigger(kEncryptClipboardAction);
    auto a = askedByLast();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].text, question);
    EXPECT_EQ(a[0].buttons, ui::Prompter::Buttons::YesNoCancel);
    EXPECT_EQ(a[0].defaultAnswer, ui::Prompter::Answer::Yes);
    EXPECT_EQ(clipboard().text(), plain);
    EXPECT_EQ(working->shows, 0);

    // No: text mode, as before.
    run(kEncryptClipboardAction, kPassword, 1, true);
    expectTaskComplete();
    EXPECT_EQ(clipboard().text(), transformed(plain, codesOf(kPassword), Direction::Encrypt));

    // Yes: armored age text, through the passphrase.
    clipboard().setText(plain);
    prompter.yes().password(kPassword).ok();
    asked0 = prompter.asked.size();
    trigger(kEncryptClipboardAction);
    EXPECT_TRUE(clipboard().text().startsWith("-----BEGIN AGE ENCRYPTED FILE-----")) << clipboard().text().toStdString();
    EXPECT_TRUE(prompter.queue.empty());

    // Plain ASCII, tabs and line ends: nothing to say.
    clipboard().setText("plain\ttext\r\nonly");
    run(kEncryptClipboardAction, kPassword);
    expectTaskComplete();
}

// The selection commands on a shell of their own, without the main window.
class TextCommandsOnAShell : public ::testing::Test {
protected:
    // Runs `command` with `password`, answering every box with OK.
    void run(void (*command)(ui::Shell&), const QString& password, bool leftAsTheyAre = false)
    {
        if (leftAsTheyAre)
            shell.scripted().no();
        shell.scripted().password(password).ok();
        asked0 = shell.scripted().asked.size();
        command(shell);
        if (leftAsTheyAre)
            ++asked0;  // the question before the password
    }

    std::vector<Asked> askedByLast()
    {
        const auto& asked = shell.scripted().asked;
        return {asked.begin() + static_cast<std::ptrdiff_t>(asked0), asked.end()};
    }

    // The password, then one box saying `text` with `icon`, and the working
    // indicator off again.
    void expectBox(const QString& text, Icon icon)
    {
        const auto a = askedByLast();
        ASSERT_EQ(a.size(), 2u);
        EXPECT_EQ(a[0].kind, Asked::Password);
        EXPECT_EQ(a[1].text, text);
        EXPECT_EQ(a[1].icon, icon);
        EXPECT_EQ(a[1].title, "TALVORIN FOR WINDOWS");
        EXPECT_FALSE(shell.working);
    }

    FakeShell shell;
    FakeNotepad& pad = shell.notepad;
    std::size_t asked0 = 0;
};

TEST_F(TextCommandsOnAShell, TheSelectionIsReplacedInPlaceAndComesBack)
{
    const QString before = u"Keep this. "_qs, after = u" Keep that."_qs;
    for (const KnownAnswer& k : knownAnswers()) {
        SCOPED_TRACE(k.plain.toStdString());
        pad.setText(before + k.plain + after, before.size(), k.plain.size());
        const int shows = shell.workingShows;
        run(app::commands::encryptSelectedText, QString::fromLatin1(k.password), leavesSome(k.plain));
        expectBox("TASK COMPLETE", Icon::Information);
        EXPECT_EQ(shell.workingShows, shows + 1);
        EXPECT_EQ(pad.text, before + k.cipher + after);
        EXPECT_EQ(pad.selectionStart, before.size() + k.plain.size());  // caret after it
        EXPECT_EQ(pad.selectionLength, 0);

        pad.selectionStart = before.size();
        pad.selectionLength = k.cipher.size();
        run(app::commands::decryptSelectedText, QString::fromLatin1(k.password));
        expectBox("TASK COMPLETE", Icon::Information);
        EXPECT_EQ(pad.text, before + k.plain + after);
    }
    EXPECT_EQ(shell.state().mode, cipher::Mode::Full);
}

TEST_F(TextCommandsOnAShell, SelectionRefusalsLeaveTheNotepadAlone)
{
    pad.setText(QString(32001, u'x'), 0, 32001);
    run(app::commands::encryptSelectedText, kPassword);
    expectBox(QString::fromLatin1(textcrypt::kTooLongRefusal), Icon::Exclamation);
    // Nothing selected is said before anything is asked.
    pad.setText("nothing selected", 3, 0);
    for (auto command : {app::commands::encryptSelectedText, app::commands::decryptSelectedText,
                         app::commands::encryptSelectedTextAsAge}) {
        asked0 = shell.scripted().asked.size();
        shell.scripted().ok();
        command(shell);
        const auto a = askedByLast();
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0].text, QString::fromLatin1(textcrypt::kEmptyRefusal));
        EXPECT_EQ(a[0].icon, Icon::Exclamation);
        EXPECT_FALSE(shell.working);
    }
    EXPECT_EQ(pad.edits, 0);
}

// A request to end the program while the command runs: it stops before
// the text is touched and asks nothing more.
TEST_F(TextCommandsOnAShell, AnEndRequestedStopsBeforeTheText)
{
    pad.setText("some plain text", 5, 5);
    shell.endAsked = true;
    shell.scripted().password(kPassword);
    app::commands::encryptSelectedText(shell);
    EXPECT_EQ(shell.scripted().asked.size(), 1u);  // the password alone
    EXPECT_EQ(pad.text, "some plain text");
    EXPECT_EQ(pad.edits, 0);
    EXPECT_FALSE(shell.working);
}

// A clipboard that cannot be read or written gives the common error box;
// the clipboard keeps what it held.
TEST_F(TextCommands, ClipboardFailuresAreReportedAndLoseNothing)
{
    FaultClipboard faulty;
    window->setClipboard(faulty);
    for (const bool failRead : {true, false}) {
        SCOPED_TRACE(failRead ? "read" : "write");
        faulty.content = "plain text";
        faulty.failRead = failRead;
        faulty.failWrite = !failRead;
        const int shows = working->shows;
        run(kEncryptClipboardAction, kPassword);
        expectOnlyBox("CLIPBOARD HELD BY ANOTHER PROGRAM");
        EXPECT_EQ(faulty.content, "plain text");
        EXPECT_EQ(working->shows, shows + 1);
    }
    faulty.failWrite = false;
    run(kEncryptClipboardAction, kPassword);
    expectTaskComplete();
    EXPECT_EQ(faulty.content, transformed("plain text", codesOf(kPassword), Direction::Encrypt));
}

// Closing the window while the working indicator paints: the program ends
// without touching the clipboard, whose text would not outlive it.
TEST_F(TextCommands, ClosingDuringTheCommandLeavesTheClipboardAlone)
{
    clipboard().setText("plain");
    prompter.password(kPassword);
    bool closedWhileBusy = false;
    QTimer::singleShot(0, [&] {
        closedWhileBusy = window->guard().busy();
        window->close();
    });
    trigger(kEncryptClipboardAction);
    EXPECT_TRUE(closedWhileBusy);
    EXPECT_TRUE(prompter.messages().isEmpty());
    EXPECT_EQ(clipboard().text(), "plain");
    EXPECT_FALSE(window->isVisible());
}

// The real main window, with no notepad: the command says nothing is
// selected before it asks for anything.
class TextCommandsWithoutNotepad : public WindowTest {};

TEST_F(TextCommandsWithoutNotepad, SelectedTextSaysNothingIsSelectedBeforeAsking)
{
    for (const char* action : {kEncryptSelectionAction, kDecryptSelectionAction, kAgeEncryptSelectionAction}) {
        prompter.asked.clear();
        prompter.ok();
        trigger(action);
        ASSERT_EQ(prompter.asked.size(), 1u) << action;
        EXPECT_EQ(prompter.asked[0].text, "NO TEXT CURRENTLY SELECTED.");
        EXPECT_EQ(prompter.asked[0].icon, Icon::Exclamation);
        EXPECT_FALSE(find<QWidget>(kWorkingPanel)->isVisible());
    }
}

}  // namespace
}  // namespace talvorin::testing
