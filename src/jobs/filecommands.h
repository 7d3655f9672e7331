#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cipher/keytable.h"
#include "common/env.h"
#include "jobs/fileformat.h"
#include "jobs/batch.h"
#include "jobs/filejob.h"
#include "jobs/selection.h"

namespace talvorin::jobs {

// How the per-file loops tell their caller about files they could not do.
class Reporter {
public:
    virtual ~Reporter() = default;
    // Recognition refused the file; message is the system's refusal text.
    virtual void refused(const std::filesystem::path& file, const std::string& message) = 0;
    // The file could not be processed; message is the job's full error text.
    virtual void failed(const std::filesystem::path& file, const std::string& message) = 0;
    // The same with the job's status, whose code tells a wrong key or a
    // damaged age file from the rest; by default failed() with its text.
    virtual void failedWith(const std::filesystem::path& file, const Status& status)
    {
        failed(file, status.message());
    }
    // Asked before each file: true ends the loop there, leaving the rest of
    // the selection untouched (the program is closing, say).
    virtual bool stopRequested() { return false; }
    // How far the file in hand has come: `done` rises from 0 to `total`, the
    // file's size; `index` counts from 1 to `count`, the selection's files.
    virtual void progress(const std::filesystem::path& file, std::size_t index, std::size_t count,
                          std::uint64_t done, std::uint64_t total)
    {
        (void)file, (void)index, (void)count, (void)done, (void)total;
    }
    // A file left to the caller's batch (LoopOutcome::deferred) is done:
    // told once the batch has committed it, after failed() where it failed.
    virtual void committed(const std::filesystem::path& file, bool ok) { (void)file, (void)ok; }
    // The file is done and its output took another name in its directory
    // (NAME.age for NAME, NAME for NAME.age): `file` is gone, `now` holds it.
    // Told once the output is in place under its name.
    virtual void renamed(const std::filesystem::path& file, const std::filesystem::path& now)
    {
        (void)file, (void)now;
    }
};

// The keys of one command, prepared once for every file (and every worker:
// immutable once built). Every format's key is ready, since a decryption
// takes each file's format from the file.
class CommandKeys {
public:
    explicit CommandKeys(std::span<const std::uint8_t> password, const KeyOptions& options = {});
    // The key of `format`, one of fileFormats().
    std::shared_ptr<const FormatKey> keyFor(const FileFormat& format) const;
    // The key of the format of `mode`; null for a mode no format has.
    std::shared_ptr<const FormatKey> forMode(cipher::Mode mode) const;

private:
    std::vector<std::shared_ptr<const FormatKey>> keys_;  // in the order of fileFormats()
};

// What the files of one command share beyond the password.
struct LoopContext {
    const CommandKeys& keys;
    // The directories the loop's files changed, synced by whoever ends the
    // command, before it reports.
    DirectorySyncs& syncs;
    // The calls that change the disk, for every file's job and the syncs.
    Env& env;
    YieldHook yield;  // empty: plain variant
    // Where small files' outputs wait to be made durable together with
    // other loops' (the command line's files, each a loop of its own); the
    // caller commits it before it reports, and keeps each file's reporter
    // until then. Null: the loop batches its own files, committed before it
    // returns.
    CommitBatch* batch = nullptr;
    // A selection of one file found by walking a folder: the device and
    // inode the walk saw (FileJob::walked).
    std::optional<std::pair<dev_t, ino_t>> walked = std::nullopt;
    // Files take the names of their formats (NAME.age, and NAME again from
    // it; see renamedOutput), a taken name replaced only with `replaceTaken`.
    // Otherwise every file keeps its name.
    bool renames = false;
    bool replaceTaken = false;
};

// The name a file's output takes where files are renamed: NAME plus the
// format's suffix when encrypting, NAME less it when decrypting a file that
// ends in it. None: the file keeps its name (a format without a suffix, a
// file without it, a name that is the suffix alone, or a file named through
// a symbolic link, which keeps pointing at it).
std::optional<std::filesystem::path> renamedOutput(const std::filesystem::path& file, const FileFormat& format,
                                                   cipher::Direction direction);

struct BackupChoice {
    bool keep = false;
    // For a single file: the confirmed name (empty: the default name). A
    // selection of several files always uses each file's default name.
    std::filesystem::path name;
    // The backups of the whole command, when it runs the loop more than
    // once (the command line, per file); null: this call is the command.
    WrittenBackups* written = nullptr;
};

struct LoopOutcome {
    int done = 0;
    int refused = 0;
    int failed = 0;
    bool lastRefused = false;  // the selection's last file was refused
    bool stopped = false;      // the reporter asked to stop before the end
    // Files left to the caller's batch, counted neither done nor failed:
    // their outcome reaches the reporter when it commits.
    int deferred = 0;
};

// Encrypts every file of the selection in the format of `mode`, changing
// the disk through `env`. A mode no format has fails every file with
// kUnknownModeRefusal.
LoopOutcome encryptFiles(const Selection& selection, std::span<const std::uint8_t> password,
                         cipher::Mode mode, const BackupChoice& backup, Reporter& reporter, Env& env,
                         const YieldHook& yield = {});

// Decrypts every file of the selection, each in the format recognised in it
// (for the key-table formats, the mode its trailer names).
LoopOutcome decryptFiles(const Selection& selection, std::span<const std::uint8_t> password,
                         const BackupChoice& backup, Reporter& reporter, Env& env, const YieldHook& yield = {});

// The same loops within a larger command (several selections, or several
// workers): keys from the context, directories left in context.syncs. Both
// forms above sync their directories once, at their end. `recognised`
// holds the look the caller took at each of the selection's files, in
// order, when it asked the secrets for them; empty: each file is looked at
// here. Either way each job checks the look against the file it opens.
LoopOutcome encryptFiles(const Selection& selection, cipher::Mode mode, const BackupChoice& backup,
                         Reporter& reporter, const LoopContext& context);
LoopOutcome decryptFiles(const Selection& selection, const BackupChoice& backup, Reporter& reporter,
                         const LoopContext& context, std::span<const FileRecognition> recognised = {});

// Turns every legacy file of the selection into an age file with the age
// key of `context.keys`, decrypting with its legacy keys in the same job,
// and keeps each legacy file under its backup name (`backup.keep` is taken
// as set: a wrong legacy password cannot be told from a right one). A file
// that is not a legacy file is refused with kNotLegacyRefusal or the
// recognition's refusal.
LoopOutcome convertFiles(const Selection& selection, const BackupChoice& backup, Reporter& reporter,
                         const LoopContext& context, std::span<const FileRecognition> recognised = {});

inline constexpr const char* kNotLegacyRefusal = "THIS IS ALREADY AN AGE FILE. IT IS LEFT AS IT IS.";

// Whether conversion takes a file of this recognition: any but one
// already in the format it converts to (refused with kNotLegacyRefusal).
bool convertible(const FileRecognition& found);

// What converting these files asks for: the secrets that decrypt the files
// it converts, and those of a new age file.
SecretNeeds conversionNeeds(std::span<const FileRecognition> files);

}  // namespace talvorin::jobs
