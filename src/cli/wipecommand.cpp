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
bool confirmed(const std::vector<std::string>& files, const std::vector<std::string_view>& notes, Terminal& terminal,
               std::string& error)
{
    if (std::string why; !terminal.available(why)) {
        error = "NO TERMINAL TO ASK ON (" + why + "). USE --yes. NOTHING WAS WIPED.";
        return false;
    }
    std::string question =
        "These files will be overwritten and deleted, permanently and unrecoverably:\n";
    for (const std::string& f : files)
        question += "  " + shownText(f) + "\n";
    for (std::string_view note : notes)
        question += std::string(note) + "\n";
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

int runWipe(const Options& o, Terminal& terminal, Env& env)
{
    const std::vector<std::string>& files = o.files;
    const bool yes = o.yes;
    const std::vector<std::string_view> notes =
        jobs::wipeWarnings(std::vector<std::filesystem::path>(files.begin(), files.end()));
    if (yes) {
        for (std::string_view note : notes)
            printLine(note);
    } else if (std::string error; !confirmed(files, notes, terminal, error)) {
        printLine(error);
        return kExitUsage;
    }

    // Each file on its own: one that fails is reported and the others still go.
    bool anyBad = false;
    for (const std::string& f : files) {
        const Status wiped = jobs::wipeFile(env, f);
        if (!wiped) {
            printLine(inOwnWords(wiped.message()));
            anyBad = true;
        }
    }
    return anyBad ? kExitSomeFiles : kExitOk;
}

}  // namespace talvorin::cli
