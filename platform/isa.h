// The x86-64 instruction-set levels (the psABI's microarchitecture levels)
// that the processor and the operating system support together. The reading
// of the processor (CPUID, XGETBV) is kept apart from the decision, so the
// decision can be checked against recorded values.
#pragma once

#include <cstdint>
#include <iterator>
#include <vector>

namespace platform {

// The levels the Optimized kernel suite is compiled for, lowest first. They
// are numbered from 1, so that 0 is free for "none" or "auto" wherever a
// level is one setting among others.
enum class isa_level : std::int32_t {
    x86_64 = 1,     // the baseline: SSE2
    x86_64_v3 = 2,  // AVX, AVX2, FMA, BMI1/2, F16C, LZCNT, MOVBE (and all of v2)
    x86_64_v4 = 3,  // AVX-512 F, BW, CD, DQ, VL
};

struct cpuid_values;

// One level: everything the program knows of it, in one place. Detection,
// the kernel suite's builds, the engine, the --isa option, --version and
// the help text all read this list.
struct isa_level_facts {
    isa_level level;
    const char* name;          // "x86-64-v3": the psABI's name, the --isa value, the -march value
    const char* requirements;  // what the psABI asks of the processor, in words
    // Whether the processor has the level's instructions and the operating
    // system saves its registers (the level below being supported as well).
    bool (*supported)(const cpuid_values& values);
    const char* kernel_build;  // the kernel suite's compilation for it
};

bool supports_baseline(const cpuid_values& values);
bool supports_v3(const cpuid_values& values);
bool supports_v4(const cpuid_values& values);

// Every level, lowest first.
inline constexpr isa_level_facts ISA_LEVELS[] = {
    {isa_level::x86_64, "x86-64", "SSE2 (every x86-64 processor)", supports_baseline,
     "lfk_optimized"},
    {isa_level::x86_64_v3, "x86-64-v3",
     "x86-64-v2 and AVX, AVX2, BMI1, BMI2, F16C, FMA, LZCNT, MOVBE; the YMM state saved",
     supports_v3, "lfk_optimized_v3"},
    {isa_level::x86_64_v4, "x86-64-v4",
     "x86-64-v3 and AVX-512 F, BW, CD, DQ, VL; the opmask and ZMM states saved", supports_v4,
     "lfk_optimized_v4"},
};
constexpr int isa_level_count = static_cast<int>(std::size(ISA_LEVELS));

// The level's entry of ISA_LEVELS; the baseline's for a value that is none.
const isa_level_facts& isa_level_of(isa_level level);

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
