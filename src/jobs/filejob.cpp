#include "jobs/filejob.h"

#include <cerrno>
#include <sys/stat.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "common/posixfile.h"
#include "common/status.h"
#include "jobs/chunkio.h"
#include "jobs/inputlease.h"
#include "jobs/selection.h"

namespace talvorin::jobs {

namespace fs = std::filesystem;

static_assert(kChunkSize == kPieceSize, "the job hands codecs the pieces it reads");

namespace {

constexpr const char* kOpenedMeanwhile =
    "ANOTHER PROGRAM OPENED THE FILE FOR WRITING WHILE IT WAS PROCESSED. IT IS LEFT AS IT WAS, FOR THAT PROGRAM.";

// One run of a FileJob. Each step either succeeds or returns the error the
// user sees, having undone what it started; the input is never changed
// until the final rename.
class Job {
public:
    // With `mayStage` a small file's job stops before its output's sync,
    // to be finished by finish() once the output is on disk.
    Job(const FileJob& job, bool mayStage, TempNameRooms* rooms = nullptr)
        : job_(job), env_(job.env.get()), shown_(job.file.string()), syncs_(job.syncs), mayStage_(mayStage),
          rooms_(rooms)
    {
    }

    Status run();
    // The rest of a staged job, its directories left in `syncs`.
    Status finish(DirectorySyncs& syncs)
    {
        syncs_ = &syncs;
        return finish();
    }
    Status abandon(const Status& why) { return failRemovingTemp(fail(why)); }
    bool staged() const { return staged_; }
    int output() const { return temp_->fd(); }
    const struct stat& input() const { return in_.info; }
    posix::UniqueFd takeInput() { return std::move(in_.fd); }
    // The file's old name, once the output has its own and that is on disk.
    Status dropOldName(bool directorySynced);
    fs::path renamedIn() const { return oldNamePending_ || oldNameDropped_ ? file_.parent_path() : fs::path(); }
    std::uint64_t bytes() const { return static_cast<std::uint64_t>(in_.info.st_size); }

private:
    // The user's message: the path as given, then what happened.
    Status fail(const Status& s) const { return s.prefixed(shown_); }
    Status fail(std::string description) const { return fail(Status::error(std::move(description))); }
    // The output goes: the input was never touched.
    Status failRemovingTemp(const Status& s);

    Status resolveTarget();
    Status openInput(posix::InputFile& in);
    Status checkRecognition(const posix::InputFile& in) const;
    Status startCodec(const struct stat& input);
    Status checkPassword() const;
    Status checkTempName(const struct stat& input) const;
    Status checkBackup(const struct stat& input);
    Status checkHardLinks(const struct stat& input) const;
    Status checkReplaceable(int in) const;
    Status checkOutputName(const struct stat& input);
    Status writeOutput(int in);
    Status checkUnchanged(const posix::InputFile& in, bool linkedSince = false) const;
    Status checkStillNamed() const;
    Status sealOutput(int in, const struct stat& input);
    Status finish();
    Status keepBackup();
    void dropBackupLink(const posix::InputFile& in);
    Status replaceInput();
    Status checkNoWriterCame(const posix::InputFile& in) const;
    void syncDirectories();

