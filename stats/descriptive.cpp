// Descriptive statistics, the order-statistic interval of the median and the
// rule for repeating until the median is precise enough.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "stats/stats.h"
#include "stats/stats_internal.h"

namespace stats {

namespace {

// Turns a sample that may hold NaN into summary figures, an interval for its median and a decision
// on repeating. Functions that order or reduce a sample first copy its non-NaN values through
// present_values, so they can rearrange the copy while the caller's data stays untouched. The
// plain helpers in detail skip that filter and rely on their callers for a non-empty, NaN-free
// sample. The interval feeds relative_half_width, whose result advise_repetition compares with its
// limit.
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// 1 / (the 3rd quartile of the standard normal distribution), rounded as
// everyone quotes it: MAD times this estimates a normal sample's deviation.
constexpr double MAD_TO_STANDARD_DEVIATION = 1.4826;

// P(B <= j) for B ~ Binomial(n, 1/2), summed in the log domain so that large
// counts neither overflow the binomial coefficients nor underflow 2^-n.
double binomial_half_cdf(std::size_t n, std::size_t j) {
    const double log_half = std::log(0.5);
    double log_pmf = static_cast<double>(n) * log_half;  // P(B = 0)
    double sum = 0;
    // The i <= n bound ends the loop after the pass that takes log(0); one more pass would wrap
    // the unsigned n - i.
    for (std::size_t i = 0; i <= j && i <= n; ++i) {
        sum += std::exp(log_pmf);
        // P(B = i + 1) = P(B = i) * (n - i) / (i + 1)
        log_pmf += std::log(static_cast<double>(n - i)) - std::log(static_cast<double>(i + 1));
    }
    // Rounding in the summed terms can carry the total slightly past 1.
    return std::min(sum, 1.0);
}

// Coverage of [x(k), x(n+1-k)] as an interval for the median.
double order_statistic_coverage(std::size_t n, std::size_t k) {
    // k must be at least 1, since k - 1 is unsigned. For n = 6 and k = 1 the tail is 1/64, so the
    // coverage is 1 - 2/64 = 0.96875.
    return std::max(0.0, 1.0 - 2.0 * binomial_half_cdf(n, k - 1));
}

}  // namespace

namespace detail {

// Keeps the input order and drops only NaN; infinities stay in the sample.
std::vector<double> present_values(std::span<const double> values) {
    std::vector<double> kept;
    kept.reserve(values.size());
    for (double v : values) {
        if (!std::isnan(v))
            kept.push_back(v);
    }
    return kept;
}

double plain_mean(std::span<const double> values) {
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    // Equal values are returned as they are, because summing and dividing can miss them: three
    // times 0.1 would average to 0.10000000000000002.
    if (*low == *high)
        return *low;
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

double plain_variance(std::span<const double> values) {
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    // A single value also ends here with 0, so the divisor n - 1 below is at least 1. Callers that
    // want NaN for one value must check the size first.
    if (*low == *high)
        return 0.0;
    const double m = plain_mean(values);
    double sum = 0;
    for (double v : values)
        sum += (v - m) * (v - m);
    return sum / static_cast<double>(values.size() - 1);
}

}  // namespace detail

double median(std::span<const double> values) {
    std::vector<double> kept = detail::present_values(values);
    if (kept.empty())
        return NOT_A_NUMBER;
    const std::size_t middle = kept.size() / 2;
    // A full sort is not needed: this puts the right value at middle and nothing larger before it.
    std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(middle), kept.end());
    const double upper = kept[middle];
    if (kept.size() % 2 == 1)
        return upper;
    // For an even count the lower middle value is the largest of the front part. With 4, 1, 3, 2
    // the upper is 3, the front holds 1 and 2, and the result is 2.5.
    const double lower =
        *std::max_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(middle));
    // midpoint cannot overflow where lower + upper could.
    return std::midpoint(lower, upper);
}

double mean(std::span<const double> values) {
    const std::vector<double> kept = detail::present_values(values);
    return kept.empty() ? NOT_A_NUMBER : detail::plain_mean(kept);
}

double minimum(std::span<const double> values) {
    const std::vector<double> kept = detail::present_values(values);
    return kept.empty() ? NOT_A_NUMBER : *std::min_element(kept.begin(), kept.end());
}

double maximum(std::span<const double> values) {
    const std::vector<double> kept = detail::present_values(values);
    return kept.empty() ? NOT_A_NUMBER : *std::max_element(kept.begin(), kept.end());
}

double median_absolute_deviation(std::span<const double> values) {
    std::vector<double> deviations = detail::present_values(values);
    if (deviations.empty())
        return NOT_A_NUMBER;
    // Must be taken before the loop overwrites the values. For 1, 2, 4, 9, 10 the centre is 4, the
    // deviations are 3, 2, 0, 5, 6 and the result is 3.
    const double centre = median(deviations);
    for (double& v : deviations)
        v = std::fabs(v - centre);
    return median(deviations);
}

