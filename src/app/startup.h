#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace talvorin::app {

// The directory of the running executable, ending in '/'. When the platform
// reports no path, the current directory stands in.
QString programDirectoryFrom(const QString& executablePath, const QString& currentDirectory);
QString programDirectory();

// The command a file manager's action asks for, run on the given files once
// they are selected.
enum class StartCommand { None, Encrypt, Decrypt, EncryptAge };

// What the command line asks for. `arguments` is the program's name, then
// its arguments (Qt's own options already taken out), as the bytes the
// system passed: a file name need not be valid UTF-8. Words are files, the
// options may stand anywhere among them; "--" makes every later word a file,
// even one starting with "-".
struct StartupArguments {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    std::vector<std::string> files;  // Run: to become the selection
    StartCommand command = StartCommand::None;  // Run: started on `files`
    QString error;                   // UsageError: what was wrong
};
StartupArguments parseStartupArguments(const std::vector<std::string>& arguments);
// argv as main() has it, after QApplication took out its own options.
StartupArguments parseStartupArguments(int argc, char** argv);

// The text --help prints.
QString startupUsage();

}  // namespace talvorin::app
