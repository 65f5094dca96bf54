// The effective clock of the processor the calling thread runs on, timed
// rather than read: nothing here can read it directly (virtual machines have
// no cpufreq folder and no performance counters, /proc/cpuinfo states the
// nominal clock). A chain of dependent integer additions takes one cycle per
// addition on every current core, so its length over its time is the clock.
// A chain of dependent floating-point additions then gives that addition's
// latency in cycles, which on a sound reading is a whole number (3 or 4 on
// current cores): a fraction means the two chains did not run at one clock
// (a change of clock, a neighbour in the middle of a chain), and the reading
// is not trusted.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// How a probe runs: each chain this many additions long, each timed this
// many times, the two kinds in turn, the best (shortest) time of each kept so
// that preemption and steal time, which only ever lengthen a chain, do not
// lower the clock. The defaults keep a chain to about a millisecond, well
// inside one scheduler slice, and a probe to some 20 ms.
struct clock_probe_settings {
    std::uint64_t integer_additions = 3'000'000;
    std::uint64_t float_additions = 800'000;
    int repeats = 9;
    // The clock the chains are timed on; the monotonic clock unless a test
    // gives a fake.
    double (*seconds)() = nullptr;
};

struct clock_reading {
    double mhz = 0;            // the effective clock, from the integer chain
    double fp_add_cycles = 0;  // the floating-point addition's latency in cycles
    // fp_add_cycles came out as a whole number, and the two best integer
    // chains agreed to within CLOCK_AGREEMENT (a best time that no other
    // came near was one lucky chain on a processor shared all along).
    bool trusted = false;
};

inline constexpr double CLOCK_AGREEMENT = 0.02;

// What the timed chains say: the clock from the best integer chain, the
// latency from the best floating-point one. Nothing when no time is a
// positive finite number (a clock that did not advance).
std::optional<clock_reading> clock_from_chains(std::uint64_t integer_additions,
                                               double best_integer_seconds,
                                               double second_integer_seconds,
                                               std::uint64_t float_additions,
                                               double best_float_seconds);

// Whether a latency in cycles is a whole number of cycles a floating-point
// addition can take (1 to 8), to within a tenth of a cycle.
bool whole_latency(double cycles);

// Runs the probe on the calling thread, on the processor it runs on now.
// Nothing where the chains cannot be written so that they take one cycle per
// addition (a compiler or processor this code does not know), or the timing
// failed.
std::optional<clock_reading> measure_clock(const clock_probe_settings& settings = {});

// Whether this build has the probe at all.
bool clock_probe_available();

}  // namespace platform
