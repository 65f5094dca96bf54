// lfk_checksums [--pass-mult M] [--series S]
// lfk_checksums --timed-table
// lfk_checksums --screen-table
//
// Runs the kernel sequence of every build for passes 0 to 2 with pass
// multiplier M and S series for every kernel (defaults 1 and 1) and prints one
// line per build, pass and kernel:
//   build pass kernel checksum(%.17g) checksum(%a) flops(%.17g)
// The builds are the Non optimized one, the Optimized one and the Optimized
// suite's builds for the x86-64 levels above the baseline that this machine
// supports (a level it lacks is skipped with a line on standard error). Fails
// when any two builds computed different bits.
// With --timed-table it prints instead the checksums of the timed runs (pass
// multipliers 200, 400 and 1600) as the C++ source of the kernel suite's
// expected table, kernels/expected_checksums.cpp; it fails when any two builds
// disagree.
// With --screen-table it prints the value the processor screen reduces one
// repetition of each kernel's outputs to on the standard data (round 0), as
// the source of kernels/expected_screen_values.cpp; it fails when any two
// builds disagree.
// Nothing on standard output depends on timing.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernels/lfk_levels.h"
#include "kernels/lfk_suite.h"
#include "platform/isa.h"

namespace {

struct build {
    std::string name;
    bool (*checksum_run)(int pass_mult, int series, lfk_checksum_table* out);
    bool (*timed_checksum_run)(lfk_checksum_table* out);
    lfk_screen_fn screen;
};

// The builds this machine can run, the Non optimized one first.
std::vector<build> runnable_builds() {
    std::vector<build> builds = {
        {"non-optimized", lfk_non_optimized::lfk_checksum_run,
         lfk_non_optimized::lfk_timed_checksum_run, lfk_non_optimized::lfk_screen_case_run},
        {"optimized", lfk_optimized::lfk_checksum_run, lfk_optimized::lfk_timed_checksum_run,
         lfk_optimized::lfk_screen_case_run},
    };
    const std::vector<platform::isa_level> supported = platform::supported_isa_levels();
    for (const lfk_level_build& level : lfk_level_builds()) {
        if (level.level == platform::isa_level::x86_64)
            continue;  // that is "optimized"
        const std::string name = platform::isa_level_name(level.level);
        if (std::find(supported.begin(), supported.end(), level.level) == supported.end()) {
            std::fprintf(stderr, "lfk_checksums: skipping the %s build: this machine lacks it\n",
                         name.c_str());
            continue;
        }
        builds.push_back(
            {"optimized-" + name, level.checksum_run, level.timed_checksum_run, level.screen});
    }
    return builds;
}

// True when both tables hold the same bits; otherwise names the first
// difference on standard error.
bool same_checksums(const lfk_checksum_table& a, const std::string& a_name,
                    const lfk_checksum_table& b, const std::string& b_name) {
    for (int pass = 0; pass < PASS_COUNT; ++pass) {
        for (int k = 1; k < LFK_COLUMNS; ++k) {
            if (std::memcmp(&a.checksum[pass][k], &b.checksum[pass][k], sizeof(double)) != 0) {
                std::fprintf(stderr,
                             "lfk_checksums: pass %d kernel %d: the builds differ (%s %a, %s %a)\n",
                             pass + 1, k, a_name.c_str(), a.checksum[pass][k], b_name.c_str(),
                             b.checksum[pass][k]);
                return false;
            }
        }
    }
    return true;
}

void usage() {
    std::fprintf(stderr,
                 "usage: lfk_checksums [--pass-mult M] [--series S]  (M, S >= 1)\n"
                 "       lfk_checksums --timed-table\n"
                 "       lfk_checksums --screen-table\n");
}

int print_screen_table() {
    std::uint64_t table[PASS_COUNT][LFK_COLUMNS] = {};
    const std::vector<build> builds = runnable_builds();
    for (std::size_t i = 0; i < builds.size(); ++i) {
        lfk_screen_work work;
        for (int pass = 0; pass < PASS_COUNT; ++pass) {
            for (int k = 1; k < LFK_COLUMNS; ++k) {
                lfk_screen_case c;
                c.kernel = k;
                c.pass = pass;
                c.repetitions = 2;
                builds[i].screen(&work, &c);
                if (i == 0) {
                    table[pass][k] = c.value;
                } else if (c.value != table[pass][k]) {
                    std::fprintf(stderr,
                                 "lfk_checksums: pass %d kernel %d: the builds differ (%s, %s)\n",
                                 pass + 1, k, builds[0].name.c_str(), builds[i].name.c_str());
                    return 1;
                }
            }
        }
    }
    std::printf(
        "// The value the processor screen reduces one repetition of each kernel's\n"
        "// outputs to on the standard data (round 0), [pass][kernel - 1]. Generated by\n"
        "// `lfk_checksums --screen-table`; the kernels' tests recompute them with\n"
        "// every build, so a change of the kernel suite that changes what it computes\n"
        "// fails there until this table is generated again.\n"
        "#include \"kernels/kernel_facts.h\"\n\n"
        "const std::uint64_t EXPECTED_SCREEN_VALUES[PASS_COUNT][KERNEL_COUNT] = {\n");
    for (int pass = 0; pass < PASS_COUNT; ++pass) {
        std::printf("    {\n");
        for (int k = 1; k < LFK_COLUMNS; ++k)
            std::printf("        0x%016llxULL,  // kernel %d\n",
                        static_cast<unsigned long long>(table[pass][k]), k);
        std::printf("    },\n");
    }
    std::printf("};\n");
    return 0;
}

int print_timed_table() {
    static lfk_checksum_table non_optimized;
    static lfk_checksum_table other;
    const std::vector<build> builds = runnable_builds();
    if (!builds[0].timed_checksum_run(&non_optimized)) {
        std::fprintf(stderr, "lfk_checksums: the timed checksum run failed\n");
        return 1;
    }
    for (std::size_t i = 1; i < builds.size(); ++i) {
        if (!builds[i].timed_checksum_run(&other)) {
            std::fprintf(stderr, "lfk_checksums: the timed checksum run failed\n");
            return 1;
        }
        if (!same_checksums(non_optimized, builds[0].name, other, builds[i].name))
            return 1;
    }
    std::printf(
        "// The checksums of every timed run, [pass][kernel - 1]. Generated by\n"
        "// `lfk_checksums --timed-table`; the kernels' tests recompute them with both\n"
        "// builds, so a change of the kernel suite that changes what it computes\n"
        "// fails there until this table is generated again.\n"
        "#include \"kernels/kernel_facts.h\"\n\n"
        "const double EXPECTED_CHECKSUMS[PASS_COUNT][KERNEL_COUNT] = {\n");
    for (int pass = 0; pass < PASS_COUNT; ++pass) {
        std::printf("    {\n");
        for (int k = 1; k < LFK_COLUMNS; ++k)
            std::printf("        %a,  // kernel %d\n", non_optimized.checksum[pass][k], k);
        std::printf("    },\n");
    }
    std::printf("};\n");
    return 0;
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

}  // namespace

int main(int argc, char** argv) {
    int pass_mult = 1;
    int series = 1;
    if (argc == 2 && std::strcmp(argv[1], "--timed-table") == 0)
        return print_timed_table();
    if (argc == 2 && std::strcmp(argv[1], "--screen-table") == 0)
        return print_screen_table();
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

    static lfk_checksum_table first;
    int status = 0;
    const std::vector<build> builds = runnable_builds();
    for (std::size_t i = 0; i < builds.size(); ++i) {
        static lfk_checksum_table table;
        if (!builds[i].checksum_run(pass_mult, series, &table)) {
            std::fprintf(stderr, "lfk_checksums: the %s run failed (pass multiplier too large?)\n",
                         builds[i].name.c_str());
            return 1;
        }
        for (int pass = 0; pass < PASS_COUNT; ++pass) {
            for (int k = 1; k < LFK_COLUMNS; ++k) {
                const double sum = table.checksum[pass][k];
                std::printf("%s %d %d %.17g %a %.17g\n", builds[i].name.c_str(), pass, k, sum, sum,
                            table.flops[pass][k]);
            }
        }
        if (i == 0)
            first = table;
        else if (!same_checksums(first, builds[0].name, table, builds[i].name))
            status = 1;
    }
    return status;
}
