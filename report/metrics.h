// The metrics of a run, a health check and a screen in the Prometheus text
// exposition format (support/prometheus_text.h), for node_exporter's or
// windows_exporter's textfile collector: `kestrival --metrics FILE`.
// Layout and the question each metric answers: docs/prometheus.md.
//
// One textfile folder may hold a run's, a health check's and a screen's file
// at once, and a collector refuses a scrape that finds one series in two
// files: every metric the three share carries kind="run", "health" or
// "screen", and they share their HELP and TYPE lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/health.h"
#include "engine/run_record.h"

// The metrics of a finished run.
std::string format_run_metrics(const run_record& record);

// The metrics of a health check: its record (as its reports are made), its
// tasks, and its answer: status 0 ok, 1 problem, 2 unknown; slow when that
// problem is the speed against the fleet's reference.
struct health_metrics_verdict {
    int status = 2;
    bool slow = false;
};
std::string format_health_metrics(const run_record& record, const health_run& health,
                                  const health_metrics_verdict& verdict);

// What a screen's metrics say, filled by the screen's front end; nothing in
// it is measured here.
struct screen_wrong_results {
    std::int32_t processor = -1;  // the logical processor; -1 when the thread ran unbound
    std::string level;            // "x86-64-v3"; empty for a build without levels
    std::int64_t count = 0;       // wrong results there; 0 is written too
};

struct screen_metrics_record {
    int status = 2;      // 0 ok, 1 wrong results found, 2 unknown (could not judge)
    double seconds = 0;  // how long it screened
    std::vector<screen_wrong_results> wrong_results;  // one per processor and level screened
    std::string host;                                 // the machine's name
    std::string date_utc;  // when it began, ISO 8601 ("2026-12-15T19:55:21Z")
    std::string version;   // kestrival's
    std::string isa;       // the Optimized build's level; empty when none
    std::string cpu;       // the processor's name
};
std::string format_screen_metrics(const screen_metrics_record& record);

// Seconds since 1970-01-01T00:00:00Z of an ISO 8601 UTC date as the runs
// stamp it ("2026-12-15T19:55:21Z"); NaN when the text is not one.
double utc_seconds(const std::string& date_utc);
