/*
 * Drives the delete and wipe commands through a real main window, with scripted answers to its
 * questions. The fixture puts in a window whose file calls go to a recording layer and whose
 * notepad calls pass through a counter, so a test can compare the questions, the disk, the
 * selection and the label after a command. Answers are queued on the prompter before the click or
 * trigger that consumes them, in the order the questions come. The prompter's record also holds
 * the open dialog, so some tests clear it first and others start counting after that entry. Tests
 * that need a mounted disk image or the xcb platform skip themselves where it is not to be had.
 */
#include <QCheckBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QTimer>
#include <QWindow>
#include <QLabel>
#include <QMimeData>
#include <sys/stat.h>

#include <memory>
#include <vector>

#include "app/draglabel.h"
#include "app/windowfixture.h"
#include "jobs/wipe.h"
#include "support/faultenv.h"
#include "support/loopmount.h"
#include "support/widgetnames.h"

namespace talvorin::testing {
namespace {

namespace fs = std::filesystem;
using Icon = ui::Prompter::Icon;
using Buttons = ui::Prompter::Buttons;

// The real calls through the fault seam, with what each deleted file held
// at the moment it went.
class SeenEnv : public FaultEnv {
public:
    int unlink(const char* p) override
    {
        // Recorded before the real call, while the content can still be read. A call that then
        // fails is listed too, so this is a list of attempts, not of files gone.
        deleted.push_back(fs::path(p).filename().string());
        seen.push_back(readString(p));
        return FaultEnv::unlink(p);
    }
    std::vector<std::string> deleted;
    std::vector<std::string> seen;
};

// The window's notepad port, counting how often the notepad is emptied.
class CountingNotepad : public ui::NotepadPort {
public:
    // Keeps only a reference: the wrapped port must live as long as this object.
    explicit CountingNotepad(ui::NotepadPort& real) : real_(real) {}
    bool shown() override { return real_.shown(); }
    bool changed() override { return real_.changed(); }
    void setChanged(bool changed) override { real_.setChanged(changed); }
    std::filesystem::path save() override { return real_.save(); }
    void reload(const std::filesystem::path& path) override { real_.reload(path); }
    void empty(bool closeButtonCaption) override
    {
        // Counts calls, not effects: emptying a notepad that is already empty still adds one.
        ++emptied;
        real_.empty(closeButtonCaption);
    }
    QString selection() override { return real_.selection(); }
    void replaceSelection(const QString& text) override { real_.replaceSelection(text); }
    int emptied = 0;

private:
    ui::NotepadPort& real_;
};

// The real window on the test's file calls, counting the notepad's emptying.
class TestWindow : public app::MainWindow {
public:
    TestWindow(ui::Prompter& p, Env& env) : MainWindow(p), env_(env) {}
    // While the MainWindow constructor runs, a virtual call still reaches MainWindow's own
    // version, so the test's env takes over only once construction is past the base class.
    Env& fileEnv() override { return env_; }
    ui::NotepadPort& notepadPort() override { return notepad_; }
    int emptied() const { return notepad_.emptied; }

private:
    Env& env_;
    // The qualified call reaches the base class's port. The plain name would pick the override
    // above, which returns this same member before it is built, and the counter would forward to
    // itself.
    CountingNotepad notepad_{MainWindow::notepadPort()};
};

class DeleteWipe : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Put in place after the base set-up, so that this subclass and not a plain window
        // receives the commands of each test.
        window = std::make_unique<TestWindow>(prompter, env);
        window->show();
    }
    // Valid only because SetUp stored a TestWindow; a test that puts another kind of window there
    // must not call this.
    TestWindow& testWindow() { return static_cast<TestWindow&>(*window); }
    QString label() { return find<QLabel>(kFileLabel)->text(); }
    // The selection as a message names it: each part quoted, as it is on disk.
    QString quoted(const QStringList& names)
    {
        // Takes its argument by value because replace works in place. A quote within a name is
        // doubled: say "hi".txt becomes "say ""hi"".txt".
        const auto q = [](QString t) { return '"' + t.replace('"', "\"\"") + '"'; };
        const QString d = QString::fromStdString(dir.string());
        // One file is a single quoted path, "/d/a.txt". Several are the quoted directory followed
        // by each quoted name, "/d" "a.txt" "b.txt".
        if (names.size() == 1)
            return q(d + '/' + names.front());
        QString out = q(d);
        for (const QString& n : names)
            out += ' ' + q(n);
        return out;
    }

