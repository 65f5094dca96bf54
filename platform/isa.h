// The instruction-set levels that the processor and the operating system
// support together: on x86-64 the psABI's microarchitecture levels, on
// AArch64 the baseline (NEON) and SVE. The reading of the processor (CPUID
// and XGETBV, or Linux's hardware capabilities) is kept apart from the
// decision, so the decision can be checked against recorded values on any
// machine.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

namespace platform {

// The levels the Optimized kernel suite is compiled for, lowest first. They
// are numbered from 1, so that 0 is free for "none" or "auto" wherever a
// level is one setting among others.
// The numbers of the two architectures never overlap, so a level read back
// always names one architecture's level.
enum class isa_level : std::int32_t {
    x86_64 = 1,     // the baseline: SSE2
    x86_64_v3 = 2,  // AVX, AVX2, FMA, BMI1/2, F16C, LZCNT, MOVBE (and all of v2)
    x86_64_v4 = 3,  // AVX-512 F, BW, CD, DQ, VL
    armv8_a = 4,        // the AArch64 baseline: FP and NEON (Advanced SIMD)
    armv8_2_a_sve = 5,  // Armv8.2-A with SVE, for any vector length
};

struct cpuid_values;
struct hwcap_values;

// One level: everything the program knows of it, in one place. Detection,
// the kernel suite's builds, the engine, the --isa option, --version and
// the help text all read this architecture's list.
template <typename Features>
struct level_facts {
    isa_level level;
    const char* name;          // "x86-64-v3", "armv8.2-a+sve": the --isa value, the -march value
    const char* requirements;  // what the level asks of the processor, in words
    // Whether the processor has the level's instructions and the operating
    // system saves its registers (the level below being supported as well).
    bool (*supported)(const Features& values);
    const char* kernel_build;  // the kernel suite's compilation for it
};

bool supports_baseline(const cpuid_values& values);
bool supports_v3(const cpuid_values& values);
bool supports_v4(const cpuid_values& values);

bool supports_armv8_a(const hwcap_values& values);
bool supports_armv8_2_a_sve(const hwcap_values& values);

// Every x86-64 level, lowest first.
inline constexpr level_facts<cpuid_values> X86_64_LEVELS[] = {
    {isa_level::x86_64, "x86-64", "SSE2 (every x86-64 processor)", supports_baseline,
     "lfk_optimized"},
    {isa_level::x86_64_v3, "x86-64-v3",
     "x86-64-v2 and AVX, AVX2, BMI1, BMI2, F16C, FMA, LZCNT, MOVBE; the YMM state saved",
     supports_v3, "lfk_optimized_v3"},
    {isa_level::x86_64_v4, "x86-64-v4",
     "x86-64-v3 and AVX-512 F, BW, CD, DQ, VL; the opmask and ZMM states saved", supports_v4,
     "lfk_optimized_v4"},
};

// Every AArch64 level, lowest first. Armv9-A with SVE2 is no level of its
// own: compiled for it, the kernel suite holds no instruction that SVE lacks
// (tools/measure/measure-sve2-code.sh), so it would differ from the SVE build
// only in a choice among SVE's own instructions, and run on fewer machines.
inline constexpr level_facts<hwcap_values> AARCH64_LEVELS[] = {
    {isa_level::armv8_a, "armv8-a", "FP and NEON (every AArch64 processor Linux runs on)",
     supports_armv8_a, "lfk_optimized"},
    {isa_level::armv8_2_a_sve, "armv8.2-a+sve",
     "Armv8.2-A (LSE atomics, RDM, half precision) and SVE, at any vector length",
     supports_armv8_2_a_sve, "lfk_optimized_sve"},
};

// This machine's architecture's list (x86-64's on any other, where no level
// is ever built).
#if defined(__aarch64__)
using cpu_features = hwcap_values;
inline constexpr const auto& ISA_LEVELS = AARCH64_LEVELS;
#else
using cpu_features = cpuid_values;
inline constexpr const auto& ISA_LEVELS = X86_64_LEVELS;
#endif
using isa_level_facts = level_facts<cpu_features>;
constexpr int isa_level_count = static_cast<int>(std::size(ISA_LEVELS));

// The level's entry of ISA_LEVELS; the baseline's for a value that is none.
const isa_level_facts& isa_level_of(isa_level level);

// "x86-64", "x86-64-v3", "x86-64-v4", "armv8-a", "armv8.2-a+sve": the name of
// a level of either architecture.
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

// What Linux says an AArch64 processor has: getauxval(AT_HWCAP) and
// getauxval(AT_HWCAP2). Zeros elsewhere.
struct hwcap_values {
    std::uint64_t hwcap = 0;
    std::uint64_t hwcap2 = 0;
};

// The bits of them that the levels need (Linux's uapi asm/hwcap.h).
inline constexpr std::uint64_t HWCAP_FP = 1u << 0, HWCAP_ASIMD = 1u << 1,
                               HWCAP_ATOMICS = 1u << 8, HWCAP_FPHP = 1u << 9,
                               HWCAP_ASIMDHP = 1u << 10, HWCAP_ASIMDRDM = 1u << 12,
                               HWCAP_SVE = 1u << 22;
inline constexpr std::uint64_t HWCAP2_SVE2 = 1u << 1, HWCAP2_SME = 1u << 23;

// The vector extensions the values show. Linux before 6.14 could set
// HWCAP2_SVE2 on a processor with SME but no SVE (SVE2's instructions then
// run only in SME's streaming mode), so SVE2 counts only together with SVE.
struct arm_vector_features {
    bool neon = false;
    bool sve = false;
    bool sve2 = false;
};
arm_vector_features arm_vector_features_of(const hwcap_values& values);

hwcap_values read_hwcap();

// SVE's vector length in bits for this thread, from the kernel; nothing
// where there is no SVE.
std::optional<int> sve_vector_bits();

// The highest level whose instructions the processor has and whose registers
// the operating system saves: x86-64-v3 needs the YMM state enabled (XCR0
// bits 1 and 2), x86-64-v4 the opmask and ZMM states as well (bits 5 to 7).
// A processor with AVX-512 under a system that leaves those states off gets
// x86-64-v3 at most.
isa_level decide_isa_level(const cpuid_values& values);
// The highest AArch64 level the capabilities show.
isa_level decide_isa_level(const hwcap_values& values);

// Every level up to the highest that the values show, lowest first (the
// baseline always).
std::vector<isa_level> supported_isa_levels(const cpuid_values& values);
std::vector<isa_level> supported_isa_levels(const hwcap_values& values);
// This machine's levels, of its own architecture's list (the question means
// nothing on other processors: the baseline alone).
std::vector<isa_level> supported_isa_levels();

}  // namespace platform
