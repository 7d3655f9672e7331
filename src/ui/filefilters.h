#pragma once

#include <QStringList>

namespace talvorin::ui {

// The file types the dialogs offer, as "description (patterns)". The first
// entry must show every file: "*.*" alone would hide names without a dot.

// The main window's dialog, for opening and for saving; the age files the
// window writes come last.
inline QStringList mainDialogFilters()
{
    return {QStringLiteral("*.* (*)"), QStringLiteral("*.txt (*.txt)"), QStringLiteral("*.exe (*.exe)"),
            QStringLiteral("*.wri (*.wri*)"), QStringLiteral("*.doc (*.doc)"), QStringLiteral("*.age (*.age)")};
}

// The notepad's own open dialog.
inline QStringList notepadOpenFilters()
{
    return {QStringLiteral("*.* (*)"), QStringLiteral("*.txt (*.txt)"), QStringLiteral("*.wri (*.wri)"),
            QStringLiteral("*.doc (*.doc)")};
}

}  // namespace talvorin::ui
