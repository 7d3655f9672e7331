#include "jobs/filecommands.h"

#include <sys/stat.h>

#include <optional>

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
    job.env = context.env;
    job.written = backup.written ? backup.written : &own;
    job.replaceOutputName = context.replaceTaken;
    job.walked = context.walked;
    return job;
}

// The output name of `file` in this loop: none unless it renames files.
std::optional<std::filesystem::path> loopOutputName(const LoopContext& context, const std::filesystem::path& file,
                                                    const FormatKey* key, cipher::Direction direction)
{
    if (!context.renames || !key)
        return std::nullopt;
    return renamedOutput(file, key->format(), direction);
}

// The batch a loop's small files wait in: the caller's, or the loop's own,
// committed aside so the loop goes on with the next files meanwhile. Its
// outcomes are still told on the loop's thread, which may be a window's.
class LoopBatch {
public:
    explicit LoopBatch(const LoopContext& context)
    {
        if (context.batch) {
            batch_ = context.batch;
        } else {
            own_.emplace(context.env, CommitBatch::Committer::Aside);
            batch_ = &*own_;
        }
    }
    CommitBatch& get() { return *batch_; }
    bool owned() const { return own_.has_value(); }
    // The loop's own batch is done before the loop reports.
    void end()
    {
        if (own_)
            own_->commit();
    }

private:
    std::optional<CommitBatch> own_;
    CommitBatch* batch_ = nullptr;
};

void countOutcome(const Status& s, const std::filesystem::path& file, LoopOutcome& outcome, Reporter& reporter)
{
    if (s) {
        ++outcome.done;
    } else {
        ++outcome.failed;
        reporter.failedWith(file, s);
    }
}

void runOne(FileJob& job, std::size_t index, std::size_t count, LoopOutcome& outcome, Reporter& reporter,
            LoopBatch& batch)
{
    job.progress = [&job, &reporter, index, count](std::uint64_t done, std::uint64_t total) {
        reporter.progress(job.file, index, count, done, total);
    };
    // A file whose output took a name of its own says so once it is in place.
    auto tellRenamed = [&reporter, file = job.file, now = job.outputName](const Status& s) {
        if (s && now)
            reporter.renamed(file, *now);
    };
    // On a nearly full disk, or without a descriptor to spare, the batch
    // has the files go one at a time.
    auto staged = batch.get().stage([&] { return stageFileJob(job, &batch.get().nameRooms()); });
    if (!staged || !staged.value()) {
        tellRenamed(staged.status());
        countOutcome(staged.status(), job.file, outcome, reporter);
        return;
    }
    CommitBatch::Done done;
    if (batch.owned()) {
        done = [file = job.file, &outcome, &reporter, tellRenamed](const Status& s) {
            tellRenamed(s);
            countOutcome(s, file, outcome, reporter);
        };
    } else {
        ++outcome.deferred;
        done = [file = job.file, &reporter, tellRenamed](const Status& s) {
            if (!s)
                reporter.failedWith(file, s);
            tellRenamed(s);
            reporter.committed(file, s.isOk());
        };
    }
    batch.get().add(std::move(staged).value(), std::move(done));
}

}  // namespace

std::optional<std::filesystem::path> renamedOutput(const std::filesystem::path& file, const FileFormat& format,
                                                   cipher::Direction direction)
{
    const std::string_view suffix = format.suffix();
    struct stat st{};
    if (suffix.empty() || (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)))
        return std::nullopt;
    const std::string name = file.filename().string();
    if (direction == cipher::Direction::Encrypt)
        return file.parent_path() / (name + std::string(suffix));
    if (name.size() <= suffix.size() || !name.ends_with(suffix))
        return std::nullopt;
    return file.parent_path() / name.substr(0, name.size() - suffix.size());
}

CommandKeys::CommandKeys(std::span<const std::uint8_t> password, const KeyOptions& options)
{
    for (const FileFormat* format : fileFormats())
        keys_.push_back(format->prepareKey(password, options));
}

std::shared_ptr<const FormatKey> CommandKeys::keyFor(const FileFormat& format) const
{
    for (const auto& key : keys_)
        if (&key->format() == &format)
            return key;
    return nullptr;
}

std::shared_ptr<const FormatKey> CommandKeys::forMode(cipher::Mode mode) const
{
    const FileFormat* format = formatFor(mode);
    return format ? keyFor(*format) : nullptr;
}

LoopOutcome encryptFiles(const Selection& selection, std::span<const std::uint8_t> password,
                         cipher::Mode mode, const BackupChoice& backup, Reporter& reporter, Env& env,
                         const YieldHook& yield)
{
    const CommandKeys keys(password);
    DirectorySyncs syncs;
    const LoopOutcome outcome =
        encryptFiles(selection, mode, backup, reporter, LoopContext{keys, syncs, env, yield});
    syncs.syncAll(env);
    return outcome;
}

