#include <QFile>

#include <filesystem>
#include <system_error>
#include <vector>

#include "app/commands/commands.h"
#include "app/commands/savequestion.h"
#include "jobs/givenfiles.h"
#include "ui/shell.h"

namespace talvorin::app::commands {

void openGivenFiles(ui::Shell& shell, const QStringList& files)
{
    std::vector<std::filesystem::path> paths;
    for (const QString& f : files)
        paths.emplace_back(QFile::encodeName(f).toStdString());
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    Result<jobs::Selection> given = jobs::selectionOfGivenFiles(paths, cwd);
    if (!given) {
        shell.reportError(QString::fromStdString(given.message()));
        return;
    }
    if (given.value().empty())
        return;
    if (!askSaveIfChanged(shell).goOn)
        return;
    select(shell, std::move(given).value());
}

}  // namespace talvorin::app::commands