    const FileJob& job_;
    Env& env_;
    std::string shown_;  // the path as the user gave it, for messages
    fs::path file_;      // the regular file actually rewritten
    std::optional<TempOutput> temp_;
    std::optional<fs::path> backup_;
    std::shared_ptr<const FormatKey> key_;
    std::unique_ptr<FileCodec> codec_;
    InputLease lease_;  // on the input, until the output has its name
    // The input, open until the output has its name; a staged job's until
    // the batch lets it go, so the old file's blocks are freed then, not
    // inside the rename.
    posix::InputFile in_;
    DirectorySyncs* syncs_;  // null: the job syncs its directories itself
    const bool mayStage_;
    TempNameRooms* rooms_;  // null: the room for the name is made each time
    bool staged_ = false;  // stopped before the output's sync
    std::optional<fs::path> outputName_;  // resolved, in file_'s directory
    bool oldNamePending_ = false;  // the output has its own name; file_ still names the input
    bool oldNameDropped_ = false;
};

Status Job::run()
{
    if (Status s = TempOutput::refuseFileName(job_.file); !s)
        return fail(s);
    if (Status s = resolveTarget(); !s)
        return s;
    posix::InputFile& in = in_;
    if (Status s = openInput(in); !s)
        return s;
    if (Status s = checkRecognition(in); !s)
        return s;
    if (Status s = startCodec(in.info); !s)
        return s;
    // Refusals that must come before anything is changed on disk.
    if (Status s = checkPassword(); !s)
        return s;
    if (Status s = checkTempName(in.info); !s)
        return s;
    if (Status s = checkBackup(in.info); !s)
        return s;
    if (Status s = checkHardLinks(in.info); !s)
        return s;
    if (Status s = checkReplaceable(in.fd.get()); !s)
        return s;
    if (Status s = checkOutputName(in.info); !s)
        return s;
    if (Status s = temp_->create(in.info.st_mode); !s)
        return fail(s);
    // An output held for a batch takes its name only once the batch has
    // filled what room the disk had; a job that cannot have it fails now,
    // for want of room, and is tried again as such.
    if (mayStage_ && !backup_ && static_cast<std::uint64_t>(in.info.st_size) < kStagedBelow) {
        const fs::path dir = temp_->path().parent_path();
        if (!rooms_ || !rooms_->made(dir)) {
            if (Status s = temp_->makeRoomForName(); !s)
                return failRemovingTemp(fail(s));
            if (rooms_)
                rooms_->add(dir);
        }
    }
    // Each step can take long (a sync, a wait for the name, a copy), and a
    // writer waits for the lease meanwhile: it is looked at after each.
    if (Status s = writeOutput(in.fd.get()); !s)
        return failRemovingTemp(s);
    if (Status s = checkUnchanged(in); !s)
        return failRemovingTemp(s);
    staged_ = mayStage_ && temp_->anonymous() && !backup_ && static_cast<std::uint64_t>(in.info.st_size) < kStagedBelow;
    if (Status s = sealOutput(in.fd.get(), in.info); !s)
        return failRemovingTemp(s);
    if (Status s = checkUnchanged(in); !s)
        return failRemovingTemp(s);
    if (staged_) {
        codec_.reset();
        return Status::ok();
    }
    return finish();
}

Status Job::finish()
{
    posix::InputFile& in = in_;
    // A staged output waited for others' to reach the disk: long enough for
    // another program to put a file of its own under the name.
    if (staged_) {
        if (Status s = checkStillNamed(); !s)
            return failRemovingTemp(s);
    }
    if (Status s = temp_->takeName(job_.yield); !s)
        return failRemovingTemp(fail(s));
    if (backup_) {
        if (Status s = keepBackup(); !s)
            return failRemovingTemp(s);
    }
    // The last look, as late as it can be: right before the rename.
    if (Status s = checkUnchanged(in, backup_.has_value()); !s) {
        dropBackupLink(in);
        return failRemovingTemp(s);
    }
    if (Status s = replaceInput(); !s)
        return s;
    if (!staged_) {
        if (Status s = dropOldName(false); !s)
            return s;
    }
    const Status late = checkNoWriterCame(in);
    if (!staged_)
        in.fd.reset();  // lets a waiting writer go on
    syncDirectories();
    return late;
}

// Through a symbolic link the job rewrites the file it points to, and the
// link keeps pointing at it; renaming over the link itself would leave the
// old content behind under the target's name.
Status Job::resolveTarget()
{
    if (job_.walked) {
        file_ = job_.file;
        temp_.emplace(env_, file_);
        return Status::ok();
    }
    auto target = posix::resolveLinkTarget(job_.file);
    if (!target)
        return fail(target.status());
    file_ = std::move(target).value();
    temp_.emplace(env_, file_);
    return Status::ok();
}

Status Job::openInput(posix::InputFile& in)
{
    auto opened = posix::openRegularInput(file_, job_.walked ? posix::Links::Refuse : posix::Links::Follow);
    if (!opened)
        return fail(job_.walked && opened.status().message() == systemErrorText(ELOOP) ? Status::error(kNotTheWalkedFile)
                                                                                     : opened.status());
    in = std::move(opened).value();
    if (job_.walked && (in.info.st_dev != job_.walked->first || in.info.st_ino != job_.walked->second))
        return fail(kNotTheWalkedFile);
    // A read-only file is left as it is, although its directory would let
    // the job replace it.
    if (Status s = posix::writeRefusal(file_, in.info); !s)
        return fail(s);
    return fail(lease_.take(in.fd.get()));
}

// The secret was asked for the format the file was in when it was looked
// at; a file that changed since is never taken for it.
Status Job::checkRecognition(const posix::InputFile& in) const
{
    if (!job_.recognised)
        return Status::ok();
    auto probe = posix::probeDescriptor(in.fd.get(), static_cast<std::uint64_t>(in.info.st_size));
    if (!probe)
        return fail(probe.status());
    const FileRecognition now = recogniseProbe(probe.value());
    if (now.kind == FileRecognition::Kind::Accepted && now.format == job_.recognised)
        return Status::ok();
    if (now.kind == FileRecognition::Kind::Refused)
        return fail(now.message);
    return fail("THE FILE WAS CHANGED BY ANOTHER PROGRAM SINCE IT WAS LOOKED AT: IT IS NO LONGER IN THE FORMAT ITS "
                "PASSWORD WAS ASKED FOR. IT IS LEFT AS IT IS.");
}

// The key names the format; an unknown one is refused, never taken for another.
Status Job::startCodec(const struct stat& input)
{
    key_ = job_.key;
    if (!key_)
        return fail(kUnknownModeRefusal);
    auto codec = key_->format().start(*key_, job_.direction, static_cast<std::uint64_t>(input.st_size), job_.yield);
    if (!codec)
        return fail(codec.status());
    codec_ = std::move(codec).value();
    return Status::ok();
}

Status Job::checkPassword() const
{
    return fail(key_->format().keyRefusal(*key_, job_.direction));
}

Status Job::checkTempName(const struct stat& input) const
{
    return fail(temp_->checkName(input));
}

Status Job::checkBackup(const struct stat& input)
{
    if (!job_.backup)
        return Status::ok();
    backup_ = job_.backup->empty() ? fs::path(defaultBackupName(job_.file.string())) : *job_.backup;
    return fail(checkBackupName(file_, *backup_, input, job_.written));
}

// Every other name of the file would go on showing the plain text.
Status Job::checkHardLinks(const struct stat& input) const
{
    if (job_.direction == cipher::Direction::Encrypt && input.st_nlink > 1)
        return fail("THIS FILE HAS " + std::to_string(input.st_nlink) +
                    " NAMES (HARD LINKS), AND THE OTHER NAMES WOULD STILL SHOW THE PLAIN TEXT. THE FILE IS NOT "
                    "ENCRYPTED.");
    return Status::ok();
}

// In a folder marked append-only or immutable the output could be made but
// neither renamed over the file nor removed again: decrypted text would stay
// under the temp name.
Status Job::checkReplaceable(int in) const
{
    const char* const notProcessed = " THE FILE IS NOT PROCESSED.";
    if (Status s = posix::frozenFileRefusal(in); !s)
        return fail(s.withText(s.message() + notProcessed));
    if (Status s = posix::frozenFolderRefusal(file_.parent_path()); !s)
        return fail(s.withText(s.message() + notProcessed));
    if (backup_) {
        if (Status s = posix::frozenFolderRefusal(backup_->parent_path()); !s)
            return fail(s.withText("FOR THE BACKUP, " + s.message() + notProcessed));
    }
    return Status::ok();
}

// Where the output cannot be removed (its folder became append-only, say)
// the message says where it is, since decrypted, it is the plain text.
Status Job::failRemovingTemp(const Status& s)
{
    if (temp_->remove())
        return s;
    std::string text = s.message();
    if (text.empty() || text.back() != '.')
        text += ".";
    text += job_.direction == cipher::Direction::Decrypt ? " THE DECRYPTED TEXT IS LEFT IN " : " THE OUTPUT IS LEFT IN ";
    text += temp_->path().string() + ": IT COULD NOT BE REMOVED.";
    return s.withText(std::move(text));
}

Status Job::writeOutput(int in)
{
    const std::uint64_t length = codec_->inputLength();
    const std::uint64_t total = codec_->progressTotal();
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(length, kChunkSize)));
    if (job_.progress)
        job_.progress(0, total);
    std::uint64_t done = 0;
    ChunkWriter writer(env_, temp_->fd(), length >= kWriterFrom);
    ChunkReader reader(in, length);
    do {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kChunkSize));
        const auto got = reader.next(buffer, want);
        if (!got)
            return fail(got.status());
        if (got.value() != want)
            return fail("THE FILE BECAME SHORTER WHILE IT WAS READ.");
        done += want;
        const auto out = codec_->transform(buffer, want, done == length);
        if (!out)
            return fail(out.status());
        if (Status s = writer.submit(buffer, out.value()); !s)
            return fail(s);
        if (lease_.broken())
            return fail(kOpenedMeanwhile);
        if (job_.progress && done < length)
            job_.progress(done, total);
    } while (done < length);
    if (Status s = writer.finish(); !s)
        return fail(s);
    if (job_.progress)
        job_.progress(total, total);
    return Status::ok();
}

