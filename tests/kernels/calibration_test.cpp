// The worker's calibration arithmetic, driven by a clock the test controls:
// the cost tries, the growth of the pass multiplier, the floor time of short
// kernels, the series of the timed run, and the bounds that keep a pause, a
// preemption or a wrong cost from making the calibration run away.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "tests/kernels/suite_builds.h"

namespace {

// Hands out the given tick readings in order; counts every reading. Past the
// script the clock runs on by a second per reading, so that code which reads
// more than the script holds soon sees long kernels and ends, failing the
// count of readings rather than running away.
struct scripted_clock {
    std::vector<std::uint64_t> ticks;
    std::size_t readings = 0;
};

std::uint64_t scripted_tick(void* user) {
    auto* c = static_cast<scripted_clock*>(user);
    const std::size_t i = c->readings++;
    if (i < c->ticks.size())
        return c->ticks[i];
    return c->ticks.back() + 1000 * (i - c->ticks.size() + 1);
}

class Calibration : public testing::TestWithParam<suite_build> {
protected:
    worker_blocks w;
    lfk_params& p = *w.params;
    scripted_clock clock;

    void use_script(std::vector<std::uint64_t> ticks) {
        clock.ticks = std::move(ticks);
        p.clock = lfk_clock{scripted_tick, &clock};
    }
};

// Appends one try of the cost measurement: its start, the kernel test's close
// of the series, its end.
void add_cost_try(std::vector<std::uint64_t>& ticks, std::uint64_t begin, std::uint64_t ms) {
    ticks.insert(ticks.end(), {begin, begin + ms, begin + ms});
}

// Appends the readings of one run of the kernel sequence: each kernel's start
// and end, kernel k lasting spans[k - 1] ms; with `bracketed`, also the
// calibration try's own start and end. Returns the time after the run.
std::uint64_t add_sequence(std::vector<std::uint64_t>& ticks, std::uint64_t begin,
                           const std::vector<std::uint64_t>& spans, bool bracketed) {
    std::uint64_t now = begin;
    if (bracketed)
        ticks.push_back(now);
    for (std::uint64_t ms : spans) {
        ticks.push_back(now);
        ticks.push_back(now + ms);
        now += ms;
    }
    if (bracketed)
        ticks.push_back(now);
    return now;
}

double seconds(std::uint64_t from, std::uint64_t to) {
    return static_cast<double>(to) / 1000.0 - static_cast<double>(from) / 1000.0;
}

TEST_P(Calibration, APauseDuringTheCostMeasurementLeavesPositiveRates) {
    // The cost tries grow ×10 below 0.02 ms (and ×2 below 0.2 ms, which a
    // millisecond script cannot show); tries of 0.2 ms or more count, and the
    // cost is the least per call among nine of them. Two of the counted tries
    // hold a pause of seconds, most of the others a preemption.
    // Each try's ms; its calls are 1000, 10000, then 100000.
    const std::uint64_t tries[] = {0, 0, 3000, 2, 1, 4, 2500, 3, 2, 5, 2};
    std::vector<std::uint64_t> ticks;
    std::uint64_t now = 1000;
    for (std::uint64_t ms : tries) {
        add_cost_try(ticks, now, ms);
        now += ms + 10;
    }
    const double cost = seconds(ticks[12], ticks[14]) / 100000;  // the fifth try's 1 ms
    // Calibration of pass 0 at a target of 0.2 s: one try, every kernel 5 ms.
    now = add_sequence(ticks, now, std::vector<std::uint64_t>(KERNEL_COUNT, 5), true);
    const std::size_t calibrated = ticks.size();
    // The timed run: every kernel 250 ms.
    add_sequence(ticks, now + 10, std::vector<std::uint64_t>(KERNEL_COUNT, 250), false);
    use_script(ticks);
    w.check->target_time = 0.2;
    p.pass = 0;
    p.nseries[0][0] = 1;
    const suite_build& b = GetParam();

    b.measure_overhead(w.space.get(), &p, w.check.get());
    EXPECT_EQ(clock.readings, 3 * std::size(tries));
    EXPECT_EQ(p.reps, 100000);
    ASSERT_EQ(p.test_overhead, cost);  // 10 ns: no pause or preemption counts

    b.calibrate_pass(w.space.get(), &p, w.check.get());
    ASSERT_EQ(clock.readings, calibrated);
    EXPECT_EQ(p.calib_state, 0);
    EXPECT_EQ(p.pass_mult, 4);
    p.pass_mult = 200;
    b.kernels(w.space.get(), &p, w.check.get(), nullptr);
    EXPECT_EQ(clock.readings, ticks.size());
    for (int k = 1; k <= KERNEL_COUNT; ++k) {
        EXPECT_EQ(p.nseries[0][k], 1) << "kernel " << k;  // 0.2 / 0.005 × (4 / 200) < 1
        EXPECT_GT(p.kernel_rate[0][k], 0.0) << "kernel " << k;
        EXPECT_TRUE(std::isfinite(p.kernel_rate[0][k])) << "kernel " << k;
    }
}

TEST_P(Calibration, APassTakesTriesUntilEveryKernelLastsAMillisecond) {
    // Pass 0, target 1 s. Fifty readings per try: the worker's start, each
    // kernel's start and end, the worker's end.
    w.check->target_time = 1.0;
    std::vector<std::uint64_t> ticks;
    std::vector<std::uint64_t> span[2];
    std::uint64_t now = 10000;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::uint64_t begin = now;
        ticks.push_back(begin);
        for (int k = 1; k <= KERNEL_COUNT; ++k) {
            std::uint64_t ms = 5;
            if (k == 7)
                ms = attempt == 0 ? 1 : 3;  // exactly the least time: long enough
            if (k == 24)
                ms = attempt == 0 ? 0 : 2;  // too short in the first try
            span[attempt].push_back(ms);
            ticks.push_back(now);
            ticks.push_back(now + ms);
            now += ms;
        }
        // The first try lasts 150 ms, under a fifth of the target.
        ticks.push_back(attempt == 0 ? begin + 150 : now + 1);
        now = begin + 1000;
    }
    use_script(ticks);
    p.pass = 0;
    GetParam().calibrate_pass(w.space.get(), &p, w.check.get());
    EXPECT_EQ(clock.readings, ticks.size());
    EXPECT_EQ(p.calib_state, 0);
    // 2 at the start; ×2 in try 1 and once more for the short try; ×2 in try 2.
    EXPECT_EQ(p.pass_mult, 16);
    // Kernel 24 ran two series in the second try, of 5 × 16 repetitions of 1000 flops.
    EXPECT_EQ(p.kernel_flops[0][24], 1.0 * (1000.0 * 5 * 16) * 2);
    EXPECT_EQ(p.kernel_flops[0][1], 5.0 * (1001.0 * 7 * 16) * 1);

