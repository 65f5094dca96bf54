// The health check through its front end under a CPU quota, on fake
// workers and fake clocks: every processor of the affinity mask takes its
// turn, the fleet's group is the one of the machine's own processor count
// (not the quota's), and the line says that a quota applied.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "app/health.h"
#include "engine/engine_internal.h"
#include "tests/engine/fake_workers.h"
#include "tests/support/scratch_folder.h"

namespace {

char cpu_name[] = "Quota Test CPU";

// Each thread had its processor: 10 s of CPU time in 10 s.
double wall() {
    thread_local int calls = 0;
    return calls++ == 0 ? 0.0 : 10.0;
}
std::optional<double> cpu() {
    thread_local int calls = 0;
    return calls++ == 0 ? 0.0 : 10.0;
}
std::optional<double> no_steal(int) {
    return std::nullopt;
}
const thread_clock WHOLE{wall, cpu, no_steal};

bench_thread* start_whole(kernel_worker_fn entry, kernel_job* arg,
                          const platform::logical_processor* where) {
    return thread_start_on(entry, arg, where, WHOLE);
}

// Four processors, a quota of one: what the context would have read on
// such a machine, whose runs see one logical core.
int quota_run(bench_context* ctx, bench_results* results, health_run* health) {
    ctx->cpu_name = cpu_name;
    ctx->logical_cores = 1;
    const health_plan plan{{{"x86-64-v3", 1, fakes::optimized}}, 0, 4, 1};
    return bench_run_health_with(ctx, results, health, plan, start_whole);
}

std::string reference(int logical_cores) {
    return R"({"schema": 1, "program": "kestrival-fleet", "version": "3.3.0",)"
           R"( "rule": {"mad_k": 3.0, "min_deficit_percent": 5.0}, "reports_read": 9,)"
           R"( "groups": [{"cpu": "Quota Test CPU", "logical_cores": )" +
           std::to_string(logical_cores) +
           R"(, "cores_used": 4, "mode": "Full", "time_per_kernel": 0.5,)"
           R"( "optimized_isa": "x86-64-v3", "version": "3.3.0", "count": 9, "scores": [)"
           R"({"build": "Optimized", "configuration": "Single core", "median": 1e9, "mad": 1},)"
           R"({"build": "Optimized", "configuration": "Multi core", "median": 1e9, "mad": 1}],)"
           R"( "kernel_medians": []}], "flags": []})";
}

TEST(HealthCheck, UnderAQuotaJudgesSingleCoreAgainstTheMachinesOwnGroup) {
    const scratch_folder folder;
    const struct {
        int group_cores;
        int status;
        std::string line;
    } cases[] = {
        {4, 1,
         "^SLOW: Single core score [0-9.]+ MFLOPS, 100% below the fleet median 1000000000 "
         "\\(z -[0-9.]+\\); a CPU quota of 1 processor applied: the processors took turns\n$"},
        {1, 2,
         "^UNKNOWN: no group for this machine in the reference \"[^\"]+\": \"Quota Test "
         "CPU\", 4 logical cores, x86-64-v3\n$"},
    };
    for (const auto& c : cases) {
        const std::string name = folder.file(("fleet" + std::to_string(c.group_cores)).c_str());
        put_file(name, reference(c.group_cores));
        cli_options options;
        options.health = true;
        options.reference = name;
        options.has_reference = true;
        options.time = 0.25;
        options.time_given = true;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = run_health_check(options, quota_run);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status) << out << err;
        EXPECT_TRUE(std::regex_search(out, std::regex(c.line))) << out;
        // Standard error says how the threads ran.
        EXPECT_NE(err.find("4 threads took turns, 1 at a time, under a CPU quota"),
                  std::string::npos)
            << err;
    }
}

}  // namespace
