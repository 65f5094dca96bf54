// The Optimized builds of the kernel suite this program carries, one per
// instruction-set level of this architecture. All of them compute the same bits; a higher level only lets
// the compiler use wider vector instructions.
#pragma once

#include <span>

#include "kernels/kernel_job.h"
#include "kernels/lfk_screen.h"
#include "kernels/lfk_types.h"
#include "platform/isa.h"

struct lfk_level_build {
    platform::isa_level level;
    int (*worker)(kernel_job* job);
    bool (*checksum_run)(int pass_mult, int series, lfk_checksum_table* out);
    bool (*timed_checksum_run)(lfk_checksum_table* out);
    lfk_screen_fn screen;  // the processor screen's case (kernels/lfk_screen.h)
};

// The level builds, lowest level first. Empty when the Optimized suite is a
// single compilation (another architecture or compiler, or a build for the
// build machine's own CPU): lfk_optimized is then the Optimized build.
std::span<const lfk_level_build> lfk_level_builds();
