// Lining the runs up side by side: every build, configuration and kernel that
// any run has, with each run's value or a gap.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "compare/comparison.h"
#include "support/format.h"

namespace {

// The order the program writes builds and configurations in; names it does
// not know follow, in the order the runs first show them.
constexpr const char* BUILD_ORDER[] = {"Non optimized", "Optimized"};
// Like BUILD_ORDER this only ranks rows that exist: a listed name that no run has adds no row, and
// an unlisted name is still kept.
constexpr const char* CONFIGURATION_ORDER[] = {"Manual", "Single core", "Multi core", "Quad core",
                                               "Workstation"};

// A linear search whose result is the name's index, or N when the name is not listed. All unknown
// names thus share one rank behind the known ones: "Multi core" gets 2 of the five configurations
// and an unlisted name gets 5. Exact, case-sensitive equality is what counts as known.
template <std::size_t N>
std::size_t rank_of(const std::string& name, const char* const (&order)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (name == order[i])
            return i;
    }
    return N;
}

// Works for builds and configurations alike, with key pointing at the member that holds the name.
// A new row gets one gap and one empty sample list per run at once, so callers may index score and
// score_samples by run without a check. The returned reference points into the vector and may
// dangle after the next addition to that same vector; adding to a row's own inner vectors leaves
// it valid.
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
    added.score_samples.assign(runs, samples());
    rows.push_back(std::move(added));
    return rows.back();
}

// The kernels stay sorted by number because each new one goes in at its lower_bound position: with
// 1 and 3 present, 2 is inserted before 3. The binary search relies on that order, so nothing may
// append to the vector directly. As insert can move the elements, place is taken anew from its
// result, and a reference returned earlier may not outlive a later call.
kernel_row& find_or_add_kernel(std::vector<kernel_row>& kernels, int kernel, std::size_t runs) {
    auto place =
        std::lower_bound(kernels.begin(), kernels.end(), kernel,
                         [](const kernel_row& row, int number) { return row.kernel < number; });
    if (place == kernels.end() || place->kernel != kernel) {
        kernel_row added;
        added.kernel = kernel;
        added.rate.assign(runs, std::nullopt);
        added.rate_samples.assign(runs, samples());
        place = kernels.insert(place, std::move(added));
    }
    return *place;
}

// Adds what find_or_add does not know about: the name of the owning build, and one origin per run.
// An empty origin means the run did not copy the configuration.
configuration_rows& find_or_add_configuration(build_rows& build, const std::string& name,
                                              std::size_t runs) {
    configuration_rows& rows =
        find_or_add(build.configurations, name, &configuration_rows::configuration, runs);
    rows.build = build.build;
    // A fresh row has no origins yet and gets them here; a row found again already has one per run
    // and must keep those recorded for earlier runs.
    if (rows.copy_of.size() != runs)
        rows.copy_of.assign(runs, std::string());
    return rows;
}

// A build's score is the cube root of its Single, Multi and Quad core scores,
// so a build that lists no Single core configuration (a Manual run's, or a
// build the run never ran, such as the Non optimized one of a health check's
// report) has none: the 0 its report gives is no measurement.
maybe_number measured_score(const run_build& build) {
    const bool single_core =
        std::any_of(build.configurations.begin(), build.configurations.end(),
                    [](const run_configuration& c) { return c.name == "Single core"; });
    // Only an exact 0 without a Single core configuration becomes a gap. A 0 beside a Single core
    // configuration stays a value, and so does any other score a build without one reports.
    if (!single_core && build.score && *build.score == 0)
        return std::nullopt;
    return build.score;
}

// Stands for a repetition without a value. A samples list holds plain doubles, so a gap in it
// cannot be an empty optional as it is in the score and rate vectors.
constexpr double MISSING = std::numeric_limits<double>::quiet_NaN();
constexpr double NAN_VALUE = MISSING;

