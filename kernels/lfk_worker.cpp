// The worker: for each pass measures the cost of the kernel test, calibrates
// the series of every kernel and performs the timed run, and hands back the
// mean of the three passes' rates. Also the deterministic checksum run used by
// the checksum tool and the tests.
#include "kernels/lfk_worker.h"

#include <math.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "kernels/lfk_suite.h"

#ifndef LFK_NAMESPACE
#error "LFK_NAMESPACE must name the build's namespace"
#endif

namespace LFK_NAMESPACE {
namespace {

constexpr std::int32_t mul[PASS_COUNT] = {1, 2, 8};

// The cost measurement: tries of a growing number of test calls until one
// lasts the try time, then the least cost per call of the tries that lasted
// it. A pause or a preemption only ever makes a try longer, and a try of a
// fifth of a millisecond mostly falls between two preemptions even with many
// threads to a processor, so the least cost of nine is the true one. The most
// calls take far longer than the try time on any processor; a try of that
// many counts whatever the clock said.
constexpr std::int32_t FIRST_OVERHEAD_CALLS = 1000;
constexpr std::int32_t MOST_OVERHEAD_CALLS = 1000000;
constexpr double OVERHEAD_TRY_TIME = 0.0002;
constexpr int OVERHEAD_COUNTED_TRIES = 9;
constexpr int OVERHEAD_MOST_TRIES = 30;

constexpr std::int32_t CALIBRATION_TRIES = 20;
constexpr double LEAST_KERNEL_TIME = 0.001;
constexpr double FLOOR_KERNEL_TIME = 0.0008;
// A kernel is judged on its net time but never on less than this share of its
// gross time. With a true cost the test calls take far less than seven
// eighths of any kernel's time; when a wrong cost says otherwise, the kernel
// still counts as long once its gross time is eight least times, and its
// timed run lasts at most about eight target times.
constexpr double LEAST_NET_SHARE = 0.125;
// No calibration try grows further once one lasted longer than the whole
// timed pass is planned to: every kernel's target time.
constexpr double LONGEST_TRY_TARGETS = KERNEL_COUNT;
constexpr std::int32_t MAX_SERIES = 2147483647;

// The three blocks of one worker, taken zeroed from the heap and released
// when the worker is done with them; a block that could not be had is null.
struct release_block {
    void operator()(void* block) const { std::free(block); }
};
template <class T>
using block = std::unique_ptr<T, release_block>;

template <class T>
block<T> zeroed_block() {
    return block<T>(static_cast<T*>(std::calloc(1, sizeof(T))));
}

struct blocks {
    block<lfk_space> space = zeroed_block<lfk_space>();
    block<lfk_params> params = zeroed_block<lfk_params>();
    block<lfk_check> check = zeroed_block<lfk_check>();

