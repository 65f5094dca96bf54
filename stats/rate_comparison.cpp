// Welch's t-test on the logarithms of two samples of rates.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "stats/stats.h"
#include "stats/stats_internal.h"

namespace stats {

namespace {

// Estimates the ratio of two samples of rates with a confidence interval and derives a verdict
// from it. On logarithms a ratio becomes a difference of means, so the result taken back through
// exp is a ratio of geometric means. compare_rates fills its result in stages and returns as soon
// as the data support no further stage.
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// The logarithms of the rates that can be compared: finite and above 0.
std::vector<double> usable_logs(std::span<const double> rates) {
    std::vector<double> logs;
    logs.reserve(rates.size());
    for (double r : rates) {
        if (std::isfinite(r) && r > 0)
            logs.push_back(std::log(r));
    }
    return logs;
}

verdict by_interval(double lower, double upper) {
    if (lower > 1)
        return verdict::faster;
    if (upper < 1)
        return verdict::slower;
    return verdict::within_noise;
}

}  // namespace

rate_comparison compare_rates(std::span<const double> baseline, std::span<const double> run,
                              double level) {
    rate_comparison result;
    const std::vector<double> base_logs = usable_logs(baseline);
    const std::vector<double> run_logs = usable_logs(run);
    result.baseline_count = base_logs.size();
    result.run_count = run_logs.size();
    // Set before the early returns, so a result without an interval carries NaN bounds.
    result.lower = result.upper = result.degrees_of_freedom = NOT_A_NUMBER;
    result.outcome = verdict::no_verdict;
    if (base_logs.empty() || run_logs.empty()) {
        result.ratio = NOT_A_NUMBER;
        return result;
    }
    const double difference = detail::plain_mean(run_logs) - detail::plain_mean(base_logs);
    result.ratio = std::exp(difference);
    // One rate on a side still gives a ratio, but n - 1 would be 0 in the variance terms below.
    if (base_logs.size() < 2 || run_logs.size() < 2 || !(level > 0 && level < 1))
        return result;

    const double n_base = static_cast<double>(base_logs.size());
    const double n_run = static_cast<double>(run_logs.size());
    const double v_base = detail::plain_variance(base_logs) / n_base;
    const double v_run = detail::plain_variance(run_logs) / n_run;
    const double se = std::sqrt(v_base + v_run);
    // Handled apart because scale would be 0 and the divisions by it would give NaN.
    if (se == 0) {
        // No noise on either side: the point decides.
        result.lower = result.upper = result.ratio;
        result.degrees_of_freedom = std::numeric_limits<double>::infinity();
        // Decided on the difference, since exp can round a tiny shift to exactly 1.
        result.outcome = difference > 0   ? verdict::faster
                         : difference < 0 ? verdict::slower
                                          : verdict::within_noise;
        return result;
    }
    // Welch-Satterthwaite, with both terms scaled by the larger so that tiny
    // variances do not underflow when squared.
    const double scale = std::max(v_base, v_run);
    const double a = v_base / scale;
    const double b = v_run / scale;
    // The common scale cancels out. With equal variances and 5 rates a side, a = b = 1 and this is
    // 4 / (1/4 + 1/4) = 8.
    result.degrees_of_freedom = (a + b) * (a + b) / (a * a / (n_base - 1) + b * b / (n_run - 1));
    // Splits the excluded probability between both tails: level 0.95 asks for the 0.975 quantile.
    const double t = student_t_quantile(1.0 - (1.0 - level) / 2.0, result.degrees_of_freedom);
    // The bounds are symmetric about the difference only in logarithms; as ratios, the upper one
    // lies farther from the estimate.
    result.lower = std::exp(difference - t * se);
    result.upper = std::exp(difference + t * se);
    result.outcome = by_interval(result.lower, result.upper);
    return result;
}

}  // namespace stats