// Puts one repetition's value into its place among a run's samples.
void put_sample(samples& values, std::size_t repetition, std::size_t repetitions,
                const maybe_number& value) {
    // The first value sizes the list to all repetitions, filled with NaN, so that an index means
    // the same repetition in every list. With 3 repetitions and a value only in the second, the
    // list becomes NaN, value, NaN. A list that never receives a call stays empty, which
    // noise_comparison takes as having no repetitions.
    if (values.size() != repetitions)
        values.assign(repetitions, MISSING);
    values[repetition] = value ? *value : MISSING;
}

// The repetitions of one run as samples beside its results.
void add_repetitions(comparison& result, const run_report& run, std::size_t index,
                     std::size_t count) {
    const std::size_t repetitions = run.repetitions.size();
    // The run's own results must already be lined up, because the origins checked below come from
    // them. Rows that appear only in a repetition are still created, with a gap as their main
    // value.
    for (std::size_t r = 0; r < repetitions; ++r) {
        for (const run_build& build : run.repetitions[r].builds) {
            build_rows& build_row =
                find_or_add(result.builds, build.name, &build_rows::build, count);
            // Without a measured score nothing is stored, so a build that has none in any
            // repetition keeps an empty list instead of one full of NaN.
            if (const maybe_number score = measured_score(build))
                put_sample(build_row.score_samples[index], r, repetitions, score);
            for (const run_configuration& configuration : build.configurations) {
                configuration_rows& rows =
                    find_or_add_configuration(build_row, configuration.name, count);
                if (!rows.copy_of[index].empty())
                    continue;  // a copy is no measurement of its own
                put_sample(rows.score_samples[index], r, repetitions, configuration.score);
                for (const kernel_rate& rate : configuration.kernels) {
                    kernel_row& row = find_or_add_kernel(rows.kernels, rate.kernel, count);
                    if (row.title.empty())
                        row.title = rate.title;
                    put_sample(row.rate_samples[index], r, repetitions, rate.rate);
                }
            }
        }
    }
}

// The ratios and verdicts of one row of values.
derived_values derive(const std::vector<maybe_number>& values,
                      const std::vector<samples>& repetitions, double threshold) {
    // Both vectors get one entry per run, so they can be indexed by run like the values. Entry 0
    // is the baseline's and stays empty in both, since noise_comparison also returns nothing for
    // run 0.
    derived_values derived;
    for (std::size_t run = 0; run < values.size(); ++run) {
        derived.ratio.push_back(run == 0 ? std::nullopt : ratio_to(values[run], values[0]));
        derived.verdict.push_back(noise_comparison(repetitions, run, threshold));
    }
    return derived;
}

// Fills in everything derived from the lined-up values.
void derive_all(comparison& result, std::size_t runs) {
    for (build_rows& build : result.builds) {
        build.derived = derive(build.score, build.score_samples, result.threshold);
        for (configuration_rows& configuration : build.configurations) {
            configuration.derived =
                derive(configuration.score, configuration.score_samples, result.threshold);
            for (kernel_row& kernel : configuration.kernels)
                kernel.derived = derive(kernel.rate, kernel.rate_samples, result.threshold);
            // The correction looks at all kernels of one configuration together, so it has to wait
            // until the loop above has given each its p-value. It is done separately for each run,
            // and the verdicts on build and configuration scores are not corrected.
            for (std::size_t run = 1; run < runs; ++run)
                control_false_verdicts(configuration.kernels, run);
            configuration.geometric_mean.assign(runs, std::nullopt);
            for (std::size_t run = 1; run < runs; ++run)
                configuration.geometric_mean[run] =
                    geometric_mean_ratio(configuration.kernels, run);
        }
    }
}

}  // namespace

