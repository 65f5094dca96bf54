// The builds of the kernel suite as one table, so that every test runs
// against all of them (the Optimized suite's level builds too, where this
// machine runs them), plus a zeroed set of the three blocks a worker owns.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "kernels/lfk_levels.h"
#include "kernels/lfk_suite.h"
#include "platform/isa.h"

struct suite_build {
    const char* name;
    decltype(&lfk_optimized::lfk_timer) timer;
    decltype(&lfk_optimized::lfk_setup) setup;
    decltype(&lfk_optimized::lfk_init) init;
    decltype(&lfk_optimized::lfk_random_indices) random_indices;
    decltype(&lfk_optimized::lfk_measure_kernel) measure_kernel;
    decltype(&lfk_optimized::lfk_kernels) kernels;
    decltype(&lfk_optimized::lfk_test) test;
    decltype(&lfk_optimized::lfk_measure_overhead) measure_overhead;
    decltype(&lfk_optimized::lfk_judge_calibration_try) judge_calibration_try;
    decltype(&lfk_optimized::lfk_size_timed_run) size_timed_run;
    decltype(&lfk_optimized::lfk_calibrate_pass) calibrate_pass;
    decltype(&lfk_optimized::lfk_worker) worker;
    decltype(&lfk_optimized::lfk_worker_clocked) worker_clocked;
    decltype(&lfk_optimized::lfk_checksum_run) checksum_run;
};

#define KESTRIVAL_SUITE_BUILD(ns)                                                                \
    suite_build {                                                                                \
#ns, &ns::lfk_timer, &ns::lfk_setup, &ns::lfk_init, &ns::lfk_random_indices,             \
            &ns::lfk_measure_kernel, &ns::lfk_kernels, &ns::lfk_test, &ns::lfk_measure_overhead, \
            &ns::lfk_judge_calibration_try, &ns::lfk_size_timed_run, &ns::lfk_calibrate_pass,    \
            &ns::lfk_worker, &ns::lfk_worker_clocked, &ns::lfk_checksum_run                      \
    }

inline const suite_build suite_builds[] = {
    KESTRIVAL_SUITE_BUILD(lfk_non_optimized),
    KESTRIVAL_SUITE_BUILD(lfk_optimized),
};

// The Optimized suite's builds for the levels above the baseline, where the
// program carries them.
inline const std::vector<suite_build> level_suite_builds = {
#if defined(KESTRIVAL_ISA_LEVELS) && KESTRIVAL_ISA_LEVELS && defined(__aarch64__)
    KESTRIVAL_SUITE_BUILD(lfk_optimized_sve),
#elif defined(KESTRIVAL_ISA_LEVELS) && KESTRIVAL_ISA_LEVELS
    KESTRIVAL_SUITE_BUILD(lfk_optimized_v3),
    KESTRIVAL_SUITE_BUILD(lfk_optimized_v4),
#endif
};

// Whether this machine can run the build: the baseline builds always, a level
// build when the processor and the operating system support its level.
inline bool runs_here(const suite_build& b) {
    const std::vector<platform::isa_level> supported = platform::supported_isa_levels();
    for (const lfk_level_build& level : lfk_level_builds()) {
        if (level.worker == b.worker)
            return std::find(supported.begin(), supported.end(), level.level) != supported.end();
    }
    return true;
}

// Both builds and every level build this machine can run. The level tests
// (level_test.cpp) report the levels it cannot run as skipped.
inline std::vector<suite_build> runnable_suite_builds() {
    std::vector<suite_build> builds(std::begin(suite_builds), std::end(suite_builds));
    for (const suite_build& b : level_suite_builds) {
        if (runs_here(b))
            builds.push_back(b);
    }
    return builds;
}

// Shown by GoogleTest in place of the record's bytes.
inline void PrintTo(const suite_build& b, std::ostream* os) {
    *os << b.name;
}

inline std::string build_name(const testing::TestParamInfo<suite_build>& info) {
    return info.param.name;
}

// The three blocks of one worker, zeroed like the worker's own.
struct worker_blocks {
    struct freer {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<lfk_space, freer> space{
        static_cast<lfk_space*>(std::calloc(1, sizeof(lfk_space)))};
    std::unique_ptr<lfk_params, freer> params{
        static_cast<lfk_params*>(std::calloc(1, sizeof(lfk_params)))};
    std::unique_ptr<lfk_check, freer> check{
        static_cast<lfk_check*>(std::calloc(1, sizeof(lfk_check)))};
};

// Sets kernel k of `pass` up as the kernel sequence would (pass multiplier 1),
// then lets the test shape the run: `reps` repetitions in a single series.
inline void set_up_single_series(const suite_build& b, worker_blocks& w, int pass, int k,
                                 int reps) {
    w.params->pass = pass;
    w.params->pass_mult = 1;
    w.params->nseries[pass][k] = 1;
    w.params->series_count = 0;
    b.setup(w.space.get(), w.params.get(), k, nullptr);
    w.params->reps = reps;
}
