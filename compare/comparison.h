// Comparing runs: lining them up, deriving ratios, intervals and verdicts
// once, and the sentences that qualify the comparison.
#pragma once

#include <string>
#include <vector>

#include "compare/model.h"
#include "results/run.h"

// Lines the runs up side by side (every build, configuration and kernel any
// run has) and derives everything the views show.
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

// The verdict on one run's value against the baseline's from their
// repetitions (stats::compare_rates on the samples, 95%): the one place the
// method is chosen. Empty when either side has no samples.
noise_verdict noise_comparison(const std::vector<samples>& values, std::size_t run);

// Per run: whether its ratios get a confidence interval and a verdict, that
// is whether both it and the baseline hold repetitions. False for the baseline.
std::vector<bool> noise_columns(const std::vector<run_report>& runs);

// Settings in which the runs differ so that their results are not like for
// like (mode, time per kernel, Optimized level), one sentence each; settings a
// run does not state are not compared.
std::vector<std::string> setting_warnings(const std::vector<run_report>& runs);

// Sentences under the scores: how the verdicts are reached and, once, which
// runs have no noise estimate. None when no run holds repetitions, so that
// single runs compare as they always have. Texts from reports are not made
// printable or escaped.
std::vector<std::string> noise_notes(const std::vector<run_report>& runs);

// A sentence per run and configuration that the run filled from another
// instead of measuring it, with the builds where it did. Not made printable
// or escaped.
std::vector<std::string> copy_notes(const std::vector<run_report>& runs, const comparison& rows);