    // Series for the timed run: target / time × series × (16 / 200), truncated, + 1.
    std::uint64_t start = ticks[0] + 1000;
    for (int k = 1; k <= KERNEL_COUNT; ++k) {
        const std::uint64_t ms = span[1][k - 1];
        const double time =
            (static_cast<double>(start + ms) / 1000.0 - static_cast<double>(start) / 1000.0);
        const int series = k == 24 ? 2 : 1;
        const int expected = static_cast<int>(1.0 / time * series * (16.0 / 200.0)) + 1;
        EXPECT_EQ(p.nseries[0][k], expected) << "kernel " << k;
        EXPECT_EQ(p.kernel_time[0][k], 0.0);
        start += ms;
    }
    // About 1 / 0.005 × 0.08 = 16 and 1 / 0.002 × 2 × 0.08 = 80, plus one; the
    // tick differences in seconds are not exact, so the truncation may go either way.
    EXPECT_GE(p.nseries[0][1], 16);
    EXPECT_LE(p.nseries[0][1], 17);
    EXPECT_GE(p.nseries[0][24], 80);
    EXPECT_LE(p.nseries[0][24], 81);
}

TEST_P(Calibration, ShortKernelsGetTheFloorTimeAndTwiceTheSeries) {
    p.pass = 1;
    p.pass_mult = 40;
    p.calib_state = -5;
    for (int k = 1; k <= KERNEL_COUNT; ++k) {
        p.kernel_time[1][k] = 0.002;
        p.nseries[1][k] = 3;
    }
    p.kernel_time[1][3] = 0.001;     // exactly the least time: long enough
    p.kernel_time[1][5] = 0.000999;  // short
    p.kernel_time[1][9] = -0.003;    // all series within one tick, overhead subtracted
    const suite_build& b = GetParam();

    b.judge_calibration_try(&p, 0.2, 1.0);  // not shorter than target / 5
    EXPECT_EQ(p.kernel_time[1][3], 0.001);
    EXPECT_EQ(p.nseries[1][3], 3);
    EXPECT_EQ(p.kernel_time[1][5], 0.0008);
    EXPECT_EQ(p.nseries[1][5], 6);
    EXPECT_EQ(p.kernel_time[1][9], 0.0008);
    EXPECT_EQ(p.nseries[1][9], 6);
    EXPECT_EQ(p.pass_mult, 40);
    EXPECT_EQ(p.calib_state, -5);

    p.kernel_time[1][5] = 0.0;
    b.judge_calibration_try(&p, 0.19, 1.0);  // a short try: pass_mult doubles once more
    EXPECT_EQ(p.nseries[1][5], 12);
    EXPECT_EQ(p.pass_mult, 80);
    EXPECT_EQ(p.calib_state, -5);

    p.kernel_time[1][5] = 0.0015;
    p.kernel_time[1][9] = 0.0015;
    b.judge_calibration_try(&p, 0.01, 1.0);  // all long now: the loop ends, nothing grows
    EXPECT_EQ(p.calib_state, 0);
    EXPECT_EQ(p.pass_mult, 80);
    EXPECT_EQ(p.nseries[1][5], 12);
}

