// The processor screen's JSON report (kestrival --screen -o NAME writes
// NAME.json): the identity fields of every kestrival report, "mode"
// "Screen", a "validation" that passes only without a miscompare, and the
// "screen" part with its settings, its counts, its verdict and every
// miscompare with the command line that reproduces it.
#pragma once

#include <string>

#include "engine/run_record.h"
#include "engine/screen.h"

struct screen_verdict {
    std::string status;  // "OK", "FAIL" or "UNKNOWN"
    int exit_status = 0;
    std::string line;  // the line printed on standard output
};

// The command line that runs exactly this case again on its processor(s).
std::string screen_reproduce_line(const screen_failure& failure);

// identity: a record whose details describe this machine and the date (its
// runs are not written). Ends with a line break.
std::string format_screen_json_report(const run_record& identity, const screen_outcome& outcome,
                                      const screen_verdict& verdict);
