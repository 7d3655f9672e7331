#include "jobs/filecommands.h"

#include <optional>

#include "cipher/trailer.h"
#include "common/securezero.h"

namespace talvorin::jobs {

namespace {

// Several files each keep their own default name; one file keeps the name
// the user confirmed, or its default when none was given.
std::optional<std::filesystem::path> backupFor(const Selection& selection, const BackupChoice& backup)
{
    if (!backup.keep)
        return std::nullopt;
    if (selection.multiple())
        return std::filesystem::path();
    return backup.name;
}

// The job every file of a loop shares; `own` records the backups written
// when the caller keeps no record across commands.
FileJob loopJob(cipher::Direction direction, const Selection& selection, const BackupChoice& backup,
                const LoopContext& context, WrittenBackups& own)
{
    FileJob job;
    job.direction = direction;
    job.backup = backupFor(selection, backup);
    job.yield = context.yield;
    job.syncs = &context.syncs;
    job.written = backup.written ? backup.written : &own;
    return job;
}

void runOne(FileJob& job, std::size_t index, std::size_t count, LoopOutcome& outcome, Reporter& reporter)
{
    job.progress = [&job, &reporter, index, count](std::uint64_t done, std::uint64_t total) {
        reporter.progress(job.file, index, count, done, total);
    };
    if (Status s = runFileJob(job)) {
        ++outcome.done;
    } else {
        ++outcome.failed;
        reporter.failed(job.file, s.message());
    }
}

}  // namespace

CommandKeys::CommandKeys(std::span<const std::uint8_t> password)
{
    cipher::KeyTable text = cipher::buildKeyTable(password, cipher::Mode::Text);
    cipher::KeyTable full = cipher::buildKeyTable(password, cipher::Mode::Full);
    text_ = cipher::prepareTable(text);
    full_ = cipher::prepareTable(full);
    secureZero(text.entries);
    secureZero(full.entries);
}

LoopOutcome encryptFiles(const Selection& selection, std::span<const std::uint8_t> password,
                         cipher::Mode mode, const BackupChoice& backup, Reporter& reporter,
                         const YieldHook& yield)
{
    const CommandKeys keys(password);
    DirectorySyncs syncs;
    const LoopOutcome outcome = encryptFiles(selection, mode, backup, reporter, LoopContext{keys, syncs, yield});
    syncs.syncAll(systemEnv());
    return outcome;
}

LoopOutcome decryptFiles(const Selection& selection, std::span<const std::uint8_t> password,
                         const BackupChoice& backup, Reporter& reporter, const YieldHook& yield)
{
    const CommandKeys keys(password);
    DirectorySyncs syncs;
    const LoopOutcome outcome = decryptFiles(selection, backup, reporter, LoopContext{keys, syncs, yield});
    syncs.syncAll(systemEnv());
    return outcome;
}

LoopOutcome encryptFiles(const Selection& selection, cipher::Mode mode, const BackupChoice& backup,
                         Reporter& reporter, const LoopContext& context)
{
    LoopOutcome outcome;
    WrittenBackups written;
    FileJob job = loopJob(cipher::Direction::Encrypt, selection, backup, context, written);
    job.prepared = context.keys.forMode(mode);
    job.table.mode = mode;
    const auto paths = selection.paths();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (reporter.stopRequested()) {
            outcome.stopped = true;
            break;
        }
        job.file = paths[i];
        runOne(job, i + 1, paths.size(), outcome, reporter);
    }
    return outcome;
}

LoopOutcome decryptFiles(const Selection& selection, const BackupChoice& backup, Reporter& reporter,
                         const LoopContext& context)
{
    LoopOutcome outcome;
    WrittenBackups written;
    FileJob job = loopJob(cipher::Direction::Decrypt, selection, backup, context, written);
    const auto paths = selection.paths();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto& path = paths[i];
        if (reporter.stopRequested()) {
            outcome.stopped = true;
            break;
        }
        outcome.lastRefused = false;
        const cipher::TrailerCheck check = cipher::checkTrailer(path);
        if (check.kind == cipher::TrailerCheck::Kind::Refused) {
            ++outcome.refused;
            outcome.lastRefused = true;
            reporter.refused(path, check.message);
            continue;
        }
        if (check.kind == cipher::TrailerCheck::Kind::Failed) {
            ++outcome.failed;
            reporter.failed(path, path.string() + ": " + check.message);
            continue;
        }
        // Each file in the mode its own trailer names.
        job.file = path;
        job.prepared = context.keys.forMode(check.mode);
        runOne(job, i + 1, paths.size(), outcome, reporter);
    }
    return outcome;
}

}  // namespace talvorin::jobs
