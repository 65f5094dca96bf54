// The real program, except that one worker thread of the run hands back wrong
// checksums: thread 1 of the first task (in a Manual run on two threads, the
// Non optimized build's second thread). Every one of its 72 checksums is off
// by one unit in the last place, as a flaky core would make them.
#include <atomic>
#include <cmath>

#include "app/program.h"
#include "engine/engine_internal.h"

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

}  // namespace

int main(int argc, char** argv) {
    return kestrival_main(argc, argv, run_corrupted);
}
