#include "common/env.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace talvorin {

ssize_t SystemEnv::write(int fd, const void* buf, size_t count) { return ::write(fd, buf, count); }
int SystemEnv::fsync(int fd) { return ::fsync(fd); }
int SystemEnv::fdatasync(int fd) { return ::fdatasync(fd); }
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
