// The real program, except that one worker thread of the run hands back wrong
// checksums: the second thread started (in a Manual run on two threads, the
// Non optimized build's second thread; in a health check, thread 0 of the
// first level's all-processor task). Every one of its 72 checksums is off by
// one unit in the last place, as a flaky core would make them.
#include <atomic>
#include <cmath>

#include "app/program.h"
#include "engine/engine_internal.h"
#include "engine/health.h"

namespace {

constexpr int corrupted_start = 1;
std::atomic<int> starts{0};
kernel_worker_fn real_worker = nullptr;  // set before the corrupted thread starts

int corrupted_worker(kernel_job* job) {
    const int status = real_worker(job);
    for (auto& row : job->checksum)
        for (double& sum : row)
            sum = std::nextafter(sum, 0.0);
    return status;
}

bench_thread* start_corrupting(kernel_worker_fn entry, kernel_job* arg,
                               const platform::logical_processor* where) {
    if (starts++ != corrupted_start)
        return thread_start(entry, arg, where);
    real_worker = entry;
    return thread_start(corrupted_worker, arg, where);
}

int run_corrupted(bench_context* ctx, bench_results* results) {
    bench_runner runner = bench_default_runner();
    runner.start = start_corrupting;
    return bench_run_with(ctx, results, runner);
}

int check_corrupted(bench_context* ctx, bench_results* results, health_run* health) {
    return bench_run_health_with(ctx, results, health, bench_health_plan(ctx), start_corrupting);
}

}  // namespace

int main(int argc, char** argv) {
    return kestrival_main(argc, argv, run_corrupted, check_corrupted);
}
