// Drift across repetitions: a rank correlation with the repetition's position
// and the size of the change along a robust fitted line.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "stats/stats.h"

namespace stats {

namespace {

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// Positions are indexes into the original sequence, so a dropped NaN leaves a gap: 5, NaN, 7
// becomes positions 0 and 2, and the slope between them is 1 rather than 2.
struct point {
    double position;
    double value;
};

std::vector<point> present_points(std::span<const double> values) {
    std::vector<point> points;
    points.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!std::isnan(values[i]))
            points.push_back({static_cast<double>(i), values[i]});
    }
    return points;
}

// Ranks 1..n of the values, ties given the mean of the ranks they span.
std::vector<double> average_ranks(const std::vector<point>& points) {
    const std::size_t n = points.size();
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The comparison needs values without NaN, which would break the ordering std::stable_sort
    // relies on; present_points has removed them.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return points[a].value < points[b].value;
    });
    std::vector<double> ranks(n);
    for (std::size_t first = 0; first < n;) {
        std::size_t last = first;
        while (last + 1 < n && points[order[last + 1]].value == points[order[first]].value)
            ++last;
        // Ranks first+1 .. last+1 share their mean.
        const double shared = 0.5 * static_cast<double>(first + last) + 1.0;
        // For values 3, 1, 3 the order is 1, 0, 2: the 1 gets rank 1, and the two 3s, at sorted
        // places 1 and 2, share 0.5 * 3 + 1 = 2.5, giving ranks 2.5, 1, 2.5.
        for (std::size_t i = first; i <= last; ++i)
            ranks[order[i]] = shared;
        first = last + 1;
    }
    return ranks;
}

double pearson(const std::vector<double>& x, const std::vector<double>& y) {
    const double n = static_cast<double>(x.size());
    const double mx = std::accumulate(x.begin(), x.end(), 0.0) / n;
    const double my = std::accumulate(y.begin(), y.end(), 0.0) / n;
    double sxy = 0;
    double sxx = 0;
    double syy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    // A series without spread, such as ranks that are all tied, would give 0 / 0.
    if (sxx == 0 || syy == 0)
        return NOT_A_NUMBER;
    // Rounding can carry the quotient slightly past 1 or -1.
    return std::clamp(sxy / std::sqrt(sxx * syy), -1.0, 1.0);
}

double spearman(const std::vector<point>& points) {
    if (points.size() < 2)
        return NOT_A_NUMBER;
    // The positions are distinct and increasing, so their ranks are 1..n.
    std::vector<double> position_ranks(points.size());
    std::iota(position_ranks.begin(), position_ranks.end(), 1.0);
    return pearson(position_ranks, average_ranks(points));
}

// The Theil-Sen slope: the median of the slopes between every pair of points.
double theil_sen_slope(const std::vector<point>& points) {
    std::vector<double> slopes;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Each pair is taken once, n (n - 1) / 2 slopes in all, so time and memory grow with the
        // square of the count. Positions rise strictly, so the divisor is never 0.
        for (std::size_t j = i + 1; j < points.size(); ++j)
            slopes.push_back((points[j].value - points[i].value) /
                             (points[j].position - points[i].position));
    }
    return median(slopes);
}

}  // namespace

double spearman_against_index(std::span<const double> values) {
    return spearman(present_points(values));
}

drift_check detect_drift(std::span<const double> values, double min_abs_rho,
                         double min_relative_change) {
    drift_check check;
    const std::vector<point> points = present_points(values);
    check.count = points.size();
    check.rho = spearman(points);
    check.relative_change = NOT_A_NUMBER;
    if (points.size() >= 2) {
        const double middle = median(values);
        // With a zero or negative median relative_change stays NaN. For 10, 11, 12 the slope is 1,
        // the span 2 and the median 11, a change of about 0.18.
        if (middle > 0) {
            const double span = points.back().position - points.front().position;
            check.relative_change = theil_sen_slope(points) * span / middle;
        }
    }
    // Two points with different values give a rho of 1 or -1 whatever they are, hence the minimum
    // of three. A NaN in either measure makes its comparison false, so an undefined result does
    // not count as drift.
    check.drift = points.size() >= 3 && std::fabs(check.rho) >= min_abs_rho &&
                  std::fabs(check.relative_change) > min_relative_change;
    return check;
}

}  // namespace stats
