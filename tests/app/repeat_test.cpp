// --repeat through the whole front end, on the engine's fake workers: every
// repetition starts from the user's settings and plans the same tasks, and a
// fault in any one repetition decides the exit status.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "engine/engine_internal.h"
#include "engine/run_details.h"
#include "tests/engine/fake_workers.h"
#include "tests/support/scratch_folder.h"

namespace {

// What a fake run saw when it was called, and the tasks it then ran.
struct call {
    std::int32_t mode;
    std::int32_t cores;
    double time;
    std::int32_t variant;
    std::vector<bench_task> tasks;
};
std::vector<call> calls;

// Which repetition (1-based) misbehaves, and how; 0 for none.
int missing_thread_in = 0;
int wrong_checksum_in = 0;
int interrupted_in = 0;  // Ctrl-C comes while it runs

int wrong_checksums(kernel_job* job) {
    const int status = fakes::non_optimized(job);
    job->checksum[0][0] += 1;  // kernel 1 of pass 1
    return status;
}

// How much the rates change from one repetition to the next (0.1: each
// repetition 10% of the first one's rates faster), and the factor of the
// repetition that runs.
double rate_step = 0;
double rate_factor = 1;

int scaled_rates(kernel_job* job) {
    const int status = fakes::non_optimized(job);
    for (double& rate : job->rate)
        rate *= rate_factor;
    return status;
}

int fake_run(bench_context* ctx, bench_results* results) {
    const int repetition = static_cast<int>(calls.size()) + 1;
    calls.push_back(call{ctx->mode, ctx->cores, ctx->time, ctx->variant, {}});
    bench_runner runner = fakes::runner();
    rate_factor = 1 + rate_step * (repetition - 1);
    if (rate_step != 0)
        runner.worker[VARIANT_NON_OPTIMIZED] = scaled_rates;
    if (repetition == missing_thread_in)
        runner.start = fakes::start_odd_fails;
    if (repetition == wrong_checksum_in)
        runner.worker[VARIANT_NON_OPTIMIZED] = wrong_checksums;
    const int status = bench_run_with(ctx, results, runner);
#ifndef _WIN32
    if (repetition == interrupted_in) {
        // Ctrl-C during a long repetition, which never ends by itself.
        std::raise(SIGINT);
        for (int i = 0; i < 600; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
#endif
    for (const task_detail& t : bench_get_details(ctx)->tasks)
        calls.back().tasks.push_back(bench_task{t.kind, t.variant, t.threads, t.time});
    return status;
}

int run_with(std::vector<std::string> args, const scratch_folder& folder) {
    calls.clear();
    const std::string base = folder.file("r");
    args.insert(args.begin(), "kestrival");
    args.insert(args.end(), {"-o", base});
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    return kestrival_main(static_cast<int>(argv.size()), argv.data(), fake_run);
}

class Repeat : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        // There the program reads its arguments from the process's own
        // command line, not from argv; the end-to-end run checks --repeat.
        GTEST_SKIP() << "the arguments come from the process's command line";
#endif
        missing_thread_in = 0;
        wrong_checksum_in = 0;
        rate_step = 0;
        interrupted_in = 0;
    }
};

TEST_F(Repeat, EveryRepetitionPlansTheSameTasks) {
    const scratch_folder folder;
    // A Workstation run leaves eight times the time and the last task's
    // threads behind; a Manual run has its build taken from the context.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-w", "-j", "3", "--repeat", "3"},
          std::vector<std::string>{"-t", "0.25", "-j", "2", "--repeat", "2"},
          std::vector<std::string>{"-j", "6", "--repeat", "2"}}) {
        ASSERT_EQ(run_with(args, folder), 0) << args[0];
        ASSERT_GE(calls.size(), 2u);
        const call& first = calls.front();
        EXPECT_GE(first.tasks.size(), 1u);
        for (std::size_t r = 1; r < calls.size(); ++r) {
            const call& again = calls[r];
            EXPECT_EQ(again.mode, first.mode) << args[0] << " repetition " << r + 1;
            EXPECT_EQ(again.cores, first.cores) << args[0] << " repetition " << r + 1;
            EXPECT_EQ(again.time, first.time) << args[0] << " repetition " << r + 1;
            EXPECT_EQ(again.variant, first.variant) << args[0] << " repetition " << r + 1;
            ASSERT_EQ(again.tasks.size(), first.tasks.size()) << args[0];
            for (std::size_t t = 0; t < first.tasks.size(); ++t) {
                EXPECT_EQ(again.tasks[t].kind, first.tasks[t].kind);
                EXPECT_EQ(again.tasks[t].variant, first.tasks[t].variant);
                EXPECT_EQ(again.tasks[t].threads, first.tasks[t].threads);
                EXPECT_EQ(again.tasks[t].time, first.tasks[t].time);
            }
        }
    }
    // The counts asked for, and a Workstation task's eightfold time.
    ASSERT_EQ(run_with({"-t", "0.5", "-w", "-j", "2", "--repeat", "4"}, folder), 0);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[3].tasks.back().time, 4.0);
    EXPECT_EQ(calls[3].time, 0.5);
}

