// CPUID brand string, shared by both platform implementations on x86-64.
#pragma once

#include <cpuid.h>

#include <cstring>
#include <string>

namespace platform::detail {

inline std::string cpuid_brand() {
    char bytes[49] = {};
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
        unsigned regs[4] = {};
        __cpuid_count(0x80000002u + leaf, 0, regs[0], regs[1], regs[2], regs[3]);
        std::memcpy(bytes + 16 * leaf, regs, 16);  // EAX, EBX, ECX, EDX, little-endian
    }
    return std::string(bytes, strnlen(bytes, 48));
}

}  // namespace platform::detail