    // What the file label carries, arriving over the trash can.
    void dragOntoTrash(QMimeData* data)
    {
        auto* can = find<QLabel>(kTrashPicture);
        // Only the entering is simulated, with no drop after it. The event does not take over the
        // data, so the caller must keep it alive through this call.
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(can, &enter);
        // Lets work posted by the handler run, so that a question which comes after the event has
        // returned is still seen by the caller's checks.
        QApplication::processEvents();
    }
    std::unique_ptr<QMimeData> labelData()
    {
        // The caller owns the result. A new object stands for a new drag, and passing the same
        // object again stands for that drag coming back.
        return std::unique_ptr<QMimeData>(find<app::DragLabel>(kFileLabel)->makeMimeData());
    }

    SeenEnv env;
};

void expectAsked(const ScriptedPrompter::Asked& a, Icon icon, Buttons buttons, const char* title, const QString& text)
{
    // Non-fatal checks, so one run shows every field that differs. The text is added to the icon
    // and button failures because they alone would not tell which question was meant.
    EXPECT_EQ(a.kind, ScriptedPrompter::Asked::Message);
    EXPECT_EQ(a.icon, icon) << text.toStdString();
    EXPECT_EQ(a.buttons, buttons) << text.toStdString();
    EXPECT_EQ(a.title, QString::fromLatin1(title));
    EXPECT_EQ(a.text, text);
}

// The first wipe question in its plain form. On disks with special properties further sentences
// follow it after a blank, as the two mounted-disk tests below expect.
const QString kWarning = QStringLiteral(
    "INVOKING THIS FUNCTION WILL RESULT IN THE PERMANENT, UNRECOVERABLE DELETION OF SELECTED DATA FROM YOUR "
    "SYSTEM. DO YOU WISH TO CONTINUE?");

TEST_F(DeleteWipe, NothingSelectedDoesNothingAndShowsNothing)
{
    // The delete action, the trash can, the wipe button and the wipe action are tried in turn. No
    // answer is queued, since none of them may get as far as a question.
    trigger(kDeleteAction);
    auto data = labelData();
    dragOntoTrash(data.get());
    click(kWipeButton);
    trigger(kWipeAction);
    EXPECT_TRUE(prompter.asked.empty());
    EXPECT_TRUE(env.deleted.empty());
}

