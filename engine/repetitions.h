// A run repeated N times: every repetition's results and details, the median
// results the reports show, and the series of each score over the
// repetitions from which their spread and stability follow. Pure functions
// over finished records; nothing here measures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/bench.h"
#include "engine/run_details.h"

// One whole run of the plan.
struct repetition {
    bench_results results{};
    run_details details;       // a copy of what the context kept (bench_get_details)
    bool has_details = false;  // false when the context kept none
    int status = BENCH_OK;     // what bench_run returned
    // The context's failed_threads after this repetition.
    std::int32_t failed_threads[VARIANT_COUNT][CONFIG_COUNT] = {};
};

struct repeated_run {
    std::vector<repetition> runs;
    bool automatic = false;   // --repeat auto: the count followed from the precision
    std::string stop_reason;  // automatic only: "precise" or "maximum"
};

// The results the reports show for repetitions: per build, configuration and
// kernel the median of the rates over the repetitions (a rate that is not a
// number is left out), and the statistics, scores and ratios computed from
// those medians as for one run. A slot is present when any repetition has
// it. The texts, date, comment and cores are those of the first repetition;
// wrong_checksums counts the wrong checksums of every repetition.
bench_results median_results(const std::vector<repetition>& runs);

// Values over the repetitions, in their order; NaN where a repetition lacks
// the slot.
std::vector<double> rate_series(const std::vector<repetition>& runs, int variant, int kind,
                                int kernel);  // kernel 1 to 24
std::vector<double> score_series(const std::vector<repetition>& runs, int variant, int kind);
std::vector<double> build_score_series(const std::vector<repetition>& runs, int variant);

// The one result that stands for a whole repetition: the overall result, or
// in a Manual run (which has none) the Manual score.
struct headline {
    std::string name;  // "overall result" or "Manual score"
    std::vector<double> values;
};
headline headline_series(const std::vector<repetition>& runs);

// Whether the slot was measured by a task of its own in the run (not filled
// as a copy of another configuration).
bool measured_slot(const run_details& details, int variant, int kind);

// One score's variation over the repetitions.
struct score_variation {
    std::string name;                 // "overall", "Non optimized Single core", ...
    double coefficient_of_variation;  // a fraction; NaN when it cannot be computed
};

// Every measured configuration score of both builds, and the overall result
// (when the mode has one), with their coefficients of variation.
std::vector<score_variation> score_variations(const std::vector<repetition>& runs);

// The repetition count and the spread of the overall result and of each
// build's Single core score (Manual score in a Manual run): median,
// minimum-maximum and coefficient of variation, for example
// "5: overall 6.98 (6.80-7.10, CV 1.6%), Non optimized Single core 4.57 (...)".
std::string describe_repetitions(const std::vector<repetition>& runs);
