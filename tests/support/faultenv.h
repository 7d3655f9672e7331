#pragma once

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

#include "common/env.h"

namespace talvorin::testing {

// The real system calls, except that the nth call of a chosen kind fails
// with a chosen errno, as a full, read-only or failing disk would. A batch
// commits on a thread of its own while the loop goes on: the counts are
// shared by both.
class FaultEnv : public SystemEnv {
public:
    enum class Call {
        Write, Fsync, Fdatasync, Syncfs, Open, OpenAt, Close, Flock, LinkFd, Fchown, Fchmod, Fsetxattr, Fremovexattr,
        Rename, RenameNoReplace, Link, Unlink,
    };

    FaultEnv() = default;
    // A test may start its next case on a fresh one, assigned over the old.
    FaultEnv(const FaultEnv& other) : SystemEnv(other) { *this = other; }
    FaultEnv& operator=(const FaultEnv& other)
    {
        if (this != &other) {
            std::scoped_lock lock(mutex_, other.mutex_);
            faults_ = other.faults_;
            from_ = other.from_;
            counts_ = other.counts_;
        }
        return *this;
    }

    // Counting from 1. A call can be given several failures.
    FaultEnv& failOn(Call call, int nth, int err)
    {
        std::lock_guard lock(mutex_);
        faults_[{call, nth}] = err;
        return *this;
    }
    // Every call of that kind from the nth on fails.
    FaultEnv& failFrom(Call call, int nth, int err)
    {
        std::lock_guard lock(mutex_);
        from_[call] = {nth, err};
        return *this;
    }
    int calls(Call call) const
    {
        std::lock_guard lock(mutex_);
        auto it = counts_.find(call);
        return it == counts_.end() ? 0 : it->second;
    }

    ssize_t write(int fd, const void* buf, size_t n) override
    {
        return fails(Call::Write) ? -1 : SystemEnv::write(fd, buf, n);
    }
    int fsync(int fd) override { return fails(Call::Fsync) ? -1 : SystemEnv::fsync(fd); }
    int fdatasync(int fd) override { return fails(Call::Fdatasync) ? -1 : SystemEnv::fdatasync(fd); }
    int syncfs(int fd) override { return fails(Call::Syncfs) ? -1 : SystemEnv::syncfs(fd); }
    int open(const char* p, int flags, mode_t mode) override
    {
        return fails(Call::Open) ? -1 : SystemEnv::open(p, flags, mode);
    }
    int openAt(int dirfd, const char* name, int flags, mode_t mode) override
    {
        return fails(Call::OpenAt) ? -1 : SystemEnv::openAt(dirfd, name, flags, mode);
    }
    // A failed close still lets the descriptor go, as close(2) does.
    int close(int fd) override
    {
        if (fails(Call::Close)) {
            const int err = errno;
            SystemEnv::close(fd);
            errno = err;
            return -1;
        }
        return SystemEnv::close(fd);
    }
    int flock(int fd, int op) override { return fails(Call::Flock) ? -1 : SystemEnv::flock(fd, op); }
    int linkFd(int fd, const char* to) override { return fails(Call::LinkFd) ? -1 : SystemEnv::linkFd(fd, to); }
    int fchown(int fd, uid_t u, gid_t g) override { return fails(Call::Fchown) ? -1 : SystemEnv::fchown(fd, u, g); }
    int fchmod(int fd, mode_t mode) override { return fails(Call::Fchmod) ? -1 : SystemEnv::fchmod(fd, mode); }
    int fremovexattr(int fd, const char* name) override
    {
        return fails(Call::Fremovexattr) ? -1 : SystemEnv::fremovexattr(fd, name);
    }
    int fsetxattr(int fd, const char* name, const void* v, size_t n, int flags) override
    {
        return fails(Call::Fsetxattr) ? -1 : SystemEnv::fsetxattr(fd, name, v, n, flags);
    }
    int rename(const char* a, const char* b) override { return fails(Call::Rename) ? -1 : SystemEnv::rename(a, b); }
    int renameNoReplace(const char* a, const char* b) override
    {
        return fails(Call::RenameNoReplace) ? -1 : SystemEnv::renameNoReplace(a, b);
    }
    int link(const char* a, const char* b) override { return fails(Call::Link) ? -1 : SystemEnv::link(a, b); }
    int unlink(const char* p) override { return fails(Call::Unlink) ? -1 : SystemEnv::unlink(p); }

private:
    bool fails(Call call)
    {
        int err = 0;
        {
            std::lock_guard lock(mutex_);
            const int n = ++counts_[call];
            if (auto it = faults_.find({call, n}); it != faults_.end())
                err = it->second;
            else if (auto f = from_.find(call); f != from_.end() && n >= f->second.first)
                err = f->second.second;
        }
        if (err == 0)
            return false;
        errno = err;
        return true;
    }

    mutable std::mutex mutex_;
    std::map<std::pair<Call, int>, int> faults_;
    std::map<Call, std::pair<int, int>> from_;
    std::map<Call, int> counts_;
};

}  // namespace talvorin::testing
