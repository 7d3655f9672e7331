#pragma once

#include "cli/options.h"
#include "cli/terminal.h"
#include "common/env.h"

namespace talvorin::cli {

// `talvorin-cli wipe [--yes] [-q | --progress] FILE...`: the window's data
// wipe for the files, after one question on the terminal, with the progress
// line of the file commands over the spaces written. Returns the exit status: 0
// every file was wiped, 1 some file was refused or failed, 2 not confirmed.
// The wipes change the disk through `env`.
int runWipe(const Options& options, Terminal& terminal, Env& env);

}  // namespace talvorin::cli
