// The statistics library against small tables of values. Where a value is not
// worked out by hand in a comment, it comes from tests/stats/reference_values.py,
// which computes it independently with mpmath at 50 digits (or with exact
// fractions) and prints the constants pasted here.
#include "stats/stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

using values = std::vector<double>;

// ---------------------------------------------------------------------------
// Descriptive statistics

TEST(Descriptive, HandWorkedValues) {
    // 1, 2, 3: mean 2, squared deviations 1 + 0 + 1 over n - 1 = 2 gives 1.
    const values three{3, 1, 2};
    EXPECT_EQ(stats::median(three), 2);
    EXPECT_EQ(stats::mean(three), 2);
    EXPECT_EQ(stats::minimum(three), 1);
    EXPECT_EQ(stats::maximum(three), 3);
    EXPECT_DOUBLE_EQ(stats::standard_deviation(three), 1);
    EXPECT_DOUBLE_EQ(stats::coefficient_of_variation(three), 0.5);

    // 2 4 4 4 5 5 7 9: mean 5, squared deviations sum to 32, so the sample
    // deviation is sqrt(32 / 7) (the population one would be 2).
    const values eight{9, 4, 2, 5, 4, 7, 4, 5};
    EXPECT_EQ(stats::median(eight), 4.5);
    EXPECT_EQ(stats::mean(eight), 5);
    EXPECT_DOUBLE_EQ(stats::standard_deviation(eight), std::sqrt(32.0 / 7.0));
    EXPECT_DOUBLE_EQ(stats::coefficient_of_variation(eight), std::sqrt(32.0 / 7.0) / 5);
}

TEST(Descriptive, MedianOfOddAndEvenCounts) {
    struct row {
        values v;
        double median;
    };
    const row rows[] = {
        {{7}, 7},
        {{5, 1}, 3},
        {{5, 1, 3}, 3},
        {{5, 1, 3, 2}, 2.5},
        {{10, 40, 20, 30, 50, 60}, 35},
        {{1, 1, 1, 100}, 1},  // the median ignores how far the outlier is
        {{-3, -1, -2, -4}, -2.5},
    };
    for (const row& r : rows)
        EXPECT_EQ(stats::median(r.v), r.median) << "with " << r.v.size() << " values";
}

TEST(Descriptive, NaNValuesAreSkipped) {
    const values with_gaps{nan, 4, 1, nan, 3, 2};
    EXPECT_EQ(stats::median(with_gaps), 2.5);
    EXPECT_EQ(stats::mean(with_gaps), 2.5);
    EXPECT_EQ(stats::minimum(with_gaps), 1);
    EXPECT_EQ(stats::maximum(with_gaps), 4);
    EXPECT_DOUBLE_EQ(stats::standard_deviation(with_gaps),
                     stats::standard_deviation(values{1, 2, 3, 4}));

    const values none{nan, nan};
    for (const values& v : {values{}, none}) {
        EXPECT_TRUE(std::isnan(stats::median(v)));
        EXPECT_TRUE(std::isnan(stats::mean(v)));
        EXPECT_TRUE(std::isnan(stats::minimum(v)));
        EXPECT_TRUE(std::isnan(stats::maximum(v)));
        EXPECT_TRUE(std::isnan(stats::standard_deviation(v)));
        EXPECT_TRUE(std::isnan(stats::coefficient_of_variation(v)));
    }
    // One value has no spread to estimate.
    EXPECT_TRUE(std::isnan(stats::standard_deviation(values{5, nan})));
    EXPECT_TRUE(std::isnan(stats::coefficient_of_variation(values{5})));
    EXPECT_TRUE(std::isnan(stats::coefficient_of_variation(values{-1, 1})));  // mean 0
}

TEST(Descriptive, EqualValuesHaveExactlyNoSpread) {
    // 0.1 three times: a plain sum / 3 is not exactly 0.1, which would leave a
    // tiny false deviation behind.
    const values same{0.1, 0.1, 0.1};
    EXPECT_EQ(stats::mean(same), 0.1);
    EXPECT_EQ(stats::standard_deviation(same), 0.0);
    EXPECT_EQ(stats::coefficient_of_variation(same), 0.0);
}

// ---------------------------------------------------------------------------
// Confidence interval of the median

