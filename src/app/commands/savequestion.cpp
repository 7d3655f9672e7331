/*
 * Stands between a command and the loss of the notepad's unsaved text.
 */
#include "app/commands/savequestion.h"

#include "ui/savequestion.h"
#include "ui/shell.h"

namespace talvorin::app::commands {

SaveOutcome askSaveIfChanged(ui::Shell& shell)
{
    ui::NotepadPort& pad = shell.notepadPort();
    // The default outcome lets the command go on, with savedAs empty.
    if (!pad.shown() || !pad.changed())
        return {};
    bool changed = true;
    const ui::SaveAnswer answer =
        ui::askSaveIfChanged(shell.prompter(), shell.dialogParent(), changed, [&] { return pad.save(); });
    pad.setChanged(changed);
    return {answer.savedAs, answer.goOn};
}

}  // namespace talvorin::app::commands
