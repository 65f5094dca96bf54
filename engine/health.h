// The health check's run: a short, fixed plan meant for a node check that runs
// every few minutes. The Optimized build runs one pinned thread on every
// logical processor at each instruction-set level this machine supports, in
// turn from the lowest, and every thread's timed checksums are validated;
// one Single core task at the dispatched level gives the speed check its
// single-thread score. The front end judges the result against the fleet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/bench.h"
#include "engine/engine_internal.h"
#include "engine/run_details.h"
#include "engine/validation.h"

// One level of the plan: the Optimized worker compiled for it.
struct health_plan_level {
    std::string isa;          // "x86-64", "armv8-a", ...; empty when the build has no levels
    std::int32_t level = -1;  // its platform::isa_level; -1 when it has none
    kernel_worker_fn worker = nullptr;
};

struct health_plan {
    std::vector<health_plan_level> levels;  // lowest first; never empty
    std::size_t dispatched = 0;             // the level the Single core task runs at
    // Threads of each all-processor task: one per logical processor this
    // process may run on; 0 for the context's logical_cores.
    std::int32_t processors = 0;
    // How many of them run at once: under a CPU quota of fewer whole cores
    // than processors, the quota's, and the threads take turns; 0: all at
    // once.
    std::int32_t concurrency = 0;
};

// One task of the check as it ran.
struct health_task {
    std::string isa;                          // the level it ran at (empty without levels)
    config_result result{};                   // its rates summed over its threads, with statistics
    task_detail detail{};                     // each thread: started, processor, own rates
    std::vector<checksum_mismatch> failures;  // this task's wrong checksums
    std::int32_t failed_threads = 0;          // threads that could not be started
};

struct health_run {
    health_task single;               // Single core at the dispatched level
    std::vector<health_task> levels;  // every level's all-processor task, lowest first
    std::size_t dispatched = 0;       // index in levels of the dispatched level
    std::int32_t processors = 0;      // threads of each all-processor task
    // Threads that ran at once in turns under a CPU quota; 0 when all ran
    // at once. The all-processor tasks then validated every processor but
    // measured no all-processor score.
    std::int32_t concurrency = 0;
};

// The thread of the check that got the least of its processor
// (processor_share), over every task.
struct thread_time_share {
    std::int32_t processor = -1;  // where it was bound; -1 when unbound
    std::int32_t thread = 0;      // within its task
    std::string isa;              // its task's level
    double share = 1;             // 0 to 1
};
// Nothing when no thread's share is known.
std::optional<thread_time_share> least_time_share(const health_run& health);

// The effective clock of one processor over the whole check: the median of
// the trusted readings its threads took before and after each task, or,
// where none passed the probe's self-check, the median of those that did
// not (then not trusted).
struct processor_clock {
    std::int32_t processor = -1;  // -1: threads that ran unbound, together
    double mhz = 0;
    bool trusted = false;
};
// By processor number, the unbound last; empty when nothing was probed.
std::vector<processor_clock> processor_clocks(const health_run& health);

// The plan for this machine: every level this program can run here, lowest
// first, and the dispatched one that the context's --isa setting picks (the
// highest for auto). Without levels, the one Optimized build. One thread per
// processor of the context's budget (its affinity mask), in turns of the
// quota's whole cores when a CPU quota allows fewer.
health_plan bench_health_plan(const bench_context* ctx);

using bench_start_fn = bench_thread* (*)(kernel_worker_fn entry, kernel_job* arg,
                                         const platform::logical_processor* where);

// Runs the check: the Single core task at the dispatched level, then one
// thread per processor of the plan at every level, in turns when the plan
// says so. Fills results as a run whose Optimized build measured Single
// core and, at the dispatched level, Multi core (the all-processor task;
// not when its threads took turns, which measures no all-processor score),
// so that the reports read it like any run; the context's details hold
// those tasks and the validation of every task. health gets every task as
// it ran, each thread with what it got of its processor.
// Returns BENCH_ERR_THREAD when a thread could not be started, else
// BENCH_ERR_VALIDATION when a checksum was wrong, else BENCH_OK.
int bench_run_health(bench_context* ctx, bench_results* results, health_run* health);
// The same with a given plan and thread starter (tests swap in fakes).
int bench_run_health_with(bench_context* ctx, bench_results* results, health_run* health,
                          const health_plan& plan, bench_start_fn start);
