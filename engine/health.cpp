/*
 * Checks the machine by running one Single core task at the dispatched instruction-set level, then
 * an all-processor task at each planned level, and condenses what the threads read of their
 * clocks. The plan fixes levels, workers and thread counts first; the run then sends its tasks one
 * by one through the context's single task list. That list, the details and the missing-thread
 * counts are shared by the tasks, so each outcome is moved or copied out before the next task
 * starts. The closing summaries read only the finished health_run.
 */
#include "engine/health.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "engine/context_state.h"
#include "engine/isa.h"
#include "kernels/lfk_levels.h"
#include "kernels/lfk_worker.h"
#include "stats/stats.h"

health_plan bench_health_plan(const bench_context* ctx) {
    health_plan plan;
    const std::vector<platform::isa_level> levels = bench_isa_levels();
    const std::optional<platform::isa_level> dispatched =
        bench_resolve_isa(ctx != nullptr ? ctx->isa : BENCH_ISA_AUTO, levels);
    for (platform::isa_level level : levels) {
        for (const lfk_level_build& build : lfk_level_builds()) {
            if (build.level != level)
                continue;
            // Taken before the push, the size is the index of the entry about to be added.
            if (dispatched && *dispatched == level)
                plan.dispatched = plan.levels.size();
            plan.levels.push_back(health_plan_level{
                platform::isa_level_name(level), static_cast<std::int32_t>(level), build.worker});
        }
    }
    // Without a matching level build the plain Optimized worker stands in, with -1 for no level,
    // because bench_run_health_with refuses an empty plan.
    if (plan.levels.empty())
        plan.levels.push_back(health_plan_level{"", -1, lfk_optimized::lfk_worker});
    if (ctx != nullptr && ctx->state != nullptr) {
        const platform::processor_budget& budget = ctx->state->budget;
        plan.processors = std::max(budget.processors, 1);
        // Only a quota below the processor count limits concurrency: 8 processors with a quota of
        // 2 still get 8 threads, run two at a time.
        if (budget.quota > 0 && budget.quota < plan.processors)
            plan.concurrency = budget.quota;
    }
    return plan;
}

namespace {

bench_runner runner_at(const health_plan_level& level, bench_start_fn start,
                       std::int32_t concurrency = 0) {
    bench_runner runner = bench_default_runner();
    runner.worker[VARIANT_OPTIMIZED] = level.worker;
    runner.start = start;
    runner.optimized_isa = level.level;
    runner.concurrency = concurrency;
    return runner;
}

// Runs one task of the Optimized build at the level on `threads` threads
// and takes what it left: its slot, its threads' details and its wrong
// checksums (which also stay in the run's validation, so that the C-library
// kernel is compared across every task of the check).
void run_health_task(bench_context* ctx, const bench_runner& runner, const std::string& isa,
                     std::int32_t kind, std::int32_t threads, health_task* out) {
    run_details* details = ctx->state != nullptr ? &ctx->state->details : nullptr;
    // Failures pile up over the whole check, so the count on entry marks where this task's own
    // begin.
    const std::size_t failures_before =
        details != nullptr ? details->validation.failures.size() : 0;
    // The tasks of all levels share the Multi core count, so the task's share is a difference: 1
    // before and 3 after gives 2.
    const std::int32_t failed_before = ctx->failed_threads[VARIANT_OPTIMIZED][kind];
    ctx->tasks[0] = bench_task{kind, VARIANT_OPTIMIZED, threads, ctx->time};
    ctx->task_count = 1;
    ctx->cursor = &ctx->tasks[0];
    // A scratch record keeps the levels from overwriting one another's Multi core slot in the
    // caller's results. The returned status is dropped, since the caller derives its own from the
    // failures and missing threads.
    bench_results scratch{};
    bench_run_tasks_with(ctx, &scratch, runner);

    out->isa = isa;
    out->result = scratch.build[VARIANT_OPTIMIZED].config[kind];
    out->failed_threads = ctx->failed_threads[VARIANT_OPTIMIZED][kind] - failed_before;
    if (details == nullptr)
        return;
    if (!details->tasks.empty()) {
        out->detail = std::move(details->tasks.back());
        // Popping the emptied entry leaves the details' task list for the caller to rebuild.
        details->tasks.pop_back();
    }
    const std::vector<checksum_mismatch>& all = details->validation.failures;
    out->failures.assign(all.begin() + static_cast<std::ptrdiff_t>(failures_before), all.end());
}

}  // namespace