// Another program writing to the file meanwhile (a log appending a line)
// would lose its write to the replacement. Its open breaks the lease; a
// write without one (no lease granted here) shows in the times or the size;
// the change time only until a backup is linked to the file, which sets it.
Status Job::checkUnchanged(const posix::InputFile& in, bool linkedSince) const
{
    if (lease_.broken())
        return fail(kOpenedMeanwhile);
    struct stat now{};
    if (::fstat(in.fd.get(), &now) != 0)
        return fail(Status::system(errno));
    const struct stat& opened = in.info;
    auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    if (now.st_size != opened.st_size || !same(now.st_mtim, opened.st_mtim) ||
        (!linkedSince && !same(now.st_ctim, opened.st_ctim)))
        return fail("THE FILE WAS CHANGED BY ANOTHER PROGRAM WHILE IT WAS PROCESSED. IT IS LEFT AS IT IS NOW.");
    return Status::ok();
}

// A writer whose open came between the last look and the rename waits on
// the old content, which no longer has the file's name (only, linked, the
// backup's); without a lease, a write in that moment shows in the old
// content's size or modification time. The job cannot undo the rename, but
// never calls that a success.
Status Job::checkNoWriterCame(const posix::InputFile& in) const
{
    const bool opened = lease_.broken();
    struct stat now{};
    const bool changed = ::fstat(in.fd.get(), &now) == 0 &&
                         (now.st_size != in.info.st_size || now.st_mtim.tv_sec != in.info.st_mtim.tv_sec ||
                          now.st_mtim.tv_nsec != in.info.st_mtim.tv_nsec);
    if (!opened && !changed)
        return Status::ok();
    struct stat b{};
    const bool toBackup = backup_ && ::stat(backup_->c_str(), &b) == 0 && posix::sameFile(b, in.info);
    const std::string where =
        toBackup ? "THE BACKUP " + backup_->string() + "." : std::string("THE OLD CONTENT AND IS LOST.");
    if (opened)
        return fail("ANOTHER PROGRAM OPENED THE FILE FOR WRITING JUST AS IT WAS REPLACED. THE FILE HOLDS THE NEW "
                    "CONTENT; WHAT THAT PROGRAM WRITES NOW GOES TO " + where);
    return fail("ANOTHER PROGRAM CHANGED THE FILE JUST AS IT WAS REPLACED. THE FILE HOLDS THE NEW CONTENT; THAT "
                "CHANGE WENT TO " + where);
}

