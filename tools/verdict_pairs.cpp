// verdict_pairs [-l LEVEL] [-t PCT]... BASELINE.json RUN.json
//
// The rank comparison of two repeated runs' JSON reports, at one or more noise
// floors (default 1, 2, 3 and 5%), for tools/measure-verdict-pairs.sh. For
// every build and configuration present in both reports it prints, per floor:
//   floor PCT score ratio R LOWER UPPER coverage C VERDICT BUILD/CONFIGURATION
//   floor PCT kernels faster F slower S same N BUILD/CONFIGURATION
// (the name last, as it holds spaces).
// A score's verdict is its Hodges-Lehmann interval (LEVEL%, default 95)
// against 1 +- floor.
// A kernel is called faster or slower only when its interval clears the floor
// and the Benjamini-Hochberg procedure (q = 0.05) over the 24 kernels of its
// build and configuration calls its Mann-Whitney test. A measurement tool,
// not part of the benchmark; it reads the repetitions straight from the JSON.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "stats/stats.h"

namespace {

using nlohmann::json;

constexpr int KERNELS = 24;
constexpr double FALSE_CALL_SHARE = 0.05;

// The repetitions of one build and configuration: score and kernel rates.
struct series {
    std::vector<double> score;
    std::vector<std::vector<double>> rates = std::vector<std::vector<double>>(KERNELS);
};

double number_or_nan(const json& value) {
    return value.is_number() ? value.get<double>() : std::nan("");
}

// "Build/Configuration" -> its series over the report's repetitions.
std::optional<std::map<std::string, series>> read_series(const char* path) {
    std::ifstream in(path);
    const json report = json::parse(in, nullptr, false);
    if (report.is_discarded() || !report.contains("repetitions"))
        return std::nullopt;
    std::map<std::string, series> all;
    for (const json& repetition : report["repetitions"]) {
        for (const json& build : repetition.value("builds", json::array())) {
            for (const json& config : build.value("configurations", json::array())) {
                if (!config.value("copy_of", json()).is_null())
                    continue;
                series& s = all[build.value("build", "") + "/" + config.value("configuration", "")];
                s.score.push_back(number_or_nan(config.value("score", json())));
                for (const json& kernel : config.value("kernels", json::array())) {
                    const int k = kernel.value("kernel", 0);
                    if (k >= 1 && k <= KERNELS)
                        s.rates[k - 1].push_back(number_or_nan(kernel.value("rate", json())));
                }
            }
        }
    }
    return all;
}

const char* verdict_name(stats::verdict v) {
    switch (v) {
        case stats::verdict::faster:
            return "faster";
        case stats::verdict::slower:
            return "slower";
        case stats::verdict::within_noise:
            return "no-difference";
        case stats::verdict::no_verdict:
            break;
    }
    return "no-verdict";
}

void compare_series(const std::string& name, const series& base, const series& run,
                    const std::vector<double>& floors, double level) {
    const stats::robust_comparison score =
        stats::compare_rates_robust(base.score, run.score, level);
    std::vector<stats::robust_comparison> kernels;
    std::vector<double> p_values;
    for (int k = 0; k < KERNELS; ++k) {
        kernels.push_back(stats::compare_rates_robust(base.rates[k], run.rates[k], level));
        p_values.push_back(kernels.back().p_value);
    }
    const stats::multiple_tests tests = stats::benjamini_hochberg(p_values, FALSE_CALL_SHARE);
    for (double floor : floors) {
        std::printf("floor %g score ratio %.4f %.4f %.4f coverage %.3f %s %s\n", 100 * floor,
                    score.ratio, score.lower, score.upper, score.coverage,
                    verdict_name(stats::judge_ratio(score.lower, score.upper, floor)),
                    name.c_str());
        int faster = 0, slower = 0, same = 0;
        for (int k = 0; k < KERNELS; ++k) {
            stats::verdict v = stats::judge_ratio(kernels[k].lower, kernels[k].upper, floor);
            if (!tests.called[static_cast<std::size_t>(k)])
                v = stats::verdict::within_noise;
            faster += v == stats::verdict::faster;
            slower += v == stats::verdict::slower;
            same += v == stats::verdict::within_noise;
        }
        std::printf("floor %g kernels faster %d slower %d same %d %s\n", 100 * floor, faster,
                    slower, same, name.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<double> floors;
    std::vector<const char*> files;
    double level = 0.95;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "-t" && i + 1 < argc)
            floors.push_back(std::strtod(argv[++i], nullptr) / 100);
        else if (std::string(argv[i]) == "-l" && i + 1 < argc)
            level = std::strtod(argv[++i], nullptr) / 100;
        else
            files.push_back(argv[i]);
    }
    if (floors.empty())
        floors = {0.01, 0.02, 0.03, 0.05};
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: verdict_pairs [-l LEVEL] [-t PCT]... BASELINE.json RUN.json\n");
        return 2;
    }
    const auto base = read_series(files[0]);
    const auto run = read_series(files[1]);
    if (!base || !run) {
        std::fprintf(stderr, "verdict_pairs: %s is not a repeated run's JSON report\n",
                     base ? files[1] : files[0]);
        return 2;
    }
    for (const auto& [name, s] : *base) {
        const auto other = run->find(name);
        if (other != run->end())
            compare_series(name, s, other->second, floors, level);
    }
    return 0;
}
