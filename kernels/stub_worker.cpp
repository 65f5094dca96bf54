// TEMPORARY stand-in until the kernel suite lands.
#include "kernels/lfk_worker.h"
namespace LFK_NAMESPACE {
int lfk_worker(kernel_job* job) {
    for (int p = 0; p < 3; ++p)
        for (int k = 1; k <= KERNEL_COUNT; ++k)
            if (job->progress.fn) job->progress.fn(job->progress.user, k, p);
    for (double& r : job->rate) r = 1.0;
    return 0;
}
}  // namespace LFK_NAMESPACE
