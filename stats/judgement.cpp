// The slow rule of the fleet and the health check, written once.
#include <cmath>

#include "stats/stats.h"

namespace stats {

// Calls a value slow or fast only when its robust z and its percentage distance from the median
// both pass the rule; unusable input returns early with just the value filled in.
outlier_judgement judge_against_group(double value, double median, double mad,
                                      std::size_t group_size, const outlier_rule& rule) {
    outlier_judgement j;
    j.value = value;
    if (group_size < rule.min_group_size || !std::isfinite(value) || !std::isfinite(median) ||
        !(median > 0) || !std::isfinite(mad) || !(mad >= 0))
        return j;
    j.judged = true;
    j.median = median;
    j.z = robust_z(value, median, mad);
    // Positive below the median: 80 against 100 gives 20.
    j.deficit_percent = (median - value) / median * 100.0;
    j.slow = j.z < -rule.mad_k && j.deficit_percent > rule.min_deficit_percent;
    j.fast = j.z > rule.mad_k && -j.deficit_percent > rule.min_deficit_percent;
    return j;
}

}  // namespace stats
