// The table of the timed runs' checksums that every run is validated against
// is what both builds of the kernel suite compute, at every level of the
// Optimized build (x86-64 or AArch64) that this machine can run (a level it
// lacks is reported as skipped), so no two builds, levels or architectures
// differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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

std::string hex(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

TEST(ExpectedChecksums, TableIsWhatBothBuildsCompute) {
    static lfk_checksum_table non_optimized, optimized;
    ASSERT_TRUE(lfk_non_optimized::lfk_timed_checksum_run(&non_optimized));
    ASSERT_TRUE(lfk_optimized::lfk_timed_checksum_run(&optimized));
    for (int pass = 0; pass < PASS_COUNT; ++pass) {
        for (int k = 1; k <= KERNEL_COUNT; ++k) {
            const double a = non_optimized.checksum[pass][k];
            EXPECT_TRUE(same_bits(a, optimized.checksum[pass][k]))
                << "pass " << pass + 1 << " kernel " << k << ": the builds differ";
#if !defined(__GLIBC__)
            // Another C library's exp may round kernel 22 differently; the
            // table was made with glibc's.
            if (k == LIBM_KERNEL)
                continue;
#endif
            EXPECT_TRUE(same_bits(a, EXPECTED_CHECKSUMS[pass][k - 1]))
                << "pass " << pass + 1 << " kernel " << k << ": computed " << hex(a) << ", table "
                << hex(EXPECTED_CHECKSUMS[pass][k - 1])
                << " (regenerate kernels/expected_checksums.cpp with lfk_checksums --timed-table)";
        }
    }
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
                << platform::isa_level_name(build.level) << " computes " << hex(a)
                << ", the Non optimized build " << hex(non_optimized.checksum[pass][k]);
#if !defined(__GLIBC__)
            // Another C library's exp may round kernel 22 differently; the
            // table was made with glibc's.
            if (k == LIBM_KERNEL)
                continue;
#endif
            EXPECT_TRUE(same_bits(a, EXPECTED_CHECKSUMS[pass][k - 1]))
                << "pass " << pass + 1 << " kernel " << k << ": computed " << hex(a) << ", table "
                << hex(EXPECTED_CHECKSUMS[pass][k - 1]);
        }
    }
}

std::string level_name(const testing::TestParamInfo<lfk_level_build>& info) {
    std::string name = platform::isa_level_name(info.param.level);
    // GoogleTest names hold letters, digits and underscores only
    // ("armv8.2-a+sve" becomes armv8_2_a_sve).
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ExpectedChecksumsAtLevel);
INSTANTIATE_TEST_SUITE_P(Levels, ExpectedChecksumsAtLevel, testing::ValuesIn(level_builds()),
                         level_name);

}  // namespace
