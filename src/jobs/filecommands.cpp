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

void runOne(FileJob& job, LoopOutcome& outcome, Reporter& reporter)
{
    if (Status s = runFileJob(job)) {
        ++outcome.done;
    } else {
        ++outcome.failed;
        reporter.failed(job.file, s.message());
    }
}

}  // namespace

LoopOutcome encryptFiles(const Selection& selection, std::span<const std::uint8_t> password,
                         cipher::Mode mode, const BackupChoice& backup, Reporter& reporter,
                         const YieldHook& yield)
{
    LoopOutcome outcome;
    FileJob job;
    job.direction = cipher::Direction::Encrypt;
    job.table = cipher::buildKeyTable(password, mode);
    job.backup = backupFor(selection, backup);
    job.yield = yield;
    WrittenBackups written;
    job.written = backup.written ? backup.written : &written;
    for (const auto& path : selection.paths()) {
        if (reporter.stopRequested()) {
            outcome.stopped = true;
            break;
        }
        job.file = path;
        runOne(job, outcome, reporter);
    }
    secureZero(job.table.entries);
    return outcome;
}

LoopOutcome decryptFiles(const Selection& selection, std::span<const std::uint8_t> password,
                         const BackupChoice& backup, Reporter& reporter, const YieldHook& yield)
{
    LoopOutcome outcome;
    FileJob job;
    job.direction = cipher::Direction::Decrypt;
    job.backup = backupFor(selection, backup);
    job.yield = yield;
    WrittenBackups written;
    job.written = backup.written ? backup.written : &written;
    for (const auto& path : selection.paths()) {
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
        job.table = cipher::buildKeyTable(password, check.mode);
        runOne(job, outcome, reporter);
    }
    secureZero(job.table.entries);
    return outcome;
}

}  // namespace talvorin::jobs
