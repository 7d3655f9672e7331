#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <sys/types.h>

#include "cipher/keytable.h"
#include "cipher/transform.h"
#include "common/env.h"
#include "common/status.h"
#include "jobs/backup.h"
#include "jobs/fileformat.h"
#include "jobs/progresshook.h"
#include "jobs/tempoutput.h"

namespace talvorin::jobs {

// Called between blocks of a sharing job (at most every 32000 bytes), so the
// caller can keep its window alive. Never called by the plain variant.
using YieldHook = std::function<void()>;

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

struct FileJob {
    std::filesystem::path file;
    cipher::Direction direction = cipher::Direction::Encrypt;
    // The key, and with it the file's format; a job without one is refused.
    std::shared_ptr<const FormatKey> key;
    // A file found by walking a folder (jobs/treewalk.h): its device and
    // inode as the walk saw them. The job then follows no link to the file
    // and works on that file or none; a folder on its path swapped for a
    // link since the walk leads elsewhere, and the job refuses that.
    std::optional<std::pair<dev_t, ino_t>> walked;
    // The format the caller recognised the file in, and asked its secret
    // for; the job refuses the file when what it opens is no longer in it.
    // Null: not looked at before (an encryption).
    const FileFormat* recognised = nullptr;
    // Keep the input under this name instead of deleting it. An empty path
    // means the file's default backup name.
    std::optional<std::filesystem::path> backup;
    YieldHook yield;  // empty: plain variant
    // Told in both variants; `total` is the file's size, reached once the
    // output is complete.
    ProgressHook progress;
    // When set, the job leaves its directories here to be synced by the
    // caller; otherwise it syncs them itself before it returns.
    DirectorySyncs* syncs = nullptr;
    // Backups written earlier in the same command; null: none to respect.
    WrittenBackups* written = nullptr;
    // The name the output takes instead of the file's own, in the file's
    // directory (NAME.age for NAME). The output gets it without replacing
    // what holds it (unless `replaceOutputName`), that is made durable, and
    // only then does the file's own name go: a crash at any point leaves the
    // file, the output, or both, each whole. Empty: the file's own name.
    std::optional<std::filesystem::path> outputName;
    bool replaceOutputName = false;
    // The calls that change the disk; a test puts one here that fails.
    std::reference_wrapper<Env> env = systemEnv();
};

// Encrypts or decrypts one file in place, in the format of its key. The
// output is written to a file of the job's own and takes the file's name
// only when complete and on disk (see tempoutput.h for the temp name).
//
// On success the file holds the output (and the backup, if asked, the
// input). On failure the input is untouched under its own name; the output
// is removed, as it is never the only copy of the data. A change another
// program makes to the file during the job is never lost with a success:
// the job holds a read lease where the kernel grants one (the writer's open
// waits, the job gives the file up, and the write lands on the original),
// and looks at the file's times and size once more right before the rename.
// Refused before anything is written: non-regular files, files the user may
// not write, a file another program has open for writing, names that would
// destroy the file, a backup name used earlier in the command, a key of no
// known format, and for encryption a file with several hard links or a key
// that changes nothing. The message reads "<path>: <SYSTEM DESCRIPTION>[ ...]".
Status runFileJob(const FileJob& job);

// The refusal of a walked file that is no longer the file the walk found.
inline constexpr const char* kNotTheWalkedFile =
    "THIS IS NO LONGER THE FILE FOUND IN ITS FOLDER: IT, OR A FOLDER ON ITS PATH, WAS REPLACED MEANWHILE (PERHAPS BY "
    "A SYMBOLIC LINK, WHICH IS NOT FOLLOWED). NOTHING WAS CHANGED.";

// Files below this size may have their outputs made durable together with
// others' (see stageFileJob); a larger one pays for its own sync anyway.
inline constexpr std::uint64_t kStagedBelow = 1u << 20;

// A job stopped where its output is complete, sealed and anonymous, but not
// yet on disk. Until finish() the file is untouched; a staged job dropped
// unfinished removes its output. It holds two descriptors, the output and
// the input, until it is dropped.
class StagedJob {
public:
    struct Impl;
    explicit StagedJob(std::unique_ptr<Impl> impl);
    ~StagedJob();
    StagedJob(const StagedJob&) = delete;
    StagedJob& operator=(const StagedJob&) = delete;

    const std::filesystem::path& file() const;  // as the job was given it
    const struct stat& input() const;  // the file as it was read
    int output() const;
    std::uint64_t bytes() const;  // written to the output

    // Once the output is on disk: the rest of the job as runFileJob runs it
    // (the temp name, the checks that the file is as it was read and that
    // the temp name is still the job's own, the rename), its directory left
    // in `syncs`. Fails as runFileJob does.
    Status finish(DirectorySyncs& syncs);
    // The output did not reach the disk: it goes, the file stays as it is,
    // and the job fails with `why`.
    Status abandon(const Status& why);
    // To be finished on another thread than the one that ran it: the
    // job's yield and progress hooks belong to that thread, and go.
    void dropHooks();
    // The input the job held, once finished: closing the old file frees its
    // blocks, which the caller may leave to another thread.
    posix::UniqueFd takeInput();
    // A job whose output took a name of its own (FileJob::outputName) keeps
    // the file's old name through finish(); once the caller has synced the
    // directory this removes it. Ok when there is none to remove.
    Status dropOldName();
    // The directory dropOldName changed, for the caller to sync; empty: none.
    std::filesystem::path renamedIn() const;

private:
    std::unique_ptr<Impl> impl_;
};

// runFileJob up to the output's sync. A file below kStagedBelow whose
// output is anonymous and which keeps no backup stops there: the result
// holds the staged job. Any other runs to its end as in runFileJob, and the
// result holds null. A failure is runFileJob's, with nothing left behind.
// A staged output's directory gets room for the temp name first, once for
// the jobs that share `rooms`, each time without.
Result<std::unique_ptr<StagedJob>> stageFileJob(const FileJob& job, TempNameRooms* rooms = nullptr);

}  // namespace talvorin::jobs
