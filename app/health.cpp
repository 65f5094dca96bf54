// The health check's front end: runs the check, judges it, and answers with
// exactly one line on standard output; details go to standard error.
#include "app/health.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/health_verdict.h"
#include "app/long_options.h"
#include "app/report_set.h"
#include "app/run_steps.h"
#include "engine/isa.h"
#include "engine/repetitions.h"
#include "platform/platform.h"
#include "report/health_report.h"
#include "report/metrics.h"
#include "report/report.h"
#include "results/reader.h"

namespace {

// Standard error shows this many wrong checksums, then how many more there were.
constexpr std::size_t SHOWN_MISMATCHES = 10;
// A fleet's reference is a few kilobytes per group; anything far larger is not one.
constexpr std::size_t LARGEST_REFERENCE = 64 * 1024 * 1024;

int answer(const health_verdict& verdict) {
    platform::write_text(stdout, verdict.line + "\n");
    std::fflush(stdout);
    return verdict.status;
}

int cannot_judge(const std::string& why) {
    print_error(why);
    return answer(health_verdict{HEALTH_UNKNOWN, "UNKNOWN: " + why});
}

// The reference file's text; the reason when it cannot be read. Only a
// regular file is opened, without blocking, so that a FIFO with no writer
// cannot hang a node's health check.
std::string read_reference_file(const std::string& name, std::string* text) {
    if (const auto fault = read_input_file(name, LARGEST_REFERENCE, *text)) {
        if (fault->starts_with("larger than"))
            return *fault + "; expected a reference written by kestrival-fleet";
        return *fault;
    }
    return "";
}

// The logical processor a task's thread ran on; -1 when it ran unpinned.
std::int32_t processor_of(const health_task& task, std::int32_t thread) {
    const auto index = static_cast<std::size_t>(thread);
    return index < task.detail.thread.size() ? task.detail.thread[index].processor : -1;
}

std::vector<const health_task*> tasks_of(const health_run& health) {
    std::vector<const health_task*> tasks{&health.single};
    for (const health_task& task : health.levels)
        tasks.push_back(&task);
    return tasks;
}

// The first wrong checksum in the order the tasks ran, how many there were
// and on how many processors.
std::optional<health_failure> first_wrong(const health_run& health) {
    std::optional<health_failure> wrong;
    std::set<std::int64_t> processors;
    std::int32_t count = 0;
    for (const health_task* task : tasks_of(health)) {
        for (const checksum_mismatch& m : task->failures) {
            const std::int32_t processor = processor_of(*task, m.thread);
            // Unpinned threads count by their place in the task.
            processors.insert(processor >= 0 ? processor : -1 - std::int64_t{m.thread});
            ++count;
            if (!wrong)
                wrong = health_failure{processor, m.thread, task->isa, m.kernel, m.pass + 1, 0, 0};
        }
    }
    if (wrong) {
        wrong->checksums = count;
        wrong->processors = static_cast<std::int32_t>(processors.size());
    }
    return wrong;
}

health_facts facts_of(const bench_context* ctx, const bench_results& results,
                      const health_run& health) {
    health_facts facts;
    facts.processors = health.processors > 0 ? health.processors : ctx->logical_cores;
    facts.levels = static_cast<std::int32_t>(health.levels.size());
    facts.single_score = results.build[VARIANT_OPTIMIZED].config[CONFIG_SINGLE_CORE].score;
    // Threads that took turns under a quota measured no all-processor score.
    facts.all_score = health.concurrency > 0
                          ? std::numeric_limits<double>::quiet_NaN()
                          : results.build[VARIANT_OPTIMIZED].config[CONFIG_MULTI_CORE].score;
    facts.quota = health.concurrency;
    facts.wrong = first_wrong(health);
    for (const health_task* task : tasks_of(health))
        facts.missing_threads += task->failed_threads;
    if (const std::optional<thread_time_share> least = least_time_share(health))
        facts.least_time = processor_time{least->processor, least->thread, least->share};
    facts.clocks = processor_clocks(health);
    return facts;
}

std::string level_name(const health_task& task) {
    return task.isa.empty() ? "Optimized build" : task.isa;
}

// What standard error says about the check: every wrong checksum (up to
// ten, then a count) with its level and processor, the threads that could
// not start or be bound, and the scores.
void print_details(const health_run& health, const health_facts& facts) {
    std::size_t shown = 0, wrong = 0;
    for (const health_task* task : tasks_of(health)) {
        for (const checksum_mismatch& m : task->failures) {
            if (++wrong > SHOWN_MISMATCHES)
                continue;
            ++shown;
            const std::int32_t processor = processor_of(*task, m.thread);
            print_error(level_name(*task) + " | processor " +
                        (processor >= 0 ? std::to_string(processor) : "unbound") + " | " +
                        describe_mismatch(m));
        }
        if (task->failed_threads > 0) {
            print_error(level_name(*task) + " | " + config_names[task->detail.kind] + ": " +
                        std::to_string(task->failed_threads) + " thread(s) could not be started");
        }
        std::int32_t unbound = 0;
        for (const thread_detail& t : task->detail.thread)
            unbound += t.started && t.processor < 0 ? 1 : 0;
        if (unbound > 0) {
            print_error(level_name(*task) + " | " + config_names[task->detail.kind] + ": " +
                        std::to_string(unbound) +
                        " thread(s) ran where the system put them, not bound to a processor");
        }
    }
    if (wrong > shown)
        print_error("and " + std::to_string(wrong - shown) + " more wrong checksum(s)");
    char scores[200];
    if (facts.quota > 0) {
        std::snprintf(scores, sizeof scores,
                      "Single core %.*f MFLOPS; %d threads took turns, %d at a time, under a CPU "
                      "quota: no all-processor score",
                      decimals_for(facts.single_score), facts.single_score, facts.processors,
                      facts.quota);
    } else {
        std::snprintf(scores, sizeof scores,
                      "Single core %.*f MFLOPS, all-processor score %.*f MFLOPS (%d threads)",
                      decimals_for(facts.single_score), facts.single_score,
                      decimals_for(facts.all_score), facts.all_score, facts.processors);
    }
    print_error(scores);
    if (facts.least_time) {
        const processor_time& least = *facts.least_time;
        char share[160];
        std::snprintf(share, sizeof share, "least share of its processor's time: %.1f%% (%s)",
                      least.share * 100,
                      least.processor >= 0
                          ? ("processor " + std::to_string(least.processor)).c_str()
                          : ("thread " + std::to_string(least.thread) + ", unbound").c_str());
        print_error(share);
    }
    if (!facts.clocks.empty()) {
        // Every processor's clock on one line: "... per processor: 0 3120, 1 3105 (not trusted)".
        std::string line = "effective clock in MHz, per processor:";
        for (const processor_clock& c : facts.clocks) {
            char one[96];
            std::snprintf(one, sizeof one, " %s %.0f%s,",
                          c.processor >= 0 ? std::to_string(c.processor).c_str() : "unbound",
                          c.mhz, c.trusted ? "" : " (not trusted)");
            line += one;
        }
        line.pop_back();
        if (const std::optional<double> node = node_clock(facts.clocks)) {
            char median[64];
            std::snprintf(median, sizeof median, "; median %.0f", *node);
            line += median;
        }
        print_error(line);
    }
}

// The check's run as the one record the report writers format.
run_record record_of(const bench_results& results, const run_details& details, int status) {
    repetition run;
    run.results = results;
    run.details = details;
    run.has_details = true;
    run.status = status;
    return summarize_repetitions({run}, repeat_request{});
}

// The check's reports, written as a run's are: every format of the table,
// the JSON report with the check's own parts.
void write_reports(const cli_options& options, const run_record& record,
                   const health_run& health, const health_verdict& verdict) {
    const health_outcome outcome{verdict.line.substr(0, verdict.line.find(':')), verdict.status,
                                 verdict.line};
    std::vector<report_output> reports;
    for (const report_format& format : report_formats()) {
        const bool json = format.kind == report_kind::json;
        reports.push_back(report_output{
            options.base_name + format.extension,
            json ? format_health_json_report(record, health, outcome) : format.format(record)});
    }
    write_reports_said(reports, record.details.date_utc, "the check's",
                       "the answer is the check's own");
}

struct context_deleter {
    void operator()(bench_context* ctx) const { bench_destroy(ctx); }
};

// What is refused before the check runs: a level this machine lacks, a
// report that could not be written. The reason, or empty.
std::string refusal(const cli_options& options, std::int32_t* isa) {
    std::string error;
    const std::optional<std::int32_t> setting =
        isa_option_setting(options.isa, bench_isa_levels(), &error);
    if (!setting)
        return error;
    *isa = *setting;
    if (options.report_given) {
        if (std::string why = unwritable_report(report_names(options.base_name)); !why.empty())
            return why;
    }
    return metrics_refusal(options, options.report_given);
}

}  // namespace

