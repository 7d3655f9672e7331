#include "app/windowfixture.h"
#include "support/widgetnames.h"

namespace talvorin::testing {
namespace {

const QString kPrompt =
    "The displayed filename is the default backup filename. Click O.K to accept, edit textbox to "
    "indicate different filename, or click cancel to abort.";

class BackupOption : public WindowTest {
protected:
    QCheckBox* box() { return find<QCheckBox>(kBackupBox); }
    QAction* item() { return find<QAction>(kBackupAction); }
    void tick() { QTest::mouseClick(box(), Qt::LeftButton); }
    QString path(const char* name) { return QString::fromStdString((dir / name).string()); }
    void expectOff()
    {
        EXPECT_FALSE(box()->isChecked());
        EXPECT_FALSE(item()->isChecked());
        EXPECT_FALSE(state().backup);
        EXPECT_TRUE(state().backupName.isEmpty());
    }
    void expectOn(const QString& name)
    {
        EXPECT_TRUE(box()->isChecked());
        EXPECT_TRUE(item()->isChecked());
        EXPECT_TRUE(state().backup);
        EXPECT_EQ(state().backupName, name);
    }
};

TEST_F(BackupOption, NothingSelectedUntickesAtOnceWithTwoBeeps)
{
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
    ASSERT_EQ(prompter.asked.size(), 2u);
    const auto& asked = prompter.asked.back();
    EXPECT_EQ(asked.title, "INPUT BACKUP FILENAME");
    EXPECT_EQ(asked.text, kPrompt);
    EXPECT_EQ(asked.initial, path("LETTER.tlv"));
    EXPECT_EQ(prompter.beeps, 1);
    expectOn(path("LETTER.tlv"));
}

TEST_F(BackupOption, ExistingNameAsksAndEachAnswerDoesItsPart)
{
    write("LETTER.TXT", "x");
    write("LETTER.tlv", "old backup");
    write("empty.bak", "");
    select({"LETTER.TXT"});
    const QString question = path("LETTER.tlv").toUpper() + " ALREADY EXISTS, OVERWRITE?";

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
    prompter.input("");
    tick();
    expectOff();
}

TEST_F(BackupOption, UntestableNameReportsAndAsksAgain)
{
    write("a.txt", "x");
    std::filesystem::create_directory(dir / "sub");
    select({"a.txt"});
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
    EXPECT_EQ(read(dir / "a.txt").size(), std::string("plain bytes").size() + 24);
    expectOff();

    // Decrypt with backup for two files: per-file default names.
    write("b.txt", "other");
    select({"a.txt", "b.txt"});
    prompter.ok();
    tick();
    prompter.password("pw").ok();
    click(kDecryptButton);
    EXPECT_EQ(read(dir / "a.txt"), "plain bytes");
    EXPECT_EQ(read(dir / "a.tlv").size(), std::string("plain bytes").size() + 24);
    EXPECT_EQ(read(dir / "b.txt"), "other");  // refused: no trailer
    expectOff();
}

}  // namespace
}  // namespace talvorin::testing