TEST_F(DeleteWipe, DeleteAsksOnceThenDeletesInOrderAndEmptiesTheNotepad)
{
    write("LETTER.TXT", "a letter");
    write("NOTES.TXT", "notes");
    select({"LETTER.TXT", "NOTES.TXT"});
    const QString shown = label();
    click(kPadOnButton);  // PAD ON: a multiple selection gives an empty notepad
    // Set by hand so that both outcomes show: No must leave the mark standing, and the finished
    // deletion must clear it.
    state().notepadChanged = true;

    prompter.no();
    trigger(kDeleteAction);
    EXPECT_TRUE(fs::exists(dir / "LETTER.TXT"));
    EXPECT_EQ(label(), shown);
    EXPECT_EQ(state().selection.names.size(), 2u);
    EXPECT_TRUE(state().notepadChanged);
    EXPECT_EQ(testWindow().emptied(), 0);

    prompter.yes();
    trigger(kDeleteAction);
    // A successful delete adds no closing message, so the record ends with the accepted question
    // at index 2; index 1 is the one answered No.
    ASSERT_EQ(prompter.asked.size(), 3u);  // the open dialog, then the two questions
    expectAsked(prompter.asked[2], Icon::Exclamation, Buttons::YesNo, ui::kMessageTitle,
                "CONFIRM DELETION OF " + quoted({"LETTER.TXT", "NOTES.TXT"}));
    // The exact list also proves that the run answered No made no unlink call, as that would stand
    // in front of these two.
    EXPECT_EQ(env.deleted, (std::vector<std::string>{"LETTER.TXT", "NOTES.TXT"}));
    EXPECT_FALSE(fs::exists(dir / "LETTER.TXT"));
    EXPECT_FALSE(fs::exists(dir / "NOTES.TXT"));
    // Trimmed, so a label holding only blanks counts as empty as well.
    EXPECT_EQ(label().trimmed(), QString());
    EXPECT_TRUE(state().selection.empty());
    EXPECT_EQ(testWindow().emptied(), 1);
    EXPECT_FALSE(state().notepadChanged);
}

TEST_F(DeleteWipe, AFileThatCannotBeDeletedIsReportedAndStaysSelected)
{
    for (const char* n : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"})
        write(n, n);
    select({"A.TXT", "B.TXT", "C.TXT", "D.TXT"});
    fs::remove(dir / "C.TXT");  // gone meanwhile: reported, not kept
    // Files go in selection order: A.TXT is the first unlink, B.TXT the second and gets EACCES.
    // C.TXT then fails by itself with ENOENT, and D.TXT shows that the run goes on after failures.
    env.failOn(FaultEnv::Call::Unlink, 2, EACCES);
    // Yes for the question, then one OK for each of the two failure reports.
    prompter.yes().ok().ok();
    trigger(kDeleteAction);
    const QStringList m = prompter.messages();
    ASSERT_EQ(m.size(), 3);
    EXPECT_EQ(m[1], QString::fromStdString('"' + (dir / "B.TXT").string() + "\": " + systemErrorText(EACCES)));
    EXPECT_EQ(m[2], QString::fromStdString('"' + (dir / "C.TXT").string() + "\": " + systemErrorText(ENOENT)));
    // Index 2 here is m[1], the report on B.TXT: the record starts with the open dialog, which
    // messages() leaves out.
    EXPECT_EQ(prompter.asked[2].icon, Icon::Exclamation);
    EXPECT_FALSE(fs::exists(dir / "A.TXT"));
    EXPECT_TRUE(fs::exists(dir / "B.TXT"));
    EXPECT_FALSE(fs::exists(dir / "D.TXT"));
    // B.TXT is still on disk, so the user can try again. C.TXT failed too, but keeping it would
    // leave a selected name with no file behind it.
    EXPECT_EQ(state().selection, jobs::Selection::of(dir.string(), {"B.TXT"}));
    EXPECT_EQ(label(), QString::fromStdString((dir / "B.TXT").string()));
}

TEST_F(DeleteWipe, DraggingTheLabelOverTheTrashAsksOncePerDrag)
{
    write("LETTER.TXT", "a letter");
    select({"LETTER.TXT"});
    auto data = labelData();
    prompter.no();
    dragOntoTrash(data.get());
    ASSERT_EQ(prompter.messages(), QStringList{"CONFIRM DELETION OF " + quoted({"LETTER.TXT"})});
    dragOntoTrash(data.get());  // the same drag back over the can
    EXPECT_EQ(prompter.messages().size(), 1);
    EXPECT_TRUE(fs::exists(dir / "LETTER.TXT"));

    // Other data is no file label: not accepted, nothing asked.
    QMimeData text;
    // The text is the selected file's own name, so acceptance must depend on the kind of data and
    // not on what it says.
    text.setText(QStringLiteral("LETTER.TXT"));
    auto* can = find<QLabel>(kTrashPicture);
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(can, &enter);
    QApplication::processEvents();
    EXPECT_FALSE(enter.isAccepted());

    auto again = labelData();  // a new drag asks again
    prompter.yes();
    dragOntoTrash(again.get());
    EXPECT_EQ(prompter.messages().size(), 2);
    EXPECT_FALSE(fs::exists(dir / "LETTER.TXT"));
    EXPECT_TRUE(state().selection.empty());
}

// A real drag of the label, moved over the can while the button is held:
// the question comes without a drop, after the drag has ended. The offscreen
// platform has no drag and drop; CTest runs this under Xvfb as well.
TEST_F(DeleteWipe, ARealDragOverTheTrashAsksWithoutADrop)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "no drag and drop on the " << QGuiApplication::platformName().toStdString() << " platform";
    write("LETTER.TXT", "a letter");
    select({"LETTER.TXT"});
    auto* label = find<app::DragLabel>(kFileLabel);
    auto* can = find<QLabel>(kTrashPicture);
    QWindow* w = window->windowHandle();
    ASSERT_NE(w, nullptr);
    // The mouse events go to the native window and not to the widgets, so both points are given in
    // window coordinates.
    const QPoint start = label->mapTo(window.get(), QPoint(10, 5));
    const QPoint over = can->mapTo(window.get(), can->rect().center());
    bool sawDrag = false;
    // Queued before the press, because the drag and the question run without the test getting a
    // chance to step in.
    prompter.yes();
    QTest::mousePress(w, Qt::LeftButton, {}, start);
    // Set before the move that starts the drag, since that move does not return until the drag
    // ends. The timer fires inside the drag's own event loop, the one place where dragging() can
    // be seen true.
    QTimer::singleShot(0, [&] {
        sawDrag = label->dragging();
        QTest::mouseMove(w, over);
    });
    // Captures nothing, because it may fire after this test has returned and its locals are gone.
    QTimer::singleShot(5000, [] { QDrag::cancel(); });  // never hang
    QTest::mouseMove(w, start + QPoint(40, 0));  // starts the drag, returns when it ends
    // Several passes, as the question comes only after the drag has ended and may itself be posted
    // by an event handled in an earlier pass.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_TRUE(sawDrag);
    EXPECT_FALSE(label->dragging());
    EXPECT_EQ(prompter.messages(), QStringList{"CONFIRM DELETION OF " + quoted({"LETTER.TXT"})});
    EXPECT_FALSE(fs::exists(dir / "LETTER.TXT"));
    // Matches the press above, so that Qt does not carry a held button into a later test.
    QTest::mouseRelease(w, Qt::LeftButton, {}, over);
}

