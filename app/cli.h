// The front end's pieces that do not touch the process: option parsing and
// the texts it prints. program.cpp wires them to the engine and the reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/bench.h"

extern const char* const usage_text;

// The most repetitions --repeat accepts.
constexpr std::int32_t MAX_REPEAT = 100;

struct cli_options {
    std::string base_name = "kestrival_benchmark_report";
    std::string comment;
    bool has_comment = false;
    std::int32_t cores = 0;
    double time = 0.5;
    std::int32_t mode = MODE_FULL;
    bool help = false;
    bool version = false;      // --version
    std::string isa = "auto";  // the --isa value, checked against the machine before the run
    // --repeat: how many times the whole plan runs (1 to MAX_REPEAT), or
    // repeat_auto for as many as the precision of the median asks.
    std::int32_t repeat = 1;
    bool repeat_auto = false;
    // --health: the node check (app/health.cpp). --reference FILE, the fleet's
    // reference to judge its speed by, and --min-deficit PCT, the least
    // deficit below the fleet median that counts as slow, belong to it.
    bool health = false;
    std::string reference;
    bool has_reference = false;
    std::optional<double> min_deficit;
    // --metrics FILE: the results in Prometheus' text format as well, for a
    // run and for --health (report/metrics.h).
    std::string metrics;
    bool has_metrics = false;
    // --screen: the processor screen (app/screen.cpp). Its own options:
    // --duration D, --seed S, --processors LIST, --kernel N and --round R;
    // --isa takes "all" there too. The processors are checked against the
    // machine before the screen runs.
    bool screen = false;
    std::optional<double> duration;  // seconds
    std::optional<std::uint64_t> seed;
    std::optional<std::string> processors;
    std::optional<std::int32_t> kernel;
    std::optional<std::uint32_t> round;
    // The test seam's faults (--fault), in a build with KESTRIVAL_FAULT_SEAM only.
    std::vector<std::string> faults;
    bool unchecked = false;  // --unchecked, the seam's program only
    // Whether -t, -o and -w were given: the health check has a time of its
    // own, writes reports only when asked, and has no Workstation task.
    bool time_given = false;
    bool report_given = false;
    bool workstation_given = false;
    // Set when the arguments are refused: the one-line message for standard error.
    std::string error;
    // The first argument that stopped the parsing, if any.
    std::string ignored;
    bool has_ignored = false;
    // Set when the run goes on but standard error should say something (the
    // comment was shortened to fit the reports): one line.
    std::string notice;
};

// Arguments are UTF-8. A comment longer than the results record holds is cut
// at the last whole character that fits, and notice says so. When the
// arguments are refused, health tells whether they ask for the health check
// (whose answer then still takes its one line), wherever --health stands.
cli_options parse_options(int argc, const char* const* argv);

// The screen's durations: whole seconds, plain or with a unit (90, 90s, 5m, 1h).
constexpr double MIN_SCREEN_SECONDS = 1;
constexpr double MAX_SCREEN_SECONDS = 2 * 3600;
// The --duration value in seconds; nothing when refused.
std::optional<double> parse_duration(const char* text);

// A --processors list, "0,2,4-7": the processor numbers in the order given,
// without repeats; nothing when it is not such a list.
std::optional<std::vector<std::int32_t>> parse_processor_list(const std::string& text);

std::string format_parameters(const cli_options& options, const bench_info& info);

// The console summary after a run, starting with the blank lines that end the
// progress line.
std::string format_summary(const bench_results& results);

// The progress line's text, "[ 42%] - " and text. When columns is above 0
// (a terminal that wide) it is cut to columns - 1 so that it never wraps;
// at 0 it is whole.
std::string progress_line(std::int32_t percent, const char* text, int columns);

// State of the redrawn progress line.
struct console_state {
    FILE* out;
    int last_line_width;
    // Asked before each redraw (a terminal can be resized): the columns of
    // the terminal out writes to, 0 when it is none. Null: never a terminal.
    int (*columns)(std::FILE* out) = nullptr;
};

// The engine's progress_fn: redraws one console line. user is a console_state.
// Writes nothing once a write to out has failed (the console was closed).
int console_progress(void* user, std::int32_t percent, const char* text);

// Writes text to the console and flushes it, unless an earlier write failed.
void console_write(std::FILE* out, const std::string& text);
