// The effective clock in a run: where a worker thread probes it (outside the
// span its other clocks measure), a task's clock from its threads' trusted
// readings, and the throttling a run shows.
#include <gtest/gtest.h>

#include <string>

#include "engine/engine_internal.h"
#include "engine/health.h"
#include "engine/run_details.h"

namespace {

// What the worker thread did, in order: w for a wall-clock reading, p for a
// probe, r for the work itself.
thread_local std::string order;

double logged_wall() {
    order += 'w';
    return static_cast<double>(order.size());
}
std::optional<double> no_cpu() {
    return std::nullopt;
}
std::optional<double> no_steal(int) {
    return std::nullopt;
}
std::optional<platform::clock_reading> logged_probe() {
    order += 'p';
    // 3000 MHz before the work, 2700 after it.
    return platform::clock_reading{order.size() == 1 ? 3000.0 : 2700.0, 4.0, true};
}
int logged_work(kernel_job*) {
    order += 'r';
    return 0;
}

TEST(ClockInRun, ProbesJustBeforeAndAfterTheWorkOutsideItsTimedSpan) {
    static const thread_clock clock{logged_wall, no_cpu, no_steal, logged_probe};
    kernel_job job{};
    bench_thread* thread = thread_start_on(logged_work, &job, nullptr, clock);
    ASSERT_NE(thread, nullptr);
    thread_usage usage;
    thread_join(thread, &usage);
    ASSERT_TRUE(usage.clock_start);
    ASSERT_TRUE(usage.clock_end);
    EXPECT_EQ(usage.clock_start->mhz, 3000);
    EXPECT_EQ(usage.clock_end->mhz, 2700);
    // The span the shares measure starts after the first probe and ends
    // before the second.
    EXPECT_EQ(usage.wall_seconds, 2.0) << "wall read at the 2nd and 4th step: p w r w p";

    // Without a probe the thread runs as before and reads no clock.
    static const thread_clock unprobed{logged_wall, no_cpu, no_steal};
    thread_usage bare;
    thread_join(thread_start_on(logged_work, &job, nullptr, unprobed), &bare);
    EXPECT_FALSE(bare.clock_start);
    EXPECT_FALSE(bare.clock_end);
}

thread_detail probed(double start, double end, bool trusted = true) {
    thread_detail t{};
    t.started = true;
    t.clock_start = platform::clock_reading{start, 4.0, trusted};
    t.clock_end = platform::clock_reading{end, 4.0, true};
    return t;
}

task_detail task(int kind, int variant, std::vector<thread_detail> threads) {
    return task_detail{kind, variant, static_cast<std::int32_t>(threads.size()), 1.0, 1.0,
                       std::move(threads)};
}

TEST(ClockInRun, TaskClockTakesTrustedReadingsOfStartedThreadsOnly) {
    thread_detail never = probed(100, 100);
    never.started = false;
    thread_detail bare{};
    bare.started = true;
    const task_detail t =
        task(CONFIG_MULTI_CORE, 0,
             {probed(3000, 2900), probed(1000, 3100, false), never, bare, probed(3200, 3000)});
    const std::optional<task_clock> clock = clock_of(t);
    ASSERT_TRUE(clock);
    EXPECT_EQ(clock->start_mhz, 3100);  // 3000 and 3200; 1000 failed its check
    EXPECT_EQ(clock->end_mhz, 3000);    // 2900, 3100, 3000
    EXPECT_EQ(clock->median_mhz, 3000);
    EXPECT_DOUBLE_EQ(clock->drop, 100.0 / 3100);
    EXPECT_EQ(clock->threads, 3);
    EXPECT_FALSE(clock_of(task(CONFIG_SINGLE_CORE, 0, {bare, never})));
}

TEST(ClockInRun, ThrottlingIsAFallBeyondTheShareWithinATaskOrFromOneCoreToAll) {
    const struct {
        const char* name;
        std::vector<task_detail> tasks;
        bool throttled;
        const char* configuration = "";
        bool all_core = false;
    } cases[] = {
        {"steady", {task(1, 0, {probed(3000, 2990)}), task(2, 0, {probed(2950, 2940)})}, false},
        {"a fall of 4% is within",
         {task(1, 0, {probed(3000, 2880)}), task(2, 0, {probed(2900, 2900)})}, false},
        {"dropped within Multi core",
         {task(1, 0, {probed(3000, 3000)}),
          task(2, 0, {probed(3000, 2500), probed(3000, 2500)})},
         true, "Multi core", false},
        {"all cores well below one",
         {task(1, 0, {probed(3300, 3300)}),
          task(2, 0, {probed(2400, 2400), probed(2400, 2400)})},
         true, "Multi core", true},
        {"Single core of the other build is not compared",
         {task(1, 1, {probed(3300, 3300)}), task(2, 0, {probed(2400, 2400)})}, false},
    };
    for (const auto& c : cases) {
        run_details details;
        details.tasks = c.tasks;
        const std::optional<throttling> found = throttling_of(details);
        ASSERT_EQ(found.has_value(), c.throttled) << c.name;
        if (found) {
            EXPECT_EQ(found->configuration, c.configuration) << c.name;
            EXPECT_EQ(found->all_core, c.all_core) << c.name;
        }
    }
}

}  // namespace

namespace {

// Each processor's clock over a health check's tasks: trusted readings
// first, the unbound threads together and last.
TEST(ClockInRun, HealthCheckClockPerProcessor) {
    const auto on = [](int processor, double start, double end, bool trusted = true) {
        thread_detail t = probed(start, end, trusted);
        t.clock_end->trusted = trusted;
        t.processor = processor;
        return t;
    };
    health_run health;
    health.single.detail = task(CONFIG_SINGLE_CORE, 1, {on(1, 3300, 3290)});
    health.levels.resize(2);
    health.levels[0].detail =
        task(CONFIG_MULTI_CORE, 1, {on(1, 3100, 3100), on(0, 1500, 1600, false), on(-1, 2000, 2000)});
    health.levels[1].detail = task(CONFIG_MULTI_CORE, 1, {on(1, 3200, 3000), on(0, 2900, 2950)});
    const std::vector<processor_clock> clocks = processor_clocks(health);
    ASSERT_EQ(clocks.size(), 3u);
    EXPECT_EQ(clocks[0].processor, 0);
    EXPECT_EQ(clocks[0].mhz, 2925) << "the untrusted readings left out";
    EXPECT_TRUE(clocks[0].trusted);
    EXPECT_EQ(clocks[1].processor, 1);
    EXPECT_EQ(clocks[1].mhz, 3150);  // 3000, 3100, 3100, 3200, 3290, 3300
    EXPECT_EQ(clocks[2].processor, -1);
    EXPECT_EQ(clocks[2].mhz, 2000);

    // Where nothing passed the self-check, the readings are shown untrusted.
    health_run doubtful;
    doubtful.single.detail = task(CONFIG_SINGLE_CORE, 1, {on(2, 1000, 1200, false)});
    const std::vector<processor_clock> shown = processor_clocks(doubtful);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].mhz, 1100);
    EXPECT_FALSE(shown[0].trusted);
    EXPECT_TRUE(processor_clocks(health_run{}).empty());
}

}  // namespace
