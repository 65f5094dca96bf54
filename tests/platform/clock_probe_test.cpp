// The effective-clock probe: its arithmetic on a fake clock (the chains run,
// the clock says how long they took), the self-check on the floating-point
// latency, and one live reading on the machine the tests run on.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/clock_probe.h"

namespace {

// A clock that moves on by the next of a scripted list of durations each
// time a chain is timed: the first call of a pair reads the time, the
// second reads it plus the duration.
struct scripted_clock {
    std::vector<double> durations;
    std::size_t next = 0;
    double now = 100.0;
    bool inside = false;
};
scripted_clock script;

double scripted_seconds() {
    if (script.inside) {
        script.now += script.durations.at(script.next++);
    }
    script.inside = !script.inside;
    return script.now;
}

platform::clock_probe_settings fake(std::vector<double> durations, std::uint64_t integer,
                                    std::uint64_t floating, int repeats) {
    script = scripted_clock{std::move(durations)};
    return platform::clock_probe_settings{integer, floating, repeats, scripted_seconds};
}

TEST(ClockProbe, ChainLengthAndBestTimeGiveTheClockAndTheLatency) {
    if (!platform::clock_probe_available())
        GTEST_SKIP() << "SKIPPED: this build has no clock probe for its processor";
    struct {
        const char* name;
        std::vector<double> durations;  // integer chain, floating-point chain, in turn
        double mhz;
        double cycles;
        bool trusted;
    } cases[] = {
        // 3.2e6 additions in 1 ms: 3200 MHz; 8e5 in 1 ms at that clock: 4 cycles each.
        {"steady", {1e-3, 1e-3, 1e-3, 1e-3, 1e-3, 1e-3}, 3200, 4.0, true},
        // A chain that was preempted takes longer; the best of each kind counts.
        {"preempted", {2e-3, 1e-3, 1.01e-3, 0.75e-3, 1e-3, 0.9e-3}, 3200, 3.0, true},
        // The floating-point chain at 4.4 cycles: the clock changed between
        // the chains, the reading is kept but not trusted.
        {"between", {1e-3, 1.1e-3, 1e-3, 1.1e-3, 1e-3, 1.1e-3}, 3200, 4.4, false},
        // Half the clock: twice the time per chain.
        {"slow", {2e-3, 2e-3, 2e-3, 2e-3, 2e-3, 2e-3}, 1600, 4.0, true},
        // One lucky integer chain no other came near: a processor shared
        // all along, whose best chain says little.
        {"alone", {1e-3, 1e-3, 1.5e-3, 1e-3, 1.6e-3, 1e-3}, 3200, 4.0, false},
    };
    for (const auto& c : cases) {
        const auto reading = platform::measure_clock(fake(c.durations, 3'200'000, 800'000, 3));
        ASSERT_TRUE(reading) << c.name;
        EXPECT_NEAR(reading->mhz, c.mhz, 1e-6) << c.name;
        EXPECT_NEAR(reading->fp_add_cycles, c.cycles, 1e-9) << c.name;
        EXPECT_EQ(reading->trusted, c.trusted) << c.name;
        EXPECT_EQ(script.next, c.durations.size()) << c.name << ": every chain timed once";
    }
}

TEST(ClockProbe, AClockThatDoesNotAdvanceGivesNoReading) {
    if (!platform::clock_probe_available())
        GTEST_SKIP() << "SKIPPED: this build has no clock probe for its processor";
    EXPECT_FALSE(platform::measure_clock(fake({0, 1e-3, 0, 1e-3}, 1600, 1600, 2)));
    EXPECT_FALSE(platform::measure_clock(fake({1e-3, 0, 1e-3, 0}, 1600, 1600, 2)));
    EXPECT_FALSE(platform::clock_from_chains(0, 1e-3, 1e-3, 1000, 1e-3));
    EXPECT_FALSE(platform::clock_from_chains(1000, NAN, 1e-3, 1000, 1e-3));
}

TEST(ClockProbe, SelfCheckAcceptsOnlyAWholeNumberOfCycles) {
    struct {
        double cycles;
        bool whole;
    } cases[] = {{3.0, true},   {4.0, true},   {3.08, true},  {3.92, true}, {2.0, true},
                 {3.5, false},  {3.15, false}, {4.2, false},  {0.4, false}, {12.0, false},
                 {NAN, false},  {INFINITY, false}, {-3.0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(platform::whole_latency(c.cycles), c.whole) << c.cycles;
    // Through the arithmetic too: the latency comes from the two chains' times.
    const auto reading = platform::clock_from_chains(3'000'000, 1e-3, 1e-3, 1'000'000, 1.17e-3);
    ASSERT_TRUE(reading);
    EXPECT_NEAR(reading->fp_add_cycles, 3.51, 1e-9);
    EXPECT_FALSE(reading->trusted);
}

// On the machine the tests run on: a clock any processor of the last two
// decades could run at. How steady it is, is measured in tools/measure, not
// asserted here.
TEST(ClockProbe, LiveReadingIsPlausible) {
    if (!platform::clock_probe_available())
        GTEST_SKIP() << "SKIPPED: this build has no clock probe for its processor";
    const auto reading = platform::measure_clock();
    ASSERT_TRUE(reading);
    EXPECT_GT(reading->mhz, 0);
    EXPECT_GT(reading->fp_add_cycles, 0);
    // A machine busy with other work times more than the chains; the probe
    // then says itself that its reading is not to be trusted, and only a
    // trusted one must be a clock some processor has. Run in the
    // unoptimized sanitizer suite too, where chains compiled without
    // optimization once gave a trusted 180 MHz.
    if (reading->trusted) {
        EXPECT_GT(reading->mhz, 200);
        EXPECT_LT(reading->mhz, 10000);
        EXPECT_GT(reading->fp_add_cycles, 0.5);
        EXPECT_LT(reading->fp_add_cycles, 12);
    }
    std::printf("clock %.0f MHz, floating-point addition %.2f cycles (%s)\n", reading->mhz,
                reading->fp_add_cycles, reading->trusted ? "trusted" : "not trusted");
}

}  // namespace
