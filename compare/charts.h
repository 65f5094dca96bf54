// The page's charts, each one <svg> element.
//   scores: the score of every build and configuration, one bar per run, linear scale from 0.
//   kernel rates: one build and configuration, one bar per run and kernel, log scale.
//   ratios: the same rates divided by the baseline's, log scale around a line at 1 (two or
//   more runs).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "compare/model.h"
#include "results/run.h"

std::string score_chart_svg(const std::vector<run_report>& runs, const comparison& rows);
std::string kernel_rate_chart_svg(const std::vector<run_report>& runs,
                                  const configuration_rows& rows);
std::string ratio_chart_svg(const std::vector<run_report>& runs, const configuration_rows& rows);

// The colour of a run in the charts and the tables: one per run, told apart
// also by readers with the common forms of colour blindness, and dark enough
// to print.
const char* run_colour(std::size_t run);
