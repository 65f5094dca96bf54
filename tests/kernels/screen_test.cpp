// The processor screen's case in every build of the kernel suite: a clean
// processor's repetitions all agree, every build and level computes the same
// bits on standard and perturbed data, and a fault in any one repetition is
// found, at that repetition, with the flipped bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernels/kernel_facts.h"
#include "kernels/lfk_levels.h"
#include "kernels/lfk_suite.h"
#include "platform/isa.h"

namespace {

struct screen_build {
    std::string name;
    lfk_screen_fn run;
};

// Both builds and every level build this machine can run.
std::vector<screen_build> screen_builds() {
    std::vector<screen_build> builds = {{"non_optimized", lfk_non_optimized::lfk_screen_case_run},
                                        {"optimized", lfk_optimized::lfk_screen_case_run}};
    const std::vector<platform::isa_level> supported = platform::supported_isa_levels();
    for (const lfk_level_build& level : lfk_level_builds()) {
        if (level.screen == lfk_optimized::lfk_screen_case_run)
            continue;
        for (platform::isa_level s : supported)
            if (s == level.level)
                builds.push_back({platform::isa_level_name(level.level), level.screen});
    }
    return builds;
}

std::uint64_t bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

lfk_screen_case make_case(int kernel, int pass, std::uint64_t seed, std::uint32_t round,
                          std::int64_t repetitions) {
    lfk_screen_case c;
    c.kernel = kernel;
    c.pass = pass;
    c.seed = seed;
    c.round = round;
    c.repetitions = repetitions;
    return c;
}

TEST(ScreenCase, CleanRepetitionsAgreeAndStayFinite) {
    for (const screen_build& b : screen_builds()) {
        lfk_screen_work work;
        for (std::uint32_t round : {0u, 1u, 2u}) {
            for (int k = 1; k <= KERNEL_COUNT; ++k) {
                for (int pass = 0; pass < PASS_COUNT; ++pass) {
                    lfk_screen_case c = make_case(k, pass, 1, round, 0);
                    b.run(&work, &c);
                    SCOPED_TRACE(b.name + " kernel " + std::to_string(k) + " pass " +
                                 std::to_string(pass) + " round " + std::to_string(round));
                    EXPECT_GT(c.planned, 0);
                    EXPECT_EQ(c.done, c.planned);
                    EXPECT_EQ(c.miscompare_count, 0);
                    EXPECT_TRUE(c.finite);
                }
            }
        }
    }
}

// The bit-identical rule holds for perturbed data too: every build and level
// computes the same outputs, for several seeds and rounds.
TEST(ScreenCase, EveryBuildComputesTheSameBitsOnPerturbedData) {
    const std::vector<screen_build> builds = screen_builds();
    for (std::uint64_t seed : {std::uint64_t{1}, std::uint64_t{424242}, std::uint64_t{1} << 53}) {
        for (std::uint32_t round : {0u, 1u, 7u}) {
            for (int k = 1; k <= KERNEL_COUNT; ++k) {
                for (int pass = 0; pass < PASS_COUNT; ++pass) {
                    std::vector<double> first_outputs;
                    std::uint64_t first_value = 0;
                    for (std::size_t i = 0; i < builds.size(); ++i) {
                        lfk_screen_work work;
                        std::vector<double> outputs;
                        lfk_screen_case c = make_case(k, pass, seed, round, 2);
                        c.outputs = &outputs;
                        builds[i].run(&work, &c);
                        ASSERT_FALSE(outputs.empty());
                        if (i == 0) {
                            first_outputs = outputs;
                            first_value = c.value;
                            continue;
                        }
                        SCOPED_TRACE(builds[i].name + " kernel " + std::to_string(k) + " pass " +
                                     std::to_string(pass) + " seed " + std::to_string(seed) +
                                     " round " + std::to_string(round));
                        EXPECT_EQ(c.value, first_value);
                        ASSERT_EQ(outputs.size(), first_outputs.size());
                        for (std::size_t e = 0; e < outputs.size(); ++e)
                            ASSERT_EQ(bits(outputs[e]), bits(first_outputs[e])) << "element " << e;
                    }
                }
            }
        }
    }
}

// On the standard data (round 0) every build computes the values the suite
// knows, whatever the seed.
TEST(ScreenCase, RoundZeroIsTheKnownTable) {
    for (const screen_build& b : screen_builds()) {
        lfk_screen_work work;
        for (int k = 1; k <= KERNEL_COUNT; ++k) {
            // Another C library's exp may round kernel 22 differently.
            if (k == LIBM_KERNEL)
                continue;
            for (int pass = 0; pass < PASS_COUNT; ++pass) {
                lfk_screen_case c = make_case(k, pass, 12345, 0, 1);
                b.run(&work, &c);
                EXPECT_EQ(c.value, EXPECTED_SCREEN_VALUES[pass][k - 1])
                    << b.name << " kernel " << k << " pass " << pass
                    << " (regenerate kernels/expected_screen_values.cpp with lfk_checksums "
                       "--screen-table)";
            }
        }
    }
}

// Each round's data come from the seed and the round alone; another seed or
// round gives other operands (kernels 16 and 24 count and search, and may
// find the same whole numbers).
TEST(ScreenCase, PerturbedDataFollowTheSeedAndTheRound) {
    lfk_screen_work work;
    const auto value = [&](int k, std::uint64_t seed, std::uint32_t round) {
        lfk_screen_case c = make_case(k, 0, seed, round, 1);
        lfk_optimized::lfk_screen_case_run(&work, &c);
        return c.value;
    };
    for (int k = 1; k <= KERNEL_COUNT; ++k) {
        SCOPED_TRACE("kernel " + std::to_string(k));
        EXPECT_EQ(value(k, 5, 3), value(k, 5, 3));
        if (k == 16 || k == 24)
            continue;
        EXPECT_NE(value(k, 5, 0), value(k, 5, 1));
        EXPECT_NE(value(k, 5, 1), value(k, 5, 2));
        EXPECT_NE(value(k, 5, 1), value(k, 6, 1));
    }
}

// A flipped bit in any single repetition is found at that repetition, the
// first repetition included, with expected and actual a bit apart.
TEST(ScreenCase, AFaultInAnyOneRepetitionIsFoundThere) {
    const std::int64_t planned = 6;
    for (const screen_build& b : screen_builds()) {
        lfk_screen_work work;
        for (int k = 1; k <= KERNEL_COUNT; ++k) {
            for (std::int64_t rep : {0, 1, 3, 5}) {
                lfk_screen_fault fault;
                fault.kernel = k;
                fault.pass = 1;
                fault.round = 2;
                fault.repetition = rep;
                fault.bit = 40;
                lfk_screen_case c = make_case(k, 1, 9, 2, planned);
                c.fault = &fault;
                b.run(&work, &c);
                SCOPED_TRACE(b.name + " kernel " + std::to_string(k) + " repetition " +
                             std::to_string(rep));
                ASSERT_EQ(c.miscompare_count, 1);
                ASSERT_EQ(c.miscompares.size(), 1u);
                EXPECT_EQ(c.miscompares[0].repetition, rep);
                EXPECT_EQ(bits(c.miscompares[0].expected) ^ bits(c.miscompares[0].actual),
                          std::uint64_t{1} << 40);
                // The agreeing repetitions' value is the clean one.
                lfk_screen_case clean = make_case(k, 1, 9, 2, 1);
                b.run(&work, &clean);
                EXPECT_EQ(c.value, clean.value);
            }
        }
    }
}

// A fault in every repetition agrees with itself: the case cannot see it,
// and its value differs from a clean processor's, which the cross-check of
// processors and levels finds.
TEST(ScreenCase, AFaultInEveryRepetitionChangesTheValue) {
    lfk_screen_work work;
    lfk_screen_fault fault;
    fault.kernel = 7;
    fault.round = 0;
    fault.repetition = -1;
    lfk_screen_case bad = make_case(7, 0, 1, 0, 4);
    bad.fault = &fault;
    lfk_optimized::lfk_screen_case_run(&work, &bad);
    lfk_screen_case clean = make_case(7, 0, 1, 0, 4);
    lfk_optimized::lfk_screen_case_run(&work, &clean);
    EXPECT_EQ(bad.miscompare_count, 0);
    EXPECT_NE(bad.value, clean.value);
}

TEST(ScreenCase, StopsAtTheNextRepetition) {
    lfk_screen_work work;
    std::atomic<bool> stop{true};
    lfk_screen_case c = make_case(1, 0, 1, 0, 100);
    c.stop = &stop;
    lfk_optimized::lfk_screen_case_run(&work, &c);
    EXPECT_EQ(c.done, 0);
    lfk_screen_case late = make_case(1, 0, 1, 0, 100);
    late.deadline = 1e-9;  // long past
    lfk_optimized::lfk_screen_case_run(&work, &late);
    EXPECT_EQ(late.done, 0);
}

}  // namespace