int refuse_health_check(const cli_options& options) {
    print_error(options.error);
    return answer(health_verdict{HEALTH_UNKNOWN, "UNKNOWN: " + options.error});
}

int run_health_check(const cli_options& options, health_run_fn run) {
    std::int32_t isa = 0;
    if (const std::string why = refusal(options, &isa); !why.empty())
        return cannot_judge(why);
    print_notices(options);
    const std::unique_ptr<bench_context, context_deleter> ctx(bench_create());
    if (ctx == nullptr)
        return cannot_judge("out of memory while starting");
    bench_set_time(ctx.get(), options.time_given ? options.time : HEALTH_TIME_PER_KERNEL);
    bench_set_mode(ctx.get(), MODE_MANUAL);
    bench_set_comment(ctx.get(), options.has_comment ? options.comment.c_str() : nullptr);
    bench_set_isa(ctx.get(), isa);
    std::string reference_text, reference_error;
    if (options.has_reference)
        reference_error = read_reference_file(options.reference, &reference_text);

    bench_results results{};
    health_run health;
    const int status = run(ctx.get(), &results, &health);
    if (health.levels.empty())
        return cannot_judge("the check did not run");
    const health_facts facts = facts_of(ctx.get(), results, health);
    health_reference reference;
    if (options.has_reference) {
        const std::string& level = health.levels[health.dispatched].isa;
        // The machine's own processor count, not a quota's: the fleet
        // groups machines by what they are.
        const machine_key machine{ctx->cpu_name, facts.processors,
                                  level.empty() ? std::nullopt : std::optional(level)};
        reference = prepare_reference(options.reference, reference_text, reference_error, machine,
                                      options.min_deficit);
        for (const std::string& note : reference.notes)
            print_error("warning: " + note);
    }
    const health_verdict verdict = judge_health(facts, reference);
    print_details(health, facts);
    if (verdict.status == HEALTH_UNKNOWN)
        print_error(verdict.line.substr(verdict.line.find(": ") + 2));
    const run_details* details = bench_get_details(ctx.get());
    if (options.report_given && details != nullptr)
        write_reports(options, record_of(results, *details, status), health, verdict);
    // The answer stays the check's own when the metrics cannot be written:
    // standard error says so, and a stale file is what the alert on the
    // file's age is for.
    if (options.has_metrics) {
        const run_record record =
            record_of(results, details != nullptr ? *details : run_details{}, status);
        const health_metrics_verdict said{verdict.status, verdict.line.starts_with("SLOW")};
        write_metrics_said(options, format_health_metrics(record, health, said));
    }
    return answer(verdict);
}
