// The Benjamini-Hochberg procedure over the p-values of many tests at once.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "stats/stats.h"

namespace stats {

multiple_tests benjamini_hochberg(std::span<const double> p_values, double q) {
    multiple_tests result;
    result.adjusted.assign(p_values.size(), std::numeric_limits<double>::quiet_NaN());
    result.called.assign(p_values.size(), false);
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < p_values.size(); ++i) {
        if (!std::isnan(p_values[i]))
            order.push_back(i);
    }
    // Largest p-value first, so that the running minimum of m p(j) / j over
    // j >= i is built in one pass.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return p_values[a] > p_values[b]; });
    const double m = static_cast<double>(order.size());
    double running = 1.0;
    for (std::size_t position = 0; position < order.size(); ++position) {
        const double rank = m - static_cast<double>(position);  // i of p(i)
        const double p = std::clamp(p_values[order[position]], 0.0, 1.0);
        running = std::min(running, m * p / rank);
        result.adjusted[order[position]] = running;
    }
    if (!(q > 0 && q < 1))
        return result;
    for (std::size_t i = 0; i < p_values.size(); ++i) {
        if (!std::isnan(result.adjusted[i]) && result.adjusted[i] <= q) {
            result.called[i] = true;
            ++result.calls;
        }
    }
    return result;
}

}  // namespace stats
