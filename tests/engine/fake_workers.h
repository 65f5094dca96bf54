// Workers and thread starters that stand in for the kernel suite, so the
// engine's planning, accounting and progress can be checked in milliseconds.
#pragma once

#include <atomic>

#include "engine/engine_internal.h"
#include "kernels/kernel_facts.h"

namespace fakes {

// Every worker reports the 72 kernel/pass pairs of a timed run when it has a
// progress pair, and returns rates 1..24 (non optimized) or 2..48 (optimized).
inline std::atomic<int> workers_run{0};
inline std::atomic<int> workers_with_progress{0};

// Also hands back the checksums every timed run must produce, so that a run
// of fakes passes validation.
inline int report_all(kernel_job* job) {
    workers_run++;
    for (int pass = 0; pass < PASS_COUNT; ++pass)
        for (int k = 0; k < KERNEL_COUNT; ++k)
            job->checksum[pass][k] = EXPECTED_CHECKSUMS[pass][k];
    if (job->progress.fn != nullptr) {
        workers_with_progress++;
        for (int pass = 0; pass < PASS_COUNT; ++pass)
            for (int k = 1; k <= KERNEL_COUNT; ++k)
                job->progress.fn(job->progress.user, k, pass);
    }
    return 0;
}

inline int non_optimized(kernel_job* job) {
    for (int k = 0; k < KERNEL_COUNT; ++k)
        job->rate[k] = k + 1;
    return report_all(job);
}

inline int optimized(kernel_job* job) {
    for (int k = 0; k < KERNEL_COUNT; ++k)
        job->rate[k] = 2.0 * (k + 1);
    return report_all(job);
}

inline bench_runner runner() {
    return bench_runner{{non_optimized, optimized}, thread_start};
}

// A starter that refuses every second thread (indices 1, 3, ...) of each task.
inline std::atomic<int> start_calls{0};
inline bench_thread* start_odd_fails(kernel_worker_fn entry, kernel_job* arg,
                                     const platform::logical_processor* where) {
    if (start_calls++ % 2 == 1)
        return nullptr;
    return thread_start(entry, arg, where);
}

}  // namespace fakes
