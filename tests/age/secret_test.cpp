// Secrets: every size keeps its own bytes, on many threads at once, and a
// fresh one starts wiped whatever the memory held before.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "age/secret.h"
#include "common/workers.h"

using talvorin::age::Secret;

namespace {

// Sizes on both sides of the small secrets' slot, an empty one included.
constexpr std::size_t kSizes[] = {0, 1, 16, 32, 63, 64, 65, 200, 5000};

std::uint8_t mark(std::size_t owner, std::size_t i, std::size_t at)
{
    return static_cast<std::uint8_t>(owner * 31 + i * 7 + at + 1);
}

bool holds(const Secret& s, std::size_t owner, std::size_t i)
{
    for (std::size_t at = 0; at < s.size(); ++at)
        if (s.data()[at] != mark(owner, i, at))
            return false;
    return true;
}

}  // namespace

TEST(AgeSecrets, EachKeepsItsBytesBesideOthersOnManyThreads)
{
    constexpr std::size_t kThreads = 8, kEach = 300;
    std::vector<int> wrong(kThreads, 0);
    talvorin::parallelFor(kThreads, kThreads, 1, [&](std::size_t t) {
        for (int round = 0; round < 3; ++round) {
            std::vector<Secret> held;
            for (std::size_t i = 0; i < kEach; ++i) {
                Secret s(kSizes[i % std::size(kSizes)]);
                ASSERT_NE(s.data(), nullptr);
                // Fresh memory holds nothing of what an earlier secret left.
                wrong[t] += std::any_of(s.bytes().begin(), s.bytes().end(), [](std::uint8_t b) { return b != 0; });
                for (std::size_t at = 0; at < s.size(); ++at)
                    s.data()[at] = mark(t, i, at);
                held.push_back(std::move(s));
            }
            // Every third is moved over by the one after it, which is left
            // empty; what stays keeps its bytes.
            for (std::size_t i = 0; i + 1 < held.size(); i += 3)
                held[i] = std::move(held[i + 1]);
            for (std::size_t i = 0; i < held.size(); ++i) {
                if (i % 3 == 0)
                    wrong[t] += !holds(held[i], t, i + 1);
                else if (i % 3 == 1)
                    wrong[t] += !held[i].empty();
                else
                    wrong[t] += !holds(held[i], t, i);
            }
        }
    });
    for (std::size_t t = 0; t < kThreads; ++t)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST(AgeSecrets, ShrinkWipesTheTailAndMovesCarryTheBytes)
{
    for (const std::size_t size : kSizes) {
        if (size < 2)
            continue;
        Secret s(size);
        std::fill(s.bytes().begin(), s.bytes().end(), 0xA5);
        std::uint8_t* const tail = s.data() + size / 2;
        s.shrink(size / 2);
        EXPECT_EQ(s.size(), size / 2);
        EXPECT_TRUE(std::all_of(tail, tail + (size - size / 2), [](std::uint8_t b) { return b == 0; })) << size;
        Secret moved(std::move(s));
        EXPECT_EQ(moved.size(), size / 2);
        EXPECT_TRUE(std::all_of(moved.bytes().begin(), moved.bytes().end(), [](std::uint8_t b) { return b == 0xA5; }));
        EXPECT_TRUE(s.empty());
    }
}
