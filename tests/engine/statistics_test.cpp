/*
 * Checks the arithmetic that turns kernel rates into results, in its two steps. bench_compute_slot
 * derives the maximum, minimum, means and score of one slot from its rates; bench_compute_scores
 * then works across slots, filling in missing ones and computing build scores and ratios. The
 * tests for the second step set slot scores by hand, so they do not depend on the first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine_internal.h"

namespace {

// Rates not given stay zero, and a zero rate brings the score to 0, so a test that wants a nonzero
// score must list all KERNEL_COUNT of them. More than that would write past the array.
config_result slot_with(std::initializer_list<double> rates) {
    config_result slot{};
    int k = 0;
    for (double r : rates)
        slot.rate[k++] = r;
    return slot;
}

// A slot that counts as measured. Without present set, it would be taken as missing and could be
// overwritten by a copy.
config_result scored(double score) {
    config_result slot{};
    slot.present = 1;
    slot.score = score;
    return slot;
}

TEST(SlotStatistics, EqualRatesGiveThatValueEverywhere) {
    config_result slot{};
    for (double& r : slot.rate)
        r = 7.25;
    bench_compute_slot(&slot);
    EXPECT_EQ(slot.present, 1);
    EXPECT_EQ(slot.maximum, 7.25);
    EXPECT_EQ(slot.minimum, 7.25);  // the means are equal up to rounding
    EXPECT_NEAR(slot.average, 7.25, 1e-12);
    EXPECT_NEAR(slot.geometric, 7.25, 1e-12);
    EXPECT_NEAR(slot.harmonic, 7.25, 1e-12);
    EXPECT_EQ(slot.score, slot.geometric);
    // The ratio needs the Single core score of the build, so it stays 0 until bench_compute_scores
    // runs.
    EXPECT_EQ(slot.mp_ratio, 0.0);
}

TEST(SlotStatistics, HandWorkedMeans) {
    // Rates 1, 2, 4, 8 repeated six times.
    config_result slot{};
    for (int k = 0; k < KERNEL_COUNT; ++k)
        slot.rate[k] = std::ldexp(1.0, k % 4);
    bench_compute_slot(&slot);
    EXPECT_EQ(slot.maximum, 8.0);
    EXPECT_EQ(slot.minimum, 1.0);
    EXPECT_DOUBLE_EQ(slot.average, 15.0 / 4);
    // The product of 1, 2, 4 and 8 is 64, and its fourth root is about 2.83; repeating the four
    // rates does not change the mean.
    EXPECT_DOUBLE_EQ(slot.geometric, std::pow(64.0, 0.25));
    EXPECT_DOUBLE_EQ(slot.harmonic, 4 / (1 + 0.5 + 0.25 + 0.125));
}

// The zero makes the product zero, and the harmonic mean is expected to be 0 as well. The average
// still counts it: 31 + 54 = 85 over 24 rates.
TEST(SlotStatistics, AZeroRateZeroesScoreAndHarmonicOnly) {
    config_result slot =
        slot_with({1, 2, 4, 8, 16, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3});
    bench_compute_slot(&slot);
    EXPECT_EQ(slot.score, 0.0);
    EXPECT_EQ(slot.geometric, 0.0);
    EXPECT_EQ(slot.harmonic, 0.0);
    EXPECT_EQ(slot.minimum, 0.0);
    EXPECT_EQ(slot.maximum, 16.0);
    EXPECT_DOUBLE_EQ(slot.average, (31.0 + 18 * 3) / 24);
}

// The maximum is expected to start from 0, so rates below zero never raise it, while the minimum
// does follow them down.
TEST(SlotStatistics, NegativeRatesKeepTheZeroMaximum) {
    config_result slot{};
    for (double& r : slot.rate)
        r = -1;
    bench_compute_slot(&slot);
    EXPECT_EQ(slot.maximum, 0.0);
    EXPECT_EQ(slot.minimum, -1.0);
}

// The score is the cube root of 10 × 80 × 40 = 32000, about 31.7. An mp_ratio is the slot's score
// over the Single core score, so Multi core gives 80 / 10 = 8.
TEST(BuildScores, CubeRootOfSingleMultiQuadAndMpRatios) {
    bench_results r{};
    for (build_result& b : r.build) {
        b.config[CONFIG_SINGLE_CORE] = scored(10);
        b.config[CONFIG_MULTI_CORE] = scored(80);
        b.config[CONFIG_QUAD_CORE] = scored(40);
    }
    r.build[1].config[CONFIG_WORKSTATION] = scored(100);
    bench_compute_scores(&r);
    EXPECT_EQ(r.build[0].score, std::cbrt(32000.0));
    EXPECT_EQ(r.build[0].config[CONFIG_SINGLE_CORE].mp_ratio, 1.0);
    EXPECT_EQ(r.build[0].config[CONFIG_MULTI_CORE].mp_ratio, 8.0);
    EXPECT_EQ(r.build[0].config[CONFIG_QUAD_CORE].mp_ratio, 4.0);
    // Workstation gets a ratio, 100 / 10, but stays out of the build score: both builds still have
    // equal scores and a ratio of 1.
    EXPECT_EQ(r.build[1].config[CONFIG_WORKSTATION].mp_ratio, 10.0);
    EXPECT_EQ(r.build[0].config[CONFIG_MANUAL].mp_ratio, 0.0);  // absent: 0 / 10
    EXPECT_EQ(r.build[0].ratio, 1.0);
    EXPECT_EQ(r.build[1].ratio, 1.0);
}

TEST(BuildScores, MissingSlotsAreCopies) {
    bench_results r{};
    // One core: only Single core ran.
    r.build[0].config[CONFIG_SINGLE_CORE] = scored(5);
    r.build[0].config[CONFIG_SINGLE_CORE].rate[3] = 9;
    // Four cores: Single and Multi ran, no Quad task.
    r.build[1].config[CONFIG_SINGLE_CORE] = scored(5);
    r.build[1].config[CONFIG_MULTI_CORE] = scored(20);
    bench_compute_scores(&r);

    const build_result& one = r.build[0];
    EXPECT_EQ(one.config[CONFIG_MULTI_CORE].present, 1);
    EXPECT_EQ(one.config[CONFIG_QUAD_CORE].rate[3], 9.0);
    EXPECT_EQ(one.config[CONFIG_MULTI_CORE].mp_ratio, 1.0);
    EXPECT_EQ(one.config[CONFIG_QUAD_CORE].mp_ratio, 1.0);
    EXPECT_DOUBLE_EQ(one.score, 5.0);

    const build_result& four = r.build[1];
    // Quad core is copied from Multi core when that ran, and not from Single core, so it takes 20
    // and the ratio 20 / 5 = 4.
    EXPECT_EQ(four.config[CONFIG_QUAD_CORE].score, 20.0);
    EXPECT_EQ(four.config[CONFIG_QUAD_CORE].mp_ratio, four.config[CONFIG_MULTI_CORE].mp_ratio);
    EXPECT_EQ(four.config[CONFIG_QUAD_CORE].mp_ratio, 4.0);
    EXPECT_EQ(four.config[CONFIG_WORKSTATION].present, 0);
}

// A Manual slot does not stand in for Single core, so nothing is copied and both build scores stay
// 0. The build ratios are then 0 / 0, which is NaN, while the slot's own mp_ratio is held at 0
// instead of dividing 12 by 0.
TEST(BuildScores, ManualRunLeavesZeroScoresAndNanRatios) {
    bench_results r{};
    r.build[0].config[CONFIG_MANUAL] = scored(12);
    bench_compute_scores(&r);
    EXPECT_EQ(r.build[0].score, 0.0);
    EXPECT_EQ(r.build[1].score, 0.0);
    EXPECT_EQ(r.build[0].config[CONFIG_MANUAL].mp_ratio, 0.0);
    EXPECT_EQ(r.build[0].config[CONFIG_SINGLE_CORE].present, 0);
    EXPECT_TRUE(std::isnan(r.build[0].ratio));
    EXPECT_TRUE(std::isnan(r.build[1].ratio));
}

}  // namespace
