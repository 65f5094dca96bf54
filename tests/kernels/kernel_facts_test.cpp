// Facts of single kernels that a slip in an index, a bound or a conversion
// would break: which elements a kernel stores, how kernel 13 wraps its
// particles, kernel 16's counters and kernel 24's choice among equal minima.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "tests/kernels/suite_builds.h"

namespace {

class KernelFacts : public testing::TestWithParam<suite_build> {
protected:
    worker_blocks w;
    lfk_space& s = *w.space;
    lfk_params& p = *w.params;

    void set_up(int pass, int k, int reps) { set_up_single_series(GetParam(), w, pass, k, reps); }
    void measure(int k) {
        GetParam().measure_kernel(w.space.get(), w.params.get(), w.check.get(), k);
    }

    // Indices of x that differ from the saved copy taken by the initialization.
    std::set<int> changed_x() const {
        std::set<int> changed;
        for (int i = 0; i < 1001; ++i)
            if (s.x[i] != s.x0[i])
                changed.insert(i);
        return changed;
    }
};

std::set<int> range(int first, int last) {
    std::set<int> r;
    for (int i = first; i <= last; ++i)
        r.insert(i);
    return r;
}

TEST_P(KernelFacts, KernelTwoStoresItsLevelsAboveTheLoopLength) {
    // n = 15: levels store x[16..22], x[23..25], x[26], then nothing.
    // n = 101: x[102] to x[198].
    const struct {
        int pass;
        int first, last;
    } cases[] = {{2, 16, 26}, {0, 102, 198}};
    for (const auto& c : cases) {
        set_up(c.pass, 2, 1);
        measure(2);
        EXPECT_EQ(changed_x(), range(c.first, c.last)) << "pass " << c.pass;
        EXPECT_EQ(p.rep_count, 1);
    }
}

TEST_P(KernelFacts, KernelFourStoresThreeElementsWhateverTheLength) {
    for (int pass : {0, 1, 2}) {
        set_up(pass, 4, 2);
        measure(4);
        EXPECT_EQ(changed_x(), (std::set<int>{5, 405, 805})) << "pass " << pass;
    }
}

TEST_P(KernelFacts, KernelThirteenWrapsEveryCoordinateIntoTheTable) {
    // (coordinate, cell): & 63 on the two's complement value, defined even
    // where the coordinate is beyond 32 bits.
    const struct {
        double coordinate;
        int cell;
    } cases[] = {
        {-1.5, 63}, {-70.25, 58}, {64.5, 0}, {63.9, 63}, {3.0e9 + 5.5, 5}, {-3000000001.5, 63},
    };
    for (const auto& c : cases) {
        set_up(2, 13, 1);
        s.p[0][0] = c.coordinate;
        s.p[0][1] = 10.25;
        s.p[0][2] = 0.0;
        s.p[0][3] = 0.0;
        measure(13);
        EXPECT_EQ(s.p[0][2], s.b[10][c.cell]) << c.coordinate;
        EXPECT_EQ(s.p[0][3], s.c[10][c.cell]) << c.coordinate;
        // Column as well as row: swap the roles.
        set_up(2, 13, 1);
        s.p[0][0] = 10.25;
        s.p[0][1] = c.coordinate;
        s.p[0][2] = 0.0;
        s.p[0][3] = 0.0;
        measure(13);
        EXPECT_EQ(s.p[0][2], s.b[c.cell][10]) << c.coordinate;
    }
}

TEST_P(KernelFacts, KernelSixteenCountsTheProbesOfEveryRepetition) {
    // The search reads nothing it changes, so every repetition probes alike:
    // twice the repetitions, twice the counts, same final section and zone.
    for (int pass : {0, 1, 2}) {
        set_up(pass, 16, 3);
        measure(16);
        const lfk_params once = p;
        ASSERT_GT(once.k16_probes, 0);
        set_up(pass, 16, 6);
        measure(16);
        EXPECT_EQ(p.k16_probes, 2 * once.k16_probes) << "pass " << pass;
        EXPECT_EQ(p.k16_far_probes, 2 * once.k16_far_probes) << "pass " << pass;
        EXPECT_EQ(p.k16_section, once.k16_section);
        EXPECT_EQ(p.k16_zone_value, once.k16_zone_value);
        EXPECT_EQ(p.kernel_flops[pass][16], 2.0 * p.k16_probes + 10.0 * p.k16_far_probes);
        EXPECT_EQ(p.checksum[pass][16], static_cast<double>(p.k16_probes + p.k16_far_probes +
                                                            p.k16_section + p.k16_zone_value));
    }
}

TEST_P(KernelFacts, KernelSixteenStopsAtAZoneValueEqualToTheLength) {
    set_up(2, 16, 1);
    // The first probe reads zone[j4 - 1] with j4 = 1 + 1 + 1 = 3.
    s.zone[2] = p.n;
    measure(16);
    EXPECT_EQ(p.k16_probes, 1);
    EXPECT_EQ(p.k16_far_probes, 0);
    EXPECT_EQ(p.k16_zone_value, p.n);
    EXPECT_EQ(p.k16_section, 1);
}

TEST_P(KernelFacts, KernelTwentyFourKeepsTheFirstOfEqualMinima) {
    set_up(0, 24, 1);
    s.x[900] = -1.0e10;
    measure(24);
    EXPECT_EQ(p.k24_min_index, 500);
    set_up(0, 24, 1);
    s.x[900] = -2.0e10;
    measure(24);
    EXPECT_EQ(p.k24_min_index, 900);
}

TEST_P(KernelFacts, RestoresLeaveEverySeriesWhereTheFirstLeftOff) {
    // Three series of two repetitions end with the same workspace as one: the
    // restores put back all that a series reads and changes. This sees what
    // checksums miss (kernel 4's checksum never reads x; kernel 19's stb5
    // converges over a long series).
    worker_blocks one;
    for (int pass = 0; pass < PASS_COUNT; ++pass) {
        for (int k = 1; k <= KERNEL_COUNT; ++k) {
            set_up_single_series(GetParam(), one, pass, k, 2);
            GetParam().measure_kernel(one.space.get(), one.params.get(), one.check.get(), k);
            set_up(pass, k, 2);
            p.nseries[pass][k] = 3;
            measure(k);
            EXPECT_EQ(p.series_count, 0);
            EXPECT_EQ(p.rep_count, 2);
            EXPECT_EQ(p.checksum[pass][k], one.params->checksum[pass][k])
                << "pass " << pass << " kernel " << k;
            EXPECT_EQ(std::memcmp(&s, one.space.get(), sizeof s), 0)
                << "pass " << pass << " kernel " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, KernelFacts, testing::ValuesIn(runnable_suite_builds()),
                         build_name);

}  // namespace
