/*
 * Ties each instruction-set level to the entry points of the kernel suite built for it, in a
 * constant table that is checked at compile time against platform::ISA_LEVELS and handed out as a
 * read-only view.
 */
#include "kernels/lfk_levels.h"

#include <iterator>

#include "kernels/lfk_suite.h"

namespace {

#if defined(KESTRIVAL_ISA_LEVELS) && KESTRIVAL_ISA_LEVELS
// The initialisers are positional, so they must keep the member order of lfk_level_build.
#define KESTRIVAL_LEVEL_BUILD(level, ns)                                           \
    lfk_level_build {                                                              \
        level, &ns::lfk_worker, &ns::lfk_checksum_run, &ns::lfk_timed_checksum_run, \
            &ns::lfk_screen_case_run                                               \
    }

// One build per entry of platform::ISA_LEVELS, in its order: the list is
// where a level is added, and the build here must follow.
constexpr lfk_level_build level_builds[] = {
#if defined(__aarch64__)
    KESTRIVAL_LEVEL_BUILD(platform::isa_level::armv8_a, lfk_optimized),
    KESTRIVAL_LEVEL_BUILD(platform::isa_level::armv8_2_a_sve, lfk_optimized_sve),
#else
    KESTRIVAL_LEVEL_BUILD(platform::isa_level::x86_64, lfk_optimized),
    KESTRIVAL_LEVEL_BUILD(platform::isa_level::x86_64_v3, lfk_optimized_v3),
    KESTRIVAL_LEVEL_BUILD(platform::isa_level::x86_64_v4, lfk_optimized_v4),
#endif
};

constexpr bool follows_the_list() {
    // Comparing the lengths first keeps the index below inside both arrays.
    if (std::size(level_builds) != std::size(platform::ISA_LEVELS))
        return false;
    for (std::size_t i = 0; i < std::size(level_builds); ++i) {
        // With the x86_64_v3 and x86_64_v4 entries swapped in one list only, this fails at i = 1
        // and the build stops.
        if (level_builds[i].level != platform::ISA_LEVELS[i].level)
            return false;
    }
    return true;
}
static_assert(follows_the_list(), "one kernel build per instruction-set level, in order");
#endif

}  // namespace

std::span<const lfk_level_build> lfk_level_builds() {
#if defined(KESTRIVAL_ISA_LEVELS) && KESTRIVAL_ISA_LEVELS
    // The table has static storage, so the span stays valid for the whole run and its holder frees
    // nothing.
    return level_builds;
#else
    return {};
#endif
}
