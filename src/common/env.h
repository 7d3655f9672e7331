#pragma once

#include <sys/types.h>

namespace talvorin {

// The system calls through which file jobs change what is on disk, and the
// open of the look a command takes at each file before it begins. Jobs take
// an Env so that a test can make any one of them fail, and so run the
// disk-full, read-only and crash-in-the-middle paths on every machine.
// Each call keeps the POSIX promise of its namesake: on failure it returns
// -1 and sets errno, and nothing else is reported.
class Env {
public:
    virtual ~Env() = default;

    virtual ssize_t write(int fd, const void* buf, size_t count) = 0;
    virtual int fsync(int fd) = 0;
    virtual int fdatasync(int fd) = 0;
    // Writes back the whole file system that holds `fd`.
    virtual int syncfs(int fd) = 0;
    // open(2) with a mode, for every open for writing: the job's temporary
    // output (O_TMPFILE or a name), backups, the notepad's files, a new key
    // file, the file a wipe overwrites.
    virtual int open(const char* path, int flags, mode_t mode) = 0;
    // openat(2), for the opens a walk through folders makes relative to the
    // folder that holds what it opens.
    virtual int openAt(int dirfd, const char* name, int flags, mode_t mode) = 0;
    // open(2) of an existing file to read, for the look at a file's format:
    // the one call a command makes for each of its files before it asks
    // anything, slow on a slow disk.
    virtual int openToRead(const char* path, int flags) = 0;
    // close(2) of a file written through these calls. Its failure can be the
    // first sign that the data did not reach the disk: callers check it.
    virtual int close(int fd) = 0;
    // flock(2): the lock a job holds on its temporary output.
    virtual int flock(int fd, int operation) = 0;
    // Gives the file open as `fd` (an O_TMPFILE file) the name `to`;
    // EEXIST when the name is taken.
    virtual int linkFd(int fd, const char* to) = 0;
    virtual int fchown(int fd, uid_t owner, gid_t group) = 0;
    virtual int fchmod(int fd, mode_t mode) = 0;
    virtual int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) = 0;
    virtual int fremovexattr(int fd, const char* name) = 0;
    virtual int rename(const char* from, const char* to) = 0;
    // rename that fails with EEXIST instead of replacing `to`
    // (renameat2 with RENAME_NOREPLACE).
    virtual int renameNoReplace(const char* from, const char* to) = 0;
    virtual int link(const char* from, const char* to) = 0;
    virtual int unlink(const char* path) = 0;
};

// The calls themselves.
class SystemEnv : public Env {
public:
    ssize_t write(int fd, const void* buf, size_t count) override;
    int fsync(int fd) override;
    int fdatasync(int fd) override;
    int syncfs(int fd) override;
    int open(const char* path, int flags, mode_t mode) override;
    int openAt(int dirfd, const char* name, int flags, mode_t mode) override;
    int openToRead(const char* path, int flags) override;
    int close(int fd) override;
    int flock(int fd, int operation) override;
    int linkFd(int fd, const char* to) override;
    int fchown(int fd, uid_t owner, gid_t group) override;
    int fchmod(int fd, mode_t mode) override;
    int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) override;
    int fremovexattr(int fd, const char* name) override;
    int rename(const char* from, const char* to) override;
    int renameNoReplace(const char* from, const char* to) override;
    int link(const char* from, const char* to) override;
    int unlink(const char* path) override;
};

// A shared SystemEnv; it holds no state, so sharing it is safe.
Env& systemEnv();

}  // namespace talvorin
