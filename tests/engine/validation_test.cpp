// Validation of the timed runs' checksums: a wrong checksum fails the run,
// and the kernel that depends on the C library's exp earns only a note
// against the table (the table itself is checked by the kernel suite's tests).
#include "engine/validation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/engine_internal.h"
#include "engine/run_details.h"
#include "fake_workers.h"

namespace {

bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A thread's 72 checksums, all as expected but for the given changes.
struct sums {
    double value[PASS_COUNT][KERNEL_COUNT];
};
sums expected() {
    sums s{};
    std::memcpy(s.value, EXPECTED_CHECKSUMS, sizeof s.value);
    return s;
}

TEST(ValidateThread, FailuresAndNotes) {
    const double k7 = EXPECTED_CHECKSUMS[2][6];
    validation_state state;
    sums clean = expected();
    validate_thread(&state, CONFIG_SINGLE_CORE, VARIANT_NON_OPTIMIZED, 0, clean.value);
    EXPECT_TRUE(state.failures.empty());
    EXPECT_TRUE(state.notes.empty());

    // Any kernel but 22 must equal the table; NaN never does.
    sums wrong = expected();
    wrong.value[2][6] = std::nextafter(k7, 1e300);
    wrong.value[1][0] = NAN;
    validate_thread(&state, CONFIG_MULTI_CORE, VARIANT_OPTIMIZED, 2, wrong.value);
    ASSERT_EQ(state.failures.size(), 2u);
    EXPECT_EQ(state.failures[0].pass, 1);
    EXPECT_EQ(state.failures[0].kernel, 1);
    EXPECT_EQ(describe_mismatch(state.failures[1]),
              "Multi core | Optimized | thread 2 | pass 3 | kernel 7: checksum " +
                  hex_double(wrong.value[2][6]) + ", expected " + hex_double(k7));
    EXPECT_TRUE(state.notes.empty());
}

TEST(ValidateThread, KernelTwentyTwoMustAgreeWithinTheRunButOnlyNotesTheTable) {
    const double k22 = EXPECTED_CHECKSUMS[0][LIBM_KERNEL - 1];
    const double other_exp = std::nextafter(k22, 0.0);
    validation_state state;

    // Another C library: the first thread differs from the table in kernel 22.
    sums first = expected();
    first.value[0][LIBM_KERNEL - 1] = other_exp;
    validate_thread(&state, CONFIG_SINGLE_CORE, VARIANT_NON_OPTIMIZED, 0, first.value);
    EXPECT_TRUE(state.failures.empty());
    ASSERT_EQ(state.notes.size(), 1u);
    EXPECT_EQ(state.notes[0].kernel, LIBM_KERNEL);

    // Every later thread, of either build, must compute what the first did.
    validate_thread(&state, CONFIG_MULTI_CORE, VARIANT_OPTIMIZED, 1, first.value);
    EXPECT_TRUE(state.failures.empty());
    sums table = expected();
    validate_thread(&state, CONFIG_MULTI_CORE, VARIANT_OPTIMIZED, 3, table.value);
    ASSERT_EQ(state.failures.size(), 1u);
    EXPECT_EQ(state.failures[0].thread, 3);
    EXPECT_TRUE(same_bits(state.failures[0].checksum, k22));
    EXPECT_TRUE(same_bits(state.failures[0].expected, other_exp));
    EXPECT_EQ(state.notes.size(), 1u);
}

// A starter that runs the worker of one chosen start call (counted over the
// whole run) with a wrong checksum in pass 3, kernel 7.
std::atomic<int> starts{0};
int corrupt_start = -1;

int corrupted_worker(kernel_job* job) {
    fakes::optimized(job);
    job->checksum[2][6] = std::nextafter(job->checksum[2][6], 0.0);
    return 0;
}

bench_thread* start_corrupting(kernel_worker_fn entry, kernel_job* arg,
                               const platform::logical_processor* where) {
    return thread_start(starts++ == corrupt_start ? corrupted_worker : entry, arg, where);
}

TEST(RunValidation, AWrongChecksumFailsTheRunAndKeepsItsResults) {
    bench_context* ctx = bench_create();
    bench_set_mode(ctx, MODE_FULL);
    bench_set_cores(ctx, 4);
    // Starts: Single N (0), Multi N (1-4), Single O (5), Multi O (6-9): thread 2 of Multi O.
    starts = 0;
    corrupt_start = 8;
    bench_runner runner = fakes::runner();
    runner.start = start_corrupting;
    bench_results results{};
    EXPECT_EQ(bench_run_with(ctx, &results, runner), BENCH_ERR_VALIDATION);
    EXPECT_EQ(results.wrong_checksums, 1);
    EXPECT_EQ(results.build[VARIANT_OPTIMIZED].config[CONFIG_MULTI_CORE].present, 1);
    const run_details* details = bench_get_details(ctx);
    ASSERT_NE(details, nullptr);
    ASSERT_EQ(details->validation.failures.size(), 1u);
    const checksum_mismatch& m = details->validation.failures[0];
    EXPECT_EQ(describe_mismatch(m),
              "Multi core | Optimized | thread 2 | pass 3 | kernel 7: checksum " +
                  hex_double(std::nextafter(EXPECTED_CHECKSUMS[2][6], 0.0)) + ", expected " +
                  hex_double(EXPECTED_CHECKSUMS[2][6]));

    // The next run starts clean.
    corrupt_start = -1;
    EXPECT_EQ(bench_run_with(ctx, &results, fakes::runner()), BENCH_OK);
    EXPECT_EQ(results.wrong_checksums, 0);
    EXPECT_TRUE(bench_get_details(ctx)->validation.failures.empty());
    bench_destroy(ctx);
}

}  // namespace
