// The JSON report of a health check (kestrival --health -o NAME): a run's
// JSON report, readable by every reader of schema 1, with the check's own
// parts added. Layout: README, "Health check".
#pragma once

#include <string>

#include "engine/health.h"
#include "engine/run_record.h"

// The check's outcome as the front end judged it.
struct health_outcome {
    std::string status;  // "OK", "FAIL", "SLOW" or "UNKNOWN"
    int exit_status = 0;
    std::string line;  // the line printed on standard output
};

// The report of the check. The record holds the check's run
// (bench_run_health): its Optimized build's Single core and, at the
// dispatched level, Multi core (one thread per logical processor). Added to
// the run's report: "mode" is "Health", every wrong checksum in "validation"
// names its level ("isa"), and "health" holds the dispatched level, the
// verdict and, per level, the all-processor task shaped as a configuration
// of "builds" with that level's own validation.
std::string format_health_json_report(const run_record& record, const health_run& health,
                                      const health_outcome& outcome);