Status Job::checkStillNamed() const
{
    struct stat now{};
    if (::lstat(file_.c_str(), &now) != 0 || !posix::sameFile(now, in_.info))
        return fail("THE FILE WAS CHANGED BY ANOTHER PROGRAM WHILE IT WAS PROCESSED. IT IS LEFT AS IT IS NOW.");
    return Status::ok();
}

// The output takes over the input's owner, access control list, extended
// attributes and permission bits before it takes its name, so a private
// file stays private, and reaches the disk before any name points at it.
Status Job::sealOutput(int in, const struct stat& input)
{
    return fail(posix::adoptAttributes(env_, in, input, temp_->fd(), !staged_));
}

Status Job::keepBackup()
{
    return fail(jobs::keepBackup(env_, file_, *backup_, job_.written, job_.yield));
}

// The one step that changes what the file's name holds, and only with the
// job's own output. When it fails the input is intact and the output goes.
// An output with a name of its own takes that name instead, the file's
// staying until dropOldName.
Status Job::replaceInput()
{
    const Status s = outputName_ ? temp_->replace(*outputName_, job_.replaceOutputName) : temp_->replace(file_);
    if (s) {
        oldNamePending_ = outputName_.has_value();
        return s;
    }
    if (s.code() == Status::Code::System)
        return failRemovingTemp(fail(s));
    return fail(s.withText(s.message() + "."));
}

// A backup linked to an input that has just changed would give the file a
// second name; a copy is a file of its own, and stays.
void Job::dropBackupLink(const posix::InputFile& in)
{
    struct stat b{};
    if (backup_ && ::lstat(backup_->c_str(), &b) == 0 && posix::sameFile(b, in.info))
        (void)env_.unlink(backup_->c_str());
}