    bool complete() const { return space && params && check; }
};

// The checksum run's clock: one millisecond per reading, whatever the time.
std::uint64_t counting_tick(void* user) {
    std::uint64_t* count = static_cast<std::uint64_t*>(user);
    *count = *count + 1;
    return *count;
}

}  // namespace

void lfk_measure_overhead(lfk_space* space, lfk_params* params, lfk_check* check) {
    params->nseries[params->pass][0] = 1;
    params->reps = FIRST_OVERHEAD_CALLS;
    double least_cost = 0.0;
    int counted = 0;
    for (int attempt = 0; attempt < OVERHEAD_MOST_TRIES && counted < OVERHEAD_COUNTED_TRIES;
         ++attempt) {
        params->start_time = lfk_timer(params);
        params->rep_count = 0;
        params->series_count = 0;
        while (params->rep_count < params->reps)
            lfk_test(space, params, check, 0);
        const double elapsed = lfk_timer(params) - params->start_time;
        if (elapsed >= OVERHEAD_TRY_TIME || params->reps == MOST_OVERHEAD_CALLS) {
            const double cost = elapsed > 0.0 ? elapsed / params->reps : 0.0;
            if (counted == 0 || cost < least_cost)
                least_cost = cost;
            counted = counted + 1;
        } else {
            const std::int32_t factor = elapsed < OVERHEAD_TRY_TIME / 10.0 ? 10 : 2;
            params->reps = params->reps <= MOST_OVERHEAD_CALLS / factor ? params->reps * factor
                                                                        : MOST_OVERHEAD_CALLS;
        }
    }
    // A clock that did not move measured no cost: none is taken off.
    params->test_overhead = least_cost;
}

void lfk_judge_calibration_try(lfk_params* params, double elapsed, double target_time) {
    const int pass = params->pass;
    bool all_long = true;
    for (int k = 1; k <= KERNEL_COUNT; ++k) {
        const double share = params->kernel_gross[pass][k] * LEAST_NET_SHARE;
        if (params->kernel_time[pass][k] < share)
            params->kernel_time[pass][k] = share;
        if (params->kernel_time[pass][k] < LEAST_KERNEL_TIME)
            all_long = false;
    }
    const bool done = all_long || elapsed > LONGEST_TRY_TARGETS * target_time;
    for (int k = 1; k <= KERNEL_COUNT; ++k) {
        if (params->kernel_time[pass][k] < LEAST_KERNEL_TIME) {
            params->kernel_time[pass][k] = FLOOR_KERNEL_TIME;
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
        if (wanted >= static_cast<double>(MAX_SERIES - 1))
            series = MAX_SERIES;
        else if (wanted > 0.0)
            series = static_cast<std::int32_t>(wanted) + 1;
        params->nseries[pass][k] = series;
        params->kernel_time[pass][k] = 0.0;
    }
}

void lfk_calibrate_pass(lfk_space* space, lfk_params* params, lfk_check* check) {
    const int pass = params->pass;
    params->calib_state = -CALIBRATION_TRIES;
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
    const blocks b;
    if (!b.complete()) {
        // No measurement took place: hand back rates that cannot pass for one.
        for (double& rate : job->rate)
            rate = NAN;
        for (auto& row : job->checksum)
            for (double& sum : row)
                sum = NAN;
        return 0;
    }
    lfk_space* space = b.space.get();
    lfk_params* params = b.params.get();
    lfk_check* check = b.check.get();
    params->clock = clock;
    check->target_time = job->time;
    for (int pass = 0; pass < PASS_COUNT; ++pass) {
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
    return 0;
}

int lfk_worker(kernel_job* job) {
    return lfk_worker_clocked(job, lfk_clock{nullptr, nullptr});
}

namespace {

bool checksum_run_with(const std::int32_t (&pass_mult)[PASS_COUNT], int series,
                       lfk_checksum_table* out) {
    const blocks b;
    if (!b.complete())
        return false;
    lfk_params* params = b.params.get();
    std::uint64_t ticks = 0;
    params->clock = lfk_clock{counting_tick, &ticks};
    for (int pass = 0; pass < PASS_COUNT; ++pass) {
        params->pass = pass;
        params->pass_mult = pass_mult[pass];
        for (int k = 1; k <= KERNEL_COUNT; ++k)
            params->nseries[pass][k] = series;
        params->series_count = 0;
        lfk_kernels(b.space.get(), params, b.check.get(), nullptr);
        for (int k = 0; k < LFK_COLUMNS; ++k) {
            out->checksum[pass][k] = params->checksum[pass][k];
            out->flops[pass][k] = params->kernel_flops[pass][k];
        }
    }
    params->clock = lfk_clock{nullptr, nullptr};  // the counter ends here
    return true;
}

}  // namespace

bool lfk_checksum_run(int pass_mult, int series, lfk_checksum_table* out) {
    // The largest repetitions per series before the multiplier is 70; keep
    // reps and the repetition counter within 32 bits.
    if (pass_mult < 1 || series < 1 || pass_mult > 2147483647 / 70)
        return false;
    const std::int32_t mults[PASS_COUNT] = {pass_mult, pass_mult, pass_mult};
    return checksum_run_with(mults, series, out);
}

bool lfk_timed_checksum_run(lfk_checksum_table* out) {
    const std::int32_t mults[PASS_COUNT] = {mul[0] * 200, mul[1] * 200, mul[2] * 200};
    return checksum_run_with(mults, 1, out);
}

}  // namespace LFK_NAMESPACE
