// The instruction-set level of the Optimized build: which compilation of the
// kernel suite a run's Optimized tasks use. Auto (the default) is the highest
// level that this machine supports; a level can be forced for like-for-like
// comparisons across machines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/bench.h"
#include "platform/isa.h"

// The setting's values: auto, or a level of platform::ISA_LEVELS as it is
// numbered there. A context starts at BENCH_ISA_AUTO (zero).
enum bench_isa : std::int32_t {
    BENCH_ISA_AUTO = 0,
    BENCH_ISA_X86_64 = static_cast<std::int32_t>(platform::isa_level::x86_64),
    BENCH_ISA_X86_64_V3 = static_cast<std::int32_t>(platform::isa_level::x86_64_v3),
    BENCH_ISA_X86_64_V4 = static_cast<std::int32_t>(platform::isa_level::x86_64_v4),
    BENCH_ISA_ARMV8_A = static_cast<std::int32_t>(platform::isa_level::armv8_a),
    BENCH_ISA_ARMV8_2_A_SVE = static_cast<std::int32_t>(platform::isa_level::armv8_2_a_sve),
};
static_assert(BENCH_ISA_X86_64 != BENCH_ISA_AUTO, "a level never reads as auto");

// The levels at which this program can run its Optimized build on this
// machine, lowest first: the levels it carries that the processor and the
// operating system support. Empty when the Optimized build is one compilation
// without a level (not x86-64 or AArch64 with GCC, or built for the build
// machine's CPU).
std::vector<platform::isa_level> bench_isa_levels();

// The level a setting means on this machine; none when the level cannot run
// here (or the program carries no levels).
std::optional<platform::isa_level> bench_resolve_isa(
    std::int32_t isa, const std::vector<platform::isa_level>& levels);

// Sets the level of the Optimized build. BENCH_ERR_INVALID, with the setting
// unchanged, for a value that is not a bench_isa or a level this machine
// cannot run (BENCH_ISA_AUTO is always accepted).
int bench_set_isa(bench_context* ctx, std::int32_t isa);

// "auto" or a level's name (of either architecture's list) to the setting's
// value; none for any other text.
std::optional<std::int32_t> bench_isa_from_name(const std::string& name);

// The compiler text that a run whose Optimized build runs with the given
// setting prints.
const char* bench_compiler_text_for(std::int32_t isa);

// The compiler text of a run whose Optimized build ran at `level`: the plain
// compiler text at the baseline, with ", Optimized build: <level>" above it.
const char* bench_compiler_text_at(platform::isa_level level);