// The output's name is on disk before the file's goes, so that a power cut
// between leaves both. Only the input itself loses the name: a file another
// program put there meanwhile stays.
Status Job::dropOldName(bool directorySynced)
{
    if (!oldNamePending_)
        return Status::ok();
    oldNamePending_ = false;
    if (!directorySynced)
        posix::syncDirectory(env_, file_.parent_path());
    struct stat now{};
    if (::lstat(file_.c_str(), &now) != 0 || !posix::sameFile(now, in_.info))
        return Status::ok();
    if (env_.unlink(file_.c_str()) != 0) {
        const int err = errno;
        return fail(Status::system(err).withText(systemErrorText(err) + ": " + outputName_->string() +
                                                 " IS WRITTEN, BUT THIS NAME COULD NOT BE REMOVED; BOTH HOLD THE "
                                                 "WHOLE FILE."));
    }
    oldNameDropped_ = true;
    return Status::ok();
}

// The output's own name: never the file itself or the temp name, and what
// holds it is replaced only when the caller says so, and only if it is a
// regular file.
Status Job::checkOutputName(const struct stat& input)
{
    if (!job_.outputName)
        return Status::ok();
    outputName_ = file_.parent_path() / job_.outputName->filename();
    const std::string shown = job_.outputName->string();
    if (equalsIgnoringCase(outputName_->filename().string(), kTempName))
        return fail("ITS NEW NAME " + shown + " IS THE NAME OF THE TEMPORARY FILE. THE FILE IS NOT PROCESSED.");
    struct stat taken{};
    if (::lstat(outputName_->c_str(), &taken) != 0)
        return errno == ENOENT ? Status::ok() : fail(Status::system(errno));
    if (posix::sameFile(taken, input))
        return fail("ITS NEW NAME " + shown + " NAMES THE FILE ITSELF. THE FILE IS NOT PROCESSED.");
    if (!job_.replaceOutputName)
        return fail("ITS NEW NAME " + shown + " IS TAKEN BY ANOTHER FILE. THE FILE IS LEFT AS IT IS.");
    if (!S_ISREG(taken.st_mode))
        return fail("ITS NEW NAME " + shown + " IS TAKEN BY SOMETHING THAT IS NOT A REGULAR FILE. THE FILE IS LEFT AS "
                    "IT IS.");
    return Status::ok();
}

void Job::syncDirectories()
{
    DirectorySyncs own;
    DirectorySyncs& syncs = syncs_ ? *syncs_ : own;
    syncs.add(file_.parent_path());
    if (backup_)
        syncs.add(backup_->parent_path());
    if (!syncs_)
        own.syncAll(env_);
}

}  // namespace

void DirectorySyncs::add(const fs::path& dir)
{
    dirs_.insert(dir);
}

void DirectorySyncs::syncAll(Env& env)
{
    for (const fs::path& dir : dirs_)
        posix::syncDirectory(env, dir);
    dirs_.clear();
}

Status runFileJob(const FileJob& job)
{
    return Job(job, false).run();
}

// The job keeps its own copy of what it was given: the caller's FileJob
// moves on to the next file before this one is finished.
struct StagedJob::Impl {
    Impl(const FileJob& given, TempNameRooms* rooms) : job(given), run(job, true, rooms) {}
    FileJob job;
    Job run;
};

StagedJob::StagedJob(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StagedJob::~StagedJob() = default;

const fs::path& StagedJob::file() const
{
    return impl_->job.file;
}

const struct stat& StagedJob::input() const
{
    return impl_->run.input();
}

int StagedJob::output() const
{
    return impl_->run.output();
}

std::uint64_t StagedJob::bytes() const
{
    return impl_->run.bytes();
}

Status StagedJob::finish(DirectorySyncs& syncs)
{
    return impl_->run.finish(syncs);
}

Status StagedJob::abandon(const Status& why)
{
    return impl_->run.abandon(why);
}

void StagedJob::dropHooks()
{
    impl_->job.yield = nullptr;
    impl_->job.progress = nullptr;
}

posix::UniqueFd StagedJob::takeInput()
{
    return impl_->run.takeInput();
}

Status StagedJob::dropOldName()
{
    return impl_->run.dropOldName(true);
}

fs::path StagedJob::renamedIn() const
{
    return impl_->run.renamedIn();
}

Result<std::unique_ptr<StagedJob>> stageFileJob(const FileJob& job, TempNameRooms* rooms)
{
    auto impl = std::make_unique<StagedJob::Impl>(job, rooms);
    if (Status s = impl->run.run(); !s)
        return s;
    if (!impl->run.staged())
        return std::unique_ptr<StagedJob>();
    return std::make_unique<StagedJob>(std::move(impl));
}

}  // namespace talvorin::jobs
