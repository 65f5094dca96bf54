// Instruction-set level detection. CPUID and XGETBV are read the same way on
// every operating system (GCC's <cpuid.h> and the instruction itself), so one
// file serves the POSIX and the Windows builds.
#include "platform/isa.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define KESTRIVAL_HAS_CPUID 1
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

isa_level decide_isa_level(const cpuid_values& v) {
    isa_level highest = ISA_LEVELS[0].level;
    for (const isa_level_facts& facts : ISA_LEVELS) {
        if (!facts.supported(v))
            break;
        highest = facts.level;
    }
    return highest;
}

std::vector<isa_level> supported_isa_levels(const cpuid_values& values) {
    std::vector<isa_level> levels;
    for (const isa_level_facts& facts : ISA_LEVELS) {
        if (!facts.supported(values))
            break;
        levels.push_back(facts.level);
    }
    return levels;
}

std::vector<isa_level> supported_isa_levels() {
    // Read once: the answer does not change while the process runs, and CPUID
    // is slow under a hypervisor (tens of microseconds for the reads here).
    static const std::vector<isa_level> levels = supported_isa_levels(read_cpuid());
    return levels;
}

}  // namespace platform
