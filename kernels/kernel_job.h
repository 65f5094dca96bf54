// What the kernel suite and its caller exchange: the record one worker thread
// works on, the progress pair through which the suite reports each kernel of a
// timed run, and the worker's entry type. The engine hands a job to every
// thread of a task; the suite knows nothing of the engine beyond these.
#pragma once

#include <cstdint>

// Kernels of the suite, numbered 1 to 24.
constexpr int KERNEL_COUNT = 24;
// Passes of every kernel, each with its own loop lengths, numbered 0 to 2.
constexpr int PASS_COUNT = 3;

using kernel_progress_fn = void (*)(void* user, std::int32_t kernel, std::int32_t pass);

struct kernel_progress {
    void* user;
    kernel_progress_fn fn;
};

// The record one worker thread works on.
struct kernel_job {
    double rate[KERNEL_COUNT];  // out: MFLOPS of kernels 1 to 24
    // out: the checksum of each kernel's timed run, [pass][kernel - 1]; the
    // engine checks them against the expected table (kernels/kernel_facts.h).
    double checksum[PASS_COUNT][KERNEL_COUNT];
    double time;               // in: target seconds per kernel
    kernel_progress progress;  // in: set for thread 0 of a task only
};

using kernel_worker_fn = int (*)(kernel_job* job);
