#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Every thread of the program starts here. A thread that throws does not end
// the program: its exception is kept, the others are asked to stop, and it
// comes out of join() on the thread that owns them, as if it had been thrown
// there.
namespace talvorin {

// The machine's cores, at least 1.
unsigned availableCores();

// The calling thread's id in the kernel (its tid), as getpriority and
// sched_getscheduler take it.
int currentThreadId();

// Leaves the processor to other programs for the rest of the calling
// thread's life: the lowest priority (nice 19) for this thread alone, and
// for the threads it starts later, which inherit it. False when the system
// refused.
bool yieldProcessorToOthers();

// Threads started and ended together. Each runs its function to its end.
//
// A stop is asked for by requestStop(), by the destructor, or by a thread
// that threw. Loops that wait on a condition of their owner's look at
// stopping() in their wait, and the owner gives a `wake` that notifies those
// conditions with their mutex held, so that no wait misses the stop.
class Workers {
public:
    Workers() = default;
    explicit Workers(std::function<void()> wake) : wake_(std::move(wake)) {}
    // Asks for a stop and waits for every thread. An exception that join()
    // has not passed on ends the program then, as it would have on its own
    // thread, unless another is already on its way.
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Starts `count` threads running `work` (a copy each). Throws
    // std::system_error when the system has no thread to give; those
    // already started keep running.
    void start(std::function<void()> work, unsigned count = 1);
    // start(), but where the system has no thread to give, as many as it
    // gave; false when the group then has none, so that the caller does the
    // work itself.
    bool tryStart(const std::function<void()>& work, unsigned count = 1);
    // start(), but where the system has no thread to give at all, `work`
    // runs once on the calling thread instead (as runHere): fewer threads
    // than asked for still do all the work.
    void startOrRunHere(const std::function<void()>& work, unsigned count);
    // Runs `work` on the calling thread as one of these: what it throws is
    // kept for join() and stops the others.
    void runHere(const std::function<void()>& work);

    bool started() const noexcept { return !threads_.empty(); }
    std::size_t size() const noexcept { return threads_.size(); }

    void requestStop();
    bool stopping() const noexcept { return stop_.load(std::memory_order_acquire); }
    // For an owner waiting under `lock` on a condition that also wakes on a
    // stop: once stopping, lets go of the lock and joins, so that what a
    // thread threw comes out here; takes the lock back if none did.
    void joinIfStopping(std::unique_lock<std::mutex>& lock);

    // Waits for every thread, then throws the first exception any of them
    // threw. The group is then empty, not stopping, and may start again.
    void join();
    // requestStop(), then join().
    void stop();

private:
    void fail(std::exception_ptr e);

    std::vector<std::thread> threads_;
    std::function<void()> wake_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::exception_ptr failure_;
};

// Runs each(i) for every i below count, on this thread and up to threads - 1
// others, taking `grain` indices at a time. Once one call throws no index is
// begun, and the first exception comes out here when all have stopped.
void parallelFor(std::size_t count, unsigned threads, std::size_t grain,
                 const std::function<void(std::size_t)>& each);

// parallelFor's rounds on threads kept between them, for work that comes in
// many small rounds (a codec's chunks, a piece at a time), where starting
// threads for each round would cost more than the round.
class WorkerPool {
public:
    // `threads` in all, the caller's among them.
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs work(i) for every i below count, on the pool and this thread;
    // throws what a call threw, once the round has ended.
    void run(std::size_t count, const std::function<void(std::size_t)>& work);

private:
    void drain();
    void loop();

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    const std::function<void(std::size_t)>* work_fn_ = nullptr;
    std::size_t count_ = 0;
    std::atomic<std::size_t> next_{0};
    // Helpers working on the round. One that wakes once every index is
    // taken joins no round, so a round never waits for a late thread.
    std::size_t busy_ = 0;
    std::uint64_t round_ = 0;
    std::exception_ptr failure_;  // the round's first
    Workers threads_;  // last: they use the members above
};

}  // namespace talvorin
