// Validation of a run's results: every thread of every task, in both builds,
// must compute the same checksums in its timed runs, and those must equal the
// table the program carries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/bench.h"
#include "kernels/kernel_facts.h"

// One checksum that is not what it should be.
struct checksum_mismatch {
    std::int32_t kind;     // config_kind of the task
    std::int32_t variant;  // build_variant of the task
    std::int32_t thread;   // 0-based thread of the task
    std::int32_t pass;     // 0 to 2
    std::int32_t kernel;   // 1 to 24
    double checksum;       // what the thread computed
    double expected;       // what it should have computed
    // The repetition (1-based) of a repeated run's merged list; 0 otherwise.
    std::int32_t repetition = 0;
};

struct validation_state {
    std::vector<checksum_mismatch> failures;
    std::vector<checksum_mismatch> notes;
    // The first checksum of the C-library kernel (LIBM_KERNEL) seen in this
    // run, per pass: every later thread and build must equal it. A difference
    // from the table alone is only a note.
    bool has_libm_reference = false;
    double libm_reference[PASS_COUNT] = {};
};

// Compares one thread's 72 checksums with the table (and, for the C-library
// kernel, with the run's first thread) and appends what differs.
void validate_thread(validation_state* state, std::int32_t kind, std::int32_t variant,
                     std::int32_t thread, const double (&checksum)[PASS_COUNT][KERNEL_COUNT]);

// The one-line text of a mismatch, as standard error shows it (without the
// program's name): "Multi core | Optimized | thread 2 | pass 3 | kernel 7:
// checksum <hex>, expected <hex>".
std::string describe_mismatch(const checksum_mismatch& m);

// A double as a C hexadecimal float ("%a").
std::string hex_double(double value);
