// The worker from start to end at a short target time: the rates it hands
// back and the progress it reports.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/kernels/suite_builds.h"

namespace {

struct progress_log {
    std::vector<std::pair<int, int>> calls;  // (kernel, pass)
};

void record_progress(void* user, std::int32_t kernel, std::int32_t pass) {
    static_cast<progress_log*>(user)->calls.emplace_back(kernel, pass);
}

std::vector<std::pair<int, int>> expected_progress() {
    std::vector<std::pair<int, int>> calls;
    for (int pass = 0; pass < PASS_COUNT; ++pass)
        for (int k = 1; k <= KERNEL_COUNT; ++k)
            calls.emplace_back(k, pass);
    return calls;
}

// A clock whose "milliseconds" are real microseconds: the worker sees a fine
// clock, so a target of one of its seconds (1 ms of real time per kernel) is
// measured with a thousand ticks and no kernel's time can round to nothing.
std::uint64_t microsecond_tick(void*) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

class Worker : public testing::TestWithParam<suite_build> {};

TEST_P(Worker, HandsBackTwentyFourPositiveRatesAndReportsOnlyTheTimedRuns) {
    progress_log log;
    kernel_job job{};
    job.time = 1.0;
    job.progress = kernel_progress{&log, record_progress};
    EXPECT_EQ(GetParam().worker_clocked(&job, lfk_clock{microsecond_tick, nullptr}), 0);
    for (int k = 0; k < KERNEL_COUNT; ++k) {
        EXPECT_TRUE(std::isfinite(job.rate[k])) << "kernel " << k + 1 << ": " << job.rate[k];
        EXPECT_GT(job.rate[k], 0.0) << "kernel " << k + 1;
    }
    // 24 calls per timed pass, none from the calibration tries.
    EXPECT_EQ(log.calls, expected_progress());
}

// The microsecond tick with a pause: from the given reading on, every reading
// is 30000 ticks (thirty of the worker's seconds) later.
struct paused_clock {
    std::uint64_t pause_at;
    std::uint64_t readings;
};

std::uint64_t paused_tick(void* user) {
    auto* c = static_cast<paused_clock*>(user);
    const std::uint64_t reading = c->readings++;
    return microsecond_tick(nullptr) + (reading >= c->pause_at ? 30000 : 0);
}

TEST_P(Worker, APauseAnywhereLeavesARunThatEndsWithPositiveRates) {
    // A pause of thirty target times, longer than a calibration try may last
    // before the growth stops, within the first cost try and halfway through
    // the readings of a run without a pause: the worker still ends (a run-away
    // calibration would not) and no rate is lost.
    paused_clock unpaused{~std::uint64_t{0}, 0};
    kernel_job first{};
    first.time = 1.0;
    ASSERT_EQ(GetParam().worker_clocked(&first, lfk_clock{paused_tick, &unpaused}), 0);
    const std::uint64_t n = unpaused.readings;
    for (std::uint64_t pause_at : {std::uint64_t{1}, n / 2}) {
        paused_clock clock{pause_at, 0};
        kernel_job job{};
        job.time = 1.0;
        EXPECT_EQ(GetParam().worker_clocked(&job, lfk_clock{paused_tick, &clock}), 0);
        EXPECT_GT(clock.readings, pause_at);
        for (int k = 0; k < KERNEL_COUNT; ++k) {
            EXPECT_TRUE(std::isfinite(job.rate[k]))
                << "pause at reading " << pause_at << ", kernel " << k + 1 << ": " << job.rate[k];
            EXPECT_GT(job.rate[k], 0.0) << "pause at reading " << pause_at << ", kernel " << k + 1;
        }
    }
}

TEST_P(Worker, RunsOnThePlatformTick) {
    // The engine's entry at a tiny target time. At this length a kernel may
    // fall within one tick of the platform's clock, so only what does not
    // depend on the clock's resolution is checked.
    progress_log log;
    kernel_job job{};
    job.time = 0.01;
    job.progress = kernel_progress{&log, record_progress};
    EXPECT_EQ(GetParam().worker(&job), 0);
    for (int k = 0; k < KERNEL_COUNT; ++k)
        EXPECT_FALSE(std::isnan(job.rate[k])) << k + 1;
    EXPECT_EQ(log.calls, expected_progress());
}

TEST_P(Worker, ProgressPairWithoutAFunctionIsNeverCalled) {
    // Every thread but a task's first gets an empty pair.
    kernel_job job{};
    job.time = 1.0;
    job.progress = kernel_progress{reinterpret_cast<void*>(0x1), nullptr};
    EXPECT_EQ(GetParam().worker_clocked(&job, lfk_clock{microsecond_tick, nullptr}), 0);
    for (double rate : job.rate)
        EXPECT_GT(rate, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Builds, Worker, testing::ValuesIn(runnable_suite_builds()), build_name);

}  // namespace
