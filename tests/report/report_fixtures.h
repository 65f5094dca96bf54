// Hand-built results records for the report tests and the texts the reports
// are expected to print for them.
#pragma once

#include <string>
#include <vector>

#include "engine/bench.h"
#include "engine/run_record.h"

// One present configuration slot. Every number is given as the exact text the
// reports print for it; the record holds the value read back from that text.
struct slot_fixture {
    int kind;
    const char* score;
    const char* mp_ratio;
    const char* statistics[5];  // maximum, average, geometric, harmonic, minimum
    const char* rates[KERNEL_COUNT];
};

struct build_fixture {
    const char* score;
    const char* ratio;                // nullptr: NaN
    std::vector<slot_fixture> slots;  // in kind order
};

struct run_fixture {
    const char* version;
    const char* date;
    const char* compiler;
    int logical_cores;
    int cores_used;
    const char* cpu_name;
    const char* comment;
    build_fixture build[VARIANT_COUNT];
};

run_fixture full_fixture();         // Single, Multi and Quad core in both builds
run_fixture workstation_fixture();  // the same plus Workstation
run_fixture manual_fixture();       // a Manual slot in the Non optimized build only

bench_results make_results(const run_fixture& fixture);

// The record of a single run with these results and, when given, details.
run_record record_of(const bench_results& results, const run_details* details = nullptr);

// How this platform's printf shows a NaN with "%.1f".
std::string nan_text();

// Number texts of a fixture, NaN shown as the platform shows it.
std::string ratio_text(const char* ratio);

// Where the first line feed without a carriage return before it stands, or npos.
std::size_t first_bare_line_feed(const std::string& text);

// Every "\n" replaced by "\r\n".
std::string crlf(const std::string& text);

// The text report and the HTML page expected for a fixture whose texts hold
// nothing that HTML escaping would change.
std::string expected_text_report(const run_fixture& fixture);
std::string expected_html_report(const run_fixture& fixture);
