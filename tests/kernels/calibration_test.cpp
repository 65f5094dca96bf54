// The worker's calibration arithmetic, driven by a clock the test controls:
// the overhead tries, the growth of the pass multiplier, the floor time of
// short kernels and the series of the timed run.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/kernels/suite_builds.h"

namespace {

// Hands out the given tick readings in order; counts every reading.
struct scripted_clock {
    std::vector<std::uint64_t> ticks;
    std::size_t readings = 0;
};

std::uint64_t scripted_tick(void* user) {
    auto* c = static_cast<scripted_clock*>(user);
    const std::size_t i = c->readings++;
    return i < c->ticks.size() ? c->ticks[i] : c->ticks.back();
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

TEST_P(Calibration, OverheadTriesGrowUntilOneLastsLongerThanAFifthOfASecond) {
    // Three readings per try: its start, the kernel test's close of the series,
    // its end. With a target of 1 s a try below 20 ms multiplies the calls by
    // 10, a longer one by 2; exactly 0.2 s does not end the measurement.
    w.check->target_time = 1.0;
    p.nseries[0][0] = 1;
    use_script({0, 0, 5, 100, 100, 130, 200, 200, 400, 1000, 1000, 1250});
    GetParam().measure_overhead(w.space.get(), &p, w.check.get());
    EXPECT_EQ(clock.readings, 12u);
    EXPECT_EQ(p.reps, 40000);  // 1000, ×10, ×2, ×2
    EXPECT_EQ(p.calib_state, -16);
    EXPECT_EQ(p.rep_count, 40000);
    EXPECT_EQ(p.series_count, 0);
    EXPECT_EQ(p.test_overhead, (1.25 - 1.0) / 40000);
    EXPECT_EQ(p.checksum[0][0], 0.0);
    EXPECT_EQ(p.kernel_flops[0][0], 0.0);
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

INSTANTIATE_TEST_SUITE_P(Builds, Calibration, testing::ValuesIn(suite_builds), build_name);

}  // namespace
