// The robust statistics (median absolute deviation, percentiles, robust z), the
// rank comparison of two samples of rates, the noise floor and the
// Benjamini-Hochberg procedure, against hand-worked values and values that
// tests/stats/reference_values.py computes by brute force (every split of the
// ranks listed, exact fractions, logarithms at 50 digits).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "stats/stats.h"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

using values = std::vector<double>;
using stats::verdict;

// ---------------------------------------------------------------------------
// Median absolute deviation, percentiles, robust z

TEST(RobustSpread, MedianAbsoluteDeviationByHand) {
    struct row {
        values v;
        double mad;
    };
    const row rows[] = {
        // median 3, deviations 2 1 0 1 97: their median is 1, the outlier aside
        {{1, 2, 3, 4, 100}, 1},
        // median 2, deviations 1 1 0 0 2 4 7, sorted 0 0 1 1 2 4 7
        {{9, 1, 2, 6, 1, 4, 2}, 1},
        // even count: median 2.5, deviations 1.5 .5 .5 1.5
        {{4, 1, 3, 2}, 1},
        // more than half equal: no spread, however far the rest lie
        {{5, 5, 5, 1, 1000}, 0},
        {{7}, 0},
        {{nan, 10, nan, 14, 12}, 2},  // NaN skipped: median 12, deviations 2 2 0
    };
    for (const row& r : rows)
        EXPECT_EQ(stats::median_absolute_deviation(r.v), r.mad) << r.v.size() << " values";
    EXPECT_TRUE(std::isnan(stats::median_absolute_deviation(values{})));
    EXPECT_TRUE(std::isnan(stats::median_absolute_deviation(values{nan})));
}

TEST(RobustSpread, PercentileInterpolatesBetweenOrderStatistics) {
    // h = (n - 1) p + 1; x(floor h) + frac(h) (x(floor h + 1) - x(floor h)).
    struct row {
        values v;
        double p;
        double expected;
    };
    const values four{40, 10, 30, 20};
    values hundred;
    for (int i = 100; i >= 1; --i)
        hundred.push_back(i);
    const row rows[] = {
        {four, 0, 10},          {four, 0.25, 17.5},               // h = 1.75: 10 + 0.75 * 10
        {four, 0.5, 25},                                          // the median
        {four, 0.9, 37},                                          // h = 3.7: 30 + 0.7 * 10
        {four, 1, 40},          {{15, 20, 35, 40, 50}, 0.4, 29},  // h = 2.6: 20 + 0.6 * 15
        {hundred, 0.05, 5.95},                                    // h = 5.95
        {hundred, 0.95, 95.05},                                   // h = 95.05
        {{42}, 0.3, 42},        {{nan, 1, nan, 3}, 0.5, 2},
    };
    for (const row& r : rows)
        EXPECT_NEAR(stats::percentile(r.v, r.p), r.expected, 1e-12) << "p = " << r.p;
    EXPECT_EQ(stats::percentile(four, 0.5), stats::median(four));
    for (double bad : {-0.01, 1.01, nan})
        EXPECT_TRUE(std::isnan(stats::percentile(four, bad))) << bad;
    EXPECT_TRUE(std::isnan(stats::percentile(values{}, 0.5)));
}

