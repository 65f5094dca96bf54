/*
 * Turns the results of a run, a health check or a screen into Prometheus text. Each of the three
 * public formatters collects metric families in a vector and hands it to prometheus::exposition.
 * The families they share come from one set of builders, and their samples carry a "kind" label of
 * run, health or screen, so the same metric from the three sources stays distinct. Wrong results
 * are first gathered in a map keyed by processor and level, then written out by wrong_of. Readings
 * that are missing or untrusted yield no clock sample rather than a made-up value.
 */
#include "report/metrics.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include "report/report_internal.h"
#include "stats/stats.h"
#include "support/prometheus_text.h"

using prometheus::family;
using prometheus::label;
using prometheus::metric_type;
using prometheus::sample;

namespace {

// The shared families' names and HELP texts, one each: a collector reading
// a run's, a check's and a screen's file in one folder wants them alike.
family info_family() {
    // The family comes back with an empty sample list, as from the other builders below; the
    // caller appends its samples to its own copy.
    return {"kestrival_info",
            "What wrote this file: kestrival's version, the Optimized build's instruction-set "
            "level, the processor and the host; always 1.",
            metric_type::gauge,
            {}};
}
family timestamp_family() {
    return {"kestrival_last_run_timestamp_seconds",
            "When the run, health check or screen began, in seconds since 1970 (UTC).",
            metric_type::gauge,
            {}};
}
family score_family() {
    return {"kestrival_score_mflops",
            "Score in MFLOPS (millions of floating-point operations a second) per build and "
            "configuration; overall: the build's own score.",
            metric_type::gauge,
            {}};
}
family wrong_family() {
    return {"kestrival_wrong_results_total",
            "Wrong results (checksums that differ from what the kernels must compute) per "
            "logical processor and level, in the last run, health check or screen.",
            metric_type::counter,
            {}};
}
family clock_family() {
    // The unit is hertz while the clock readings are in MHz, so whoever adds a sample here must
    // multiply by 1e6.
    return {"kestrival_effective_clock_hertz",
            "Effective clock of a logical processor, timed while it ran (trusted readings only).",
            metric_type::gauge,
            {}};
}
family throttling_family() {
    return {"kestrival_clock_throttling_ratio",
            "Largest fall of the clock seen, as a share of the clock before it: within a "
            "configuration or all processors against one; 0 below 0.05.",
            metric_type::gauge,
            {}};
}

std::string trimmed(const char* text) {
    std::string s = text_or_empty(text);
    const std::size_t first = s.find_first_not_of(' ');
    // Without this return an empty or all-space text would reach substr with npos as its start,
    // which throws std::out_of_range.
    if (first == std::string::npos)
        return "";
    // For "  AB " first is 2 and the last non-space is at 3, so the length is 3 - 2 + 1 = 2.
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string processor_label(std::int32_t processor) {
    // A negative number, such as the -1 from thread_processor, means no known processor; all such
    // threads share the one label "unbound".
    return processor >= 0 ? std::to_string(processor) : "unbound";
}

// The level of a task of a run: the Optimized build's instruction-set level
// ("optimized" for a build without levels) or "non_optimized".
std::string run_level(const run_details& details, std::int32_t variant) {
    if (variant != VARIANT_OPTIMIZED)
        return "non_optimized";
    return details.optimized_isa.empty() ? "optimized" : details.optimized_isa;
}

// Puts the kind label ahead of the caller's own labels. more is taken by value so that its labels
// can be moved out instead of copied.
sample kind_sample(const char* kind, double value, std::vector<label> more = {}) {
    std::vector<label> labels{{"kind", kind}};
    for (label& l : more)
        labels.push_back(std::move(l));
    return sample{std::move(labels), value};
}

// The information is all in the labels, the value being fixed at 1. An empty isa is written as
// "none" here, whereas run_level calls the same case "optimized".
family info_of(const char* kind, const std::string& version, const std::string& isa,
               const std::string& cpu, const std::string& host) {
    family f = info_family();
    f.samples.push_back(kind_sample(
        kind, 1,
        {{"version", version}, {"isa", isa.empty() ? "none" : isa}, {"cpu", cpu}, {"host", host}}));
    return f;
}

family timestamp_of(const char* kind, const std::string& date_utc) {
    family f = timestamp_family();
    const double seconds = utc_seconds(date_utc);
    // utc_seconds gives NaN for a date it cannot read; the family then goes out without a sample
    // instead of with a false time.
    if (std::isfinite(seconds))
        f.samples.push_back(kind_sample(kind, seconds));
    return f;
}

// Counts of wrong results keyed by processor and level, every processor
// that ran a thread at that level present with its count, 0 included.
using wrong_counts = std::map<std::pair<std::int32_t, std::string>, std::int64_t>;

family wrong_of(const char* kind, const wrong_counts& counts) {
    family f = wrong_family();
    // The map's order makes the output repeatable: ascending processor, so "unbound" (-1) comes
    // first, then level by name.
    for (const auto& [where, count] : counts) {
        f.samples.push_back(
            kind_sample(kind, static_cast<double>(count),
                        {{"processor", processor_label(where.first)}, {"level", where.second}}));
    }
    return f;
}

// The slots a task measured; a slot filled from another's measurement
// (Quad core from Multi core on a small machine) would show one score twice.
family scores_of(const char* kind, const bench_results& results, const run_details& details,
                 bool with_overall) {
    family f = score_family();
    for (int variant = 0; variant < VARIANT_COUNT; ++variant) {
        const build_result& build = results.build[variant];
        bool any = false;
        for (int k = 0; k < CONFIG_COUNT; ++k) {
            // Without any task details copies cannot be told apart, so every present slot is then
            // reported.
            if (!build.config[k].present ||
                (!details.tasks.empty() && copy_source(details, variant, k) != k))
                continue;
            any = true;
            f.samples.push_back(
                kind_sample(kind, build.config[k].score,
                            {{"build", prometheus::label_word(variant_names[variant])},
                             {"configuration", prometheus::label_word(config_names[k])}}));
        }
        // The build's own score is written only if at least one of its slots was, so a build that
        // measured nothing gets no overall line.
        if (any && with_overall) {
            f.samples.push_back(
                kind_sample(kind, build.score,
                            {{"build", prometheus::label_word(variant_names[variant])},
                             {"configuration", "overall"}}));
        }
    }
    return f;
}

// The trusted clock readings of every thread of the run, by processor: their
// median, in hertz.
family clocks_of(const char* kind, const run_details& details) {
    std::map<std::int32_t, std::vector<double>> readings;
    for (const task_detail& task : details.tasks) {
        for (const thread_detail& t : task.thread) {
            // The two ends are pooled as equal readings, so a thread adds zero, one or two values
            // to its processor's list. Threads without a known processor all fall under -1.
            for (const auto& reading : {t.clock_start, t.clock_end}) {
                if (reading && reading->trusted)
                    readings[t.processor].push_back(reading->mhz);
            }
        }
    }
    family f = clock_family();
    // A processor enters the map only when a reading is pushed, so the median never sees an empty
    // list. A median of 3000 MHz is written as 3e9.
    for (const auto& [processor, mhz] : readings)
        f.samples.push_back(kind_sample(kind, stats::median(mhz) * 1e6,
                                        {{"processor", processor_label(processor)}}));
    return f;
}

// The throttling the run's details show: its fall, 0 when the clocks were
// known and kept; nothing when no task's clock is known.
family throttling_of_run(const char* kind, const run_details& details) {
    family f = throttling_family();
    bool known = false;
    // One task with a known clock is enough. This separates "kept its clock", reported as 0, from
    // "clock never known", which returns the family without samples.
    for (const task_detail& task : details.tasks)
        known = known || clock_of(task).has_value();
    if (!known)
        return f;
    double fall = 0;
    // A fall from 4000 to 3600 MHz gives 400 / 4000 = 0.1. The test on from_mhz keeps the division
    // away from zero.
    if (const std::optional<throttling> t = throttling_of(details); t && t->from_mhz > 0)
        fall = (t->from_mhz - t->to_mhz) / t->from_mhz;
    f.samples.push_back(kind_sample(kind, fall));
    return f;
}

std::int32_t thread_processor(const task_detail& task, std::int32_t thread) {
    // A negative thread number becomes a huge unsigned value, so the single upper bound check
    // below rejects it as well.
    const auto index = static_cast<std::size_t>(thread);
    return index < task.thread.size() ? task.thread[index].processor : -1;
}

wrong_counts run_wrong_counts(const run_record& record) {
    wrong_counts counts;
    const run_details& details = record.details;
    // Every started thread gets an entry of 0 before failures are counted, so a processor without
    // wrong results still shows up. try_emplace leaves the entry alone when several tasks ran on
    // the same processor and level.
    for (const task_detail& task : details.tasks) {
        for (const thread_detail& t : task.thread) {
            if (t.started)
                counts.try_emplace({t.processor, run_level(details, task.variant)}, 0);
        }
    }
    for (const checksum_mismatch& m : record.validation.failures) {
        // Stays -1 when no task matches the mismatch or the task has no such thread; the wrong
        // result is then counted under "unbound" instead of being lost.
        std::int32_t processor = -1;
        for (const task_detail& task : details.tasks) {
            if (task.kind == m.kind && task.variant == m.variant)
                processor = thread_processor(task, m.thread);
        }
        // operator[] creates a missing entry at 0 first, so a key that was not seeded above still
        // counts correctly.
        ++counts[{processor, run_level(details, m.variant)}];
    }
    return counts;
}

}  // namespace

double utc_seconds(const std::string& date_utc) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char zone = 0;
    // All seven fields must convert and the last must be Z: an empty text, a fraction of a second
    // or a numeric offset gives NaN. Second 60 is let through for leap seconds.
    if (std::sscanf(date_utc.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour,
                    &minute, &second, &zone) != 7 ||
        zone != 'Z' || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 60)
        return std::numeric_limits<double>::quiet_NaN();
    // Days since 1970-01-01 of a proleptic Gregorian date, the year taken
    // from March so that the leap day ends it.
    const int y = year - (month <= 2 ? 1 : 0);
    // Rounds towards minus infinity, which plain integer division would not do for a negative y:
    // -1 becomes -400 / 400 = -1, leaving year_of_era at 399.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int year_of_era = y - era * 400;
    // Days since 1 March, counted from 0. The month is shifted so that March is 0 and February 11;
    // 153 days per five months reproduces the 31 and 30 day pattern: April gives (153 + 2) / 5 =
    // 31, May (306 + 2) / 5 = 61.
    const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era of 400 years has 146097 days, and 719468 moves the origin from 1 March of year 0 to
    // 1970-01-01. That date itself has y 1969, era 4, year_of_era 369 and day_of_year 306, so
    // day_of_era is 135080 and 584388 + 135080 - 719468 = 0.
    const long long days = static_cast<long long>(era) * 146097 + day_of_era - 719468;
    // days is long long, so the product with 86400 is not computed in int, which would overflow
    // for dates after January 2038 where int has 32 bits. A second of 60 gives the same value as
    // the start of the next minute.
    return static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second);
}

