// Instruction-set level detection. CPUID and XGETBV are read the same way on
// every operating system (GCC's <cpuid.h> and the instruction itself), so one
// file serves the POSIX and the Windows builds; AArch64's capabilities are
// Linux's auxiliary vector.
#include "platform/isa.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define KESTRIVAL_HAS_CPUID 1
#endif

#if defined(__aarch64__) && defined(__linux__)
#include <sys/auxv.h>
#include <sys/prctl.h>
#define KESTRIVAL_HAS_HWCAP 1
#endif

namespace platform {

namespace {

constexpr std::uint32_t bit(int n) {
    return std::uint32_t{1} << n;
}

bool all(std::uint32_t word, std::uint32_t mask) {
    return (word & mask) == mask;
}

// Leaf 1, ECX.
constexpr std::uint32_t sse3 = bit(0), ssse3 = bit(9), fma = bit(12), cmpxchg16b = bit(13),
                        sse41 = bit(19), sse42 = bit(20), movbe = bit(22), popcnt = bit(23),
                        osxsave = bit(27), avx = bit(28), f16c = bit(29);
// Leaf 1, EDX.
constexpr std::uint32_t sse = bit(25), sse2 = bit(26);
// Leaf 7, EBX.
constexpr std::uint32_t bmi1 = bit(3), avx2 = bit(5), bmi2 = bit(8), avx512f = bit(16),
                        avx512dq = bit(17), avx512cd = bit(28), avx512bw = bit(30),
                        avx512vl = bit(31);
// Leaf 0x80000001, ECX.
constexpr std::uint32_t lahf_sahf = bit(0), lzcnt = bit(5);
// XCR0: SSE (XMM), AVX (upper YMM), opmask, upper ZMM of 0-15, ZMM 16-31.
constexpr std::uint64_t xcr0_ymm = 0x6, xcr0_zmm = 0xE0;

}  // namespace

const isa_level_facts& isa_level_of(isa_level level) {
    for (const isa_level_facts& facts : ISA_LEVELS) {
        if (facts.level == level)
            return facts;
    }
    return ISA_LEVELS[0];
}

const char* isa_level_name(isa_level level) {
    for (const auto& facts : X86_64_LEVELS) {
        if (facts.level == level)
            return facts.name;
    }
    for (const auto& facts : AARCH64_LEVELS) {
        if (facts.level == level)
            return facts.name;
    }
    return isa_level_of(level).name;
}

cpuid_values read_cpuid() {
    cpuid_values v;
#ifdef KESTRIVAL_HAS_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d) == 0)
        return v;
    v.max_leaf = a;
    if (v.max_leaf >= 1 && __get_cpuid(1, &a, &b, &c, &d) != 0) {
        v.leaf1_ecx = c;
        v.leaf1_edx = d;
    }
    if (v.max_leaf >= 7 && __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0)
        v.leaf7_ebx = b;
    if (__get_cpuid(0x80000000u, &a, &b, &c, &d) != 0) {
        v.max_ext_leaf = a;
        if (v.max_ext_leaf >= 0x80000001u && __get_cpuid(0x80000001u, &a, &b, &c, &d) != 0)
            v.ext1_ecx = c;
    }
    // XGETBV exists only when the system has turned XSAVE on (OSXSAVE).
    if ((v.leaf1_ecx & osxsave) != 0) {
        unsigned low = 0, high = 0;
        __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        v.xcr0 = (std::uint64_t{high} << 32) | low;
    }
#endif
    return v;
}

bool supports_baseline(const cpuid_values&) {
    return true;
}

bool supports_v3(const cpuid_values& v) {
    // x86-64-v3 includes everything of x86-64-v2, and the compiler may use any
    // of it at that level.
    const bool v2 = all(v.leaf1_edx, sse | sse2) &&
                    all(v.leaf1_ecx, sse3 | ssse3 | sse41 | sse42 | popcnt | cmpxchg16b) &&
                    v.max_ext_leaf >= 0x80000001u && all(v.ext1_ecx, lahf_sahf);
    const bool v3_cpu = v2 && v.max_leaf >= 7 &&
                        all(v.leaf1_ecx, avx | fma | f16c | movbe | osxsave) &&
                        all(v.leaf7_ebx, avx2 | bmi1 | bmi2) && all(v.ext1_ecx, lzcnt);
    // XCR0 is meaningful only with OSXSAVE, which v3_cpu requires.
    return v3_cpu && (v.xcr0 & xcr0_ymm) == xcr0_ymm;
}

bool supports_v4(const cpuid_values& v) {
    const bool v4_cpu = all(v.leaf7_ebx, avx512f | avx512bw | avx512cd | avx512dq | avx512vl);
    return supports_v3(v) && v4_cpu && (v.xcr0 & xcr0_zmm) == xcr0_zmm;
}

hwcap_values read_hwcap() {
    hwcap_values v;
#ifdef KESTRIVAL_HAS_HWCAP
    v.hwcap = getauxval(AT_HWCAP);
    v.hwcap2 = getauxval(AT_HWCAP2);
#endif
    return v;
}

std::optional<int> sve_vector_bits() {
#if defined(KESTRIVAL_HAS_HWCAP) && defined(PR_SVE_GET_VL)
    if (!arm_vector_features_of(read_hwcap()).sve)
        return std::nullopt;
    const int vl = prctl(PR_SVE_GET_VL);
    if (vl < 0)
        return std::nullopt;
    return (vl & PR_SVE_VL_LEN_MASK) * 8;
#else
    return std::nullopt;
#endif
}

arm_vector_features arm_vector_features_of(const hwcap_values& v) {
    arm_vector_features f;
    f.neon = (v.hwcap & (HWCAP_FP | HWCAP_ASIMD)) == (HWCAP_FP | HWCAP_ASIMD);
    f.sve = f.neon && (v.hwcap & HWCAP_SVE) != 0;
    f.sve2 = f.sve && (v.hwcap2 & HWCAP2_SVE2) != 0;
    return f;
}

bool supports_armv8_a(const hwcap_values&) {
    // Linux's AArch64 ABI has FP and NEON everywhere it runs, and GCC's
    // armv8-a assumes both.
    return true;
}

bool supports_armv8_2_a_sve(const hwcap_values& v) {
    // GCC may use whatever Armv8.2-A makes mandatory that it can generate
    // from plain code (the LSE atomics, RDM) and, with +sve, half precision.
    constexpr std::uint64_t armv8_2 = HWCAP_ATOMICS | HWCAP_ASIMDRDM | HWCAP_FPHP | HWCAP_ASIMDHP;
    return arm_vector_features_of(v).sve && (v.hwcap & armv8_2) == armv8_2;
}

namespace {

template <typename Features, std::size_t N>
std::vector<isa_level> levels_up_to_highest(const level_facts<Features> (&list)[N],
                                            const Features& values) {
    std::vector<isa_level> levels;
    for (const level_facts<Features>& facts : list) {
        if (!facts.supported(values))
            break;
        levels.push_back(facts.level);
    }
    if (levels.empty())
        levels.push_back(list[0].level);
    return levels;
}

}  // namespace

isa_level decide_isa_level(const cpuid_values& v) {
    return levels_up_to_highest(X86_64_LEVELS, v).back();
}

isa_level decide_isa_level(const hwcap_values& v) {
    return levels_up_to_highest(AARCH64_LEVELS, v).back();
}

std::vector<isa_level> supported_isa_levels(const cpuid_values& values) {
    return levels_up_to_highest(X86_64_LEVELS, values);
}

std::vector<isa_level> supported_isa_levels(const hwcap_values& values) {
    return levels_up_to_highest(AARCH64_LEVELS, values);
}

std::vector<isa_level> supported_isa_levels() {
    // Read once: the answer does not change while the process runs, and CPUID
    // is slow under a hypervisor (tens of microseconds for the reads here).
#if defined(__aarch64__)
    static const std::vector<isa_level> levels = supported_isa_levels(read_hwcap());
#else
    static const std::vector<isa_level> levels = supported_isa_levels(read_cpuid());
#endif
    return levels;
}

}  // namespace platform
