/*
 * Puts a file's backup in place under another name, after refusing names that would cost data.
 * checkBackupName only looks, at the disk and at the backups recorded so far; keepBackup then
 * writes, by hard link first and through copyToBackup when linking fails, and records the name in
 * WrittenBackups. keepBackup repeats none of the checks, so checkBackupName has to come first.
 * Both methods of WrittenBackups take its mutex.
 */
#include "jobs/backup.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>

#include "common/posixfile.h"
#include "jobs/chunkio.h"
#include "jobs/samename.h"
#include "jobs/tempoutput.h"

namespace talvorin::jobs {

namespace fs = std::filesystem;
using posix::UniqueFd;

// Two tests: device and inode find a recorded file under whatever path leads to it, and the folded
// names still find one when stat fails.
bool WrittenBackups::holds(const fs::path& name) const
{
    std::lock_guard lock(mutex_);
    struct stat st{};
    if (::stat(name.c_str(), &st) == 0 && files_.contains({st.st_dev, st.st_ino}))
        return true;
    const auto alike = names_.find(foldedFileName(name));
    return alike != names_.end() &&
           std::any_of(alike->second.begin(), alike->second.end(),
                       [&](const fs::path& n) { return mayNameSameFile(n, name); });
}

void WrittenBackups::add(const fs::path& name)
{
    std::lock_guard lock(mutex_);
    // Recorded even if the stat below fails, so holds can still find it by name.
    names_[foldedFileName(name)].push_back(name);
    struct stat st{};
    if (::stat(name.c_str(), &st) == 0)
        files_.emplace(st.st_dev, st.st_ino);
}

namespace {

fs::path uniqueNameBeside(const fs::path& name)
{
    // One generator per thread, so workers need no lock here. Two names may still collide; callers
    // try again.
    static thread_local std::mt19937 gen(std::random_device{}());
    // Visible and recognisable, should the program end before the rename.
    return name.parent_path() / ("SEtemp-" + std::to_string(::getpid()) + "-" + std::to_string(gen() % 1000000) + ".bfr");
}

Status copyToBackup(Env& env, const fs::path& file, const fs::path& to, const std::function<void()>& yield)
{
    auto in = posix::openRegularInput(file);
    if (!in)
        return in.status();
    // Mode 0600 keeps the copy closed to other users while it is being filled.
    auto created = posix::createUnique(env, [&] { return uniqueNameBeside(to); }, 0600, posix::kRaceAttempts);
    if (!created)
        return created.status();
    posix::CreatedFile made = std::move(created).value();
    UniqueFd& out = made.fd;
    const fs::path& fresh = made.path;
    // The Status argument is built before the call, so errno is read before reset or unlink can
    // change it.
    auto failCopy = [&](Status s) {
        out.reset();
        (void)env.unlink(fresh.c_str());
        return s;
    };
    std::vector<std::uint8_t> buffer(kChunkSize);
    for (;;) {
        const ssize_t got = posix::readFull(in.value().fd.get(), buffer.data(), buffer.size());
        if (got < 0)
            return failCopy(Status::system(errno));
        // Only a read of 0 ends the loop: an empty input gives an empty copy and no yield.
        if (got == 0)
            break;
        if (!posix::writeFull(env, out.get(), buffer.data(), static_cast<std::size_t>(got)))
            return failCopy(Status::system(errno));
        if (yield)
            yield();
    }
    if (Status s = posix::adoptAttributes(env, in.value().fd.get(), in.value().info, out.get()); !s)
        return failCopy(s);
    // Some file systems report a failed write only at close, so this comes before the rename gives
    // up the old backup.
    if (const int e = out.close(env); e != 0)
        return failCopy(Status::system(e));
    if (env.rename(fresh.c_str(), to.c_str()) != 0) {
        const int e = errno;
        (void)env.unlink(fresh.c_str());
        return Status::system(e);
    }
    return Status::ok();
}

}  // namespace

Status checkBackupName(const fs::path& file, const fs::path& b, const struct stat& input,
                       const WrittenBackups* written)
{
    // Replacing the old backup would destroy the file itself, or the output.
    struct stat bst{};
    // stat follows links, so a symbolic link to the input is refused too. With no entry at b, the
    // name test alone decides.
    if (mayNameSameFile(file, b) || (::stat(b.c_str(), &bst) == 0 && posix::sameFile(bst, input)))
        return Status::error("THE BACKUP NAME " + b.string() + " NAMES THE FILE ITSELF. THE FILE IS NOT PROCESSED.");
    if (equalsIgnoringCase(b.filename().string(), kTempName))
        return Status::error("THE BACKUP NAME " + b.string() +
                             " IS THE NAME OF THE TEMPORARY FILE. THE FILE IS NOT PROCESSED.");
    if (written && written->holds(b))
        return Status::error("THE BACKUP NAME " + b.string() +
                             " WAS GIVEN TO THE BACKUP OF ANOTHER FILE IN THIS COMMAND. THE FILE IS NOT PROCESSED.");
    // A backup name in a missing directory fails now, not after the work.
    const fs::path dir = b.parent_path().empty() ? fs::path(".") : b.parent_path();
    struct stat dst{};
    if (::stat(dir.c_str(), &dst) != 0) {
        const int err = errno;
        return Status::system(err).withText("THE BACKUP NAME " + b.string() + ": " + systemErrorText(err));
    }
    if (!S_ISDIR(dst.st_mode))
        return Status::system(ENOTDIR).withText("THE BACKUP NAME " + b.string() + ": " + systemErrorText(ENOTDIR));
    // lstat sees the entry itself: a symbolic link passes, since the rename replaces the link and
    // not its target.
    if (::lstat(b.c_str(), &bst) == 0 && !S_ISREG(bst.st_mode) && !S_ISLNK(bst.st_mode))
        return Status::error("THE BACKUP NAME " + b.string() + ": " + std::string(posix::kNotRegularFile));
    return Status::ok();
}

// Renaming the input away instead of copying it would leave the file's own
// name empty until the output takes it: a crash then would leave neither.
Status keepBackup(Env& env, const fs::path& file, const fs::path& b, WrittenBackups* written,
                  const std::function<void()>& yield)
{
    // link never replaces an entry, so EEXIST means that something already stands at b.
    int e = env.link(file.c_str(), b.c_str()) == 0 ? 0 : errno;
    if (e == EEXIST) {
        fs::path fresh;
        for (int attempt = 0; attempt < posix::kRaceAttempts && e == EEXIST; ++attempt) {
            fresh = uniqueNameBeside(b);
            e = env.link(file.c_str(), fresh.c_str()) == 0 ? 0 : errno;
        }
        // rename does nothing when both names are links to one file, which would leave the fresh
        // name behind; checkBackupName refuses such a b beforehand.
        if (e == 0 && env.rename(fresh.c_str(), b.c_str()) != 0) {
            e = errno;
            (void)env.unlink(fresh.c_str());
            return Status::system(e);
        }
    }
    // Whatever error is left leads to the copy, even EEXIST after the last attempt.
    if (e != 0) {
        if (Status s = copyToBackup(env, file, b, yield); !s)
            return s;
    }
    // Only now is b in place; a failed backup does not claim its name.
    if (written)
        written->add(b);
    return Status::ok();
}

}  // namespace talvorin::jobs
