// The probe's chains; see clock_chains.h for why this file is always
// compiled with optimization.
#include "platform/clock_chains.h"

namespace platform {

#if defined(KESTRIVAL_CLOCK_PROBE)

// The empty asm claims to read and change the value in its register, so the
// compiler must do every addition, in order, one after another, and cannot
// fold the chain into one multiplication or drop it; it emits no instruction
// of its own.
#define KESTRIVAL_KEEP_INT(x) asm volatile("" : "+r"(x))
#if defined(__x86_64__)
#define KESTRIVAL_KEEP_FP(x) asm volatile("" : "+x"(x))
#else
#define KESTRIVAL_KEEP_FP(x) asm volatile("" : "+w"(x))
#endif

// Sixteen additions per turn of the loop, so that the loop's own counter and
// branch, which run beside the chain, never hold it up.
static_assert(CLOCK_CHAIN_UNROLL == 16, "the loops below add sixteen times a turn");
#define KESTRIVAL_REPEAT16(step) \
    step step step step step step step step step step step step step step step step

[[gnu::noinline]] std::uint64_t integer_chain(std::uint64_t additions, std::uint64_t start) {
    std::uint64_t x = start;
    for (std::uint64_t i = additions / CLOCK_CHAIN_UNROLL; i > 0; --i) {
        KESTRIVAL_REPEAT16(x += 1; KESTRIVAL_KEEP_INT(x);)
    }
    return x;
}

[[gnu::noinline]] double float_chain(std::uint64_t additions, double start, double step) {
    double x = start;
    for (std::uint64_t i = additions / CLOCK_CHAIN_UNROLL; i > 0; --i) {
        KESTRIVAL_REPEAT16(x += step; KESTRIVAL_KEEP_FP(x);)
    }
    return x;
}

#endif

}  // namespace platform
