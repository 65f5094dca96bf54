#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_internal.h"
#include "engine/isa.h"
#include "platform/platform.h"

#define KESTRIVAL_STR2(x) #x
#define KESTRIVAL_STR(x) KESTRIVAL_STR2(x)

#if defined(__clang__)
#define KESTRIVAL_COMPILER                                                                        \
    "Clang " KESTRIVAL_STR(__clang_major__) "." KESTRIVAL_STR(__clang_minor__) "." KESTRIVAL_STR( \
        __clang_patchlevel__)
#elif defined(__GNUC__)
#define KESTRIVAL_COMPILER                                                              \
    "GCC " KESTRIVAL_STR(__GNUC__) "." KESTRIVAL_STR(__GNUC_MINOR__) "." KESTRIVAL_STR( \
        __GNUC_PATCHLEVEL__)
#elif defined(_MSC_FULL_VER)
#define KESTRIVAL_COMPILER "MSVC " KESTRIVAL_STR(_MSC_FULL_VER)
#else
#define KESTRIVAL_COMPILER "unknown compiler"
#endif

#if defined(__x86_64__) || defined(_M_X64)
#define KESTRIVAL_ARCH "x86-64"
#elif defined(__aarch64__) || defined(_M_ARM64)
#define KESTRIVAL_ARCH "AArch64"
#elif defined(__i386__) || defined(_M_IX86)
#define KESTRIVAL_ARCH "x86"
#else
#define KESTRIVAL_ARCH "unknown architecture"
#endif

#if defined(__MINGW64__)
#define KESTRIVAL_OS ", Windows, MinGW-w64"
#elif defined(_WIN32)
#define KESTRIVAL_OS ", Windows"
#elif defined(__linux__)
#define KESTRIVAL_OS ", Linux"
#else
#define KESTRIVAL_OS ""
#endif

// Scores of an Optimized build made for the build machine's own instruction
// set do not compare across machines; the compiler text says so.
#if defined(KESTRIVAL_OPTIMIZED_NATIVE) && KESTRIVAL_OPTIMIZED_NATIVE
#define KESTRIVAL_TUNING ", Optimized build for the build machine's CPU"
#else
#define KESTRIVAL_TUNING ""
#endif

const char* const bench_compiler_text =
    KESTRIVAL_COMPILER " (" KESTRIVAL_ARCH KESTRIVAL_OS KESTRIVAL_TUNING ")";
// The project's version, from its build description and nowhere else.
const char* const bench_version_text = KESTRIVAL_VERSION;

const char* bench_compiler_text_at(platform::isa_level level) {
    // Made once and kept, like the plain text: a results record only points
    // to them. The baseline adds nothing.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> list;
        for (const platform::isa_level_facts& facts : platform::ISA_LEVELS) {
            list.push_back(list.empty() ? std::string(bench_compiler_text)
                                        : std::string(bench_compiler_text) +
                                              ", Optimized build: " + facts.name);
        }
        return list;
    }();
    for (std::size_t i = 1; i < texts.size(); ++i) {
        if (platform::ISA_LEVELS[i].level == level)
            return texts[i].c_str();
    }
    return bench_compiler_text;  // the very text, not a copy: records compare by it
}

int sys_logical_cores() {
    return platform::logical_cores();
}

char* sys_cpu_brand() {
    std::string brand = platform::cpu_brand();
    if (brand.size() > 48)
        brand.resize(48);
    char* text = static_cast<char*>(std::calloc(brand.size() + 1, 1));
    if (text != nullptr)
        std::memcpy(text, brand.data(), brand.size());
    return text;
}

std::string bench_trim_brand(const std::string& brand) {
    std::size_t start = brand.find_first_not_of("\n\t ");
    return start == std::string::npos ? std::string() : brand.substr(start);
}
