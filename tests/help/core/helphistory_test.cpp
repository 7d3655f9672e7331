#include <gtest/gtest.h>

#include <optional>

#include "help/core/helpfile.h"
#include "help/core/helphistory.h"

using namespace talvorin::help;

namespace {

constexpr int A = 0, B = 1, C = 2;

// The file of the preamble example, with more topics for paging.
const HelpFile kFile = HelpFile::parse(
    " preamble\r\nA\r\n a\r\nB\r\n b\r\nC\r\n c\r\nD\r\n d\r\n");

std::optional<std::string> shown(const HelpNavigator& nav) { return kFile.topicAt(nav.selection()); }

}  // namespace

TEST(HelpHistory, RecordsTenAndDropsTheOldest)
{
    HelpHistory h;
    for (int n = 1; n <= HelpHistory::kSize; ++n)
        EXPECT_EQ(h.entry(n), std::nullopt);
    for (int p = 0; p < 11; ++p)
        h.record(p);
    // Eleven recorded: the first (0) is gone, entry 10 is the newest.
    for (int n = 1; n <= 10; ++n)
        EXPECT_EQ(h.entry(n), n);
    EXPECT_EQ(h.entry(0), std::nullopt);
    EXPECT_EQ(h.entry(11), std::nullopt);
}

TEST(HelpNavigator, BackWithNothingRecordedShowsThePreamble)
{
    HelpHistory h;
    HelpNavigator nav(h, 4);
    EXPECT_TRUE(nav.back());
    EXPECT_EQ(nav.selection(), std::nullopt);
    EXPECT_EQ(shown(nav), "\r\n preamble");
    EXPECT_EQ(nav.backPosition(), 10);
}

TEST(HelpNavigator, BackWalksTowardsTheOldestThenRound)
{
    HelpHistory h;
    HelpNavigator nav(h, 4);
    ASSERT_TRUE(nav.open(A));
    ASSERT_TRUE(nav.open(B));
    ASSERT_TRUE(nav.open(C));
    EXPECT_EQ(shown(nav), "C\r\n c");

    const std::optional<int> expected[] = {B, A, C, B, A, C};
    for (const auto& e : expected) {
        EXPECT_TRUE(nav.back());
        EXPECT_EQ(nav.selection(), e);
    }
    // Back records nothing.
    EXPECT_EQ(h.entry(10), C);
    EXPECT_EQ(h.entry(9), B);
    EXPECT_EQ(h.entry(8), A);
    EXPECT_EQ(h.entry(7), std::nullopt);
}

TEST(HelpNavigator, RecordingResetsTheBackPosition)
{
    HelpHistory h;
    HelpNavigator nav(h, 4);
    nav.open(A);
    nav.open(B);
    nav.open(C);
    nav.back();  // B
    nav.back();  // A
    nav.open(3);
    EXPECT_EQ(nav.backPosition(), 10);
    nav.back();
    EXPECT_EQ(nav.selection(), C);
}

TEST(HelpNavigator, ElevenRecordedTopicsForgetTheFirst)
{
    HelpHistory h;
    HelpNavigator nav(h, 11);
    for (int p = 0; p < 11; ++p)
        nav.open(p);
    // Back walks 9, 8, ... 1, then round to 10: 0 never comes back.
    for (int expected = 9; expected >= 1; --expected) {
        nav.back();
        EXPECT_EQ(nav.selection(), expected);
    }
    nav.back();
    EXPECT_EQ(nav.selection(), 10);
}

TEST(HelpNavigator, PagingAtBothEnds)
{
    HelpHistory h;
    HelpNavigator nav(h, 4);

    // "<<" with nothing selected, or on the first entry, does nothing.
    EXPECT_FALSE(nav.previous());
    EXPECT_EQ(nav.selection(), std::nullopt);

    // ">>" with nothing selected shows the first topic and records it.
    EXPECT_TRUE(nav.next());
    EXPECT_EQ(nav.selection(), A);
    EXPECT_EQ(shown(nav), "A\r\n a");
    EXPECT_EQ(h.entry(10), A);
    EXPECT_FALSE(nav.previous());
    EXPECT_EQ(nav.selection(), A);

    // ">>" on the last entry does nothing and records nothing.
    nav.select(3);
    EXPECT_FALSE(nav.next());
    EXPECT_EQ(nav.selection(), 3);
    EXPECT_EQ(h.entry(10), A);

    // "<<" from a single click's selection: the entry before, not recorded.
    nav.select(2);
    EXPECT_TRUE(nav.previous());
    EXPECT_EQ(nav.selection(), B);
    EXPECT_EQ(h.entry(10), A);
    EXPECT_EQ(h.entry(9), std::nullopt);

    // An empty list pages nowhere.
    HelpNavigator empty(h, 0);
    EXPECT_FALSE(empty.next());
    EXPECT_FALSE(empty.previous());
    EXPECT_FALSE(empty.open(0));
}

TEST(HelpNavigator, PreviousIsNotRecordedSoBackSkipsIt)
{
    HelpHistory h;
    HelpNavigator nav(h, 4);
    nav.open(A);
    nav.open(C);
    EXPECT_TRUE(nav.previous());
    EXPECT_EQ(nav.selection(), B);
    nav.back();
    EXPECT_EQ(nav.selection(), A);
}

TEST(HelpNavigator, HistorySurvivesReopening)
{
    HelpHistory h;
    {
        HelpNavigator first(h, 4);
        first.open(A);
        first.open(B);
        first.back();  // leaves the first window's Back position at 9
    }
    HelpNavigator again(h, 4);
    EXPECT_EQ(again.selection(), std::nullopt);
    EXPECT_EQ(again.backPosition(), 10);
    again.back();
    EXPECT_EQ(again.selection(), A);
    again.back();
    EXPECT_EQ(again.selection(), B);
}

TEST(HelpNavigator, EntriesPastAShorterListAreSteppedOver)
{
    HelpHistory h;
    {
        HelpNavigator nav(h, 4);
        nav.open(A);
        nav.open(3);
        nav.open(B);
    }
    // The file was edited down to two topics: position 3 no longer exists.
    HelpNavigator nav(h, 2);
    const std::optional<int> expected[] = {A, B, A};
    for (const auto& e : expected) {
        nav.back();
        EXPECT_EQ(nav.selection(), e);
    }

    HelpHistory only;
    only.record(5);
    HelpNavigator tiny(only, 2);
    tiny.back();  // nothing usable at all: the preamble
    EXPECT_EQ(tiny.selection(), std::nullopt);

    HelpHistory full;
    for (int i = 0; i < 10; ++i)
        full.record(7);
    HelpNavigator none(full, 2);
    none.back();
    EXPECT_EQ(none.selection(), std::nullopt);
    EXPECT_EQ(none.backPosition(), 10);
}

TEST(HelpNavigator, SelectOutsideTheListClearsTheSelection)
{
    HelpHistory h;
    HelpNavigator nav(h, 2);
    nav.select(1);
    EXPECT_EQ(nav.selection(), 1);
    nav.select(5);
    EXPECT_EQ(nav.selection(), std::nullopt);
    EXPECT_FALSE(nav.open(2));
    EXPECT_EQ(h.entry(10), std::nullopt);
}
