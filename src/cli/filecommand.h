#pragma once

#include "cli/options.h"
#include "cli/terminal.h"
#include "common/env.h"

namespace talvorin::cli {

// `encrypt` and `decrypt`: in place through the window's per-file loops, or
// with -o to another file or standard output, changing the disk through
// `env`. Returns the exit status. The names in `options.files` are let go
// once expanded, so a call over many files holds one copy of them.
int runFileCommand(Options& options, Terminal& terminal, Env& env);

}  // namespace talvorin::cli
