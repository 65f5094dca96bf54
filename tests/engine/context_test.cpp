/*
 * Checks the engine's text helpers, a context's defaults and setters, and whole runs driven by the
 * fake workers. The helper tests call functions that need no context, while the run tests create
 * one, limit it to one core and hand fakes::runner() to bench_run_with. They then read back both
 * the results record and the context, which must be ready for another run. Progress calls land in
 * a Seen through record, which reads the results record while the run is still going on, so Seen
 * needs its pointer before the run starts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_internal.h"
#include "fake_workers.h"

namespace {

// A value must exceed 100, 10 or 1 to lose a decimal: 100.5 gets none, 100 itself still one. NaN
// compares false with every threshold and so gets 3, like zero and negative values.
TEST(DecimalsFor, UsesStrictThresholds) {
    struct Case {
        double value;
        int decimals;
    } cases[] = {{100.5, 0}, {100, 1}, {10.5, 1}, {10, 2},  {1.5, 2},
                 {1, 3},     {0, 3},   {-5, 3},   {NAN, 3}, {1e9, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(decimals_for(c.value), c.decimals) << c.value;
}

// Text of blanks alone becomes empty. The last row is 48 characters long and must come back whole.
TEST(BrandText, LeadingWhiteSpaceIsSkippedTrailingKept) {
    struct Case {
        const char* raw;
        const char* trimmed;
    } cases[] = {
        {"  Intel(R) Core(TM)  ", "Intel(R) Core(TM)  "},
        {"\n\t Some CPU", "Some CPU"},
        {"", ""},
        {"      ", ""},
        {"0123456789abcdef0123456789abcdef0123456789abcdef",
         "0123456789abcdef0123456789abcdef0123456789abcdef"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bench_trim_brand(c.raw), c.trimmed) << '"' << c.raw << '"';
}

// Arguments go hour, minute, day, month, year. All but the year are padded to two digits, so the
// text is 16 characters long, the length the run test expects of a record's date.
TEST(DateText, HourMinuteDayMonthYear) {
    EXPECT_EQ(bench_format_date(14, 5, 3, 7, 2024), "14:05 03/07/2024");
    EXPECT_EQ(bench_format_date(0, 0, 31, 12, 1999), "00:00 31/12/1999");
}

TEST(Context, NewContextDefaultsAndSetters) {
    bench_context* ctx = bench_create();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->time, 0.5);
    EXPECT_EQ(ctx->mode, MODE_FULL);
    EXPECT_EQ(ctx->variant, VARIANT_NON_OPTIMIZED);
    EXPECT_GE(ctx->logical_cores, 1);
    EXPECT_EQ(ctx->cores, ctx->logical_cores);
    EXPECT_STREQ(ctx->comment, "");
    EXPECT_STREQ(ctx->date, "");
    EXPECT_EQ(ctx->task_count, 0);
    // With no tasks planned, the cursor stands on the first slot.
    EXPECT_EQ(ctx->cursor, &ctx->tasks[0]);

    // More cores than the machine has: refused, yet stored and used.
    EXPECT_EQ(bench_set_cores(ctx, ctx->logical_cores + 1), BENCH_ERR_INVALID);
    EXPECT_EQ(ctx->cores, ctx->logical_cores + 1);
    // Zero selects all logical cores, which also undoes the oversized count stored above.
    EXPECT_EQ(bench_set_cores(ctx, 0), BENCH_OK);
    EXPECT_EQ(ctx->cores, ctx->logical_cores);

    EXPECT_EQ(bench_set_comment(ctx, "first"), BENCH_OK);
    // A null comment is refused and, unlike the oversized core count, leaves the earlier value in
    // place.
    EXPECT_EQ(bench_set_comment(ctx, nullptr), BENCH_ERR_INVALID);
    EXPECT_STREQ(ctx->comment, "first");

    bench_info info{};
    EXPECT_EQ(bench_get_info(ctx, &info), BENCH_OK);
    EXPECT_STREQ(info.version, KESTRIVAL_VERSION);
    EXPECT_EQ(info.cpu_name, ctx->cpu_name);
    EXPECT_EQ(info.logical_cores, ctx->logical_cores);
    EXPECT_NE(std::string(info.compiler).find('('), std::string::npos);

    EXPECT_EQ(bench_get_info(ctx, nullptr), BENCH_ERR_NULL);
    EXPECT_EQ(bench_get_info(nullptr, &info), BENCH_ERR_NULL);
    bench_results results{};
    // Either null argument ends the call with an error, and the context can still be destroyed
    // normally below.
    EXPECT_EQ(bench_run(nullptr, &results), BENCH_ERR_NULL);
    EXPECT_EQ(bench_run(ctx, nullptr), BENCH_ERR_NULL);
    EXPECT_EQ(bench_destroy(nullptr), BENCH_ERR_NULL);
    EXPECT_EQ(bench_destroy(ctx), BENCH_OK);
}

// What the progress function saw. The results pointer is borrowed from the test, and a score still
// at -1 means that "Done!" never arrived.
struct Seen {
    std::vector<int> percent;
    std::vector<std::string> text;
    const bench_results* results = nullptr;
    double score_at_done = -1;
};

// Copies each text into a string, so that nothing depends on how long the engine keeps its buffer.
int record(void* user, std::int32_t percent, const char* text) {
    auto* seen = static_cast<Seen*>(user);
    seen->percent.push_back(percent);
    seen->text.push_back(text);
    // The score is taken inside the callback, because a look after the run could not tell whether
    // the record was filled before or after "Done!".
    if (std::string(text) == "Done!")
        seen->score_at_done = seen->results->build[0].score;
    return 0;
}

TEST(Run, FillsHeaderTruncatesCommentAndEndsWithDone) {
    bench_context* ctx = bench_create();
    bench_set_cores(ctx, 1);
    // Of these 200 characters the record keeps the first 127.
    std::string comment(200, 'c');
    bench_set_comment(ctx, comment.c_str());
    Seen seen;
    bench_results results{};
    seen.results = &results;
    bench_set_progress(ctx, bench_progress{&seen, record});

    ASSERT_EQ(bench_run_with(ctx, &results, fakes::runner()), BENCH_OK);
    EXPECT_EQ(std::string(results.comment), comment.substr(0, 127));
    EXPECT_EQ(std::strlen(results.date), 16u);
    EXPECT_STREQ(results.date, ctx->date);
    EXPECT_STREQ(results.version, KESTRIVAL_VERSION);
    EXPECT_EQ(results.cpu_name, ctx->cpu_name);
    EXPECT_EQ(results.cores_used, 1);
    // The task list is empty and the cursor rewound after a run, which the second run below starts
    // from.
    EXPECT_EQ(ctx->task_count, 0);
    EXPECT_EQ(ctx->cursor, &ctx->tasks[0]);
    // The record is complete when "Done!" arrives, and "Done!" is the last call.
    ASSERT_FALSE(seen.text.empty());
    EXPECT_EQ(seen.text.back(), "Done!");
    EXPECT_EQ(seen.percent.back(), 100);
    // The score began at -1, so a positive one proves both that "Done!" came and that the score
    // was there by then.
    EXPECT_GT(seen.score_at_done, 0);

    // A second run on the same context fills a record of its own. Its Manual
    // task takes the build that the first run's last task left: Optimized.
    bench_results second{};
    second.build[0].config[CONFIG_MANUAL].present = 7;  // stale content is cleared
    bench_set_mode(ctx, MODE_MANUAL);
    ASSERT_EQ(bench_run_with(ctx, &second, fakes::runner()), BENCH_OK);
    EXPECT_EQ(second.build[0].config[CONFIG_MANUAL].present, 0);
    EXPECT_EQ(second.build[1].config[CONFIG_MANUAL].present, 1);
    // The first record must keep its values: the second run writes only to the record it was
    // given.
    EXPECT_EQ(results.build[0].config[CONFIG_SINGLE_CORE].present, 1);
    EXPECT_EQ(results.build[0].config[CONFIG_MANUAL].present, 0);
    bench_destroy(ctx);
}

TEST(Run, WithoutProgressFunctionNothingIsReported) {
    bench_context* ctx = bench_create();
    bench_set_cores(ctx, 1);
    // The counter is shared by all tests in the program, so counts from earlier runs would
    // otherwise add to the 2 expected below.
    fakes::workers_with_progress = 0;
    bench_results results{};
    ASSERT_EQ(bench_run_with(ctx, &results, fakes::runner()), BENCH_OK);
    // The bridge was handed to thread 0 of both tasks but had nothing to call;
    // nothing crashed and the run completed.
    EXPECT_EQ(fakes::workers_with_progress.load(), 2);
    EXPECT_EQ(results.build[1].config[CONFIG_SINGLE_CORE].present, 1);
    bench_destroy(ctx);
}

}  // namespace
