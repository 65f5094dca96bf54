// The median results of repeated runs: per kernel the median rate, and the
// statistics, scores and ratios computed again from those medians; the
// series, variations and spread line drawn from small hand-made results.
#include "engine/repetitions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/engine_internal.h"
#include "tests/engine/fake_workers.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A measured slot whose kernel k (1-based) runs at base * k.
void measure(bench_results* results, int variant, int kind, double base) {
    config_result& slot = results->build[variant].config[kind];
    for (int k = 0; k < KERNEL_COUNT; ++k)
        slot.rate[k] = base * (k + 1);
    bench_compute_slot(&slot);
}

// A Full run of one thread: Single core measured in both builds, Multi and
// Quad core filled from it, with the details saying which tasks ran.
// first_kernel: kernel 1's Non optimized rate, when not NaN.
repetition full_run(double plain, double optimized, double first_kernel = NaN) {
    repetition r;
    measure(&r.results, VARIANT_NON_OPTIMIZED, CONFIG_SINGLE_CORE, plain);
    if (!std::isnan(first_kernel)) {
        config_result& slot = r.results.build[VARIANT_NON_OPTIMIZED].config[CONFIG_SINGLE_CORE];
        slot.rate[0] = first_kernel;
        bench_compute_slot(&slot);
    }
    measure(&r.results, VARIANT_OPTIMIZED, CONFIG_SINGLE_CORE, optimized);
    bench_compute_scores(&r.results);
    r.details.mode = MODE_FULL;
    r.details.tasks.push_back(
        task_detail{CONFIG_SINGLE_CORE, VARIANT_NON_OPTIMIZED, 1, 0.5, 1, {}});
    r.details.tasks.push_back(task_detail{CONFIG_SINGLE_CORE, VARIANT_OPTIMIZED, 1, 0.5, 1, {}});
    r.has_details = true;
    return r;
}

repetition manual_run(double base) {
    repetition r;
    measure(&r.results, VARIANT_NON_OPTIMIZED, CONFIG_MANUAL, base);
    bench_compute_scores(&r.results);
    r.details.mode = MODE_MANUAL;
    r.details.tasks.push_back(task_detail{CONFIG_MANUAL, VARIANT_NON_OPTIMIZED, 1, 0.1, 1, {}});
    r.has_details = true;
    return r;
}

TEST(MedianResults, EachKernelTakesItsOwnMedianAndTheScoresFollow) {
    // Three repetitions whose kernel rates peak in different repetitions:
    // the median of each kernel is not any one repetition's rate row.
    const std::vector<repetition> runs = {full_run(1, 2, 10), full_run(3, 2, 30),
                                          full_run(2, 2, 20)};
    const bench_results median = median_results(runs);

    // Kernel 1: median of 10, 30, 20; every other kernel k: median of k, 3k, 2k.
    config_result expected{};
    expected.rate[0] = 20;
    for (int k = 1; k < KERNEL_COUNT; ++k)
        expected.rate[k] = 2.0 * (k + 1);
    bench_compute_slot(&expected);

    const build_result& plain = median.build[VARIANT_NON_OPTIMIZED];
    const config_result& single = plain.config[CONFIG_SINGLE_CORE];
    for (int k = 0; k < KERNEL_COUNT; ++k)
        EXPECT_EQ(single.rate[k], expected.rate[k]) << k;
    EXPECT_DOUBLE_EQ(single.score, expected.score);
    EXPECT_DOUBLE_EQ(single.harmonic, expected.harmonic);
    EXPECT_EQ(single.maximum, 48);
    EXPECT_EQ(single.minimum, 4);
    // Multi and Quad core were copies of Single core: so are their medians,
    // and the build score is the cube root of the three.
    EXPECT_DOUBLE_EQ(plain.config[CONFIG_QUAD_CORE].score, expected.score);
    EXPECT_DOUBLE_EQ(plain.config[CONFIG_MULTI_CORE].mp_ratio, 1.0);
    EXPECT_DOUBLE_EQ(plain.score, expected.score);
    // The Optimized build ran at 2k every time: ratio against the median
    // Non optimized score.
    const build_result& optimized = median.build[VARIANT_OPTIMIZED];
    EXPECT_DOUBLE_EQ(optimized.config[CONFIG_SINGLE_CORE].rate[5], 12);
    EXPECT_DOUBLE_EQ(optimized.ratio, optimized.score / plain.score);
    EXPECT_DOUBLE_EQ(plain.ratio, 1.0);
    EXPECT_FALSE(median.build[VARIANT_NON_OPTIMIZED].config[CONFIG_WORKSTATION].present);
}

