// Planning the tasks of a run and running each on its worker threads.
#include <algorithm>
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
    const thread_clock* clock;
    // Written by the thread, read after the join.
    bool pinned;
    thread_usage usage;
};

namespace {

std::optional<double> steal_on(const bench_thread& t) {
    return t.where != nullptr ? t.clock->steal_seconds(t.where->id) : std::nullopt;
}

std::optional<double> elapsed(const std::optional<double>& from, const std::optional<double>& to) {
    if (!from || !to)
        return std::nullopt;
    return *to - *from;
}

std::optional<platform::clock_reading> probe(const bench_thread& t) {
    return t.clock->effective_clock != nullptr ? t.clock->effective_clock() : std::nullopt;
}

int run_thread(void* p) {
    auto* t = static_cast<bench_thread*>(p);
    // Bound before the first measurement, so that every reading of the
    // worker's clock is taken on its own processor.
    if (t->where != nullptr)
        t->pinned = platform::pin_current_thread(*t->where);
    // The processor's clock just before and just after the work, outside the
    // span the shares below and the kernels' own timed loops measure.
    t->usage.clock_start = probe(*t);
    // Around the work only: what the thread got of its processor while it
    // measured, not while it was being created.
    const std::optional<double> steal_before = steal_on(*t);
    const std::optional<double> cpu_before = t->clock->cpu_seconds();
    const double wall_before = t->clock->wall_seconds();
    t->entry(t->arg);
    t->usage.wall_seconds = t->clock->wall_seconds() - wall_before;
    t->usage.cpu_seconds = elapsed(cpu_before, t->clock->cpu_seconds());
    t->usage.steal_seconds = elapsed(steal_before, steal_on(*t));
    t->usage.clock_end = probe(*t);
    return 0;
}

void append_task(bench_context* ctx, std::int32_t kind, std::int32_t variant, std::int32_t threads,
                 double time) {
    if (ctx->task_count >= MAX_TASKS)
        return;
    ctx->tasks[ctx->task_count++] = bench_task{kind, variant, threads, time};
}

}  // namespace

namespace {

std::optional<platform::clock_reading> probe_clock() {
    return platform::measure_clock();
}

}  // namespace

const thread_clock& platform_thread_clock() {
    static const thread_clock clock{platform::monotonic_seconds, platform::thread_cpu_seconds,
                                    platform::processor_steal_seconds, probe_clock};
    return clock;
}

bench_thread* thread_start_on(kernel_worker_fn entry, kernel_job* arg,
                              const platform::logical_processor* where, const thread_clock& clock) {
    std::unique_ptr<bench_thread> t(
        new (std::nothrow) bench_thread{nullptr, entry, arg, where, &clock, false, thread_usage{}});
    if (t == nullptr)
        return nullptr;
    t->handle = platform::thread_create(run_thread, t.get());
    if (t->handle == nullptr)
        return nullptr;
    // From here on the running thread uses the record; thread_join takes it back.
    return t.release();
}

bench_thread* thread_start(kernel_worker_fn entry, kernel_job* arg,
                           const platform::logical_processor* where) {
    return thread_start_on(entry, arg, where, platform_thread_clock());
}

bool thread_join(bench_thread* thread, thread_usage* usage) {
    if (thread == nullptr)
        return false;
    const std::unique_ptr<bench_thread> t(thread);
    platform::thread_join(t->handle);
    if (usage != nullptr)
        *usage = t->usage;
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
    thread_usage usage;   // what it got of its processor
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
// system puts them).
void place_threads(const bench_context* ctx, std::vector<task_thread>& threads) {
    if (ctx->state == nullptr)
        return;
    const platform::cpu_topology& topology = ctx->state->topology;
    const std::vector<int> placement =
        platform::place_threads(topology, static_cast<int>(threads.size()));
    for (std::size_t i = 0; i < placement.size() && i < threads.size(); ++i)
        threads[i].where = &topology.processors[placement[i]];
}

// Starts the threads from first to last one after another, with no start
// barrier. Returns how many could not be started.
int start_threads(const bench_runner& runner, kernel_worker_fn worker, task_thread* first,
                  task_thread* last) {
    int failed = 0;
    for (task_thread* t = first; t != last; ++t) {
        if (t->job != nullptr)
            t->handle = runner.start(worker, t->job.get(), t->where);
        t->started = t->handle != nullptr;
        if (!t->started)
            ++failed;
    }
    return failed;
}

// Waits for the threads in index order, the first first; a thread that was
// never started returns at once.
void join_threads(task_thread* first, task_thread* last) {
    for (task_thread* t = first; t != last; ++t) {
        t->pinned = thread_join(t->handle, &t->usage);
        t->handle = nullptr;
    }
}

// Runs the threads, all at once or in turns of the runner's concurrency.
// Returns how many could not be started.
int run_threads(const bench_runner& runner, kernel_worker_fn worker,
                std::vector<task_thread>& threads) {
    const std::size_t count = threads.size();
    const std::size_t turn = runner.concurrency > 0 ? static_cast<std::size_t>(runner.concurrency)
                                                    : std::max<std::size_t>(count, 1);
    int failed = 0;
    for (std::size_t begin = 0; begin < count; begin += turn) {
        task_thread* first = threads.data() + begin;
        task_thread* last = threads.data() + std::min(count, begin + turn);
        failed += start_threads(runner, worker, first, last);
        join_threads(first, last);
    }
    return failed;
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
        thread_detail kept{};
        kept.started = t.started;
        kept.processor = -1;
        if (t.started && t.pinned)
            kept.processor = t.where->id;
        else if (t.started)
            ++details->unpinned_threads;
        if (t.started) {
            kept.wall_seconds = t.usage.wall_seconds;
            kept.cpu_seconds = t.usage.cpu_seconds;
            // An unbound thread's processor is not known, nor its steal.
            kept.steal_seconds = t.pinned ? t.usage.steal_seconds : std::nullopt;
            kept.clock_start = t.usage.clock_start;
            kept.clock_end = t.usage.clock_end;
        }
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
        place_threads(ctx, *threads);
        failed = run_threads(runner, target.worker, *threads);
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
