// The JSON report: it parses, its values are the results record's, its texts
// are valid UTF-8 whatever the comment holds, and non-finite numbers are null.
#include "report/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "engine/repetitions.h"
#include "engine/run_details.h"
#include "report/report.h"
#include "tests/report/report_fixtures.h"
#include "tests/support/scratch_folder.h"

namespace {

using json = nlohmann::json;

json parse(const std::string& text) {
    json j = json::parse(text, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << text.substr(0, 400);
    return j;
}

// A run's details for a Full fixture on four cores: Single core (1 thread)
// and Multi core (4 threads) measured per build, Quad core a copy of Multi.
run_details full_details() {
    run_details d;
    d.mode = MODE_FULL;
    d.time = 0.5;
    d.os = "TestOS 1.0";
    d.date_utc = "2026-12-15T19:55:21Z";
    for (int variant = 0; variant < VARIANT_COUNT; ++variant) {
        for (int kind : {CONFIG_SINGLE_CORE, CONFIG_MULTI_CORE}) {
            const int threads = kind == CONFIG_SINGLE_CORE ? 1 : 4;
            task_detail task{kind, variant, threads, 0.5, 12.5 + variant, {}};
            for (int t = 0; t < threads; ++t) {
                thread_detail thread{};
                thread.started = true;
                thread.processor = t == 3 ? -1 : t;
                // What each got of its processor: all of it, then less;
                // the fourth does not know its CPU time, the second lost
                // a quarter to the hypervisor.
                thread.wall_seconds = 2.0;
                if (t < 3)
                    thread.cpu_seconds = 2.0 - t * 0.5;
                if (t == 1)
                    thread.steal_seconds = 0.5;
                for (int k = 0; k < KERNEL_COUNT; ++k)
                    thread.rate[k] = 100.0 * (variant + 1) + k + t / 10.0;
                task.thread.push_back(thread);
            }
            d.tasks.push_back(task);
        }
    }
    return d;
}

TEST(JsonReport, ValuesEqualTheResultsRecord) {
    const bench_results results = make_results(full_fixture());
    const run_details details = full_details();
    const json j = parse(format_json_report(record_of(results, &details)));

    EXPECT_EQ(j["schema"], 1);
    EXPECT_EQ(j["program"], "kestrival");
    EXPECT_EQ(j["version"], results.version);
    EXPECT_EQ(j["compiler"], results.compiler);
    EXPECT_EQ(j["cores_used"], results.cores_used);
    EXPECT_EQ(j["logical_cores"], results.logical_cores);
    EXPECT_EQ(j["date"], std::string(results.date));
    EXPECT_EQ(j["date_utc"], "2026-12-15T19:55:21Z");
    EXPECT_EQ(j["os"], "TestOS 1.0");
    EXPECT_EQ(j["mode"], "Full");
    EXPECT_EQ(j["time_per_kernel"], 0.5);
    EXPECT_EQ(j["overall_result"], results.build[0].score);
    EXPECT_EQ(j["validation"]["passed"], true);

    ASSERT_EQ(j["builds"].size(), 2u);
    for (int variant = 0; variant < VARIANT_COUNT; ++variant) {
        const json& b = j["builds"][variant];
        const build_result& build = results.build[variant];
        EXPECT_EQ(b["build"], variant_names[variant]);
        EXPECT_EQ(b["score"], build.score);
        std::vector<std::string> names;
        for (const json& c : b["configurations"]) {
            names.push_back(c["configuration"]);
            int kind = 0;
            while (config_names[kind] != c["configuration"])
                ++kind;
            const config_result& slot = build.config[kind];
            EXPECT_EQ(c["score"], slot.score);
            EXPECT_EQ(c["mp_ratio"], slot.mp_ratio);
            EXPECT_EQ(c["statistics"]["maximum"], slot.maximum);
            EXPECT_EQ(c["statistics"]["harmonic"], slot.harmonic);
            EXPECT_EQ(c["statistics"]["minimum"], slot.minimum);
            ASSERT_EQ(c["kernels"].size(), 24u);
            for (int k = 0; k < KERNEL_COUNT; ++k) {
                EXPECT_EQ(c["kernels"][k]["kernel"], k + 1);
                EXPECT_EQ(c["kernels"][k]["title"], kernel_titles[k + 1]);
                EXPECT_EQ(c["kernels"][k]["rate"], slot.rate[k]);
            }
        }
        EXPECT_EQ(names, (std::vector<std::string>{"Single core", "Multi core", "Quad core"}));
        // Quad core was not measured on four cores: it names the slot it copies
        // and shows that task's threads.
        const json& quad = b["configurations"][2];
        EXPECT_EQ(quad["copy_of"], "Multi core");
        EXPECT_EQ(quad["threads"], 4);
        EXPECT_EQ(quad["wall_seconds"], 12.5 + variant);
        const json& multi = b["configurations"][1];
        EXPECT_TRUE(multi["copy_of"].is_null());
        ASSERT_EQ(multi["per_thread"].size(), 4u);
        EXPECT_EQ(multi["per_thread"][2]["processor"], 2);
        EXPECT_TRUE(multi["per_thread"][3]["processor"].is_null());
        EXPECT_EQ(multi["per_thread"][1]["rates"][5], 100.0 * (variant + 1) + 5 + 0.1);
        const double cpu[] = {1.0, 0.75, 0.5};
        for (int t = 0; t < 3; ++t)
            EXPECT_EQ(multi["per_thread"][t]["cpu_share"], cpu[t]) << t;
        EXPECT_TRUE(multi["per_thread"][3]["cpu_share"].is_null());
        EXPECT_EQ(multi["per_thread"][1]["steal_share"], 0.25);
        EXPECT_TRUE(multi["per_thread"][0]["steal_share"].is_null());
    }
}

// The probe's readings: per thread both ends as measured, per configuration
// the medians of the trusted ones, and per kernel the rate over the cycles.
TEST(JsonReport, ClockPerThreadConfigurationAndKernel) {
    const bench_results results = make_results(full_fixture());
    run_details details = full_details();
    using reading = platform::clock_reading;
    const std::optional<reading> none;
    const struct {
        std::optional<reading> start, end;
    } probes[] = {
        {reading{3000, 4.0, true}, reading{2800, 4.02, true}},
        {reading{2000, 3.5, false}, reading{2900, 3.98, true}},  // a start that failed its check
        {none, none},                                            // a thread without the probe
        {reading{3100, 4.0, true}, reading{3000, 4.0, true}},
    };
    for (task_detail& task : details.tasks) {
        for (std::size_t t = 0; t < task.thread.size(); ++t) {
            task.thread[t].clock_start = probes[t].start;
            task.thread[t].clock_end = probes[t].end;
        }
    }
    const json j = parse(format_json_report(record_of(results, &details)));
    for (int variant = 0; variant < VARIANT_COUNT; ++variant) {
        const json& configurations = j["builds"][variant]["configurations"];
        const json& single = configurations[0];
        EXPECT_EQ(single["clock_mhz"]["median"], 2900);
        EXPECT_EQ(single["clock_mhz"]["start"], 3000);
        EXPECT_EQ(single["clock_mhz"]["end"], 2800);
        EXPECT_DOUBLE_EQ(single["clock_mhz"]["drop"].get<double>(), 200.0 / 3000);
        const json& multi = configurations[1];
        const json& threads = multi["per_thread"];
        EXPECT_EQ(threads[0]["clock_mhz"], (json{{"start", 3000}, {"end", 2800}}));
        EXPECT_EQ(threads[0]["fp_add_cycles"], (json{{"start", 4.0}, {"end", 4.02}}));
        EXPECT_EQ(threads[0]["clock_trusted"], true);
        EXPECT_EQ(threads[1]["clock_mhz"]["start"], 2000) << "kept, but marked";
        EXPECT_EQ(threads[1]["clock_trusted"], false);
        EXPECT_TRUE(threads[2]["clock_mhz"].is_null());
        EXPECT_TRUE(threads[2]["clock_trusted"].is_null());
        // Trusted only: starts 3000 and 3100, ends 2800, 2900 and 3000.
        EXPECT_EQ(multi["clock_mhz"]["median"], 3000);
        EXPECT_EQ(multi["clock_mhz"]["start"], 3050);
        EXPECT_EQ(multi["clock_mhz"]["end"], 2900);
        EXPECT_EQ(multi["clock_mhz"]["threads"], 3);
        const config_result& slot = results.build[variant].config[CONFIG_MULTI_CORE];
        for (int k = 0; k < KERNEL_COUNT; ++k) {
            // Four threads' rates summed, over four threads at 3000 MHz.
            EXPECT_DOUBLE_EQ(multi["kernels"][k]["flops_per_cycle"].get<double>(),
                             slot.rate[k] / (4 * 3000.0))
                << k;
        }
        EXPECT_EQ(configurations[2]["clock_mhz"], multi["clock_mhz"]) << "Quad core copies Multi";
    }
    // Without probes the fields are there and null.
    const json bare = parse(format_json_report(record_of(results, nullptr)));
    const json& c = bare["builds"][0]["configurations"][0];
    EXPECT_TRUE(c["clock_mhz"].is_null());
    EXPECT_TRUE(c["kernels"][0]["flops_per_cycle"].is_null());
}

TEST(JsonReport, NonFiniteNumbersAreNullAndMismatchesAreListed) {
    bench_results results = make_results(manual_fixture());
    results.build[0].config[CONFIG_MANUAL].rate[4] = NAN;
    results.build[0].config[CONFIG_MANUAL].rate[5] = INFINITY;
    run_details details;
    details.mode = MODE_MANUAL;
    details.validation.failures.push_back(
        checksum_mismatch{CONFIG_MANUAL, VARIANT_NON_OPTIMIZED, 1, 2, 7, 1.5, 0.75});
    details.validation.notes.push_back(
        checksum_mismatch{CONFIG_MANUAL, VARIANT_NON_OPTIMIZED, 0, 0, 22, 2.0, 4.0});
    const json j = parse(format_json_report(record_of(results, &details)));
    const json& manual = j["builds"][0]["configurations"][0];
    EXPECT_TRUE(manual["kernels"][4]["rate"].is_null());
    EXPECT_TRUE(manual["kernels"][5]["rate"].is_null());
    EXPECT_TRUE(j["builds"][0]["ratio"].is_null());  // NaN after a Manual run
    EXPECT_EQ(j["validation"]["passed"], false);
    EXPECT_EQ(j["validation"]["failures"][0],
              json::parse(R"({"configuration": "Manual", "build": "Non optimized", "thread": 1,
                              "pass": 3, "kernel": 7, "checksum": "0x1.8p+0",
                              "expected": "0x1.8p-1"})"));
    EXPECT_EQ(j["validation"]["notes"][0]["kernel"], 22);
}

// Who wrote the report: the host, and the scheduler's job exactly as the
// details hold it, each system with its own fields; unknown values are null.
TEST(JsonReport, HostAndSchedulerAreFormattedAsTheDetailsHoldThem) {
    const bench_results results = make_results(manual_fixture());
    run_details details;
    details.mode = MODE_MANUAL;
    json j = parse(format_json_report(record_of(results, &details)));
    EXPECT_TRUE(j["host"].is_null());
    EXPECT_TRUE(j["scheduler"].is_null());
    EXPECT_EQ(j["schema"], 1);

    details.host = "node017";
    details.scheduler.system = "slurm";
    details.scheduler.job_id = 1235;
    details.scheduler.array_job = 1234;
    details.scheduler.array_task = 1;
    details.scheduler.node = "node017";
    j = parse(format_json_report(record_of(results, &details)));
    EXPECT_EQ(j["host"], "node017");
    // In the order written, so that a person reading the file sees the system first.
    const auto scheduler_text = [&] {
        return nlohmann::ordered_json::parse(format_json_report(record_of(results, &details)))["scheduler"]
            .dump();
    };
    EXPECT_EQ(scheduler_text(), R"({"system":"slurm","job":1235,"array_job":1234,)"
                                     R"("array_task":1,"node":"node017"})");

    details.scheduler = scheduler_info{};
    details.scheduler.system = "kubernetes";
    details.scheduler.index = 3;
    details.scheduler.pod = "kestrival-3-x7k2p";
    EXPECT_EQ(scheduler_text(), R"({"system":"kubernetes","job":null,"index":3,)"
                                     R"("node":null,"pod":"kestrival-3-x7k2p"})");
}

TEST(JsonReport, AnyCommentGivesValidJson) {
    bench_results results = make_results(full_fixture());
    const char comment[] = "say \"hi\" \\ back\tslash\r\nline \x01\x1f end \xff\xfe bad \xc3 cut";
    std::memset(results.comment, 0, sizeof results.comment);
    std::memcpy(results.comment, comment, sizeof comment);
    const std::string text = format_json_report(record_of(results));
    const json j = parse(text);
    const std::string back = j["comment"];
    const std::string valid_part = "say \"hi\" \\ back\tslash\r\nline \x01\x1f end ";
    EXPECT_EQ(back.substr(0, valid_part.size()), valid_part);
    // Invalid bytes become U+FFFD; the file stays UTF-8.
    EXPECT_NE(back.find("\xef\xbf\xbd"), std::string::npos);
    EXPECT_EQ(text.find('\xff'), std::string::npos);
    // A comment filling the field without a terminating zero is read no further.
    std::memset(results.comment, 'a', sizeof results.comment);
    EXPECT_EQ(parse(format_json_report(record_of(results)))["comment"],
              std::string(sizeof results.comment, 'a'));
}

// A processor's brand string comes padded. The console and the text report
// show it as the context holds it; the JSON report, read by programs, holds it
// without the blanks at either end and keeps those inside.
TEST(JsonReport, CpuNameLosesTheBlanksAtBothEnds) {
    bench_results results = make_results(full_fixture());
    const struct {
        const char* held;
        const char* json;
    } cases[] = {
        {"  Oxide Virtual  Turin-like Processor        ", "Oxide Virtual  Turin-like Processor"},
        {"\tBrand\t \r\n", "Brand"},
        {"Brand", "Brand"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        results.cpu_name = c.held;
        EXPECT_EQ(parse(format_json_report(record_of(results)))["cpu"], c.json) << c.held;
        EXPECT_NE(format_text_report(record_of(results)).find(std::string("CPU name           - ") + c.held +
                                                   "\r\n"),
                  std::string::npos)
            << c.held;
    }
}

}  // namespace

namespace {

// A real short run of the engine: its JSON report holds exactly the record's
// numbers, every thread's rates, where each thread ran, and a passed validation.
TEST(JsonReport, RealShortRunMatchesItsResults) {
    bench_context* ctx = bench_create();
    ASSERT_NE(ctx, nullptr);
    bench_set_mode(ctx, MODE_MANUAL);
    bench_set_time(ctx, 0.001);
    bench_set_cores(ctx, 2);
    bench_results results{};
    ASSERT_EQ(bench_run(ctx, &results), BENCH_OK);
    const run_details* details = bench_get_details(ctx);
    const json j = parse(format_json_report(record_of(results, details)));
    EXPECT_EQ(j["validation"]["passed"], true);
    EXPECT_EQ(j["mode"], "Manual");
    EXPECT_EQ(j["time_per_kernel"], 0.001);
    const json& manual = j["builds"][0]["configurations"][0];
    const config_result& slot = results.build[0].config[CONFIG_MANUAL];
    EXPECT_EQ(manual["score"], slot.score);
    ASSERT_EQ(manual["per_thread"].size(), 2u);
    for (int k = 0; k < KERNEL_COUNT; ++k) {
        EXPECT_EQ(manual["kernels"][k]["rate"], slot.rate[k]);
        const double t0 = manual["per_thread"][0]["rates"][k];
        const double t1 = manual["per_thread"][1]["rates"][k];
        EXPECT_GT(t0, 0.0);
        EXPECT_GT(t1, 0.0);
        EXPECT_EQ(t0 + t1, slot.rate[k]);
    }
    EXPECT_GT(manual["wall_seconds"].get<double>(), 0.0);
    // Where the layout is known, each thread ran on a processor of its own.
    if (!j["topology"].is_null() && j["topology"]["logical_processors"] >= 2) {
        EXPECT_EQ(details->unpinned_threads, 0);
        EXPECT_NE(manual["per_thread"][0]["processor"], manual["per_thread"][1]["processor"]);
    }
    bench_destroy(ctx);
}

}  // namespace

namespace {

// A repeated run: the medians in the usual fields, the spreads beside them,
// every repetition's validation and results at the end, in the agreed order.
TEST(JsonReport, RepeatedRunAddsSpreadsAndRepetitions) {
    std::vector<repetition> runs;
    for (double scale : {1.0, 1.2, 0.9}) {
        repetition& r = runs.emplace_back();
        r.results = make_results(full_fixture());
        r.results.build[VARIANT_NON_OPTIMIZED].score *= scale;
        r.results.build[VARIANT_NON_OPTIMIZED].config[CONFIG_SINGLE_CORE].rate[0] *= scale;
        r.details = full_details();
        r.has_details = true;
    }
    runs[1].details.validation.failures.push_back(
        checksum_mismatch{CONFIG_MULTI_CORE, VARIANT_OPTIMIZED, 2, 1, 7, 1.5, 1.25});
    run_record repeated = summarize_repetitions(runs, repeat_request{3, true});
    repeated.stop.reason = "precise";
    const bench_results median = repeated.results;
    const std::string single_text =
        format_json_report(record_of(median, &repeated.runs.back().details));
    const json j = parse(format_json_report(repeated));
    const json single = parse(single_text);

    // Without the repetitions the report is today's single-run report.
    EXPECT_EQ(single.find("repetitions"), single.end());
    EXPECT_EQ(single.find("overall_spread"), single.end());

    std::vector<std::string> keys;
    const nlohmann::ordered_json ordered =
        nlohmann::ordered_json::parse(format_json_report(repeated));
    for (const auto& item : ordered.items())
        keys.push_back(item.key());
    const std::vector<std::string> tail(keys.end() - 5, keys.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"validation", "repetition_count", "repeat_mode",
                                              "repeat_stop_reason", "repetitions"}));
    EXPECT_EQ(*(std::find(keys.begin(), keys.end(), "overall_result") + 1), "overall_spread");
    EXPECT_EQ(j["repetition_count"], 3);
    EXPECT_EQ(j["repeat_mode"], "auto");
    EXPECT_EQ(j["repeat_stop_reason"], "precise");

    const double overall = median.build[VARIANT_NON_OPTIMIZED].score;
    EXPECT_DOUBLE_EQ(j["overall_result"].get<double>(), overall);
    const json& overall_spread = j["overall_spread"];
    EXPECT_EQ(overall_spread["count"], 3);
    EXPECT_DOUBLE_EQ(overall_spread["maximum"].get<double>(),
                     repeated.runs[1].results.build[0].score);
    EXPECT_DOUBLE_EQ(overall_spread["median_interval"]["coverage"].get<double>(), 0.75);

    const json& plain_single = j["builds"][0]["configurations"][0];
    EXPECT_EQ(plain_single["configuration"], "Single core");
    const json& kernel = plain_single["kernels"][0];
    const double base = make_results(full_fixture()).build[0].config[CONFIG_SINGLE_CORE].rate[0];
    EXPECT_DOUBLE_EQ(kernel["rate"].get<double>(), base);  // median of 1, 1.2 and 0.9 times
    EXPECT_DOUBLE_EQ(kernel["spread"]["minimum"].get<double>(), 0.9 * base);
    EXPECT_DOUBLE_EQ(kernel["spread"]["maximum"].get<double>(), 1.2 * base);
    EXPECT_NEAR(kernel["spread"]["coefficient_of_variation"].get<double>(),
                // deviations -1/30, 5/30, -4/30 from the mean 31/30
                std::sqrt(21.0) / 31, 1e-12);
    EXPECT_EQ(plain_single["score_spread"]["count"], 3);
    EXPECT_TRUE(j["builds"][1].contains("score_spread"));

    // Validation covers every repetition and says which one failed.
    EXPECT_EQ(j["validation"]["passed"], false);
    ASSERT_EQ(j["validation"]["failures"].size(), 1u);
    EXPECT_EQ(j["validation"]["failures"][0]["repetition"], 2);
    EXPECT_EQ(j["validation"]["failures"][0]["kernel"], 7);

    ASSERT_EQ(j["repetitions"].size(), 3u);
    const json& second = j["repetitions"][1];
    EXPECT_EQ(second["repetition"], 2);
    EXPECT_DOUBLE_EQ(second["overall_result"].get<double>(),
                     repeated.runs[1].results.build[0].score);
    EXPECT_EQ(second["validation"]["passed"], false);
    EXPECT_EQ(second["validation"]["failures"][0].count("repetition"), 0u);
    EXPECT_EQ(j["repetitions"][0]["validation"]["passed"], true);
    // Each repetition's builds are shaped as a single run's, without spreads.
    const json& own = second["builds"][0]["configurations"][0];
    EXPECT_FALSE(own.contains("score_spread"));
    EXPECT_FALSE(own["kernels"][0].contains("spread"));
    EXPECT_DOUBLE_EQ(own["kernels"][0]["rate"].get<double>(), 1.2 * base);
    EXPECT_EQ(own["per_thread"].size(), 1u);
    EXPECT_EQ(second["builds"][0]["configurations"][2]["copy_of"], "Multi core");

    // Cut short by an interrupt: marked, with the counts, before the repetitions.
    repeated.interrupted = true;
    repeated.requested = 5;
    keys.clear();
    const nlohmann::ordered_json cut_ordered =
        nlohmann::ordered_json::parse(format_json_report(repeated));
    for (const auto& item : cut_ordered.items())
        keys.push_back(item.key());
    EXPECT_EQ(std::vector<std::string>(keys.end() - 4, keys.end()),
              (std::vector<std::string>{"interrupted", "repetitions_requested",
                                        "repetitions_completed", "repetitions"}));
    const json cut = parse(format_json_report(repeated));
    EXPECT_EQ(cut["interrupted"], true);
    EXPECT_EQ(cut["repetitions_requested"], 5);
    EXPECT_EQ(cut["repetitions_completed"], 3);
}

}  // namespace
