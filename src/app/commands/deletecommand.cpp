#include <cerrno>
#include <sys/stat.h>

#include "app/commands/commands.h"
#include "jobs/wipe.h"
#include "ui/shell.h"
#include "ui/shownnames.h"

namespace talvorin::app::commands {

using ui::Prompter;

void deleteFiles(ui::Shell& shell)
{
    ui::AppState& s = shell.state();
    if (s.selection.empty())
        return;
    // The names as they are on disk: upper-cased, straße.txt would read as
    // its neighbour STRASSE.TXT.
    const QString files = ui::quotedSelection(s.selection);
    if (shell.prompter().message(shell.dialogParent(), Prompter::Icon::Exclamation, ui::kMessageTitle,
                                 QStringLiteral("CONFIRM DELETION OF ") + files, Prompter::Buttons::YesNo,
                                 Prompter::Answer::No)
        != Prompter::Answer::Yes)
        return;

    // Each failure is reported and the rest still go; what could not be
    // deleted stays selected, for another try. A file already gone is not kept.
    std::vector<std::string> kept;
    for (const std::string& name : s.selection.names) {
        const std::filesystem::path path = s.selection.directoryWithSeparator() + name;
        const Status deleted = jobs::deleteFile(shell.fileEnv(), path);
        if (deleted)
            continue;
        shell.reportError(ui::namedMessage(path.native(), deleted.message()));
        struct stat st{};
        if (::lstat(path.c_str(), &st) == 0)
            kept.push_back(name);
    }

    // The notepad's text goes too, also when it held another file.
    selectionEnded(shell, kept.empty() ? jobs::Selection{} : jobs::Selection::of(s.selection.directory, std::move(kept)));
}

}  // namespace talvorin::app::commands
