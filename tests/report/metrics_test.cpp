// The metrics files of a run, a health check and a screen, against golden
// files that tests/deploy/prometheus_files.sh also gives to promtool: every
// line a collector reads, the labels that tell the three apart in one
// folder, the wrong results counted on the processor and level that
// computed them, and a host name that would break the format escaped.
// KESTRIVAL_RECORD_GOLDEN=1 writes the golden files instead of comparing.
#include "report/metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/report/report_fixtures.h"
#include "tests/support/scratch_folder.h"

namespace {

std::string golden_path(const std::string& name) {
    return std::string(KESTRIVAL_METRICS_GOLDEN_DIR) + "/" + name;
}

void expect_golden(const std::string& name, const std::string& actual) {
    if (std::getenv("KESTRIVAL_RECORD_GOLDEN") != nullptr) {
        std::ofstream(golden_path(name), std::ios::binary) << actual;
        return;
    }
    EXPECT_EQ(actual, read_file(golden_path(name))) << name << " differs from its golden file";
}

platform::clock_reading clock(double mhz, bool trusted = true) {
    return platform::clock_reading{mhz, 4, trusted};
}

thread_detail thread_on(std::int32_t processor, double start_mhz, double end_mhz) {
    thread_detail t{};
    t.started = true;
    t.processor = processor;
    t.wall_seconds = 1;
    t.clock_start = clock(start_mhz);
    t.clock_end = clock(end_mhz);
    return t;
}

task_detail task_of(std::int32_t kind, std::int32_t variant, std::vector<thread_detail> threads) {
    task_detail task{};
    task.kind = kind;
    task.variant = variant;
    task.threads = static_cast<std::int32_t>(threads.size());
    task.time = 0.5;
    task.wall_seconds = 12;
    task.thread = std::move(threads);
    return task;
}

// A Full run on two processors: every configuration measured, the Optimized
// Multi core's second thread (processor 1) computing two wrong checksums,
// and its clock falling by 10% on the way (throttling).
run_record full_run(const std::string& host) {
    run_details details;
    details.host = host;
    details.date_utc = "2026-12-15T19:55:21Z";
    details.optimized_isa = "x86-64-v3";
    for (std::int32_t variant = 0; variant < VARIANT_COUNT; ++variant) {
        details.tasks.push_back(task_of(CONFIG_SINGLE_CORE, variant, {thread_on(0, 3000, 3000)}));
        details.tasks.push_back(task_of(CONFIG_MULTI_CORE, variant,
                                        {thread_on(0, 3000, 2700), thread_on(1, 3000, 2700)}));
        details.tasks.push_back(task_of(CONFIG_QUAD_CORE, variant,
                                        {thread_on(0, 2900, 2900), thread_on(1, 2900, 2900)}));
    }
    run_record record = record_of(make_results(full_fixture()), &details);
    for (std::int32_t pass : {0, 2}) {
        record.validation.failures.push_back(
            checksum_mismatch{CONFIG_MULTI_CORE, VARIANT_OPTIMIZED, 1, pass, 7, 1.5, 1.25, 0});
    }
    return record;
}

health_task health_task_at(const std::string& isa, std::int32_t kind,
                           std::vector<thread_detail> threads) {
    health_task task;
    task.isa = isa;
    task.detail = task_of(kind, VARIANT_OPTIMIZED, std::move(threads));
    return task;
}

// A check at two levels on two processors: processor 1 wrong once at
// x86-64, its clock untrusted at both ends on the all-processor tasks.
struct health_fixture {
    run_record record;
    health_run health;
};

health_fixture health_check() {
    health_fixture f;
    thread_detail untrusted = thread_on(1, 2990, 2980);
    untrusted.clock_start = clock(2990, false);
    untrusted.clock_end = clock(2980, false);
    f.health.single = health_task_at("x86-64-v3", CONFIG_SINGLE_CORE, {thread_on(0, 3100, 3100)});
    f.health.levels.push_back(
        health_task_at("x86-64", CONFIG_MULTI_CORE, {thread_on(0, 3050, 3050), untrusted}));
    f.health.levels.push_back(
        health_task_at("x86-64-v3", CONFIG_MULTI_CORE, {thread_on(0, 3050, 3000), untrusted}));
    f.health.levels[0].failures.push_back(
        checksum_mismatch{CONFIG_MULTI_CORE, VARIANT_OPTIMIZED, 1, 0, 3, 2.0, 1.0, 0});
    f.health.dispatched = 1;
    f.health.processors = 2;

    bench_results results = make_results(full_fixture());
    for (config_result& slot : results.build[VARIANT_NON_OPTIMIZED].config)
        slot.present = 0;
    results.build[VARIANT_OPTIMIZED].config[CONFIG_QUAD_CORE].present = 0;
    run_details details;
    details.mode = MODE_MANUAL;
    details.host = "node-7";
    details.date_utc = "2027-01-04T06:00:00Z";
    details.optimized_isa = "x86-64-v3";
    details.tasks = {f.health.single.detail, f.health.levels[1].detail};
    f.record = record_of(results, &details);
    return f;
}

screen_metrics_record screen(const std::string& host) {
    screen_metrics_record r;
    r.status = 1;
    r.seconds = 3600.25;
    r.host = host;
    r.date_utc = "2027-01-04T02:00:00Z";
    r.version = "3.3.0";
    r.isa = "x86-64-v3";
    r.cpu = "Brindlow Zephyr 2-core";
    r.wrong_results = {
        {0, "x86-64", 0}, {1, "x86-64", 5}, {0, "x86-64-v3", 0}, {1, "x86-64-v3", 1}, {-1, "", 0}};
    return r;
}

TEST(Metrics, RunHealthCheckAndScreenMatchTheirGoldenFiles) {
    expect_golden("run.prom", format_run_metrics(full_run("node-7")));
    const health_fixture check = health_check();
    expect_golden("health.prom", format_health_metrics(check.record, check.health,
                                                       health_metrics_verdict{1, false}));
    expect_golden("screen.prom", format_screen_metrics(screen("node-7")));
}

TEST(Metrics, EscapesAHostNameThatWouldBreakTheFile) {
    // A quote, a backslash and a line feed: each would end the value early
    // or start a line the collector cannot parse.
    const std::string host = "no\"de\\7\nx";
    const std::string quoted = "host=\"no\\\"de\\\\7\\nx\"";
    for (const std::string& text :
         {format_run_metrics(full_run(host)), format_screen_metrics(screen(host))}) {
        EXPECT_NE(text.find(quoted), std::string::npos) << text;
        // Every line is a comment or a sample; none starts inside a value.
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at);
            EXPECT_TRUE(line.rfind("# ", 0) == 0 || line.rfind("kestrival_", 0) == 0) << line;
            at = end + 1;
        }
    }
}

TEST(Metrics, ASlowCheckSaysSoBesideItsStatus) {
    const health_fixture check = health_check();
    const std::string text =
        format_health_metrics(check.record, check.health, health_metrics_verdict{1, true});
    EXPECT_NE(text.find("\nkestrival_health_status 1\n"), std::string::npos);
    EXPECT_NE(text.find("\nkestrival_health_slow 1\n"), std::string::npos);
}

TEST(Metrics, ReadsTheRunsDatesAsSecondsSince1970) {
    EXPECT_EQ(utc_seconds("1970-01-01T00:00:00Z"), 0);
    EXPECT_EQ(utc_seconds("2000-03-01T00:00:00Z"), 951868800);  // after a leap day of a 400th year
    EXPECT_EQ(utc_seconds("2026-12-15T19:55:21Z"), 1797364521);
    EXPECT_EQ(utc_seconds("2028-02-29T12:00:00Z"), 1835438400);
    for (const char* bad : {"", "2026-12-15 19:55:21", "2026-13-01T00:00:00Z", "yesterday"})
        EXPECT_TRUE(std::isnan(utc_seconds(bad))) << bad;
}

}  // namespace
