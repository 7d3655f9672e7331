#include "common/memorybudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "common/workers.h"

namespace talvorin {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// scrypt with r = 8 holds 128 * 8 * 2^factor bytes.
constexpr std::uint64_t scryptBytes(int factor)
{
    return std::uint64_t{128} * 8 << factor;
}

// How many of `bytes` each are admitted at once, asked one after another
// without waiting.
unsigned admittedAtOnce(MemoryBudget& budget, std::uint64_t bytes, unsigned asked)
{
    std::vector<MemoryBudget::Lease> held;
    for (unsigned i = 0; i < asked; ++i) {
        MemoryBudget::Lease lease = budget.tryTake(bytes);
        if (lease.held())
            held.push_back(std::move(lease));
    }
    return static_cast<unsigned>(held.size());
}

TEST(MemoryBudget, AdmitsWhatFitsInTheMemoryAndTheCores)
{
    struct Case {
        std::uint64_t memory;  // the machine's, a quarter of it the capacity
        unsigned cores;
        int factor;
        unsigned expected;
    };
    const Case cases[] = {
        {8192 * kMiB, 8, 19, 4},   // 2 GiB of 512 MiB each
        {8192 * kMiB, 2, 19, 2},   // the cores before the memory
        {8192 * kMiB, 16, 18, 8},  // 256 MiB each
        {4096 * kMiB, 8, 22, 1},   // 4 GiB, more than the quarter: alone
        {4096 * kMiB, 8, 20, 1},   // exactly the quarter: one
        {0, 8, 10, 1},             // memory unknown: one at a time
    };
    for (const Case& c : cases) {
        MemoryBudget budget(c.memory / 4, c.cores);
        EXPECT_EQ(admittedAtOnce(budget, scryptBytes(c.factor), 20), c.expected)
            << c.memory / kMiB << " MiB, " << c.cores << " cores, 2^" << c.factor;
        // Every lease given back: the same again.
        EXPECT_EQ(admittedAtOnce(budget, scryptBytes(c.factor), 20), c.expected);
    }
}

TEST(MemoryBudget, ALargeRequestRunsAloneAndSmallOnesWaitForIt)
{
    MemoryBudget budget(1024 * kMiB, 8);
    MemoryBudget::Lease large = budget.tryTake(4096 * kMiB);
    ASSERT_TRUE(large.held());
    EXPECT_FALSE(budget.tryTake(kMiB).held());
    large.release();
    MemoryBudget::Lease small = budget.tryTake(512 * kMiB);
    ASSERT_TRUE(small.held());
    // Beside a small one a large one waits, however little is held.
    EXPECT_FALSE(budget.tryTake(4096 * kMiB).held());
    const MemoryBudget::Lease second = budget.tryTake(512 * kMiB);
    EXPECT_TRUE(second.held());
    // A lease moved keeps its place; the moved-from one holds nothing.
    MemoryBudget::Lease moved = std::move(small);
    EXPECT_FALSE(small.held());
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(budget.tryTake(512 * kMiB).held());
}

TEST(MemoryBudget, ThreadsThatWaitAreLetInAsOthersFinish)
{
    MemoryBudget budget(2 * scryptBytes(19), 16);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    parallelFor(12, 12, 1, [&](std::size_t) {
        const MemoryBudget::Lease lease = budget.take(scryptBytes(19));
        const int now = ++inside;
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        std::vector<std::uint8_t> work(4096, 1);  // something to do while held
        --inside;
    });
    EXPECT_EQ(budget.admitted(), 12u);
    EXPECT_LE(most.load(), 2);
    EXPECT_LE(budget.mostHeld(), 2u);
}

}  // namespace
}  // namespace talvorin