TEST(MedianInterval, RanksAndCoverageByCount) {
    // n, ranks and coverage 1 - 2 P(B <= k - 1), B ~ Binomial(n, 1/2), as exact
    // fractions: the widest ranks whose coverage reaches 95%, else the full range.
    struct row {
        std::size_t n;
        std::size_t lower_rank;
        std::size_t upper_rank;
        double coverage;
    };
    const row rows[] = {
        {1, 1, 1, 0.0},                    // one value: a point
        {2, 1, 2, 0.5},                    // 1 - 2/4
        {3, 1, 3, 0.75},                   // 1 - 2/8
        {5, 1, 5, 0.9375},                 // 15/16, still below 95%
        {6, 1, 6, 0.96875},                // 31/32
        {8, 1, 8, 0.9921875},              // 127/128; ranks 2..7 give 0.93
        {9, 2, 8, 0.9609375},              // 123/128
        {10, 2, 9, 0.978515625},           // 501/512; ranks 3..8 give 0.89
        {20, 6, 15, 125647.0 / 131072.0},  // the usual table's 6th and 15th
        {50, 18, 33, 544463162459111.0 / 562949953421312.0},
    };
    for (const row& r : rows) {
        // Values 10, 20, ... in reverse order, so x(k) is 10 k.
        values v;
        for (std::size_t i = r.n; i >= 1; --i)
            v.push_back(10.0 * static_cast<double>(i));
        const stats::median_interval ci = stats::median_confidence_interval(v);
        EXPECT_EQ(ci.count, r.n);
        EXPECT_EQ(ci.lower_rank, r.lower_rank) << "n = " << r.n;
        EXPECT_EQ(ci.upper_rank, r.upper_rank) << "n = " << r.n;
        EXPECT_EQ(ci.lower, 10.0 * static_cast<double>(r.lower_rank));
        EXPECT_EQ(ci.upper, 10.0 * static_cast<double>(r.upper_rank));
        EXPECT_NEAR(ci.coverage, r.coverage, 1e-12) << "n = " << r.n;
    }
}

TEST(MedianInterval, FiveAndTenRealisticValues) {
    // Five scores: below 95% is reachable only with the full range.
    const stats::median_interval five =
        stats::median_confidence_interval(values{3437, 3366, 4244, 3401, 3390});
    EXPECT_EQ(five.lower, 3366);
    EXPECT_EQ(five.upper, 4244);
    EXPECT_EQ(five.coverage, 0.9375);

    // Ten: the 2nd and 9th smallest; the outliers at both ends stay outside.
    const values ten{101, 99, 250, 100, 102, 98, 103, 97, 1, 100};
    const stats::median_interval ci = stats::median_confidence_interval(ten);
    EXPECT_EQ(ci.lower, 97);
    EXPECT_EQ(ci.upper, 103);
    EXPECT_NEAR(ci.coverage, 0.978515625, 1e-12);
    // (103 - 97) / 2 around a median of 100: +-3%.
    EXPECT_DOUBLE_EQ(stats::relative_half_width(ci, stats::median(ten)), 0.03);

    // NaN values are not values: the same as the five without them.
    const stats::median_interval gaps =
        stats::median_confidence_interval(values{3437, nan, 3366, 4244, 3401, nan, 3390});
    EXPECT_EQ(gaps.count, 5u);
    EXPECT_EQ(gaps.lower, 3366);
    EXPECT_EQ(gaps.upper, 4244);
}

TEST(MedianInterval, LevelIsHonoured) {
    const values ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // At 80%: ranks 3..8 cover 1 - 2 * 56/1024 = 0.890625, ranks 4..7 only 0.65625.
    const stats::median_interval ci = stats::median_confidence_interval(ten, 0.80);
    EXPECT_EQ(ci.lower, 3);
    EXPECT_EQ(ci.upper, 8);
    EXPECT_NEAR(ci.coverage, 0.890625, 1e-12);

    const stats::median_interval empty = stats::median_confidence_interval(values{nan});
    EXPECT_EQ(empty.count, 0u);
    EXPECT_TRUE(std::isnan(empty.lower));
    EXPECT_TRUE(std::isnan(empty.upper));
    EXPECT_TRUE(std::isnan(stats::relative_half_width(empty, nan)));
}

