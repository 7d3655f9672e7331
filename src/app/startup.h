#pragma once

#include <QString>
#include <QStringList>

namespace talvorin::app {

// The directory of the running executable, ending in '/'. When the platform
// reports no path, the current directory stands in.
QString programDirectoryFrom(const QString& executablePath, const QString& currentDirectory);
QString programDirectory();

// What the command line asks for. `arguments` is the program's name, then
// its arguments (Qt's own options already taken out). Words are files; "--"
// makes every later word a file, even one starting with "-".
struct StartupArguments {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    QStringList files;      // Run: to become the selection
    QString error;          // UsageError: what was wrong
};
StartupArguments parseStartupArguments(const QStringList& arguments);

// The text --help prints.
QString startupUsage();

}  // namespace talvorin::app
