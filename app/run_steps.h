// The steps a run and a health check share on their way to their reports:
// one error line on standard error, the notices about the options, the
// reports' names checked before any measuring, and the report set written
// with what happened to it said on standard error.
#pragma once

#include <string>
#include <vector>

#include "app/cli.h"
#include "app/report_set.h"

// "kestrival: <message>" on standard error; names and comments in it are
// UTF-8, shown as such on a console.
void print_error(const std::string& message);

// What standard error says about options of a run that goes on: an ignored
// argument, a notice of the options' own.
void print_notices(const cli_options& options);

// The reports of a run, one per format and in the formats' order.
std::vector<std::string> report_names(const std::string& base_name);

// A report that cannot be written fails now, not after minutes of measuring:
// the reason ("cannot write the report "x": ..."), or empty.
std::string unwritable_report(const std::vector<std::string>& names);

// Why the --metrics file cannot be written, checked before any measuring:
// a folder or a name in a folder that does not exist, or a file the run
// reads (the reference) or writes (its reports, when it writes them), by
// name or as the same file under another. The one-line reason, or empty.
std::string metrics_refusal(const cli_options& options, bool writes_reports);

// Writes the metrics to options.metrics (atomically, see
// support/prometheus_text.h); says on standard error when it could not.
// Returns whether it was written.
bool write_metrics_said(const cli_options& options, const std::string& text);

// Writes the reports as one set and says on standard error what could not be
// written and, when a stop request came meanwhile and waited for the set,
// that they are whole and what still holds: "they are <whose>, complete, and
// <outcome>". date_utc stamps the names of reports kept elsewhere.
report_set_outcome write_reports_said(const std::vector<report_output>& reports,
                                      const std::string& date_utc, const char* whose,
                                      const char* outcome);