TEST_F(DeleteWipe, DeletingALinkLeavesItsTarget)
{
    write("target.txt", "stays");
    fs::create_symlink(dir / "target.txt", dir / "link.txt");
    select({"link.txt"});
    prompter.yes();
    trigger(kDeleteAction);
    // is_symlink looks at the link itself. exists would follow it to the target, which is still
    // there if all went well.
    EXPECT_FALSE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(read(dir / "target.txt"), "stays");
}

TEST_F(DeleteWipe, NoAtEitherWipeQuestionChangesNothing)
{
    write("LETTER.TXT", "a letter");
    select({"LETTER.TXT"});
    const QString shown = label();
    prompter.no();
    click(kWipeButton);
    prompter.yes().no();
    trigger(kWipeAction);
    const auto& a = prompter.asked;
    // The open dialog, the first question refused, the first question accepted, then the second
    // question refused: four entries.
    ASSERT_EQ(a.size(), 4u);
    for (size_t i : {1u, 2u})
        expectAsked(a[i], Icon::Exclamation, Buttons::YesNo, ui::kWipeTitle, kWarning);
    expectAsked(a[3], Icon::Question, Buttons::YesNo, ui::kWipeTitle,
                "DO YOU WANT TO PERMANENTLY REMOVE " + quoted({"LETTER.TXT"}) + " FROM YOUR SYSTEM?");
    EXPECT_EQ(read(dir / "LETTER.TXT"), "a letter");
    EXPECT_EQ(label(), shown);
    EXPECT_FALSE(state().selection.empty());
    EXPECT_TRUE(env.deleted.empty());
}

