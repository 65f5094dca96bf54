// What the processor screen (kestrival --screen) and the kernel suite
// exchange: one case is one kernel at one pass on one round's data, run for a
// number of repetitions on the calling thread, with every repetition's
// outputs reduced to a 64-bit value over their bit patterns and compared with
// the first repetition's. The timed runs of a benchmark never come here: the
// screen calls each kernel for one repetition at a time, beside the timed
// loop, and checks what it left.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "kernels/lfk_types.h"

// A fault the test seam makes: the case's repetition `repetition` (-1: every
// one) gets bit `bit` of one output flipped after the kernel ran (the first
// output the kernel writes in every repetition). Only
// a build with KESTRIVAL_FAULT_SEAM looks at it; the engine hands it only to
// the thread and level it names.
struct lfk_screen_fault {
    std::int32_t kernel = 0;
    std::int32_t pass = 0;
    std::uint32_t round = 0;
    std::int64_t repetition = 0;
    std::int32_t bit = 19;
};

// One repetition that disagreed with the others of its case: the first
// output element that differed, as the agreeing repetitions computed it and
// as this one did.
struct lfk_screen_miscompare {
    std::int64_t repetition = 0;
    std::int32_t element = 0;  // index in the kernel's outputs, in their order
    double expected = 0;
    double actual = 0;
    double seconds = 0;  // platform::monotonic_seconds when found
};

// One thread's workspace, reused for every case and every level's build
// (the records are plain data, the same in every build).
struct lfk_screen_work {
    std::unique_ptr<lfk_space> space = std::make_unique<lfk_space>();
    std::unique_ptr<lfk_params> params = std::make_unique<lfk_params>();
    std::unique_ptr<lfk_check> check = std::make_unique<lfk_check>();
    std::vector<double> reference;  // the agreeing repetitions' outputs
    std::vector<double> suspect;    // a repetition that disagreed, until the next one says who
};

// Largest number of miscompares one case keeps; the count goes on.
constexpr std::size_t LFK_SCREEN_KEPT = 100;

struct lfk_screen_case {
    // In.
    std::int32_t kernel = 1;
    std::int32_t pass = 0;
    std::uint64_t seed = 1;
    std::uint32_t round = 0;       // 0: the suite's standard data; above: perturbed
    std::int32_t pass_mult = 1;    // repetitions: the kernel's share of a series times this
    std::int64_t repetitions = 0;  // above 0: exactly this many instead
    bool check = true;             // false: the same loop without the checking (measurement)
    const std::atomic<bool>* stop = nullptr;  // set: end at the next repetition
    double deadline = 0;  // platform::monotonic_seconds after which no repetition starts; 0: none
    const lfk_screen_fault* fault = nullptr;  // the test seam's, when built with it
    std::vector<double>* outputs = nullptr;   // set: gets the agreeing outputs at the end

    // Out.
    std::int64_t done = 0;  // repetitions that ran
    std::int64_t planned = 0;
    std::uint64_t value = 0;  // the agreeing repetitions' value
    std::int64_t miscompare_count = 0;
    std::vector<lfk_screen_miscompare> miscompares;  // the first LFK_SCREEN_KEPT
    bool finite = true;  // every output of the first repetition was a finite number
};

using lfk_screen_fn = void (*)(lfk_screen_work* work, lfk_screen_case* c);
