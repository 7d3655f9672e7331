#include "jobs/wipe.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "common/posixfile.h"

namespace talvorin::jobs {

namespace fs = std::filesystem;

namespace {

Status failure(const fs::path& path, std::string_view description)
{
    return Status::error(path.string() + ": " + std::string(description));
}

Status systemFailure(const fs::path& path, int err)
{
    return failure(path, systemErrorText(err));
}

// One buffer of spaces serves for every chunk and for the remainder.
const std::array<char, kWipeChunk>& spaces()
{
    static const std::array<char, kWipeChunk> buf = [] {
        std::array<char, kWipeChunk> b{};
        b.fill(' ');
        return b;
    }();
    return buf;
}

// Writes `length` spaces from the file's start: length / kWipeChunk chunks,
// then the remainder. False with errno set.
bool overwrite(Env& env, int fd, off_t length)
{
    auto left = static_cast<std::uint64_t>(length);
    while (left >= kWipeChunk) {
        if (!posix::writeFull(env, fd, spaces().data(), kWipeChunk))
            return false;
        left -= kWipeChunk;
    }
    return left == 0 || posix::writeFull(env, fd, spaces().data(), static_cast<std::size_t>(left));
}

// File systems that place rewritten data in new blocks.
constexpr unsigned long kBcachefsMagic = 0xca451a4eUL;
constexpr unsigned long kZfsMagic = 0x2fc12fc1UL;
constexpr unsigned long kNilfsMagic = 0x3434UL;
constexpr unsigned long kF2fsMagic = 0xf2f52010UL;

}  // namespace

Status deleteFile(Env& env, const fs::path& path)
{
    if (env.unlink(path.c_str()) != 0)
        return systemFailure(path, errno);
    return Status::ok();
}

int renameWithoutReplacing(Env& env, const fs::path& from, const fs::path& to)
{
    if (env.renameNoReplace(from.c_str(), to.c_str()) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
    // No RENAME_NOREPLACE here: a link refuses an existing name just the same.
    if (env.link(from.c_str(), to.c_str()) != 0)
        return -1;
    if (env.unlink(from.c_str()) != 0) {
        const int err = errno;
        (void)env.unlink(to.c_str());
        errno = err;
        return -1;
    }
    return 0;
}

Status wipeFile(Env& env, const fs::path& path)
{
    // What the name is, decided before anything is opened: opening a device
    // can itself do something, and a link would lead elsewhere.
    struct stat named{};
    if (::lstat(path.c_str(), &named) != 0)
        return systemFailure(path, errno);
    if (S_ISLNK(named.st_mode))
        return failure(path, kWipeRefusesLink);
    if (S_ISDIR(named.st_mode))
        return systemFailure(path, EISDIR);
    if (!S_ISREG(named.st_mode))
        return failure(path, kWipeRefusesOther);

    // The file must exist and be readable, as before the rename it always was;
    // a file that may not be written would otherwise be left under the wipe
    // name, untouched.
    auto input = posix::openRegularInput(path, posix::Links::Refuse);
    if (!input)
        return failure(path, input.message());
    const struct stat identity = input.value().info;
    if (Status s = posix::writeRefusal(path, identity); !s)
        return s.prefixed(path.string());

    const fs::path dir = path.parent_path();
    const fs::path wipeName = dir / kWipeName;
    if (path.filename() != kWipeName) {
        if (renameWithoutReplacing(env, path, wipeName) != 0)
            return systemFailure(path, errno);
        // The old name leaves the disk now, not at some later flush.
        posix::syncDirectory(env, dir);
    }

    // From here on an error leaves the file under the wipe name; say so.
    const fs::path shown = path.filename() == kWipeName ? path : fs::path(path.string() + " (NOW " + wipeName.string() + ")");

    // Write into the very file renamed, in place: never truncate, never follow
    // a link or block on a pipe that took the name meanwhile.
    posix::UniqueFd fd(::open(wipeName.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid())
        return systemFailure(shown, errno);
    struct stat opened{};
    if (::fstat(fd.get(), &opened) != 0)
        return systemFailure(shown, errno);
    if (!S_ISREG(opened.st_mode) || !posix::sameFile(opened, identity))
        return failure(shown, kWipeFileReplaced);

    if (!overwrite(env, fd.get(), opened.st_size))
        return systemFailure(shown, errno);
    // Without this the spaces may sit in the cache and vanish with the delete,
    // leaving the old content on the disk.
    if (env.fdatasync(fd.get()) != 0)
        return systemFailure(shown, errno);
    if (const int err = fd.close(); err != 0)
        return systemFailure(shown, err);
    if (env.unlink(wipeName.c_str()) != 0)
        return systemFailure(shown, errno);
    posix::syncDirectory(env, dir);
    return Status::ok();
}

bool onCopyOnWriteFileSystem(const fs::path& path)
{
    struct statfs info{};
    const fs::path probe = path.empty() ? fs::path(".") : path;
    if (::statfs(probe.c_str(), &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case BTRFS_SUPER_MAGIC:
    case kBcachefsMagic:
    case kZfsMagic:
    case kNilfsMagic:
    case kF2fsMagic:
        return true;
    default:
        return false;
    }
}

}  // namespace talvorin::jobs
