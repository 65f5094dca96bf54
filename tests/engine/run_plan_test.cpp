/*
 * Checks how a mode, a core count and a time become a list of tasks, and how running that list
 * fills the result slots. The plan test calls bench_plan_tasks on a bare context; the run tests
 * use bench_run_with and fake workers with known rates, so sums and thread failures can be worked
 * out by hand. The last test runs the real kernels through bench_run. The fakes keep global
 * counters, so a test that relies on one sets it to zero before its run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/engine_internal.h"
#include "engine/run_details.h"
#include "fake_workers.h"

namespace {

// The part of a bench_task that the plan decides. The defaulted comparison lets whole vectors be
// compared, order included. It compares time exactly, which works because .5 and 4.0 have exact
// binary forms.
struct Planned {
    std::int32_t kind, variant, threads;
    double time;
    bool operator==(const Planned&) const = default;
};

std::vector<Planned> plan(std::int32_t mode, std::int32_t cores, double time = 0.5) {
    bench_context ctx{};
    ctx.mode = mode;
    ctx.cores = cores;
    ctx.time = time;
    // A Manual plan is expected to take its build from this field; Full and Workstation plans
    // cover both builds whatever it says.
    ctx.variant = VARIANT_NON_OPTIMIZED;
    ctx.cursor = ctx.tasks;
    bench_plan_tasks(&ctx);
    std::vector<Planned> tasks;
    for (int i = 0; i < ctx.task_count; ++i)
        tasks.push_back(
            {ctx.tasks[i].kind, ctx.tasks[i].variant, ctx.tasks[i].threads, ctx.tasks[i].time});
    return tasks;
}

constexpr std::int32_t N = VARIANT_NON_OPTIMIZED, O = VARIANT_OPTIMIZED;
constexpr std::int32_t S = CONFIG_SINGLE_CORE, M = CONFIG_MULTI_CORE, Q = CONFIG_QUAD_CORE,
                       W = CONFIG_WORKSTATION;

// Quad core gets its own task from 5 cores up: with 4 cores the Multi core task already runs 4
// threads. One core drops the Multi core task too, as it would repeat Single core. Tasks are
// grouped by build, Non optimized first, and a Workstation task closes its build with a time of
// 4.0 where the others have 0.5.
TEST(Plan, TasksPerModeAndCoreCount) {
    struct Case {
        std::int32_t mode, cores;
        std::vector<Planned> tasks;
    } cases[] = {
        {MODE_FULL, 1, {{S, N, 1, .5}, {S, O, 1, .5}}},
        {MODE_FULL, 2, {{S, N, 1, .5}, {M, N, 2, .5}, {S, O, 1, .5}, {M, O, 2, .5}}},
        {MODE_FULL, 4, {{S, N, 1, .5}, {M, N, 4, .5}, {S, O, 1, .5}, {M, O, 4, .5}}},
        {MODE_FULL,
         5,
         {{S, N, 1, .5},
          {Q, N, 4, .5},
          {M, N, 5, .5},
          {S, O, 1, .5},
          {Q, O, 4, .5},
          {M, O, 5, .5}}},
        {MODE_FULL,
         64,
         {{S, N, 1, .5},
          {Q, N, 4, .5},
          {M, N, 64, .5},
          {S, O, 1, .5},
          {Q, O, 4, .5},
          {M, O, 64, .5}}},
        {MODE_WORKSTATION,
         8,
         {{S, N, 1, .5},
          {Q, N, 4, .5},
          {M, N, 8, .5},
          {W, N, 8, 4.0},
          {S, O, 1, .5},
          {Q, O, 4, .5},
          {M, O, 8, .5},
          {W, O, 8, 4.0}}},
        {MODE_WORKSTATION, 1, {{S, N, 1, .5}, {W, N, 1, 4.0}, {S, O, 1, .5}, {W, O, 1, 4.0}}},
        {MODE_MANUAL, 3, {{CONFIG_MANUAL, N, 3, .5}}},
        {7, 2, {{S, N, 1, .5}, {M, N, 2, .5}, {S, O, 1, .5}, {M, O, 2, .5}}},  // unknown mode plans
                                                                               // as Full
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plan(c.mode, c.cores), c.tasks) << "mode " << c.mode << ", cores " << c.cores;
    }
}

// A fake Non optimized thread gives kernel k (1-based) the rate k, so three threads must add up to
// 3k in the slot.
TEST(RunTasks, SumsThreadRatesIntoTheTaskSlotAndOnlyThreadZeroReports) {
    bench_context* ctx = bench_create();
    bench_set_mode(ctx, MODE_MANUAL);
    bench_set_cores(ctx, 3);
    fakes::workers_run = 0;
    fakes::workers_with_progress = 0;
    bench_results results{};
    ASSERT_EQ(bench_run_with(ctx, &results, fakes::runner()), BENCH_OK);
    EXPECT_EQ(fakes::workers_run.load(), 3);
    EXPECT_EQ(fakes::workers_with_progress.load(), 1);
    const config_result& slot = results.build[N].config[CONFIG_MANUAL];
    ASSERT_EQ(slot.present, 1);
    for (int k = 0; k < KERNEL_COUNT; ++k)
        EXPECT_EQ(slot.rate[k], 3.0 * (k + 1));
    EXPECT_EQ(results.cores_used, 3);

    // A later Manual run takes its build from the variant the last run left.
    ctx->variant = VARIANT_OPTIMIZED;
    // The same results object goes in again, still holding the first run's numbers. The Non
    // optimized slot must come back absent, so a run has to clear what it is given.
    ASSERT_EQ(bench_run_with(ctx, &results, fakes::runner()), BENCH_OK);
    EXPECT_EQ(results.build[O].config[CONFIG_MANUAL].present, 1);
    // Three threads at 2 each: the fake Optimized worker runs kernel 1 at twice the Non optimized
    // rate.
    EXPECT_EQ(results.build[O].config[CONFIG_MANUAL].rate[0], 6.0);
    EXPECT_EQ(results.build[N].config[CONFIG_MANUAL].present, 0);
    bench_destroy(ctx);
}

TEST(RunTasks, AThreadThatCannotStartIsReportedAndTheRunGoesOn) {
    bench_context* ctx = bench_create();
    bench_set_cores(ctx, 2);  // Full: Single core (1 thread) and Multi core (2 threads) per build
    // start_odd_fails goes by this running count, so it must begin at 0 for the failures to fall
    // on the threads listed below.
    fakes::start_calls = 0;
    bench_runner runner = fakes::runner();
    runner.start = fakes::start_odd_fails;
    bench_results results{};
    EXPECT_EQ(bench_run_with(ctx, &results, runner), BENCH_ERR_THREAD);
    // Start calls 0..5: single N (0), multi N (1 fails, 2), single O (3 fails), multi O (4, 5
    // fails).
    EXPECT_EQ(ctx->failed_threads[N][M], 1);
    EXPECT_EQ(ctx->failed_threads[O][S], 1);
    EXPECT_EQ(ctx->failed_threads[O][M], 1);
    EXPECT_EQ(ctx->failed_threads[N][S], 0);
    // What was measured is kept: every slot of the plan is present.
    EXPECT_EQ(results.build[N].config[M].rate[0], 1.0);
    EXPECT_EQ(results.build[O].config[S].present, 1);
    // The task's one thread never started, so no rate was added. The slot is still marked present,
    // and the geometric mean of zeros makes its score 0.
    EXPECT_EQ(results.build[O].config[S].score, 0.0);

    // The next run starts clean.
    EXPECT_EQ(bench_run_with(ctx, &results, fakes::runner()), BENCH_OK);
    // The failure counts live on the context, which is reused here, so a run has to reset them or
    // the earlier failure would still show.
    EXPECT_EQ(ctx->failed_threads[N][M], 0);
    bench_destroy(ctx);
}

TEST(RunTasks, ZeroThreadsStartNothingAndGiveZeroRates) {
    bench_context* ctx = bench_create();
    bench_set_mode(ctx, MODE_MANUAL);
    bench_set_cores(ctx, -1);  // stored as given, like the engine's callers allow
    fakes::workers_run = 0;
    bench_results results{};
    // With -1 as the thread count no worker starts, yet the run succeeds: the slot is marked
    // present and its zero rates give a score of 0.
    EXPECT_EQ(bench_run_with(ctx, &results, fakes::runner()), BENCH_OK);
    EXPECT_EQ(fakes::workers_run.load(), 0);
    EXPECT_EQ(results.build[N].config[CONFIG_MANUAL].present, 1);
    EXPECT_EQ(results.build[N].config[CONFIG_MANUAL].score, 0.0);
    bench_destroy(ctx);
}

}  // namespace

namespace {

// user must point at an int. The percentage and text are left unread, as the real run is checked
// for the number of reports.
int count_calls(void* user, std::int32_t, const char*) {
    ++*static_cast<int*>(user);
    return 0;
}

// The real kernel suite on real threads: a Full plan on two cores at a short
// time per kernel measures both builds in every slot, every rate is a
// positive number, and every thread computed the checksums it must. A
// millisecond per kernel: the test needs every slot run, not a steady rate.
TEST(RealWorkers, FullPlanWithAShortTimePerKernel) {
    bench_context* ctx = bench_create();
    bench_set_mode(ctx, MODE_FULL);
    bench_set_time(ctx, 0.001);
    bench_set_cores(ctx, 2);
    int calls = 0;
    bench_set_progress(ctx, bench_progress{&calls, count_calls});
    bench_results results{};
    ASSERT_EQ(bench_run(ctx, &results), BENCH_OK);
    // Two cores plan 4 tasks, Single and Multi core per build. Thread 0 of each reports 72 times
    // and the run adds its closing report: 289 calls.
    EXPECT_EQ(calls, 4 * 72 + 1);
    for (const build_result& build : results.build) {
        // Two cores give no Quad core task; that slot is present because it is filled with a copy
        // of Multi core when the scores are computed.
        for (int kind : {CONFIG_SINGLE_CORE, CONFIG_MULTI_CORE, CONFIG_QUAD_CORE}) {
            const config_result& slot = build.config[kind];
            ASSERT_EQ(slot.present, 1);
            // Both checks are needed: infinity would pass the comparison with zero.
            for (double rate : slot.rate) {
                EXPECT_TRUE(std::isfinite(rate)) << config_names[kind] << ": " << rate;
                EXPECT_GT(rate, 0.0) << config_names[kind];
            }
        }
        EXPECT_EQ(build.config[CONFIG_MANUAL].present, 0);
        EXPECT_EQ(build.config[CONFIG_WORKSTATION].present, 0);
    }
    EXPECT_EQ(results.cores_used, 2);
    EXPECT_EQ(results.wrong_checksums, 0);
    const run_details* details = bench_get_details(ctx);
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->validation.failures.empty());
    EXPECT_EQ(details->nan_rates, 0);
    // The details list the tasks that ran, not the copied slots: 4 tasks, although 6 slots are
    // present.
    ASSERT_EQ(details->tasks.size(), 4u);
    for (const task_detail& task : details->tasks) {
        EXPECT_EQ(task.thread.size(), static_cast<std::size_t>(task.threads));
        EXPECT_GT(task.wall_seconds, 0.0);
        for (const thread_detail& thread : task.thread) {
            EXPECT_TRUE(thread.started);
            for (double rate : thread.rate)
                EXPECT_GT(rate, 0.0);
        }
    }
    bench_destroy(ctx);
}

}  // namespace
