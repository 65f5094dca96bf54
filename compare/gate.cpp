// The regression gate: build scores judged against a limit beyond the noise.
#include <string>

#include "compare/comparison.h"
#include "compare/gate.h"
#include "compare/views.h"
#include "support/escape.h"

namespace {

// A score the gate judges: a build's, or where a build has none (a Manual
// run scores only its one configuration) its configurations'.
struct gated_score {
    // Name goes straight into the gate's message; the two pointers lead into the comparison passed
    // to gated_scores, so an entry must not outlive it.
    std::string name;  // "Optimized score", "Non optimized Manual score"
    const std::vector<maybe_number>* values = nullptr;
    const derived_values* derived = nullptr;
};

// A run index past the end, a missing value, zero, a negative value and NaN all give false,
// because NaN > 0 is false.
bool positive(const std::vector<maybe_number>& values, std::size_t run) {
    return run < values.size() && values[run] && *values[run] > 0;
}

// The choice between build and configurations is made for this run alone: the build's score counts
// only when both the baseline (index 0) and the run have a positive one. Otherwise the
// configurations are tried under the same condition, and a build where none passes adds nothing.
std::vector<gated_score> gated_scores(const comparison& rows, std::size_t run) {
    std::vector<gated_score> scores;
    for (const build_rows& build : rows.builds) {
        if (positive(build.score, 0) && positive(build.score, run)) {
            scores.push_back({printable_text(build.build) + " score", &build.score, &build.derived});
            continue;
        }
        for (const configuration_rows& configuration : build.configurations) {
            if (positive(configuration.score, 0) && positive(configuration.score, run))
                scores.push_back({printable_text(build.build) + " " +
                                      printable_text(configuration.configuration) + " score",
                                  &configuration.score, &configuration.derived});
        }
    }
    return scores;
}

}  // namespace

// The first score without a verdict ends the judging with status 2, even if earlier scores had
// already regressed.
gate_outcome judge_gate(const std::vector<run_report>& runs, const comparison& rows,
                        double limit) {
    std::string regressed;
    std::size_t judged_scores = 0;
    // Run 0 is the baseline, so judging starts at 1; with a single report nothing is judged and
    // the status becomes 2.
    for (std::size_t run = 1; run < runs.size(); ++run) {
        for (const gated_score& score : gated_scores(rows, run)) {
            const noise_verdict& judged = score.derived->verdict[run];
            if (!judged || judged->outcome == stats::verdict::no_verdict) {
                return {2, "--fail-if-slower cannot judge the " + score.name + " of " +
                               printable_text(runs[run].name) +
                               " beyond noise: it and the baseline need 3 or more repetitions "
                               "each (kestrival --repeat 5)"};
            }
            ++judged_scores;
            // With a limit of 0.05 the bound is 0.95: an interval ending at 0.94 regresses, while
            // one ending at 0.96 passes although its verdict is slower.
            if (judged->outcome == stats::verdict::slower && judged->upper < 1 - limit) {
                regressed += (regressed.empty() ? "" : ", ") + printable_text(runs[run].name) +
                             " " + score.name + " " + format_ratio(judged->ratio) + " (95% CI " +
                             interval_text(judged) + ")";
            }
        }
    }
    // Without this check, reports that share no score would pass the gate with nothing compared.
    if (judged_scores == 0)
        return {2, "--fail-if-slower found no score that the baseline and a run both "
                   "measured; expected reports of the same builds"};
    if (regressed.empty())
        return {};
    return {1, "slower than " + printable_text(runs[0].name) + " by more than " +
                   threshold_text(limit) + " beyond noise (+-" + threshold_text(rows.threshold) +
                   "): " + regressed};
}