// Enter alone destroys nothing: the delete question and both wipe
// questions have No as their default button.
TEST_F(DeleteWipe, EveryDestructiveQuestionDefaultsToNo)
{
    write("LETTER.TXT", "a letter");
    select({"LETTER.TXT"});
    // Drops the open dialog's entry, so that the loop below meets questions only: one for the
    // delete, one for the wipe refused at once, two for the wipe refused at its second question.
    prompter.asked.clear();
    prompter.no();
    trigger(kDeleteAction);
    prompter.no();
    click(kWipeButton);
    prompter.yes().no();
    click(kWipeButton);
    ASSERT_EQ(prompter.asked.size(), 4u);
    for (const auto& a : prompter.asked)
        EXPECT_EQ(a.defaultAnswer, ui::Prompter::Answer::No) << a.text.toStdString();
    EXPECT_EQ(read(dir / "LETTER.TXT"), "a letter");
}

// A name with a blank is quoted wherever the window shows it, so "a b.txt"
// and c.txt read as two files; the commands still act on exactly those two.
TEST_F(DeleteWipe, ANameWithABlankIsQuotedOnScreen)
{
    write("a b.txt", "one");
    write("c.txt", "two");
    // Decoys: these are the two names "a b.txt" falls into when split at its blank. A command that
    // rebuilt its file list from the shown text would destroy them.
    write("a", "not selected");
    write("b.txt", "not selected");
    select({"a b.txt", "c.txt"});
    const QString names = quoted({"a b.txt", "c.txt"});
    // The label quotes only the name that needs it, while the messages quote each part, the
    // directory included.
    EXPECT_EQ(label(), QString::fromStdString(dir.string()) + " \"a b.txt\" c.txt");

    prompter.asked.clear();
    prompter.no();
    trigger(kDeleteAction);
    prompter.yes().yes().ok();
    click(kWipeButton);
    EXPECT_EQ(prompter.messages(),
              (QStringList{"CONFIRM DELETION OF " + names, kWarning,
                           "DO YOU WANT TO PERMANENTLY REMOVE " + names + " FROM YOUR SYSTEM?",
                           "DATA WIPE HAS SCRUBBED " + names}));
    EXPECT_FALSE(fs::exists(dir / "a b.txt"));
    EXPECT_FALSE(fs::exists(dir / "c.txt"));
    EXPECT_EQ(read(dir / "a"), "not selected");
    EXPECT_EQ(read(dir / "b.txt"), "not selected");
}

