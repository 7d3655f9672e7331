#pragma once

#include <QString>

namespace talvorin::app {

// Writes PNG pictures of the main window, its menus, the data wipe's
// questions, the notepad showing a loaded file, the password dialog and the
// help window into `dir` (created if missing). Returns the process exit code.
int writeScreenshots(const QString& dir);

}  // namespace talvorin::app
