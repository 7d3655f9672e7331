#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "cipher/keytable.h"
#include "jobs/filejob.h"
#include "jobs/selection.h"

namespace talvorin::jobs {

// How the per-file loops tell their caller about files they could not do.
class Reporter {
public:
    virtual ~Reporter() = default;
    // The trailer check refused the file; message is the system's refusal text.
    virtual void refused(const std::filesystem::path& file, const std::string& message) = 0;
    // The file could not be processed; message is the job's full error text.
    virtual void failed(const std::filesystem::path& file, const std::string& message) = 0;
    // Asked before each file: true ends the loop there, leaving the rest of
    // the selection untouched (the program is closing, say).
    virtual bool stopRequested() { return false; }
};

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
};

// Encrypts every file of the selection with one key table for `mode`.
LoopOutcome encryptFiles(const Selection& selection, std::span<const std::uint8_t> password,
                         cipher::Mode mode, const BackupChoice& backup, Reporter& reporter,
                         const YieldHook& yield = {});

// Decrypts every file of the selection, each in the mode its trailer names.
LoopOutcome decryptFiles(const Selection& selection, std::span<const std::uint8_t> password,
                         const BackupChoice& backup, Reporter& reporter, const YieldHook& yield = {});

}  // namespace talvorin::jobs
