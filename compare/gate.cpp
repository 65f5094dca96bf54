// The regression gate: build scores judged against a limit beyond the noise.
#include <string>

#include "compare/comparison.h"
#include "compare/gate.h"
#include "compare/views.h"
#include "support/escape.h"

namespace {

// Whether a build was measured by both the baseline and the run.
bool both_have(const build_rows& build, std::size_t run) {
    return run < build.score.size() && build.score[0] && build.score[run];
}

std::string regression_text(const std::vector<run_report>& runs, const build_rows& build,
                            std::size_t run) {
    const noise_verdict& judged = build.derived.verdict[run];
    return printable_text(runs[run].name) + " " + printable_text(build.build) + " score " +
           format_ratio(judged->ratio) + " (95% CI " + interval_text(judged) + ")";
}

}  // namespace

gate_outcome judge_gate(const std::vector<run_report>& runs, const comparison& rows,
                        double limit) {
    std::string regressed;
    std::size_t judged_scores = 0;
    for (const build_rows& build : rows.builds) {
        for (std::size_t run = 1; run < runs.size(); ++run) {
            if (!both_have(build, run))
                continue;
            const noise_verdict& judged = build.derived.verdict[run];
            if (!judged || judged->outcome == stats::verdict::no_verdict) {
                return {2, "--fail-if-slower cannot judge the " + printable_text(build.build) +
                               " score of " + printable_text(runs[run].name) +
                               " beyond noise: it and the baseline need 3 or more repetitions "
                               "each (kestrival --repeat 5)"};
            }
            ++judged_scores;
            if (judged->outcome == stats::verdict::slower && judged->upper < 1 - limit)
                regressed += (regressed.empty() ? "" : ", ") + regression_text(runs, build, run);
        }
    }
    if (judged_scores == 0)
        return {2, "--fail-if-slower found no build score that the baseline and a run both "
                   "measured; expected reports of the same builds"};
    if (regressed.empty())
        return {};
    return {1, "slower than " + printable_text(runs[0].name) + " by more than " +
                   threshold_text(limit) + " beyond noise (+-" + threshold_text(rows.threshold) +
                   "): " + regressed};
}
