#include "app/commands/savequestion.h"

#include "ui/shell.h"

namespace talvorin::app::commands {

SaveOutcome askSaveIfChanged(ui::Shell& shell)
{
    SaveOutcome out;
    if (!shell.notepadShown() || !shell.notepadChanged())
        return out;
    const auto answer = shell.prompter().message(shell.dialogParent(), ui::Prompter::Icon::Question,
                                                 ui::kMessageTitle, kSaveQuestion, ui::Prompter::Buttons::YesNo);
    if (answer == ui::Prompter::Answer::Yes)
        out.savedAs = shell.saveNotepad();
    shell.setNotepadChanged(false);
    return out;
}

}  // namespace talvorin::app::commands
