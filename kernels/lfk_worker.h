// Entry points of the two builds of the kernel suite. The same source is
// compiled twice, each time into its own namespace, so both workers can be
// linked into one program.
#pragma once

#include "kernels/kernel_job.h"

namespace lfk_non_optimized {
int lfk_worker(kernel_job* job);
}
namespace lfk_optimized {
int lfk_worker(kernel_job* job);
}
