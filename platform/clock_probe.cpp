// The effective-clock probe. The same on every system: it needs the
// chains of clock_chains.cpp and a monotonic clock, not the operating system.
#include "platform/clock_probe.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/clock_chains.h"
#include "platform/platform.h"

namespace platform {

namespace {

// The two shortest times of a kind of chain.
struct best_two {
    double best = std::numeric_limits<double>::infinity();
    double second = std::numeric_limits<double>::infinity();
    void add(double took) {
        if (!(took > 0))
            return;
        if (took < best) {
            second = best;
            best = took;
        } else if (took < second) {
            second = took;
        }
    }
};

template <typename Chain>
void time_chain(double (*now)(), best_two& times, Chain chain) {
    const double from = now();
    chain();
    times.add(now() - from);
}

}  // namespace

bool whole_latency(double cycles) {
    if (!std::isfinite(cycles))
        return false;
    const double whole = std::round(cycles);
    return whole >= 1 && whole <= 8 && std::fabs(cycles - whole) <= 0.1;
}

std::optional<clock_reading> clock_from_chains(std::uint64_t integer_additions,
                                               double best_integer_seconds,
                                               double second_integer_seconds,
                                               std::uint64_t float_additions,
                                               double best_float_seconds) {
    const auto usable = [](double s) { return std::isfinite(s) && s > 0; };
    if (integer_additions == 0 || float_additions == 0 || !usable(best_integer_seconds) ||
        !usable(best_float_seconds))
        return std::nullopt;
    clock_reading reading;
    const double hertz = static_cast<double>(integer_additions) / best_integer_seconds;
    reading.mhz = hertz / 1e6;
    reading.fp_add_cycles = best_float_seconds * hertz / static_cast<double>(float_additions);
    const bool agreed = usable(second_integer_seconds) &&
                        second_integer_seconds <= best_integer_seconds * (1 + CLOCK_AGREEMENT);
    reading.trusted = agreed && whole_latency(reading.fp_add_cycles);
    return reading;
}

bool clock_probe_available() {
#if defined(KESTRIVAL_CLOCK_PROBE)
    return true;
#else
    return false;
#endif
}

std::optional<clock_reading> measure_clock(const clock_probe_settings& settings) {
#if defined(KESTRIVAL_CLOCK_PROBE)
    // Whole turns of the unrolled loop only: the count timed is the count run.
    const std::uint64_t integer_additions = settings.integer_additions / CLOCK_CHAIN_UNROLL * CLOCK_CHAIN_UNROLL;
    const std::uint64_t float_additions = settings.float_additions / CLOCK_CHAIN_UNROLL * CLOCK_CHAIN_UNROLL;
    // The results flow into a value the compiler must keep, so that neither
    // chain is dropped as unused.
    volatile std::uint64_t integer_sink = 0;
    volatile double float_sink = 0;
    double (*now)() = settings.seconds != nullptr ? settings.seconds : monotonic_seconds;
    best_two integer, floating;
    // In turn, so that both kinds see the same conditions: a clock that
    // changes during the probe shows as a latency that is not whole.
    for (int r = 0; r < std::max(settings.repeats, 2); ++r) {
        time_chain(now, integer,
                   [&] { integer_sink = integer_chain(integer_additions, integer_sink); });
        time_chain(now, floating,
                   [&] { float_sink = float_chain(float_additions, 1.0, 1.0 / 1024); });
    }
    return clock_from_chains(integer_additions, integer.best, integer.second, float_additions,
                             floating.best);
#else
    (void)settings;
    return std::nullopt;
#endif
}

}  // namespace platform
