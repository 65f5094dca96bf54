/*
 * Holds a thread's checksums to their expected values bit for bit and turns differences into text.
 * Every kernel but LIBM_KERNEL is compared with the built-in table; that one is compared with what
 * the first validated thread left in the state. So one state has to serve the whole run, and the
 * thread passed first sets the reference. Differences gather in the state's two lists.
 */
#include "engine/validation.h"

#include <cstdio>
#include <cstring>

namespace {

// Bit for bit: a NaN never equals anything, and -0.0 differs from 0.0.
bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

void validate_thread(validation_state* state, std::int32_t kind, std::int32_t variant,
                     std::int32_t thread, const double (&checksum)[PASS_COUNT][KERNEL_COUNT]) {
    for (int pass = 0; pass < PASS_COUNT; ++pass) {
        for (int k = 1; k <= KERNEL_COUNT; ++k) {
            const double value = checksum[pass][k - 1];
            const double table = EXPECTED_CHECKSUMS[pass][k - 1];
            checksum_mismatch m{kind, variant, thread, pass, k, value, table};
            if (k != LIBM_KERNEL) {
                if (!same_bits(value, table))
                    state->failures.push_back(m);
                continue;
            }
            // The flag turns true only on the last pass, so the first thread's earlier passes
            // still come here and fill their own slots.
            if (!state->has_libm_reference) {
                // The first thread of the run sets what every other must match;
                // against the table it can only earn a note.
                if (pass == PASS_COUNT - 1)
                    state->has_libm_reference = true;
                state->libm_reference[pass] = value;
                if (!same_bits(value, table))
                    state->notes.push_back(m);
                continue;
            }
            m.expected = state->libm_reference[pass];
            if (!same_bits(value, m.expected))
                state->failures.push_back(m);
        }
    }
}

std::string hex_double(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

std::string describe_mismatch(const checksum_mismatch& m) {
    // The pass is stored from 0 and shown from 1, while the kernel already counts from 1.
    return std::string(config_name(m.kind)) + " | " + variant_name(m.variant) + " | thread " +
           std::to_string(m.thread) + " | pass " + std::to_string(m.pass + 1) + " | kernel " +
           std::to_string(m.kernel) + ": checksum " + hex_double(m.checksum) + ", expected " +
           hex_double(m.expected);
}
