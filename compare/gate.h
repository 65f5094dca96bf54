// The regression gate of kestrival-compare (--fail-if-slower): whether a run
// is slower than the baseline by more than a given share, beyond the noise.
#pragma once

#include <string>
#include <vector>

#include "compare/model.h"
#include "results/run.h"

struct gate_outcome {
    int status = 0;    // 0 passed, 1 a build score regressed, 2 the runs cannot be judged
    std::string line;  // one line for standard error (without the program's prefix); empty
                       // when passed
};

// Judges every run's build scores against the baseline's (for a build
// without a score, such as a Manual run's, its configurations' scores): a
// score regressed when its verdict is slower and the whole interval of its
// ratio lies below 1 - limit (limit a fraction). A score that both the
// baseline and a run measured must have a verdict, that is repetitions on
// both sides; otherwise nothing can be said beyond noise and the status is 2.
gate_outcome judge_gate(const std::vector<run_report>& runs, const comparison& rows,
                        double limit);
