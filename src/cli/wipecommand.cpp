// talvorin-cli wipe: the window's data wipe for files named on the command
// line, after one question on the terminal.

#include "cli/wipecommand.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output.h"
#include "common/env.h"
#include "common/status.h"
#include "jobs/wipe.h"

namespace talvorin::cli {

namespace {

// Asks once on the terminal.
bool confirmed(const std::vector<std::string>& files, bool copyOnWrite, Terminal& terminal, std::string& error)
{
    if (std::string why; !terminal.available(why)) {
        error = "NO TERMINAL TO ASK ON (" + why + "). USE --yes. NOTHING WAS WIPED.";
        return false;
    }
    std::string question =
        "These files will be overwritten and deleted, permanently and unrecoverably:\n";
    for (const std::string& f : files)
        question += "  " + f + "\n";
    if (copyOnWrite)
        question += std::string(jobs::kCopyOnWriteWarning) + "\n";
    question += "Wipe " + std::to_string(files.size()) + (files.size() == 1 ? " file" : " files") + "? [y/N] ";
    if (terminal.ask(question) == Terminal::Answer::Yes)
        return true;
    error = "NOTHING WAS WIPED.";
    return false;
}

// The window's words for a link name a thing to select.
std::string inOwnWords(std::string message)
{
    const std::string_view select = "SELECT THE FILE IT POINTS TO";
    if (const auto at = message.find(select); at != std::string::npos)
        message.replace(at, select.size(), "NAME THE FILE IT POINTS TO");
    return message;
}

}  // namespace

int runWipe(const Options& o, Terminal& terminal)
{
    const std::vector<std::string>& files = o.files;
    const bool yes = o.yes;
    bool copyOnWrite = false;
    for (const std::string& f : files)
        copyOnWrite = copyOnWrite || jobs::onCopyOnWriteFileSystem(std::filesystem::path(f).parent_path());
    if (yes) {
        if (copyOnWrite)
            printLine(jobs::kCopyOnWriteWarning);
    } else if (std::string error; !confirmed(files, copyOnWrite, terminal, error)) {
        printLine(error);
        return kExitUsage;
    }

    // Each file on its own: one that fails is reported and the others still go.
    bool anyBad = false;
    for (const std::string& f : files) {
        const Status wiped = jobs::wipeFile(systemEnv(), f);
        if (!wiped) {
            printLine(inOwnWords(wiped.message()));
            anyBad = true;
        }
    }
    return anyBad ? kExitSomeFiles : kExitOk;
}

}  // namespace talvorin::cli
