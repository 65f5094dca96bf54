// A run repeated N times: running the plan as --repeat asks, the one record
// of the run (the median results the reports show, validation and faults over
// every repetition, the spreads), and the series of each score over the
// repetitions from which their spread and stability follow. Apart from
// bench_run_repeated these are pure functions over finished records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/bench.h"
#include "engine/run_details.h"
#include "engine/run_record.h"

// What the user asked for, set again before every repetition.
struct run_settings {
    double time = 0.5;
    std::int32_t cores = 0;  // 0: every logical core
    std::int32_t mode = MODE_FULL;
    const char* comment = nullptr;  // null: none
    std::int32_t isa = 0;           // engine/isa.h; 0 is auto
    bench_progress progress{};
};

// How often the plan runs: count times, or with automatic as often as the
// precision of the median asks (stats::advise_repetition).
struct repeat_request {
    std::size_t count = 1;
    bool automatic = false;
    // More than one run, or as many as needed: the reports then show medians.
    bool repeats() const;
};

// One run of the plan on a context: bench_run, or a test's own.
using bench_run_fn = int (*)(bench_context* ctx, bench_results* results);

// Told after each complete repetition that another will follow, with every
// complete repetition so far (so that an interrupt can still report them).
struct repetition_observer {
    void* user = nullptr;
    void (*fn)(void* user, const std::vector<repetition>& done) = nullptr;
};

// Runs the plan as request asks, each repetition from settings (and the
// build the context was set to), and fills *record. With more than one
// repetition the progress text begins "Rep 2/5 | " ("Rep 4 | " when
// automatic). Returns BENCH_ERR_THREAD when a worker thread could not be
// started in some repetition, else BENCH_ERR_VALIDATION when some checksum
// was wrong, else BENCH_OK; the record is complete all the same.
int bench_run_repeated(bench_context* ctx, const run_settings& settings,
                       const repeat_request& request, bench_run_fn run,
                       repetition_observer observer, run_record* record);

// The record of finished repetitions: for one run its own results; for
// several the medians, the spreads and the describing text. Either way the
// validation and the counts of unpinned threads and rates that are not a
// number over every repetition (in a repeated run each mismatch names its
// repetition), and whether a thread was missing anywhere.
run_record summarize_repetitions(std::vector<repetition> runs, const repeat_request& request);

// The status bench_run_repeated returns for a record.
int record_status(const run_record& record);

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
