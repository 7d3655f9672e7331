/*
 * Exercises the helpers that run work on other threads: a Workers group, parallelFor, a WorkerPool
 * and runAside. Several bodies wait for the very event under test, such as a stop or a yield, so
 * if it never comes the test hangs instead of passing by luck. A throw on another thread is
 * expected to reach the caller, and the group and the pool must be usable again afterwards.
 */
#include "common/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

#include "common/aside.h"

namespace talvorin {
namespace {

TEST(Workers, AThrowOnAWorkerComesOutOfJoinAndStopsTheOthers)
{
    std::mutex mutex;
    std::condition_variable wakeUp;
    Workers workers([&] {
        // Waiters check stopping() under this mutex. Without the lock the notification could fall
        // between a waiter's check and its sleep, and that waiter would never wake.
        std::lock_guard lock(mutex);
        wakeUp.notify_all();
    });
    // Three wait for a stop that only the fourth's throw asks for.
    std::atomic<int> stopped{0};
    workers.start(
        [&] {
            std::unique_lock lock(mutex);
            // The predicate is checked before sleeping, so a thread that gets here after the stop
            // does not wait at all.
            wakeUp.wait(lock, [&] { return workers.stopping(); });
            ++stopped;
        },
        3);
    workers.start([] { throw std::runtime_error("disk gone"); });
    try {
        workers.join();
        FAIL() << "join did not rethrow";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "disk gone");
    }
    // All three are counted as soon as join has thrown, so it waits for every thread before it
    // rethrows.
    EXPECT_EQ(stopped.load(), 3);
    // Joined, the group starts afresh.
    EXPECT_FALSE(workers.stopping());
    EXPECT_FALSE(workers.started());
    std::atomic<int> ran{0};
    // The earlier exception must be gone too, or the second join would throw it again.
    workers.start([&] { ++ran; }, 2);
    workers.join();
    EXPECT_EQ(ran.load(), 2);
}

TEST(Workers, TheDestructorStopsAndJoinsALoopThatWaitsForIt)
{
    std::mutex mutex;
    std::condition_variable wakeUp;
    // A plain bool is enough: it is read only after the destructor has joined the thread that
    // writes it.
    bool ended = false;
    {
        // Declared after the mutex and the condition variable, which its callback and loop use, so
        // it is gone before they are. Leaving the block is the only request to stop.
        Workers workers([&] {
            std::lock_guard lock(mutex);
            wakeUp.notify_all();
        });
        workers.start([&] {
            std::unique_lock lock(mutex);
            wakeUp.wait(lock, [&] { return workers.stopping(); });
            ended = true;
        });
    }
    EXPECT_TRUE(ended);
}

TEST(Workers, ParallelForRunsEveryIndexOnce)
{
    // The cases cover an empty range, a last chunk cut short (1000 is 62 chunks of 16 and 8 over),
    // an exact split (1001 is 143 times 7), and zero for both threads and grain, which must still
    // run all five.
    for (const auto& [count, threads, grain] : std::vector<std::tuple<std::size_t, unsigned, std::size_t>>{
             {0, 4, 1}, {1, 4, 1}, {1000, 1, 16}, {1000, 8, 16}, {1001, 8, 7}, {5, 0, 0}}) {
        std::vector<std::atomic<int>> runs(count);
        parallelFor(count, threads, grain, [&](std::size_t i) { ++runs[i]; });
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(runs[i].load(), 1) << "index " << i << " of " << count;
    }
}

TEST(Workers, ParallelForStopsAfterAThrowAndRethrowsIt)
{
    constexpr std::size_t kCount = 100000;
    std::atomic<std::size_t> ran{0};
    std::atomic<bool> thrown{false};
    EXPECT_THROW(parallelFor(kCount, 4, 1,
                             [&](std::size_t i) {
                                 ++ran;
                                 if (i == 10) {
                                     thrown = true;
                                     throw std::runtime_error("bad index");
                                 }
                                 // A loaded machine may hold the throwing worker back; the
                                 // others must not finish the whole range meanwhile.
                                 if (i > 10) {
                                     while (!thrown)
                                         std::this_thread::yield();
                                     // The flag is set just before the throw, so the others could
                                     // still race ahead before the stop takes effect. At 1 ms an
                                     // index, three threads would need over 30 seconds for the
                                     // range, which leaves ample time.
                                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                 }
                             }),
                 std::runtime_error);
    EXPECT_LT(ran.load(), kCount);
}

TEST(Workers, APoolRethrowsARoundsThrowAndGoesOn)
{
    WorkerPool pool(4);
    std::vector<std::atomic<int>> runs(64);
    EXPECT_THROW(pool.run(runs.size(),
                          [&](std::size_t i) {
                              // Throws before counting, and other indices may or may not have run,
                              // so the counts of this round are not checked.
                              if (i == 3)
                                  throw std::runtime_error("chunk");
                              ++runs[i];
                          }),
                 std::runtime_error);
    // The same pool is used for every round, so an index left over from the throw or from an
    // earlier round would show as a count other than 1.
    for (int round = 0; round < 50; ++round) {
        for (auto& r : runs)
            r = 0;
        pool.run(runs.size(), [&](std::size_t i) { ++runs[i]; });
        for (std::size_t i = 0; i < runs.size(); ++i)
            ASSERT_EQ(runs[i].load(), 1) << "round " << round << ", index " << i;
    }
}

TEST(Workers, RunAsideYieldsWhileItWorksAndPassesOnItsResultOrThrow)
{
    // The work ends only once the caller has yielded: it runs elsewhere.
    std::atomic<bool> yielded{false};
    const std::function<void()> yield = [&] { yielded = true; };
    EXPECT_EQ(runAside(yield,
                       [&] {
                           while (!yielded.load())
                               std::this_thread::yield();
                           return 42;
                       }),
              42);
    // The lambda only throws, so its result type has to be spelled out; it would otherwise be
    // void.
    EXPECT_THROW(runAside(yield, []() -> int { throw std::runtime_error("kdf"); }), std::runtime_error);
    // Without a yield it runs here.
    const auto here = std::this_thread::get_id();
    EXPECT_TRUE(runAside({}, [&] { return std::this_thread::get_id() == here; }));
}

}  // namespace
}  // namespace talvorin
