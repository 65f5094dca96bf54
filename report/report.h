// Report writers: each formats the one record of a finished run
// (engine/run_record.h) into a file's bytes; they never measure, read or
// write anything. The formats are listed in one table, so adding a format
// is one file with its function and one line there (formats.cpp).
#pragma once

#include <span>
#include <string>

#include "engine/run_record.h"

// The reports' bytes, as the files hold them. The text report and the page
// end their lines in "\r\n" on every system; a repeated run's (whose results
// are the medians) have one more line, "Repetitions", holding the record's
// repetitions_text.
std::string format_text_report(const run_record& record);
std::string format_html_report(const run_record& record);
// The JSON report: everything the text report holds and the run's context
// (operating system, per-thread rates, wall times, validation, and for a
// repeated run the spreads and every repetition), keyed so that a program
// never depends on column positions. Layout: README, "The JSON report".
std::string format_json_report(const run_record& record);

// One kind of report: what its file name ends in and how its bytes are made.
// What a format is for those that write it differently (the health check
// writes its own JSON report with the check's parts).
enum class report_kind { page, text, json };

struct report_format {
    const char* extension;  // ".html"
    report_kind kind;
    std::string (*format)(const run_record& record);
};

// Every format, in the order a run writes its reports: the page, the text
// report, the JSON report.
std::span<const report_format> report_formats();

// Checks, before any measuring, that a report could be written under this
// name (its folder exists and is writable). Returns BENCH_OK or BENCH_ERR_FILE
// with the reason in *error. Leaves nothing behind.
int report_probe(const char* file_name, std::string* error = nullptr);
