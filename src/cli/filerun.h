#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cipher/keytable.h"
#include "common/env.h"
#include "cli/filelist.h"
#include "cli/options.h"
#include "jobs/filecommands.h"

namespace talvorin::cli {

struct FileRun {
    explicit FileRun(Env& env) : env(env) {}

    bool encrypt = true;
    // Legacy files to age files, each legacy file kept under its backup name.
    bool convert = false;
    // The age mode's keys beside the password.
    jobs::KeyOptions keyOptions;
    cipher::Mode mode = cipher::Mode::Full;  // encrypt only
    // A confirmed name is for one file only; every file's backup written
    // in the run is kept from being replaced by another's.
    jobs::BackupChoice backup;
    std::vector<std::string> files;
    // What the list's look saw of each file, by index (see FileLook); the
    // progress line's sizes and the workers' groups come from it.
    std::vector<FileLook> looks;
    // Workers. Files of one directory run side by side, each job writing
    // an anonymous output that takes the temporary name only to be renamed;
    // see serialGroups for the files that keep their order.
    unsigned jobs = 1;
    ProgressChoice progress = ProgressChoice::Auto;
    // The calls that change the disk, the one Env the command holds; a test
    // puts one here that fails.
    std::reference_wrapper<Env> env;
    bool verbose = false;  // name each file once it is done
    bool quiet = false;    // nothing but errors
    // age files are named NAME.age (see jobs::renamedOutput); a taken name
    // is replaced only with `replaceTaken`.
    bool renames = false;
    bool replaceTaken = false;
};

// The default for --jobs: the processor's cores, at most 8.
unsigned defaultJobs();

// Encrypts or decrypts each file in place, each as its own selection, with
// the key tables prepared once. Messages go to standard error in the order
// of the files and read as if they had run one after another, whatever
// `jobs` is. Every directory touched is synced before this returns. Returns
// true when every file was processed.
bool runFiles(const FileRun& run, std::span<const std::uint8_t> password);

// Sets of indexes into `files` that must run one after another, in order:
// the names of one file (through links or other spellings); with
// `backups`, files whose jobs touch a common directory (the file's own, a
// link's target's), as their backups may meet; and files of a directory
// whose job output cannot be anonymous there (probed through `env`). The
// files are known by their `looks`; their directories are looked at here,
// each once. Each set is ascending, and the sets are ordered by their first.
struct SerialGroups {
    // Flat, as most sets hold one file: the files set by set, and where
    // each set starts in them, with one end past the last.
    std::vector<std::size_t> order;
    std::vector<std::size_t> starts;
    std::size_t size() const { return starts.empty() ? 0 : starts.size() - 1; }
    std::span<const std::size_t> operator[](std::size_t g) const
    {
        return {order.data() + starts[g], starts[g + 1] - starts[g]};
    }
};
SerialGroups serialGroups(const std::vector<std::string>& files, std::span<const FileLook> looks, bool backups,
                          Env& env);

}  // namespace talvorin::cli
