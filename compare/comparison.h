// Comparing runs: lining them up, deriving ratios, intervals and verdicts
// once, and the sentences that qualify the comparison.
#pragma once

#include <string>
#include <vector>

#include "compare/model.h"
#include "results/run.h"

// Lines the runs up side by side (every build, configuration and kernel any
// run has) and derives everything the views show.
// Verdicts are judged against the noise floor threshold (a fraction).
comparison compare_runs(const std::vector<run_report>& runs,
                        double threshold = DEFAULT_THRESHOLD);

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
// repetitions, the one place the method is chosen: the Hodges-Lehmann ratio
// with its Mann-Whitney interval (stats::compare_rates_robust, 95% or the
// best coverage the counts allow), called faster or slower only when the
// whole interval lies beyond 1 -+ threshold. Empty when either side has no
// samples; no_verdict with fewer than FEWEST_REPETITIONS usable a side.
noise_verdict noise_comparison(const std::vector<samples>& values, std::size_t run,
                               double threshold = DEFAULT_THRESHOLD);

// Many kernels tested at once: the kernel verdicts of one run whose
// Mann-Whitney test the Benjamini-Hochberg procedure (FALSE_VERDICT_SHARE)
// does not call over the kernels of one build and configuration become
// within_noise, so that a chance verdict among the 24 is rare.
void control_false_verdicts(std::vector<kernel_row>& kernels, std::size_t run);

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
std::vector<std::string> noise_notes(const std::vector<run_report>& runs,
                                     double threshold = DEFAULT_THRESHOLD);

// The noise floor as the notes and headings give it: "3%", "2.5%".
std::string threshold_text(double threshold);

// A sentence per run and configuration that the run filled from another
// instead of measuring it, with the builds where it did. Not made printable
// or escaped.
std::vector<std::string> copy_notes(const std::vector<run_report>& runs, const comparison& rows);