namespace {

// The walk of the loops that take each file's format from the file: each
// recognised (`judge` may refuse what this loop cannot take), refusals and
// failures reported, and `take` for each file a format accepted; then the
// batch ends.
template <class Judge, class Take>
void decryptEach(const Selection& selection, std::span<const FileRecognition> recognised, Reporter& reporter,
                 LoopBatch& batch, LoopOutcome& outcome, Judge judge, Take take)
{
    const auto paths = selection.paths();
    const bool given = recognised.size() == paths.size();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto& path = paths[i];
        if (reporter.stopRequested()) {
            outcome.stopped = true;
            break;
        }
        outcome.lastRefused = false;
        batch.get().settle(path);
        FileRecognition found = given ? recognised[i] : recogniseFile(path);
        judge(found);
        if (found.kind == FileRecognition::Kind::Refused) {
            ++outcome.refused;
            outcome.lastRefused = true;
            reporter.refused(path, found.message);
            continue;
        }
        if (found.kind == FileRecognition::Kind::Failed) {
            ++outcome.failed;
            reporter.failed(path, path.string() + ": " + found.message);
            continue;
        }
        take(path, *found.format, i + 1, paths.size());
    }
    batch.end();
}

}  // namespace

LoopOutcome decryptFiles(const Selection& selection, std::span<const std::uint8_t> password,
                         const BackupChoice& backup, Reporter& reporter, Env& env, const YieldHook& yield)
{
    const CommandKeys keys(password);
    DirectorySyncs syncs;
    const LoopOutcome outcome = decryptFiles(selection, backup, reporter, LoopContext{keys, syncs, env, yield});
    syncs.syncAll(env);
    return outcome;
}

LoopOutcome encryptFiles(const Selection& selection, cipher::Mode mode, const BackupChoice& backup,
                         Reporter& reporter, const LoopContext& context)
{
    LoopOutcome outcome;
    WrittenBackups written;
    FileJob job = loopJob(cipher::Direction::Encrypt, selection, backup, context, written);
    job.key = context.keys.forMode(mode);
    LoopBatch batch(context);
    const auto paths = selection.paths();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (reporter.stopRequested()) {
            outcome.stopped = true;
            break;
        }
        job.file = paths[i];
        if (!job.key) {
            ++outcome.failed;
            reporter.failed(job.file, job.file.string() + ": " + kUnknownModeRefusal);
            continue;
        }
        batch.get().settle(job.file);
        job.outputName = loopOutputName(context, job.file, job.key.get(), cipher::Direction::Encrypt);
        runOne(job, i + 1, paths.size(), outcome, reporter, batch);
    }
    batch.end();
    return outcome;
}

LoopOutcome decryptFiles(const Selection& selection, const BackupChoice& backup, Reporter& reporter,
                         const LoopContext& context, std::span<const FileRecognition> recognised)
{
    LoopOutcome outcome;
    WrittenBackups written;
    FileJob job = loopJob(cipher::Direction::Decrypt, selection, backup, context, written);
    LoopBatch batch(context);
    decryptEach(selection, recognised, reporter, batch, outcome, [](FileRecognition&) {},
                [&](const std::filesystem::path& path, const FileFormat& format, std::size_t n, std::size_t count) {
                    // Each file in the format found in it.
                    job.file = path;
                    job.key = context.keys.keyFor(format);
                    job.outputName = loopOutputName(context, path, job.key.get(), cipher::Direction::Decrypt);
                    job.recognised = &format;
                    runOne(job, n, count, outcome, reporter, batch);
                });
    return outcome;
}

LoopOutcome convertFiles(const Selection& selection, const BackupChoice& backup, Reporter& reporter,
                         const LoopContext& context, std::span<const FileRecognition> recognised)
{
    LoopOutcome outcome;
    WrittenBackups written;
    BackupChoice kept = backup;
    kept.keep = true;
    FileJob job = loopJob(cipher::Direction::Encrypt, selection, kept, context, written);
    const auto age = context.keys.keyFor(ageFormat());
    // Every conversion keeps a backup, so no output waits here; the batch
    // is the caller's, whose earlier files may still wait in it.
    LoopBatch batch(context);
    decryptEach(
        selection, recognised, reporter, batch, outcome,
        [](FileRecognition& found) {
            if (!convertible(found)) {
                found.kind = FileRecognition::Kind::Refused;
                found.message = kNotLegacyRefusal;
            }
        },
        [&](const std::filesystem::path& path, const FileFormat& format, std::size_t n, std::size_t count) {
            job.file = path;
            job.key = conversionKey(context.keys.keyFor(format), age);
            job.outputName = loopOutputName(context, path, age.get(), cipher::Direction::Encrypt);
            job.recognised = &format;
            runOne(job, n, count, outcome, reporter, batch);
        });
    return outcome;
}

bool convertible(const FileRecognition& found)
{
    return found.kind != FileRecognition::Kind::Accepted || found.format != &ageFormat();
}

SecretNeeds conversionNeeds(std::span<const FileRecognition> files)
{
    SecretNeeds needs = ageFormat().encryptionNeeds();
    for (const FileRecognition& f : files)
        if (f.kind == FileRecognition::Kind::Accepted && convertible(f))
            needs |= f.needs;
    return needs;
}

}  // namespace talvorin::jobs
