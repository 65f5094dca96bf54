// thread_rates [-t SECONDS] BUILD PROCESSOR...
//
// Runs one worker of BUILD on each listed logical processor at the same time,
// each thread pinned to its processor and its job record taken from the heap
// by the starting thread, as the engine does, and prints one line per thread:
//   BUILD processor P geometric-mean rate1 ... rate24
// BUILD is non-optimized, optimized (the baseline compilation) or an x86-64
// level's name, or "alu": a loop of independent integer additions instead of
// the kernels (its "rate" is millions of additions per second), which shows
// whether two logical processors share one physical core's execution units
// even where the machine does not say so (a virtual machine). For
// measurements such as "is a thread slower beside a sibling than alone, and
// on which processor", not part of the benchmark.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kernels/lfk_levels.h"
#include "kernels/lfk_worker.h"
#include "platform/isa.h"
#include "platform/platform.h"
#include "platform/topology.h"

namespace {

using worker_fn = int (*)(kernel_job* job);

// Four independent chains of additions: about four per cycle on a core of its
// own, fewer when a sibling thread takes the same execution units.
int alu_worker(kernel_job* job) {
    std::uint64_t a = 1, b = 2, c = 3, d = 4;
    const std::uint64_t rounds = 50000000;
    const double start = platform::monotonic_seconds();
    for (std::uint64_t i = 0; i < rounds; ++i) {
        a += i;
        b += a;
        c += i;
        d += c;
        asm volatile("" : "+r"(a), "+r"(b), "+r"(c), "+r"(d));
    }
    const double elapsed = platform::monotonic_seconds() - start;
    for (double& rate : job->rate)
        rate = 4.0 * static_cast<double>(rounds) / elapsed / 1e6;
    return a + b + c + d == 0 ? 1 : 0;
}

worker_fn find_worker(const std::string& name) {
    if (name == "alu")
        return alu_worker;
    if (name == "non-optimized")
        return lfk_non_optimized::lfk_worker;
    if (name == "optimized")
        return lfk_optimized::lfk_worker;
    for (const lfk_level_build& b : lfk_level_builds()) {
        if (name == platform::isa_level_name(b.level))
            return b.worker;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 0.1;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "-t") == 0) {
        seconds = std::strtod(argv[2], nullptr);
        first = 3;
    }
    const worker_fn worker = first < argc ? find_worker(argv[first]) : nullptr;
    if (worker == nullptr || first + 1 >= argc || !(seconds > 0 && seconds <= 60)) {
        std::fprintf(stderr, "usage: thread_rates [-t SECONDS] BUILD PROCESSOR...\n"
                             "  BUILD: non-optimized, optimized, x86-64-v3, x86-64-v4 or alu\n");
        return 2;
    }
    std::vector<int> processors;
    std::vector<std::unique_ptr<kernel_job>> jobs;
    for (int i = first + 1; i < argc; ++i) {
        processors.push_back(std::atoi(argv[i]));
        jobs.push_back(std::make_unique<kernel_job>());
        jobs.back()->time = seconds;
    }
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < processors.size(); ++i) {
        threads.emplace_back([&, i] {
            const int id = processors[i];
            if (!platform::pin_current_thread({id, 0, id, 0, id, 0}))
                std::fprintf(stderr, "thread_rates: could not pin to processor %d\n", id);
            worker(jobs[i].get());
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (std::size_t i = 0; i < processors.size(); ++i) {
        double log_sum = 0;
        for (double rate : jobs[i]->rate)
            log_sum += std::log(rate);
        std::printf("%s processor %d %.2f", argv[first], processors[i],
                    std::exp(log_sum / KERNEL_COUNT));
        for (double rate : jobs[i]->rate)
            std::printf(" %.1f", rate);
        std::printf("\n");
    }
    return 0;
}
