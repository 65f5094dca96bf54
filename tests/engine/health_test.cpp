// The health check's plan on the fake workers: which tasks run at which
// level on how many threads, what lands in the results record and the
// details the reports read, and how wrong checksums and missing threads are
// told apart per level.
#include "engine/health.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "engine/context_state.h"
#include "engine/isa.h"
#include "tests/engine/fake_workers.h"

namespace {

// A second level's worker, three times as fast as the first level's.
int fast_level(kernel_job* job) {
    const int status = fakes::optimized(job);
    for (int k = 0; k < KERNEL_COUNT; ++k)
        job->rate[k] = 3.0 * (k + 1);
    return status;
}

// The first level's worker on a core that computes kernel 13 of pass 2 wrong.
int wrong_level(kernel_job* job) {
    const int status = fakes::optimized(job);
    job->checksum[1][12] += 1;
    return status;
}

struct context_deleter {
    void operator()(bench_context* ctx) const { bench_destroy(ctx); }
};
using context_ptr = std::unique_ptr<bench_context, context_deleter>;

// A context that runs `processors` threads per all-processor task.
context_ptr context_with(std::int32_t processors) {
    context_ptr ctx(bench_create());
    ctx->logical_cores = processors;
    ctx->cores = processors;
    ctx->time = 0.25;
    return ctx;
}

health_plan two_levels(kernel_worker_fn low) {
    return health_plan{{{"x86-64", 0, low}, {"x86-64-v3", 1, fast_level}}, 1};
}

TEST(HealthRun, RunsSingleCoreAtTheDispatchedLevelThenEveryLevelOnEveryProcessor) {
    const context_ptr ctx = context_with(3);
    bench_results results{};
    health_run health;
    ASSERT_EQ(bench_run_health_with(ctx.get(), &results, &health, two_levels(fakes::optimized),
                                    thread_start),
              BENCH_OK);

    EXPECT_EQ(health.single.isa, "x86-64-v3");
    EXPECT_EQ(health.single.detail.threads, 1);
    EXPECT_EQ(health.single.result.rate[0], 3.0);
    ASSERT_EQ(health.levels.size(), 2u);
    EXPECT_EQ(health.dispatched, 1u);
    for (const health_task& level : health.levels) {
        EXPECT_EQ(level.detail.threads, 3);
        EXPECT_EQ(level.detail.thread.size(), 3u);
        EXPECT_EQ(level.detail.time, 0.25);
        EXPECT_TRUE(level.failures.empty());
    }
    EXPECT_EQ(health.levels[0].isa, "x86-64");
    EXPECT_EQ(health.levels[0].result.rate[23], 3 * 2.0 * 24);  // three threads summed
    EXPECT_EQ(health.levels[1].result.rate[23], 3 * 3.0 * 24);

    // The record reads like a run of the Optimized build: Single core and,
    // at the dispatched level, Multi core (Quad core a copy of it).
    const build_result& optimized = results.build[VARIANT_OPTIMIZED];
    EXPECT_EQ(optimized.config[CONFIG_SINGLE_CORE].rate[1], 6.0);
    EXPECT_EQ(optimized.config[CONFIG_MULTI_CORE].rate[1], 18.0);
    EXPECT_TRUE(optimized.config[CONFIG_QUAD_CORE].present);
    EXPECT_NEAR(optimized.config[CONFIG_MULTI_CORE].mp_ratio, 3.0, 1e-12);
    EXPECT_FALSE(results.build[VARIANT_NON_OPTIMIZED].config[CONFIG_SINGLE_CORE].present);
    EXPECT_EQ(results.cores_used, 3);
    EXPECT_EQ(results.wrong_checksums, 0);
    EXPECT_EQ(ctx->time, 0.25);

    const run_details& details = *bench_get_details(ctx.get());
    ASSERT_EQ(details.tasks.size(), 2u);
    EXPECT_EQ(details.tasks[0].kind, CONFIG_SINGLE_CORE);
    EXPECT_EQ(details.tasks[0].threads, 1);
    EXPECT_EQ(details.tasks[1].kind, CONFIG_MULTI_CORE);
    EXPECT_EQ(details.tasks[1].threads, 3);
    EXPECT_TRUE(details.validation.failures.empty());
}

TEST(HealthRun, KeepsEachLevelsWrongChecksumsWithThatLevel) {
    const context_ptr ctx = context_with(2);
    bench_results results{};
    health_run health;
    EXPECT_EQ(
        bench_run_health_with(ctx.get(), &results, &health, two_levels(wrong_level), thread_start),
        BENCH_ERR_VALIDATION);
    EXPECT_TRUE(health.single.failures.empty());
    EXPECT_TRUE(health.levels[1].failures.empty());
    ASSERT_EQ(health.levels[0].failures.size(), 2u);  // each thread once
    for (std::int32_t t = 0; t < 2; ++t) {
        const checksum_mismatch& m = health.levels[0].failures[static_cast<std::size_t>(t)];
        EXPECT_EQ(m.thread, t);
        EXPECT_EQ(m.kernel, 13);
        EXPECT_EQ(m.pass, 1);
        EXPECT_EQ(m.kind, CONFIG_MULTI_CORE);
        EXPECT_EQ(m.variant, VARIANT_OPTIMIZED);
    }
    // The run's validation holds them too, and the record counts them.
    EXPECT_EQ(bench_get_details(ctx.get())->validation.failures.size(), 2u);
    EXPECT_EQ(results.wrong_checksums, 2);
}

TEST(HealthRun, CountsThreadsThatCouldNotStartPerTask) {
    const context_ptr ctx = context_with(2);
    bench_results results{};
    health_run health;
    fakes::start_calls = 0;
    // Starts 0 (Single core), 1 and 2 (first level), 3 and 4 (second):
    // every second one fails.
    EXPECT_EQ(bench_run_health_with(ctx.get(), &results, &health, two_levels(fakes::optimized),
                                    fakes::start_odd_fails),
              BENCH_ERR_THREAD);
    EXPECT_EQ(health.single.failed_threads, 0);
    EXPECT_EQ(health.levels[0].failed_threads, 1);
    EXPECT_EQ(health.levels[1].failed_threads, 1);
    EXPECT_FALSE(health.levels[0].detail.thread[0].started);
    EXPECT_TRUE(health.levels[0].detail.thread[1].started);
}

TEST(HealthRun, PlansEveryLevelOfThisMachineAndDispatchesAsTheIsaSettingSays) {
    const context_ptr ctx(bench_create());
    const std::vector<platform::isa_level> levels = bench_isa_levels();
    health_plan plan = bench_health_plan(ctx.get());
    if (levels.empty()) {
        // One compilation without levels: the plain Optimized build.
        ASSERT_EQ(plan.levels.size(), 1u);
        EXPECT_EQ(plan.levels[0].isa, "");
        EXPECT_EQ(plan.levels[0].level, -1);
        return;
    }
    ASSERT_EQ(plan.levels.size(), levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        EXPECT_EQ(plan.levels[i].isa, platform::isa_level_name(levels[i]));
        EXPECT_NE(plan.levels[i].worker, nullptr);
    }
    EXPECT_EQ(plan.dispatched, levels.size() - 1);  // auto: the highest
    ASSERT_EQ(bench_set_isa(ctx.get(), static_cast<int>(platform::ISA_LEVELS[0].level)), BENCH_OK);
    plan = bench_health_plan(ctx.get());
    EXPECT_EQ(plan.dispatched, 0u);
    EXPECT_EQ(plan.levels.size(), levels.size());  // every level all the same
}

// Fake clocks, per thread: the wall clock reads 100 s when the thread
// starts its work and 110 s when it ends; its CPU time and its processor's
// steal time grow over those 10 s by the given percentage of them.
double fake_wall() {
    thread_local int calls = 0;
    return calls++ == 0 ? 100.0 : 110.0;
}
template <int Percent>
std::optional<double> fake_cpu() {
    thread_local int calls = 0;
    return calls++ == 0 ? 50.0 : 50.0 + Percent / 10.0;
}
template <int Percent>
std::optional<double> fake_steal(int) {
    thread_local int calls = 0;
    return calls++ == 0 ? 7.0 : 7.0 + Percent / 10.0;
}
const thread_clock WHOLE{fake_wall, fake_cpu<100>, fake_steal<0>};
const thread_clock SHARED{fake_wall, fake_cpu<58>, fake_steal<0>};
const thread_clock STOLEN{fake_wall, fake_cpu<95>, fake_steal<50>};

// Starts 0 (Single core), 1 to 3 (first level), 4 to 6 (second level): the
// first level's thread 1 runs on a processor the hypervisor takes half of,
// the second level's thread 1 shares its processor.
std::atomic<int> clocked_starts{0};
bench_thread* start_on_fake_clocks(kernel_worker_fn entry, kernel_job* arg,
                                   const platform::logical_processor* where) {
    const int start = clocked_starts++;
    return thread_start_on(entry, arg, where, start == 2 ? STOLEN : start == 5 ? SHARED : WHOLE);
}

TEST(HealthRun, KeepsWhatEachThreadGotOfItsProcessorAndFindsTheLeast) {
    const context_ptr ctx = context_with(3);
    bench_results results{};
    health_run health;
    clocked_starts = 0;
    ASSERT_EQ(bench_run_health_with(ctx.get(), &results, &health, two_levels(fakes::optimized),
                                    start_on_fake_clocks),
              BENCH_OK);

    const thread_detail& single = health.single.detail.thread.at(0);
    EXPECT_EQ(single.wall_seconds, 10.0);
    EXPECT_EQ(cpu_share(single), 1.0);
    const thread_detail& shared = health.levels[1].detail.thread.at(1);
    EXPECT_NEAR(*shared.cpu_seconds, 5.8, 1e-9);
    EXPECT_NEAR(*processor_share(shared), 0.58, 1e-9);
    const thread_detail& stolen = health.levels[0].detail.thread.at(1);
    EXPECT_NEAR(*cpu_share(stolen), 0.95, 1e-9);
    // Steal is known only where the thread was bound to its processor.
    const bool bound = stolen.processor >= 0;
    EXPECT_EQ(stolen.steal_seconds.has_value(), bound);

    const std::optional<thread_time_share> least = least_time_share(health);
    ASSERT_TRUE(least);
    EXPECT_EQ(least->thread, 1);
    if (bound) {
        EXPECT_NEAR(*steal_share(stolen), 0.5, 1e-9);
        EXPECT_NEAR(least->share, 0.5, 1e-9);  // what steal left, below its CPU share
        EXPECT_EQ(least->isa, "x86-64");
        EXPECT_EQ(least->processor, stolen.processor);
    } else {
        EXPECT_NEAR(least->share, 0.58, 1e-9);
        EXPECT_EQ(least->isa, "x86-64-v3");
        EXPECT_EQ(least->processor, shared.processor);
    }
}

TEST(ThreadShare, TakesTheSmallerOfCpuTimeAndWhatStealLeft) {
    const auto thread = [](bool started, double wall, std::optional<double> cpu,
                           std::optional<double> steal) {
        thread_detail t{};
        t.started = started;
        t.wall_seconds = wall;
        t.cpu_seconds = cpu;
        t.steal_seconds = steal;
        return t;
    };
    const struct {
        const char* name;
        thread_detail thread;
        std::optional<double> cpu, steal, share;
    } cases[] = {
        {"its whole processor", thread(true, 4, 4, 0), 1.0, 0.0, 1.0},
        {"sharing it", thread(true, 4, 2, std::nullopt), 0.5, std::nullopt, 0.5},
        {"steal counted as its own", thread(true, 4, 4, 1), 1.0, 0.25, 0.75},
        {"steal alone", thread(true, 4, std::nullopt, 3), std::nullopt, 0.75, 0.25},
        {"a clock that ran ahead is held to 1", thread(true, 4, 4.01, -0.1), 1.0, 0.0, 1.0},
        {"nothing known", thread(true, 4, std::nullopt, std::nullopt), std::nullopt, std::nullopt,
         std::nullopt},
        {"no span", thread(true, 0, 0, 0), std::nullopt, std::nullopt, std::nullopt},
        {"never started", thread(false, 4, 4, 0), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cpu_share(c.thread), c.cpu) << c.name;
        EXPECT_EQ(steal_share(c.thread), c.steal) << c.name;
        EXPECT_EQ(processor_share(c.thread), c.share) << c.name;
    }
}

// A worker that notes how many workers run at once, and lingers so that
// workers started together overlap.
std::atomic<int> running{0};
std::atomic<int> most_running{0};
int counting_worker(kernel_job* job) {
    const int now = ++running;
    int most = most_running.load();
    while (now > most && !most_running.compare_exchange_weak(most, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int status = fakes::optimized(job);
    --running;
    return status;
}

TEST(HealthRun, UnderAQuotaEveryProcessorTakesItsTurn) {
    const struct {
        platform::processor_budget budget;
        std::int32_t concurrency;
    } plans[] = {{{3, 0}, 0}, {{3, 3}, 0}, {{3, 8}, 0}, {{3, 1}, 1}, {{5, 2}, 2}};
    for (const auto& p : plans) {
        const context_ptr ctx(bench_create());
        ctx->state->budget = p.budget;  // the quota as the platform would read it
        const health_plan plan = bench_health_plan(ctx.get());
        EXPECT_EQ(plan.processors, p.budget.processors);
        EXPECT_EQ(plan.concurrency, p.concurrency) << "quota " << p.budget.quota;
    }

    for (const std::int32_t quota : {1, 2}) {
        const context_ptr ctx(bench_create());
        ctx->state->budget = platform::processor_budget{5, quota};
        ctx->logical_cores = quota;  // what the quota leaves a run
        ctx->time = 0.25;
        health_plan plan = bench_health_plan(ctx.get());
        plan.levels = {{"x86-64", 0, counting_worker}, {"x86-64-v3", 1, counting_worker}};
        plan.dispatched = 1;
        bench_results results{};
        health_run health;
        most_running = 0;
        ASSERT_EQ(bench_run_health_with(ctx.get(), &results, &health, plan, thread_start),
                  BENCH_OK);
        EXPECT_LE(most_running.load(), quota);
        EXPECT_EQ(health.processors, 5);
        EXPECT_EQ(health.concurrency, quota);
        for (const health_task& level : health.levels) {
            ASSERT_EQ(level.detail.thread.size(), 5u);
            for (const thread_detail& t : level.detail.thread)
                EXPECT_TRUE(t.started);
            EXPECT_EQ(level.result.rate[0], 5 * 2.0);  // every processor validated and counted
        }
        // Threads in turns measure no all-processor score: the record reads
        // like a run on one processor, Multi core a copy of Single core.
        const run_details& details = *bench_get_details(ctx.get());
        ASSERT_EQ(details.tasks.size(), 1u);
        EXPECT_EQ(details.tasks[0].kind, CONFIG_SINGLE_CORE);
        EXPECT_EQ(results.cores_used, 1);
        EXPECT_EQ(results.build[VARIANT_OPTIMIZED].config[CONFIG_MULTI_CORE].rate[0], 2.0);
    }
}

}  // namespace
