// Reading kestrival's JSON reports into the run model. Each call reads one
// report into a value of its own and keeps nothing afterwards, so a program
// can stream through any number of reports.
#pragma once

#include <optional>
#include <string>

#include "results/run.h"

// A report larger than this is refused unread: a report is tens of
// kilobytes, a repeated run's a few hundred.
inline constexpr long LARGEST_REPORT_BYTES = 64L * 1024 * 1024;

// What reading one report gave: the run, or the reason it could not be read.
struct report_reading {
    std::optional<run_report> run;  // empty when error is set
    std::string error;              // one printable line naming the file and the fault
};

// Reads a report's text into report. Returns a one-line reason (the file's
// name quoted, what is wrong and what is accepted) when the text is not JSON,
// not a kestrival report, of a schema other than REPORT_SCHEMA, lacks the
// parts that are compared or holds a part of the wrong kind; nothing
// otherwise. Fields this reader does not know are ignored, so reports of
// other program versions read as long as the schema matches. report.name is
// set from file_name.
std::optional<std::string> parse_report(const std::string& text, const std::string& file_name,
                                        run_report& report);

// Reads the whole file at path (a UTF-8 name on every system) into text,
// reusing its capacity (text is empty on failure); the reason, naming the
// file, when it cannot or when it is larger than LARGEST_REPORT_BYTES.
std::optional<std::string> read_report_file(const std::string& path, std::string& text);

// Reads a whole input file of at most largest bytes into text: nothing on
// success, otherwise the reason without the file's name ("not a regular file
// (a folder, a FIFO or a device)", the system's reason, "larger than 64 MiB").
// Only regular files are read, and opening never blocks, so that a FIFO
// named like a report cannot hang the program.
std::optional<std::string> read_input_file(const std::string& path, std::size_t largest,
                                           std::string& text);

// The faults between a report's parts that no single part shows (a
// repetition holding a build the results lack, a repetition count without
// the repetitions): the reason, or nothing. parse_report applies it; so does
// every other reader of reports, so that all refuse the same.
std::optional<std::string> check_report_parts(const run_report& report);

// read_report_file, then parse_report.
report_reading read_report(const std::string& path);
