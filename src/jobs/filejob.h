#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "cipher/keytable.h"
#include "cipher/transform.h"
#include "common/env.h"
#include "common/status.h"

namespace talvorin::jobs {

inline constexpr const char* kTempName = "SEtemp.bfr";

// Called between blocks of a sharing job (at most every 32000 bytes), so the
// caller can keep its window alive. Never called by the plain variant.
using YieldHook = std::function<void()>;

// Told how far a job has come, in both variants: first 0, then after each
// chunk an increasing count of the file's bytes, ending at `total` (the
// file's size) once the output is complete.
using ProgressHook = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Directories whose renames a command makes durable once, at its end,
// instead of after every file. Every file's output is on disk before its
// rename; until syncAll a crash can only leave a name on its old file.
class DirectorySyncs {
public:
    void add(const std::filesystem::path& dir);
    // Syncs each directory once (best effort, as after each file) and forgets them.
    void syncAll(Env& env);

private:
    std::set<std::filesystem::path> dirs_;
};

// The backups one command has written so far. A later file of the same
// command never replaces one of them: that file fails and stays untouched.
// Safe to share between the workers of one command.
class WrittenBackups {
public:
    bool holds(const std::filesystem::path& name) const;
    void add(const std::filesystem::path& name);

private:
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> names_;
    std::vector<std::pair<dev_t, ino_t>> files_;
};

struct FileJob {
    std::filesystem::path file;
    cipher::Direction direction = cipher::Direction::Encrypt;
    cipher::KeyTable table;  // its mode also picks the trailer
    // The table prepared once for many files; when set it is used instead of
    // `table`, and its mode picks the trailer.
    std::shared_ptr<const cipher::PreparedTable> prepared;
    // Keep the input under this name instead of deleting it. An empty path
    // means the file's default backup name.
    std::optional<std::filesystem::path> backup;
    YieldHook yield;  // empty: plain variant
    ProgressHook progress;
    // When set, the job leaves its directories here to be synced by the
    // caller; otherwise it syncs them itself before it returns.
    DirectorySyncs* syncs = nullptr;
    // Backups written earlier in the same command; null: none to respect.
    WrittenBackups* written = nullptr;
    // The calls that change the disk; a test puts one here that fails.
    std::reference_wrapper<Env> env = systemEnv();
};

// Encrypts or decrypts one file in place. The output is written to a file
// of the job's own: an anonymous one (O_TMPFILE) that takes the name
// "SEtemp.bfr" in the file's directory only once it is complete, or, where
// the file system has none, "SEtemp.bfr" itself, held with a lock for the
// job's life. A temp file nobody holds is stale and is removed; one held
// by another job makes this job wait a moment at the end, or (named temp)
// fail at once with a message saying so. Before the output takes the
// file's name the job checks that "SEtemp.bfr" still is its own file.
//
// On success the file holds the output (and the backup, if asked, the
// input). On failure the input is untouched under its own name, or, where
// it had to be renamed to the backup name, kept there (the message says
// so); the output is removed, as it is never the only copy of the data.
// Refused before anything is written: non-regular files, files the user may
// not write, names that would destroy the file, a backup name used earlier
// in the command, and for encryption a file with several hard links or a
// key table that changes nothing. The message reads
// "<path>: <SYSTEM DESCRIPTION>[ ...]".
Status runFileJob(const FileJob& job);

}  // namespace talvorin::jobs
