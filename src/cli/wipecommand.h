#pragma once

namespace talvorin::cli {

// `talvorin-cli wipe [--yes] FILE...`, from the subcommand's name on
// (argv[1] is "wipe"). Returns the exit status: 0 every file was wiped,
// 1 some file was refused or failed, 2 usage error or not confirmed.
int runWipe(int argc, char** argv);

}  // namespace talvorin::cli
