#pragma once

#include <fcntl.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "common/workers.h"
#include "support/faultenv.h"

namespace talvorin::testing {

// The real calls, but each file's job is held at its first write until the
// window has let it go: a job that never yields, as long as the test wants
// it. It notes the thread it ran on and that thread's priority.
class HeldEnv : public FaultEnv {
public:
    int open(const char* p, int flags, mode_t mode) override
    {
        // A job's output: the next file's job has begun. A name made right
        // after an anonymous output, before it is written, is that job's
        // room for its temp name, not another job. A job that writes a file
        // over in place begins where it opens that file for writing.
        const bool anonymous = (flags & O_TMPFILE) == O_TMPFILE;
        const bool overwrite = holdsOverwrites_ && (flags & O_ACCMODE) != O_RDONLY;
        if (anonymous || (flags & O_CREAT) || overwrite) {
            std::lock_guard lock(mutex_);
            if (anonymous || !anonymousUnwritten_) {
                ++begun_;
                heldAt_ = 0;
            }
            anonymousUnwritten_ = anonymous;
        }
        return FaultEnv::open(p, flags, mode);
    }
    ssize_t write(int fd, const void* buf, size_t n) override
    {
        std::unique_lock lock(mutex_);
        anonymousUnwritten_ = false;
        if (heldAt_ != begun_ || holdsEachWrite_) {
            heldAt_ = begun_;
            hold(lock);
        }
        lock.unlock();
        return FaultEnv::write(fd, buf, n);
    }
    int unlink(const char* p) override
    {
        std::unique_lock lock(mutex_);
        if (holdsUnlinks_) {
            ++begun_;
            heldAt_ = begun_;
            hold(lock);
        }
        lock.unlock();
        return FaultEnv::unlink(p);
    }

    // Also holds a job that writes an existing file over in place (a wipe).
    void holdOverwrites()
    {
        std::lock_guard lock(mutex_);
        holdsOverwrites_ = true;
    }
    // Holds at every write, not only a file's first: a job in the middle of
    // its file.
    void holdEachWrite()
    {
        std::lock_guard lock(mutex_);
        holdsEachWrite_ = true;
    }
    // Holds each delete, each one a file of its own (a delete command).
    void holdUnlinks()
    {
        std::lock_guard lock(mutex_);
        holdsUnlinks_ = true;
    }

    // The file (counting from 1) whose job is held now; 0: none.
    int held()
    {
        std::lock_guard lock(mutex_);
        return released_ >= holds_ ? 0 : held_;
    }
    // How many holds there have been, the one now included.
    int holds()
    {
        std::lock_guard lock(mutex_);
        return holds_;
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = holds_;
        changed_.notify_all();
    }
    int thread()
    {
        std::lock_guard lock(mutex_);
        return thread_;
    }
    int nice()
    {
        std::lock_guard lock(mutex_);
        return nice_;
    }
    bool stuck()
    {
        std::lock_guard lock(mutex_);
        return stuck_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int begun_ = 0;
    bool anonymousUnwritten_ = false;
    int heldAt_ = 0;
    int held_ = 0;
    int holds_ = 0;
    int released_ = 0;
    int thread_ = 0;
    int nice_ = 0;
    bool stuck_ = false;
    bool holdsOverwrites_ = false;
    bool holdsEachWrite_ = false;
    bool holdsUnlinks_ = false;

    // Waits, with the lock, until the window lets this hold go.
    void hold(std::unique_lock<std::mutex>& lock)
    {
        const int mine = ++holds_;
        held_ = begun_;
        thread_ = currentThreadId();
        nice_ = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread_));
        changed_.notify_all();
        // Not a time limit on the job: a test that never lets go fails
        // instead of hanging.
        if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return released_ >= mine; }))
            stuck_ = true;
    }
};

}  // namespace talvorin::testing
