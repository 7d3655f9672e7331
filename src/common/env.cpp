/*
 * Passes each file operation straight to the system call and returns its result with errno as the
 * call left it, so retrying after EINTR or a short write is up to the caller. Only linkFd decides
 * anything itself, trying a second route when the first fails with ENOENT. Code that needs no
 * substitute gets the one shared object from systemEnv.
 */
#include "common/env.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace talvorin {

ssize_t SystemEnv::write(int fd, const void* buf, size_t count) { return ::write(fd, buf, count); }
int SystemEnv::fsync(int fd) { return ::fsync(fd); }
int SystemEnv::fdatasync(int fd) { return ::fdatasync(fd); }
int SystemEnv::syncfs(int fd) { return ::syncfs(fd); }
int SystemEnv::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int SystemEnv::openAt(int dirfd, const char* name, int flags, mode_t mode)
{
    return ::openat(dirfd, name, flags, mode);
}
// No mode is passed on, so `flags` must hold neither O_CREAT nor O_TMPFILE.
int SystemEnv::openToRead(const char* path, int flags) { return ::open(path, flags); }
int SystemEnv::close(int fd) { return ::close(fd); }
int SystemEnv::flock(int fd, int operation) { return ::flock(fd, operation); }
// AT_EMPTY_PATH skips a walk through /proc, but older kernels grant it
// only with privilege (ENOENT without): then through /proc, as any user may.
int SystemEnv::linkFd(int fd, const char* to)
{
    if (::linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH) == 0)
        return 0;
    // EEXIST and other failures go back at once with errno intact.
    if (errno != ENOENT)
        return -1;
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    // The /proc entry is a symbolic link: without AT_SYMLINK_FOLLOW linkat would try to link that
    // entry itself, not the open file.
    return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, to, AT_SYMLINK_FOLLOW);
}
int SystemEnv::fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
int SystemEnv::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int SystemEnv::fremovexattr(int fd, const char* name) { return ::fremovexattr(fd, name); }
int SystemEnv::fsetxattr(int fd, const char* name, const void* value, size_t size, int flags)
{
    return ::fsetxattr(fd, name, value, size, flags);
}
int SystemEnv::rename(const char* from, const char* to) { return ::rename(from, to); }
int SystemEnv::renameNoReplace(const char* from, const char* to)
{
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
int SystemEnv::link(const char* from, const char* to) { return ::link(from, to); }
int SystemEnv::unlink(const char* path) { return ::unlink(path); }

Env& systemEnv()
{
    static SystemEnv env;
    return env;
}

}  // namespace talvorin
