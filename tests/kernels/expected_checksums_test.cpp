// The table of the timed runs' checksums that every run is validated against
// is what both builds of the kernel suite compute.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kernels/kernel_facts.h"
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

}  // namespace
