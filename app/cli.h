// The front end's pieces that do not touch the process: option parsing and
// the texts it prints. main.cpp wires them to the engine and the reports.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/bench.h"

extern const char* const usage_text;

struct cli_options {
    std::string base_name = "kestrival_benchmark_report";
    std::string comment;
    bool has_comment = false;
    std::int32_t cores = 0;
    double time = 0.5;
    std::int32_t mode = MODE_FULL;
    bool help = false;
    // Set when the arguments are refused: the one-line message for standard error.
    std::string error;
    bool error_shows_usage = false;
    // The first argument that stopped the parsing, if any.
    std::string ignored;
    bool has_ignored = false;
};

cli_options parse_options(int argc, const char* const* argv);

std::string format_parameters(const cli_options& options, const bench_info& info);

// The console summary after a run, starting with the blank lines that end the
// progress line.
std::string format_summary(const bench_results& results);

// State of the redrawn progress line.
struct console_state {
    FILE* out;
    int last_line_width;
};

// The engine's progress_fn: redraws one console line. user is a console_state.
int console_progress(void* user, std::int32_t percent, const char* text);
