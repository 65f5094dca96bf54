// The Hodges-Lehmann shift of the logarithms of two samples of rates, its
// interval and p-value from the Mann-Whitney statistic, and the verdict with a
// noise floor.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <vector>

#include "stats/stats.h"
#include "stats/stats_internal.h"

namespace stats {

namespace {

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// Above this many pairs the distribution of U comes from the normal
// approximation: the exact table costs about (n_b n_r)^2 / 4 steps.
constexpr std::size_t EXACT_PAIRS_LIMIT = 2500;

std::vector<double> usable_logs(std::span<const double> rates) {
    std::vector<double> logs;
    logs.reserve(rates.size());
    for (double r : rates) {
        if (std::isfinite(r) && r > 0)
            logs.push_back(std::log(r));
    }
    return logs;
}

// P(U = u), u = 0 .. n_b n_r, U the number of pairs in which the run's value is
// the higher, when both samples come from one continuous distribution. The
// largest of all n_b + n_r values is the run's with probability n_r / (n_b +
// n_r), and then beats all n_b baseline values; otherwise it adds nothing:
//     P_{b,r}(u) = r/(b+r) P_{b,r-1}(u - b) + b/(b+r) P_{b-1,r}(u).
// Kept as probabilities, every step adds positive terms, so nothing cancels.
std::vector<double> exact_u_distribution(std::size_t n_base, std::size_t n_run) {
    // row[b] holds P_{b,r} for the current r.
    std::vector<std::vector<double>> row(n_base + 1, std::vector<double>{1.0});
    for (std::size_t r = 1; r <= n_run; ++r) {
        std::vector<std::vector<double>> next(n_base + 1);
        next[0] = {1.0};
        for (std::size_t b = 1; b <= n_base; ++b) {
            std::vector<double> p(b * r + 1, 0.0);
            const double total = static_cast<double>(b + r);
            const double run_top = static_cast<double>(r) / total;
            const double base_top = static_cast<double>(b) / total;
            for (std::size_t u = 0; u < row[b].size(); ++u)
                p[u + b] += run_top * row[b][u];
            for (std::size_t u = 0; u < next[b - 1].size(); ++u)
                p[u] += base_top * next[b - 1][u];
            next[b] = std::move(p);
        }
        row = std::move(next);
    }
    return row[n_base];
}

double normal_cdf(double z) {
    return 0.5 * std::erfc(-z / std::numbers::sqrt2);
}

// P(U <= u) for u = 0 .. n_b n_r.
std::vector<double> u_cumulative(std::size_t n_base, std::size_t n_run) {
    const std::size_t pairs = n_base * n_run;
    std::vector<double> cumulative(pairs + 1);
    if (pairs <= EXACT_PAIRS_LIMIT) {
        const std::vector<double> p = exact_u_distribution(n_base, n_run);
        double sum = 0;
        for (std::size_t u = 0; u <= pairs; ++u)
            cumulative[u] = std::min(sum += p[u], 1.0);
        return cumulative;
    }
    const double nb = static_cast<double>(n_base);
    const double nr = static_cast<double>(n_run);
    const double centre = nb * nr / 2;
    const double sd = std::sqrt(nb * nr * (nb + nr + 1) / 12);
    for (std::size_t u = 0; u <= pairs; ++u)
        cumulative[u] = normal_cdf((static_cast<double>(u) + 0.5 - centre) / sd);
    cumulative[pairs] = 1.0;
    return cumulative;
}

// Two-sided p-value of an observed U (a whole or half number): the tail beyond
// it, doubled. A half step from ties is rounded towards the middle, which can
// only raise p. U's distribution is symmetric about n_b n_r / 2, so an upper
// tail is read as the mirrored lower one.
double two_sided_p(const std::vector<double>& cumulative, double u) {
    const double pairs = static_cast<double>(cumulative.size() - 1);
    const double toward_middle = u <= pairs / 2 ? std::ceil(u) : std::floor(u);
    const double lower_tail_u = std::min(toward_middle, pairs - toward_middle);
    return std::min(1.0, 2 * cumulative[static_cast<std::size_t>(lower_tail_u)]);
}

// Pairs in which the run's value is the higher, a tie counting one half.
double mann_whitney_u(const std::vector<double>& sorted_differences) {
    double u = 0;
    for (double d : sorted_differences)
        u += d > 0 ? 1.0 : d == 0 ? 0.5 : 0.0;
    return u;
}

verdict by_interval(double lower, double upper) {
    if (lower > 1)
        return verdict::faster;
    if (upper < 1)
        return verdict::slower;
    return verdict::within_noise;
}

}  // namespace

robust_comparison compare_rates_robust(std::span<const double> baseline,
                                       std::span<const double> run, double level) {
    robust_comparison result;
    const std::vector<double> base_logs = usable_logs(baseline);
    const std::vector<double> run_logs = usable_logs(run);
    result.baseline_count = base_logs.size();
    result.run_count = run_logs.size();
    result.lower = result.upper = result.coverage = result.p_value = NOT_A_NUMBER;
    result.outcome = verdict::no_verdict;
    if (base_logs.empty() || run_logs.empty()) {
        result.ratio = NOT_A_NUMBER;
        return result;
    }
    std::vector<double> differences;
    differences.reserve(base_logs.size() * run_logs.size());
    for (double b : base_logs) {
        for (double r : run_logs)
            differences.push_back(r - b);
    }
    std::sort(differences.begin(), differences.end());
    const std::size_t pairs = differences.size();
    const std::size_t middle = pairs / 2;
    result.ratio =
        std::exp(pairs % 2 == 1 ? differences[middle]
                                : std::midpoint(differences[middle - 1], differences[middle]));
    if (base_logs.size() < 2 || run_logs.size() < 2 || !(level > 0 && level < 1))
        return result;

    const std::vector<double> cumulative = u_cumulative(base_logs.size(), run_logs.size());
    // Coverage 1 - 2 P(U <= k - 1) falls as k grows; k = 1 is the full range.
    const auto coverage = [&](std::size_t k) { return std::max(0.0, 1 - 2 * cumulative[k - 1]); };
    std::size_t k = 1;
    while (k + 1 <= (pairs + 1) / 2 && coverage(k + 1) >= level)
        ++k;
    result.lower = std::exp(differences[k - 1]);
    result.upper = std::exp(differences[pairs - k]);
    result.coverage = coverage(k);
    result.p_value = two_sided_p(cumulative, mann_whitney_u(differences));
    result.outcome = by_interval(result.lower, result.upper);
    return result;
}

verdict judge_ratio(double lower, double upper, double threshold) {
    if (std::isnan(lower) || std::isnan(upper) || !(threshold >= 0 && threshold < 1))
        return verdict::no_verdict;
    if (lower > 1 + threshold)
        return verdict::faster;
    if (upper < 1 - threshold)
        return verdict::slower;
    return verdict::within_noise;
}

}  // namespace stats
