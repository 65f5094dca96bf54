// The expected checksum table holds at every level of the Optimized build:
// each level's timed runs compute the table's bits, so no two levels differ.
// A level this machine cannot run is reported as skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "kernels/kernel_facts.h"
#include "kernels/lfk_levels.h"
#include "kernels/lfk_suite.h"

namespace {

bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string hex_double(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

std::vector<lfk_level_build> level_builds() {
    const std::span<const lfk_level_build> builds = lfk_level_builds();
    return std::vector<lfk_level_build>(builds.begin(), builds.end());
}

}  // namespace

// Shown by GoogleTest in place of the record's bytes.
void PrintTo(const lfk_level_build& b, std::ostream* os) {
    *os << platform::isa_level_name(b.level);
}

namespace {

class ExpectedChecksumsAtLevel : public testing::TestWithParam<lfk_level_build> {};

TEST_P(ExpectedChecksumsAtLevel, TableIsWhatTheLevelComputes) {
    const lfk_level_build& build = GetParam();
    const std::vector<platform::isa_level> supported = platform::supported_isa_levels();
    if (std::find(supported.begin(), supported.end(), build.level) == supported.end())
        GTEST_SKIP() << platform::isa_level_name(build.level)
                     << ": this machine's processor or operating system lacks the level";
    static lfk_checksum_table non_optimized;
    static lfk_checksum_table level;
    ASSERT_TRUE(lfk_non_optimized::lfk_timed_checksum_run(&non_optimized));
    ASSERT_TRUE(build.timed_checksum_run(&level));
    for (int pass = 0; pass < PASS_COUNT; ++pass) {
        for (int k = 1; k <= KERNEL_COUNT; ++k) {
            const double a = level.checksum[pass][k];
            EXPECT_TRUE(same_bits(a, non_optimized.checksum[pass][k]))
                << "pass " << pass + 1 << " kernel " << k << ": "
                << platform::isa_level_name(build.level) << " computes " << hex_double(a)
                << ", the Non optimized build " << hex_double(non_optimized.checksum[pass][k]);
#if !defined(__GLIBC__)
            // Another C library's exp may round kernel 22 differently; the
            // table was made with glibc's.
            if (k == LIBM_KERNEL)
                continue;
#endif
            EXPECT_TRUE(same_bits(a, EXPECTED_CHECKSUMS[pass][k - 1]))
                << "pass " << pass + 1 << " kernel " << k << ": computed " << hex_double(a)
                << ", table " << hex_double(EXPECTED_CHECKSUMS[pass][k - 1]);
        }
    }
}

std::string level_name(const testing::TestParamInfo<lfk_level_build>& info) {
    std::string name = platform::isa_level_name(info.param.level);
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ExpectedChecksumsAtLevel);
INSTANTIATE_TEST_SUITE_P(Levels, ExpectedChecksumsAtLevel, testing::ValuesIn(level_builds()),
                         level_name);

}  // namespace