TEST_P(Calibration, APauseDuringACalibrationTryEndsTheGrowth) {
    // Pass 0, target 0.1 s, so the timed pass is planned to last 2.4 s. In the
    // first try kernel 7 holds a pause of 3 s and kernel 24 is still short.
    w.check->target_time = 0.1;
    p.pass = 0;
    p.test_overhead = 2e-9;
    std::vector<std::uint64_t> spans(KERNEL_COUNT, 5);
    spans[6] = 3005;
    spans[23] = 0;
    std::vector<std::uint64_t> ticks;
    const std::uint64_t now = add_sequence(ticks, 1000, spans, true);
    const std::size_t calibrated = ticks.size();
    add_sequence(ticks, now + 10, std::vector<std::uint64_t>(KERNEL_COUNT, 100), false);
    use_script(ticks);
    const suite_build& b = GetParam();

    b.calibrate_pass(w.space.get(), &p, w.check.get());
    ASSERT_EQ(clock.readings, calibrated);  // no second try
    EXPECT_EQ(p.calib_state, 0);
    EXPECT_EQ(p.pass_mult, 4);
    // The timed series: 0.1 / time × 1 × (4 / 200), truncated, + 1. Kernel 24
    // is sized on the floor time (2.5 series); kernel 7 on its paused time.
    EXPECT_EQ(p.nseries[0][24], 3);
    EXPECT_EQ(p.nseries[0][7], 1);
    EXPECT_EQ(p.nseries[0][1], 1);

    p.pass_mult = 200;
    b.kernels(w.space.get(), &p, w.check.get(), nullptr);
    EXPECT_EQ(clock.readings, ticks.size());
    for (int k = 1; k <= KERNEL_COUNT; ++k) {
        EXPECT_GT(p.kernel_rate[0][k], 0.0) << "kernel " << k;
        EXPECT_TRUE(std::isfinite(p.kernel_rate[0][k])) << "kernel " << k;
    }
}

TEST_P(Calibration, AWrongCostOrALongTryStopsTheGrowth) {
    // Every kernel is long but kernel 5, whose net and gross times and the
    // try's length vary. A kernel's time is never below an eighth of its gross
    // time, so a net time that a too high cost made small or negative stops
    // growing once the gross time reaches 8 ms. A try longer than 24 target
    // times (24 s here) ends the loop with short kernels at the floor time.
    const struct {
        const char* what;
        double net;
        double gross;
        double elapsed;
        double time;  // kernel 5's time after the judgement
        int nseries;  // kernel 5's series after it
        bool ends;
    } cases[] = {
        {"negative net, gross 8 ms", -0.003, 0.008, 0.5, 0.001, 3, true},
        {"negative net, gross under 8 ms", -0.003, 0.0079, 0.5, 0.0008, 6, false},
        {"tiny net, gross 16 ms", 0.0001, 0.016, 0.5, 0.002, 3, true},
        {"short net and gross", 0.0005, 0.002, 0.5, 0.0008, 6, false},
        {"short kernel, try just over 24 s", 0.0005, 0.002, 24.001, 0.0008, 3, true},
        {"short kernel, try of exactly 24 s", 0.0005, 0.002, 24.0, 0.0008, 6, false},
    };
    for (const auto& c : cases) {
        p.pass = 2;
        p.pass_mult = 40;
        p.calib_state = -5;
        for (int k = 1; k <= KERNEL_COUNT; ++k) {
            p.kernel_time[2][k] = 0.002;
            p.kernel_gross[2][k] = 0.0021;
            p.nseries[2][k] = 3;
        }
        p.kernel_time[2][5] = c.net;
        p.kernel_gross[2][5] = c.gross;
        GetParam().judge_calibration_try(&p, c.elapsed, 1.0);
        EXPECT_EQ(p.kernel_time[2][5], c.time) << c.what;
        EXPECT_EQ(p.nseries[2][5], c.nseries) << c.what;
        EXPECT_EQ(p.calib_state, c.ends ? 0 : -5) << c.what;
        EXPECT_EQ(p.pass_mult, 40) << c.what;  // no try was short
        EXPECT_EQ(p.kernel_time[2][1], 0.002) << c.what;
        EXPECT_EQ(p.nseries[2][1], 3) << c.what;
    }
}

