// Planning the tasks of a run and running each on its worker threads.
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "engine/context_state.h"
#include "engine/engine_internal.h"
#include "engine/run_details.h"
#include "engine/validation.h"
#include "kernels/lfk_worker.h"
#include "platform/platform.h"
#include "platform/topology.h"

struct bench_thread {
    platform::thread* handle;
    kernel_worker_fn entry;
    kernel_job* arg;
    const platform::logical_processor* where;
    bool pinned;  // written by the thread before its entry runs, read after the join
};

namespace {

int run_thread(void* p) {
    auto* t = static_cast<bench_thread*>(p);
    // Bound before the first measurement, so that every reading of the
    // worker's clock is taken on its own processor.
    if (t->where != nullptr)
        t->pinned = platform::pin_current_thread(*t->where);
    t->entry(t->arg);
    return 0;
}

void append_task(bench_context* ctx, std::int32_t kind, std::int32_t variant, std::int32_t threads,
                 double time) {
    if (ctx->task_count >= MAX_TASKS)
        return;
    ctx->tasks[ctx->task_count++] = bench_task{kind, variant, threads, time};
}

}  // namespace

bench_thread* thread_start(kernel_worker_fn entry, kernel_job* arg,
                           const platform::logical_processor* where) {
    std::unique_ptr<bench_thread> t(new (std::nothrow)
                                        bench_thread{nullptr, entry, arg, where, false});
    if (t == nullptr)
        return nullptr;
    t->handle = platform::thread_create(run_thread, t.get());
    if (t->handle == nullptr)
        return nullptr;
    // From here on the running thread uses the record; thread_join takes it back.
    return t.release();
}

bool thread_join(bench_thread* thread) {
    if (thread == nullptr)
        return false;
    const std::unique_ptr<bench_thread> t(thread);
    platform::thread_join(t->handle);
    return t->pinned;
}

bench_runner bench_default_runner() {
    return bench_runner{{lfk_non_optimized::lfk_worker, lfk_optimized::lfk_worker}, thread_start};
}

void bench_plan_tasks(bench_context* ctx) {
    if (ctx->mode == MODE_MANUAL) {
        append_task(ctx, CONFIG_MANUAL, ctx->variant, ctx->cores, ctx->time);
        return;
    }
    for (std::int32_t variant : {VARIANT_NON_OPTIMIZED, VARIANT_OPTIMIZED}) {
        append_task(ctx, CONFIG_SINGLE_CORE, variant, 1, ctx->time);
        if (ctx->cores > 4)
            append_task(ctx, CONFIG_QUAD_CORE, variant, 4, ctx->time);
        if (ctx->cores > 1)
            append_task(ctx, CONFIG_MULTI_CORE, variant, ctx->cores, ctx->time);
        if (ctx->mode == MODE_WORKSTATION) {
            append_task(ctx, CONFIG_WORKSTATION, variant, ctx->cores, 8 * ctx->time);
        }
    }
}

