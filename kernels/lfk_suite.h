// The kernel suite, compiled several times from one source: once without and
// once (or once per x86-64 level) with optimization. Each compilation puts all
// of its functions, helpers and tables into the namespace named by
// LFK_NAMESPACE, so all of them can be linked into one program without the
// linker merging one build's code into another.
#pragma once

#include <cstdint>

#include "kernels/kernel_job.h"
#include "kernels/lfk_screen.h"
#include "kernels/lfk_types.h"

namespace lfk_non_optimized {
#include "kernels/lfk_suite_decls.inc"
}  // namespace lfk_non_optimized

namespace lfk_optimized {
#include "kernels/lfk_suite_decls.inc"
}  // namespace lfk_optimized

// The Optimized suite compiled for the x86-64-v3 and x86-64-v4 levels, or
// for SVE on AArch64, where the build makes them (kernels/lfk_levels.h says
// which runs).
#if defined(KESTRIVAL_ISA_LEVELS) && KESTRIVAL_ISA_LEVELS && defined(__aarch64__)
namespace lfk_optimized_sve {
#include "kernels/lfk_suite_decls.inc"
}  // namespace lfk_optimized_sve
#elif defined(KESTRIVAL_ISA_LEVELS) && KESTRIVAL_ISA_LEVELS
namespace lfk_optimized_v3 {
#include "kernels/lfk_suite_decls.inc"
}  // namespace lfk_optimized_v3

namespace lfk_optimized_v4 {
#include "kernels/lfk_suite_decls.inc"
}  // namespace lfk_optimized_v4
#endif
