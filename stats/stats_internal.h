// Helpers shared by the statistics sources; not part of the library's interface.
#pragma once

#include <span>
#include <vector>

namespace stats::detail {

// The values that are not NaN, in their order.
std::vector<double> present_values(std::span<const double> values);

// The mean of values that hold no NaN and at least one value; exactly the
// common value when all are equal, so that equal samples compare as equal.
double plain_mean(std::span<const double> values);

// The sample variance (divisor n - 1) of values that hold no NaN and at least
// two values; exactly 0 when all are equal.
double plain_variance(std::span<const double> values);

// ln(Gamma(x)) for x > 0. Written here rather than taken from std::lgamma,
// which sets the global signgam and so is not safe to call from several
// threads at once.
double log_gamma(double x);

}  // namespace stats::detail
