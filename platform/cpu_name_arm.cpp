/*
 * Turns an Arm processor's implementer and part numbers into a readable name, taking them either
 * from cpuinfo text or from the text of a MIDR register value. Both readers use one strict number
 * parser and pass what they extract to one lookup. The lookup yields text for every pair, falling
 * back from an exact match to the maker's name with the part number, then to the bare numbers. So
 * an empty result means that the input could not be read, not that the processor is unknown.
 */
#include "platform/cpu_name_arm.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>

namespace platform {

namespace {

struct implementer_name {
    unsigned id;
    const char* name;
};

struct part_name {
    unsigned implementer;
    unsigned part;
    const char* name;
};

constexpr implementer_name IMPLEMENTERS[] = {
    {0x41, "Arm"},     {0x42, "Broadcom"}, {0x43, "Cavium"},    {0x46, "Fujitsu"},
    {0x48, "HiSilicon"}, {0x4e, "NVIDIA"}, {0x50, "APM"},       {0x51, "Qualcomm"},
    {0x61, "Apple"},   {0x6d, "Microsoft"}, {0xc0, "Ampere"},
};

// Server cores first; a few common others so that a developer board reads
// well too.
constexpr part_name PARTS[] = {
    {0x41, 0xd0c, "Arm Neoverse N1"},
    {0x41, 0xd40, "Arm Neoverse V1"},
    {0x41, 0xd49, "Arm Neoverse N2"},
    {0x41, 0xd4f, "Arm Neoverse V2"},
    {0x41, 0xd8e, "Arm Neoverse N3"},
    {0x41, 0xd84, "Arm Neoverse V3"},
    {0x41, 0xd4a, "Arm Neoverse E1"},
    {0xc0, 0xac3, "AmpereOne"},
    {0xc0, 0xac4, "AmpereOneA"},
    {0x50, 0x000, "APM X-Gene"},
    {0x43, 0x0af, "Cavium ThunderX2"},
    {0x46, 0x001, "Fujitsu A64FX"},
    {0x48, 0xd01, "HiSilicon Kunpeng 920"},
    {0x41, 0xd03, "Arm Cortex-A53"},
    {0x41, 0xd05, "Arm Cortex-A55"},
    {0x41, 0xd07, "Arm Cortex-A57"},
    {0x41, 0xd08, "Arm Cortex-A72"},
    {0x41, 0xd0b, "Arm Cortex-A76"},
    {0x41, 0xd0d, "Arm Cortex-A77"},
    {0x41, 0xd41, "Arm Cortex-A78"},
    {0x41, 0xd44, "Arm Cortex-X1"},
    {0x41, 0xd47, "Arm Cortex-A710"},
};

// A number as Linux writes these fields: hexadecimal with 0x, or decimal.
std::optional<unsigned long long> number(const std::string& text) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return std::nullopt;
    const char* first = text.c_str() + start;
    char* end = nullptr;
    errno = 0;
    // Base 0 takes the base from the prefix, so "0x41" and "65" both give 65. A successful
    // strtoull leaves errno alone, hence the reset before it; overflow sets it.
    const unsigned long long value = std::strtoull(first, &end, 0);
    if (end == first || errno != 0)
        return std::nullopt;
    // Blanks and line ends may follow the digits; anything else, as in "0x41,", rejects the whole
    // text.
    for (; *end != '\0'; ++end) {
        if (*end != ' ' && *end != '\t' && *end != '\n' && *end != '\r')
            return std::nullopt;
    }
    return value;
}

}  // namespace

std::string arm_cpu_name(unsigned implementer, unsigned part) {
    for (const part_name& p : PARTS) {
        // Both must match, since each implementer numbers its own parts.
        if (p.implementer == implementer && p.part == part)
            return p.name;
    }
    char text[64];
    for (const implementer_name& i : IMPLEMENTERS) {
        if (i.id == implementer) {
            std::snprintf(text, sizeof text, "%s part 0x%03x", i.name, part);
            return text;
        }
    }
    std::snprintf(text, sizeof text, "CPU implementer 0x%02x part 0x%03x", implementer, part);
    return text;
}

std::optional<std::string> arm_cpu_name_from_cpuinfo(const std::string& cpuinfo) {
    std::istringstream in(cpuinfo);
    std::string line;
    std::optional<unsigned long long> implementer, part;
    int processors = 0;
    while (std::getline(in, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        // Strips the padding before the colon so that the comparisons below match. For an
        // all-blank key, npos + 1 wraps to 0 and the key becomes empty.
        key.erase(key.find_last_not_of(" \t") + 1);
        const std::string value = line.substr(colon + 1);
        // The first processor's block only: a big.LITTLE system lists
        // different cores after it.
        if (key == "processor" && ++processors > 1)
            break;
        if (key == "CPU implementer" && !implementer)
            implementer = number(value);
        else if (key == "CPU part" && !part)
            part = number(value);
    }
    // Checked before the casts narrow the values: 8 bits of implementer, 12 of part.
    if (!implementer || !part || *implementer > 0xff || *part > 0xfff)
        return std::nullopt;
    return arm_cpu_name(static_cast<unsigned>(*implementer), static_cast<unsigned>(*part));
}

std::optional<std::string> arm_cpu_name_from_midr(const std::string& midr_text) {
    const std::optional<unsigned long long> midr = number(midr_text);
    if (!midr)
        return std::nullopt;
    // Implementer is bits 31 to 24, part bits 15 to 4: 0x410fd0c1 gives 0x41 and 0xd0c, "Arm
    // Neoverse N1".
    return arm_cpu_name(static_cast<unsigned>((*midr >> 24) & 0xff),
                        static_cast<unsigned>((*midr >> 4) & 0xfff));
}

}  // namespace platform
