// Engine operations used between the engine's own files and by its tests.
#pragma once

#include <optional>
#include <string>

#include "engine/bench.h"
#include "platform/clock_probe.h"

struct run_details;

namespace platform {
struct logical_processor;
}

// A started worker thread: the platform's handle, the entry and its argument.
struct bench_thread;

// The clocks a worker thread reads at the start and the end of its work:
// the monotonic clock, its own CPU time and the steal time of the processor
// it was placed on (-1 when unplaced), and the effective clock of its
// processor, probed just before the work starts and just after it ends,
// outside the span the others measure (null: not probed). The program's are
// the platform's; tests start threads on fakes.
struct thread_clock {
    double (*wall_seconds)();
    std::optional<double> (*cpu_seconds)();
    std::optional<double> (*steal_seconds)(int processor);
    std::optional<platform::clock_reading> (*effective_clock)() = nullptr;
};
const thread_clock& platform_thread_clock();

// What a thread read of its clocks: its span and what it got meanwhile.
struct thread_usage {
    double wall_seconds = 0;
    std::optional<double> cpu_seconds;
    std::optional<double> steal_seconds;
    std::optional<platform::clock_reading> clock_start;  // probed before the work
    std::optional<platform::clock_reading> clock_end;    // and after it
};

// Starts entry(arg) on a new operating-system thread, which first binds
// itself to `where` (when not null) and then runs the entry between two
// readings of the platform's clocks; nullptr when the thread could not be
// started.
bench_thread* thread_start(kernel_worker_fn entry, kernel_job* arg,
                           const platform::logical_processor* where);
// The same on the given clocks, which must outlive the thread.
bench_thread* thread_start_on(kernel_worker_fn entry, kernel_job* arg,
                              const platform::logical_processor* where, const thread_clock& clock);
// Waits for the thread without a time limit and releases it; a null thread
// returns at once. True when the thread ran bound to its processor; usage,
// when given, gets what it read of its clocks.
bool thread_join(bench_thread* thread, thread_usage* usage = nullptr);

// What a run's tasks run on: the worker of each build and the thread starter.
// The program uses the real ones; tests swap in fakes.
struct bench_runner {
    kernel_worker_fn worker[VARIANT_COUNT];
    bench_thread* (*start)(kernel_worker_fn entry, kernel_job* arg,
                           const platform::logical_processor* where);
    // The platform::isa_level of worker[VARIANT_OPTIMIZED]; -1 when it has none.
    std::int32_t optimized_isa = -1;
    // Threads of a task that run at once: a task of more threads runs them
    // in turns, this many at a time, each turn joined before the next
    // starts. 0: all at once.
    std::int32_t concurrency = 0;
};
bench_runner bench_default_runner();
// The default runner with the Optimized worker of the context's level
// (engine/isa.h).
bench_runner bench_runner_for(const bench_context* ctx);
// Records which level the run's Optimized build ran at: the results' compiler
// text and the details' level fields.
void bench_note_isa(const bench_runner& runner, bench_results* results, run_details* details);

void bench_plan_tasks(bench_context* ctx);
// Runs the tasks from cursor to the end of the list on runner and empties
// it. Returns BENCH_ERR_THREAD when any thread could not be started, else
// BENCH_ERR_VALIDATION when a thread computed a wrong checksum (the
// context's details say which), else BENCH_OK.
int bench_run_tasks_with(bench_context* ctx, bench_results* results, const bench_runner& runner);
// bench_run on a given runner.
int bench_run_with(bench_context* ctx, bench_results* results, const bench_runner& runner);
// The two ends of every run, for plans that run their tasks in another way
// than bench_run_with (the health check). Begin clears the record, the
// missing-thread counts and the details, and takes the run's date; finish
// fills the record's header, its scores and ratios from the slots the tasks
// filled, and the level its Optimized build ran at (the runner's).
void bench_begin_run(bench_context* ctx, bench_results* results);
void bench_finish_run(bench_context* ctx, bench_results* results, const bench_runner& runner);

void bench_compute_slot(config_result* slot);
void bench_compute_scores(bench_results* results);

void bench_progress_bridge(void* user, std::int32_t kernel, std::int32_t pass);

// The run's date text, "hh:mm dd/mm/yyyy".
std::string bench_format_date(int hour, int minute, int day, int month, int year);
// The brand text as the context keeps it: leading newlines, tabs and blanks skipped.
std::string bench_trim_brand(const std::string& brand);

int sys_logical_cores();
char* sys_cpu_brand();  // heap text, released with std::free
