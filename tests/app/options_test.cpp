/*
 * Checks that each option stays the same in three places: the control in the window, its twin in
 * the menu and the program state. The tests change an option from one side, by mouse or menu
 * action, and then read the other two.
 */
#include "app/windowfixture.h"
#include "support/widgetnames.h"

namespace talvorin::testing {
namespace {

class Options : public WindowTest {};

TEST_F(Options, ModeButtonsAndMenuTwinsAgreeAndBeep)
{
    auto* full = find<QRadioButton>(kFullModeOption);
    auto* text = find<QRadioButton>(kTextModeOption);
    auto* mFull = find<QAction>(kFullModeAction);
    auto* mText = find<QAction>(kTextModeAction);

    trigger(kTextModeAction);
    EXPECT_EQ(state().mode, cipher::Mode::Text);
    EXPECT_TRUE(text->isChecked());
    EXPECT_FALSE(full->isChecked());
    EXPECT_TRUE(mText->isChecked());
    EXPECT_FALSE(mFull->isChecked());
    // The beep is counted once per change of mode, although two controls and two menu items are
    // updated.
    EXPECT_EQ(prompter.beeps, 1);

    // Choosing the mode already in force changes nothing, and unchecks nothing.
    trigger(kTextModeAction);
    // Triggering a checked item would normally uncheck it, leaving neither mode marked.
    EXPECT_TRUE(mText->isChecked());
    EXPECT_EQ(prompter.beeps, 1);

    QTest::mouseClick(full, Qt::LeftButton);
    EXPECT_EQ(state().mode, cipher::Mode::Full);
    EXPECT_TRUE(mFull->isChecked());
    EXPECT_FALSE(mText->isChecked());
    EXPECT_EQ(prompter.beeps, 2);
}

TEST_F(Options, ShareCpuBoxAndMenuTwin)
{
    auto* box = find<QCheckBox>(kShareCpuBox);
    auto* item = find<QAction>(kShareCpuAction);
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(state().shareCpu);
    EXPECT_TRUE(item->isChecked());
    // The box was ticked by mouse, so the menu must toggle from that shared value.
    trigger(kShareCpuAction);
    EXPECT_FALSE(state().shareCpu);
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(item->isChecked());
    trigger(kShareCpuAction);
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(state().shareCpu);
}

TEST_F(Options, ProgramDirectoryEndsInTheSeparator)
{
    const QString d = state().programDirectory;
    EXPECT_TRUE(d.endsWith('/'));
    EXPECT_EQ(d, QCoreApplication::applicationDirPath() + "/");
}

}  // namespace
}  // namespace talvorin::testing
