#pragma once

#include <QString>

namespace talvorin::app {

// The directory of the running executable, ending in '/'. When the platform
// reports no path, the current directory stands in.
QString programDirectoryFrom(const QString& executablePath, const QString& currentDirectory);
QString programDirectory();

}  // namespace talvorin::app
