// The x86-64 instruction-set levels (the psABI's microarchitecture levels)
// that the processor and the operating system support together. The reading
// of the processor (CPUID, XGETBV) is kept apart from the decision, so the
// decision can be checked against recorded values.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// The levels the Optimized kernel suite is compiled for, lowest first.
enum class isa_level : std::int32_t {
    x86_64 = 0,     // the baseline: SSE2
    x86_64_v3 = 1,  // AVX, AVX2, FMA, BMI1/2, F16C, LZCNT, MOVBE (and all of v2)
    x86_64_v4 = 2,  // AVX-512 F, BW, CD, DQ, VL
};
constexpr int isa_level_count = 3;

// "x86-64", "x86-64-v3", "x86-64-v4".
const char* isa_level_name(isa_level level);

// What the decision needs from CPUID and XGETBV. All zero on a processor that
// is not x86-64, and the XGETBV value zero when OSXSAVE is clear (XGETBV
// would then fault).
struct cpuid_values {
    std::uint32_t max_leaf = 0;   // leaf 0, EAX
    std::uint32_t leaf1_ecx = 0;  // leaf 1
    std::uint32_t leaf1_edx = 0;
    std::uint32_t leaf7_ebx = 0;     // leaf 7, subleaf 0
    std::uint32_t max_ext_leaf = 0;  // leaf 0x80000000, EAX
    std::uint32_t ext1_ecx = 0;      // leaf 0x80000001
    std::uint64_t xcr0 = 0;          // XGETBV(0): the register states the OS saves
};

// Reads this processor; zeros on other architectures.
cpuid_values read_cpuid();

// The highest level whose instructions the processor has and whose registers
// the operating system saves: x86-64-v3 needs the YMM state enabled (XCR0
// bits 1 and 2), x86-64-v4 the opmask and ZMM states as well (bits 5 to 7).
// A processor with AVX-512 under a system that leaves those states off gets
// x86-64-v3 at most.
isa_level decide_isa_level(const cpuid_values& values);

// Every level up to the highest that this machine supports, lowest first
// (the baseline always; the question means nothing on other processors).
std::vector<isa_level> supported_isa_levels(const cpuid_values& values);
std::vector<isa_level> supported_isa_levels();

}  // namespace platform
