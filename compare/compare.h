// kestrival-compare: reads the JSON reports of kestrival runs into plain
// records and turns them into a console table and a page of charts. Every
// function here is pure (text in, text out); the program's main does the I/O.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "results/reader.h"
#include "results/run.h"
#include "stats/stats.h"

// Runs compared at once: the baseline and up to seven others.
constexpr int MAX_RUNS = 8;

// Settings in which the runs differ so that their results are not like for
// like (mode, time per kernel, Optimized level), one sentence each; settings a
// run does not state are not compared.
std::vector<std::string> setting_warnings(const std::vector<run_report>& runs);

// The values of all runs side by side, in the runs' order: what both the
// console table and the page show.
//
// Samples: one value per repetition (NaN where a repetition lacks it), kept
// for a run with two or more repetitions; empty for other runs and for a
// configuration that a run copied rather than measured.
using samples = std::vector<double>;

struct kernel_row {
    int kernel = 0;
    std::string title;
    std::vector<maybe_number> rate;     // one per run
    std::vector<samples> rate_samples;  // one per run
};

struct configuration_rows {
    std::string build;
    std::string configuration;
    std::vector<maybe_number> score;     // one per run
    std::vector<samples> score_samples;  // one per run
    // One per run: the configuration a run filled this one from, empty when it
    // measured it. A copy's score and rates are left out (empty), so that
    // they are not taken for a second measurement.
    std::vector<std::string> copy_of;
    std::vector<kernel_row> kernels;  // every kernel number any run lists, ascending
};

struct build_rows {
    std::string build;
    std::vector<maybe_number> score;     // the build's score, one per run
    std::vector<samples> score_samples;  // one per run
    std::vector<configuration_rows> configurations;
};

struct comparison {
    std::vector<build_rows>
        builds;  // known builds and configurations first, in the program's order
};

comparison compare_runs(const std::vector<run_report>& runs);

// Whether every run filled this configuration from another: it holds no
// measurement of its own.
bool copied_by_every_run(const configuration_rows& rows);

// value / baseline when both are finite and greater than 0 and the quotient
// is a finite number greater than 0, otherwise empty.
maybe_number ratio_to(const maybe_number& value, const maybe_number& baseline);

// The geometric mean of the ratios of one run's rates to the baseline's, over
// the kernels where both have a rate; empty when there are none.
maybe_number geometric_mean_ratio(const std::vector<kernel_row>& kernels, std::size_t run);

// Whether one run's value differs from the baseline's beyond the noise of
// their repetitions (stats::compare_rates on the samples, 95%); empty when
// either side has no samples (a single run, a copy). An outcome of
// stats::verdict::no_verdict means too few usable repetitions.
std::optional<stats::rate_comparison> noise_comparison(const std::vector<samples>& values,
                                                       std::size_t run);

// Per run: whether its ratios get a confidence interval and a verdict, that
// is whether both it and the baseline hold repetitions. False for the baseline.
std::vector<bool> noise_columns(const std::vector<run_report>& runs);

// Sentences under the scores: how the verdicts are reached and, once, which
// runs have no noise estimate. None when no run holds repetitions, so that
// single runs compare as they always have. Texts from reports are not made
// printable or escaped.
std::vector<std::string> noise_notes(const std::vector<run_report>& runs);

// A sentence per run and configuration that the run filled from another
// instead of measuring it, with the builds where it did. Not made printable
// or escaped.
std::vector<std::string> copy_notes(const std::vector<run_report>& runs, const comparison& rows);

// The verdict as a table shows it: "faster", "slower", "no difference beyond
// noise", or "-" without one.
std::string verdict_text(const std::optional<stats::rate_comparison>& comparison);

// The confidence interval as a table shows it, "0.981-1.043"; "-" without one.
std::string interval_text(const std::optional<stats::rate_comparison>& comparison);

// The console output: a line per run, the scores table and a kernel table per
// build and configuration. Lines end in "\n".
std::string format_console(const std::vector<run_report>& runs);

// The self-contained HTML5 page: the same tables plus inline SVG charts.
std::string format_page(const std::vector<run_report>& runs);

// The charts, each one <svg> element, exposed for tests.
//   scores: the score of every build and configuration, one bar per run, linear scale from 0.
//   kernel rates: one build and configuration, one bar per run and kernel, log scale.
//   ratios: the same rates divided by the baseline's, log scale around a line at 1 (two or
//   more runs).
std::string score_chart_svg(const std::vector<run_report>& runs, const comparison& rows);
std::string kernel_rate_chart_svg(const std::vector<run_report>& runs,
                                  const configuration_rows& rows);
std::string ratio_chart_svg(const std::vector<run_report>& runs, const configuration_rows& rows);

// Text helpers (see also support/escape.h and support/utf8.h).
// printable_text, then & < > " ' as character references.
std::string html_escape(const std::string& text);
// The colour of a run in the charts and the tables: one per run, told apart
// also by readers with the common forms of colour blindness, and dark enough
// to print.
const char* run_colour(std::size_t run);
// A rate or score for a table, "-" when empty.
std::string format_value(const maybe_number& value);
// A ratio for a table, "-" when empty.
std::string format_ratio(const maybe_number& value);

// The command line.
struct compare_options {
    bool help = false;
    std::optional<std::string> error;  // one line without the program's prefix; none when usable
    bool has_output = false;
    std::string output;              // the page's file name (-o)
    std::vector<std::string> files;  // the reports, the baseline first
};

compare_options parse_compare_options(const std::vector<std::string>& args);

extern const char compare_usage_text[];
