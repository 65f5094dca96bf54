/*
 * Checks the percentage and the text that bench_progress_bridge hands to a progress callback.
 * Three tests build a context by hand, point its cursor at a task and call the bridge directly;
 * the last one goes through bench_run_with on the fake workers and expects the closing report too.
 * Reports are collected in a vector reached through the user pointer, so that vector must outlive
 * the calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_internal.h"
#include "fake_workers.h"

namespace {

struct Call {
    int percent;
    std::string text;
};

// user must point at a std::vector<Call>. The text is copied into a std::string, so an entry stays
// valid whatever happens to the caller's buffer afterwards.
int record(void* user, std::int32_t percent, const char* text) {
    static_cast<std::vector<Call>*>(user)->push_back({percent, text});
    return 0;
}

// The percentages a whole run reports for n tasks, each reporting 72 times.
std::vector<Call> run_tasks(int n) {
    bench_context ctx{};
    std::vector<Call> calls;
    ctx.progress = {&calls, record};
    for (int i = 0; i < n; ++i)
        ctx.tasks[i] = bench_task{CONFIG_SINGLE_CORE, VARIANT_OPTIMIZED, 1, 0};
    ctx.task_count = n;
    for (int i = 0; i < n; ++i) {
        // The bridge finds the running task through cursor, so it has to move before that task's 3
        // × 24 = 72 reports.
        ctx.cursor = &ctx.tasks[i];
        for (int pass = 0; pass < PASS_COUNT; ++pass)
            for (int k = 1; k <= KERNEL_COUNT; ++k)
                bench_progress_bridge(&ctx, k, pass);
    }
    return calls;
}

// The expected values fit a task's start and its share both being rounded down before they are
// added. With 6 tasks the second starts at 100 / 6 = 16 and ends at 16 + 16 = 32, while the third
// starts at 200 / 6 = 33. That is why 6 or 8 tasks end at 99.
TEST(ProgressBridge, FirstAndLastReportOfEveryTask) {
    struct Case {
        int tasks;
        std::vector<int> first_and_last;  // per task: first report, last report
    } cases[] = {
        {1, {1, 100}},
        {2, {0, 50, 50, 100}},
        {4, {0, 25, 25, 50, 50, 75, 75, 100}},
        {6, {0, 16, 16, 32, 33, 49, 50, 66, 66, 82, 83, 99}},
        {8, {0, 12, 12, 24, 25, 37, 37, 49, 50, 62, 62, 74, 75, 87, 87, 99}},
    };
    for (const Case& c : cases) {
        std::vector<Call> calls = run_tasks(c.tasks);
        ASSERT_EQ(calls.size(), 72u * c.tasks);
        std::vector<int> seen;
        for (int i = 0; i < c.tasks; ++i) {
            seen.push_back(calls[72 * i].percent);
            seen.push_back(calls[72 * i + 71].percent);
        }
        EXPECT_EQ(seen, c.first_and_last) << c.tasks << " tasks";
    }
}

// The kernel is passed 1-based and the pass 0-based: (4, 1) reads as Run 2/3, Kernel 4/24.
TEST(ProgressBridge, TextNamesConfigurationBuildPassAndKernel) {
    bench_context ctx{};
    std::vector<Call> calls;
    ctx.progress = {&calls, record};
    ctx.tasks[0] = bench_task{CONFIG_MULTI_CORE, VARIANT_NON_OPTIMIZED, 8, 0.5};
    ctx.task_count = 1;
    ctx.cursor = ctx.tasks;
    bench_progress_bridge(&ctx, 4, 1);
    // The cursor still points at tasks[0], so the second report must pick up these changes.
    ctx.tasks[0].kind = CONFIG_QUAD_CORE;
    ctx.tasks[0].variant = VARIANT_OPTIMIZED;
    bench_progress_bridge(&ctx, 15, 2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text,
              "Multi core | Non optimized | Run 2/3 | Kernel 4/24 | Banded linear equations");
    EXPECT_EQ(
        calls[1].text,
        "Quad core | Optimized | Run 3/3 | Kernel 15/24 | Casual Fortran.  Development version");
}

TEST(ProgressBridge, SilentWithoutAProgressFunction) {
    bench_context ctx{};
    ctx.task_count = 1;
    ctx.cursor = ctx.tasks;
    bench_progress_bridge(&ctx, 1, 0);  // nothing to call; must simply return
    SUCCEED();
}

TEST(ProgressBridge, WholeRunEndsWithDoneAtHundred) {
    bench_context* ctx = bench_create();
    bench_set_cores(ctx, 3);  // Full with 3 cores: 4 tasks, 3-thread Multi core tasks
    std::vector<Call> calls;
    bench_set_progress(ctx, bench_progress{&calls, record});
    bench_results results{};
    ASSERT_EQ(bench_run_with(ctx, &results, fakes::runner()), BENCH_OK);
    // Only thread 0 of each of the 4 tasks reports: 4 × 72 calls, then "Done!".
    ASSERT_EQ(calls.size(), 4u * 72 + 1);
    EXPECT_EQ(calls[0].percent, 0);
    EXPECT_EQ(calls[4 * 72 - 1].percent, 100);
    EXPECT_EQ(calls.back().percent, 100);
    EXPECT_EQ(calls.back().text, "Done!");
    // The percentage may repeat but not fall, also where one task hands over to the next.
    for (std::size_t i = 1; i < calls.size(); ++i)
        EXPECT_GE(calls[i].percent, calls[i - 1].percent);
    bench_destroy(ctx);
}

}  // namespace
