#pragma once

#include "cli/options.h"
#include "cli/terminal.h"

namespace talvorin::cli {

// `text encrypt|decrypt`: standard input to standard output through the
// clipboard's transform. The password first, as the window asks it first,
// then the text; nothing is written when the text is refused.
int runText(const Options& options, Terminal& terminal);

}  // namespace talvorin::cli
