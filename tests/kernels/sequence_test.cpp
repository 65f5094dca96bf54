// The kernel sequence as a whole: both builds compute the same bits, and the
// restores between series make every series start from the same data.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/kernels/suite_builds.h"

namespace {

// Runs whole kernel sequences and compares the checksum and flop tables they fill. Most tests go
// through run_checksums, which asks a build's checksum_run for a fresh table. The row-clearing
// test calls kernels directly on its own worker blocks, because it must plant values before the
// sequence starts.
const suite_build& non_optimized = suite_builds[0];
// Both references depend on the order of suite_builds: entry 0 is the Non optimized build, entry 1
// the Optimized one.
const suite_build& optimized = suite_builds[1];

lfk_checksum_table run_checksums(const suite_build& b, int pass_mult, int series) {
    lfk_checksum_table table{};
    // ASSERT_TRUE needs a function returning void, so a refused run is recorded here and the
    // caller continues with the table. Two refused runs could still compare equal; this line is
    // what reports them.
    EXPECT_TRUE(b.checksum_run(pass_mult, series, &table)) << b.name;
    return table;
}

TEST(KernelSequence, BothBuildsComputeIdenticalBits) {
    const struct {
        int pass_mult;
        int series;
    } cases[] = {{1, 1}, {2, 2}, {3, 1}};
    for (const auto& c : cases) {
        const lfk_checksum_table a = run_checksums(non_optimized, c.pass_mult, c.series);
        const lfk_checksum_table b = run_checksums(optimized, c.pass_mult, c.series);
        for (int pass = 0; pass < PASS_COUNT; ++pass) {
            for (int k = 1; k <= KERNEL_COUNT; ++k) {
                // Compared as bits: an equal value of different sign or NaN payload
                // would still mean the builds computed differently.
                EXPECT_EQ(std::memcmp(&a.checksum[pass][k], &b.checksum[pass][k], sizeof(double)),
                          0)
                    << "pass_mult " << c.pass_mult << " pass " << pass << " kernel " << k << ": "
                    << a.checksum[pass][k] << " vs " << b.checksum[pass][k];
                EXPECT_EQ(a.flops[pass][k], b.flops[pass][k]) << "pass " << pass << " kernel " << k;
            }
        }
    }
}

TEST(KernelSequence, EverySeriesStartsFromTheSameData) {
    for (const suite_build& b : runnable_suite_builds()) {
        for (int pass_mult : {1, 2}) {
            const lfk_checksum_table one = run_checksums(b, pass_mult, 1);
            const lfk_checksum_table two = run_checksums(b, pass_mult, 2);
            for (int pass = 0; pass < PASS_COUNT; ++pass) {
                for (int k = 1; k <= KERNEL_COUNT; ++k) {
                    EXPECT_EQ(two.checksum[pass][k], one.checksum[pass][k])
                        << b.name << " pass_mult " << pass_mult << " pass " << pass << " kernel "
                        << k;
                    // The flops of the last series, scaled to all series: kernel 16's
                    // counters must count one series only.
                    EXPECT_EQ(two.flops[pass][k], 2.0 * one.flops[pass][k])
                        << b.name << " pass " << pass << " kernel " << k;
                }
            }
        }
    }
}

TEST(KernelSequence, KernelTwentyFourFindsTheMinimumPlacedAtHalfTheLength) {
    const lfk_checksum_table t = run_checksums(optimized, 1, 1);
    // Setup for kernel 24 places -1.0e10 at x[500], x[50] and x[13] in passes 0, 1 and 2, and the
    // checksum is the index found.
    EXPECT_EQ(t.checksum[0][24], 500.0);
    EXPECT_EQ(t.checksum[1][24], 50.0);
    EXPECT_EQ(t.checksum[2][24], 13.0);
}

TEST(KernelSequence, ClearsOnlyTheCurrentPassesChecksumRow) {
    worker_blocks w;
    lfk_params& p = *w.params;
    // The blocks start zeroed, so a nonzero filler is needed to tell a cleared row from an
    // untouched one.
    for (auto& row : p.checksum)
        for (double& v : row)
            v = -7.0;
    p.pass = 1;
    p.pass_mult = 1;
    for (int k = 1; k <= KERNEL_COUNT; ++k)
        p.nseries[1][k] = 1;
    non_optimized.kernels(w.space.get(), &p, w.check.get(), nullptr);
    // Kernels are numbered from 1, so column 0 holds no kernel's result and its zero shows the
    // clearing itself.
    EXPECT_EQ(p.checksum[1][0], 0.0);
    EXPECT_EQ(p.checksum[0][5], -7.0);
    EXPECT_EQ(p.checksum[2][0], -7.0);
    EXPECT_EQ(p.series_count, 0);
}

TEST(KernelSequence, ChecksumRunRefusesCountsThatCannotRun) {
    lfk_checksum_table t{};
    for (const suite_build& b : runnable_suite_builds()) {
        EXPECT_FALSE(b.checksum_run(0, 1, &t)) << b.name;
        EXPECT_FALSE(b.checksum_run(1, 0, &t)) << b.name;
        // This is the largest 32-bit int, so multiplying it by any count above 1 leaves the int
        // range.
        EXPECT_FALSE(b.checksum_run(2147483647, 1, &t)) << b.name;
    }
}

}  // namespace
