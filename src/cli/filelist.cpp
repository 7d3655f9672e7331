#include "cli/filelist.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <tuple>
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
    std::vector<std::string>& all = list.files;
    for (const std::string& name : named) {
        struct stat st{};
        if (recursive && name != "-" && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            list.failed = !filesBelow(name, all, quiet) || list.failed;
        else
            all.push_back(name);
    }
    std::vector<FileIdentity> seen;
    seen.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        struct stat st{};
        // One that cannot be looked at is left to the job, which says why.
        if (all[i] != "-" && ::stat(all[i].c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            seen.push_back({st.st_dev, st.st_ino, i});
    }
    std::sort(seen.begin(), seen.end());
    // A repeat points at the first name of its file; a first at itself.
    std::vector<std::size_t> first(all.size());
    std::iota(first.begin(), first.end(), std::size_t{0});
    for (std::size_t k = 1; k < seen.size(); ++k)
        if (seen[k].dev == seen[k - 1].dev && seen[k].ino == seen[k - 1].ino)
            first[seen[k].file] = first[seen[k - 1].file];
    seen = {};
    // The names kept close up in place; a kept one's entry becomes its new
    // place, where its repeats find it.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (first[i] != i) {
            if (!quiet)
                printLine(all[i] + ": THE SAME FILE AS " + all[first[first[i]]] + "; TAKEN ONCE");
            continue;
        }
        if (kept != i)
            all[kept] = std::move(all[i]);
        first[i] = kept++;
    }
    all.resize(kept);
    return list;
}

}  // namespace talvorin::cli
