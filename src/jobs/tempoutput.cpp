#include "jobs/tempoutput.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "jobs/samename.h"

namespace talvorin::jobs {

namespace fs = std::filesystem;
using posix::UniqueFd;

namespace {

// How long a finished job waits for another one to move its output out of
// "SEtemp.bfr": that takes a rename, so a longer hold means a job that
// holds the name for its whole run.
constexpr auto kTempWait = std::chrono::seconds(10);
// The name is held only for a rename or two, so the first looks come
// soon; the pause grows to the longest.
constexpr auto kTempPollFirst = std::chrono::microseconds(50);
constexpr auto kTempPoll = std::chrono::milliseconds(20);

bool sameFileAt(const fs::path& p, int fd)
{
    struct stat a{}, b{};
    return ::lstat(p.c_str(), &a) == 0 && ::fstat(fd, &b) == 0 && posix::sameFile(a, b);
}

// Whether the entry found under `temp` is listed under exactly that name.
// Where another spelling finds nothing the disk tells case apart, so the
// name found is the name asked for; otherwise only the directory's listing
// (long in a full folder) can tell. Inode numbers cannot: a FUSE exFAT disk
// gives one file another number under each spelling.
bool listedExactly(const fs::path& temp)
{
    struct stat other{};
    const fs::path variant = temp.parent_path() / "setemp.BFR";
    if (::lstat(variant.c_str(), &other) != 0 && errno == ENOENT)
        return true;
    return systemNames().listsExactly(temp.parent_path(), kTempName);
}

// Whether the entry found under `temp` (as `found`) is another spelling of
// the name on a disk that ignores case. Another job's temp that moves away
// in between is not listed either; it is no longer found under the name.
bool foreignTempName(const fs::path& temp, const struct stat& found)
{
    if (listedExactly(temp))
        return false;
    struct stat again{};
    return ::lstat(temp.c_str(), &again) == 0 && posix::sameFile(found, again);
}

}  // namespace

void removeStaleTemps(Env& env, const fs::path& dir, std::string_view prefix)
{
    const fs::path where = dir.empty() ? fs::path(".") : dir;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(where.c_str()), ::closedir);
    if (!d)
        return;
    std::vector<fs::path> found;
    while (const dirent* e = ::readdir(d.get()))
        if (std::string_view(e->d_name).starts_with(prefix))
            found.push_back(where / e->d_name);
    d.reset();
    for (const fs::path& p : found) {
        UniqueFd held(::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st{};
        if (!held.valid() || ::fstat(held.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        // Unlocked, and still the file under that name: no job holds it.
        if (env.flock(held.get(), LOCK_EX | LOCK_NB) == 0 && sameFileAt(p, held.get()))
            (void)env.unlink(p.c_str());
    }
}

bool equalsIgnoringCase(const std::string& a, std::string_view b)
{
    return a.size() == b.size() && toUpperAscii(a) == toUpperAscii(std::string(b));
}

TempOutput::TempOutput(Env& env, const fs::path& file) : env_(env), temp_(file.parent_path() / kTempName) {}

Status TempOutput::refuseFileName(const fs::path& file)
{
    const std::string name = file.filename().string();
    if (name == kTempName ||
        (equalsIgnoringCase(name, kTempName) && mayNameSameFile(file, file.parent_path() / kTempName)))
        return Status::error(std::string("THIS IS THE NAME OF THE TEMPORARY FILE ") + kTempName +
                             ". THE FILE IS NOT PROCESSED.");
    return Status::ok();
}

Status TempOutput::checkName(const struct stat& input) const
{
    struct stat tst{};
    if (::lstat(temp_.c_str(), &tst) != 0)
        return Status::ok();
    // On a file system that ignores case another spelling of the temp
    // name can be the file itself, or another file of the user's.
    if (posix::sameFile(tst, input))
        return Status::error(std::string("THIS FILE IS ALSO NAMED AS THE TEMPORARY FILE ") + kTempName +
                             ". THE FILE IS NOT PROCESSED.");
    if (S_ISDIR(tst.st_mode))
        return folderRefusal();
    if (foreignTempName(temp_, tst))
        return foreignRefusal();
    return Status::ok();
}

Status TempOutput::heldRefusal() const
{
    return Status::busy("ANOTHER JOB IS WRITING ITS TEMPORARY FILE " + temp_.string() +
                        " IN THIS FOLDER. THE FILE IS NOT PROCESSED; TRY AGAIN WHEN THAT JOB HAS ENDED.");
}

Status TempOutput::folderRefusal() const
{
    return Status::error("A FOLDER NAMED " + temp_.string() +
                         " TAKES THE NAME OF THE TEMPORARY FILE. THE FILE IS NOT PROCESSED.");
}

Status TempOutput::foreignRefusal() const
{
    return Status::error("ANOTHER FILE ANSWERS TO THE NAME OF THE TEMPORARY FILE " + temp_.string() +
                         " ON THIS DISK. THE FILE IS NOT PROCESSED.");
}

// Makes the name "SEtemp.bfr" free when nothing holds it: ok once it is
// free, Code::Busy while a job holds it. Every job holds its temp file
// locked, so a file nobody holds was left by a job that ended; a planted
// symlink or other odd entry goes too (unlink removes the link itself).
// The file unlinked is the one just found unheld: a job removes a temp
// only while holding its lock, so none can swap it between.
Status TempOutput::clearStale()
{
    for (int attempt = 0; attempt < posix::kRaceAttempts; ++attempt) {
        struct stat st{};
        if (::lstat(temp_.c_str(), &st) != 0)
            return errno == ENOENT ? Status::ok() : Status::system(errno);
        if (S_ISDIR(st.st_mode))
            return folderRefusal();
        if (!listedExactly(temp_)) {
            if (foreignTempName(temp_, st))
                return foreignRefusal();
            continue;
        }
        UniqueFd held;
        if (S_ISREG(st.st_mode)) {
            held = UniqueFd(::open(temp_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (!held.valid()) {
                if (errno == ENOENT)
                    continue;
                return Status::system(errno);
            }
            if (env_.flock(held.get(), LOCK_EX | LOCK_NB) != 0)
                return errno == EWOULDBLOCK ? heldRefusal() : Status::system(errno);
            if (!sameFileAt(temp_, held.get()))
                continue;
        }
        if (env_.unlink(temp_.c_str()) != 0 && errno != ENOENT)
            return Status::system(errno);
    }
    return heldRefusal();
}

// The anonymous temp where the file system has them; else the named one,
// made and locked, and checked to be the file made (another job may have
// found it unlocked in between and removed it).
Status TempOutput::create(mode_t bits)
{
    const fs::path dir = temp_.parent_path().empty() ? fs::path(".") : temp_.parent_path();
    out_ = UniqueFd(env_.open(dir.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, bits & 0777));
    if (out_.valid()) {
        (void)env_.flock(out_.get(), LOCK_EX);
        if (::fstat(out_.get(), &outInfo_) != 0) {
            const int err = errno;
            out_.reset();
            return Status::system(err);
        }
        return Status::ok();
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return Status::system(errno);
    for (int attempt = 0; attempt < posix::kRaceAttempts; ++attempt) {
        if (Status s = clearStale(); !s)
            return s;
        out_ = UniqueFd(env_.open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out_.valid()) {
            if (errno == EEXIST)
                continue;
            return Status::system(errno);
        }
        if (env_.flock(out_.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(out_.get(), &outInfo_) == 0 && namesOutput()) {
            named_ = true;
            return Status::ok();
        }
        out_.reset();
    }
    return heldRefusal();
}

// The output's identity was taken when it was made: the commit of many
// files looks at the name once a file, not at the output too.
bool TempOutput::namesOutput() const
{
    struct stat st{};
    return ::lstat(temp_.c_str(), &st) == 0 && posix::sameFile(st, outInfo_);
}

bool TempOutput::remove()
{
    const bool removed = !named_ || !out_.valid() || !namesOutput() || env_.unlink(temp_.c_str()) == 0;
    named_ = false;
    out_.reset();
    return removed;
}

// A directory keeps the room of a name removed from it, for the same name
// later: an empty file made under the name and removed again leaves it.
// A name already there has its room.
Status TempOutput::makeRoomForName()
{
    if (!anonymous())
        return Status::ok();
    // Not one of the job's outputs, so not made through env_ (which sees
    // each output begin): an empty file, removed at once.
    UniqueFd probe(::open(temp_.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!probe.valid())
        return errno == EEXIST ? Status::ok() : Status::system(errno);
    struct stat made{};
    struct stat named{};
    // Removed only while locked and still under the name: a job that found
    // it unlocked in between takes it for stale and removes it itself.
    if (env_.flock(probe.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(probe.get(), &made) == 0 &&
        ::lstat(temp_.c_str(), &named) == 0 && posix::sameFile(made, named))
        (void)env_.unlink(temp_.c_str());
    return Status::ok();
}

bool TempNameRooms::made(const fs::path& dir) const
{
    std::lock_guard lock(mutex_);
    return dirs_.count(dir) != 0;
}

void TempNameRooms::add(const fs::path& dir)
{
    std::lock_guard lock(mutex_);
    dirs_.insert(dir);
}

// A job that holds the name is about to rename its output away: wait for it.
Status TempOutput::takeName(const std::function<void()>& yield)
{
    if (named_)
        return Status::ok();
    const auto deadline = std::chrono::steady_clock::now() + kTempWait;
    std::chrono::steady_clock::duration pause = kTempPollFirst;
    for (;;) {
        if (env_.linkFd(out_.get(), temp_.c_str()) == 0) {
            named_ = true;
            return Status::ok();
        }
        if (errno != EEXIST)
            return Status::system(errno);
        // Another job's output on its way out: a look at its lock is enough,
        // without the listing of the directory that clearStale may take.
        if (!heldByAnother() || std::chrono::steady_clock::now() > deadline) {
            const Status s = clearStale();
            if (!s && s.code() != Status::Code::Busy)
                return s;
            if (std::chrono::steady_clock::now() > deadline)
                return heldRefusal();
            if (s)
                continue;
        }
        if (yield)
            yield();
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::steady_clock::duration>(pause * 2, kTempPoll);
    }
}

// Whether "SEtemp.bfr" is a regular file that a job holds locked.
bool TempOutput::heldByAnother() const
{
    UniqueFd probe(::open(temp_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!probe.valid())
        return false;
    struct stat st{};
    if (::fstat(probe.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return env_.flock(probe.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

Status TempOutput::replace(const fs::path& file, bool overwrite)
{
    if (!namesOutput()) {
        named_ = false;
        out_.reset();
        return Status::error("ANOTHER PROGRAM REPLACED THE TEMPORARY FILE " + temp_.string() +
                             ". THE FILE IS NOT PROCESSED");
    }
    if ((overwrite ? env_.rename(temp_.c_str(), file.c_str()) : env_.renameNoReplace(temp_.c_str(), file.c_str())) ==
        0) {
        named_ = false;
        out_.reset();
        return Status::ok();
    }
    return Status::system(errno);
}

}  // namespace talvorin::jobs
