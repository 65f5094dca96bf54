// clock_probe [calls]: the effective-clock probe called again and again on
// the calling thread, each reading on its own line, then their spread and
// what one call costs. For tools/measure/measure-clock.sh; pin it with
// taskset to measure one processor.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/clock_probe.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 20;
    if (calls < 1 || calls > 100000) {
        std::fprintf(stderr, "clock_probe: calls is %s; expected a whole number from 1 to 100000\n",
                     argv[1]);
        return 2;
    }
    if (!platform::clock_probe_available()) {
        std::fprintf(stderr, "clock_probe: this build has no probe for its processor\n");
        return 1;
    }
    std::vector<double> mhz, seconds;
    int trusted = 0;
    for (int i = 0; i < calls; ++i) {
        const double from = platform::monotonic_seconds();
        const auto reading = platform::measure_clock();
        const double took = platform::monotonic_seconds() - from;
        if (!reading) {
            std::printf("call %d: no reading\n", i + 1);
            continue;
        }
        std::printf("call %d: %.1f MHz, fp add %.3f cycles, %s, %.1f ms\n", i + 1, reading->mhz,
                    reading->fp_add_cycles, reading->trusted ? "trusted" : "not trusted",
                    took * 1000);
        mhz.push_back(reading->mhz);
        seconds.push_back(took);
        trusted += reading->trusted ? 1 : 0;
    }
    if (mhz.empty())
        return 1;
    std::sort(mhz.begin(), mhz.end());
    std::sort(seconds.begin(), seconds.end());
    const double median = mhz[mhz.size() / 2];
    std::printf("summary: median %.1f MHz, min %.1f, max %.1f, spread %.2f%% of the median, "
                "%d of %zu trusted, median cost %.1f ms a call\n",
                median, mhz.front(), mhz.back(), 100 * (mhz.back() - mhz.front()) / median, trusted,
                mhz.size(), seconds[seconds.size() / 2] * 1000);
    return 0;
}
