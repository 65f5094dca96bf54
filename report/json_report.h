// The JSON report: everything the text report holds and the run's context
// (operating system, per-thread rates, wall times, validation), keyed so that
// a program never depends on column positions. Layout: README, "The JSON report".
#pragma once

#include <string>

#include "engine/bench.h"
#include "engine/repetitions.h"
#include "engine/run_details.h"

// The report's text (UTF-8 whatever bytes the record's texts hold; NaN and
// infinities as null). details may be null: the per-run parts are then empty.
// repeated: the repetitions of a repeated run, whose results are the medians
// (median_results) and whose details are the last repetition's; the report
// then adds the spreads, the validation of every repetition and each
// repetition's own results. Null for a single run, which has none of that.
std::string format_json_report(const bench_results& results, const run_details* details,
                               const repeated_run* repeated = nullptr);

// Writes format_json_report to file_name like the other reports (temporary
// file moved into place). BENCH_OK, or BENCH_ERR_FILE with the reason.
int write_json_report(const bench_results* results, const run_details* details,
                      const char* file_name, std::string* error = nullptr);
