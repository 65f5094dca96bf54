// lfk_checksums [--pass-mult M] [--series S]
//
// Runs the kernel sequence of both builds for passes 0 to 2 with pass
// multiplier M and S series for every kernel (defaults 1 and 1) and prints one
// line per build, pass and kernel:
//   build pass kernel checksum(%.17g) checksum(%a) flops(%.17g)
// Nothing on standard output depends on timing.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernels/lfk_suite.h"

namespace {

void usage() {
    std::fprintf(stderr, "usage: lfk_checksums [--pass-mult M] [--series S]  (M, S >= 1)\n");
}

bool parse_count(const char* text, int* out) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 2147483647L)
        return false;
    *out = static_cast<int>(value);
    return true;
}

using checksum_run_fn = bool (*)(int, int, lfk_checksum_table*);

}  // namespace

int main(int argc, char** argv) {
    int pass_mult = 1;
    int series = 1;
    for (int i = 1; i < argc; ++i) {
        int* target = nullptr;
        if (std::strcmp(argv[i], "--pass-mult") == 0)
            target = &pass_mult;
        else if (std::strcmp(argv[i], "--series") == 0)
            target = &series;
        if (target == nullptr || i + 1 >= argc || !parse_count(argv[i + 1], target)) {
            usage();
            return 2;
        }
        ++i;
    }

    const struct {
        const char* name;
        checksum_run_fn run;
    } builds[] = {
        {"non-optimized", lfk_non_optimized::lfk_checksum_run},
        {"optimized", lfk_optimized::lfk_checksum_run},
    };
    for (const auto& build : builds) {
        static lfk_checksum_table table;
        if (!build.run(pass_mult, series, &table)) {
            std::fprintf(stderr, "lfk_checksums: the %s run failed (pass multiplier too large?)\n",
                         build.name);
            return 1;
        }
        for (int pass = 0; pass < LFK_PASSES; ++pass) {
            for (int k = 1; k < LFK_COLUMNS; ++k) {
                const double sum = table.checksum[pass][k];
                std::printf("%s %d %d %.17g %a %.17g\n", build.name, pass, k, sum, sum,
                            table.flops[pass][k]);
            }
        }
    }
    return 0;
}