TEST(RobustSpread, RobustZ) {
    // 90 against median 100 and MAD 2: -10 / (1.4826 * 2).
    EXPECT_DOUBLE_EQ(stats::robust_z(90, 100, 2), -10 / 2.9652);
    EXPECT_DOUBLE_EQ(stats::robust_z(103, 100, 2), 3 / 2.9652);
    EXPECT_EQ(stats::robust_z(100, 100, 2), 0);
    // A group of peers with one far-out member: the far one gets a large z,
    // the others small ones, where a mean and standard deviation would have
    // been pulled towards it.
    const values peers{1000, 1010, 990, 1005, 995, 700};
    const double centre = stats::median(peers);
    const double mad = stats::median_absolute_deviation(peers);
    EXPECT_EQ(centre, 997.5);
    EXPECT_EQ(mad, 7.5);  // deviations 2.5 12.5 7.5 7.5 2.5 297.5
    EXPECT_LT(stats::robust_z(700, centre, mad), -26);
    EXPECT_GT(stats::robust_z(990, centre, mad), -1);
    // No spread among the peers.
    EXPECT_EQ(stats::robust_z(5, 5, 0), 0);
    EXPECT_EQ(stats::robust_z(4.9, 5, 0), -inf);
    EXPECT_EQ(stats::robust_z(5.1, 5, 0), inf);
    for (const auto& [x, m, d] :
         {std::tuple{nan, 1.0, 1.0}, {1.0, nan, 1.0}, {1.0, 1.0, nan}, {1.0, 1.0, -1.0}})
        EXPECT_TRUE(std::isnan(stats::robust_z(x, m, d)));
}

// ---------------------------------------------------------------------------
// The rank comparison

TEST(CompareRatesRobust, ThreeAgainstThreeByHand) {
    // Ratios run / baseline of the nine pairs:
    //   110: 1.1 .55 .275   220: 2.2 1.1 .55   440: 4.4 2.2 1.1
    // sorted .275 .55 .55 1.1 1.1 1.1 2.2 2.2 4.4, median 1.1. Three and three
    // reach at most the full range, which misses the shift only when all nine
    // pairs lie on one side of it: 2 / C(6, 3) = 0.1, so coverage 0.9. The run
    // is higher in U = 1 + 2 + 3 = 6 pairs; P(U >= 6) = P(U <= 3) = 7/20.
    const stats::robust_comparison c =
        stats::compare_rates_robust(values{100, 200, 400}, values{110, 220, 440});
    EXPECT_NEAR(c.ratio, 1.1, 1e-12);
    EXPECT_NEAR(c.lower, 0.275, 1e-12);
    EXPECT_NEAR(c.upper, 4.4, 1e-12);
    EXPECT_NEAR(c.coverage, 0.9, 1e-12);
    EXPECT_NEAR(c.p_value, 0.7, 1e-12);
    EXPECT_EQ(c.outcome, verdict::within_noise);
    EXPECT_EQ(c.baseline_count, 3u);
    EXPECT_EQ(c.run_count, 3u);

    // Three wholly above three: the smallest p-value three a side can give.
    const stats::robust_comparison apart =
        stats::compare_rates_robust(values{100, 101, 102}, values{110, 111, 112});
    EXPECT_EQ(apart.outcome, verdict::faster);
    EXPECT_NEAR(apart.lower, 110.0 / 102, 1e-12);
    EXPECT_NEAR(apart.upper, 112.0 / 100, 1e-12);
    EXPECT_NEAR(apart.p_value, 0.1, 1e-12);
}

