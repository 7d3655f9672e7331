#pragma once

#include <optional>
#include <string_view>

#include "cli/options.h"
#include "cli/terminal.h"
#include "common/env.h"

namespace talvorin::cli {

// `encrypt` and `decrypt`: in place through the window's per-file loops, or
// with -o to another file or standard output, changing the disk through
// `env`. Returns the exit status. The names in `options.files` are let go
// once expanded, so a call over many files holds one copy of them.
int runFileCommand(Options& options, Terminal& terminal, Env& env);

// One input to one output (-o FILE, -o -, or standard input to standard
// output), the input left as it is; the keys asked for as the input needs
// them. `head`: the start of standard input, already read by the caller
// (`headEnded`: all of it).
int runStream(const Options& options, Terminal& terminal, Env& env, std::optional<std::string_view> head = {},
              bool headEnded = false);

}  // namespace talvorin::cli
