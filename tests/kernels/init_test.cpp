// The workspace initialization: the stated values of the fill sequence, the
// special tables and the per-kernel adjustments, compared exactly.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/kernels/suite_builds.h"

namespace {

class InitTest : public testing::TestWithParam<suite_build> {
protected:
    worker_blocks w;
    lfk_space& s = *w.space;
    lfk_params& p = *w.params;

    void set_up(int pass, int k) { set_up_single_series(GetParam(), w, pass, k, 1); }
};

TEST_P(InitTest, FillsStatedValuesForKernelOneInPassZero) {
    set_up(0, 1);
    // The fill sequence, its order through the arrays and its three restarts.
    EXPECT_EQ(s.du1[0], 0.099987502600975);
    EXPECT_EQ(s.du2[0], 0.0999876548118634);
    EXPECT_EQ(s.du3[0], 0.09998750241307067);
    EXPECT_EQ(s.u[0], 0.09998765349491522);
    EXPECT_EQ(s.rh[0], 0.09998765198984878);
    EXPECT_EQ(s.z[1000], 0.09998573703590352);
    EXPECT_EQ(s.rh[2047], 0.09998564002262156);
    EXPECT_EQ(s.px[0][0], 0.09998731033683597);
    EXPECT_EQ(s.b[0][0], 0.09998546729399749);
    EXPECT_EQ(s.h[63][63], 0.09998448565185421);
    EXPECT_EQ(s.xtra[1], 0.099987502600975);
    EXPECT_EQ(s.xtra[0], 0.0);
    for (int i = 1001; i < 1024; ++i)
        EXPECT_EQ(s.z[i], 0.0) << "z[" << i << "]";

    // Particles, cells and kernel 14's operands.
    EXPECT_EQ(s.p[0][0], 1.0);
    EXPECT_EQ(s.p[1][0], 1.5);
    EXPECT_EQ(s.p[0][1], 257.0);
    EXPECT_EQ(s.p[511][3], 1024.5);
    EXPECT_EQ(s.e[95], 1);
    EXPECT_EQ(s.f[0], 1);
    EXPECT_EQ(s.grd[0], 3.0);
    EXPECT_EQ(s.dex[0], -9.998750053404294);

    // Kernel 16's tables, built for loop length 75.
    EXPECT_EQ(s.d[0], 1.01980486428764);
    EXPECT_EQ(s.d[299], 1.048715765524203);
    EXPECT_EQ(s.plan[0], 2.0540717298222595);
    EXPECT_EQ(s.plan[74], 1.0407296764432783);
    const int zone_head[] = {2, 4, 6, 8, 10};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s.zone[i], zone_head[i]) << "zone[" << i << "]";
    EXPECT_EQ(s.zone[149], 150);
    EXPECT_EQ(s.zone[150], 75);
    EXPECT_EQ(s.zone[151], 4);
    EXPECT_EQ(s.zone[299], 150);
    EXPECT_EQ(s.zone[300], 0);

    EXPECT_EQ(s.xtra[XTRA_EXPMAX], 20.0);
    EXPECT_EQ(s.xtra[XTRA_FLX], 0.001);

    // The saved copies equal what they copy, and a second call changes nothing.
    EXPECT_EQ(std::memcmp(s.x, s.x0, sizeof s.x), 0);
    EXPECT_EQ(std::memcmp(s.rh, s.rh0, sizeof s.rh), 0);
    EXPECT_EQ(std::memcmp(s.za, s.za0, sizeof s.za), 0);
    EXPECT_EQ(s.stb50, s.xtra[XTRA_STB5]);
    EXPECT_EQ(s.xx0, s.xx[0]);
    worker_blocks again;
    set_up_single_series(GetParam(), again, 0, 1, 1);
    EXPECT_EQ(std::memcmp(&s, again.space.get(), sizeof s), 0);
}

TEST_P(InitTest, RandomIndicesStartAsStatedInEveryPass) {
    const int first[PASS_COUNT][6] = {
        {3, 674, 435, 415, 389, 54},
        {762, 265, 226, 2, 222, 718},
        {490, 273, 798, 535, 736, 617},
    };
    for (int pass = 0; pass < PASS_COUNT; ++pass) {
        p.pass = pass;
        GetParam().random_indices(&s, &p);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(s.ix[i], first[pass][i]) << "pass " << pass;
        for (int i = 0; i <= 1000; ++i) {
            ASSERT_GE(s.ix[i], 1) << "pass " << pass << " i " << i;
            ASSERT_LE(s.ix[i], 1000) << "pass " << pass << " i " << i;
        }
    }
}

TEST_P(InitTest, KernelsSixteenTwentyTwoAndTwentyFourGetTheirOwnData) {
    // Kernel 16 in pass 0 (n = 75): r, s and t from d, counters cleared.
    p.k16_probes = 7;
    p.k16_far_probes = 9;
    set_up(0, 16);
    EXPECT_EQ(s.xtra[XTRA_R], s.d[74]);
    EXPECT_EQ(s.xtra[XTRA_S], s.d[73]);
    EXPECT_EQ(s.xtra[XTRA_T], s.d[72]);
    EXPECT_EQ(p.k16_probes, 0);
    EXPECT_EQ(p.k16_far_probes, 0);

    // Kernel 22 in pass 1 (n = 101): the product 0.99 × expmax is formed first.
    set_up(1, 22);
    EXPECT_EQ(s.u[100], (0.99 * 20.0) * s.v[100]);

    // Kernel 24: the minimum sits in x[n/2], in x0 too; other kernels leave x alone.
    const struct {
        int pass;
        int index;
    } k24[] = {{0, 500}, {1, 50}, {2, 13}};
    for (const auto& c : k24) {
        set_up(c.pass, 24);
        EXPECT_EQ(s.x[c.index], -1.0e10) << "pass " << c.pass;
        EXPECT_EQ(s.x0[c.index], -1.0e10) << "pass " << c.pass;
        EXPECT_EQ(s.xtra[XTRA_EXPMAX], 20.0);
        EXPECT_EQ(s.xtra[XTRA_FLX], 0.001);
    }
    set_up(0, 23);
    EXPECT_NE(s.x[500], -1.0e10);
    EXPECT_EQ(std::memcmp(s.x, s.x0, sizeof s.x), 0);
}

TEST_P(InitTest, ZoneAndPlanFollowTheLoopLengthOfKernelSixteen) {
    // Pass 2 builds 4 × 15 entries; what pass 0 built beyond them stays.
    set_up(0, 1);
    set_up(2, 1);
    EXPECT_EQ(p.k16_length, 15);
    EXPECT_EQ(s.zone[0], 2);
    EXPECT_EQ(s.zone[30], 15);
    EXPECT_EQ(s.zone[59], 30);
    EXPECT_EQ(s.plan[0], s.d[14] * 2.0);
    EXPECT_EQ(s.zone[60], 122);  // entry 60 of pass 0's build: 2 × 61
    EXPECT_EQ(s.zone[299], 150);
}

INSTANTIATE_TEST_SUITE_P(Builds, InitTest, testing::ValuesIn(runnable_suite_builds()), build_name);

}  // namespace