namespace {

// One thread of a task: its job, the processor it is placed on, its handle
// from start to join, and what became of it.
struct task_thread {
    std::unique_ptr<kernel_job> job;                     // null when it could not be allocated
    const platform::logical_processor* where = nullptr;  // null: unpinned
    bench_thread* handle = nullptr;
    bool started = false;
    bool pinned = false;  // ran bound to `where`
};

// The slot a task fills and the worker it runs, its kind and build kept in
// range.
struct task_target {
    int kind;
    int variant;
    kernel_worker_fn worker;
};

task_target target_of(const bench_task& task, const bench_runner& runner) {
    const int variant = task.variant == VARIANT_OPTIMIZED ? 1 : 0;
    const int kind = task.kind >= 0 && task.kind < CONFIG_COUNT ? task.kind : CONFIG_MANUAL;
    return task_target{kind, variant, runner.worker[variant]};
}

// Allocates the task's threads, each with a zeroed job of its own that carries
// the task's time and, for thread 0 only, the progress bridge. A job that
// cannot be had stays null and its thread is not started. Nothing when not
// even the list could be had.
std::optional<std::vector<task_thread>> allocate_jobs(bench_context* ctx, int threads) {
    std::optional<std::vector<task_thread>> list;
    try {
        list.emplace(static_cast<std::size_t>(threads));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    for (int i = 0; i < threads; ++i) {
        std::unique_ptr<kernel_job>& job = (*list)[i].job;
        job.reset(new (std::nothrow) kernel_job{});
        if (job == nullptr)
            continue;
        job->time = ctx->time;
        if (i == 0)
            job->progress = kernel_progress{ctx, bench_progress_bridge};
    }
    return list;
}

// Places each thread on a logical processor of its own, fastest cores first,
// when the machine's layout is known (otherwise the threads run wherever the
// system puts them), and starts the threads one after another, with no start
// barrier. Returns how many threads could not be started.
int start_threads(const bench_context* ctx, const bench_runner& runner, kernel_worker_fn worker,
                  std::vector<task_thread>& threads) {
    const int count = static_cast<int>(threads.size());
    if (ctx->state != nullptr) {
        const platform::cpu_topology& topology = ctx->state->topology;
        const std::vector<int> placement = platform::place_threads(topology, count);
        for (std::size_t i = 0; i < placement.size() && i < threads.size(); ++i)
            threads[i].where = &topology.processors[placement[i]];
    }
    int failed = 0;
    for (task_thread& t : threads) {
        if (t.job != nullptr)
            t.handle = runner.start(worker, t.job.get(), t.where);
        t.started = t.handle != nullptr;
        if (!t.started)
            ++failed;
    }
    return failed;
}

// Waits for the threads in index order, 0 first; a thread that was never
// started returns at once.
void join_threads(std::vector<task_thread>& threads) {
    for (task_thread& t : threads) {
        t.pinned = thread_join(t.handle);
        t.handle = nullptr;
    }
}

// Adds every job's rates into the slot, thread by thread in index order. A job
// whose thread never started keeps its zero rates.
void add_rates(const std::vector<task_thread>& threads, config_result* slot) {
    for (const task_thread& t : threads) {
        if (t.job == nullptr)
            continue;
        for (int k = 0; k < KERNEL_COUNT; ++k)
            slot->rate[k] += t.job->rate[k];
    }
}

// Keeps each thread's own rates and where it ran in the task's details, and
// counts the threads that ran unpinned and the rates that are not a number.
void keep_thread_details(const std::vector<task_thread>& threads, run_details* details,
                         task_detail* task) {
    for (const task_thread& t : threads) {
        thread_detail kept{t.started, -1, {}};
        if (t.started && t.pinned)
            kept.processor = t.where->id;
        else if (t.started)
            ++details->unpinned_threads;
        for (int k = 0; t.job != nullptr && k < KERNEL_COUNT; ++k) {
            kept.rate[k] = t.job->rate[k];
            if (t.started && std::isnan(kept.rate[k]))
                ++details->nan_rates;
        }
        task->thread.push_back(kept);
    }
}

// Checks the checksums of every thread that ran, in index order.
void validate_threads(const std::vector<task_thread>& threads, const task_target& target,
                      validation_state* validation) {
    for (std::size_t i = 0; i < threads.size(); ++i) {
        const task_thread& t = threads[i];
        if (t.started)
            validate_thread(validation, target.kind, target.variant, static_cast<int>(i),
                            t.job->checksum);
    }
}

// Runs one task on its threads and fills its slot; returns how many of its
// threads could not be started.
int run_task(bench_context* ctx, bench_results* results, const bench_runner& runner) {
    const bench_task& task = *ctx->cursor;
    ctx->time = task.time;
    ctx->variant = task.variant;
    ctx->cores = task.threads;
    const task_target target = target_of(task, runner);
    config_result& slot = results->build[target.variant].config[target.kind];
    run_details* details = ctx->state != nullptr ? &ctx->state->details : nullptr;

    const int count = task.threads > 0 ? task.threads : 0;
    task_detail detail{task.kind, task.variant, task.threads, task.time, 0.0, {}};
    int failed = count;
    std::optional<std::vector<task_thread>> threads = allocate_jobs(ctx, count);
    if (threads) {
        const double task_start = platform::monotonic_seconds();
        failed = start_threads(ctx, runner, target.worker, *threads);
        join_threads(*threads);
        detail.wall_seconds = platform::monotonic_seconds() - task_start;
        add_rates(*threads, &slot);
        if (details != nullptr) {
            keep_thread_details(*threads, details, &detail);
            validate_threads(*threads, target, &details->validation);
        }
    }
    if (details != nullptr)
        details->tasks.push_back(std::move(detail));
    bench_compute_slot(&slot);
    if (failed > 0)
        ctx->failed_threads[target.variant][target.kind] += failed;
    return failed;
}

}  // namespace

int bench_run_tasks_with(bench_context* ctx, bench_results* results, const bench_runner& runner) {
    int status = BENCH_OK;
    const bench_task* end = ctx->tasks + ctx->task_count;
    for (; ctx->cursor < end; ++ctx->cursor) {
        if (run_task(ctx, results, runner) > 0)
            status = BENCH_ERR_THREAD;
    }
    ctx->task_count = 0;
    ctx->cursor = &ctx->tasks[0];
    const run_details* details = bench_get_details(ctx);
    if (status == BENCH_OK && details != nullptr && !details->validation.failures.empty())
        status = BENCH_ERR_VALIDATION;
    return status;
}
