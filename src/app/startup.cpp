/*
 * Finds the directory the program runs from and turns the command line into a StartupArguments.
 * Parsing is one pass from left to right: plain words become files and a command option sets the
 * command, while --help, --version or an error ends the pass at once, leaving later words unread.
 * Command options are matched against one table, but the conflict message and the usage text spell
 * them out and have to be kept in step with it.
 */
#include "app/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace talvorin::app {

// A path of nothing but spaces counts as none. "/usr/bin/talvorin" gives "/usr/bin/".
QString programDirectoryFrom(const QString& executablePath, const QString& currentDirectory)
{
    QString dir = executablePath.trimmed().isEmpty() ? currentDirectory
                                                     : QFileInfo(executablePath).absolutePath();
    // The root already ends in a slash: "/talvorin" gives "/", not "//".
    if (!dir.endsWith('/'))
        dir += '/';
    return dir;
}

QString programDirectory()
{
    return programDirectoryFrom(QCoreApplication::applicationFilePath(), QDir::currentPath());
}

namespace {

struct CommandOption {
    const char* name;
    StartCommand command;
};
constexpr CommandOption kCommandOptions[] = {
    {"--encrypt", StartCommand::Encrypt},
    {"--decrypt", StartCommand::Decrypt},
    {"--encrypt-age", StartCommand::EncryptAge},
};

}  // namespace

StartupArguments parseStartupArguments(const std::vector<std::string>& arguments)
{
    using Action = StartupArguments::Action;
    StartupArguments out;
    bool optionsDone = false;
    // Starts at 1 to skip the program's name; an empty vector simply yields Run with no files.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // An empty word and a lone "-" are too short to be options and count as files.
        if (optionsDone || a.size() < 2 || a.front() != '-') {
            out.files.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsDone = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            out.action = Action::Help;
            // Files and a command gathered so far stay in `out`, so a caller must look at the
            // action first.
            return out;
        }
        if (a == "--version") {
            out.action = Action::Version;
            return out;
        }
        const auto option = std::find_if(std::begin(kCommandOptions), std::end(kCommandOptions),
                                         [&](const CommandOption& o) { return a == o.name; });
        if (option == std::end(kCommandOptions)) {
            out.action = Action::UsageError;
            // Decoded for the message only; file names keep their bytes.
            out.error = QStringLiteral("unknown option '%1'").arg(QString::fromLocal8Bit(a));
            return out;
        }
        // Repeating an option is fine: "--encrypt --encrypt" passes, "--encrypt --decrypt" is an
        // error.
        if (out.command != StartCommand::None && out.command != option->command) {
            out.action = Action::UsageError;
            out.error = QStringLiteral("--encrypt, --decrypt and --encrypt-age exclude each other");
            return out;
        }
        out.command = option->command;
    }
    return out;
}

StartupArguments parseStartupArguments(int argc, char** argv)
{
    return parseStartupArguments(std::vector<std::string>(argv, argv + argc));
}

QString startupUsage()
{
    return QStringLiteral(
        "Usage: talvorin [OPTION] [FILE...]\n"
        "\n"
        "Starts the TALVORIN window. The FILEs become the selection, as if chosen\n"
        "with OPEN: one file, or several files of one directory. After --, every\n"
        "word is a FILE.\n"
        "\n"
        "  --encrypt       then encrypt the FILEs, as ENCRYPT does\n"
        "  --decrypt       then decrypt the FILEs, as DECRYPT does\n"
        "  --encrypt-age   then encrypt the FILEs as age files, as\n"
        "                  OPERATIONS > Encrypt as age File does\n"
        "  --help          show this text\n"
        "  --version       show the version\n"
        "\n"
        "The password dialog asks for the password as usual; without a FILE the\n"
        "window opens with nothing selected and nothing is started.\n"
        "The standard Qt options (-platform, -display ...) are understood too.\n"
        "talvorin-cli encrypts and decrypts files from the command line.\n");
}

}  // namespace talvorin::app
