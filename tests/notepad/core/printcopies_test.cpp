/*
 * Checks copiesFromText with two tables of typed texts: those that give a number of copies, and
 * those that give no value at all.
 */
#include "notepad/core/printcopies.h"

#include <gtest/gtest.h>

namespace talvorin::testing {
namespace {

using notepad::copiesFromText;

TEST(PrintCopies, TheNumberAtTheStartRoundedHalfToEven)
{
    // Ties go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. Text without a leading number
    // counts as 0 and is not refused.
    const struct { const char* text; int copies; } cases[] = {
        {"1", 1},          {"12", 12},       {"  7", 7},         {"3 copies", 3},
        {"2.5", 2},        {"3.5", 4},       {"0.5", 0},         {"1.5", 2},
        {"2.4999", 2},     {"2.51", 3},      {".6", 1},          {"+4", 4},
        {"", 0},           {"abc", 0},       {"x12", 0},         {".", 0},
        {"-0.4", 0},       {"1e2", 100},     {"2E1x", 20},       {"5e", 5},
        {"5e+", 5},        {"0", 0},         {"32767", 32767},   {"32767.4", 32767},
        {"007", 7},        {"\t3", 0},       {"1,5", 1},
    };
    for (const auto& c : cases) {
        const auto got = copiesFromText(c.text);
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_EQ(*got, c.copies) << c.text;
    }
}

TEST(PrintCopies, CountsOutsideTheRangeAreRefused)
{
    // The limit holds for the rounded number: 32767.4 passes above as 32767, while 32767.5 would
    // become 32768.
    for (const char* text : {"-1", "-2.5", "32768", "32767.5", "99999999999999999999", "1e400", "-32768"})
        EXPECT_FALSE(copiesFromText(text).has_value()) << text;
}

}  // namespace
}  // namespace talvorin::testing
