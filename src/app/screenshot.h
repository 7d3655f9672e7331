#pragma once

#include <QString>

namespace talvorin::app {

// Writes PNG pictures of the main window, its menus and the password dialog
// into `dir` (created if missing). Returns the process exit code.
int writeScreenshots(const QString& dir);

}  // namespace talvorin::app
