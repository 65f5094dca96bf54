// The two chains the effective-clock probe times. They live in a file of
// their own, compiled with optimization in every build type: unoptimized, the
// chain's value goes through memory between additions, and each addition
// then waits for a store and a load (some eighteen cycles on the machine this
// was found on), which the probe would read as a clock a fraction of the
// real one, and might even trust, since the floating-point chain slows alike.
#pragma once

#include <cstdint>

// KESTRIVAL_NO_CLOCK_PROBE builds a program without the probe, for measuring
// what the probe costs a run (tools/measure/measure-probe-cost.sh); no
// shipped build sets it.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__aarch64__)) && !defined(KESTRIVAL_NO_CLOCK_PROBE)
#define KESTRIVAL_CLOCK_PROBE 1
#endif

namespace platform {

// Additions per turn of a chain's loop; a chain runs whole turns only.
inline constexpr std::uint64_t CLOCK_CHAIN_UNROLL = 16;

#if defined(KESTRIVAL_CLOCK_PROBE)
// `additions` (a multiple of CLOCK_CHAIN_UNROLL) dependent additions of 1 to
// `start`, one after another.
std::uint64_t integer_chain(std::uint64_t additions, std::uint64_t start);
// `additions` dependent additions of `step` to `start`.
double float_chain(std::uint64_t additions, double start, double step);
#endif

}  // namespace platform
