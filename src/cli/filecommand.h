#pragma once

#include "cli/options.h"
#include "cli/terminal.h"

namespace talvorin::cli {

// `encrypt` and `decrypt`: in place through the window's per-file loops, or
// with -o to another file or standard output. Returns the exit status.
int runFileCommand(const Options& options, Terminal& terminal);

}  // namespace talvorin::cli
