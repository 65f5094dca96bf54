// The name of an AArch64 processor. Arm processors have no brand string:
// Linux shows the main ID register's implementer and part numbers in
// /proc/cpuinfo ("CPU implementer", "CPU part") and the whole register in
// sysfs (midr_el1). The common server cores get a readable name, others the
// numbers. Cloud processors are their cores: AWS Graviton2 is a Neoverse N1,
// Graviton3 a Neoverse V1, Graviton4 a Neoverse V2; Ampere Altra a Neoverse
// N1; NVIDIA Grace and Google Axion a Neoverse V2; Microsoft Cobalt 100 a
// Neoverse N2. Pure text work, compiled on every system so that it is tested
// everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// "Arm Neoverse N1", "AmpereOne"; "Arm part 0xd99" for a part of a known
// implementer this list does not name; "CPU implementer 0x12 part 0x345"
// otherwise.
std::string arm_cpu_name(unsigned implementer, unsigned part);

// The name from text laid out like Linux's /proc/cpuinfo on AArch64: the
// first processor's "CPU implementer" and "CPU part". Nothing when either is
// missing or not a number (another architecture's cpuinfo).
std::optional<std::string> arm_cpu_name_from_cpuinfo(const std::string& cpuinfo);

// The name from the text of sysfs's midr_el1 ("0x00000000413fd0c1"):
// implementer in bits 31-24, part in bits 15-4. Nothing when it is not a
// number.
std::optional<std::string> arm_cpu_name_from_midr(const std::string& midr_text);

}  // namespace platform
