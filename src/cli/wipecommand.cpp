// talvorin-cli wipe: the window's data wipe for files named on the command
// line, after one question on the terminal.

#include "cli/wipecommand.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output.h"
#include "cli/progress.h"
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

    // What the line counts on: a file refused as no regular file (a link, a
    // pipe) writes nothing, and its size is no promise of bytes.
    std::vector<std::uint64_t> sizes;
    sizes.reserve(files.size());
    for (const std::string& f : files) {
        struct stat st{};
        sizes.push_back(::lstat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size)
                                                                           : 0);
    }
    ProgressDisplay display(o.quiet ? ProgressChoice::Off : o.progress, std::move(sizes));

    // Each file on its own: one that fails is reported and the others still go.
    bool anyBad = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Status wiped = jobs::wipeFile(env, files[i], [&display, i](std::uint64_t done, std::uint64_t total) {
            display.update(i, done, total);
        });
        if (!wiped) {
            display.message(inOwnWords(wiped.message()));
            anyBad = true;
        }
        display.fileDone(i, wiped.isOk());
    }
    display.finish();
    return anyBad ? kExitSomeFiles : kExitOk;
}

}  // namespace talvorin::cli
