// The slow rule, worked by hand: one table of values against groups, with the
// robust z and the deficit each case gives and what the rule then says.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "stats/stats.h"

namespace {

// NaN plays two parts in the table: as an input it stands for a missing value or median, as an
// expected z or deficit it leaves that number unchecked.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Rows fill these fields by position, and the three flags are adjacent bools, so a swapped pair
// still compiles and only changes what the row expects.
struct rule_case {
    const char* name;
    double value, median, mad;
    std::size_t group;
    stats::outlier_rule rule;
    bool judged, slow, fast;
    double z, deficit;  // checked when judged; NaN: not checked
};

// A slow call needs both tests to pass: z below -k and a deficit above the minimum. With a MAD of
// 5, 960 against 1000 gives z = -40 / 7.413 = -5.4, beyond -3, but the deficit is 4%, not above 5,
// so it is not slow.
TEST(OutlierRule, WorkedCases) {
    const stats::outlier_rule standard{};  // k 3, 5%, groups of 3 or more
    // For the row with 700 against 1000: z is -20.2 and the deficit 30%, which the 5% minimum
    // would call slow, so 40 alone holds the call back.
    const stats::outlier_rule loose_deficit{3.0, 40.0, 3};
    const stats::outlier_rule any_group{3.0, 5.0, 1};
    // 1.4826 * 10 = 14.826: a value 60 below a median of 1000 is z -4.047
    // and 6% below; 40 below is z -2.698, not far enough out.
    const std::vector<rule_case> cases = {
        {"far out and far enough below", 940, 1000, 10, 10, standard, true, true, false, -60 / 14.826, 6},
        {"far out but within the minimum deficit", 960, 1000, 5, 10, standard, true, false, false,
         -40 / 7.413, 4},
        {"far enough below but within the spread", 960, 1000, 10, 10, standard, true, false, false,
         -40 / 14.826, 4},
        {"the mirror image: fast", 1070, 1000, 10, 10, standard, true, false, true, 70 / 14.826, -7},
        {"exactly at -k is not beyond it", 1000 - 3 * 14.826, 1000, 10, 10,
         stats::outlier_rule{3.0, 0.0, 3}, true, false, false, -3, 4.4478},
        {"the deficit must exceed the minimum, not equal it", 950, 1000, 1, 10, standard, true,
         false, false, -50 / 1.4826, 5},
        {"MAD of zero: the deficit alone decides, slow", 900, 1000, 0, 5, standard, true, true,
         false, -inf, 10},
        {"MAD of zero: within the deficit", 990, 1000, 0, 5, standard, true, false, false, -inf, 1},
        {"MAD of zero at the median", 1000, 1000, 0, 5, standard, true, false, false, 0, 0},
        {"a bigger minimum deficit keeps it", 700, 1000, 10, 10, loose_deficit, true, false, false,
         -300 / 14.826, 30},
        {"a group of two is not judged", 100, 1000, 10, 2, standard, false, false, false, nan, nan},
        {"a group of one, when the rule allows it", 100, 1000, 0, 1, any_group, true, true, false,
         -inf, 90},
        {"no median", 100, nan, 10, 10, standard, false, false, false, nan, nan},
        {"a median of zero", 100, 0, 10, 10, standard, false, false, false, nan, nan},
        {"a negative MAD", 100, 1000, -1, 10, standard, false, false, false, nan, nan},
        {"an infinite MAD", 100, 1000, inf, 10, standard, false, false, false, nan, nan},
        {"no value", nan, 1000, 10, 10, standard, false, false, false, nan, nan},
        {"an infinite value", inf, 1000, 10, 10, standard, false, false, false, nan, nan},
    };
    for (const rule_case& c : cases) {
        const stats::outlier_judgement j =
            stats::judge_against_group(c.value, c.median, c.mad, c.group, c.rule);
        // The flags are compared for unjudged rows too: those must come back neither slow nor
        // fast.
        EXPECT_EQ(j.judged, c.judged) << c.name;
        EXPECT_EQ(j.slow, c.slow) << c.name;
        EXPECT_EQ(j.fast, c.fast) << c.name;
        if (!c.judged)
            continue;
        // Two equal infinities differ by NaN, which no tolerance can measure, so an infinite z is
        // compared exactly, sign included.
        if (std::isinf(c.z)) {
            EXPECT_EQ(j.z, c.z) << c.name;
        } else if (!std::isnan(c.z)) {
            EXPECT_NEAR(j.z, c.z, 1e-3) << c.name;
        }
        // The deficit is signed, positive below the median: 1070 against 1000 expects -7.
        if (!std::isnan(c.deficit)) {
            EXPECT_NEAR(j.deficit_percent, c.deficit, 1e-3) << c.name;
        }
    }
}

}  // namespace
