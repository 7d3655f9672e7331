#include "app/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace talvorin::app {

QString programDirectoryFrom(const QString& executablePath, const QString& currentDirectory)
{
    QString dir = executablePath.trimmed().isEmpty() ? currentDirectory
                                                     : QFileInfo(executablePath).absolutePath();
    if (!dir.endsWith('/'))
        dir += '/';
    return dir;
}

QString programDirectory()
{
    return programDirectoryFrom(QCoreApplication::applicationFilePath(), QDir::currentPath());
}

}  // namespace talvorin::app
