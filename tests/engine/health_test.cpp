// The health check's plan on the fake workers: which tasks run at which
// level on how many threads, what lands in the results record and the
// details the reports read, and how wrong checksums and missing threads are
// told apart per level.
#include "engine/health.h"

#include <gtest/gtest.h>

#include <memory>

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
    ASSERT_EQ(bench_set_isa(ctx.get(), BENCH_ISA_X86_64), BENCH_OK);
    plan = bench_health_plan(ctx.get());
    EXPECT_EQ(plan.dispatched, 0u);
    EXPECT_EQ(plan.levels.size(), levels.size());  // every level all the same
}

}  // namespace
