/*
 * Turns file names handed to the program into the window's selection, asking the save question
 * only once the names have proved usable.
 */
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/commands/commands.h"
#include "app/commands/savequestion.h"
#include "jobs/givenfiles.h"
#include "ui/shell.h"
#include "ui/shownnames.h"

namespace talvorin::app::commands {

bool openGivenFiles(ui::Shell& shell, const std::vector<std::string>& files)
{
    std::vector<std::filesystem::path> paths(files.begin(), files.end());
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    std::filesystem::path failed;
    Result<jobs::Selection> given = jobs::selectionOfGivenFiles(paths, cwd, &failed);
    if (!given) {
        shell.reportError(ui::namedMessage(failed.native(), given.message()));
        return false;
    }
    if (given.value().empty())
        return false;
    // Asked last, so that a refused or empty list never troubles the user about unsaved text; a
    // stop here leaves the old selection standing.
    if (!askSaveIfChanged(shell).goOn)
        return false;
    select(shell, std::move(given).value());
    return true;
}

}  // namespace talvorin::app::commands
