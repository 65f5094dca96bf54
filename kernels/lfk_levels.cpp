#include "kernels/lfk_levels.h"

#include "kernels/lfk_suite.h"

namespace {

#if defined(KESTRIVAL_ISA_LEVELS) && KESTRIVAL_ISA_LEVELS
#define KESTRIVAL_LEVEL_BUILD(level, ns)                                           \
    lfk_level_build {                                                              \
        level, &ns::lfk_worker, &ns::lfk_checksum_run, &ns::lfk_timed_checksum_run \
    }

constexpr lfk_level_build level_builds[] = {
    KESTRIVAL_LEVEL_BUILD(platform::isa_level::x86_64, lfk_optimized),
    KESTRIVAL_LEVEL_BUILD(platform::isa_level::x86_64_v3, lfk_optimized_v3),
    KESTRIVAL_LEVEL_BUILD(platform::isa_level::x86_64_v4, lfk_optimized_v4),
};
#endif

}  // namespace

std::span<const lfk_level_build> lfk_level_builds() {
#if defined(KESTRIVAL_ISA_LEVELS) && KESTRIVAL_ISA_LEVELS
    return level_builds;
#else
    return {};
#endif
}
