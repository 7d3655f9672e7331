#include "notepad/core/notepadfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <random>

#include "common/posixfile.h"

namespace talvorin::notepad {

namespace fs = std::filesystem;
using posix::UniqueFd;

namespace {

Status errnoStatus(int err)
{
    return Status::system(err);
}

// A new, empty file under a name that does not exist. O_EXCL refuses a
// dangling symbolic link instead of creating its target.
Status createEmpty(Env& env, const fs::path& path)
{
    UniqueFd fd(env.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid())
        return Status::system(errno);
    if (const int err = fd.close(env); err != 0)
        return Status::system(err);
    return Status::ok();
}

// A name of our own beside the file: never the file job's temp file, which
// may hold the only copy of a job's output. Short, whatever the file's own
// name: one of 255 bytes must still save.
fs::path tempNameFor(const fs::path& file, unsigned n)
{
    char hex[8];
    const auto end = std::to_chars(hex, hex + sizeof hex, n, 16).ptr;
    return file.parent_path() / (".tlvsave-" + std::string(hex, end));
}

}  // namespace

Result<LoadedFile> loadFile(Env& env, const fs::path& path)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
        const Status created = createEmpty(env, path);
        if (created)
            return LoadedFile{};
        if (created.errnum() != EEXIST)  // EEXIST: a file appeared meanwhile; open it
            return created;
    }
    auto opened = posix::openRegularInput(path);
    if (!opened)
        return opened.status();
    const auto& in = opened.value();
    LoadedFile out;
    if (static_cast<std::uint64_t>(in.info.st_size) >= kSizeLimit) {
        out.tooLarge = true;
        return out;
    }
    // One byte more than allowed tells a file that grew meanwhile.
    std::string buffer(kSizeLimit, '\0');
    const ssize_t got = posix::readFull(in.fd.get(), buffer.data(), buffer.size());
    if (got < 0)
        return errnoStatus(errno);
    if (static_cast<std::size_t>(got) >= kSizeLimit) {
        out.tooLarge = true;
        return out;
    }
    buffer.resize(static_cast<std::size_t>(got));
    out.bytes = std::move(buffer);
    return out;
}

Result<std::uint64_t> existingLength(const fs::path& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return std::uint64_t{0};
        return errnoStatus(errno);
    }
    return static_cast<std::uint64_t>(st.st_size);
}

Status saveFile(Env& env, const fs::path& path, std::string_view bytes)
{
    auto resolved = posix::resolveLinkTarget(path);
    if (!resolved)
        return resolved.status();
    const fs::path file = std::move(resolved).value();

    struct stat old{};
    const bool exists = ::lstat(file.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        return errnoStatus(errno);
    if (exists) {
        if (!S_ISREG(old.st_mode))
            return Status::error(std::string(posix::kNotRegularFile));
        // Renaming over a read-only file would get round its protection.
        if (Status s = posix::writeRefusal(file, old); !s)
            return s;
    }

    // The temp file could be made there, but neither renamed nor removed.
    if (Status s = posix::frozenFolderRefusal(file.parent_path()); !s)
        return s;

    // A new file gets what the user's umask gives any new file; an old one
    // keeps its owner, ACL and bits, set once the bytes are in (until then
    // the new file is the user's alone).
    const mode_t createMode = exists ? 0600 : 0666;
    std::random_device seed;
    auto created = posix::createUnique(env, [&] { return tempNameFor(file, seed()); }, createMode,
                                       posix::kFreshNameAttempts);
    if (!created)
        return created.status();
    posix::CreatedFile made = std::move(created).value();
    UniqueFd& out = made.fd;
    const fs::path& temp = made.path;

    auto failRemovingTemp = [&](Status s) {
        out.reset();
        (void)env.unlink(temp.c_str());
        return s;
    };
    if (!posix::writeFull(env, out.get(), bytes.data(), bytes.size()))
        return failRemovingTemp(errnoStatus(errno));
    if (exists) {
        UniqueFd in(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (!in.valid())
            return failRemovingTemp(errnoStatus(errno));
        if (Status s = posix::adoptAttributes(env, in.get(), old, out.get()); !s)
            return failRemovingTemp(s);
    } else if (env.fsync(out.get()) != 0) {
        return failRemovingTemp(errnoStatus(errno));
    }
    if (const int e = out.close(env); e != 0)
        return failRemovingTemp(errnoStatus(e));
    if (env.rename(temp.c_str(), file.c_str()) != 0) {
        const int e = errno;
        (void)env.unlink(temp.c_str());
        return errnoStatus(e);
    }
    posix::syncDirectory(env, file.parent_path());
    return Status::ok();
}

}  // namespace talvorin::notepad
