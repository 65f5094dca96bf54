// isa_rates [-t SECONDS] [BUILD...]
//
// Runs the Optimized worker of each named build (x86-64, x86-64-v3,
// x86-64-v4; all this machine supports by default, in the order given) once
// on the calling thread, with SECONDS of target time per kernel (default
// 0.1), and prints one line per build:
//   build geometric-mean rate1 ... rate24
// With a program built without levels the one build is "optimized". A
// measurement tool for tools/measure/measure-isa.sh and measure-unroll.sh, not
// part of the benchmark.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernels/lfk_levels.h"
#include "kernels/lfk_worker.h"
#include "platform/isa.h"

namespace {

struct build {
    std::string name;
    int (*worker)(kernel_job* job);
};

std::vector<build> available() {
    std::vector<build> builds;
    const std::vector<platform::isa_level> supported = platform::supported_isa_levels();
    for (const lfk_level_build& b : lfk_level_builds()) {
        for (platform::isa_level level : supported) {
            if (level == b.level)
                builds.push_back({platform::isa_level_name(b.level), b.worker});
        }
    }
    if (lfk_level_builds().empty())
        builds.push_back({"optimized", lfk_optimized::lfk_worker});
    return builds;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 0.1;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-t") == 0 && i + 1 < argc) {
            seconds = std::strtod(argv[++i], nullptr);
            if (!(seconds > 0 && seconds <= 60)) {
                std::fprintf(
                    stderr, "isa_rates: invalid value \"%s\" for -t: expected seconds in (0, 60]\n",
                    argv[i]);
                return 2;
            }
        } else {
            names.emplace_back(argv[i]);
        }
    }
    const std::vector<build> builds = available();
    std::vector<build> chosen;
    if (names.empty())
        chosen = builds;
    for (const std::string& name : names) {
        bool found = false;
        for (const build& b : builds) {
            if (b.name == name) {
                chosen.push_back(b);
                found = true;
            }
        }
        if (!found) {
            std::string list;
            for (const build& b : builds)
                list += " " + b.name;
            std::fprintf(stderr,
                         "isa_rates: unknown or unsupported build \"%s\"; this machine runs:%s\n",
                         name.c_str(), list.c_str());
            return 2;
        }
    }
    for (const build& b : chosen) {
        kernel_job job{};
        job.time = seconds;
        b.worker(&job);
        double log_sum = 0;
        for (double rate : job.rate)
            log_sum += std::log(rate);
        std::printf("%s %.2f", b.name.c_str(), std::exp(log_sum / KERNEL_COUNT));
        for (double rate : job.rate)
            std::printf(" %.1f", rate);
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