TEST_P(Calibration, ARateNeedsAPositiveNetTime) {
    // Kernel 1 of pass 0, ten repetitions in one series: its net time is the
    // gross time less ten test calls. A rate from a net time that is not
    // positive would be infinite or negative: it is NaN instead.
    const struct {
        std::uint64_t ms;
        double cost;
        bool rated;
    } cases[] = {
        {5, 0.0001, true},  // 4 ms net
        {0, 0.0, false},    // the clock did not move
        {5, 0.001, false},  // a cost that outweighs the time: -5 ms
    };
    const suite_build& b = GetParam();
    for (const auto& c : cases) {
        clock.readings = 0;
        use_script({2000, 2000 + c.ms});
        set_up_single_series(b, w, 0, 1, 10);
        p.test_overhead = c.cost;
        for (int rep = 0; rep < 10; ++rep)
            b.test(w.space.get(), &p, w.check.get(), 1);
        const double gross = seconds(2000, 2000 + c.ms);
        EXPECT_EQ(p.kernel_gross[0][1], gross);
        EXPECT_EQ(p.kernel_time[0][1], gross - 10 * c.cost);
        EXPECT_GT(p.kernel_flops[0][1], 0.0);
        if (c.rated)
            EXPECT_EQ(p.kernel_rate[0][1], p.kernel_flops[0][1] / 1000000.0 / p.kernel_time[0][1]);
        else
            EXPECT_TRUE(std::isnan(p.kernel_rate[0][1])) << c.ms << " ms, cost " << c.cost;
    }
}

TEST_P(Calibration, TimedRunSeriesStayBetweenOneAndTheLargestCount) {
    const struct {
        int pass;
        int pass_mult;
        double target;
        double kernel_time;
        int nseries;
        int expected;
    } cases[] = {
        {0, 400, 1.0, 0.25, 3, 25},                     // 4 × 3 × 2 = 24
        {0, 300, 1.0, 0.25, 1, 7},                      // 4 × 1 × 1.5 = 6
        {1, 100, 2.0, 0.125, 2, 9},                     // 16 × 2 × 0.25 = 8
        {2, 6400, 0.5, 0.0008, 1, 2501},                // the floor time: 625 × 1 × 4
        {0, 4, 0.01, 1.0e6, 1, 1},                      // far less than one series still runs one
        {2, 3200, 1.0e6, 1.0e-9, 1 << 20, 2147483647},  // beyond int32: the largest count
    };
    for (const auto& c : cases) {
        p.pass = c.pass;
        p.pass_mult = c.pass_mult;
        for (int k = 1; k <= KERNEL_COUNT; ++k) {
            p.kernel_time[c.pass][k] = c.kernel_time;
            p.nseries[c.pass][k] = c.nseries;
        }
        GetParam().size_timed_run(&p, c.target);
        for (int k = 1; k <= KERNEL_COUNT; ++k) {
            EXPECT_EQ(p.nseries[c.pass][k], c.expected)
                << "pass " << c.pass << " time " << c.kernel_time << " kernel " << k;
            EXPECT_EQ(p.kernel_time[c.pass][k], 0.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, Calibration, testing::ValuesIn(runnable_suite_builds()),
                         build_name);

}  // namespace
