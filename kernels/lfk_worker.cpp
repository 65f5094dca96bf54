// The worker: for each pass measures the cost of the kernel test, calibrates
// the series of every kernel and performs the timed run, and hands back the
// mean of the three passes' rates. Also the deterministic checksum run used by
// the checksum tool and the tests.
#include "kernels/lfk_worker.h"

#include <math.h>

#include <cstdint>
#include <cstdlib>

#include "kernels/lfk_suite.h"

#ifndef LFK_NAMESPACE
#error "LFK_NAMESPACE must name the build's namespace"
#endif

namespace LFK_NAMESPACE {
namespace {

constexpr std::int32_t mul[3] = {1, 2, 8};

// The cost measurement: tries of a growing number of test calls until one
// lasts the try time, then the least cost per call of the tries that lasted
// it. A pause or a preemption only ever makes a try longer, and a try of a
// fifth of a millisecond mostly falls between two preemptions even with many
// threads to a processor, so the least cost of nine is the true one. The most
// calls take far longer than the try time on any processor; a try of that
// many counts whatever the clock said.
constexpr std::int32_t first_overhead_calls = 1000;
constexpr std::int32_t most_overhead_calls = 1000000;
constexpr double overhead_try_time = 0.0002;
constexpr int overhead_counted_tries = 9;
constexpr int overhead_most_tries = 30;

constexpr std::int32_t calibration_tries = 20;
constexpr double least_kernel_time = 0.001;
constexpr double floor_kernel_time = 0.0008;
// A kernel is judged on its net time but never on less than this share of its
// gross time. With a true cost the test calls take far less than seven
// eighths of any kernel's time; when a wrong cost says otherwise, the kernel
// still counts as long once its gross time is eight least times, and its
// timed run lasts at most about eight target times.
constexpr double least_net_share = 0.125;
// No calibration try grows further once one lasted longer than the whole
// timed pass is planned to: every kernel's target time.
constexpr double longest_try_targets = KERNEL_COUNT;
constexpr std::int32_t max_series = 2147483647;

// The three blocks of one worker, taken zeroed from the heap.
struct blocks {
    lfk_space* space;
    lfk_params* params;
    lfk_check* check;
};

void release(blocks* b) {
    std::free(b->space);
    std::free(b->params);
    std::free(b->check);
}

bool allocate(blocks* b) {
    b->space = static_cast<lfk_space*>(std::calloc(1, sizeof(lfk_space)));
    b->params = static_cast<lfk_params*>(std::calloc(1, sizeof(lfk_params)));
    b->check = static_cast<lfk_check*>(std::calloc(1, sizeof(lfk_check)));
    if (b->space != nullptr && b->params != nullptr && b->check != nullptr)
        return true;
    release(b);
    return false;
}

// The checksum run's clock: one millisecond per reading, whatever the time.
std::uint64_t counting_tick(void* user) {
    std::uint64_t* count = static_cast<std::uint64_t*>(user);
    *count = *count + 1;
    return *count;
}

}  // namespace

void lfk_measure_overhead(lfk_space* space, lfk_params* params, lfk_check* check) {
    params->nseries[params->pass][0] = 1;
    params->reps = first_overhead_calls;
    double least_cost = 0.0;
    int counted = 0;
    for (int attempt = 0; attempt < overhead_most_tries && counted < overhead_counted_tries;
         ++attempt) {
        params->start_time = lfk_timer(params);
        params->rep_count = 0;
        params->series_count = 0;
        while (params->rep_count < params->reps)
            lfk_test(space, params, check, 0);
        const double elapsed = lfk_timer(params) - params->start_time;
        if (elapsed >= overhead_try_time || params->reps == most_overhead_calls) {
            const double cost = elapsed > 0.0 ? elapsed / params->reps : 0.0;
            if (counted == 0 || cost < least_cost)
                least_cost = cost;
            counted = counted + 1;
        } else {
            const std::int32_t factor = elapsed < overhead_try_time / 10.0 ? 10 : 2;
            params->reps = params->reps <= most_overhead_calls / factor ? params->reps * factor
                                                                        : most_overhead_calls;
        }
    }
    // A clock that did not move measured no cost: none is taken off.
    params->test_overhead = least_cost;
}

void lfk_judge_calibration_try(lfk_params* params, double elapsed, double target_time) {
    const int pass = params->pass;
    bool all_long = true;
    for (int k = 1; k <= KERNEL_COUNT; ++k) {
        const double share = params->kernel_gross[pass][k] * least_net_share;
        if (params->kernel_time[pass][k] < share)
            params->kernel_time[pass][k] = share;
        if (params->kernel_time[pass][k] < least_kernel_time)
            all_long = false;
    }
    const bool done = all_long || elapsed > longest_try_targets * target_time;
    for (int k = 1; k <= KERNEL_COUNT; ++k) {
        if (params->kernel_time[pass][k] < least_kernel_time) {
            params->kernel_time[pass][k] = floor_kernel_time;
            if (!done)
                params->nseries[pass][k] = params->nseries[pass][k] * 2;
        }
    }
    if (done)
        params->calib_state = 0;
    else if (elapsed < target_time / 5.0)
        params->pass_mult = params->pass_mult * 2;
}

void lfk_size_timed_run(lfk_params* params, double target_time) {
    const int pass = params->pass;
    const double series_scale =
        static_cast<double>(params->pass_mult) / static_cast<double>(mul[pass] * 200);
    for (int k = 1; k <= KERNEL_COUNT; ++k) {
        const double wanted = target_time / params->kernel_time[pass][k] *
                              static_cast<double>(params->nseries[pass][k]) * series_scale;
        // Kept within 1 to 2147483647: the conversion stays defined, and a
        // kernel never runs zero series (the kernel test would never end it).
        std::int32_t series = 1;
        if (wanted >= static_cast<double>(max_series - 1))
            series = max_series;
        else if (wanted > 0.0)
            series = static_cast<std::int32_t>(wanted) + 1;
        params->nseries[pass][k] = series;
        params->kernel_time[pass][k] = 0.0;
    }
}

void lfk_calibrate_pass(lfk_space* space, lfk_params* params, lfk_check* check) {
    const int pass = params->pass;
    params->calib_state = -calibration_tries;
    params->pass_mult = mul[pass] * 2;
    for (int k = 1; k <= KERNEL_COUNT; ++k)
        params->nseries[pass][k] = 1;
    do {
        params->calib_state = params->calib_state + 1;
        params->series_count = 0;
        params->pass_mult = params->pass_mult * 2;
        for (int k = 1; k <= KERNEL_COUNT; ++k)
            params->kernel_time[pass][k] = 0.0;
        const double t0 = lfk_timer(params);
        lfk_kernels(space, params, check, nullptr);
        const double elapsed = lfk_timer(params) - t0;
        lfk_judge_calibration_try(params, elapsed, check->target_time);
    } while (params->calib_state < 0);
    lfk_size_timed_run(params, check->target_time);
}

int lfk_worker_clocked(kernel_job* job, lfk_clock clock) {
    blocks b{};
    if (!allocate(&b)) {
        // No measurement took place: hand back rates that cannot pass for one.
        for (double& rate : job->rate)
            rate = NAN;
        for (auto& row : job->checksum)
            for (double& sum : row)
                sum = NAN;
        return 0;
    }
    lfk_space* space = b.space;
    lfk_params* params = b.params;
    lfk_check* check = b.check;
    params->clock = clock;
    check->target_time = job->time;
    for (int pass = 0; pass < LFK_PASSES; ++pass) {
        params->pass = pass;
        lfk_measure_overhead(space, params, check);
        lfk_calibrate_pass(space, params, check);
        params->pass_mult = mul[pass] * 200;
        params->series_count = 0;
        lfk_kernels(space, params, check, &job->progress);
        for (int k = 1; k <= KERNEL_COUNT; ++k)
            job->checksum[pass][k - 1] = params->checksum[pass][k];
    }

    for (int k = 1; k <= KERNEL_COUNT; ++k) {
        params->kernel_rate[0][k] =
            (params->kernel_rate[0][k] + params->kernel_rate[1][k] + params->kernel_rate[2][k]) /
            3.0;
        job->rate[k - 1] = params->kernel_rate[0][k];
    }
    release(&b);
    return 0;
}

int lfk_worker(kernel_job* job) {
    return lfk_worker_clocked(job, lfk_clock{nullptr, nullptr});
}

namespace {

bool checksum_run_with(const std::int32_t (&pass_mult)[LFK_PASSES], int series,
                       lfk_checksum_table* out) {
    blocks b{};
    if (!allocate(&b))
        return false;
    std::uint64_t ticks = 0;
    b.params->clock = lfk_clock{counting_tick, &ticks};
    for (int pass = 0; pass < LFK_PASSES; ++pass) {
        b.params->pass = pass;
        b.params->pass_mult = pass_mult[pass];
        for (int k = 1; k <= KERNEL_COUNT; ++k)
            b.params->nseries[pass][k] = series;
        b.params->series_count = 0;
        lfk_kernels(b.space, b.params, b.check, nullptr);
        for (int k = 0; k < LFK_COLUMNS; ++k) {
            out->checksum[pass][k] = b.params->checksum[pass][k];
            out->flops[pass][k] = b.params->kernel_flops[pass][k];
        }
    }
    release(&b);
    return true;
}

}  // namespace

bool lfk_checksum_run(int pass_mult, int series, lfk_checksum_table* out) {
    // The largest repetitions per series before the multiplier is 70; keep
    // reps and the repetition counter within 32 bits.
    if (pass_mult < 1 || series < 1 || pass_mult > 2147483647 / 70)
        return false;
    const std::int32_t mults[LFK_PASSES] = {pass_mult, pass_mult, pass_mult};
    return checksum_run_with(mults, series, out);
}

bool lfk_timed_checksum_run(lfk_checksum_table* out) {
    const std::int32_t mults[LFK_PASSES] = {mul[0] * 200, mul[1] * 200, mul[2] * 200};
    return checksum_run_with(mults, 1, out);
}

}  // namespace LFK_NAMESPACE