// Run 0 is the baseline of every ratio. The rows are first filled from all runs, then pruned and
// sorted, and only then are ratios and verdicts derived, since these need the baseline and the
// repetitions in place.
comparison compare_runs(const std::vector<run_report>& runs, double threshold) {
    comparison result;
    result.threshold = threshold;
    const std::size_t count = runs.size();
    for (std::size_t run = 0; run < count; ++run) {
        for (const run_build& build : runs[run].builds) {
            build_rows& build_row =
                find_or_add(result.builds, build.name, &build_rows::build, count);
            build_row.score[run] = measured_score(build);
            for (const run_configuration& configuration : build.configurations) {
                configuration_rows& rows =
                    find_or_add_configuration(build_row, configuration.name, count);
                // The origin is recorded even for a copy, while its score and rates stay gaps. Its
                // kernels still get rows and titles, so the configuration shows up complete but
                // adds nothing to ratios or means.
                rows.copy_of[run] = configuration.copy_of;
                const bool copy = !configuration.copy_of.empty();
                if (!copy)
                    rows.score[run] = configuration.score;
                for (const kernel_rate& rate : configuration.kernels) {
                    kernel_row& row = find_or_add_kernel(rows.kernels, rate.kernel, count);
                    if (row.title.empty())
                        row.title = rate.title;
                    if (!copy)
                        row.rate[run] = rate.rate;
                }
            }
        }
        if (has_noise_estimate(runs[run]))
            add_repetitions(result, runs[run], run, count);
    }
    // A build no run ran would be a row of gaps.
    std::erase_if(result.builds, [](const build_rows& build) {
        return build.configurations.empty() &&
               std::none_of(build.score.begin(), build.score.end(),
                            [](const maybe_number& score) { return score.has_value(); });
    });
    // The sort has to be stable: unknown names compare equal, and only stability keeps them in the
    // order the runs first showed them.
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
    derive_all(result, count);
    result.noise_columns = noise_columns(runs);
    return result;
}

// A run that lacks the configuration has an empty origin too, so one such run is enough for false.
// The size check matters because none_of is true for an empty range. The score chart uses this to
// leave such configurations out.
bool copied_by_every_run(const configuration_rows& rows) {
    return !rows.copy_of.empty() &&
           std::none_of(rows.copy_of.begin(), rows.copy_of.end(),
                        [](const std::string& origin) { return origin.empty(); });
}

// Values at or below 0 give no ratio, which lets callers take its logarithm without a check. The
// finite tests are needed besides the comparisons with 0, because NaN compares false with
// everything and would pass those.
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

// Averages the logarithms of the ratios and takes the exponential, so that a long product cannot
// overflow: ratios of 2 and 8 give exp(ln 16 / 2) = 4, and 2 and 0.5 give 1. Kernels without a
// ratio are skipped, not counted as 1, so the means of two runs may rest on different kernels.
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
    // The mean lies between the smallest and the largest ratio, so only rounding at the ends of a
    // double's range could turn it into inf or 0.
    if (!std::isfinite(mean) || mean <= 0)
        return std::nullopt;
    return mean;
}