TEST(Summary, GathersEveryStatistic) {
    const stats::spread s = stats::summarize(values{3, nan, 1, 2});
    EXPECT_EQ(s.count, 3u);
    EXPECT_EQ(s.median, 2);
    EXPECT_EQ(s.mean, 2);
    EXPECT_EQ(s.minimum, 1);
    EXPECT_EQ(s.maximum, 3);
    EXPECT_DOUBLE_EQ(s.standard_deviation, 1);
    EXPECT_DOUBLE_EQ(s.coefficient_of_variation, 0.5);
    EXPECT_EQ(s.interval.lower, 1);
    EXPECT_EQ(s.interval.upper, 3);
    EXPECT_EQ(s.interval.coverage, 0.75);
}

// ---------------------------------------------------------------------------
// Rank correlation and drift

TEST(Spearman, MonotoneAndTiedSequences) {
    struct row {
        values v;
        double rho;
    };
    const row rows[] = {
        {{1, 2, 3, 4, 5}, 1.0},
        {{10, 20, 1000, 1e6}, 1.0},  // only the order counts
        {{5, 4, 3, 2, 1}, -1.0},
        // Ranks 1, 2.5, 2.5, 4 against 1..4: sxy = 4.5, sxx = 5, syy = 4.5,
        // rho = 4.5 / sqrt(22.5).
        {{1, 2, 2, 3}, 4.5 / std::sqrt(22.5)},
        // 3 1 2 4 5: d = 2, -1, -1, 0, 0, no ties: 1 - 6 * 6 / (5 * 24) = 0.7.
        {{3, 1, 2, 4, 5}, 0.7},
        // Ranks 3, 1.5, 1.5, 4 against 1..4: deviations 0.5 -1 -1 1.5 and
        // -1.5 -0.5 0.5 1.5: sxy = -0.75 + 0.5 - 0.5 + 2.25 = 1.5, sxx = 5,
        // syy = 0.25 + 1 + 1 + 2.25 = 4.5, rho = 1.5 / sqrt(22.5).
        {{7, 5, 5, 9}, 1.5 / std::sqrt(22.5)},
        // NaN skipped, positions kept: 100 at 0, 90 at 2, 95 at 3: ranks 3 1 2
        // against 1 2 3 gives 1 - 6 * (4 + 1 + 1) / 24 = -0.5.
        {{100, nan, 90, 95}, -0.5},
    };
    for (const row& r : rows)
        EXPECT_NEAR(stats::spearman_against_index(r.v), r.rho, 1e-12) << "rho " << r.rho;

    EXPECT_TRUE(std::isnan(stats::spearman_against_index(values{4, 4, 4})));  // no order at all
    EXPECT_TRUE(std::isnan(stats::spearman_against_index(values{4, nan})));
}

TEST(Drift, SteadyFallIsDriftSmallOrNoisyChangesAreNot) {
    // Falls 3 per step over 4 steps: -12 relative to the median 94.
    const stats::drift_check falling = stats::detect_drift(values{100, 97, 94, 91, 88});
    EXPECT_TRUE(falling.drift);
    EXPECT_DOUBLE_EQ(falling.rho, -1);
    EXPECT_DOUBLE_EQ(falling.relative_change, -12.0 / 94.0);

    // A steady rise with a NaN gap: 100 at 0, 106 at 2, 109 at 3. Slopes 3, 3, 3.
    const stats::drift_check rising = stats::detect_drift(values{100, nan, 106, 109});
    EXPECT_TRUE(rising.drift);
    EXPECT_EQ(rising.count, 3u);
    EXPECT_DOUBLE_EQ(rising.relative_change, 9.0 / 106.0);

    // Monotone but only 1.5% in all: steady, not drifting.
    const stats::drift_check small = stats::detect_drift(values{100, 99.5, 99, 98.5});
    EXPECT_FALSE(small.drift);
    EXPECT_DOUBLE_EQ(small.rho, -1);

    // Large changes without a direction.
    const stats::drift_check noisy = stats::detect_drift(values{100, 120, 90, 110, 95});
    EXPECT_FALSE(noisy.drift);

    // One stray last value: ranks rise throughout, but the Theil-Sen slope
    // (median of 1, 1, 1, 12.5, 1, 1, 16.3, 1, 24, 47) is 1, so the fitted
    // change is 4 / 102, not the 50% from first to last.
    const stats::drift_check stray = stats::detect_drift(values{100, 101, 102, 103, 150});
    EXPECT_DOUBLE_EQ(stray.rho, 1);
    EXPECT_DOUBLE_EQ(stray.relative_change, 4.0 / 102.0);
    EXPECT_FALSE(stray.drift);

    // Two values say nothing about a trend, however far apart.
    EXPECT_FALSE(stats::detect_drift(values{100, 50}).drift);
    // One swap of neighbours in five values still counts as steady (rho 0.9).
    const stats::drift_check swapped = stats::detect_drift(values{100, 96, 97, 92, 88});
    EXPECT_NEAR(swapped.rho, -0.9, 1e-12);
    EXPECT_TRUE(swapped.drift);
}

