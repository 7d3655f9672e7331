#pragma once

#include <QString>

namespace talvorin::app {

// Writes PNG pictures of the main window, its menus, the notepad showing a
// loaded file and the password dialog
// into `dir` (created if missing). Returns the process exit code.
int writeScreenshots(const QString& dir);

}  // namespace talvorin::app
