#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "jobs/selection.h"
#include "ui/prompter.h"

namespace talvorin::ui {
class Shell;
}

namespace talvorin::app::commands {

// The backup option's question before an existing non-empty file `name`
// (its bytes) is replaced: Yes replaces it, No keeps it, Cancel gives up.
// Enter answers No.
ui::Prompter::Answer askOverwriteBackup(ui::Shell& shell, std::string_view name);

// Before a command keeps the backups of several files under their default
// names: the overwrite question for each name that a non-empty file holds
// (`taken(i)` for the selection's file i, found by the command's look),
// asked before anything is done. Gives the files to process, without those
// whose backup would replace a file the user kept (No); nothing when the
// user cancelled, and the command then ends as after a cancelled password.
std::optional<jobs::Selection> confirmDefaultBackups(ui::Shell& shell, const jobs::Selection& selection,
                                                     const std::function<bool(std::size_t)>& taken);

}  // namespace talvorin::app::commands
