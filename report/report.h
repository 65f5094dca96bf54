// Report writers: format a finished results record; they never measure.
#pragma once

#include <string>

#include "engine/bench.h"

// The reports' bytes, as the files hold them: lines end in "\r\n" on every
// system. They only format; nothing is read or written.
std::string format_text_report(const bench_results& results);
std::string format_html_report(const bench_results& results);
// The reports of a repeated run, whose results are the medians: the same
// bytes with one more line, "Repetitions", holding repetitions (the text of
// describe_repetitions, engine/repetitions.h).
std::string format_text_report(const bench_results& results, const std::string& repetitions);
std::string format_html_report(const bench_results& results, const std::string& repetitions);

// The same bytes written to file_name: BENCH_OK, BENCH_ERR_NULL without
// results, or BENCH_ERR_FILE with the system's reason in *error (when error
// is not null). The file is written to a temporary file beside it and moved
// into place only when complete.
int write_text_report(const bench_results* results, const char* file_name,
                      std::string* error = nullptr);
int write_html_report(const bench_results* results, const char* file_name,
                      std::string* error = nullptr);

// Checks, before any measuring, that a report could be written under this
// name (its folder exists and is writable). Returns BENCH_OK or BENCH_ERR_FILE
// with the reason in *error. Leaves nothing behind.
int report_probe(const char* file_name, std::string* error = nullptr);
