// The comparison written out for other programs and pages: one entry per
// format, each formatting the same derived comparison model.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "compare/model.h"
#include "results/run.h"

struct export_format {
    const char* option;  // "--export-csv"
    const char* what;    // "CSV file", for messages
    std::string (*format)(const std::vector<run_report>& runs, const comparison& rows);
};

// Markdown: the scores table and a kernel table per build and configuration,
// for a pull-request comment.
std::string format_markdown(const std::vector<run_report>& runs, const comparison& rows);
// CSV with a header: one row per run, build, configuration and kernel.
std::string format_csv(const std::vector<run_report>& runs, const comparison& rows);
// JSON: the comparison itself, under a "schema" name.
std::string format_json(const std::vector<run_report>& runs, const comparison& rows);

inline constexpr std::array<export_format, 3> EXPORT_FORMATS = {{
    {"--export-markdown", "Markdown file", format_markdown},
    {"--export-csv", "CSV file", format_csv},
    {"--export-json", "JSON file", format_json},
}};

// The "schema" of the JSON export.
inline constexpr char COMPARISON_SCHEMA[] = "kestrival-compare/1";
