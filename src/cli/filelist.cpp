#include "cli/filelist.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "cli/output.h"
#include "common/status.h"

namespace talvorin::cli {

namespace fs = std::filesystem;

namespace {

void reportError(const fs::path& path, const std::error_code& ec)
{
    printLine(path.string() + ": " + systemErrorText(ec.value()));
}

// The regular files below `dir`, each directory's entries by name, depth
// first; false when part of it could not be read.
bool filesBelow(const fs::path& dir, std::vector<std::string>& out, bool quiet)
{
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    if (ec) {
        reportError(dir, ec);
        return false;
    }
    std::sort(entries.begin(), entries.end());
    bool complete = true;
    for (const fs::path& p : entries) {
        const fs::file_status st = fs::symlink_status(p, ec);
        if (ec) {
            reportError(p, ec);
            complete = false;
        } else if (fs::is_symlink(st)) {
            if (!quiet)
                printLine(p.string() + ": A SYMBOLIC LINK; SKIPPED");
        } else if (fs::is_directory(st)) {
            complete = filesBelow(p, out, quiet) && complete;
        } else if (fs::is_regular_file(st)) {
            out.push_back(p.string());
        } else if (!quiet) {
            printLine(p.string() + ": NOT A REGULAR FILE (A DEVICE, PIPE OR SOCKET); SKIPPED");
        }
    }
    return complete;
}

}  // namespace

FileList collectFiles(const std::vector<std::string>& named, bool recursive, bool quiet)
{
    FileList list;
    std::vector<std::string> all;
    for (const std::string& name : named) {
        struct stat st{};
        if (recursive && name != "-" && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            list.failed = !filesBelow(name, all, quiet) || list.failed;
        else
            all.push_back(name);
    }
    std::map<std::pair<dev_t, ino_t>, std::string> seen;
    for (std::string& f : all) {
        struct stat st{};
        // One that cannot be looked at is left to the job, which says why.
        if (f != "-" && ::stat(f.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            const auto [it, fresh] = seen.emplace(std::pair(st.st_dev, st.st_ino), f);
            if (!fresh) {
                if (!quiet)
                    printLine(f + ": THE SAME FILE AS " + it->second + "; TAKEN ONCE");
                continue;
            }
        }
        list.files.push_back(std::move(f));
    }
    return list;
}

}  // namespace talvorin::cli