TEST(CompareRatesRobust, MatchesBruteForceComputation) {
    struct row {
        const char* what;
        values baseline, run;
        double ratio, lower, upper, coverage, p_value;
        verdict outcome;
    };
    const row rows[] = {
        {"five against five, 7% slower",
         {1000, 1010, 990, 1005, 995},
         {930, 940, 925, 935, 945},
         0.935,
         0.92079207920792079,
         0.94949494949494949,
         61.0 / 63,
         1.0 / 126,
         verdict::slower},
        {"five against five, overlapping",
         {100, 104, 98, 101, 99},
         {103, 97, 105, 102, 100},
         1.0101010101010101,
         0.96153846153846154,
         1.0510204081632653,
         61.0 / 63,
         29.0 / 42,
         verdict::within_noise},
        {"four against five",
         {50.0, 50.5, 49.8, 50.2},
         {47.0, 46.1, 47.9, 46.5, 47.2},
         0.93545387998523202,
         0.91832669322709161,
         0.95799999999999997,
         61.0 / 63,
         1.0 / 63,
         verdict::slower},
        {"three against four, below 95% at best",
         {3366, 3437, 4244},
         {3400, 3900, 3500, 3650},
         1.0142071286966956,
         0.80113100848256362,
         1.1586452762923351,
         33.0 / 35,
         6.0 / 7,
         verdict::within_noise},
    };
    for (const row& r : rows) {
        const stats::robust_comparison c = stats::compare_rates_robust(r.baseline, r.run);
        EXPECT_EQ(c.outcome, r.outcome) << r.what;
        EXPECT_NEAR(c.ratio, r.ratio, 1e-12) << r.what;
        EXPECT_NEAR(c.lower, r.lower, 1e-12) << r.what;
        EXPECT_NEAR(c.upper, r.upper, 1e-12) << r.what;
        EXPECT_NEAR(c.coverage, r.coverage, 1e-12) << r.what;
        EXPECT_NEAR(c.p_value, r.p_value, 1e-12) << r.what;

        // Swapping the sides inverts the ratio and its interval, p stays.
        const stats::robust_comparison back = stats::compare_rates_robust(r.run, r.baseline);
        EXPECT_NEAR(back.ratio, 1 / r.ratio, 1e-12) << r.what;
        EXPECT_NEAR(back.lower, 1 / r.upper, 1e-12) << r.what;
        EXPECT_NEAR(back.upper, 1 / r.lower, 1e-12) << r.what;
        EXPECT_NEAR(back.p_value, r.p_value, 1e-12) << r.what;
        // Only ratios enter: other units give the same answer.
        values base_scaled = r.baseline;
        values run_scaled = r.run;
        for (double& v : base_scaled)
            v *= 1e-3;
        for (double& v : run_scaled)
            v *= 1e-3;
        EXPECT_NEAR(stats::compare_rates_robust(base_scaled, run_scaled).lower, r.lower, 1e-12);
    }
}

TEST(CompareRatesRobust, CoverageAndRanksByCount) {
    // Values set wholly apart (run k * 10 above every baseline value), so that
    // the ranks of the interval show in its bounds. Coverage is
    // 1 - 2 P(U <= k - 1), from the brute-force table; where 95% is out of
    // reach the full range (k = 1) comes with what it does cover.
    struct row {
        std::size_t n_base, n_run, k;
        double coverage;
        double smallest_p;  // 2 P(U = 0) = 2 / C(n_b + n_r, n_b)
    };
    const row rows[] = {
        {2, 2, 1, 2.0 / 3, 1.0 / 3},     {3, 3, 1, 0.9, 0.1},
        {3, 4, 1, 33.0 / 35, 2.0 / 35},  {3, 5, 1, 27.0 / 28, 1.0 / 28},
        {4, 4, 1, 34.0 / 35, 1.0 / 35},  {4, 5, 2, 61.0 / 63, 1.0 / 63},
        {5, 5, 3, 61.0 / 63, 1.0 / 126},
    };
    for (const row& r : rows) {
        values base, run;
        for (std::size_t i = 0; i < r.n_base; ++i)
            base.push_back(100 + static_cast<double>(i));
        for (std::size_t j = 0; j < r.n_run; ++j)
            run.push_back(200 + static_cast<double>(j));
        std::vector<double> ratios;
        for (double b : base) {
            for (double x : run)
                ratios.push_back(std::log(x) - std::log(b));
        }
        std::sort(ratios.begin(), ratios.end());
        const stats::robust_comparison c = stats::compare_rates_robust(base, run);
        const auto what = std::to_string(r.n_base) + " and " + std::to_string(r.n_run);
        EXPECT_NEAR(c.coverage, r.coverage, 1e-12) << what;
        EXPECT_NEAR(std::log(c.lower), ratios[r.k - 1], 1e-12) << what;
        EXPECT_NEAR(std::log(c.upper), ratios[ratios.size() - r.k], 1e-12) << what;
        EXPECT_NEAR(c.p_value, r.smallest_p, 1e-12) << what;
        EXPECT_EQ(c.outcome, verdict::faster) << what;
    }
}

