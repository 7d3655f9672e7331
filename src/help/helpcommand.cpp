#include "help/helpcommand.h"

#include <QFile>

#include "help/core/helplocate.h"
#include "help/helpwindow.h"
#include "ui/shell.h"

namespace talvorin::help {

std::optional<std::filesystem::path> locateHelpFile(const QString& programDirectory)
{
    const std::filesystem::path dir =
        programDirectory.isEmpty() ? std::filesystem::path()
                                   : std::filesystem::path(QFile::encodeName(programDirectory).toStdString());
    return findHelpFile(helpFileCandidates(dir, installedDataDirectory()));
}

void showHelp(ui::Shell& shell)
{
    // Looked up at every opening, so a file put in place meanwhile is found.
    HelpWindow window(shell.prompter(), shell.state().helpHistory,
                 locateHelpFile(shell.state().programDirectory), shell.dialogParent());
    window.exec();
}

}  // namespace talvorin::help
