#pragma once

#include <QString>
#include <filesystem>
#include <optional>

namespace talvorin::ui { class Shell; }

namespace talvorin::help {

// The help file this run reads: the first place of helpFileCandidates()
// for `programDirectory` (ending in '/') that holds one; nullopt when none
// does.
std::optional<std::filesystem::path> locateHelpFile(const QString& programDirectory);

// Opens the help window modally over the shell's window and returns once
// the user has left it. A command: the caller runs it through the guard,
// which keeps every other command out while the window is open.
void showHelp(ui::Shell& shell);

}  // namespace talvorin::help
