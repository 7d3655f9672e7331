#include "app/windowfixture.h"

namespace talvorin::testing {
namespace {

class Exit : public WindowTest {};

TEST_F(Exit, AsksOnceAboutAChangedNotepadThenCloses)
{
    state().notepadShown = true;
    state().notepadChanged = true;
    prompter.no();
    trigger("mnufileexit");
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
    state().notepadShown = true;
    state().notepadChanged = true;
    prompter.yes();
    window->close();
    EXPECT_EQ(prompter.messages().size(), 1);
}

}  // namespace
}  // namespace talvorin::testing
