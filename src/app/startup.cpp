/*
 * Works out the program's directory and sorts the command line into files and an action. Both are
 * plain functions of their arguments, apart from programDirectory(), which asks Qt for the running
 * program's paths.
 */
#include "app/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace talvorin::app {

QString programDirectoryFrom(const QString& executablePath, const QString& currentDirectory)
{
    // A relative executable path is resolved against the process's working directory, not against
    // currentDirectory.
    QString dir = executablePath.trimmed().isEmpty() ? currentDirectory
                                                     : QFileInfo(executablePath).absolutePath();
    // An executable directly under the root already gives "/", which must not become "//".
    if (!dir.endsWith('/'))
        dir += '/';
    return dir;
}

QString programDirectory()
{
    return programDirectoryFrom(QCoreApplication::applicationFilePath(), QDir::currentPath());
}

StartupArguments parseStartupArguments(const QStringList& arguments)
{
    using Action = StartupArguments::Action;
    StartupArguments out;
    bool optionsDone = false;
    // Starts at 1 to skip the program's name; an empty list simply gives Run without files.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        // An empty word and a lone "-" are shorter than two characters and so count as files.
        // After "--" even a second "--" is a file.
        if (optionsDone || a.size() < 2 || !a.startsWith('-')) {
            out.files << a;
        } else if (a == "--") {
            optionsDone = true;
        } else if (a == "--help" || a == "-h") {
            out.action = Action::Help;
            // The first deciding option wins: "a --help --bogus" gives Help, with "a" already in
            // files and "--bogus" never looked at.
            return out;
        } else if (a == "--version") {
            out.action = Action::Version;
            return out;
        } else {
            out.action = Action::UsageError;
            out.error = QStringLiteral("unknown option '%1'").arg(a);
            return out;
        }
    }
    return out;
}

QString startupUsage()
{
    return QStringLiteral(
        "Usage: talvorin [FILE...]\n"
        "\n"
        "Starts the TALVORIN window. The FILEs become the selection, as if chosen\n"
        "with OPEN: one file, or several files of one directory. After --, every\n"
        "word is a FILE.\n"
        "\n"
        "  --help      show this text\n"
        "  --version   show the version\n"
        "\n"
        "The standard Qt options (-platform, -display ...) are understood too.\n"
        "talvorin-cli encrypts and decrypts files from the command line.\n");
}

}  // namespace talvorin::app