// ---------------------------------------------------------------------------
// Student's t

TEST(StudentT, IncompleteBeta) {
    struct row {
        double a, b, x, expected;
    };
    const row rows[] = {
        // I_0.4(2, 3) = sum over j = 2..4 of C(4, j) 0.4^j 0.6^(4-j) = 0.3456 + 0.1536 + 0.0256.
        {2, 3, 0.4, 0.5248},
        // I_x(1/2, 1/2) = (2/pi) asin(sqrt(x)).
        {0.5, 0.5, 0.3, 2 / std::numbers::pi * std::asin(std::sqrt(0.3))},
        // mpmath.
        {5, 0.5, 0.9, 0.31664291502001231},
        {0.5, 5, 0.01, 0.2428418908984375},
        {30, 40, 0.45, 0.64474800855856811},
        {1.25, 2.75, 0.999, 0.99999999158537602},
        {3, 4, 0, 0},
        {3, 4, 1, 1},
    };
    for (const row& r : rows)
        EXPECT_NEAR(stats::incomplete_beta(r.a, r.b, r.x), r.expected, 1e-13)
            << "I_" << r.x << "(" << r.a << ", " << r.b << ")";
    EXPECT_TRUE(std::isnan(stats::incomplete_beta(0, 1, 0.5)));
    EXPECT_TRUE(std::isnan(stats::incomplete_beta(1, 1, 1.5)));
}

TEST(StudentT, QuantilesMatchTablesAndIndependentValues) {
    struct row {
        double p, df, t;
    };
    const row rows[] = {
        // The two-sided 95% column of the usual tables (12.706, 4.303, 2.776,
        // 2.228, 2.042, 1.960), here to mpmath's digits.
        {0.975, 1, 12.706204736174693},
        {0.975, 2, 4.3026527297494618},
        {0.975, 4, 2.7764451051977935},
        {0.975, 10, 2.2281388519862742},
        {0.975, 30, 2.0422724563012379},
        {0.975, inf, 1.9599639845400539},
        // Degrees of freedom that are not whole.
        {0.975, 2.5, 3.5746548420036818},
        {0.975, 3.7, 2.8675207071911885},
        {0.995, 1.3, 26.057551633213895},
        // Other levels, the lower tail and a large df.
        {0.9995, 7, 5.4078825208618281},
        {0.95, 5, 2.0150483733330235},
        {0.025, 6, -2.4469118511449699},
        {0.6, 3, 0.27667066233268985},
        {0.975, 1e5, 1.9599877075346093},
        {0.5, 3, 0},
    };
    for (const row& r : rows)
        EXPECT_NEAR(stats::student_t_quantile(r.p, r.df), r.t, 1e-9 * std::fabs(r.t) + 1e-12)
            << "p " << r.p << ", df " << r.df;
    // Beyond 1e7 degrees of freedom: just above the normal quantile, by about
    // (z^3 + z) / (4 df) = 1.2e-7 here.
    const double huge = stats::student_t_quantile(0.975, 2e7);
    EXPECT_GT(huge, 1.9599639845400539);
    EXPECT_NEAR(huge, 1.9599639845400539, 2e-7);
}