TEST(CompareRatesRobust, OneOddRepetitionDoesNotFlipTheVerdict) {
    // A run 7% slower than its baseline, called slower. Then one repetition
    // goes astray. As long as it stays on its own side of the other sample, the
    // ranks do not change at all, however far out it lies.
    const values base{1000, 1002, 998, 1001, 999};
    const values run{930, 932, 928, 931, 929};
    struct row {
        const char* what;
        values baseline, run;
        verdict robust;
    };
    const row rows[] = {
        {"clean", base, run, verdict::slower},
        {"one run repetition far slower", base, {930, 932, 600, 931, 929}, verdict::slower},
        {"one baseline repetition far faster", {1000, 1002, 1400, 1001, 999}, run,
         verdict::slower},
        // Where the odd repetition crosses over every value of the other side
        // (a baseline repetition 15% slow against a run 7% slow), it moves U by
        // five pairs, and five against five leave room for two: the verdict is
        // not kept. A threshold does not help here; more repetitions do.
        {"one baseline repetition crossing to the other side", {1000, 1002, 850, 1001, 999}, run,
         verdict::within_noise},
    };
    for (const row& r : rows) {
        const stats::robust_comparison c = stats::compare_rates_robust(r.baseline, r.run);
        EXPECT_EQ(c.outcome, r.robust) << r.what;
        // The estimate stays near 0.93 whatever the outlier.
        EXPECT_NEAR(c.ratio, 0.93, 0.003) << r.what;
    }
}

TEST(CompareRatesRobust, TiesAndDegenerateSamples) {
    // Both sides without spread: every pair gives the same ratio, which decides.
    const stats::robust_comparison flat =
        stats::compare_rates_robust(values{50, 50}, values{55, 55, 55});
    EXPECT_EQ(flat.outcome, verdict::faster);
    EXPECT_NEAR(flat.lower, 1.1, 1e-12);
    EXPECT_NEAR(flat.upper, 1.1, 1e-12);
    const stats::robust_comparison same =
        stats::compare_rates_robust(values{7, 7, 7}, values{7, 7, 7});
    EXPECT_EQ(same.outcome, verdict::within_noise);
    EXPECT_EQ(same.ratio, 1);
    EXPECT_EQ(same.p_value, 1);  // every pair a tie: U sits in the middle

    // A tie counts half a pair, rounded towards no difference: 3 against 3 with
    // the run above in 8 pairs and level in one gives U = 8.5, read as 8:
    // p = 2 P(U <= 1) = 0.2, not 2 P(U <= 0) = 0.1.
    const stats::robust_comparison tied =
        stats::compare_rates_robust(values{100, 101, 102}, values{102, 110, 111});
    EXPECT_NEAR(tied.p_value, 0.2, 1e-12);

    // Unusable rates are skipped; fewer than two on a side give no verdict.
    const stats::robust_comparison skipped =
        stats::compare_rates_robust(values{nan, 100, 0, 101, -5, inf, 102}, values{110, 111, 112});
    EXPECT_EQ(skipped.baseline_count, 3u);
    EXPECT_EQ(skipped.outcome, verdict::faster);
    const stats::robust_comparison one =
        stats::compare_rates_robust(values{100, nan}, values{110, 120});
    EXPECT_EQ(one.outcome, verdict::no_verdict);
    EXPECT_NEAR(one.ratio, std::sqrt(1.1 * 1.2), 1e-12);  // the median of two pairs
    EXPECT_TRUE(std::isnan(one.lower) && std::isnan(one.upper) && std::isnan(one.coverage) &&
                std::isnan(one.p_value));
    const stats::robust_comparison none = stats::compare_rates_robust(values{}, values{1, 2});
    EXPECT_EQ(none.outcome, verdict::no_verdict);
    EXPECT_TRUE(std::isnan(none.ratio));
    EXPECT_EQ(stats::compare_rates_robust(values{1, 2}, values{3, 4}, 1.0).outcome,
              verdict::no_verdict);
}

