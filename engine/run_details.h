// What a run leaves besides its results record: each task's threads with
// their own rates and where they ran, the task's wall time, and the verdict
// of the checksum validation. Kept by the context; the JSON report and the
// front end's messages read it after bench_run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/bench.h"
#include "engine/scheduler.h"
#include "engine/validation.h"
#include "platform/clock_probe.h"

struct thread_detail {
    bool started;
    std::int32_t processor;  // the logical processor it was pinned to; -1 when unpinned
    double rate[KERNEL_COUNT];
    // The thread's own span, from its start to the end of its work, and
    // what it got of its processor meanwhile: the CPU time it used and the
    // time a hypervisor took from its processor for other guests. Nothing
    // where the system does not say (steal: outside Linux, or unpinned).
    double wall_seconds = 0;
    std::optional<double> cpu_seconds;
    std::optional<double> steal_seconds;
    // The effective clock of its processor just before and just after its
    // work; nothing where the probe did not run.
    std::optional<platform::clock_reading> clock_start;
    std::optional<platform::clock_reading> clock_end;
};

// The share of its span that a thread had its processor, 0 to 1: its CPU
// time over its wall time. Nothing when the thread did not run or the CPU
// time is not known.
std::optional<double> cpu_share(const thread_detail& thread);
// The share of its span that the hypervisor took from its processor, 0 to 1.
std::optional<double> steal_share(const thread_detail& thread);
// What the thread got of its processor: the smaller of its CPU share and
// what steal left (a guest kernel that does not account steal counts the
// stolen time as the thread's own). Nothing when neither is known.
std::optional<double> processor_share(const thread_detail& thread);

// A task's clock, from the trusted readings of its threads' probes: the
// median of them all, the medians at the start and at the end, and the drop
// from start to end as a share of the start (negative: the clock rose).
// Nothing when no thread has a trusted reading.
struct task_clock {
    double median_mhz = 0;
    double start_mhz = 0;
    double end_mhz = 0;
    double drop = 0;
    int threads = 0;  // threads with a trusted reading at either end
};

struct task_detail;
std::optional<task_clock> clock_of(const task_detail& task);

// Throttling seen in a run: a clock that dropped by more than
// THROTTLE_SHARE from a configuration's start to its end, or an all-core
// clock (Multi core) more than THROTTLE_SHARE below the single-core clock
// of the same build.
inline constexpr double THROTTLE_SHARE = 0.05;
struct throttling {
    std::string configuration;  // where the larger fall was seen
    double from_mhz = 0;
    double to_mhz = 0;
    bool all_core = false;  // against Single core, rather than start to end
};

struct task_detail {
    std::int32_t kind;
    std::int32_t variant;
    std::int32_t threads;
    double time;          // target seconds per kernel
    double wall_seconds;  // from the first thread's start to the last join
    std::vector<thread_detail> thread;
};

struct run_details {
    std::int32_t mode = MODE_FULL;
    double time = 0.0;           // target seconds per kernel as set (not a task's eightfold time)
    std::string os;              // the operating system's name and version
    std::string host;            // the machine's name; empty when unknown
    scheduler_info scheduler;    // the batch system that started the run, if any
    bool overcommitted = false;  // some task ran more threads than there are logical processors
    std::vector<task_detail> tasks;
    validation_state validation;
    std::string date_utc;               // ISO 8601, for example "2026-12-15T19:55:21Z"
    std::int32_t nan_rates = 0;         // rates of single threads that are not a number
    std::int32_t unpinned_threads = 0;  // threads that ran where the scheduler put them
    // The machine's layout the threads were placed on (all 0 when unknown).
    std::int32_t packages = 0;
    std::int32_t physical_cores = 0;
    std::int32_t placed_processors = 0;  // logical processors the process may run on
    // The instruction-set level the Optimized build ran at; empty when it did not run
    // or has no level.
    std::string optimized_isa;
    // The levels this program can run its Optimized build at on this machine.
    std::vector<std::string> isa_levels;
};

// The details of the context's last run; null before the first run or when
// the context could not keep them.
const run_details* bench_get_details(const bench_context* ctx);

// The largest fall of clock in the run beyond THROTTLE_SHARE; nothing when
// there is none or the clocks are not known.
std::optional<throttling> throttling_of(const run_details& details);

// The configuration whose measurement a slot of the run holds: the slot's
// own when a task measured it, otherwise the one it was filled from (Multi
// and Quad core from Single core, Quad core from Multi core, Single core
// from Multi core), the rule by which the scores fill such slots.
int copy_source(const run_details& details, int variant, int kind);
