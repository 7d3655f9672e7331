#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <sys/stat.h>
#include <unistd.h>

#include "cipher/keytable.h"
#include "jobs/selection.h"
#include "notepadfixture.h"
#include "support/expected.h"
#include "support/faultenv.h"
#include "support/widgetnames.h"
#include "ui/commandguard.h"
#include "ui/shownnames.h"
#include "ui/twips.h"

namespace talvorin::testing {
namespace {

namespace fs = std::filesystem;
using ui::Prompter;

const QString kSaveQuestion = QStringLiteral("FILE HAS CHANGED SINCE LOADING, SAVE NOW?");

class NotepadWindow : public NotepadTest {};

TEST_F(NotepadWindow, ANewNotepadShowsOneBlankUntitledAndKeepsTheFlag)
{
    // With nothing selected, opening the notepad leaves a raised flag alone. PAD ON with several
    // files selected clears it, as CaptionFollowsTheFileShown checks.
    state().notepadChanged = true;
    padOn();
    EXPECT_EQ(caption(), "TALVORIN NOTEPAD: UNTITLED");
    EXPECT_TRUE(state().notepadChanged);
    EXPECT_TRUE(find<QToolButton>(kPadOnButton)->isHidden());
    EXPECT_FALSE(find<QToolButton>(kPadOffButton)->isHidden());
    EXPECT_TRUE(state().notepadShown);

    auto* plain = notepad()->findChild<notepad::NotepadBox*>(kNotepadBox0);
    auto* wrapping = notepad()->findChild<notepad::NotepadBox*>(kNotepadBox1);
    ASSERT_TRUE(plain && wrapping);
    EXPECT_EQ(box(), plain);
    // A notepad opened with nothing selected holds one space. After a close, or when several files
    // are selected, the box is empty instead.
    EXPECT_EQ(plain->toPlainText(), " ");
    EXPECT_FALSE(plain->isHidden());
    EXPECT_EQ(plain->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(plain->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(plain->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(plain->palette().color(QPalette::Base), QColor(255, 255, 255));
    EXPECT_EQ(plain->palette().color(QPalette::Text), QColor(0, 0, 0));

    EXPECT_TRUE(wrapping->isHidden());
    EXPECT_EQ(wrapping->toPlainText(), "");
    EXPECT_EQ(wrapping->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(wrapping->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(wrapping->font().family(), "Arial");
    EXPECT_DOUBLE_EQ(wrapping->font().pointSizeF(), 8.25);
    EXPECT_TRUE(wrapping->font().bold());
    EXPECT_EQ(wrapping->size(), QSize(ui::px(9555), ui::px(4815)));  // the hidden box keeps its size

    // The active box fills the inner area of 9540 x 4770 twips.
    EXPECT_EQ(notepad()->ui().client->size(), QSize(ui::px(9540), ui::px(4770)));
    EXPECT_EQ(plain->size(), notepad()->ui().client->size());
}

TEST_F(NotepadWindow, MenusHaveTheirCaptionsInOrder)
{
    padOn();
    const struct { const char* name; const char* caption; } items[] = {
        {kNotepadOpenAction, "Open"},         {kNotepadNewAction, "New"},           {kNotepadCloseAction, "Close"},
        {kNotepadSaveAction, "Save"},         {kNotepadPrintAction, "Print"},       {kNotepadExitAction, "Exit"},
        {kCutAction, "&CUT"},      {kCopyAction, "C&0PY"},     {kPasteAction, "&PASTE"},
        {kForegroundAction, "Foreground"}, {kBackgroundAction, "Background"}, {kFontsAction, "Fonts"},
        {kWordWrapAction, "&WORD WRAP"},
    };
    for (const auto& i : items) {
        auto* a = notepad()->findChild<QAction*>(i.name);
        ASSERT_NE(a, nullptr) << i.name;
        EXPECT_EQ(a->text(), i.caption) << i.name;
        // The & in a caption is a menu mnemonic, which Qt keeps apart from shortcut(); the
        // shortcut has to stay empty for each item.
        EXPECT_TRUE(a->shortcut().isEmpty()) << i.name;
        EXPECT_FALSE(a->isCheckable()) << i.name;
        EXPECT_TRUE(a->isEnabled()) << i.name;
    }
    // The character after the & is the digit zero and not the letter O, and the caption in the
    // table needs the same digit to match the action.
    EXPECT_EQ(QString("C&0PY").at(2), QChar('0'));
    QStringList titles;
    for (QAction* a : notepad()->menuBar()->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{"&FILE", "&EDIT", "&OPTIONS"}));
    QStringList file;
    // A separator is written as "-", so its place between Print and Exit is compared as well.
    for (QAction* a : notepad()->findChild<QMenu*>(kNotepadFileMenu)->actions())
        file << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    EXPECT_EQ(file, (QStringList{kNotepadOpenAction, kNotepadNewAction, kNotepadCloseAction, kNotepadSaveAction, kNotepadPrintAction, "-",
                                 kNotepadExitAction}));
    EXPECT_EQ(notepad()->findChild<QMenu*>(kColorsMenu)->title(), "Colors");
}

TEST_F(NotepadWindow, CaptionFollowsTheFileShown)
{
    write("a.txt", "alpha");
    write("b.txt", "beta");
    padOn();
    select({"a.txt"});
    EXPECT_EQ(caption(), "TALVORIN NOTEPAD: " + path("a.txt"));
    EXPECT_EQ(boxBytes(), "alpha");

    // Several files: the open command leaves the notepad alone.
    select({"a.txt", "b.txt"});
    EXPECT_EQ(caption(), "TALVORIN NOTEPAD: " + path("a.txt"));

    click(kCloseButton);
    // The CLOSE button writes a space before the colon, while Close File further down writes none.
    // Both captions are compared exactly, so one shared string for the two would fail here.
    EXPECT_EQ(caption(), "TALVORIN NOTEPAD : UNTITLED");
    EXPECT_EQ(boxBytes(), "");
    // With nothing selected the label holds a single space, not an empty text.
    EXPECT_EQ(label(), " ");
    EXPECT_TRUE(state().selection.empty());

    select({"b.txt"});
    trigger(kCloseAction);
    EXPECT_EQ(caption(), "TALVORIN NOTEPAD: UNTITLED");

    // PAD ON with several files: an empty untitled notepad. A window made
    // while they are selected is first titled with the whole string.
    click(kPadOffButton);
    select({"a.txt", "b.txt"});
    // Raised only now, so that PAD ON must be what clears it. Raised before PAD OFF, it would
    // bring up the save question there.
    state().notepadChanged = true;
    padOn();
    EXPECT_EQ(caption(), "TALVORIN NOTEPAD: UNTITLED");
    EXPECT_EQ(boxBytes(), "");
    EXPECT_FALSE(state().notepadChanged);
    // Built directly instead of by PAD ON, which goes on to set the untitled caption, so this
    // shows the title the constructor alone gives.
    notepad::NotepadWindow fresh(*window, window->guard(), systemEnv());
    EXPECT_EQ(fresh.windowTitle(), "TALVORIN NOTEPAD: " + selection());
}

TEST_F(NotepadWindow, TheChangeRuleReportsEveryChangePastTheLimit)
{
    padOn();
    // Typing b makes 32000 bytes, which is still accepted. Then c makes 32001 and d makes 32002,
    // and each of them is reported once.
    box()->setBytes(QByteArray(31999, 'a'));
    state().notepadChanged = false;
    box()->moveCursor(QTextCursor::End);
    type("b");
    EXPECT_TRUE(state().notepadChanged);
    EXPECT_TRUE(prompter.asked.empty() || prompter.messages().isEmpty());
    prompter.ok().ok();
    type("cd");
    const QString msg = "FILE HAS BECOME TOO LARGE FOR THIS EDITOR. SAVE FILE AND USE ANOTHER WORD PROCESSOR.";
    EXPECT_EQ(prompter.messages(), (QStringList{msg, msg}));
    EXPECT_EQ(prompter.asked.back().icon, Prompter::Icon::None);
    EXPECT_EQ(prompter.asked.back().title, "TALVORIN FOR WINDOWS");
    EXPECT_EQ(box()->byteLength(), 32002);  // kept

    // A CR LF counts two.
    prompter.asked.clear();
    // 31998 letters and a CR LF are 32000 bytes, just within the limit, and x makes 32001. If the
    // line end counted as one, x would only reach 32000 and no message would come.
    box()->setBytes(QByteArray(31998, 'a') + "\r\n");
    EXPECT_TRUE(prompter.messages().isEmpty());
    prompter.ok();
    type("x");
    EXPECT_EQ(prompter.messages().size(), 1);
}

TEST_F(NotepadWindow, PasteBeyondTheLimitIsRefusedCountingTheWholeText)
{
    padOn();
    // The refusal adds the clipboard to the whole text and does not take off the selection it
    // would replace. With 20 of 31990 bytes selected, pasting 15 would leave 31985, but 31990 + 15
    // = 32005 is what counts, so it is refused.
    box()->setBytes(QByteArray(31990, 'a'));
    QTextCursor c = box()->textCursor();
    c.setPosition(0);
    c.setPosition(20, QTextCursor::KeepAnchor);
    box()->setTextCursor(c);
    QApplication::clipboard()->setText(QString(15, 'z'));
    prompter.ok();
    triggerNote(kPasteAction);
    EXPECT_EQ(prompter.messages(),
              QStringList{"THIS FILE HAS BECOME TOO LARGE FOR THIS EDITOR. SAVE FILE, THEN USE ANOTHER WORD PROCESSOR."});
    EXPECT_EQ(prompter.asked.back().icon, Prompter::Icon::None);
    EXPECT_EQ(box()->byteLength(), 31990);

    // 31990 + 10 is exactly 32000 and passes. The refused paste left the selection in place, so
    // its 20 bytes are replaced now: 31990 - 20 + 10 = 31980.
    QApplication::clipboard()->setText(QString(10, 'z'));
    triggerNote(kPasteAction);
    EXPECT_EQ(box()->byteLength(), 31980);
}

TEST_F(NotepadWindow, CutAndCopy)
{
    padOn();
    box()->setBytes("hello world");
    for (const char* item : {kCutAction, kCopyAction}) {
        // Put back in each round, because the first command empties the clipboard and the second
        // would then have nothing to clear. Without a selection both commands leave it empty and
        // do not keep the old text.
        QApplication::clipboard()->setText("old");
        box()->moveCursor(QTextCursor::End);
        triggerNote(item);
        EXPECT_EQ(QApplication::clipboard()->text(), "") << item;
    }
    QTextCursor c = box()->textCursor();
    c.setPosition(0);
    c.setPosition(5, QTextCursor::KeepAnchor);
    box()->setTextCursor(c);
    // Copying leaves the selection standing, so the cut below takes the same five letters.
    triggerNote(kCopyAction);
    EXPECT_EQ(QApplication::clipboard()->text(), "hello");
    EXPECT_EQ(boxBytes(), "hello world");
    triggerNote(kCutAction);
    EXPECT_EQ(QApplication::clipboard()->text(), "hello");
    EXPECT_EQ(boxBytes(), " world");
}

// Every place that asks. Yes and the save dialog cancelled: the command
// stops there, and the text stays in the notepad, still changed, so that a
// later question asks again. No: the flag is cleared, nothing is written,
// the command goes on.
TEST_F(NotepadWindow, TheSaveQuestionInEachPlace)
{
    write("doc.txt", "original");
    const struct {
        const char* what;
        std::function<void()> run;
        std::function<void()> whatItAsksNext;  // queued after No
        bool notepadStaysOpen;                 // after No
    } places[] = {
        {"notepad Open", [this] { triggerNote(kNotepadOpenAction); }, [this] { prompter.openFile(""); }, true},
        {"notepad New", [this] { triggerNote(kNotepadNewAction); }, [this] { prompter.openFile(""); }, true},
        {"notepad Close", [this] { triggerNote(kNotepadCloseAction); }, {}, true},
        {"notepad Exit", [this] { triggerNote(kNotepadExitAction); }, {}, false},
        {"notepad close box", [this] { notepad()->close(); }, {}, false},
        {"OPEN", [this] { click(kOpenButton); }, [this] { prompter.open({}, {}); }, true},
        {"CLOSE", [this] { click(kCloseButton); }, {}, true},
        {"Close File", [this] { trigger(kCloseAction); }, {}, true},
        {"PAD OFF", [this] { click(kPadOffButton); }, {}, false},
        {"ENCRYPT", [this] { click(kEncryptButton); }, [this] { prompter.password(""); }, true},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.what);
        if (!window->notepad())
            padOn();
        select({"doc.txt"});
        type("x");
        ASSERT_TRUE(state().notepadChanged);
        const QString typed = box()->editorText();
        prompter.asked.clear();
        const int beeps = prompter.beeps;
        prompter.yes().save("");
        place.run();
        ASSERT_EQ(prompter.messages(), QStringList{kSaveQuestion});
        EXPECT_EQ(prompter.asked.front().buttons, Prompter::Buttons::YesNo);
        EXPECT_EQ(prompter.asked.size(), 2u) << "the save dialog, and nothing after it";
        EXPECT_EQ(prompter.beeps, beeps + 1);  // the cancelled save
        ASSERT_NE(window->notepad(), nullptr);
        EXPECT_TRUE(window->notepad()->isVisible());
        EXPECT_EQ(box()->editorText(), typed);
        EXPECT_TRUE(state().notepadChanged);
        EXPECT_TRUE(find<QWidget>(kPadOffButton)->isVisible());
        EXPECT_EQ(read(dir / "doc.txt"), "original");
        EXPECT_TRUE(prompter.queue.empty());

        prompter.asked.clear();
        prompter.no();
        if (place.whatItAsksNext)
            place.whatItAsksNext();
        place.run();
        EXPECT_EQ(prompter.messages().value(0), kSaveQuestion);
        EXPECT_FALSE(state().notepadChanged);
        EXPECT_EQ(read(dir / "doc.txt"), "original");
        EXPECT_EQ(window->notepad() != nullptr, place.notepadStaysOpen);
        EXPECT_TRUE(prompter.queue.empty());
    }

    // Decrypting does not ask.
    padOn();
    select({"doc.txt"});
    type("x");
    prompter.asked.clear();
    prompter.ok();  // doc.txt is refused, and nothing is asked
    click(kDecryptButton);
    ASSERT_EQ(prompter.messages().size(), 1);
    EXPECT_NE(prompter.messages().front(), kSaveQuestion);
    prompter.asked.clear();

    // Nor does closing the main window ask twice; a cancelled save keeps
    // the program and its text.
    prompter.yes().save("");
    trigger(kExitAction);
    EXPECT_EQ(prompter.messages(), QStringList{kSaveQuestion});
    ASSERT_NE(window->notepad(), nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(state().notepadChanged);
    prompter.asked.clear();
    prompter.no();
    trigger(kExitAction);
    EXPECT_EQ(prompter.messages(), QStringList{kSaveQuestion});
    EXPECT_EQ(window->notepad(), nullptr);
}

TEST_F(NotepadWindow, NewCreatesTheFileAndOpenLoadsIt)
{
    write("old.txt", "old text");
    select({"old.txt"});
    padOn();
    const QString fresh = path("new.txt");
    // New takes its name from the open dialog as well. The name need not exist yet: the file is
    // created empty at once, before anything is typed or saved.
    prompter.openFile(fresh);
    triggerNote(kNotepadNewAction);
    EXPECT_EQ(prompter.asked.back().filters,
              (QStringList{"*.* (*)", "*.txt (*.txt)", "*.wri (*.wri)", "*.doc (*.doc)"}));
    EXPECT_TRUE(fs::exists(dir / "new.txt"));
    EXPECT_EQ(fs::file_size(dir / "new.txt"), 0u);
    EXPECT_EQ(caption(), "TALVORIN NOTEPAD: " + fresh);
    EXPECT_EQ(boxBytes(), "");
    EXPECT_EQ(selection(), fresh);
    EXPECT_EQ(label(), fresh);
    EXPECT_FALSE(state().notepadChanged);

    // A cancelled dialog changes nothing.
    prompter.openFile("");
    triggerNote(kNotepadOpenAction);
    EXPECT_EQ(selection(), fresh);
    EXPECT_EQ(label(), fresh);
    EXPECT_EQ(caption(), "TALVORIN NOTEPAD: " + fresh);

    prompter.openFile(path("old.txt"));
    triggerNote(kNotepadOpenAction);
    EXPECT_EQ(boxBytes(), "old text");
    EXPECT_FALSE(state().notepadChanged);

    // Close: nothing selected, an empty untitled notepad that stays open.
    type("x");
    // No drops the typed x, so the file still reads "old text" at the end.
    prompter.no();
    triggerNote(kNotepadCloseAction);
    EXPECT_EQ(caption(), "TALVORIN NOTEPAD: UNTITLED");
    EXPECT_EQ(boxBytes(), "");
    EXPECT_EQ(selection(), "");
    EXPECT_EQ(label(), " ");
    EXPECT_FALSE(state().notepadChanged);
    EXPECT_NE(window->notepad(), nullptr);
    EXPECT_EQ(read(dir / "old.txt"), "old text");
}

// A name the dialogs give as bytes that are not UTF-8 (as a platform's
// dialog does) stays those bytes through the notepad's open, its save, its
// save as, its last saved name and the encrypt command's save and reload;
// the caption, the label and the questions show such a byte as \xHH, and a
// UTF-8 name as it always was.
TEST_F(NotepadWindow, NamesThatAreNotUtf8StayTheirBytes)
{
    const struct {
        const char* name;
        const char* savedAs;
        const char* shown;       // the name on screen
        const char* savedShown;  // the other one's
    } cases[] = {
        {"bad\xff\xfe.txt", "new\xff.txt", "bad\\xFF\\xFE.txt", "new\\xFF.txt"},
        {"\xe9t\xe9.txt", "\xed\xa0\x80.txt", "\\xE9t\\xE9.txt", "\\xED\\xA0\\x80.txt"},  // Latin-1; an encoded surrogate
        {"\xc3\xa9t\xc3\xa9.txt", "plain.txt", "\u00e9t\u00e9.txt", "plain.txt"},              // UTF-8
    };
    padOn();
    const QString folder = QString::fromStdString(dir.string()) + "/";
    auto answer = [&](const std::string& name) { return ScriptedPrompter::dialogText((dir / name).native()); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        const fs::path other = dir / c.savedAs;
        const QString shown = folder + QString::fromUtf8(c.shown);
        const QString savedShown = folder + QString::fromUtf8(c.savedShown);
        write(c.name, "text");

        prompter.openFile(answer(c.name));
        triggerNote(kNotepadOpenAction);
        EXPECT_EQ(boxBytes(), "text");
        EXPECT_EQ(state().selection, jobs::Selection::single(file));
        EXPECT_EQ(caption(), "TALVORIN NOTEPAD: " + shown);
        EXPECT_EQ(label(), shown);

        // Saved back as proposed: over the same bytes, asked naming them.
        box()->moveCursor(QTextCursor::End);
        type("!");
        prompter.asked.clear();
        prompter.save(answer(c.name)).yes();
        triggerNote(kNotepadSaveAction);
        EXPECT_EQ(prompter.asked.front().initial, answer(c.name));
        EXPECT_EQ(prompter.messages(), QStringList{"Overwrite " + shown + "?"});
        EXPECT_EQ(read(file), "text!");

        // Saved as the other name: that file, selected and remembered.
        type("?");
        prompter.save(answer(c.savedAs));
        triggerNote(kNotepadSaveAction);
        EXPECT_EQ(read(other), "text!?");
        EXPECT_EQ(read(file), "text!");
        EXPECT_EQ(state().lastSaveName, other);
        EXPECT_EQ(state().selection, jobs::Selection::single(other));
        EXPECT_EQ(caption(), "TALVORIN NOTEPAD: " + savedShown);

        // The encrypt command's save question saves through the main
        // window's dialog; what it saved is encrypted and reloaded.
        type("#");
        prompter.asked.clear();
        prompter.yes().save(answer(c.savedAs)).yes().password("pw").ok();
        click(kEncryptButton);
        EXPECT_EQ(prompter.messages().back(), "ENCRYPTION OF " + ui::quotedName(other.native()) + " COMPLETE.");
        EXPECT_TRUE(read(other).ends_with("-FULL METHOD/QZ-TALVORIN"));
        EXPECT_EQ(boxBytes(), read(other));
        EXPECT_EQ(caption(), "TALVORIN NOTEPAD: " + savedShown);

        // With nothing selected, the last name saved is proposed as it is.
        triggerNote(kNotepadCloseAction);
        prompter.asked.clear();
        prompter.save("");
        triggerNote(kNotepadSaveAction);
        EXPECT_EQ(prompter.asked.back().initial, answer(c.savedAs));
        fs::remove(other);
    }
}

// 31999 bytes load; 32000 are too large, reported by each way in, which
// leave an empty untitled notepad and the selection.
TEST_F(NotepadWindow, TheSizeLimitOnEveryWayIn)
{
    // Loading is one byte stricter than typing: a text may grow to 32000 bytes without a report,
    // but a file of that size is not loaded.
    write("fits.txt", std::string(31999, 'f'));
    write("big.txt", std::string(32000, 'b'));
    // Checks one refusal, then empties the record of questions and sets the beeps to 0, so that
    // the next way in is counted from nothing. It looks for the report among the messages, since
    // encryption shows one of its own too.
    auto expectTooLarge = [&](const char* report, int beeps, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(prompter.messages().contains(report));
        EXPECT_EQ(prompter.beeps, beeps);
        EXPECT_EQ(caption(), "TALVORIN NOTEPAD: UNTITLED");
        EXPECT_TRUE(boxBytes().empty());
        // The label still names the big file: the notepad refuses it, but it stays selected, and
        // ENCRYPT below works on it.
        EXPECT_EQ(label(), path("big.txt"));
        EXPECT_FALSE(state().notepadChanged);
        prompter.asked.clear();
        prompter.beeps = 0;
    };
    auto loadFits = [&] {
        // Fills the notepad first, so the empty box found after the refusal cannot be one that was
        // empty all along.
        select({"fits.txt"});
        ASSERT_EQ(box()->byteLength(), 31999);
    };

    padOn();
    loadFits();
    prompter.ok();
    select({"big.txt"});
    expectTooLarge(" FILE IS TOO LARGE FOR NOTEPAD.", 0, "open command");

    loadFits();
    prompter.openFile(path("big.txt")).ok();
    triggerNote(kNotepadOpenAction);
    expectTooLarge(" FILE IS TOO LARGE FOR NOTEPAD.", 0, "notepad open");

    click(kPadOffButton);
    prompter.ok();
    padOn();
    // PAD ON has its own wording and beeps once; the two ways before it report without a beep.
    expectTooLarge("SELECTED FILE IS TOO LARGE FOR NOTEPAD.", 1, "PAD ON");

    // The reload after a command: the encryption's own beep, then the report.
    box()->setBytes("shown");
    // Cleared so that ENCRYPT does not ask to save first, as the queue holds only the password and
    // the answers to two messages.
    state().notepadChanged = false;
    // The first message is the one encryption shows on success, the second the report from loading
    // the file again.
    prompter.password("pw").ok().ok();
    click(kEncryptButton);
    expectTooLarge(" FILE IS TOO LARGE FOR NOTEPAD.", 1, "reload");
}

// A file too large to show is selected but not the notepad's: neither save
// proposes it (the dialog opens in its directory with no name), until a
// save has put the notepad's text in it. Nor is a selection of several
// files proposed as one name.
TEST_F(NotepadWindow, ASaveNeverProposesAFileTheNotepadDoesNotHold)
{
    write("big.txt", std::string(40000, 'b'));
    write("a.txt", "a");
    const QString directory = QString::fromStdString(dir.string()) + "/";
    select({"big.txt"});
    // Answers the report from PAD ON that the file is too large.
    prompter.ok();
    padOn();
    ASSERT_EQ(caption(), "TALVORIN NOTEPAD: UNTITLED");
    // The refused load left the box empty, so the save further down writes exactly "note".
    type("note");
    prompter.asked.clear();

    prompter.save("");
    click(kSaveButton);
    EXPECT_EQ(prompter.asked.back().initial, directory);
    prompter.save("");
    triggerNote(kNotepadSaveAction);
    EXPECT_EQ(prompter.asked.back().initial, directory);
    EXPECT_EQ(read(dir / "big.txt").size(), 40000u);

    // Saved into it on purpose, it holds the text and is proposed again.
    prompter.save(path("big.txt")).yes();
    triggerNote(kNotepadSaveAction);
    EXPECT_EQ(read(dir / "big.txt"), "note");
    prompter.save("");
    click(kSaveButton);
    EXPECT_EQ(prompter.asked.back().initial, path("big.txt"));

    select({"a.txt", "big.txt"});
    prompter.save("");
    click(kSaveButton);
    EXPECT_EQ(prompter.asked.back().initial, directory);
}

TEST_F(NotepadWindow, NotepadSaveAsksBeforeOverwritingAndNoAsksAgain)
{
    write("full.txt", "something");
    write("empty.txt", "");
    padOn();
    box()->setBytes("abc");
    // No selection: the dialog proposes the last name it returned (none yet).
    prompter.save(path("empty.txt"));
    triggerNote(kNotepadSaveAction);
    EXPECT_EQ(prompter.asked.back().initial, "");
    EXPECT_EQ(prompter.asked.back().filters.value(2), "*.exe (*.exe)");
    EXPECT_TRUE(prompter.messages().isEmpty());  // an empty file: no question
    EXPECT_EQ(read(dir / "empty.txt"), "abc");    // three characters, three bytes
    EXPECT_EQ(caption(), "TALVORIN NOTEPAD: " + path("empty.txt"));
    EXPECT_EQ(selection(), path("empty.txt"));
    EXPECT_EQ(label(), path("empty.txt"));
    EXPECT_FALSE(state().notepadChanged);
    EXPECT_EQ(state().lastSaveName, dir / "empty.txt");

    // No brings the dialog back with the declined name; cancelling it writes
    // nothing and leaves the flag cleared.
    box()->moveCursor(QTextCursor::End);
    type("d");
    const int beeps = prompter.beeps;
    prompter.save(path("full.txt")).no().save("");
    triggerNote(kNotepadSaveAction);
    EXPECT_EQ(prompter.messages(), QStringList{"Overwrite " + path("full.txt") + "?"});
    EXPECT_EQ(prompter.asked[prompter.asked.size() - 2].defaultAnswer,
              Prompter::Answer::No);  // Enter replaces nothing
    EXPECT_EQ(prompter.asked.back().initial, path("full.txt"));
    EXPECT_EQ(prompter.beeps, beeps + 1);
    EXPECT_EQ(read(dir / "full.txt"), "something");
    EXPECT_FALSE(state().notepadChanged);

    prompter.asked.clear();
    prompter.save(path("full.txt")).yes();
    triggerNote(kNotepadSaveAction);
    EXPECT_EQ(prompter.asked.back().buttons, Prompter::Buttons::YesNo);
    EXPECT_EQ(read(dir / "full.txt"), "abcd");
    EXPECT_EQ(selection(), path("full.txt"));
}

// SAVE in the main window differs from the notepad's own Save, which moves the caption, label and
// selection to the saved file and clears the flag. SAVE leaves them alone when the file is new,
// moves them when it overwrites an existing one, and in both cases keeps the flag raised.
TEST_F(NotepadWindow, MainWindowSave)
{
    // SAVE without a notepad only beeps.
    int beeps = prompter.beeps;
    click(kSaveButton);
    EXPECT_EQ(prompter.beeps, beeps + 1);

    write("doc.txt", "doc");
    write("other.txt", "other");
    select({"doc.txt"});
    padOn();
    // The cursor stands at the start after a load, so the text becomes "1doc".
    type("1");
    // A new file: written; caption, label, selection and flag unchanged.
    prompter.save(path("new.txt"));
    click(kSaveButton);
    EXPECT_EQ(prompter.asked.back().initial, path("doc.txt"));
    EXPECT_EQ(read(dir / "new.txt"), "1doc");
    EXPECT_EQ(caption(), "TALVORIN NOTEPAD: " + path("doc.txt"));
    EXPECT_EQ(selection(), path("doc.txt"));
    EXPECT_TRUE(state().notepadChanged);

    // Cancel at the overwrite question writes nothing; No asks again.
    prompter.save(path("other.txt")).no().save(path("other.txt")).cancel();
    click(kSaveButton);
    // This question also offers Cancel, where the one from the notepad's own Save has only Yes and
    // No. Both have No as the default.
    EXPECT_EQ(prompter.asked.back().buttons, Prompter::Buttons::YesNoCancel);
    EXPECT_EQ(prompter.asked.back().defaultAnswer, Prompter::Answer::No);
    EXPECT_EQ(read(dir / "other.txt"), "other");
    EXPECT_TRUE(state().notepadChanged);

    // Yes: the label and the caption name the file, and the selection with them.
    prompter.save(path("other.txt")).yes();
    click(kSaveButton);
    EXPECT_EQ(read(dir / "other.txt"), "1doc");
    EXPECT_EQ(caption(), "TALVORIN NOTEPAD: " + path("other.txt"));
    EXPECT_EQ(label(), path("other.txt"));
    EXPECT_EQ(selection(), path("other.txt"));
    EXPECT_TRUE(state().notepadChanged);

    // The encrypt command's question: Yes, a save, then the saved file is encrypted.
    prompter.yes().save(path("enc.txt")).password("pw").ok();
    click(kEncryptButton);
    EXPECT_EQ(selection(), path("enc.txt"));
    const auto table = cipher::buildKeyTable(bytesOf("pw"), cipher::Mode::Full);
    EXPECT_EQ(readBytes(dir / "enc.txt"), encryptedForm(bytesOf("1doc"), table));
}

TEST_F(NotepadWindow, ExitThenPadOnShowsTheFileFreshlyLoaded)
{
    write("doc.txt", "first");
    select({"doc.txt"});
    padOn();
    // Exit closes the window and keeps the selection. The notepad's Close does the reverse: the
    // window stays and the selection goes.
    triggerNote(kNotepadExitAction);
    EXPECT_EQ(window->notepad(), nullptr);
    EXPECT_FALSE(find<QToolButton>(kPadOnButton)->isHidden());
    EXPECT_TRUE(find<QToolButton>(kPadOffButton)->isHidden());
    EXPECT_EQ(selection(), path("doc.txt"));
    // Rewritten while no notepad is open, so "second" in the box shows that PAD ON reads the disk
    // and not a text kept from before.
    write("doc.txt", "second");
    padOn();
    EXPECT_EQ(boxBytes(), "second");
    EXPECT_EQ(caption(), "TALVORIN NOTEPAD: " + path("doc.txt"));
}

// Encrypting with the notepad shown shows the ciphertext; decrypting brings
// the plain text back, byte for byte.
TEST_F(NotepadWindow, EncryptShowsTheCiphertextDecryptThePlainText)
{
    std::string plain = "Dear Sir,\r\nline two\rlone CR\nlone LF";
    // Adds each byte value once, since a file may hold bytes that a text widget would otherwise
    // convert or drop, such as NUL or a lone CR.
    for (int b = 0; b < 256; ++b)
        plain += static_cast<char>(b);
    write("letter.txt", plain);
    select({"letter.txt"});
    padOn();
    prompter.password("secret").ok();
    click(kEncryptButton);
    const std::string cipherText = read(dir / "letter.txt");
    // Without this check, an encryption that changed nothing would pass the rest of the test.
    ASSERT_NE(cipherText, plain);
    EXPECT_EQ(boxBytes(), cipherText);
    EXPECT_FALSE(state().notepadChanged);

    prompter.password("secret").ok();
    click(kDecryptButton);
    EXPECT_EQ(read(dir / "letter.txt"), plain);
    EXPECT_EQ(boxBytes(), plain);
}

TEST_F(NotepadWindow, ANotepadTakesNoInputWhileACommandRuns)
{
    padOn();
    box()->setBytes("keep");
    const int beeps = prompter.beeps;
    // Makes the test itself the running command. Keys sent to the box meanwhile do not reach the
    // text, and the user hears a beep instead.
    window->guard().run([&] {
        QTest::keyClicks(box(), "abc");
        EXPECT_EQ(window->notepad(), notepad());
    });
    EXPECT_EQ(boxBytes(), "keep");
    EXPECT_GT(prompter.beeps, beeps);
    // Its close box waits for the command too.
    window->guard().run([&] { notepad()->close(); });
    EXPECT_NE(window->notepad(), nullptr);
}

TEST_F(NotepadWindow, ResizingFitsTheActiveBoxAndNeverGoesNegative)
{
    padOn();
    notepad()->resize(400, 300);
    QApplication::processEvents();
    EXPECT_EQ(box()->size(), notepad()->ui().client->size());
    // Sizing the client area itself brings the height down to 0, where a box computed as the area
    // less a margin would become negative.
    notepad()->ui().client->resize(50, 0);
    EXPECT_EQ(box()->size(), QSize(50, 0));
    EXPECT_EQ(notepad()->box(1)->size(), QSize(ui::px(9555), ui::px(4815)));
}

// Only a save needs write access: a read-only file loads, and its save is
// refused with the system's reason.
TEST_F(NotepadWindow, AReadOnlyFileLoads)
{
    const auto p = write("ro.txt", "read only");
    // fs::permissions replaces the whole mode unless told otherwise, so the owner loses the right
    // to write as well.
    fs::permissions(p, fs::perms::owner_read);
    select({"ro.txt"});
    padOn();
    EXPECT_EQ(boxBytes(), "read only");
    // The load has been checked by now. Permission bits do not stop root from writing, so the
    // refusal below could not be brought about.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    type("x");
    // The overwrite question comes before the write is tried, so Yes is needed first; the last
    // answer closes the error message.
    prompter.save(path("ro.txt")).yes().ok();
    triggerNote(kNotepadSaveAction);
    EXPECT_EQ(prompter.messages().back(), "PERMISSION DENIED");
    EXPECT_EQ(read(p), "read only");
}

// A file that cannot be read is reported by the load, which changes nothing.
TEST_F(NotepadWindow, ALoadErrorIsReportedAndChangesNothing)
{
    write("doc.txt", "shown");
    // A directory in the place of a file makes the load fail whatever rights the user has, so this
    // test also works as root.
    fs::create_directory(dir / "folder");
    select({"doc.txt"});
    padOn();
    prompter.ok();
    select({"folder"});
    EXPECT_EQ(prompter.messages(), QStringList{"IS A DIRECTORY"});
    EXPECT_EQ(prompter.asked.back().icon, Prompter::Icon::Exclamation);
    EXPECT_EQ(boxBytes(), "shown");
    EXPECT_EQ(caption(), "TALVORIN NOTEPAD: " + path("doc.txt"));
}

// A save onto a full disk reports the system's reason and keeps the old
// file whole; the text still counts as unsaved, so nothing is lost later.
TEST_F(NotepadWindow, AFailedSaveKeepsTheOldFileAndTheChanges)
{
    FaultEnv env;
    // Fails the window's writes from the first one on, so both saves in the loop meet a full disk.
    // The fixture's own write below is not affected and still creates doc.txt.
    env.failFrom(FaultEnv::Call::Write, 1, ENOSPC);
    window->setFileEnv(env);
    write("doc.txt", "the old text");
    select({"doc.txt"});
    padOn();
    type("new ");
    for (const char* save : {kNotepadSaveAction, kSaveButton}) {
        SCOPED_TRACE(save);
        prompter.asked.clear();
        prompter.save(path("doc.txt")).yes().ok();
        // The notepad's Save is a menu action and the main window's SAVE a button, so the two
        // names need different helpers.
        if (std::string(save) == kNotepadSaveAction)
            triggerNote(save);
        else
            click(save);
        EXPECT_EQ(prompter.messages().back(), "NO SPACE LEFT ON DEVICE");
        EXPECT_EQ(prompter.asked.back().icon, Prompter::Icon::Exclamation);
        EXPECT_EQ(read(dir / "doc.txt"), "the old text");
        // One entry means doc.txt alone: the failed save leaves no half-written file beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
        EXPECT_TRUE(state().notepadChanged);
    }
}

}  // namespace
}  // namespace talvorin::testing