TEST(StudentT, ClosedFormsForOneAndTwoDegrees) {
    // df = 1 (Cauchy): t = tan(pi (p - 1/2)). df = 2: t = (2p - 1) / sqrt(2p(1 - p)).
    for (double p : {0.001, 0.05, 0.3, 0.7, 0.9, 0.99, 0.999}) {
        const double cauchy = std::tan(std::numbers::pi * (p - 0.5));
        const double two = (2 * p - 1) / std::sqrt(2 * p * (1 - p));
        EXPECT_NEAR(stats::student_t_quantile(p, 1), cauchy, 1e-9 * std::fabs(cauchy)) << p;
        EXPECT_NEAR(stats::student_t_quantile(p, 2), two, 1e-9 * std::fabs(two)) << p;
        // And the distribution function inverts the quantile.
        EXPECT_NEAR(stats::student_t_cdf(cauchy, 1), p, 1e-13) << p;
        EXPECT_NEAR(stats::student_t_cdf(two, 2), p, 1e-13) << p;
    }
    EXPECT_EQ(stats::student_t_cdf(0, 5), 0.5);
    EXPECT_EQ(stats::student_t_cdf(inf, 5), 1);
    EXPECT_EQ(stats::student_t_cdf(-inf, 5), 0);
    EXPECT_TRUE(std::isnan(stats::student_t_quantile(1, 5)));
    EXPECT_TRUE(std::isnan(stats::student_t_quantile(0.975, 0)));
    EXPECT_TRUE(std::isnan(stats::student_t_quantile(nan, 5)));
}

// ---------------------------------------------------------------------------
// Repeating until precise

TEST(RepeatAdvice, MinimumPrecisionAndMaximum) {
    struct row {
        const char* what;
        values results;
        bool more;
        stats::repeat_reason reason;
        double half_width;  // NaN: not checked
    };
    using stats::repeat_reason;
    const row rows[] = {
        {"nothing yet", {}, true, repeat_reason::below_minimum, nan},
        {"two equal results", {100, 100}, true, repeat_reason::below_minimum, nan},
        // Three values: the interval is the range, 99..101 around 100: +-1%.
        {"three close results", {100, 101, 99}, false, repeat_reason::precise, 0.01},
        // 95..110 around 100: +-7.5%.
        {"three spread results", {100, 110, 95}, true, repeat_reason::imprecise, 0.075},
        // A failed repetition is no result: two results are fewer than three.
        {"a failed repetition", {100, nan, 101}, true, repeat_reason::below_minimum, nan},
        // Ten results, interval x(2)..x(9) = 90..110 around 100: +-10%, but the
        // tenth repetition is the last.
        {"ten spread results",
         {100, 110, 90, 105, 95, 100, 120, 80, 100, 100},
         false,
         repeat_reason::maximum,
         0.1},
        // Ten with the outliers outside the 2nd..9th values: 99..101: +-1%.
        {"ten results, two outliers",
         {100, 101, 99, 100, 150, 100, 101, 99, 50, 100},
         false,
         repeat_reason::precise,
         0.01},
        // Exactly at the limit is precise enough: 98..102 around 100.
        {"at the limit", {98, 100, 102}, false, repeat_reason::precise, 0.02},
    };
    for (const row& r : rows) {
        const stats::repeat_advice a = stats::advise_repetition(r.results);
        EXPECT_EQ(a.more, r.more) << r.what;
        EXPECT_EQ(a.reason, r.reason) << r.what;
        if (!std::isnan(r.half_width)) {
            EXPECT_DOUBLE_EQ(a.relative_half_width, r.half_width) << r.what;
        }
    }
}

TEST(RepeatAdvice, LimitsAreParameters) {
    // Five spread results: go on under the defaults, stop when five is the maximum.
    const values five{100, 110, 95, 105, 90};
    EXPECT_TRUE(stats::advise_repetition(five).more);
    const stats::repeat_advice capped = stats::advise_repetition(five, 3, 5);
    EXPECT_FALSE(capped.more);
    EXPECT_EQ(capped.reason, stats::repeat_reason::maximum);
    // A looser limit of 15% accepts their +-10%.
    EXPECT_EQ(stats::advise_repetition(five, 3, 10, 0.15).reason, stats::repeat_reason::precise);
    // A maximum reached with too few results still stops.
    const stats::repeat_advice failing = stats::advise_repetition(values{nan, nan, 100}, 3, 3);
    EXPECT_FALSE(failing.more);
    EXPECT_EQ(failing.reason, stats::repeat_reason::maximum);
}

}  // namespace
