// Planning the tasks of a run and running each on its worker threads.
#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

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
    auto* t = static_cast<bench_thread*>(std::calloc(1, sizeof(bench_thread)));
    if (t == nullptr)
        return nullptr;
    t->entry = entry;
    t->arg = arg;
    t->where = where;
    t->pinned = false;
    t->handle = platform::thread_create(run_thread, t);
    if (t->handle == nullptr) {
        std::free(t);
        return nullptr;
    }
    return t;
}

bool thread_join(bench_thread* thread) {
    if (thread == nullptr)
        return false;
    platform::thread_join(thread->handle);
    const bool pinned = thread->pinned;
    std::free(thread);
    return pinned;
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

int bench_run_tasks(bench_context* ctx, bench_results* results) {
    return bench_run_tasks_with(ctx, results, bench_default_runner());
}

int bench_run_tasks_with(bench_context* ctx, bench_results* results, const bench_runner& runner) {
    int status = BENCH_OK;
    bench_task* end = ctx->tasks + ctx->task_count;
    for (; ctx->cursor < end; ++ctx->cursor) {
        const bench_task& task = *ctx->cursor;
        ctx->time = task.time;
        ctx->variant = task.variant;
        ctx->cores = task.threads;
        kernel_worker_fn worker = runner.worker[task.variant == VARIANT_OPTIMIZED ? 1 : 0];
        int variant = task.variant == VARIANT_OPTIMIZED ? 1 : 0;
        int kind = task.kind >= 0 && task.kind < CONFIG_COUNT ? task.kind : CONFIG_MANUAL;
        config_result& slot = results->build[variant].config[kind];

        int threads = task.threads > 0 ? task.threads : 0;
        auto** jobs =
            static_cast<kernel_job**>(std::calloc(threads > 0 ? threads : 1, sizeof(kernel_job*)));
        auto** handles = static_cast<bench_thread**>(
            std::calloc(threads > 0 ? threads : 1, sizeof(bench_thread*)));
        int failed = 0;
        task_detail detail{task.kind, task.variant, task.threads, task.time, 0.0, {}};
        // Each thread on a logical processor of its own, fastest cores first;
        // empty when the machine's layout is unknown (the threads then run
        // wherever the system puts them).
        const std::vector<int> placement = ctx->topology != nullptr
                                               ? platform::place_threads(*ctx->topology, threads)
                                               : std::vector<int>();
        std::vector<bool> pinned(threads > 0 ? threads : 0, false);
        const double task_start = platform::monotonic_seconds();
        if (jobs == nullptr || handles == nullptr) {
            failed = threads;
        } else {
            for (int i = 0; i < threads; ++i) {
                jobs[i] = static_cast<kernel_job*>(std::calloc(1, sizeof(kernel_job)));
                if (jobs[i] == nullptr) {
                    ++failed;
                    continue;
                }
                jobs[i]->time = ctx->time;
                if (i == 0)
                    jobs[i]->progress = kernel_progress{ctx, bench_progress_bridge};
                const platform::logical_processor* where =
                    i < static_cast<int>(placement.size())
                        ? &ctx->topology->processors[placement[i]]
                        : nullptr;
                handles[i] = runner.start(worker, jobs[i], where);
                if (handles[i] == nullptr)
                    ++failed;
            }
            for (int i = 0; i < threads; ++i)
                pinned[i] = thread_join(handles[i]);
            detail.wall_seconds = platform::monotonic_seconds() - task_start;
            for (int i = 0; i < threads; ++i) {
                // A job whose thread never started keeps its zero rates.
                if (jobs[i] == nullptr) {
                    if (ctx->details != nullptr)
                        detail.thread.push_back(thread_detail{false, -1, {}});
                    continue;
                }
                for (int k = 0; k < KERNEL_COUNT; ++k)
                    slot.rate[k] += jobs[i]->rate[k];
                const bool started = handles[i] != nullptr;
                if (ctx->details != nullptr) {
                    thread_detail t{started, -1, {}};
                    if (started && pinned[i])
                        t.processor = ctx->topology->processors[placement[i]].id;
                    else if (started)
                        ++ctx->details->unpinned_threads;
                    for (int k = 0; k < KERNEL_COUNT; ++k) {
                        t.rate[k] = jobs[i]->rate[k];
                        if (started && std::isnan(t.rate[k]))
                            ++ctx->details->nan_rates;
                    }
                    detail.thread.push_back(t);
                    if (started)
                        validate_thread(&ctx->details->validation, kind, variant, i,
                                        jobs[i]->checksum);
                }
                std::free(jobs[i]);
            }
        }
        if (ctx->details != nullptr)
            ctx->details->tasks.push_back(std::move(detail));
        std::free(handles);
        std::free(jobs);
        if (failed > 0) {
            ctx->failed_threads[variant][kind] += failed;
            status = BENCH_ERR_THREAD;
        }
        bench_compute_slot(&slot);
    }
    ctx->task_count = 0;
    ctx->cursor = &ctx->tasks[0];
    if (status == BENCH_OK && ctx->details != nullptr && !ctx->details->validation.failures.empty())
        status = BENCH_ERR_VALIDATION;
    return status;
}