TEST_F(Repeat, AutoRunsAtLeastThreeAndAtMostTen) {
    const scratch_folder folder;
    // The fake workers' rates never vary: the minimum is precise enough.
    ASSERT_EQ(run_with({"-t", "0.1", "--repeat", "auto"}, folder), 0);
    EXPECT_EQ(calls.size(), 3u);
    const std::string json = read_file(folder.file("r.json"));
    EXPECT_NE(json.find("\"repeat_mode\": \"auto\""), std::string::npos);
    EXPECT_NE(json.find("\"repeat_stop_reason\": \"precise\""), std::string::npos);
    EXPECT_NE(json.find("\"repetition_count\": 3"), std::string::npos);
}

TEST_F(Repeat, AFaultInAnyRepetitionDecidesTheStatus) {
    const scratch_folder folder;
    missing_thread_in = 2;
    wrong_checksum_in = 0;
    EXPECT_EQ(run_with({"-t", "0.1", "-j", "2", "--repeat", "3"}, folder), 1);
    missing_thread_in = 0;
    wrong_checksum_in = 3;
    EXPECT_EQ(run_with({"-t", "0.1", "--repeat", "3"}, folder), 3);
    const std::string json = read_file(folder.file("r.json"));
    EXPECT_NE(json.find("\"passed\": false"), std::string::npos);
    EXPECT_NE(json.find("\"repetition\": 3\n"), std::string::npos);
    const std::string text = read_file(folder.file("r.txt"));
    EXPECT_NE(text.find("Validation         - FAILED: "), std::string::npos) << text.substr(0, 600);
    EXPECT_NE(text.find("\r\nRepetitions        - 3: Non optimized Manual "), std::string::npos);
    wrong_checksum_in = 0;
}

// A score that drifts gets a warning whose causes fit its direction: a
// processor slowing down as it heats cannot explain a score that rose.
TEST_F(Repeat, DriftWarningNamesTheCausesOfItsDirection) {
    const scratch_folder folder;
    struct Case {
        double step;
        std::string start;  // up to the figures
        std::string end;    // after them: the causes, the last line
    } cases[] = {
        {-0.1, "kestrival: warning: the Manual score fell steadily by ",
         "% of the median from the first repetition to the last (rank correlation -1.00); "
         "heating, throttling, or a battery or power plan that lowers the clock slows a "
         "processor down this way\n"},
        {0.1, "kestrival: warning: the Manual score rose steadily by ",
         "% of the median from the first repetition to the last (rank correlation 1.00); "
         "a machine that was busy when the run started, or a frequency governor still "
         "ramping the clock up, speeds a run up this way\n"},
    };
    for (const Case& c : cases) {
        rate_step = c.step;
        ::testing::internal::CaptureStderr();
        const int status = run_with({"-t", "0.1", "-j", "1", "--repeat", "4"}, folder);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 0);
        ASSERT_EQ(calls.size(), 4u);
        const std::size_t at = err.find(c.start);
        ASSERT_NE(at, std::string::npos) << err;
        ASSERT_GE(err.size(), at + c.start.size() + c.end.size()) << err;
        EXPECT_EQ(err.substr(err.size() - c.end.size()), c.end) << err;
        EXPECT_EQ(err.find('\n', at), err.size() - 1) << err;  // the warning is one line
    }
}

#ifndef _WIN32
// Ctrl-C in repetition 3 of 5: the reports hold the two complete ones, say
// so, and the process ends as the interrupt would have. In the first
// repetition, or without --repeat, nothing half-measured is reported: the
// earlier run's reports stay.
TEST_F(Repeat, AnInterruptReportsTheCompleteRepetitions) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const scratch_folder folder;
    interrupted_in = 3;
    EXPECT_EXIT(run_with({"-t", "0.1", "-j", "2", "--repeat", "5"}, folder),
                ::testing::KilledBySignal(SIGINT),
                "^kestrival: interrupted after 2 of 5 repetitions; the reports hold those 2\n$");
    const std::string json = read_file(folder.file("r.json"));
    EXPECT_NE(json.find("\"interrupted\": true,\n  \"repetitions_requested\": 5,\n  "
                        "\"repetitions_completed\": 2,"),
              std::string::npos);
    EXPECT_NE(json.find("\"repetition_count\": 2,"), std::string::npos);
    EXPECT_NE(read_file(folder.file("r.txt")).find("\r\nRepetitions        - 2: "),
              std::string::npos);

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-t", "0.1", "--repeat", "5"},
          std::vector<std::string>{"-t", "0.1"}}) {
        const scratch_folder earlier;
        for (const char* name : {"r.html", "r.txt", "r.json"})
            put_file(earlier.file(name), "earlier");
        interrupted_in = 1;
        EXPECT_EXIT(run_with(args, earlier), ::testing::KilledBySignal(SIGINT), "^$");
        for (const char* name : {"r.html", "r.txt", "r.json"})
            EXPECT_EQ(read_file(earlier.file(name)), "earlier") << name;
    }
}
#endif

}  // namespace
