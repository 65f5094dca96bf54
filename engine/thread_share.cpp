// What a worker thread got of its processor, from its own span, CPU time
// and the steal time of its processor.
#include <algorithm>
#include <cmath>

#include "engine/run_details.h"

namespace {

// part over the thread's span, held to 0..1; nothing without a span.
std::optional<double> share_of(const thread_detail& thread, const std::optional<double>& part) {
    if (!thread.started || !part || !std::isfinite(*part) || !(thread.wall_seconds > 0))
        return std::nullopt;
    return std::clamp(*part / thread.wall_seconds, 0.0, 1.0);
}

}  // namespace

std::optional<double> cpu_share(const thread_detail& thread) {
    return share_of(thread, thread.cpu_seconds);
}

std::optional<double> steal_share(const thread_detail& thread) {
    return share_of(thread, thread.steal_seconds);
}

std::optional<double> processor_share(const thread_detail& thread) {
    const std::optional<double> cpu = cpu_share(thread);
    const std::optional<double> steal = steal_share(thread);
    if (!steal)
        return cpu;
    const double left = 1 - *steal;
    return cpu ? std::min(*cpu, left) : left;
}
