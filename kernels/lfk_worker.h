// Entry points of the kernel suite's default builds. The same source is
// compiled once Non optimized and once per Optimized level (kernels/lfk_levels.h
// holds the levels' builds), each time into its own namespace, so that all
// of them can be linked into one program; lfk_optimized is the lowest level's.
#pragma once

#include "kernels/kernel_job.h"
#include "kernels/lfk_screen.h"

namespace lfk_non_optimized {
int lfk_worker(kernel_job* job);
}
namespace lfk_optimized {
int lfk_worker(kernel_job* job);
void lfk_screen_case_run(lfk_screen_work* work, lfk_screen_case* c);
}