TEST(CompareRatesRobust, LargeSamplesFollowTheNormalApproximation) {
    // 50 and 50 is the last exact table, 50 and 51 the first approximated one:
    // the two must agree closely at the edge, and both keep the level.
    const auto sample = [](std::size_t n, double scale) {
        values v;
        for (std::size_t i = 0; i < n; ++i)  // spread 1 apart, interleaved
            v.push_back(scale * (1000 + static_cast<double>((i * 37) % n)));
        return v;
    };
    const stats::robust_comparison exact =
        stats::compare_rates_robust(sample(50, 1), sample(50, 1.01));
    const stats::robust_comparison approx =
        stats::compare_rates_robust(sample(50, 1), sample(51, 1.01));
    for (const stats::robust_comparison& c : {exact, approx}) {
        EXPECT_GE(c.coverage, 0.95);
        EXPECT_LT(c.coverage, 0.955);
        EXPECT_NEAR(c.ratio, 1.01, 0.002);
        EXPECT_GT(c.p_value, 0);
        EXPECT_LE(c.p_value, 1);
    }
    EXPECT_NEAR(exact.lower, approx.lower, 0.002);
    EXPECT_NEAR(exact.upper, approx.upper, 0.002);
    EXPECT_NEAR(exact.p_value, approx.p_value, 0.02);
}

// ---------------------------------------------------------------------------
// The noise floor

TEST(JudgeRatio, WholeIntervalBeyondTheThreshold) {
    struct row {
        double lower, upper, threshold;
        verdict expected;
    };
    const row rows[] = {
        {1.031, 1.05, 0.03, verdict::faster},
        {1.03, 1.05, 0.03, verdict::within_noise},  // touching the floor is not beyond it
        {1.01, 1.05, 0.03, verdict::within_noise},  // certain, but maybe too small to matter
        {0.90, 0.969, 0.03, verdict::slower},
        {0.90, 0.97, 0.03, verdict::within_noise},
        {0.98, 1.02, 0.0, verdict::within_noise},
        {1.001, 1.002, 0.0, verdict::faster},  // no floor: the interval against 1
        {0.93, 0.93, 0.05, verdict::slower},   // a point interval decides alone
        {nan, 1.1, 0.02, verdict::no_verdict},
        {0.9, nan, 0.02, verdict::no_verdict},
        {0.9, 0.95, -0.01, verdict::no_verdict},
        {0.9, 0.95, 1.0, verdict::no_verdict},
        {0.9, 0.95, nan, verdict::no_verdict},
    };
    for (const row& r : rows) {
        EXPECT_EQ(stats::judge_ratio(r.lower, r.upper, r.threshold), r.expected)
            << r.lower << ".." << r.upper << " at " << r.threshold;
    }
}

// ---------------------------------------------------------------------------
// Benjamini-Hochberg