// The questions before delete, wipe and overwrite name each file as it is
// on disk, quoted beside their capital words: never upper-cased (straße.txt
// would read as its neighbour STRASSE.TXT), bytes that are not UTF-8 as \xHH.
TEST_F(DeleteWipe, EachQuestionNamesTheFileAsItIsOnDisk)
{
    // One file name in three forms: the raw bytes used on disk, the text expected in questions,
    // and the same for its backup. Quotes in the shown forms are already doubled.
    struct Case {
        std::string name;  // on disk
        QString shown;     // in the questions, within the quotes
        QString backupShown;
    };
    // The first literal is split after \x9f because a hex escape takes in all hex digits that
    // follow, and the "e" of "e.txt" is one.
    const Case cases[] = {
        {"stra\xc3\x9f" "e.txt", QString::fromUtf8("stra\u00dfe.txt"), QString::fromUtf8("stra\u00dfe.tlv")},
        {"bad\xff\xfe.txt", "bad\\xFF\\xFE.txt", "bad\\xFF\\xFE.tlv"},
        {"letter one.txt", "letter one.txt", "letter one.tlv"},
        {"say \"hi\".txt", "say \"\"hi\"\".txt", "say \"\"hi\"\".tlv"},
    };
    const QString d = QString::fromStdString(dir.string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.name, "mine");
        write("STRASSE.TXT", "my neighbour");
        write("other.txt", "other");
        // Cuts the last three characters and keeps the dot: "letter one.txt" gives "letter
        // one.tlv". The backup's name is thus already taken when the command comes to it.
        write(c.name.substr(0, c.name.size() - 3) + "tlv", "an old backup");
        const std::string file = (dir / c.name).string();
        // Hides the fixture's method of the same name on purpose of the table: the expected text
        // comes from c.shown, not from converting the name.
        const QString quoted = '"' + d + '/' + c.shown + '"';

        // Hands over the path as raw bytes. The scripted open dialog answers in QString, which
        // could not carry the name holding \xff\xfe unchanged.
        window->openGivenFiles(std::vector<std::string>{file});
        prompter.asked.clear();
        prompter.no();
        trigger(kDeleteAction);
        prompter.yes().no();
        click(kWipeButton);
        EXPECT_EQ(prompter.messages(),
                  (QStringList{"CONFIRM DELETION OF " + quoted, kWarning,
                               "DO YOU WANT TO PERMANENTLY REMOVE " + quoted + " FROM YOUR SYSTEM?"}));

        // The backup a command would replace, asked before the password.
        window->openGivenFiles(std::vector<std::string>{file, (dir / "other.txt").string()});
        prompter.ok();  // several files: default names
        QTest::mouseClick(find<QCheckBox>(kBackupBox), Qt::LeftButton);
        prompter.asked.clear();
        // Cancel at the overwrite question ends the command before a password is asked, so the one
        // message below is all there is.
        prompter.cancel();
        click(kEncryptButton);
        EXPECT_EQ(prompter.messages(),
                  QStringList{'"' + d + '/' + c.backupShown + "\" ALREADY EXISTS, OVERWRITE?"});
        // Unticks the box, so that the click in the next case ticks it again and does not turn it
        // off.
        QTest::mouseClick(find<QCheckBox>(kBackupBox), Qt::LeftButton);

        // Yes deletes that file and no other.
        window->openGivenFiles(std::vector<std::string>{file});
        prompter.yes();
        trigger(kDeleteAction);
        EXPECT_FALSE(fs::exists(dir / c.name));
        // This is the file that an upper-cased straße.txt would name, so it must outlive the
        // deletion in each case.
        EXPECT_EQ(read(dir / "STRASSE.TXT"), "my neighbour");
        EXPECT_EQ(read(dir / "other.txt"), "other");
    }
}

TEST_F(DeleteWipe, OnACopyOnWriteDiskTheFirstQuestionSaysWhatTheWipeCannotDo)
{
    LoopMount disk(dir, "btrfs", "128M");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why;
    writeBytes(disk.path() / "LETTER.TXT", std::string("a letter"));
    // The answer is scripted here because the file lies on the mounted disk and not directly in
    // the test's directory.
    prompter.queue.push_front(
        ScriptedPrompter::OpenAnswer{QString::fromStdString(disk.path().string()), {"LETTER.TXT"}});
    click(kOpenButton);
    prompter.no();
    click(kWipeButton);
    // The addition belongs to the first question, so the user learns the limit before agreeing to
    // anything; No then leaves the file as it was.
    EXPECT_EQ(prompter.messages(), QStringList{kWarning + " " + QString::fromLatin1(jobs::kCopyOnWriteWarning.data())});
    EXPECT_EQ(read(disk.path() / "LETTER.TXT"), "a letter");
}

