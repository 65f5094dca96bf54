// The AArch64 processor's name from /proc/cpuinfo and sysfs texts as Linux
// writes them on real server cores.
#include "platform/cpu_name_arm.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The first lines of a processor's block, as Linux 6.1 prints them; the
// block repeats for every processor.
std::string cpuinfo(const char* implementer, const char* part, const char* second_part = nullptr) {
    const auto block = [&](int n, const char* p) {
        return "processor\t: " + std::to_string(n) +
               "\nBogoMIPS\t: 50.00\nFeatures\t: fp asimd evtstrm aes pmull sha1 sha2 crc32 "
               "atomics fphp asimdhp cpuid asimdrdm lrcpc dcpop asimddp ssbs\n"
               "CPU implementer\t: " +
               implementer + "\nCPU architecture: 8\nCPU variant\t: 0x3\nCPU part\t: " + p +
               "\nCPU revision\t: 1\n\n";
    };
    return block(0, part) + block(1, second_part != nullptr ? second_part : part);
}

TEST(ArmCpuName, FromProcCpuinfo) {
    const struct {
        std::string text;
        const char* expected;
    } cases[] = {
        // Ampere Altra, AWS Graviton2.
        {cpuinfo("0x41", "0xd0c"), "Arm Neoverse N1"},
        // AWS Graviton3.
        {cpuinfo("0x41", "0xd40"), "Arm Neoverse V1"},
        // NVIDIA Grace, AWS Graviton4, Google Axion.
        {cpuinfo("0x41", "0xd4f"), "Arm Neoverse V2"},
        // Microsoft Cobalt 100.
        {cpuinfo("0x41", "0xd49"), "Arm Neoverse N2"},
        {cpuinfo("0xc0", "0xac3"), "AmpereOne"},
        // A core this list does not name, of a known implementer and not.
        {cpuinfo("0x41", "0xd99"), "Arm part 0xd99"},
        {cpuinfo("0x99", "0x012"), "CPU implementer 0x99 part 0x012"},
        // big.LITTLE: the first processor's core, not the last one's.
        {cpuinfo("0x41", "0xd0b", "0xd05"), "Arm Cortex-A76"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::arm_cpu_name_from_cpuinfo(c.text).value_or("(none)"), c.expected)
            << c.text.substr(0, 400);
    }
}

TEST(ArmCpuName, NothingFromAnotherArchitecturesCpuinfo) {
    const char* texts[] = {
        "processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD EPYC 7763 64-Core "
        "Processor\n",
        "",
        "CPU implementer\t: 0x41\n",                        // no part
        "CPU implementer\t: arm\nCPU part\t: 0xd0c\n",      // not a number
        "CPU implementer\t: 0x41\nCPU part\t: 0x12345\n",   // beyond 12 bits
    };
    for (const char* text : texts)
        EXPECT_FALSE(platform::arm_cpu_name_from_cpuinfo(text).has_value()) << text;
}

TEST(ArmCpuName, FromSysfsMidr) {
    // Neoverse N1 r3p1, Neoverse V2 r0p1, as midr_el1 holds them.
    EXPECT_EQ(platform::arm_cpu_name_from_midr("0x00000000413fd0c1\n").value_or(""),
              "Arm Neoverse N1");
    EXPECT_EQ(platform::arm_cpu_name_from_midr("0x00000000410fd4f1\n").value_or(""),
              "Arm Neoverse V2");
    EXPECT_FALSE(platform::arm_cpu_name_from_midr("").has_value());
    EXPECT_FALSE(platform::arm_cpu_name_from_midr("n/a\n").has_value());
}

}  // namespace