namespace {

// "desk Full, lab Workstation": each run's value of a setting.
std::string values_by_run(const std::vector<run_report>& runs,
                          const std::vector<std::string>& values) {
    // Expects one value per run, in the order of the runs. Runs with an empty value are left out
    // of the text.
    std::string out;
    for (std::size_t run = 0; run < runs.size(); ++run) {
        if (values[run].empty())
            continue;
        out += (out.empty() ? "" : ", ") + runs[run].name + " " + values[run];
    }
    return out;
}

// Empty values count as unknown and never as a difference: "Full", "", "Full" gives false, while
// "", "Full", "Quick" gives true.
bool differ(const std::vector<std::string>& values) {
    std::string first;
    for (const std::string& value : values) {
        if (value.empty())
            continue;
        if (first.empty())
            first = value;
        else if (value != first)
            return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> setting_warnings(const std::vector<run_report>& runs) {
    std::vector<std::string> modes, times, levels;
    for (const run_report& run : runs) {
        modes.push_back(run.mode);
        // Times are compared as the text the warning shows. With %g that is six significant
        // digits, so times that differ only beyond those count as equal. A run without a time
        // gives an empty text, which differ skips.
        times.push_back(run.time_per_kernel ? format_text("%g s", *run.time_per_kernel) : "");
        levels.push_back(optimized_level(run));
    }
    std::vector<std::string> warnings;
    if (differ(modes)) {
        warnings.push_back("the runs ran in different modes (" + values_by_run(runs, modes) +
                           "): their configurations and times differ");
    }
    if (differ(times)) {
        warnings.push_back("the runs timed each kernel for different times (" +
                           values_by_run(runs, times) +
                           "): shorter times measure less steadily and can read differently");
    }
    if (differ(levels)) {
        warnings.push_back("the Optimized builds ran at different instruction-set levels (" +
                           values_by_run(runs, levels) +
                           "): their Optimized scores compare the code as much as the machines");
    }
    return warnings;
}

// There are two kinds of missing verdict. Nothing at all is returned for the baseline or when
// either side has no samples; with samples that are too few, a judgement with no_verdict is
// returned, still carrying the ratio and the two counts.
noise_verdict noise_comparison(const std::vector<samples>& values, std::size_t run,
                               double threshold) {
    if (run == 0 || run >= values.size() || values[0].empty() || values[run].empty())
        return std::nullopt;
    const stats::robust_comparison robust = stats::compare_rates_robust(values[0], values[run]);
    // The four NaN stand for the bounds, coverage and p-value until the checks below pass. Others
    // rely on them: control_false_verdicts leaves out a NaN p-value, and the ratio chart draws no
    // interval without finite bounds.
    ratio_judgement judged{stats::verdict::no_verdict, robust.ratio, NAN_VALUE, NAN_VALUE,
                           NAN_VALUE,                  NAN_VALUE,    robust.baseline_count,
                           robust.run_count};
    if (robust.outcome == stats::verdict::no_verdict ||
        std::min(robust.baseline_count, robust.run_count) < FEWEST_REPETITIONS)
        return judged;
    judged.lower = robust.lower;
    judged.upper = robust.upper;
    judged.coverage = robust.coverage;
    judged.p_value = robust.p_value;
    judged.outcome = stats::judge_ratio(robust.lower, robust.upper, threshold);
    return judged;
}

// Testing many kernels at once makes some look different by chance, so only those the procedure
// calls keep a verdict of faster or slower. At a share of 0.05, p-values of 0.01, 0.02, 0.04 and
// 0.5 are held against 0.0125, 0.025, 0.0375 and 0.05, and just the first two are called. The
// function changes the verdicts in place.
void control_false_verdicts(std::vector<kernel_row>& kernels, std::size_t run) {
    std::vector<double> p_values;
    for (const kernel_row& kernel : kernels) {
        const noise_verdict* judged =
            run < kernel.derived.verdict.size() ? &kernel.derived.verdict[run] : nullptr;
        // A kernel without a judgement gets NaN instead of being dropped, so that index k means
        // the same kernel in p_values, tests.called and kernels.
        p_values.push_back(judged != nullptr && *judged ? (*judged)->p_value : NAN_VALUE);
    }
    const stats::multiple_tests tests = stats::benjamini_hochberg(p_values, FALSE_VERDICT_SHARE);
    const auto tested = static_cast<std::size_t>(std::count_if(
        p_values.begin(), p_values.end(), [](double p) { return !std::isnan(p); }));
    for (std::size_t k = 0; k < kernels.size(); ++k) {
        if (std::isnan(p_values[k]) || tests.called[k])
            continue;
        // Dereferencing is sound here, because a p-value that is not NaN can only have come from
        // an existing judgement.
        ratio_judgement& judged = *kernels[k].derived.verdict[run];
        // The count of tested kernels is kept only where a verdict is taken back, which lets the
        // chart's legend tell "not called after correcting" from plain noise. It has to be set
        // before the outcome is overwritten below.
        if (judged.outcome == stats::verdict::faster || judged.outcome == stats::verdict::slower)
            judged.not_called_among = tested;
        if (judged.outcome != stats::verdict::no_verdict)
            judged.outcome = stats::verdict::within_noise;
    }
}

std::vector<bool> noise_columns(const std::vector<run_report>& runs) {
    std::vector<bool> columns;
    for (std::size_t run = 0; run < runs.size(); ++run) {
        // A verdict needs repetitions on both sides, so a baseline without them makes every column
        // false. Column 0 is always false, as the baseline is not compared with itself.
        columns.push_back(run > 0 && has_noise_estimate(runs[0]) && has_noise_estimate(runs[run]));
    }
    return columns;
}

// Takes the threshold as a fraction: 0.02 becomes "2%" and 0.015 becomes "1.5%".
std::string threshold_text(double threshold) {
    return format_text("%g%%", 100 * threshold);
}

// Gives no notes when there is nothing to compare or no run has repetitions. Otherwise it explains
// the verdicts if some column has them, then names the runs that cannot get one.
std::vector<std::string> noise_notes(const std::vector<run_report>& runs, double threshold) {
    const bool any = std::any_of(runs.begin(), runs.end(), has_noise_estimate);
    if (!any || runs.size() < 2)
        return {};
    std::vector<std::string> notes;
    const std::vector<bool> columns = noise_columns(runs);
    if (std::find(columns.begin(), columns.end(), true) != columns.end()) {
        const std::string floor = threshold_text(threshold);
        notes.push_back(
            "Verdicts: the 95% confidence interval (CI) of the ratio of the repetitions "
            "(Hodges-Lehmann on the logarithms, interval from the Mann-Whitney statistic); "
            "faster or slower only when the whole interval lies beyond the noise floor of +-" +
            floor + " (--threshold), and a kernel only when the Benjamini-Hochberg procedure "
            "over the kernels of its build and configuration calls it (5% false verdicts).");
        bool few = false;
        for (std::size_t run = 0; run < runs.size(); ++run) {
            // The baseline is tested on its own because its column is always false, though its
            // repetitions count in every comparison. Runs without a verdict column are ignored.
            few = few || ((run == 0 || columns[run]) && repetitions_of(runs[run]) < 5);
        }
        if (few) {
            notes.push_back(
                "With 3 or 4 repetitions a side the interval is the full range of the ratios "
                "of every pair of repetitions, which holds the true ratio less surely than 95% "
                "(90% at 3 and 3), and at 3 and 3 or 3 and 4 no kernel can be called; with 2 there "
                "is no verdict. Run kestrival with --repeat 5 for a 95% interval.");
        }
    }
    if (!has_noise_estimate(runs[0])) {
        notes.push_back("No noise estimate: the baseline, " + runs[0].name +
                        ", holds a single repetition, so no ratio gets a verdict; run kestrival "
                        "with --repeat 5 for one.");
        // Without a baseline estimate no run can have a verdict, so naming further runs with a
        // single repetition would add nothing.
        return notes;
    }
    std::string single;
    for (std::size_t run = 1; run < runs.size(); ++run) {
        if (!has_noise_estimate(runs[run]))
            single += (single.empty() ? "" : ", ") + runs[run].name;
    }
    if (!single.empty()) {
        notes.push_back("No noise estimate for " + single +
                        " (a single repetition): no verdict on its ratios; run kestrival with "
                        "--repeat 5 for one.");
    }
    return notes;
}

// Writes one note per run, configuration and origin, however many builds it concerns. If a run
// filled "Quad core" from "Multi core" in both builds, the note ends its list with "(Non
// optimized, Optimized)".
std::vector<std::string> copy_notes(const std::vector<run_report>& runs, const comparison& rows) {
    std::vector<std::string> notes;
    for (std::size_t run = 0; run < runs.size(); ++run) {
        // (configuration, origin) and the builds in which the run copied it
        std::vector<std::pair<std::pair<std::string, std::string>, std::string>> copies;
        for (const build_rows& build : rows.builds) {
            for (const configuration_rows& configuration : build.configurations) {
                if (run >= configuration.copy_of.size() || configuration.copy_of[run].empty())
                    continue;
                const auto key =
                    std::make_pair(configuration.configuration, configuration.copy_of[run]);
                // A linear search over a vector keeps the notes in the order the rows are met,
                // which a map sorted by key would not.
                auto found = std::find_if(copies.begin(), copies.end(),
                                          [&](const auto& copy) { return copy.first == key; });
                if (found == copies.end())
                    copies.emplace_back(key, build.build);
                else
                    found->second += ", " + build.build;
            }
        }
        for (const auto& [key, builds] : copies) {
            notes.push_back(runs[run].name + " did not measure " + key.first +
                            " but filled it from " + key.second + " (" + builds +
                            "); it is no second measurement.");
        }
    }
    return notes;
}
