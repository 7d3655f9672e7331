#include "app/commands/savequestion.h"

#include "app/form1.h"
#include "app/prompter.h"

namespace talvorin::app::commands {

SaveOutcome askSaveIfChanged(Form1& w)
{
    SaveOutcome out;
    AppState& s = w.state();
    if (!s.notepadShown || !s.notepadChanged)
        return out;
    const auto answer = w.prompter().message(&w, Prompter::Icon::Question, kMessageTitle, kSaveQuestion,
                                             Prompter::Buttons::YesNo);
    if (answer == Prompter::Answer::Yes)
        out.savedAs = w.saveNotepad();
    s.notepadChanged = false;
    return out;
}

}  // namespace talvorin::app::commands