TEST(BenjaminiHochberg, WorkedExample) {
    // 25 p-values, the textbook example's with its two smallest swapped so
    // that the input's order is seen to be kept. At q = 0.24 the thresholds
    // are i * 0.0096: p(5) = 0.042 <= 0.048 is the largest one under its
    // threshold (p(6) = 0.06 > 0.0576), so the first five are called,
    // p(3) = 0.039 > 0.0288 and p(4) = 0.041 > 0.0384 among them: the procedure
    // steps up. (At q = 0.25 p(6) would meet its threshold 0.06 exactly, and a
    // p-value equal to its threshold is called.) At q = 0.05 only
    // p(1) = 0.001 <= 0.002 is.
    const values sorted_p{0.008, 0.001, 0.039, 0.041, 0.042, 0.060, 0.074, 0.205, 0.212,
                          0.216, 0.222, 0.251, 0.269, 0.275, 0.340, 0.341, 0.384, 0.569,
                          0.594, 0.696, 0.762, 0.940, 0.942, 0.975, 0.986};
    const stats::multiple_tests wide = stats::benjamini_hochberg(sorted_p, 0.24);
    EXPECT_EQ(wide.calls, 5u);
    for (std::size_t i = 0; i < sorted_p.size(); ++i)
        EXPECT_EQ(wide.called[i], i < 5) << "p = " << sorted_p[i];
    // Adjusted: min over j >= i of 25 p(j) / j. p(1): 25 * 0.001 = 0.025;
    // p(2): 25 * 0.008 / 2 = 0.1; p(3) to p(5): 25 * 0.042 / 5 = 0.21;
    // p(6): 25 * 0.06 / 6 = 0.25; the largest: 25 * 0.986 / 25.
    EXPECT_NEAR(wide.adjusted[1], 0.025, 1e-12);
    EXPECT_NEAR(wide.adjusted[0], 0.1, 1e-12);
    for (std::size_t i : {2, 3, 4})
        EXPECT_NEAR(wide.adjusted[i], 0.21, 1e-12);
    EXPECT_NEAR(wide.adjusted[5], 0.25, 1e-12);
    EXPECT_NEAR(wide.adjusted[24], 0.986, 1e-12);

    const stats::multiple_tests strict = stats::benjamini_hochberg(sorted_p, 0.05);
    EXPECT_EQ(strict.calls, 1u);
    EXPECT_TRUE(strict.called[1]);
}

TEST(BenjaminiHochberg, TwentyFourKernelsOfFiveRepetitions) {
    // Five against five wholly apart gives p = 2/252. When every kernel of a run
    // shifts together, each is called; one kernel alone is not, because
    // among 24 tests one such p-value is what chance gives: 24 * 2/252 = 0.19.
    const double apart = 2.0 / 252;
    const values all(24, apart);
    const stats::multiple_tests together = stats::benjamini_hochberg(all);
    EXPECT_EQ(together.calls, 24u);
    EXPECT_NEAR(together.adjusted[7], apart, 1e-15);

    values alone(24, 1.0);
    alone[7] = apart;
    const stats::multiple_tests single = stats::benjamini_hochberg(alone);
    EXPECT_EQ(single.calls, 0u);
    EXPECT_NEAR(single.adjusted[7], 24 * apart, 1e-12);

    // Six kernels apart (a memory-bound group): 24 p / 6 = 0.032, called.
    values six(24, 0.6);
    for (std::size_t i = 0; i < 6; ++i)
        six[i * 4] = apart;
    EXPECT_EQ(stats::benjamini_hochberg(six).calls, 6u);
}

TEST(BenjaminiHochberg, MissingTestsAndBadLevels) {
    // NaN: a test not made; it is left out of m (here m = 2, not 3).
    const stats::multiple_tests gaps = stats::benjamini_hochberg(values{0.02, nan, 0.04}, 0.05);
    EXPECT_TRUE(std::isnan(gaps.adjusted[1]));
    EXPECT_FALSE(gaps.called[1]);
    EXPECT_NEAR(gaps.adjusted[0], 0.04, 1e-15);  // min(2 * 0.02 / 1, 2 * 0.04 / 2)
    EXPECT_NEAR(gaps.adjusted[2], 0.04, 1e-15);
    EXPECT_EQ(gaps.calls, 2u);
    EXPECT_EQ(stats::benjamini_hochberg(values{}).calls, 0u);
    for (double q : {0.0, 1.0, nan, -0.1}) {
        const stats::multiple_tests none = stats::benjamini_hochberg(values{0.001, 0.002}, q);
        EXPECT_EQ(none.calls, 0u) << q;
        EXPECT_NEAR(none.adjusted[0], 0.002, 1e-15) << q;  // still adjusted
    }
}

}  // namespace
