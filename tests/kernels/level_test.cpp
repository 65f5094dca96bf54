// The Optimized suite's level builds compute the bits of the Non optimized
// build. A level this machine cannot run is reported as skipped, never as
// passed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/kernels/suite_builds.h"

namespace {

// Each parameter is one entry of level_suite_builds, run against suite_builds[0] as the reference.
// SetUp puts runs_here between the parameter and the test body, so the body calls only a build
// whose level the machine supports. The body then gives both builds the same pass multiplier and
// series count and compares the two tables they fill.
class LevelBuild : public testing::TestWithParam<suite_build> {
protected:
    void SetUp() override {
        if (!runs_here(GetParam()))
            GTEST_SKIP() << GetParam().name
                         << ": this machine's processor or operating system lacks the level";
    }
};

TEST_P(LevelBuild, ComputesTheNonOptimizedBuildsBits) {
    const struct {
        int pass_mult;
        int series;
    } cases[] = {{1, 1}, {2, 2}, {3, 1}};
    for (const auto& c : cases) {
        lfk_checksum_table a{}, b{};
        ASSERT_TRUE(suite_builds[0].checksum_run(c.pass_mult, c.series, &a));
        ASSERT_TRUE(GetParam().checksum_run(c.pass_mult, c.series, &b));
        for (int pass = 0; pass < PASS_COUNT; ++pass) {
            for (int k = 1; k <= KERNEL_COUNT; ++k) {
                EXPECT_EQ(std::memcmp(&a.checksum[pass][k], &b.checksum[pass][k], sizeof(double)),
                          0)
                    << "pass_mult " << c.pass_mult << " pass " << pass << " kernel " << k << ": "
                    << a.checksum[pass][k] << " vs " << b.checksum[pass][k];
                EXPECT_EQ(a.flops[pass][k], b.flops[pass][k]) << "pass " << pass << " kernel " << k;
            }
        }
    }
}

// The level list is empty unless KESTRIVAL_ISA_LEVELS is set, and GoogleTest would otherwise fail
// a parameterized suite that has no instances.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LevelBuild);
INSTANTIATE_TEST_SUITE_P(Levels, LevelBuild, testing::ValuesIn(level_suite_builds), build_name);

}  // namespace
