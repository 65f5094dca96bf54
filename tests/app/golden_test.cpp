// What a user sees, kept byte for byte: the console output and the three
// reports of whole runs through the front end, on fake workers whose rates
// are fixed, with every value that depends on the machine or the moment (CPU
// name, date, system, wall times, processors) set to a constant.
//
// Run with KESTRIVAL_RECORD_GOLDEN=1 to write the expected files anew (only
// for a change of output that is meant).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "engine/context_state.h"
#include "engine/engine_internal.h"
#include "engine/run_details.h"
#include "tests/engine/fake_workers.h"
#include "tests/support/scratch_folder.h"

namespace {

// The rates of each repetition are the fakes' rates times its factor, so that
// a repeated run has spreads to show.
constexpr double FACTORS[] = {1.0, 1.012, 0.994, 1.003};
int repetition_index = 0;
// The repetition (0-based) whose second thread cannot start, and the one
// whose Non optimized build computes a wrong checksum; -1 for none.
int missing_thread_in = -1;
int wrong_checksum_in = -1;
// Whether the Multi core threads' clock falls from 3000 to 2400 MHz.
bool throttled_clock = false;

double factor() {
    constexpr int count = sizeof FACTORS / sizeof FACTORS[0];
    return FACTORS[repetition_index % count];
}

int scaled_non_optimized(kernel_job* job) {
    const int status = fakes::non_optimized(job);
    for (double& rate : job->rate)
        rate *= factor();
    if (repetition_index == wrong_checksum_in)
        job->checksum[1][6] += 1;  // kernel 7 of pass 2
    return status;
}

// Refuses the second thread of every task.
bench_thread* start_first_only(kernel_worker_fn entry, kernel_job* arg,
                               const platform::logical_processor* where) {
    if (arg->progress.fn == nullptr)
        return nullptr;
    return thread_start(entry, arg, where);
}

int scaled_optimized(kernel_job* job) {
    const int status = fakes::optimized(job);
    for (double& rate : job->rate)
        rate *= factor();
    return status;
}

// Everything the machine or the clock decides, made constant.
void settle(bench_context* ctx, bench_results* results) {
    results->compiler = "GCC 12.2.0 (x86-64, Linux), Optimized build: x86-64-v3";
    results->version = "9.8.7";
    results->cpu_name = "Golden CPU 3000";
    results->logical_cores = 2;
    std::snprintf(results->date, sizeof results->date, "%s", "12:34 15/12/2026");
    run_details& details = ctx->state->details;
    details.date_utc = "2026-12-15T12:34:5" + std::to_string(repetition_index) + "Z";
    details.os = "Linux 6.1.0 x86_64";
    details.host = "golden-host";
    details.scheduler = scheduler_info{};
    details.overcommitted = false;
    details.unpinned_threads = 0;
    details.packages = 1;
    details.physical_cores = 2;
    details.placed_processors = 2;
    details.optimized_isa = "x86-64-v3";
    details.isa_levels = {"x86-64", "x86-64-v3"};
    for (std::size_t t = 0; t < details.tasks.size(); ++t) {
        task_detail& task = details.tasks[t];
        task.wall_seconds = 1.25 + static_cast<double>(t) / 4;
        for (std::size_t i = 0; i < task.thread.size(); ++i) {
            thread_detail& thread = task.thread[i];
            thread.processor = static_cast<std::int32_t>(i);
            // What each thread got of its processor: all of it but for a
            // little the hypervisor took from the second.
            thread.wall_seconds = 1.0;
            thread.cpu_seconds = i == 0 ? 0.995 : 0.9;
            thread.steal_seconds = i == 0 ? std::nullopt : std::optional<double>(0.0625);
            // A steady clock, the second thread's end a little lower.
            thread.clock_start = platform::clock_reading{3000.0, 4.0, true};
            thread.clock_end = platform::clock_reading{i == 0 ? 3000.0 : 2990.0, 4.0, true};
            if (throttled_clock && task.kind == CONFIG_MULTI_CORE)
                thread.clock_end->mhz = 2400.0;
        }
    }
}

int golden_run(bench_context* ctx, bench_results* results) {
    ctx->logical_cores = 2;  // the plan of a two-core machine, wherever the test runs
    bench_runner runner{{scaled_non_optimized, scaled_optimized}, thread_start};
    if (repetition_index == missing_thread_in)
        runner.start = start_first_only;
    const int status = bench_run_with(ctx, results, runner);
    settle(ctx, results);
    ++repetition_index;
    return status;
}

// The parameters name this machine's CPU before any run.
std::string settle_console(std::string text) {
    const std::string head = "CPU: .......................... ";
    const std::size_t at = text.find(head);
    if (at != std::string::npos) {
        const std::size_t end = text.find('\n', at);
        text.replace(at + head.size(), end - at - head.size(), "Golden CPU 3000");
    }
    return text;
}

// Standard error without the line that only a machine of one processor adds.
std::string settle_errors(const std::string& text) {
    std::string kept;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        if (line.find("logical processors: the summed rates overstate") == std::string::npos)
            kept += line;
        at = end;
    }
    return kept;
}