TEST(MedianResults, MissingRatesAreLeftOutAndWrongChecksumsAddUp) {
    std::vector<repetition> runs = {manual_run(1), manual_run(4), manual_run(2), manual_run(8)};
    // A rate that could not be measured in one repetition: the median of the
    // three others.
    runs[3].results.build[VARIANT_NON_OPTIMIZED].config[CONFIG_MANUAL].rate[2] = NaN;
    runs[1].results.wrong_checksums = 3;
    runs[3].results.wrong_checksums = 2;
    const bench_results median = median_results(runs);
    const config_result& slot = median.build[VARIANT_NON_OPTIMIZED].config[CONFIG_MANUAL];
    EXPECT_EQ(slot.rate[2], 2 * 3);          // median of 3, 12, 6
    EXPECT_EQ(slot.rate[0], (2 + 4) / 2.0);  // median of 1, 4, 2, 8: mean of the middle two
    EXPECT_EQ(median.wrong_checksums, 5);
    // A Manual run has no overall result, as for one run.
    EXPECT_EQ(median.build[VARIANT_NON_OPTIMIZED].score, 0);
    EXPECT_EQ(slot.mp_ratio, 0);
    EXPECT_FALSE(median.build[VARIANT_OPTIMIZED].config[CONFIG_MANUAL].present);
}

TEST(MedianResults, OneRepetitionIsItsOwnMedian) {
    const std::vector<repetition> runs = {full_run(1.5, 4)};
    const bench_results median = median_results(runs);
    const bench_results& one = runs[0].results;
    for (int v = 0; v < VARIANT_COUNT; ++v) {
        EXPECT_EQ(median.build[v].score, one.build[v].score);
        EXPECT_EQ(median.build[v].ratio, one.build[v].ratio);
        for (int kind = 0; kind < CONFIG_COUNT; ++kind) {
            EXPECT_EQ(median.build[v].config[kind].present, one.build[v].config[kind].present);
            EXPECT_EQ(median.build[v].config[kind].score, one.build[v].config[kind].score);
        }
    }
}

TEST(Repetitions, VariationsNameMeasuredScoresOnly) {
    const std::vector<repetition> runs = {full_run(1, 2), full_run(1.1, 2), full_run(0.9, 2)};
    const std::vector<score_variation> list = score_variations(runs);
    // The overall result and the two measured Single core slots; the copied
    // Multi and Quad core slots would only repeat them.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "overall");
    EXPECT_EQ(list[1].name, "Non optimized Single core");
    EXPECT_EQ(list[2].name, "Optimized Single core");
    EXPECT_NEAR(list[1].coefficient_of_variation, 0.1, 1e-12);  // sd 0.1 of 1, 1.1, 0.9 (x score)
    EXPECT_NEAR(list[0].coefficient_of_variation, 0.1, 1e-12);
    EXPECT_EQ(list[2].coefficient_of_variation, 0);

    const headline key = headline_series(runs);
    EXPECT_EQ(key.name, "overall result");
    ASSERT_EQ(key.values.size(), 3u);
    EXPECT_DOUBLE_EQ(key.values[1], runs[1].results.build[VARIANT_NON_OPTIMIZED].score);
}

