/*
 * Changes the window's selection: `select` puts in newly chosen files, `selectionEnded` what a
 * command leaves. Both store it first, then show it, bring a shown notepad in line and call
 * selectionChanged last.
 */
#include <QFile>
#include <QStringList>

#include "app/commands/commands.h"
#include "app/commands/savequestion.h"
#include "ui/filefilters.h"
#include "ui/shell.h"

namespace talvorin::app::commands {

void open(ui::Shell& shell)
{
    if (!askSaveIfChanged(shell).goOn)
        return;
    const auto answer = shell.prompter().openFiles(shell.dialogParent(), QStringLiteral("Open"), ui::mainDialogFilters());
    if (answer.cancelled())
        return;

    // The raw name bytes serve only when there is one for each name; otherwise names and directory
    // are encoded back from their QString form.
    if (answer.nameBytes.size() == static_cast<std::size_t>(answer.names.size())) {
        select(shell, jobs::Selection::of(answer.directoryBytes, answer.nameBytes));
        return;
    }
    std::vector<std::string> names;
    for (const QString& n : answer.names)
        names.push_back(QFile::encodeName(n).toStdString());
    select(shell, jobs::Selection::of(QFile::encodeName(answer.directory).toStdString(), std::move(names)));
}

void select(ui::Shell& shell, jobs::Selection selection)
{
    ui::AppState& s = shell.state();
    s.selection = std::move(selection);
    shell.showSelection();
    // Several files leave the notepad's text alone. front() needs a path, so no empty selection
    // may come here while the notepad is shown.
    if (!s.selection.multiple() && shell.notepadPort().shown())
        shell.notepadPort().reload(s.selection.paths().front());
    selectionChanged(shell);
}

void selectionEnded(ui::Shell& shell, jobs::Selection remaining, bool closeButtonCaption)
{
    shell.state().selection = std::move(remaining);
    shell.showSelection();
    // Emptying also clears the changed flag; a notepad not shown has none set.
    if (shell.notepadPort().shown())
        shell.notepadPort().empty(closeButtonCaption);
    selectionChanged(shell);
}

}  // namespace talvorin::app::commands
