/*
 * Saves the notepad's text, or closes the file: the save question first, then an empty selection.
 */
#include "app/commands/commands.h"
#include "app/commands/savequestion.h"
#include "ui/shell.h"

namespace talvorin::app::commands {

void closeFile(ui::Shell& shell, bool fromCloseButton)
{
    if (!askSaveIfChanged(shell).goOn)
        return;
    selectionEnded(shell, {}, fromCloseButton);
}

void save(ui::Shell& shell)
{
    shell.notepadPort().save();
}

}  // namespace talvorin::app::commands
