#pragma once

#include "cli/options.h"
#include "cli/terminal.h"
#include "common/env.h"

namespace talvorin::cli {

// `encrypt` and `decrypt`: in place through the window's per-file loops, or
// with -o to another file or standard output, changing the disk through
// `env`. Returns the exit status.
int runFileCommand(const Options& options, Terminal& terminal, Env& env);

}  // namespace talvorin::cli
