// talvorin-cli: encrypts and decrypts files in place from the command line,
// through the same per-file loops as the window, and text from standard
// input to standard output through the same transform as the clipboard.

#include <signal.h>

#include "cli/agecommands.h"
#include "cli/filecommand.h"
#include "cli/filerun.h"
#include "cli/infocommand.h"
#include "cli/options.h"
#include "cli/terminal.h"
#include "cli/textcommand.h"
#include "cli/wipecommand.h"
#include "common/coredumps.h"
#include "common/env.h"

int main(int argc, char** argv)
{
    using namespace talvorin::cli;
    // Before any password is read: a crash or a signal then leaves no
    // dump that holds it.
    talvorin::keepMemoryOutOfCoreDumps();
    // A file-size limit (ulimit -f) would kill a job mid-write without a
    // word; ignored, the write fails with EFBIG and the job cleans up.
    ::signal(SIGXFSZ, SIG_IGN);

    Parsed parsed = parseArguments(argc, argv, defaultJobs());
    if (parsed.exit)
        return *parsed.exit;
    Options& options = parsed.options;
    Terminal terminal;
    // Every call that changes the disk goes through this one.
    talvorin::Env& env = talvorin::systemEnv();
    switch (options.command) {
    case Command::Text:
        return runText(options, terminal);
    case Command::Wipe:
        return runWipe(options, terminal, env);
    case Command::Info:
        return runInfo(options);
    case Command::Keygen:
        return runKeygen(options, env);
    case Command::Convert:
        return runConvert(options, terminal, env);
    case Command::Encrypt:
    case Command::Decrypt:
        break;
    }
    return runFileCommand(options, terminal, env);
}