TEST_F(DeleteWipe, OnAnExt4DiskThatJournalsDataTheFirstQuestionSaysSo)
{
    // Two properties are set at once: inline_data lets ext4 keep a very small file inside its
    // inode, and data=journal sends file contents through the journal. Each adds its own sentence,
    // the journal's first.
    LoopMount disk(dir, "ext4", "16M", "-O inline_data", "data=journal");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why;
    writeBytes(disk.path() / "LETTER.TXT", std::string("a letter"));
    prompter.queue.push_front(
        ScriptedPrompter::OpenAnswer{QString::fromStdString(disk.path().string()), {"LETTER.TXT"}});
    click("Command3D1");
    prompter.no();
    click("WIPEBUTTON");
    EXPECT_EQ(prompter.messages(), QStringList{kWarning + " " + QString::fromLatin1(jobs::kJournalledDataWarning.data()) +
                                               " " + QString::fromLatin1(jobs::kInlineDataWarning.data())});
    EXPECT_EQ(read(disk.path() / "LETTER.TXT"), "a letter");
}

TEST_F(DeleteWipe, WipeOverwritesEachFileWithSpacesBeforeItsDelete)
{
    // An empty file, then sizes one below, exactly at and between multiples of 20000. An overwrite
    // done in pieces could leave a tail or lengthen a file at such sizes.
    const std::vector<size_t> sizes = {0, 19999, 20000, 35000, 50000};
    QStringList names;
    for (size_t n : sizes) {
        const std::string name = "F" + std::to_string(n) + ".BIN";
        write(name, std::string(n, 'x'));
        names << QString::fromStdString(name);
    }
    select(names);
    click(kPadOnButton);  // PAD ON: a multiple selection gives an empty notepad
    state().notepadChanged = true;
    prompter.yes().yes().ok();
    click(kWipeButton);

    ASSERT_EQ(env.seen.size(), sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        // The name at the time of the unlink is the wipe name, not F0.BIN and so on: each file is
        // renamed before it is deleted, so its own name does not go with the final unlink.
        EXPECT_EQ(env.deleted[i], std::string(jobs::kWipeName));
        // Read just before the unlink, so the spaces were in the file by then, and in exactly its
        // old length: 35000 bytes of x must be 35000 spaces.
        EXPECT_EQ(env.seen[i], std::string(sizes[i], ' ')) << sizes[i];
    }
    // One sync for each of the five files, the empty one included.
    EXPECT_EQ(env.calls(FaultEnv::Call::Fdatasync), 5);
    EXPECT_TRUE(fs::is_empty(dir));
    const auto& last = prompter.asked.back();
    expectAsked(last, Icon::Information, Buttons::Ok, ui::kWipeTitle,
                "DATA WIPE HAS SCRUBBED " + quoted(names));
    EXPECT_EQ(label().trimmed(), QString());
    EXPECT_TRUE(state().selection.empty());
    EXPECT_EQ(testWindow().emptied(), 1);
    EXPECT_FALSE(state().notepadChanged);
}