TEST(Repetitions, SpreadLine) {
    // Scores: the geometric mean of 1..24 times the base, about 8.9 x base.
    const std::vector<repetition> full = {full_run(1, 2), full_run(1, 2), full_run(1, 2)};
    const double g = full[0].results.build[VARIANT_NON_OPTIMIZED].score;
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "3: overall %.2f (%.2f-%.2f, CV 0.0%%), Non optimized Single core %.2f "
                  "(%.2f-%.2f, CV 0.0%%), Optimized Single core %.1f (%.1f-%.1f, CV 0.0%%)",
                  g, g, g, g, g, g, 2 * g, 2 * g, 2 * g);
    EXPECT_EQ(describe_repetitions(full), expected);

    const std::vector<repetition> manual = {manual_run(1), manual_run(1)};
    const std::string line = describe_repetitions(manual);
    EXPECT_EQ(line.rfind("2: Non optimized Manual ", 0), 0u) << line;
    EXPECT_EQ(headline_series(manual).name, "Manual score");
}

}  // namespace

// The repetition engine on the fake workers: the settings again before each
// repetition, a repetition whose thread could not start and one that failed
// validation merged into the one record.
namespace {

struct engine_script {
    int calls = 0;
    int missing_thread_in = 0;  // 1-based; 0 for none
    int wrong_checksum_in = 0;
    std::vector<std::size_t> observed;  // complete repetitions at each observer call
    std::vector<bench_task> first_tasks;
};
engine_script* script = nullptr;

int wrong_first_checksum(kernel_job* job) {
    const int status = fakes::non_optimized(job);
    job->checksum[0][0] += 1;
    return status;
}

// Rates that differ by repetition: the fakes' times 1, 1.1, 0.9, ...
int scaled_worker(kernel_job* job) {
    const int status = fakes::non_optimized(job);
    for (double& rate : job->rate)
        rate *= 1 + 0.1 * ((script->calls % 3 == 1) - (script->calls % 3 == 2));
    return status;
}

int scripted_run(bench_context* ctx, bench_results* results) {
    const int repetition_number = ++script->calls;
    bench_runner runner = fakes::runner();
    runner.worker[VARIANT_NON_OPTIMIZED] = scaled_worker;
    if (repetition_number == script->missing_thread_in)
        runner.start = fakes::start_odd_fails;
    if (repetition_number == script->wrong_checksum_in)
        runner.worker[VARIANT_NON_OPTIMIZED] = wrong_first_checksum;
    const int status = bench_run_with(ctx, results, runner);
    // Every repetition runs the plan of the user's settings, whatever the
    // last one left on the context.
    std::vector<bench_task> tasks;
    for (const task_detail& t : bench_get_details(ctx)->tasks)
        tasks.push_back(bench_task{t.kind, t.variant, t.threads, t.time});
    if (script->first_tasks.empty())
        script->first_tasks = tasks;
    EXPECT_EQ(tasks.size(), script->first_tasks.size()) << "repetition " << repetition_number;
    for (std::size_t i = 0; i < tasks.size() && i < script->first_tasks.size(); ++i) {
        EXPECT_EQ(tasks[i].threads, script->first_tasks[i].threads);
        EXPECT_EQ(tasks[i].time, script->first_tasks[i].time);
    }
    return status;
}

void observe(void*, const std::vector<repetition>& done) {
    script->observed.push_back(done.size());
}

struct context_deleter {
    void operator()(bench_context* ctx) const { bench_destroy(ctx); }
};

TEST(RepeatedRun, FaultsOfEveryRepetitionAreMergedIntoOneRecord) {
    engine_script s;
    s.missing_thread_in = 2;
    s.wrong_checksum_in = 3;
    script = &s;
    const std::unique_ptr<bench_context, context_deleter> ctx(bench_create());
    ASSERT_NE(ctx, nullptr);
    run_settings settings;
    settings.time = 0.25;
    settings.cores = 2;
    settings.mode = MODE_WORKSTATION;
    run_record record;
    const int status = bench_run_repeated(ctx.get(), settings, repeat_request{4, false},
                                          scripted_run, repetition_observer{nullptr, observe},
                                          &record);
    EXPECT_EQ(status, BENCH_ERR_THREAD);  // a missing thread outweighs a wrong checksum
    EXPECT_EQ(s.calls, 4);
    EXPECT_EQ(s.observed, (std::vector<std::size_t>{1, 2, 3}));
    ASSERT_EQ(record.runs.size(), 4u);
    EXPECT_TRUE(record.repeated);
    EXPECT_TRUE(record.threads_missing);
    EXPECT_EQ(record.runs[1].status, BENCH_ERR_THREAD);
    EXPECT_GT(record.runs[1].failed_threads[VARIANT_NON_OPTIMIZED][CONFIG_MULTI_CORE], 0);
    EXPECT_EQ(record.runs[0].failed_threads[VARIANT_NON_OPTIMIZED][CONFIG_MULTI_CORE], 0);
    // Kernel 1 of pass 1 is wrong on every Non optimized thread of repetition 3.
    ASSERT_FALSE(record.validation.failures.empty());
    for (const checksum_mismatch& m : record.validation.failures) {
        EXPECT_EQ(m.repetition, 3);
        EXPECT_EQ(m.kernel, 1);
    }
    EXPECT_EQ(record.results.wrong_checksums,
              static_cast<std::int32_t>(record.validation.failures.size()));
    // The medians and spreads cover all four repetitions; the details are
    // the last one's, dated by the first.
    EXPECT_EQ(record.spreads.overall.count, 4u);
    EXPECT_GT(record.spreads.overall.maximum, record.spreads.overall.minimum);
    EXPECT_EQ(record.spreads.kernel[VARIANT_OPTIMIZED][CONFIG_WORKSTATION][0].count, 4u);
    EXPECT_EQ(record.details.date_utc, record.runs.front().details.date_utc);
    EXPECT_EQ(record.details.tasks.size(), record.runs.back().details.tasks.size());
    EXPECT_EQ(record.repetitions_text.rfind("4: overall ", 0), 0u) << record.repetitions_text;
    // The context is left with the user's settings for the next call.
    EXPECT_EQ(ctx->mode, MODE_WORKSTATION);
    script = nullptr;
}

TEST(RepeatedRun, AutoStopsAtTheMostAndOneRunIsNoRepetition) {
    engine_script s;
    script = &s;
    const std::unique_ptr<bench_context, context_deleter> ctx(bench_create());
    ASSERT_NE(ctx, nullptr);
    run_settings settings;
    settings.time = 0.1;
    settings.cores = 1;
    settings.mode = MODE_MANUAL;
    run_record record;
    // Rates 10% apart never get within 2%: the rule runs to its maximum.
    EXPECT_EQ(bench_run_repeated(ctx.get(), settings, repeat_request{1, true}, scripted_run,
                                 repetition_observer{}, &record),
              BENCH_OK);
    EXPECT_EQ(record.runs.size(), stats::MAX_REPETITIONS);
    EXPECT_EQ(record.stop.reason, "maximum");
    EXPECT_EQ(record.stop.headline, "Manual score");
    EXPECT_TRUE(record.automatic);

    s = engine_script{};
    EXPECT_EQ(bench_run_repeated(ctx.get(), settings, repeat_request{1, false}, scripted_run,
                                 repetition_observer{}, &record),
              BENCH_OK);
    ASSERT_EQ(record.runs.size(), 1u);
    EXPECT_FALSE(record.repeated);
    EXPECT_TRUE(record.repetitions_text.empty());
    EXPECT_EQ(std::memcmp(&record.results, &record.runs[0].results, sizeof record.results), 0);
    script = nullptr;
}

}  // namespace