std::string format_run_metrics(const run_record& record) {
    const bench_results& results = record.results;
    const run_details& details = record.details;
    std::vector<family> families;
    families.push_back(info_of("run", text_or_empty(results.version), details.optimized_isa,
                               trimmed(results.cpu_name), details.host));
    families.push_back(timestamp_of("run", details.date_utc));
    families.push_back(scores_of("run", results, details, true));
    families.push_back(wrong_of("run", run_wrong_counts(record)));
    families.push_back(clocks_of("run", details));
    families.push_back(throttling_of_run("run", details));
    return prometheus::exposition(families);
}

std::string format_health_metrics(const run_record& record, const health_run& health,
                                  const health_metrics_verdict& verdict) {
    const bench_results& results = record.results;
    const run_details& details = record.details;
    std::vector<family> families;
    // The status and slow samples have no labels, not even kind, since only the health check
    // writes these two families.
    families.push_back({"kestrival_health_status",
                        "The health check's answer: 0 ok, 1 a problem (wrong results or slow), "
                        "2 unknown (it could not judge).",
                        metric_type::gauge,
                        {sample{{}, static_cast<double>(verdict.status)}}});
    families.push_back({"kestrival_health_slow",
                        "1 when the health check found this node slow against its fleet's "
                        "reference, else 0.",
                        metric_type::gauge,
                        {sample{{}, verdict.slow ? 1.0 : 0.0}}});
    // An index past the end of levels means no level, which info_of shows as "none". The
    // conditional produces a temporary string, which binding to the const reference keeps alive to
    // the end of the function.
    const std::string& level =
        health.dispatched < health.levels.size() ? health.levels[health.dispatched].isa : "";
    families.push_back(info_of("health", text_or_empty(results.version), level,
                               trimmed(results.cpu_name), details.host));
    families.push_back(timestamp_of("health", details.date_utc));
    // No overall score here, unlike for a run: only the single slots are written.
    families.push_back(scores_of("health", results, details, false));

    wrong_counts counts;
    // The single task and the level tasks go through the same counting. The pointers refer into
    // health, so nothing is copied.
    std::vector<const health_task*> tasks{&health.single};
    for (const health_task& task : health.levels)
        tasks.push_back(&task);
    for (const health_task* task : tasks) {
        const std::string task_level = task->isa.empty() ? "optimized" : task->isa;
        for (const thread_detail& t : task->detail.thread) {
            // An earlier task may already have counted failures under this processor and level.
            // try_emplace keeps that count, where assigning 0 would wipe it.
            if (t.started)
                counts.try_emplace({t.processor, task_level}, 0);
        }
        for (const checksum_mismatch& m : task->failures)
            ++counts[{thread_processor(task->detail, m.thread), task_level}];
    }
    families.push_back(wrong_of("health", counts));

    family clocks = clock_family();
    for (const processor_clock& c : processor_clocks(health)) {
        // Untrusted clocks are left out altogether, so a processor with no trusted one has no
        // sample.
        if (c.trusted)
            clocks.samples.push_back(
                kind_sample("health", c.mhz * 1e6, {{"processor", processor_label(c.processor)}}));
    }
    families.push_back(std::move(clocks));
    families.push_back(throttling_of_run("health", details));
    return prometheus::exposition(families);
}

std::string format_screen_metrics(const screen_metrics_record& record) {
    std::vector<family> families;
    families.push_back({"kestrival_screen_status",
                        "The screen's answer: 0 ok, 1 wrong results found, 2 unknown (it could "
                        "not judge).",
                        metric_type::gauge,
                        {sample{{}, static_cast<double>(record.status)}}});
    families.push_back({"kestrival_screen_seconds",
                        "How long the screen ran its kernels, in seconds.",
                        metric_type::gauge,
                        {sample{{}, record.seconds}}});
    families.push_back(info_of("screen", record.version, record.isa, record.cpu, record.host));
    families.push_back(timestamp_of("screen", record.date_utc));
    wrong_counts counts;
    for (const screen_wrong_results& w : record.wrong_results)
        counts[{w.processor, w.level.empty() ? "optimized" : w.level}] += w.count;
    families.push_back(wrong_of("screen", counts));
    return prometheus::exposition(families);
}
