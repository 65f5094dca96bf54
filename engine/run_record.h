// The one record of a finished run that the front end prints and every report
// writer formats: the results the reports show, the run's details and, for a
// repeated run, every repetition with the spreads over them. Made by the
// engine (engine/repetitions.h); nothing here measures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/bench.h"
#include "engine/run_details.h"
#include "stats/stats.h"

// One whole run of the plan.
struct repetition {
    bench_results results{};
    run_details details;       // a copy of what the context kept (bench_get_details)
    bool has_details = false;  // false when the context kept none
    int status = BENCH_OK;     // what the run returned
    // Threads that could not be started, per build and configuration.
    std::int32_t failed_threads[VARIANT_COUNT][CONFIG_COUNT] = {};
};

// The spread of every result over the repetitions; a slot's entries are
// filled when the medians have the slot.
struct run_spreads {
    stats::spread overall;  // the Non optimized build's score, the overall result
    stats::spread build[VARIANT_COUNT];
    stats::spread config[VARIANT_COUNT][CONFIG_COUNT];
    stats::spread kernel[VARIANT_COUNT][CONFIG_COUNT][KERNEL_COUNT];
};

// Why --repeat auto stopped.
struct repeat_stop {
    std::string reason;              // "precise" or "maximum"; empty for a fixed count
    double relative_half_width = 0;  // of the 95% interval of the median headline result
    std::string headline;            // "overall result" or "Manual score"
};

struct run_record {
    // One run's results, or for repetitions the medians (median_results).
    bench_results results{};
    // The per-run parts (threads, wall times): the last repetition's, with
    // the date of the first, when the run began. has_details false when the
    // context kept none.
    run_details details;
    bool has_details = false;
    // Every repetition's validation; in a repeated run each entry names its
    // repetition (checksum_mismatch::repetition).
    validation_state validation;
    std::int32_t unpinned_threads = 0;  // over every repetition
    std::int32_t nan_rates = 0;         // over every repetition
    bool threads_missing = false;       // a worker thread could not be started in some repetition

    // Repeated runs (--repeat above 1 or auto); empty runs for a single run.
    bool repeated = false;
    bool automatic = false;  // --repeat auto: the count followed from the precision
    std::vector<repetition> runs;
    repeat_stop stop;
    run_spreads spreads;
    // "5: overall 6.98 (6.80-7.10, CV 1.6%), ..." (describe_repetitions).
    std::string repetitions_text;
    // Stopped early by an interrupt after `runs.size()` complete repetitions;
    // requested is the count asked for (0 with --repeat auto).
    bool interrupted = false;
    std::size_t requested = 0;
};
