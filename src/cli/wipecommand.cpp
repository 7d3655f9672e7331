// talvorin-cli wipe: the window's data wipe for files named on the command
// line, after one question on the terminal.

#include "cli/wipecommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output.h"
#include "common/env.h"
#include "common/posixfile.h"
#include "common/status.h"
#include "jobs/wipe.h"

namespace talvorin::cli {

namespace {

constexpr std::string_view kWipeUsage =
    "Usage: talvorin-cli wipe [--yes] FILE...\n"
    "\n"
    "Wipes each FILE as DATA WIPE does: renames it to DATAWIPE.BFR in its own\n"
    "directory, overwrites every byte with a space, syncs it to the disk and\n"
    "deletes it. Only regular files are wiped; links, directories, devices and\n"
    "pipes are refused. An overwrite cannot reach copies the file system, a\n"
    "snapshot, a flash disk or a backup keeps elsewhere. After --, every word\n"
    "is a FILE.\n"
    "\n"
    "  --yes    do not ask; otherwise the wipe is confirmed once on the terminal\n"
    "  --help   show this text\n"
    "\n"
    "Exit status: 0 every file was wiped, 1 some file was refused or failed (the\n"
    "others are still wiped), 2 usage error or the wipe was not confirmed.\n";

int usageError(const std::string& text)
{
    std::fprintf(stderr, "talvorin-cli: %s\nTry 'talvorin-cli wipe --help'.\n", text.c_str());
    return kExitUsage;
}

bool writeText(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Asks once on the terminal. True for "y" or "yes" in any case.
bool confirmed(const std::vector<std::string>& files, bool copyOnWrite, std::string& error)
{
    posix::UniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!tty.valid()) {
        error = "NO TERMINAL TO ASK ON (" + systemErrorText(errno) + "). USE --yes. NOTHING WAS WIPED.";
        return false;
    }
    std::string question =
        "These files will be overwritten and deleted, permanently and unrecoverably:\n";
    for (const std::string& f : files)
        question += "  " + f + "\n";
    if (copyOnWrite)
        question += std::string(jobs::kCopyOnWriteWarning) + "\n";
    question += "Wipe " + std::to_string(files.size()) + (files.size() == 1 ? " file" : " files") + "? [y/N] ";
    if (!writeText(tty.get(), question)) {
        error = systemErrorText(errno);
        return false;
    }
    std::string answer;
    for (;;) {
        char c;
        const ssize_t n = ::read(tty.get(), &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        if (answer.size() < 16)
            answer += c;
    }
    if (!answer.empty() && answer.back() == '\r')
        answer.pop_back();
    answer = toUpperAscii(answer);
    if (answer == "Y" || answer == "YES")
        return true;
    error = "NOTHING WAS WIPED.";
    return false;
}

}  // namespace

int runWipe(int argc, char** argv)
{
    bool yes = false;
    bool optionsDone = false;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (optionsDone || a.size() < 2 || a.substr(0, 2) != "--") {
            if (a == "-h" && !optionsDone) {
                std::fwrite(kWipeUsage.data(), 1, kWipeUsage.size(), stdout);
                return kExitOk;
            }
            if (a.empty())
                return usageError("an empty FILE name");
            files.emplace_back(a);
        } else if (a == "--") {
            optionsDone = true;
        } else if (a == "--help") {
            std::fwrite(kWipeUsage.data(), 1, kWipeUsage.size(), stdout);
            return kExitOk;
        } else if (a == "--yes") {
            yes = true;
        } else {
            return usageError("unknown option '" + std::string(a) + "'");
        }
    }
    if (files.empty())
        return usageError("no FILE given");

    bool copyOnWrite = false;
    for (const std::string& f : files)
        copyOnWrite = copyOnWrite || jobs::onCopyOnWriteFileSystem(std::filesystem::path(f).parent_path());
    if (yes) {
        if (copyOnWrite)
            printLine(jobs::kCopyOnWriteWarning);
    } else if (std::string error; !confirmed(files, copyOnWrite, error)) {
        printLine(error);
        return kExitUsage;
    }

    // Each file on its own: one that fails is reported and the others still go.
    bool anyBad = false;
    for (const std::string& f : files) {
        const Status wiped = jobs::wipeFile(systemEnv(), f);
        if (!wiped) {
            printLine(wiped.message());
            anyBad = true;
        }
    }
    return anyBad ? kExitSomeFiles : kExitOk;
}

}  // namespace talvorin::cli
