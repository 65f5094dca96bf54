// A task's clock from its threads' probes, and the throttling a run shows.
#include <cmath>
#include <vector>

#include "engine/run_details.h"
#include "stats/stats.h"

namespace {

// Takes a probe only when its trusted flag is set and the value is finite and positive, so the
// medians in clock_of see no NaN and its division no zero.
void add_trusted(const std::optional<platform::clock_reading>& reading, std::vector<double>& to) {
    if (reading && reading->trusted && std::isfinite(reading->mhz) && reading->mhz > 0)
        to.push_back(reading->mhz);
}

}  // namespace

std::optional<task_clock> clock_of(const task_detail& task) {
    std::vector<double> start, end, all;
    int threads = 0;
    for (const thread_detail& t : task.thread) {
        if (!t.started)
            continue;
        const std::size_t before = all.size();
        add_trusted(t.clock_start, start);
        add_trusted(t.clock_end, end);
        add_trusted(t.clock_start, all);
        add_trusted(t.clock_end, all);
        // Counts a thread once whether one or both of its probes were taken, and not at all when
        // neither was.
        if (all.size() > before)
            ++threads;
    }
    if (all.empty())
        return std::nullopt;
    task_clock clock;
    clock.median_mhz = stats::median(all);
    // A side without usable probes falls back to the median of all of them. With start probes
    // only, both sides are then equal and the drop is 0.
    clock.start_mhz = start.empty() ? clock.median_mhz : stats::median(start);
    clock.end_mhz = end.empty() ? clock.median_mhz : stats::median(end);
    // Positive when the clock fell: 4000 to 3600 MHz gives 0.1. A rise gives a negative drop.
    clock.drop = (clock.start_mhz - clock.end_mhz) / clock.start_mhz;
    clock.threads = threads;
    return clock;
}

std::optional<throttling> throttling_of(const run_details& details) {
    std::optional<throttling> worst;
    // Starting at the limit lets one comparison serve as both threshold and maximum; on a tie the
    // earlier finding stays.
    double worst_fall = THROTTLE_SHARE;
    const auto consider = [&](const task_detail& task, double from, double to, bool all_core) {
        const double fall = (from - to) / from;
        if (fall > worst_fall) {
            worst_fall = fall;
            worst = throttling{config_name(task.kind), from, to, all_core};
        }
    };
    for (const task_detail& task : details.tasks) {
        const std::optional<task_clock> clock = clock_of(task);
        if (!clock)
            continue;
        if (clock->start_mhz > 0)
            consider(task, clock->start_mhz, clock->end_mhz, false);
        if (task.kind != CONFIG_MULTI_CORE)
            continue;
        for (const task_detail& single : details.tasks) {
            const std::optional<task_clock> one = clock_of(single);
            if (single.kind == CONFIG_SINGLE_CORE && single.variant == task.variant && one)
                consider(task, one->median_mhz, clock->median_mhz, true);
        }
    }
    return worst;
}