// Each failure ends the wipe with a stop box and no completion message; the
// files after the failing one are untouched; label and selection end empty.
TEST_F(DeleteWipe, AFailingFileStopsTheWipe)
{
    struct Case {
        const char* what;
        // Runs after the files are selected, so the window learns of the change only when the wipe
        // reaches B.TXT.
        std::function<void(const fs::path&, SeenEnv&)> arrange;
        std::string expected;       // the stop box's text before " OPERATION TERMINATED"
        std::vector<std::string> left;  // the directory afterwards
        std::string wipeFile = {};      // what DATAWIPE.BFR holds, if left
    };
    const fs::path b = dir / "B.TXT";
    // For failures after the rename: the message gives the name the user knows and the one the
    // file now has, so that it can be found.
    const std::string nowWipe = '"' + b.string() + "\" (NOW \"" + (dir / jobs::kWipeName).string() + "\"): ";
    // A.TXT uses up the first write and the first sync, so call number 2 falls on B.TXT. A failed
    // sync leaves the 100 spaces already written, a failed write the 100 letters B. The missing
    // file and the pipe are turned down before the rename, so their messages lack the NOW part.
    const Case cases[] = {
        {"removed meanwhile", [](const fs::path& d, SeenEnv&) { fs::remove(d / "B.TXT"); },
         '"' + b.string() + "\": " + systemErrorText(ENOENT), {"C.TXT"}},
        {"sync fails", [](const fs::path&, SeenEnv& e) { e.failOn(FaultEnv::Call::Fdatasync, 2, EIO); },
         nowWipe + systemErrorText(EIO), {"C.TXT", "DATAWIPE.BFR"}, std::string(100, ' ')},
        {"write fails", [](const fs::path&, SeenEnv& e) { e.failOn(FaultEnv::Call::Write, 2, ENOSPC); },
         nowWipe + systemErrorText(ENOSPC), {"C.TXT", "DATAWIPE.BFR"}, std::string(100, 'B')},
        {"a pipe", [](const fs::path& d, SeenEnv&) { fs::remove(d / "B.TXT"); ::mkfifo((d / "B.TXT").c_str(), 0600); },
         '"' + b.string() + "\": " + std::string(jobs::kWipeRefusesOther), {"B.TXT", "C.TXT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigned in place because the window holds a reference to this object. It clears the
        // records and the failure set up by the case before.
        env = SeenEnv();
        for (const auto& e : fs::directory_iterator(dir))
            fs::remove_all(e.path());
        for (const char* n : {"A.TXT", "B.TXT", "C.TXT"})
            write(n, std::string(100, *n));
        select({"A.TXT", "B.TXT", "C.TXT"});
        c.arrange(dir, env);
        prompter.asked.clear();
        prompter.yes().yes().ok();
        trigger(kWipeAction);
        // Both questions and the stop box, with no completion message after it.
        ASSERT_EQ(prompter.asked.size(), 3u);
        expectAsked(prompter.asked[2], Icon::Stop, Buttons::Ok, ui::kWipeTitle,
                    QString::fromStdString(c.expected) + " OPERATION TERMINATED");
        // A.TXT is in none of the lists, as it was wiped before the failure; C.TXT is in all of
        // them, as the wipe never came to it.
        EXPECT_EQ(entriesOf(dir), c.left);
        EXPECT_EQ(read(dir / "C.TXT"), std::string(100, 'C'));
        // Whether the wipe file should be there is settled by the list above; here only its
        // content is compared.
        if (fs::exists(dir / jobs::kWipeName)) {
            EXPECT_EQ(read(dir / jobs::kWipeName), c.wipeFile);
        }
        EXPECT_EQ(label().trimmed(), QString());
        EXPECT_TRUE(state().selection.empty());
    }
}

TEST_F(DeleteWipe, AnExistingWipeFileIsLeftAsItWas)
{
    write("LETTER.TXT", "a letter");
    write("DATAWIPE.BFR", "not mine");
    select({"LETTER.TXT"});
    // Both questions are answered before the taken name comes to light, so the last OK goes to the
    // stop box.
    prompter.yes().yes().ok();
    click(kWipeButton);
    EXPECT_EQ(prompter.messages().back(),
              QString::fromStdString('"' + (dir / "LETTER.TXT").string() + "\": \"" + (dir / "DATAWIPE.BFR").string() + '"' +
                                     std::string(jobs::kWipeNameTaken)) +
                  " OPERATION TERMINATED");
    // The wipe file's name has to be free before the letter can be renamed to it, so the refusal
    // comes while both files still hold their own data.
    EXPECT_EQ(read(dir / "LETTER.TXT"), "a letter");
    EXPECT_EQ(read(dir / "DATAWIPE.BFR"), "not mine");
    EXPECT_TRUE(state().selection.empty());
}

}  // namespace
}  // namespace talvorin::testing