std::string golden_path(const std::string& name) {
    return std::string(KESTRIVAL_GOLDEN_DIR) + "/" + name;
}

void expect_golden(const std::string& name, const std::string& actual) {
    if (std::getenv("KESTRIVAL_RECORD_GOLDEN") != nullptr) {
        std::ofstream(golden_path(name), std::ios::binary) << actual;
        return;
    }
    const std::string expected = read_file(golden_path(name));
    EXPECT_EQ(actual, expected) << name << " differs from its golden file";
}

struct golden_case {
    const char* name;
    std::vector<std::string> args;
    int status;
    int missing_thread_in = -1;
    int wrong_checksum_in = -1;
};

class Golden : public ::testing::TestWithParam<golden_case> {};

TEST_P(Golden, OutputStaysByteIdentical) {
#ifdef _WIN32
    GTEST_SKIP() << "the arguments come from the process's command line";
#endif
    const golden_case& c = GetParam();
    const scratch_folder folder;
    std::vector<std::string> args = {"kestrival", "-o", folder.file("g")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    repetition_index = 0;
    missing_thread_in = c.missing_thread_in;
    wrong_checksum_in = c.wrong_checksum_in;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = kestrival_main(static_cast<int>(argv.size()), argv.data(), golden_run);
    std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status);
    // The report's name is the scratch folder's, which differs each time.
    const std::string base = folder.file("g");
    out.replace(out.find(base), base.size(), "g");
    const std::string name = c.name;
    expect_golden(name + ".console", settle_console(out));
    expect_golden(name + ".stderr", settle_errors(err));
    expect_golden(name + ".txt", read_file(folder.file("g.txt")));
    expect_golden(name + ".html", read_file(folder.file("g.html")));
    expect_golden(name + ".json", read_file(folder.file("g.json")));
}

// A clock that fell during the run changes nothing the console shows: the
// figures are the JSON report's, and a line that came and went with the
// machine's load would break whatever reads the console.
TEST(Throttling, AFallingClockLeavesTheConsoleAsItIs) {
#ifdef _WIN32
    GTEST_SKIP() << "the arguments come from the process's command line";
#endif
    const scratch_folder folder;
    std::vector<std::string> args = {"kestrival", "-o", folder.file("g"), "-j", "2", "-c",
                                     "golden <run> & \"more\""};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    repetition_index = 0;
    missing_thread_in = -1;
    wrong_checksum_in = -1;
    throttled_clock = true;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = kestrival_main(static_cast<int>(argv.size()), argv.data(), golden_run);
    std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    throttled_clock = false;
    EXPECT_EQ(status, 0);
    const std::string base = folder.file("g");
    out.replace(out.find(base), base.size(), "g");
    out = settle_console(out);
    EXPECT_EQ(err.find("throttling"), std::string::npos) << err;
    EXPECT_EQ(out, read_file(golden_path("single.console")));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Golden,
    ::testing::Values(golden_case{"single", {"-j", "2", "-c", "golden <run> & \"more\""}, 0},
                      golden_case{"repeat", {"-w", "-j", "2", "--repeat", "3", "-c", "r"}, 0},
                      golden_case{"auto", {"-t", "0.1", "-j", "2", "--repeat", "auto"}, 0},
                      // A thread missing in repetition 2, a wrong checksum in 3.
                      golden_case{"faults", {"-j", "2", "--repeat", "3"}, 1, 1, 2},
                      golden_case{"single_fault", {"-t", "0.2", "-j", "2"}, 3, -1, 0}),
    [](const ::testing::TestParamInfo<golden_case>& info) { return std::string(info.param.name); });

}  // namespace
