#include "common/posixfile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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

int UniqueFd::close(Env& env) noexcept
{
    const int fd = release();
    return fd >= 0 && env.close(fd) != 0 ? errno : 0;
}

int UniqueFd::close() noexcept
{
    return close(systemEnv());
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

bool readToEnd(int fd, std::string& out, std::size_t limit)
{
    char buf[65536];
    while (out.size() < limit) {
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - out.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

bool writeFull(int fd, std::string_view text)
{
    return writeFull(systemEnv(), fd, text.data(), text.size());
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

void reserveDescriptors(int count)
{
    rlimit open{};
    if (count < 2 || ::getrlimit(RLIMIT_NOFILE, &open) != 0)
        return;
    if (open.rlim_cur != RLIM_INFINITY)
        count = static_cast<int>(std::min<rlim_t>(static_cast<rlim_t>(count), open.rlim_cur));
    UniqueFd probe(::open("/", O_PATH | O_CLOEXEC));
    if (!probe.valid())
        return;
    // The lowest free descriptor from count - 1 up: the table must reach it.
    UniqueFd high(::fcntl(probe.get(), F_DUPFD_CLOEXEC, count - 1));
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

Status writeNewFile(Env& env, const fs::path& path, std::string_view bytes, mode_t mode)
{
    UniqueFd fd(env.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd.valid())
        return Status::system(errno);
    // The umask may have taken bits from `mode`: set them as asked.
    int err = 0;
    if (env.fchmod(fd.get(), mode) != 0 || !writeFull(env, fd.get(), bytes.data(), bytes.size()) ||
        env.fsync(fd.get()) != 0)
        err = errno;
    if (const int closed = fd.close(env); err == 0)
        err = closed;
    if (err != 0) {
        (void)env.unlink(path.c_str());
        return Status::system(err);
    }
    syncDirectory(env, path.parent_path());
    return Status::ok();
}

Result<InputFile> openRegularInput(const fs::path& path, Links links, Env& env)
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
    in.fd = UniqueFd(env.openToRead(path.c_str(), flags));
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
        if (n == 0)
            break;  // most files have none: no second call to read an empty list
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
    // Only a folder's default ACL gives a new file one; removing none would
    // still cost a journalled update of the file.
    if (!hasAcl && ::fgetxattr(to, kAclXattr, nullptr, 0) >= 0 && env.fremovexattr(to, kAclXattr) != 0 &&
        errno != ENODATA && errno != ENOTSUP)
        return Status::system(errno);
    return Status::ok();
}

namespace {

// What a chown that cannot be done reports: no privilege, or a file system
// without owners.
bool ownerNotKept(int err)
{
    return err == EPERM || err == ENOSYS || err == EOPNOTSUPP;
}

// Gives `to` the owner and group of `old` where the caller may. Without
// privilege another user's owner stays the caller's, but the group is kept
// where the caller belongs to it. Whether `to` has old's group now.
Result<bool> adoptOwner(Env& env, const struct stat& old, int to)
{
    struct stat now{};
    if (::fstat(to, &now) != 0)
        return Status::system(errno);
    if (now.st_uid == old.st_uid && now.st_gid == old.st_gid)
        return true;
    if (env.fchown(to, old.st_uid, old.st_gid) == 0)
        return true;
    if (!ownerNotKept(errno))
        return Status::system(errno);
    if (now.st_gid != old.st_gid && env.fchown(to, static_cast<uid_t>(-1), old.st_gid) != 0 && !ownerNotKept(errno))
        return Status::system(errno);
    if (::fstat(to, &now) != 0)
        return Status::system(errno);
    return now.st_gid == old.st_gid;
}

}  // namespace

// A file of the caller's own, as most are, needs no chown, and its bits
// often already match once the ACL is copied: each change skipped is a
// journalled inode update saved.
Status adoptAttributes(Env& env, int from, const struct stat& old, int to, bool sync)
{
    const auto groupKept = adoptOwner(env, old, to);
    if (!groupKept)
        return groupKept.status();
    if (Status s = copyExtendedAttributes(env, from, to); !s)
        return s;
    // Looked at after the ACL copy, which sets the group bits from its mask;
    // set after the chown, which clears set-id bits. The group's bits (and
    // set-group-id) never pass to a group other than the file's.
    mode_t mode = old.st_mode & 07777;
    if (!groupKept.value())
        mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
    struct stat now{};
    const bool sameMode = ::fstat(to, &now) == 0 && (now.st_mode & 07777) == mode;
    if ((!sameMode && env.fchmod(to, mode) != 0) || (sync && env.fsync(to) != 0))
        return Status::system(errno);
    return Status::ok();
}

namespace {
std::string frozenFlag(int fd);
}  // namespace

Status writeRefusal(const fs::path& path, const struct stat& st)
{
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        const int err = errno;
        // An immutable file refuses even root: a bare "OPERATION NOT
        // PERMITTED" would not say why, nor what lifts it.
        if (err == EPERM) {
            const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (const std::string flag = frozenFlag(fd.get()); !flag.empty())
                return Status::error("THIS FILE IS " + flag + " (chattr +" + (flag == "IMMUTABLE" ? "i" : "a") +
                                     "), SO IT CANNOT BE REPLACED; chattr -" + (flag == "IMMUTABLE" ? "i" : "a") +
                                     ", AS ROOT, LIFTS IT.");
        }
        return Status::system(err);
    }
    if ((st.st_mode & 0222) == 0)
        return Status::system(EACCES);
    return Status::ok();
}

namespace {

// "APPEND-ONLY", "IMMUTABLE", or empty for an entry that may be renamed
// and removed (or whose file system has no such flags).
std::string frozenFlag(int fd)
{
    int flags = 0;
    if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        return {};
    if (flags & FS_IMMUTABLE_FL)
        return "IMMUTABLE";
    if (flags & FS_APPEND_FL)
        return "APPEND-ONLY";
    return {};
}

// The same for a folder by its name. Where the file system reports the two
// flags through statx, one call does what an open, an ioctl and a close do:
// every file of a command looks at its folder.
std::string frozenFlag(const fs::path& dir)
{
    constexpr std::uint64_t kBoth = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    struct statx st{};
    if (::statx(AT_FDCWD, dir.c_str(), 0, STATX_TYPE, &st) == 0 && (st.stx_attributes_mask & kBoth) == kBoth &&
        S_ISDIR(st.stx_mode)) {
        if (st.stx_attributes & STATX_ATTR_IMMUTABLE)
            return "IMMUTABLE";
        if (st.stx_attributes & STATX_ATTR_APPEND)
            return "APPEND-ONLY";
        return {};
    }
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return frozenFlag(fd.get());
}

}  // namespace

Status frozenFolderRefusal(const fs::path& dir)
{
    const fs::path shown = dir.empty() ? fs::path(".") : dir;
    const std::string flag = frozenFlag(shown);
    if (flag.empty())
        return Status::ok();
    return Status::error("THE FOLDER " + shown.string() + " IS " + flag +
                         ": NO FILE IN IT CAN BE RENAMED OR REMOVED.");
}

Status frozenFileRefusal(int fd)
{
    const std::string flag = frozenFlag(fd);
    if (flag.empty())
        return Status::ok();
    return Status::error("THIS FILE IS " + flag + ", SO IT CANNOT BE REPLACED.");
}

Result<FileProbe> probeFile(const fs::path& path)
{
    auto in = openRegularInput(path);
    if (!in)
        return in.status();
    return probeDescriptor(in.value().fd.get(), static_cast<std::uint64_t>(in.value().info.st_size));
}

Result<FileProbe> probeDescriptor(int fd, std::uint64_t length, off_t base)
{
    FileProbe probe;
    probe.length = length;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(probe.length, kProbeBytes));
    probe.head.resize(n);
    probe.tail.resize(n);
    const ssize_t head = preadFull(fd, probe.head.data(), n, base);
    if (head < 0)
        return Status::system(errno);
    const ssize_t tail = preadFull(fd, probe.tail.data(), n, base + static_cast<off_t>(probe.length - n));
    if (tail < 0)
        return Status::system(errno);
    // A file that shrank meanwhile gives what is left.
    probe.head.resize(static_cast<std::size_t>(head));
    probe.tail.resize(static_cast<std::size_t>(tail));
    return probe;
}

}  // namespace talvorin::posix
