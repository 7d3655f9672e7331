#include "common/posixfile.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace talvorin::posix {

namespace fs = std::filesystem;

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int UniqueFd::release() noexcept
{
    return std::exchange(fd_, -1);
}

void UniqueFd::reset() noexcept
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

int UniqueFd::close() noexcept
{
    const int fd = release();
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
}

namespace {

// Calls read(into, want, done) until len bytes are in or it reports the end.
template <class Read>
ssize_t fill(void* buf, std::size_t len, Read read)
{
    auto* p = static_cast<unsigned char*>(buf);
    std::size_t got = 0;
    while (got < len) {
        const ssize_t n = read(p + got, len - got, got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

}  // namespace

ssize_t readFull(int fd, void* buf, std::size_t len)
{
    return fill(buf, len, [fd](unsigned char* into, std::size_t want, std::size_t) { return ::read(fd, into, want); });
}

ssize_t preadFull(int fd, void* buf, std::size_t len, off_t offset)
{
    return fill(buf, len, [fd, offset](unsigned char* into, std::size_t want, std::size_t done) {
        return ::pread(fd, into, want, offset + static_cast<off_t>(done));
    });
}

bool writeFull(Env& env, int fd, const void* buf, std::size_t len)
{
    auto* p = static_cast<const unsigned char*>(buf);
    while (len > 0) {
        const ssize_t n = env.write(fd, p, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

void syncDirectory(Env& env, const fs::path& dir)
{
    UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        (void)env.fsync(fd.get());
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Result<CreatedFile> createUnique(Env& env, const std::function<fs::path()>& nextName, mode_t mode, int attempts)
{
    CreatedFile file;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        file.path = nextName();
        file.fd = UniqueFd(env.open(file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (file.fd.valid())
            return file;
        if (errno != EEXIST)
            break;
    }
    return Status::error(systemErrorText(errno));
}

Result<InputFile> openRegularInput(const fs::path& path, Links links)
{
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    if (links == Links::Refuse)
        flags |= O_NOFOLLOW;
    // Judged by name first: opening a device can act on it (a tape rewinds).
    // The descriptor is judged again below, as the name may change meanwhile.
    struct stat named{};
    if ((links == Links::Refuse ? ::lstat(path.c_str(), &named) : ::stat(path.c_str(), &named)) == 0) {
        if (S_ISDIR(named.st_mode))
            return Status::error(systemErrorText(EISDIR));
        if (links == Links::Refuse && S_ISLNK(named.st_mode))
            return Status::error(systemErrorText(ELOOP));
        if (!S_ISREG(named.st_mode))
            return Status::error(std::string(kNotRegularFile));
    }
    InputFile in;
    in.fd = UniqueFd(::open(path.c_str(), flags));
    if (!in.fd.valid())
        return Status::error(systemErrorText(errno));
    if (::fstat(in.fd.get(), &in.info) != 0)
        return Status::error(systemErrorText(errno));
    if (S_ISDIR(in.info.st_mode))
        return Status::error(systemErrorText(EISDIR));
    if (!S_ISREG(in.info.st_mode))
        return Status::error(std::string(kNotRegularFile));
    return in;
}

Result<fs::path> resolveLinkTarget(const fs::path& path)
{
    struct stat lst{};
    if (::lstat(path.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode))
        return path;  // not a link; opening it reports what is wrong
    std::error_code ec;
    fs::path target = fs::canonical(path, ec);
    if (ec)
        return Status::error(systemErrorText(ec.value()));
    return target;
}

namespace {

constexpr const char* kAclXattr = "system.posix_acl_access";

std::vector<char> readXattr(int fd, const char* name)
{
    for (;;) {
        const ssize_t n = ::fgetxattr(fd, name, nullptr, 0);
        if (n < 0)
            return {};
        std::vector<char> v(static_cast<std::size_t>(n));
        const ssize_t got = ::fgetxattr(fd, name, v.data(), v.size());
        if (got >= 0) {
            v.resize(static_cast<std::size_t>(got));
            return v;
        }
        if (errno != ERANGE)
            return {};
    }
}

}  // namespace

Status copyExtendedAttributes(Env& env, int from, int to)
{
    std::vector<char> names;
    for (;;) {
        const ssize_t n = ::flistxattr(from, nullptr, 0);
        if (n < 0) {
            if (errno == ENOTSUP)
                break;
            return Status::system(errno);
        }
        names.resize(static_cast<std::size_t>(n));
        const ssize_t got = ::flistxattr(from, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE)
            return Status::system(errno);
    }
    bool hasAcl = false;
    for (std::size_t i = 0; i < names.size(); i += std::strlen(names.data() + i) + 1) {
        const char* name = names.data() + i;
        if (*name == 0)
            continue;
        hasAcl = hasAcl || std::strcmp(name, kAclXattr) == 0;
        const std::vector<char> value = readXattr(from, name);
        if (readXattr(to, name) == value && (!value.empty() || ::fgetxattr(to, name, nullptr, 0) >= 0))
            continue;
        if (env.fsetxattr(to, name, value.data(), value.size(), 0) != 0) {
            const int err = errno;
            return Status::system(err).withText(
                "THE FILE'S EXTENDED ATTRIBUTE " + std::string(name) + " CANNOT BE KEPT (" + systemErrorText(err) +
                "), SO THE OUTPUT COULD BE OPEN TO MORE USERS. THE FILE IS NOT PROCESSED.");
        }
    }
    if (!hasAcl && env.fremovexattr(to, kAclXattr) != 0 && errno != ENODATA && errno != ENOTSUP)
        return Status::system(errno);
    return Status::ok();
}

// A file of the caller's own, as most are, needs no chown, and its bits
// often already match once the ACL is copied: each change skipped is a
// journalled inode update saved.
Status adoptAttributes(Env& env, int from, const struct stat& old, int to, bool sync)
{
    struct stat now{};
    const bool sameOwner = ::fstat(to, &now) == 0 && now.st_uid == old.st_uid && now.st_gid == old.st_gid;
    if (!sameOwner && env.fchown(to, old.st_uid, old.st_gid) != 0 && errno != EPERM && errno != ENOSYS &&
        errno != EOPNOTSUPP)
        return Status::system(errno);
    if (Status s = copyExtendedAttributes(env, from, to); !s)
        return s;
    // Looked at after the ACL copy, which sets the group bits from its mask;
    // set after the chown, which clears set-id bits.
    const mode_t mode = old.st_mode & 07777;
    const bool sameMode = ::fstat(to, &now) == 0 && (now.st_mode & 07777) == mode;
    if ((!sameMode && env.fchmod(to, mode) != 0) || (sync && env.fsync(to) != 0))
        return Status::system(errno);
    return Status::ok();
}

Status writeRefusal(const fs::path& path, const struct stat& st)
{
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return Status::system(errno);
    if ((st.st_mode & 0222) == 0)
        return Status::system(EACCES);
    return Status::ok();
}

Result<FileProbe> probeFile(const fs::path& path)
{
    auto in = openRegularInput(path);
    if (!in)
        return in.status();
    FileProbe probe;
    probe.length = static_cast<std::uint64_t>(in.value().info.st_size);
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(probe.length, kProbeBytes));
    probe.head.resize(n);
    probe.tail.resize(n);
    const int fd = in.value().fd.get();
    const ssize_t head = preadFull(fd, probe.head.data(), n, 0);
    if (head < 0)
        return Status::system(errno);
    const ssize_t tail = preadFull(fd, probe.tail.data(), n, static_cast<off_t>(probe.length - n));
    if (tail < 0)
        return Status::system(errno);
    // A file that shrank meanwhile gives what is left.
    probe.head.resize(static_cast<std::size_t>(head));
    probe.tail.resize(static_cast<std::size_t>(tail));
    return probe;
}

}  // namespace talvorin::posix
