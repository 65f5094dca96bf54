// Lining the runs up side by side: every build, configuration and kernel that
// any run has, with each run's value or a gap.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "compare/compare.h"

namespace {

// The order the program writes builds and configurations in; names it does
// not know follow, in the order the runs first show them.
constexpr const char* BUILD_ORDER[] = {"Non optimized", "Optimized"};
constexpr const char* CONFIGURATION_ORDER[] = {"Manual", "Single core", "Multi core", "Quad core",
                                               "Workstation"};

template <std::size_t N>
std::size_t rank_of(const std::string& name, const char* const (&order)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (name == order[i])
            return i;
    }
    return N;
}

template <typename Rows>
Rows& find_or_add(std::vector<Rows>& rows, const std::string& name, std::string Rows::*key,
                  std::size_t runs) {
    for (Rows& row : rows) {
        if (row.*key == name)
            return row;
    }
    Rows added{};
    added.*key = name;
    added.score.assign(runs, std::nullopt);
    rows.push_back(std::move(added));
    return rows.back();
}

}  // namespace

comparison compare_runs(const std::vector<run_report>& runs) {
    comparison result;
    const std::size_t count = runs.size();
    for (std::size_t run = 0; run < count; ++run) {
        for (const run_build& build : runs[run].builds) {
            build_rows& build_row =
                find_or_add(result.builds, build.name, &build_rows::build, count);
            build_row.score[run] = build.score;
            for (const run_configuration& configuration : build.configurations) {
                configuration_rows& rows = find_or_add(build_row.configurations, configuration.name,
                                                       &configuration_rows::configuration, count);
                rows.build = build.name;
                rows.score[run] = configuration.score;
                for (const kernel_rate& rate : configuration.kernels) {
                    auto place = std::lower_bound(
                        rows.kernels.begin(), rows.kernels.end(), rate.kernel,
                        [](const kernel_row& row, int kernel) { return row.kernel < kernel; });
                    if (place == rows.kernels.end() || place->kernel != rate.kernel) {
                        kernel_row added;
                        added.kernel = rate.kernel;
                        added.rate.assign(count, std::nullopt);
                        place = rows.kernels.insert(place, std::move(added));
                    }
                    if (place->title.empty())
                        place->title = rate.title;
                    place->rate[run] = rate.rate;
                }
            }
        }
    }
    std::stable_sort(result.builds.begin(), result.builds.end(),
                     [](const build_rows& a, const build_rows& b) {
                         return rank_of(a.build, BUILD_ORDER) < rank_of(b.build, BUILD_ORDER);
                     });
    for (build_rows& build : result.builds) {
        std::stable_sort(build.configurations.begin(), build.configurations.end(),
                         [](const configuration_rows& a, const configuration_rows& b) {
                             return rank_of(a.configuration, CONFIGURATION_ORDER) <
                                    rank_of(b.configuration, CONFIGURATION_ORDER);
                         });
    }
    return result;
}

maybe_number ratio_to(const maybe_number& value, const maybe_number& baseline) {
    if (!value || !baseline || !std::isfinite(*value) || !std::isfinite(*baseline) || *value <= 0 ||
        *baseline <= 0)
        return std::nullopt;
    // Rates at the ends of a double's range (1e308 over 0.5, 5e-324 over
    // 1000) have no ratio a double can hold; none is better than inf or 0.
    const double ratio = *value / *baseline;
    if (!std::isfinite(ratio) || ratio <= 0)
        return std::nullopt;
    return ratio;
}

maybe_number geometric_mean_ratio(const std::vector<kernel_row>& kernels, std::size_t run) {
    double log_sum = 0;
    int count = 0;
    for (const kernel_row& row : kernels) {
        if (run >= row.rate.size() || row.rate.empty())
            continue;
        const maybe_number ratio = ratio_to(row.rate[run], row.rate[0]);
        if (ratio) {
            log_sum += std::log(*ratio);
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    const double mean = std::exp(log_sum / count);
    if (!std::isfinite(mean) || mean <= 0)
        return std::nullopt;
    return mean;
}