double percentile(std::span<const double> values, double p) {
    std::vector<double> kept = detail::present_values(values);
    // Written as a negated range so that a NaN p is rejected too.
    if (kept.empty() || !(p >= 0 && p <= 1))
        return NOT_A_NUMBER;
    std::sort(kept.begin(), kept.end());
    // h - 1 of the definition, 0-based: between kept[below] and kept[below + 1].
    const double position = static_cast<double>(kept.size() - 1) * p;
    // For 10, 20, 30, 40 and p = 0.25 the position is 0.75, so below is 0 and the result is 17.5.
    const auto below = static_cast<std::size_t>(std::floor(position));
    // Reached for p = 1 or a single value, where kept[below + 1] would lie past the end.
    if (below + 1 >= kept.size())
        return kept.back();
    const double fraction = position - static_cast<double>(below);
    // An exact hit skips the interpolation, so an infinite neighbour cannot turn it into NaN.
    return fraction == 0 ? kept[below] : std::lerp(kept[below], kept[below + 1], fraction);
}

double robust_z(double x, double median, double mad) {
    if (std::isnan(x) || std::isnan(median) || std::isnan(mad) || mad < 0)
        return NOT_A_NUMBER;
    const double deviation = x - median;
    if (mad == 0) {
        return deviation == 0  ? 0.0
               : deviation > 0 ? std::numeric_limits<double>::infinity()
                               : -std::numeric_limits<double>::infinity();
    }
    // With x = 80, median 100 and mad 5 this is -20 / 7.413, about -2.7.
    return deviation / (MAD_TO_STANDARD_DEVIATION * mad);
}

double standard_deviation(std::span<const double> values) {
    const std::vector<double> kept = detail::present_values(values);
    return kept.size() < 2 ? NOT_A_NUMBER : std::sqrt(detail::plain_variance(kept));
}

double coefficient_of_variation(std::span<const double> values) {
    const std::vector<double> kept = detail::present_values(values);
    if (kept.size() < 2)
        return NOT_A_NUMBER;
    const double m = detail::plain_mean(kept);
    // The sign of the mean carries over, so a negative mean gives a negative result.
    return m == 0 ? NOT_A_NUMBER : std::sqrt(detail::plain_variance(kept)) / m;
}

median_interval median_confidence_interval(std::span<const double> values, double level) {
    median_interval result;
    std::vector<double> kept = detail::present_values(values);
    result.count = kept.size();
    if (kept.empty() || !(level > 0 && level < 1)) {
        result.lower = result.upper = result.coverage = NOT_A_NUMBER;
        result.lower_rank = result.upper_rank = 0;
        return result;
    }
    std::sort(kept.begin(), kept.end());
    const std::size_t n = kept.size();
    // Coverage falls as k grows, so the first k that falls short ends the search.
    std::size_t k = 1;
    // The rank bound keeps the lower rank from passing the upper one. For n = 9 and level 0.95, k
    // = 2 covers 0.961 and k = 3 only 0.820, so the ranks are 2 and 8. k = 1 is not tested against
    // the level, which makes the full range the fallback.
    while (k + 1 <= (n + 1) / 2 && order_statistic_coverage(n, k + 1) >= level)
        ++k;
    result.lower_rank = k;
    result.upper_rank = n + 1 - k;
    result.lower = kept[result.lower_rank - 1];
    result.upper = kept[result.upper_rank - 1];
    result.coverage = order_statistic_coverage(n, k);
    return result;
}

double relative_half_width(const median_interval& interval, double median) {
    // The negated comparison also catches a NaN median.
    if (interval.count < 2 || !(median > 0))
        return NOT_A_NUMBER;
    return (interval.upper - interval.lower) / (2 * median);
}

spread summarize(std::span<const double> values) {
    spread s;
    s.count = detail::present_values(values).size();
    s.median = median(values);
    s.mean = mean(values);
    s.minimum = minimum(values);
    s.maximum = maximum(values);
    s.standard_deviation = standard_deviation(values);
    s.coefficient_of_variation = coefficient_of_variation(values);
    s.interval = median_confidence_interval(values);
    return s;
}

repeat_advice advise_repetition(std::span<const double> results, std::size_t min_repetitions,
                                std::size_t max_repetitions, double max_half_width) {
    repeat_advice advice;
    advice.interval = median_confidence_interval(results);
    advice.relative_half_width = relative_half_width(advice.interval, median(results));
    // Counts NaN results as well, unlike interval.count.
    const std::size_t done = results.size();
    // A NaN half width compares false, so an interval that could not be judged is not precise.
    const bool precise =
        advice.interval.count >= min_repetitions && advice.relative_half_width <= max_half_width;
    // Tested before the minimum so that failed repetitions cannot prolong the run: with a maximum
    // of 10, ten results of which eight are NaN still stop.
    if (done >= max_repetitions) {
        advice.more = false;
        advice.reason = precise ? repeat_reason::precise : repeat_reason::maximum;
    } else if (advice.interval.count < min_repetitions) {
        advice.more = true;
        advice.reason = repeat_reason::below_minimum;
    } else if (precise) {
        advice.more = false;
        advice.reason = repeat_reason::precise;
    } else {
        advice.more = true;
        advice.reason = repeat_reason::imprecise;
    }
    return advice;
}

}  // namespace stats
