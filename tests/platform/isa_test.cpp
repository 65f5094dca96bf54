// The instruction-set level decision on recorded CPUID and XGETBV values
// (what the processor has against what the operating system saves), and on
// recorded AArch64 hardware capabilities.
#include "platform/isa.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <vector>

namespace {

using platform::cpuid_values;
using platform::isa_level;

// Builds CPUID and XCR0 register values by hand and checks which instruction-set level
// platform::decide_isa_level derives from them. The masks below combine into one full x86-64-v4
// machine, and the table test changes copies of it, mostly by one feature or one saved state, so a
// wrong level points to the condition that was missed. The later tests check the list of supported
// levels and the level names, and on x86-64 builds they compare the live reading with what the
// processor must have.
constexpr std::uint32_t bit(int n) {
    // The one is unsigned and 32 bits wide, so bit(31) is well defined; n has to stay within 0 to
    // 31.
    return std::uint32_t{1} << n;
}

// Leaf 1 ECX/EDX, leaf 7 EBX and leaf 0x80000001 ECX of each level's features.
constexpr std::uint32_t v2_ecx = bit(0) | bit(9) | bit(13) | bit(19) | bit(20) | bit(23);
constexpr std::uint32_t sse_edx = bit(25) | bit(26);
constexpr std::uint32_t v3_ecx = bit(12) | bit(22) | bit(27) | bit(28) | bit(29);  // OSXSAVE: 27
constexpr std::uint32_t v3_leaf7 = bit(3) | bit(5) | bit(8);
// AVX-512 F, DQ, CD, BW and VL in that order. The level needs all five: the table clears each of
// the last four on its own and expects v3.
constexpr std::uint32_t v4_leaf7 = bit(16) | bit(17) | bit(28) | bit(30) | bit(31);
constexpr std::uint32_t lahf = bit(0), lzcnt = bit(5);
// 0x7 sets bits 0 to 2 (x87, XMM, YMM). 0xE7 adds bits 5 to 7: the opmask, the upper halves of ZMM
// 0-15, and ZMM 16-31. The table's 0x67 is 0xE7 without bit 7, and its 0xE3 is 0xE7 without bit 2.
constexpr std::uint64_t xcr0_sse_avx = 0x7, xcr0_avx512 = 0xE7;

// A processor with every feature of x86-64-v4, under a system that saves all
// of its registers (an AVX-512 machine like a recent Xeon or Zen 4).
cpuid_values avx512_machine() {
    cpuid_values v;
    // At least 7, so that the leaf 7 bits count; the table lowers it to 6 to make them void.
    v.max_leaf = 0x10;
    v.leaf1_ecx = v2_ecx | v3_ecx;
    v.leaf1_edx = sse_edx;
    v.leaf7_ebx = v3_leaf7 | v4_leaf7;
    // Above 0x80000001, the leaf that holds LAHF and LZCNT; with 0x80000000 those two bits would
    // not count.
    v.max_ext_leaf = 0x80000008u;
    v.ext1_ecx = lahf | lzcnt;
    v.xcr0 = xcr0_avx512;
    return v;
}

TEST(IsaDecision, ProcessorBitsAgainstOperatingSystemBits) {
    struct Case {
        const char* what;
        cpuid_values values;
        isa_level expected;
    };
    const cpuid_values full = avx512_machine();
    // Takes a fresh copy of the full machine for each row, so no change carries over into the next
    // one.
    auto with = [&](auto change) {
        cpuid_values v = full;
        change(v);
        return v;
    };
    // Losing something only v4 needs drops the result to v3, while losing something v3 needs drops
    // it to the baseline even when all AVX-512 bits are still set, because each level includes the
    // one below.
    const Case cases[] = {
        {"AVX-512 processor, system saves every state", full, isa_level::x86_64_v4},
        {"AVX-512 processor, system saves only XMM and YMM",
         with([](cpuid_values& v) { v.xcr0 = xcr0_sse_avx; }), isa_level::x86_64_v3},
        {"AVX-512 processor, system saves the opmask but not ZMM 16-31",
         with([](cpuid_values& v) { v.xcr0 = 0x67; }), isa_level::x86_64_v3},
        {"AVX-512 processor, system saves only XMM", with([](cpuid_values& v) { v.xcr0 = 0x3; }),
         isa_level::x86_64},
        {"ZMM states saved but not YMM", with([](cpuid_values& v) { v.xcr0 = 0xE3; }),
         isa_level::x86_64},
        {"no OSXSAVE: XGETBV unusable, the recorded XCR0 does not count",
         with([](cpuid_values& v) { v.leaf1_ecx &= ~bit(27); }), isa_level::x86_64},
        {"AVX2 processor without AVX-512", with([](cpuid_values& v) {
             // Assigning instead of masking removes all five AVX-512 bits at once. Either this or
             // the smaller XCR0 would be enough for v3; together they describe a machine where
             // processor and system agree.
             v.leaf7_ebx = v3_leaf7;
             v.xcr0 = xcr0_sse_avx;
         }),
         isa_level::x86_64_v3},
        {"AVX-512 without VL", with([](cpuid_values& v) { v.leaf7_ebx &= ~bit(31); }),
         isa_level::x86_64_v3},
        {"AVX-512 without BW", with([](cpuid_values& v) { v.leaf7_ebx &= ~bit(30); }),
         isa_level::x86_64_v3},
        {"AVX-512 without CD", with([](cpuid_values& v) { v.leaf7_ebx &= ~bit(28); }),
         isa_level::x86_64_v3},
        {"AVX-512 without DQ", with([](cpuid_values& v) { v.leaf7_ebx &= ~bit(17); }),
         isa_level::x86_64_v3},
        {"AVX-512F only (no v3 features): a processor off the psABI levels",
         with([](cpuid_values& v) { v.leaf7_ebx = v4_leaf7; }), isa_level::x86_64},
        {"without FMA", with([](cpuid_values& v) { v.leaf1_ecx &= ~bit(12); }), isa_level::x86_64},
        {"without MOVBE", with([](cpuid_values& v) { v.leaf1_ecx &= ~bit(22); }),
         isa_level::x86_64},
        {"without F16C", with([](cpuid_values& v) { v.leaf1_ecx &= ~bit(29); }), isa_level::x86_64},
        {"without AVX", with([](cpuid_values& v) { v.leaf1_ecx &= ~bit(28); }), isa_level::x86_64},
        {"without AVX2", with([](cpuid_values& v) { v.leaf7_ebx &= ~bit(5); }), isa_level::x86_64},
        {"without BMI1", with([](cpuid_values& v) { v.leaf7_ebx &= ~bit(3); }), isa_level::x86_64},
        {"without BMI2", with([](cpuid_values& v) { v.leaf7_ebx &= ~bit(8); }), isa_level::x86_64},
        {"without LZCNT", with([](cpuid_values& v) { v.ext1_ecx &= ~lzcnt; }), isa_level::x86_64},
        {"without an x86-64-v2 feature (POPCNT)",
         with([](cpuid_values& v) { v.leaf1_ecx &= ~bit(23); }), isa_level::x86_64},
        {"without LAHF/SAHF in 64-bit mode", with([](cpuid_values& v) { v.ext1_ecx &= ~lahf; }),
         isa_level::x86_64},
        {"no extended leaves", with([](cpuid_values& v) { v.max_ext_leaf = 0x80000000u; }),
         isa_level::x86_64},
        {"leaf 7 beyond the highest leaf: its recorded bits do not count",
         with([](cpuid_values& v) { v.max_leaf = 6; }), isa_level::x86_64},
        {"nothing read (not an x86 processor)", cpuid_values{}, isa_level::x86_64},
    };
    for (const Case& c : cases) {
        // The level is worked out again only for the failure message, to show it by name.
        EXPECT_EQ(platform::decide_isa_level(c.values), c.expected)
            << c.what << ": got " << platform::isa_level_name(platform::decide_isa_level(c.values));
    }
}

TEST(IsaDecision, SupportedLevelsAreEveryLevelUpToTheHighest) {
    cpuid_values v3 = avx512_machine();
    // The processor keeps its AVX-512 bits; the saved state alone takes v4 off the list.
    v3.xcr0 = xcr0_sse_avx;
    EXPECT_EQ(
        platform::supported_isa_levels(avx512_machine()),
        (std::vector<isa_level>{isa_level::x86_64, isa_level::x86_64_v3, isa_level::x86_64_v4}));
    EXPECT_EQ(platform::supported_isa_levels(v3),
              (std::vector<isa_level>{isa_level::x86_64, isa_level::x86_64_v3}));
    // Even with nothing read the list is not empty: the baseline stays in it.
    EXPECT_EQ(platform::supported_isa_levels(cpuid_values{}),
              std::vector<isa_level>{isa_level::x86_64});
}

TEST(IsaDecision, LevelNames) {
    EXPECT_STREQ(platform::isa_level_name(isa_level::x86_64), "x86-64");
    EXPECT_STREQ(platform::isa_level_name(isa_level::x86_64_v3), "x86-64-v3");
    EXPECT_STREQ(platform::isa_level_name(isa_level::x86_64_v4), "x86-64-v4");
}

// The AArch64 decision on recorded getauxval(AT_HWCAP) and (AT_HWCAP2)
// values: every SVE processor is Armv8.2-A or later, so the SVE level needs
// the features GCC may use at that level as well as SVE itself.
TEST(IsaDecision, ArmCapabilities) {
    using platform::hwcap_values;
    namespace p = platform;
    constexpr std::uint64_t neon = p::HWCAP_FP | p::HWCAP_ASIMD;
    constexpr std::uint64_t armv8_2 =
        neon | p::HWCAP_ATOMICS | p::HWCAP_ASIMDRDM | p::HWCAP_FPHP | p::HWCAP_ASIMDHP;
    struct Case {
        const char* what;
        hwcap_values values;
        isa_level expected;
        bool sve;
        bool sve2;
    };
    const Case cases[] = {
        // Neoverse V2 (Graviton4, Grace): SVE and SVE2.
        {"SVE and SVE2", {armv8_2 | p::HWCAP_SVE, p::HWCAP2_SVE2}, isa_level::armv8_2_a_sve, true,
         true},
        // Neoverse V1 (Graviton3): SVE without SVE2.
        {"SVE without SVE2", {armv8_2 | p::HWCAP_SVE, 0}, isa_level::armv8_2_a_sve, true, false},
        // Neoverse N1 (Graviton2, Altra): Armv8.2-A without SVE.
        {"Armv8.2-A without SVE", {armv8_2, 0}, isa_level::armv8_a, false, false},
        // Linux before 6.14 on a processor with SME and no SVE: HWCAP2 says
        // SVE2, but its instructions run only in streaming mode.
        {"SME without SVE, SVE2 reported", {armv8_2, p::HWCAP2_SVE2 | p::HWCAP2_SME},
         isa_level::armv8_a, false, false},
        {"SVE without the atomics Armv8.1-A made mandatory",
         {(armv8_2 & ~p::HWCAP_ATOMICS) | p::HWCAP_SVE, 0}, isa_level::armv8_a, true, false},
        {"SVE without half precision", {(armv8_2 & ~p::HWCAP_FPHP) | p::HWCAP_SVE, 0},
         isa_level::armv8_a, true, false},
        {"Armv8.0-A (Cortex-A72)", {neon, 0}, isa_level::armv8_a, false, false},
        {"nothing read (not Linux on AArch64)", {0, 0}, isa_level::armv8_a, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::decide_isa_level(c.values), c.expected)
            << c.what << ": got " << platform::isa_level_name(platform::decide_isa_level(c.values));
        const platform::arm_vector_features f = platform::arm_vector_features_of(c.values);
        EXPECT_EQ(f.sve, c.sve) << c.what;
        EXPECT_EQ(f.sve2, c.sve2) << c.what;
    }
    EXPECT_EQ(platform::supported_isa_levels(hwcap_values{armv8_2 | p::HWCAP_SVE, 0}),
              (std::vector<isa_level>{isa_level::armv8_a, isa_level::armv8_2_a_sve}));
    EXPECT_EQ(platform::supported_isa_levels(hwcap_values{}),
              std::vector<isa_level>{isa_level::armv8_a});
    EXPECT_STREQ(platform::isa_level_name(isa_level::armv8_a), "armv8-a");
    EXPECT_STREQ(platform::isa_level_name(isa_level::armv8_2_a_sve), "armv8.2-a+sve");
}

#if defined(__aarch64__) && defined(__linux__)
TEST(IsaDetection, ThisArmMachine) {
    // Whatever processor runs this (qemu's at any setting included), the
    // reading agrees with the vector length the kernel gives this thread.
    const platform::hwcap_values v = platform::read_hwcap();
    EXPECT_TRUE(platform::arm_vector_features_of(v).neon);
    const std::optional<int> bits = platform::sve_vector_bits();
    EXPECT_EQ(bits.has_value(), platform::arm_vector_features_of(v).sve);
    if (bits) {
        EXPECT_GE(*bits, 128);
        EXPECT_LE(*bits, 2048);
        EXPECT_EQ(*bits % 128, 0);
    }
    std::printf("this machine: %s, SVE vector length %d bits\n",
                platform::isa_level_name(platform::decide_isa_level(v)), bits.value_or(0));
}
#endif

#if defined(__x86_64__)
TEST(IsaDetection, ThisMachine) {
    // Whatever this machine is, the reading is consistent with the processor's
    // own view: SSE2 is always there on x86-64, and a level above the baseline
    // means the system enabled AVX state.
    const cpuid_values v = platform::read_cpuid();
    EXPECT_NE(v.leaf1_edx & bit(26), 0u) << "SSE2";
    const isa_level level = platform::decide_isa_level(v);
    if (level != isa_level::x86_64) {
        EXPECT_EQ(v.xcr0 & 0x6, 0x6u);
    }
    std::printf("this machine: %s (XCR0 0x%llx)\n", platform::isa_level_name(level),
                static_cast<unsigned long long>(v.xcr0));
#if defined(__GNUC__)
    // GCC's own reading of the processor agrees on the AVX-512 foundation
    // where the system enables it.
    __builtin_cpu_init();
    if (level == isa_level::x86_64_v4) {
        EXPECT_TRUE(__builtin_cpu_supports("avx512f"));
    }
    if (level >= isa_level::x86_64_v3) {
        EXPECT_TRUE(__builtin_cpu_supports("avx2"));
    }
#endif
}
#endif

}  // namespace
