#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/env.h"
#include "common/status.h"

// Backups of the file job: the input kept under another name before the
// output takes the file's. Failures carry the text shown after "<path>: ".
namespace talvorin::jobs {

// The backups one command has written so far. A later file of the same
// command never replaces one of them: that file fails and stays untouched.
// Safe to share between the workers of one command.
class WrittenBackups {
public:
    bool holds(const std::filesystem::path& name) const;
    void add(const std::filesystem::path& name);

private:
    mutable std::mutex mutex_;
    // By their folded file names, so that a command of many files compares
    // each new name only with those that may be it.
    std::unordered_map<std::string, std::vector<std::filesystem::path>> names_;
    std::set<std::pair<dev_t, ino_t>> files_;
};

// Refuses, before anything is written, a backup name `backup` for the file
// `file` (resolved; `input` its stat) that would destroy the file itself or
// the output, that is the temp name, that an earlier file of the command
// (`written`, may be null) took, or whose directory or entry cannot take it.
Status checkBackupName(const std::filesystem::path& file, const std::filesystem::path& backup,
                       const struct stat& input, const WrittenBackups* written);

// Keeps `file` under the name `backup`, with the input under its own name
// all the while: a hard link, or where the disk has none (exFAT, FAT, some
// network disks) or the backup is on another file system, a copy, written
// under a name of its own and renamed over the old backup only when
// complete (`yield` runs between its chunks). An old backup is replaced by
// a rename of the new one over it, so one of the two always exists. A
// backup kept is added to `written` (may be null). On failure the input is
// under its own name and any old backup as it was.
Status keepBackup(Env& env, const std::filesystem::path& file, const std::filesystem::path& backup,
                  WrittenBackups* written, const std::function<void()>& yield);

}  // namespace talvorin::jobs
