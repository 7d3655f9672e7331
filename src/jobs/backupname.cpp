/*
 * Finds out, before a job runs, whether a backup name can be used and whether it would replace a
 * non-empty file. checkBackupName makes the tests on disk, defaultBackupNameTaken puts a file's
 * default name through it, and takenDefaultBackupNames gathers the taken names of a selection. An
 * answer holds only for the moment of the test, as no name is reserved.
 */
#include "jobs/backupname.h"

#include <cerrno>
#include <string>
#include <unordered_map>
#include <sys/stat.h>
#include <unistd.h>

#include "common/posixfile.h"
#include "common/status.h"
#include "jobs/samename.h"

namespace talvorin::jobs {

namespace fs = std::filesystem;

BackupNameCheck checkBackupName(const std::string& name, const fs::path& file)
{
    BackupNameCheck r;
    fs::path p(name);
    if (p.is_relative())
        p = file.parent_path() / p;
    // Works on the text alone, without following links: "../old/a.bak" for /data/in/a.txt becomes
    // /data/old/a.bak.
    r.resolved = p.lexically_normal();

    auto unusable = [&](std::string msg) {
        r.kind = BackupNameCheck::Kind::Unusable;
        r.message = std::move(msg);
        return r;
    };
    // An empty name, "sub/" and ".." all end here, since they leave a path without a last part.
    if (!r.resolved.has_filename())
        return unusable(systemErrorText(EISDIR));

    const fs::path dir = r.resolved.parent_path().empty() ? fs::path(".") : r.resolved.parent_path();
    struct stat ds{};
    if (::stat(dir.c_str(), &ds) != 0)
        return unusable(systemErrorText(errno));
    if (!S_ISDIR(ds.st_mode))
        return unusable(systemErrorText(ENOTDIR));
    // Making or renaming an entry needs write and search permission on the directory, not on the
    // old file.
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
        return unusable(systemErrorText(errno));

    struct stat st{};
    if (::stat(r.resolved.c_str(), &st) != 0) {
        // A symbolic link whose target is missing also gives ENOENT, and so counts as usable.
        if (errno == ENOENT) {
            r.kind = BackupNameCheck::Kind::Usable;
            return r;
        }
        return unusable(systemErrorText(errno));
    }
    if (S_ISDIR(st.st_mode))
        return unusable(systemErrorText(EISDIR));
    if (!S_ISREG(st.st_mode))
        return unusable(std::string(posix::kNotRegularFile));
    struct stat fst{};
    if ((::stat(file.c_str(), &fst) == 0 && fst.st_dev == st.st_dev && fst.st_ino == st.st_ino) ||
        mayNameSameFile(file, r.resolved))
        return unusable("THE BACKUP NAME NAMES THE FILE ITSELF");
    r.kind = st.st_size > 0 ? BackupNameCheck::Kind::ExistsNonEmpty : BackupNameCheck::Kind::Usable;
    return r;
}

bool defaultBackupNameTaken(const fs::path& file)
{
    // The default name never leaves the file's directory.
    const fs::path backup = defaultBackupName(file.string());
    return checkBackupName(backup.filename().string(), file).kind == BackupNameCheck::Kind::ExistsNonEmpty;
}

std::vector<TakenBackupName> takenDefaultBackupNames(const Selection& selection)
{
    // The paths may stay empty for a single file: the overload below returns before it asks about
    // an index.
    const std::vector<fs::path> paths = selection.multiple() ? selection.paths() : std::vector<fs::path>();
    return takenDefaultBackupNames(selection, [&](std::size_t i) { return defaultBackupNameTaken(paths[i]); });
}

std::vector<TakenBackupName> takenDefaultBackupNames(const Selection& selection,
                                                     const std::function<bool(std::size_t)>& isTaken)
{
    std::vector<TakenBackupName> taken;
    if (!selection.multiple())
        return taken;
    // A selection may hold tens of thousands of files: each name is found
    // by its hash, not by a walk through those found before.
    std::unordered_map<std::string, std::size_t> seen;  // default name: its entry in `taken`, or none
    // Marks a name already asked about and found free, so later files sharing it are passed over
    // without another test.
    constexpr std::size_t kFree = static_cast<std::size_t>(-1);
    const std::vector<fs::path> paths = selection.paths();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::string backup = defaultBackupName(paths[i].string());
        const auto [at, isNew] = seen.try_emplace(std::move(backup), kFree);
        if (!isNew) {
            // If files 0 and 2 share a taken name and file 1 has a free one, the result is one
            // entry with files {0, 2}.
            if (at->second != kFree)
                taken[at->second].files.push_back(i);
        } else if (isTaken(i)) {
            // Read before the push_back, the size is the index the new entry will get.
            at->second = taken.size();
            taken.push_back({fs::path(at->first), {i}});
        }
    }
    return taken;
}

}  // namespace talvorin::jobs
