#include <gtest/gtest.h>
#include <optional>

#include "app/commands/savequestion.h"
#include "support/fakeshell.h"

namespace talvorin::testing {
namespace {

using Answer = ui::Prompter::Answer;
using Icon = ui::Prompter::Icon;
using Buttons = ui::Prompter::Buttons;

// The main window's save question on a shell of its own: asked only of a
// shown, changed notepad; Yes runs the main-window save; the text counts as
// unchanged afterwards, unless Yes found no save (its dialog cancelled):
// then the command stops.
TEST(SaveQuestion, AskedOfAShownChangedNotepadAndClearsTheFlag)
{
    const struct {
        bool shown;
        bool changed;
        std::optional<Answer> answer;  // none: not asked
        std::filesystem::path savedAs;  // what the save gives; empty: cancelled
        int saves;
        bool changedAfter;
        bool goOn;
    } rows[] = {
        {true, true, Answer::Yes, "/d/LETTER.TXT", 1, false, true},
        {true, true, Answer::Yes, "", 1, true, false},
        {true, true, Answer::No, "/d/LETTER.TXT", 0, false, true},
        {true, false, std::nullopt, "/d/LETTER.TXT", 0, false, true},
        {false, true, std::nullopt, "/d/LETTER.TXT", 0, true, true},  // a hidden notepad keeps its flag
        {false, false, std::nullopt, "/d/LETTER.TXT", 0, false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << "shown " << r.shown << ", changed " << r.changed);
        FakeShell shell;
        shell.notepad.isShown = r.shown;
        shell.notepad.isChanged = r.changed;
        shell.notepad.savedAs = r.savedAs;
        if (r.answer)
            shell.scripted().answer(*r.answer);

        const auto outcome = app::commands::askSaveIfChanged(shell);

        const auto& asked = shell.scripted().asked;
        ASSERT_EQ(asked.size(), r.answer ? 1u : 0u);
        if (r.answer) {
            EXPECT_EQ(asked[0].text, "FILE HAS CHANGED SINCE LOADING, SAVE NOW?");
            EXPECT_EQ(asked[0].title, "TALVORIN FOR WINDOWS");
            EXPECT_EQ(asked[0].icon, Icon::Question);
            EXPECT_EQ(asked[0].buttons, Buttons::YesNo);
        }
        EXPECT_EQ(shell.notepad.saves, r.saves);
        EXPECT_EQ(outcome.savedAs, r.saves ? r.savedAs : std::filesystem::path());
        EXPECT_EQ(shell.notepad.isChanged, r.changedAfter);
        EXPECT_EQ(outcome.goOn, r.goOn);
    }
}

}  // namespace
}  // namespace talvorin::testing
