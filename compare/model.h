// The comparison model: the values of all runs side by side, in the runs'
// order, with everything derived from them (ratios to the baseline, their
// intervals and verdicts, the geometric means of the kernels' ratios). It is
// filled once by compare_runs; the console table, the page and the charts
// only format it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "results/run.h"
#include "stats/stats.h"

// Runs compared at once: the baseline and up to seven others.
constexpr int MAX_RUNS = 8;

// Samples: one value per repetition (NaN where a repetition lacks it), kept
// for a run with two or more repetitions; empty for other runs and for a
// configuration that a run copied rather than measured.
using samples = std::vector<double>;

// Whether one run's value differs from the baseline's beyond the noise of
// their repetitions; empty when either side has no samples (a single run, a
// copy). An outcome of stats::verdict::no_verdict means too few usable
// repetitions.
using noise_verdict = std::optional<stats::rate_comparison>;

// What is derived from one row of values, one entry per run (the baseline's
// always empty).
struct derived_values {
    std::vector<maybe_number> ratio;      // value / baseline's value
    std::vector<noise_verdict> verdict;   // from the repetitions' samples
};

struct kernel_row {
    int kernel = 0;
    std::string title;
    std::vector<maybe_number> rate;     // one per run
    std::vector<samples> rate_samples;  // one per run
    derived_values derived;
};

struct configuration_rows {
    std::string build;
    std::string configuration;
    std::vector<maybe_number> score;     // one per run
    std::vector<samples> score_samples;  // one per run
    // One per run: the configuration a run filled this one from, empty when it
    // measured it. A copy's score and rates are left out (empty), so that
    // they are not taken for a second measurement.
    std::vector<std::string> copy_of;
    std::vector<kernel_row> kernels;  // every kernel number any run lists, ascending
    derived_values derived;           // of the score
    // One per run: the geometric mean of its kernels' ratios to the baseline.
    std::vector<maybe_number> geometric_mean;
};

struct build_rows {
    std::string build;
    std::vector<maybe_number> score;     // the build's score, one per run
    std::vector<samples> score_samples;  // one per run
    std::vector<configuration_rows> configurations;
    derived_values derived;  // of the score
};

struct comparison {
    // Known builds and configurations first, in the program's order.
    std::vector<build_rows> builds;
    // Per run: whether its ratios get a confidence interval and a verdict,
    // that is whether both it and the baseline hold repetitions. False for
    // the baseline.
    std::vector<bool> noise_columns;
};
