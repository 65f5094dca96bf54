// The comparison model: the values of all runs side by side, in the runs'
// order, with everything derived from them (ratios to the baseline, their
// intervals and verdicts, the geometric means of the kernels' ratios). It is
// filled once by compare_runs; the console table, the page and the charts
// only format it.
#pragma once

#include <cstddef>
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

// The noise floor by default, as a fraction: a difference is called only when
// the whole interval of the ratio lies beyond 1 -+ 3%. Pairs of repeated runs
// of one machine, back to back, differed by up to 3.4% in their score, and
// kernels more, while a real slowdown of 6 to 7% still clears it.
constexpr double DEFAULT_THRESHOLD = 0.03;

// Repetitions a side from which the rank interval is given: below three its
// best coverage (66.7% at 2 and 2) says nothing.
constexpr std::size_t FEWEST_REPETITIONS = 3;

// The share of false verdicts the kernels of one build and configuration may
// hold (Benjamini-Hochberg).
constexpr double FALSE_VERDICT_SHARE = 0.05;

// One run's value against the baseline's, judged from their repetitions.
struct ratio_judgement {
    stats::verdict outcome = stats::verdict::no_verdict;  // after the floor (and for kernels
                                                          // the multiplicity control)
    double ratio = 0;     // the Hodges-Lehmann ratio of the repetitions
    double lower = 0;     // the interval of the ratio; NaN without a verdict
    double upper = 0;
    double coverage = 0;  // the interval's actual coverage, 0 to 1; NaN without a verdict
    double p_value = 0;   // Mann-Whitney, two-sided; NaN without a verdict
    std::size_t baseline_count = 0;  // usable repetitions on each side
    std::size_t run_count = 0;
    // A kernel whose interval lies beyond the noise floor but which the
    // Benjamini-Hochberg procedure did not call: the number of kernels it was
    // corrected for (its outcome is then within_noise); 0 otherwise.
    std::size_t not_called_among = 0;
};

// Whether one run's value differs from the baseline's beyond the noise of
// their repetitions and the noise floor; empty when either side has no
// samples (a single run, a copy). An outcome of stats::verdict::no_verdict
// means too few usable repetitions.
using noise_verdict = std::optional<ratio_judgement>;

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
    double threshold = DEFAULT_THRESHOLD;  // the noise floor the verdicts were judged against
    // Known builds and configurations first, in the program's order.
    std::vector<build_rows> builds;
    // Per run: whether its ratios get a confidence interval and a verdict,
    // that is whether both it and the baseline hold repetitions. False for
    // the baseline.
    std::vector<bool> noise_columns;
};
