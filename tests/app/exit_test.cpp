#include <QLabel>
#include <QTimer>

#include <filesystem>

#include "app/windowfixture.h"
#include "notepad/notepadwindow.h"
#include "support/expected.h"
#include "support/heldenv.h"
#include "support/widgetnames.h"

namespace talvorin::testing {
namespace {

class Exit : public WindowTest {
protected:
    // A shown notepad whose text the user has changed.
    void editInNotepad()
    {
        click(kPadOnButton);
        ASSERT_NE(window->notepad(), nullptr);
        QTest::keyClicks(window->notepad()->activeBox(), "x");
        ASSERT_TRUE(state().notepadChanged);
    }
};

TEST_F(Exit, AsksOnceAboutAChangedNotepadThenCloses)
{
    editInNotepad();
    prompter.no();
    trigger(kExitAction);
    EXPECT_FALSE(window->isVisible());
    ASSERT_EQ(prompter.messages(), QStringList{"FILE HAS CHANGED SINCE LOADING, SAVE NOW?"});
    EXPECT_EQ(prompter.asked[0].buttons, ui::Prompter::Buttons::YesNo);
    EXPECT_FALSE(state().notepadChanged);
}

TEST_F(Exit, ClosingTheWindowAsksOnlyWhenThereIsSomethingToLose)
{
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(prompter.asked.empty());

    window->show();
    editInNotepad();
    prompter.yes().save("");  // the save dialog cancelled: the text and the program stay
    window->close();
    EXPECT_EQ(prompter.messages().size(), 1);
    EXPECT_TRUE(window->isVisible());
    ASSERT_NE(window->notepad(), nullptr);
    EXPECT_EQ(window->notepad()->activeBox()->editorText(), "x ");  // typed before the blank a new notepad holds
    EXPECT_TRUE(state().notepadChanged);
    EXPECT_TRUE(prompter.queue.empty());

    // Saved at the second try: then it ends.
    prompter.yes().save(QString::fromStdString((dir / "kept.txt").string()));
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(read(dir / "kept.txt"), "x ");
    EXPECT_EQ(window->notepad(), nullptr);
}

// FILE > Exit of the main window the same way.
TEST_F(Exit, ACancelledSaveKeepsTheTextAndTheProgram)
{
    editInNotepad();
    prompter.yes().save("");
    trigger(kExitAction);
    EXPECT_TRUE(window->isVisible());
    ASSERT_NE(window->notepad(), nullptr);
    EXPECT_EQ(window->notepad()->activeBox()->editorText(), "x ");  // typed before the blank a new notepad holds
    EXPECT_TRUE(state().notepadChanged);
    EXPECT_TRUE(prompter.queue.empty());
}

// Closing the window while a command rewrites files: the file in hand is
// finished, the rest of the selection is left as it was, the working panel
// says what will happen, and the program then ends as an exit does, with
// the save question first.
TEST_F(Exit, ClosingDuringACommandEndsTheProgramAfterTheFileInHand)
{
    const std::string big(3'000'000, 'q');
    write("big.bin", big);
    write("next.txt", "left alone");
    click(kPadOnButton);
    select({"big.bin", "next.txt"});
    QTest::mouseClick(find<QCheckBox>(kShareCpuBox), Qt::LeftButton);
    prompter.password("pw").no();
    // The first file's job waits, under way, until the window has closed.
    HeldEnv env;
    window->setFileEnv(env);

    QString caption;
    bool stillShown = false;
    QTimer poke;
    QObject::connect(&poke, &QTimer::timeout, [&] {
        if (env.held() != 1)
            return;
        if (caption.isEmpty()) {
            state().notepadChanged = true;  // the save question must still come
            window->close();
            stillShown = window->isVisible();
            caption = find<QLabel>(kWorkingCaption)->text();
        }
        env.release();
    });
    poke.start(0);
    click(kEncryptButton);
    poke.stop();
    env.release();
    EXPECT_FALSE(env.stuck());
    window->setFileEnv(systemEnv());

    EXPECT_TRUE(stillShown);
    EXPECT_EQ(caption, "         Closing...");
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(prompter.messages(), QStringList{"FILE HAS CHANGED SINCE LOADING, SAVE NOW?"});
    const auto table = cipher::buildKeyTable(bytesOf("pw"), cipher::Mode::Full);
    const Bytes done = encryptedForm(bytesOf(big), table);
    EXPECT_EQ(readBytes(dir / "big.bin"), done);
    EXPECT_EQ(read(dir / "next.txt"), "left alone");
    EXPECT_FALSE(std::filesystem::exists(dir / "SEtemp.bfr"));
}

}  // namespace
}  // namespace talvorin::testing