int bench_run_health_with(bench_context* ctx, bench_results* results, health_run* health,
                          const health_plan& plan, bench_start_fn start) {
    if (ctx == nullptr || results == nullptr || health == nullptr || plan.levels.empty())
        return BENCH_ERR_NULL;
    // An index past the end falls back to the first level, so the later uses of dispatched stay in
    // range.
    const std::size_t dispatched = plan.dispatched < plan.levels.size() ? plan.dispatched : 0;
    const double time = ctx->time;
    const std::int32_t processors = plan.processors > 0 ? plan.processors : ctx->logical_cores;
    // A limit that is not below the processor count becomes 0, which the runner takes as all at
    // once.
    const std::int32_t concurrency =
        plan.concurrency > 0 && plan.concurrency < processors ? plan.concurrency : 0;
    *health = health_run{};
    health->dispatched = dispatched;
    health->processors = processors;
    health->concurrency = concurrency;
    // Must run once, ahead of the tasks: it clears the counts and failures whose growth
    // run_health_task measures.
    bench_begin_run(ctx, results);

    // The Single core task first, on the machine's best core before the
    // all-processor tasks have warmed it, as in a Full run.
    const health_plan_level& best = plan.levels[dispatched];
    run_health_task(ctx, runner_at(best, start), best.isa, CONFIG_SINGLE_CORE, 1, &health->single);
    for (const health_plan_level& level : plan.levels) {
        // Entries are added in plan order, so dispatched indexes health->levels as well as
        // plan.levels.
        run_health_task(ctx, runner_at(level, start, concurrency), level.isa, CONFIG_MULTI_CORE,
                        processors, &health->levels.emplace_back());
    }
    // A task leaves its own time, threads and build in the context.
    ctx->time = time;
    // Set before bench_finish_run, which copies it into cores_used.
    ctx->cores = concurrency > 0 ? 1 : processors;
    ctx->variant = VARIANT_OPTIMIZED;

    // The record and the details describe a run that measured Single core
    // and, at the dispatched level, Multi core; threads that took turns
    // measured no Multi core score, and the record reads like a run of one
    // processor.
    results->build[VARIANT_OPTIMIZED].config[CONFIG_SINGLE_CORE] = health->single.result;
    if (concurrency == 0) {
        results->build[VARIANT_OPTIMIZED].config[CONFIG_MULTI_CORE] =
            health->levels[dispatched].result;
    }
    if (ctx->state != nullptr) {
        // Restores the details that run_health_task took out, for the described tasks only. The
        // failures of every level remain in the validation, so wrong_checksums counts them all.
        ctx->state->details.tasks = {health->single.detail};
        if (concurrency == 0)
            ctx->state->details.tasks.push_back(health->levels[dispatched].detail);
    }
    // Comes after the slots are filled, because the scores are computed from them.
    bench_finish_run(ctx, results, runner_at(best, start));

    int failed = health->single.failed_threads;
    bool wrong = !health->single.failures.empty();
    for (const health_task& task : health->levels) {
        failed += task.failed_threads;
        wrong = wrong || !task.failures.empty();
    }
    // A missing thread outranks a wrong checksum, as in bench_run.
    if (failed > 0)
        return BENCH_ERR_THREAD;
    return wrong ? BENCH_ERR_VALIDATION : BENCH_OK;
}

int bench_run_health(bench_context* ctx, bench_results* results, health_run* health) {
    return bench_run_health_with(ctx, results, health, bench_health_plan(ctx),
                                 bench_default_runner().start);
}

// Finds the thread with the smallest processor share; threads without a share are skipped, and
// none is returned if no thread has one. On a tie the first stays, Single core before the levels.
std::optional<thread_time_share> least_time_share(const health_run& health) {
    std::optional<thread_time_share> least;
    const auto look = [&](const health_task& task) {
        for (std::size_t i = 0; i < task.detail.thread.size(); ++i) {
            const thread_detail& thread = task.detail.thread[i];
            const std::optional<double> share = processor_share(thread);
            if (share && (!least || *share < least->share)) {
                least = thread_time_share{thread.processor, static_cast<std::int32_t>(i), task.isa,
                                          *share};
            }
        }
    };
    look(health.single);
    for (const health_task& task : health.levels)
        look(task);
    return least;
}

std::vector<processor_clock> processor_clocks(const health_run& health) {
    struct readings {
        std::vector<double> trusted, other;
    };
    // Ordered by processor number; the unbound (-1) are moved last below.
    std::map<std::int32_t, readings> by_processor;
    const auto look = [&](const health_task& task) {
        for (const thread_detail& thread : task.detail.thread) {
            if (!thread.started)
                continue;
            for (const auto& reading : {thread.clock_start, thread.clock_end}) {
                // Written as a negated comparison so that NaN is refused too.
                if (!reading || !(reading->mhz > 0))
                    continue;
                // Any negative processor number goes under the one key -1.
                readings& r = by_processor[thread.processor >= 0 ? thread.processor : -1];
                (reading->trusted ? r.trusted : r.other).push_back(reading->mhz);
            }
        }
    };
    look(health.single);
    for (const health_task& task : health.levels)
        look(task);
    std::vector<processor_clock> clocks;
    for (const auto& [processor, r] : by_processor) {
        // One reading with the flag set displaces all the others of that processor: 3000 with it
        // beats 1000 and 1200 without. The chosen list is not empty, as an entry is created only
        // when a reading is added.
        const bool trusted = !r.trusted.empty();
        clocks.push_back(
            processor_clock{processor, stats::median(trusted ? r.trusted : r.other), trusted});
    }
    // At most one key is negative and the map puts it first, so a single step moves it last: -1,
    // 0, 1 becomes 0, 1, -1.
    if (!clocks.empty() && clocks.front().processor < 0)
        std::rotate(clocks.begin(), clocks.begin() + 1, clocks.end());
    return clocks;
}
