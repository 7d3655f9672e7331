#pragma once

#include "cli/options.h"

namespace talvorin::cli {

// `info FILE...`: one line per file on standard output, saying whether it is
// encrypted and in which mode.
int runInfo(const Options& options);

}  // namespace talvorin::cli
