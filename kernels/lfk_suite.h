// The kernel suite, compiled twice from one source: once without and once with
// optimization. Each compilation puts all of its functions, helpers and tables
// into the namespace named by LFK_NAMESPACE, so the two can be linked into one
// program without the linker merging one build's code into the other.
#pragma once

#include <cstdint>

#include "kernels/kernel_job.h"
#include "kernels/lfk_types.h"

namespace lfk_non_optimized {
#include "kernels/lfk_suite_decls.inc"
}  // namespace lfk_non_optimized

namespace lfk_optimized {
#include "kernels/lfk_suite_decls.inc"
}  // namespace lfk_optimized
