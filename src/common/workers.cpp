#include "common/workers.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace talvorin {

unsigned availableCores()
{
    return std::max(std::thread::hardware_concurrency(), 1u);
}

int currentThreadId()
{
    return static_cast<int>(::syscall(SYS_gettid));
}

bool yieldProcessorToOthers()
{
    // Linux keeps the nice value per thread; PRIO_PROCESS with a tid names one.
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId()), 19) == 0;
}

Workers::~Workers()
{
    requestStop();
    for (std::thread& t : threads_)
        t.join();
    threads_.clear();
    if (failure_ && std::uncaught_exceptions() == 0)
        std::terminate();
}

void Workers::start(std::function<void()> work, unsigned count)
{
    threads_.reserve(threads_.size() + count);
    for (unsigned i = 0; i < count; ++i)
        threads_.emplace_back([this, work] { runHere(work); });
}

bool Workers::tryStart(const std::function<void()>& work, unsigned count)
{
    try {
        start(work, count);
    } catch (const std::system_error&) {
        // Fewer threads than asked for still do all the work.
    }
    return started();
}

void Workers::startOrRunHere(const std::function<void()>& work, unsigned count)
{
    if (!tryStart(work, count))
        runHere(work);
}

void Workers::runHere(const std::function<void()>& work)
{
    try {
        work();
    } catch (...) {
        fail(std::current_exception());
    }
}

void Workers::fail(std::exception_ptr e)
{
    {
        std::lock_guard lock(mutex_);
        if (!failure_)
            failure_ = std::move(e);
    }
    requestStop();
}

void Workers::requestStop()
{
    if (stop_.exchange(true, std::memory_order_acq_rel))
        return;
    if (wake_)
        wake_();
}

void Workers::joinIfStopping(std::unique_lock<std::mutex>& lock)
{
    if (!stopping())
        return;
    lock.unlock();
    join();
    lock.lock();
}

void Workers::join()
{
    for (std::thread& t : threads_)
        t.join();
    threads_.clear();
    std::exception_ptr failure;
    {
        std::lock_guard lock(mutex_);
        failure = std::exchange(failure_, nullptr);
    }
    stop_.store(false, std::memory_order_release);
    if (failure)
        std::rethrow_exception(failure);
}

void Workers::stop()
{
    requestStop();
    join();
}

void parallelFor(std::size_t count, unsigned threads, std::size_t grain,
                 const std::function<void(std::size_t)>& each)
{
    grain = std::max<std::size_t>(grain, 1);
    const std::size_t wanted = std::min<std::size_t>(std::max(threads, 1u), (count + grain - 1) / grain);
    Workers helpers;
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        for (std::size_t from; !helpers.stopping() && (from = next.fetch_add(grain, std::memory_order_relaxed)) < count;)
            for (std::size_t i = from, to = std::min(count, from + grain); i < to; ++i)
                each(i);
    };
    if (wanted > 1)
        helpers.tryStart(run, static_cast<unsigned>(wanted - 1));
    helpers.runHere(run);
    helpers.join();
}

WorkerPool::WorkerPool(unsigned threads)
    : threads_([this] {
          std::lock_guard lock(mutex_);
          work_.notify_all();
      })
{
    if (threads > 1)
        threads_.tryStart([this] { loop(); }, threads - 1);
}

WorkerPool::~WorkerPool()
{
    threads_.requestStop();
}

void WorkerPool::run(std::size_t count, const std::function<void(std::size_t)>& work)
{
    {
        std::lock_guard lock(mutex_);
        work_fn_ = &work;
        count_ = count;
        next_.store(0);
        failure_ = nullptr;
        ++round_;
    }
    work_.notify_all();
    drain();
    std::exception_ptr failure;
    {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return busy_ == 0; });
        work_fn_ = nullptr;
        failure = std::exchange(failure_, nullptr);
    }
    if (failure)
        std::rethrow_exception(failure);
}

// After a throw the round's other indices are skipped.
void WorkerPool::drain()
{
    try {
        for (std::size_t i; (i = next_.fetch_add(1)) < count_;)
            (*work_fn_)(i);
    } catch (...) {
        next_.store(count_);
        std::lock_guard lock(mutex_);
        if (!failure_)
            failure_ = std::current_exception();
    }
}

void WorkerPool::loop()
{
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [&] { return threads_.stopping() || round_ != seen; });
            if (threads_.stopping())
                return;
            seen = round_;
            // The caller takes indices too, and once it has taken the last
            // it waits only for those already in: a late one joins no more.
            if (next_.load() >= count_)
                continue;
            ++busy_;
        }
        drain();
        std::lock_guard lock(mutex_);
        if (--busy_ == 0)
            done_.notify_one();
    }
}

}  // namespace talvorin
