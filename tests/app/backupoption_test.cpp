/*
 * Drives the backup option through its check box, its menu item and its accessibility action, then
 * checks the state shown and the files that encrypting and decrypting leave behind. A typical test
 * writes files into dir, selects them, queues answers on the prompter and only then ticks the box
 * or clicks a button, because the dialogue runs inside that call and takes the answers in the
 * order queued. What was shown is read back afterwards from asked, messages() and beeps.
 * Encrypting or decrypting to the end switches the option off again, so a test that wants another
 * backup has to tick once more.
 */
#include <QAccessible>

#include <algorithm>
#include <map>

#include "app/windowfixture.h"
#include "support/expected.h"
#include "support/widgetnames.h"
#include "ui/shownnames.h"

namespace talvorin::testing {
namespace {

// Compared exactly with the text of the input box. The two literals are joined without a
// separator, so the space before the first closing quote is part of the sentence.
const QString kPrompt =
    "The displayed filename is the default backup filename. Click O.K to accept, edit textbox to "
    "indicate different filename, or click cancel to abort.";

class BackupOption : public WindowTest {
protected:
    QCheckBox* box() { return find<QCheckBox>(kBackupBox); }
    QAction* item() { return find<QAction>(kBackupAction); }
    // One click flips the box, so the same helper switches the option on and off. Queue the
    // answers before calling it: the assertions that follow rely on the dialogue being finished
    // when it returns.
    void tick() { QTest::mouseClick(box(), Qt::LeftButton); }
    QString path(const char* name) { return QString::fromStdString((dir / name).string()); }
    // Off means that the box, the menu item and the window state agree and that no earlier name
    // lingers. The checks are non-fatal, so one run reports every part that disagrees.
    void expectOff()
    {
        EXPECT_FALSE(box()->isChecked());
        EXPECT_FALSE(item()->isChecked());
        EXPECT_FALSE(state().backup);
        EXPECT_TRUE(state().backupName.empty());
    }
    // An empty name is a valid "on" state: with several files selected it means a default name for
    // each file. The backup flag, not the name, therefore tells on from off.
    void expectOn(const QString& name)
    {
        EXPECT_TRUE(box()->isChecked());
        EXPECT_TRUE(item()->isChecked());
        EXPECT_TRUE(state().backup);
        EXPECT_EQ(QString::fromStdString(state().backupName), name);
    }
};

TEST_F(BackupOption, NothingSelectedUntickesAtOnceWithTwoBeeps)
{
    // The single tick gives two beeps because the box goes on and straight off again; a tick that
    // stays on gives one.
    tick();
    expectOff();
    EXPECT_EQ(prompter.beeps, 2);
    EXPECT_TRUE(prompter.asked.empty());
}

TEST_F(BackupOption, SingleFileAcceptsTheDefaultName)
{
    write("LETTER.TXT", "x");
    select({"LETTER.TXT"});
    prompter.input(path("LETTER.tlv"));
    tick();
    // One entry is already recorded before the input box, so the box is the second and is read
    // from the back.
    ASSERT_EQ(prompter.asked.size(), 2u);
    const auto& asked = prompter.asked.back();
    EXPECT_EQ(asked.title, "INPUT BACKUP FILENAME");
    EXPECT_EQ(asked.text, kPrompt);
    EXPECT_EQ(asked.initial, path("LETTER.tlv"));
    EXPECT_EQ(prompter.beeps, 1);
    expectOn(path("LETTER.tlv"));
}

// A screen reader toggles the box, and clicks nothing: the same dialogue,
// both ways, so the box never shows a backup that is not there.
TEST_F(BackupOption, AScreenReadersToggleRunsTheSameDialogue)
{
    write("LETTER.TXT", "x");
    select({"LETTER.TXT"});
    QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(box())->actionInterface();
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    prompter.input(path("LETTER.tlv"));
    actions->doAction(QAccessibleActionInterface::toggleAction());
    expectOn(path("LETTER.tlv"));
    actions->doAction(QAccessibleActionInterface::toggleAction());
    expectOff();
    EXPECT_EQ(prompter.beeps, 2);
}

TEST_F(BackupOption, ExistingNameAsksAndEachAnswerDoesItsPart)
{
    write("LETTER.TXT", "x");
    write("LETTER.tlv", "old backup");
    write("empty.bak", "");
    select({"LETTER.TXT"});
    const QString question = '"' + path("LETTER.tlv") + "\" ALREADY EXISTS, OVERWRITE?";

    // No: asked again with the default; Cancel: off.
    prompter.input(path("LETTER.tlv")).no().input(path("LETTER.tlv")).cancel();
    tick();
    EXPECT_EQ(prompter.messages(), QStringList({question, question}));
    EXPECT_EQ(prompter.asked[3].initial, path("LETTER.tlv"));
    EXPECT_EQ(prompter.asked[2].icon, ui::Prompter::Icon::Exclamation);
    EXPECT_EQ(prompter.asked[2].buttons, ui::Prompter::Buttons::YesNoCancel);
    EXPECT_EQ(prompter.asked[2].defaultAnswer, ui::Prompter::Answer::No);  // Enter replaces nothing
    expectOff();

    prompter.input(path("LETTER.tlv")).yes();
    tick();
    expectOn(path("LETTER.tlv"));

    // An empty file of that name is taken without a question.
    tick();  // off
    prompter.input(path("empty.bak"));
    tick();
    expectOn(path("empty.bak"));
}

TEST_F(BackupOption, CancelledOrEmptiedInputLeavesItOff)
{
    write("a.txt", "x");
    select({"a.txt"});
    prompter.inputCancel();
    tick();
    expectOff();
    // Accepting an empty name counts as cancelling: the option stays off and no default is put in
    // its place.
    prompter.input("");
    tick();
    expectOff();
}

TEST_F(BackupOption, UntestableNameReportsAndAsksAgain)
{
    write("a.txt", "x");
    std::filesystem::create_directory(dir / "sub");
    select({"a.txt"});
    // Each refused name takes two answers, the name and the O.K for its message, after which the
    // input box returns. The closing inputCancel is what ends the loop.
    prompter.input(path("no-such-dir/a.bak")).ok().input(path("sub")).ok().input(path("a.txt")).ok().inputCancel();
    tick();
    const QStringList m = prompter.messages();
    ASSERT_EQ(m.size(), 3);
    EXPECT_EQ(m[0], "NO SUCH FILE OR DIRECTORY");
    EXPECT_EQ(m[1], "IS A DIRECTORY");
    EXPECT_EQ(m[2], "THE BACKUP NAME NAMES THE FILE ITSELF");
    EXPECT_EQ(prompter.asked[2].icon, ui::Prompter::Icon::Exclamation);
    expectOff();
}

TEST_F(BackupOption, MultipleSelectionUsesDefaultNamesWithoutAsking)
{
    write("a.txt", "x");
    write("b.txt", "y");
    select({"a.txt", "b.txt"});
    prompter.ok();
    tick();
    EXPECT_EQ(prompter.messages(), QStringList{"MULTIPLE FILES SELECTED, WILL USE DEFAULT BACKUP NAMES."});
    // No single name is stored for several files; the names are derived file by file when the
    // command runs.
    expectOn(QString());
}

TEST_F(BackupOption, MenuItemRunsTheSameDialogueAndUnticks)
{
    write("a.txt", "x");
    select({"a.txt"});
    prompter.input(path("a.tlv"));
    trigger(kBackupAction);
    expectOn(path("a.tlv"));
    trigger(kBackupAction);
    expectOff();
    EXPECT_EQ(prompter.beeps, 2);
}

TEST_F(BackupOption, NewSelectionAsksAgain)
{
    write("a.txt", "x");
    write("b.txt", "y");
    select({"a.txt"});
    prompter.input(path("a.tlv"));
    tick();
    // Queued before select, since a new selection while the option is on runs the dialogue again
    // at once, without a tick.
    prompter.input(path("b.tlv"));
    select({"b.txt"});
    expectOn(path("b.tlv"));
    prompter.ok();  // two files now: default names
    select({"a.txt", "b.txt"});
    expectOn(QString());
}

TEST_F(BackupOption, EncryptKeepsThePlainFileAndResetsTheOption)
{
    write("a.txt", "plain bytes");
    select({"a.txt"});
    prompter.input(path("a.keep"));
    tick();
    prompter.password("pw").ok();
    click(kEncryptButton);
    EXPECT_EQ(read(dir / "a.keep"), "plain bytes");
    // The encrypted form is 24 bytes longer than the plain text, here 11 + 24 = 35.
    EXPECT_EQ(read(dir / "a.txt").size(), std::string("plain bytes").size() + 24);
    expectOff();

    // Decrypt with backup for two files: per-file default names.
    write("b.txt", "other");
    select({"a.txt", "b.txt"});
    prompter.ok();
    tick();
    prompter.ok().password("pw");  // b.txt refused first; the last file, so no closing box
    click(kDecryptButton);
    EXPECT_EQ(read(dir / "a.txt"), "plain bytes");
    // When decrypting, the backup holds the file as it was before the command, so a.tlv has the
    // encrypted size and not the plain one.
    EXPECT_EQ(read(dir / "a.tlv").size(), std::string("plain bytes").size() + 24);
    EXPECT_EQ(read(dir / "b.txt"), "other");  // refused: no trailer
    expectOff();
}

// The input box holds text; the default backup name it shows, left as it
// is, is the derived name's own bytes, and the backup is kept under them.
TEST_F(BackupOption, TheDefaultNameKeepsTheBytesOfTheFileName)
{
    // Names are kept as raw bytes because two of them are not valid UTF-8. The literal is split
    // before "e.txt" because e is a hex digit and would otherwise be read as part of the \x9f
    // escape.
    const struct {
        std::string file;
        std::string backup;  // the default, as on disk
    } cases[] = {
        {"bad\xff\xfe.txt", "bad\xff\xfe.tlv"},
        {"stra\xc3\x9f" "e.txt", "stra\xc3\x9f" "e.tlv"},
        {"two words \xe9.doc", "two words \xe9.tlv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string backup = (dir / c.backup).native();
        write(c.file, "plain");
        // Opening files this way records nothing on the prompter, so the input box is entry 0 here
        // and asked must be emptied at the end of each round.
        window->openGivenFiles({(dir / c.file).string()});
        prompter.input(ui::shownBytes(backup));
        tick();
        ASSERT_EQ(prompter.asked.size(), 1u);
        EXPECT_EQ(prompter.asked[0].initial, ui::shownBytes(backup));
        EXPECT_EQ(state().backupName, backup);

        prompter.password("pw").ok();
        click(kEncryptButton);
        EXPECT_EQ(read(backup), "plain");
        expectOff();
        prompter.asked.clear();
    }
    // A name typed over it is taken as the text it is.
    write("bad\xff.txt", "plain");
    window->openGivenFiles({(dir / "bad\xff.txt").string()});
    prompter.input(QString::fromUtf8("stra\u00dfe.keep"));
    tick();
    // Typed text is stored as UTF-8, ß becoming the bytes c3 9f, and a name typed without a
    // directory ends up in dir.
    EXPECT_EQ(state().backupName, (dir / "stra\xc3\x9f" "e.keep").native());
}

// Builds the expected file content with the password the tests type, "pw". Comparing whole files
// works only because the same text and password give the same bytes each time.
std::string encrypted(const std::string& plain)
{
    const Bytes out = encryptedForm(bytesOf(plain), bytesOf("pw"), cipher::Mode::Full);
    return std::string(out.begin(), out.end());
}

using A = ui::Prompter::Answer;

// Three files with backups under their default names, two of which hold
// files of the user's; the third name holds an empty file, which is
// replaced without a question.
class DefaultBackupNames : public BackupOption {
protected:
    // Leaves the option on and asked empty, so a test's first tick switches the option off, and
    // entry 0 is the first thing its own command shows.
    void SetUp() override
    {
        BackupOption::SetUp();
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            write(name, plain(name));
        write("a.tlv", "user's a");
        write("b.tlv", "");
        write("c.tlv", "user's c");
        select({"a.txt", "b.txt", "c.txt"});
        prompter.ok();  // several files: default names
        tick();
        prompter.asked.clear();
    }
    static std::string plain(const std::string& name) { return "plain " + name; }
    QString question(const char* backup) { return '"' + path(backup) + "\" ALREADY EXISTS, OVERWRITE?"; }
    QString dirShown() { return QString::fromStdString(dir.string()); }
};

TEST_F(DefaultBackupNames, EachTakenNameIsAskedBeforeThePassword)
{
    struct Case {
        const char* name;
        std::vector<A> answers;
        std::vector<std::string> done;  // encrypted, backup kept
        // The text between the directory and " COMPLETE.". Several files give "<dir>" "b.txt"
        // "c.txt", with the directory quoted by itself, while one file gives "<dir>/b.txt" as a
        // single quoted path; that is why these fragments start with a quote or a slash.
        QString message;                // the completion, empty: the command ended unasked
    };
    const Case cases[] = {
        {"YesToBoth", {A::Yes, A::Yes}, {"a.txt", "b.txt", "c.txt"}, "\" \"a.txt\" \"b.txt\" \"c.txt\""},
        {"NoSkipsThatFile", {A::No, A::Yes}, {"b.txt", "c.txt"}, "\" \"b.txt\" \"c.txt\""},
        {"NoToBothLeavesOne", {A::No, A::No}, {"b.txt"}, "/b.txt\""},
        {"CancelStopsBeforeAnything", {A::Yes, A::Cancel}, {}, ""},
        {"CancelAtTheFirst", {A::Cancel}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, because a completed case leaves encrypted files and replaced
        // backups behind.
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            write(name, plain(name));
        write("a.tlv", "user's a");
        write("b.tlv", "");
        write("c.tlv", "user's c");
        prompter.asked.clear();
        for (A a : c.answers)
            prompter.answer(a);
        // Queued only where the command gets that far; after a Cancel these answers would be left
        // over for the next case.
        if (!c.message.isEmpty())
            prompter.password("pw").ok();
        click(kEncryptButton);

        // b.tlv is missing from the list because it is empty and is replaced unasked. The i-th
        // answer of a case thus belongs to a.tlv, then c.tlv.
        const QStringList questions = {question("a.tlv"), question("c.tlv")};
        const QStringList m = prompter.messages();
        // Also keeps the indexing below in range, as each message has its entry in asked.
        ASSERT_GE(m.size(), qsizetype(c.answers.size()));
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            const auto& asked = prompter.asked[i];
            EXPECT_EQ(asked.text, questions[qsizetype(i)]);
            EXPECT_EQ(asked.title, "TALVORIN FOR WINDOWS");
            EXPECT_EQ(asked.icon, ui::Prompter::Icon::Exclamation);
            EXPECT_EQ(asked.buttons, ui::Prompter::Buttons::YesNoCancel);
            EXPECT_EQ(asked.defaultAnswer, A::No);  // Enter replaces nothing
        }
        if (c.message.isEmpty()) {
            EXPECT_EQ(prompter.asked.size(), c.answers.size());  // no password asked
            EXPECT_TRUE(box()->isChecked());                     // as after a cancelled password
            EXPECT_TRUE(state().backup);
        } else {
            EXPECT_EQ(prompter.asked[c.answers.size()].kind, ScriptedPrompter::Asked::Password);
            EXPECT_EQ(m.back().toStdString(), ("ENCRYPTION OF \"" + dirShown() + c.message + " COMPLETE.").toStdString());
            expectOff();
            // The completed command switched the option off but kept the selection, so a tick is
            // enough to restore the starting state. A cancelled case leaves the option on and must
            // not tick.
            prompter.ok();  // the next command's note: several files, default names
            tick();
        }

        const std::map<std::string, std::string> userBackup = {
            {"a.txt", "user's a"}, {"b.txt", ""}, {"c.txt", "user's c"}};
        for (const auto& [name, before] : userBackup) {
            const bool done = std::find(c.done.begin(), c.done.end(), name) != c.done.end();
            // Keeps the letter and the dot, so "a.txt" gives "a." + "tlv" = "a.tlv". This works
            // only for names with a one-letter stem.
            const std::string backup = name.substr(0, 2) + "tlv";
            EXPECT_EQ(read(dir / name), done ? encrypted(plain(name)) : plain(name)) << name;
            // In CancelStopsBeforeAnything a.tlv was already answered with Yes and must still hold
            // "user's a": nothing is written until the last question is answered.
            EXPECT_EQ(read(dir / backup), done ? plain(name) : before) << backup;
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "SEtemp.bfr"));
    }
}

TEST_F(DefaultBackupNames, DecryptAsksTooAndNoLeavesTheFileEncrypted)
{
    // Without a backup first: each encrypted file, and the user's files as they were.
    tick();
    prompter.password("pw").ok();
    click(kEncryptButton);
    prompter.ok();
    tick();
    prompter.asked.clear();

    // No is for a.tlv and Yes for c.tlv; b.tlv is empty and takes no answer. The password comes
    // next and O.K closes the completion message.
    prompter.no().yes().password("pw").ok();
    click(kDecryptButton);
    EXPECT_EQ(prompter.messages(), QStringList({question("a.tlv"), question("c.tlv"),
                                                "DECRYPTION OF \"" + dirShown() + "\" \"b.txt\" \"c.txt\" COMPLETE."}));
    EXPECT_EQ(read(dir / "a.txt"), encrypted(plain("a.txt")));
    EXPECT_EQ(read(dir / "a.tlv"), "user's a");
    EXPECT_EQ(read(dir / "b.txt"), plain("b.txt"));
    EXPECT_EQ(read(dir / "b.tlv"), encrypted(plain("b.txt")));
    EXPECT_EQ(read(dir / "c.txt"), plain("c.txt"));
    EXPECT_EQ(read(dir / "c.tlv"), encrypted(plain("c.txt")));
}

}  // namespace
}  // namespace talvorin::testing
