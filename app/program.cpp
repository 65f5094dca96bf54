// The console front end: parses the options, runs the benchmark,
// prints the summary and messages, and writes the HTML, text and JSON reports.
#include "app/program.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/screen.h"
#include "app/long_options.h"
#include "app/report_set.h"
#include "app/run_steps.h"
#include "engine/bench.h"
#include "engine/isa.h"
#include "engine/repetitions.h"
#include "engine/run_details.h"
#include "engine/run_record.h"
#include "platform/platform.h"
#include "report/metrics.h"
#include "report/report.h"
#include "stats/stats.h"

namespace {

constexpr int EXIT_DONE = 0;
constexpr int EXIT_RUN_FAULT = 1;   // a report could not be written or a worker did not start
constexpr int EXIT_USAGE = 2;       // options or report names refused before the run
constexpr int EXIT_VALIDATION = 3;  // a timed run computed a wrong checksum

// Standard error shows this many mismatches, then how many more there were.
constexpr std::size_t SHOWN_MISMATCHES = 10;

// What happened to a run, from which the exit status follows.
struct run_outcome {
    bool threads_missing = false;    // a worker thread could not be started
    bool validation_failed = false;  // a timed run computed a wrong checksum
    bool report_missing = false;     // a report could not be written
};

int exit_status(const run_outcome& outcome) {
    // A missing share or a missing report outweighs a failed validation: the
    // user must first learn that the results or their files are incomplete.
    if (outcome.threads_missing || outcome.report_missing)
        return EXIT_RUN_FAULT;
    if (outcome.validation_failed)
        return EXIT_VALIDATION;
    return EXIT_DONE;
}

cli_options read_arguments(int argc, char** argv) {
    const std::vector<std::string> arguments = platform::utf8_arguments(argc, argv);
    std::vector<const char*> argument_texts;
    for (const std::string& argument : arguments)
        argument_texts.push_back(argument.c_str());
    return parse_options(static_cast<int>(argument_texts.size()), argument_texts.data());
}

// The exit status when the options end the program before a run (help, the
// version or a refusal); otherwise empty.
std::optional<int> answer_without_run(const cli_options& options) {
    if (options.help) {
        std::printf("%s%s", usage_text, long_options_text().c_str());
        return EXIT_DONE;
    }
    if (options.version) {
        console_write(stdout, program_version_text(options.isa));
        return EXIT_DONE;
    }
    if (!options.error.empty()) {
        print_error(options.error);
        return EXIT_USAGE;
    }
    return std::nullopt;
}

// The Optimized build's level that --isa asks for; empty, after saying why,
// when this machine cannot run it.
std::optional<std::int32_t> resolve_isa(const cli_options& options) {
    std::string isa_error;
    const std::optional<std::int32_t> isa =
        isa_option_setting(options.isa, bench_isa_levels(), &isa_error);
    if (!isa)
        print_error(isa_error);
    return isa;
}

// A report that cannot be written fails now, not after minutes of measuring.
bool check_report_names(const std::vector<std::string>& names) {
    if (const std::string reason = unwritable_report(names); !reason.empty()) {
        print_error(reason);
        return false;
    }
    return true;
}

struct context_deleter {
    void operator()(bench_context* ctx) const { bench_destroy(ctx); }
};
using context_ptr = std::unique_ptr<bench_context, context_deleter>;

// What the user asked for, as the engine sets it before every repetition.
run_settings settings_of(const cli_options& options, std::int32_t isa, console_state* console) {
    run_settings settings;
    settings.time = options.time;
    settings.cores = options.cores;
    settings.mode = options.mode;
    settings.comment = options.has_comment ? options.comment.c_str() : nullptr;
    settings.isa = isa;
    settings.progress = bench_progress{console, console_progress};
    return settings;
}

repeat_request request_of(const cli_options& options) {
    repeat_request request;
    request.automatic = options.repeat_auto;
    request.count = static_cast<std::size_t>(options.repeat);
    return request;
}

// The settings on the context before the run, so that the parameters shown
// are those the run uses.
void set_up_engine(bench_context* ctx, const run_settings& settings) {
    bench_set_time(ctx, settings.time);
    bench_set_cores(ctx, settings.cores);  // more cores than the machine has are used all the same
    bench_set_mode(ctx, settings.mode);
    bench_set_comment(ctx, settings.comment);
    bench_set_progress(ctx, settings.progress);
    bench_set_isa(ctx, settings.isa);
}

void print_parameters(const bench_context* ctx, const cli_options& options,
                      const bench_info& info) {
    console_write(stdout, format_parameters(options, info));
    if (ctx->cores > info.logical_cores) {
        // Threads beyond the processors take turns, and each one's rates count
        // the same processor time again.
        print_error(std::to_string(ctx->cores) + " threads on " +
                    std::to_string(info.logical_cores) +
                    " logical processors: the summed rates overstate this machine's speed");
    }
}

// prefix: "" for a single run, "repetition 2: " for one of several.
void print_missing_threads(const std::int32_t (&failed_threads)[VARIANT_COUNT][CONFIG_COUNT],
                           const std::string& prefix) {
    for (int variant = 0; variant < VARIANT_COUNT; ++variant) {
        for (int kind = 0; kind < CONFIG_COUNT; ++kind) {
            const int failed = failed_threads[variant][kind];
            if (failed == 0)
                continue;
            print_error(prefix + config_names[kind] + " | " + variant_names[variant] + ": " +
                        std::to_string(failed) +
                        " worker thread(s) could not be started; that score lacks their share");
        }
    }
}

void print_validation(const validation_state& validation) {
    const std::vector<checksum_mismatch>& failures = validation.failures;
    for (std::size_t i = 0; i < failures.size() && i < SHOWN_MISMATCHES; ++i)
        print_error(describe_mismatch(failures[i]));
    if (failures.size() > SHOWN_MISMATCHES) {
        print_error("and " + std::to_string(failures.size() - SHOWN_MISMATCHES) +
                    " more wrong checksum(s)");
    }
    if (!failures.empty()) {
        print_error("the results failed validation: " + std::to_string(failures.size()) +
                    " checksum(s) differ from what the kernels must compute");
    }
    for (const checksum_mismatch& note : validation.notes) {
        print_error("note: " + describe_mismatch(note) +
                    " (this kernel calls the C library's exp, which may round differently "
                    "here; not a failure)");
    }
}

// The messages of the finished repetitions on standard error; returns what
// they say about the run. A thread missing or a checksum wrong in any
// repetition counts for the whole run.
run_outcome report_run_messages(const run_record& record) {
    run_outcome outcome;
    for (std::size_t r = 0; r < record.runs.size(); ++r) {
        const repetition& one = record.runs[r];
        if (one.status == BENCH_ERR_THREAD) {
            print_missing_threads(
                one.failed_threads,
                record.runs.size() > 1 ? "repetition " + std::to_string(r + 1) + ": " : "");
        }
    }
    outcome.threads_missing = record.threads_missing;
    if (record.unpinned_threads > 0) {
        print_error(std::to_string(record.unpinned_threads) +
                    " worker thread(s) ran where the system put them: the processor layout "
                    "could not be read or a thread could not be bound to its processor");
    }
    if (record.nan_rates > 0) {
        print_error(std::to_string(record.nan_rates) +
                    " kernel rate(s) could not be measured (the net time was not positive) "
                    "and show as nan");
    }
    print_validation(record.validation);
    outcome.validation_failed = !record.validation.failures.empty();
    return outcome;
}

// Writes the reports of the record in the formats' order. Returns false
// when any could not be written; standard error names each one and where
// the run's reports were kept instead. A stop request that came while they
// were written waited until the set was in place, and standard error says
// so.
bool write_reports(const run_record& record, const std::vector<std::string>& names) {
    std::vector<report_output> reports;
    const std::span<const report_format> formats = report_formats();
    for (std::size_t i = 0; i < formats.size(); ++i)
        reports.push_back(report_output{names[i], formats[i].format(record)});
    return write_reports_said(reports, record.has_details ? record.details.date_utc : "",
                              "this run's", "the exit status is the run's own")
        .all_written;
}

// "+-1.3%", or "unknown" when it cannot be computed.
std::string percent_text(double fraction, const char* sign) {
    if (!std::isfinite(fraction))
        return "unknown";
    char text[32];
    std::snprintf(text, sizeof text, "%s%.1f%%", sign, 100 * fraction);
    return text;
}

// Why --repeat auto stopped, for the console.
std::string stop_text(const run_record& record) {
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g%%", 100 * stats::PRECISE_HALF_WIDTH);
    const std::string known = "the median " + record.stop.headline + " is known to " +
                              percent_text(record.stop.relative_half_width, "+-") +
                              " (95% interval), ";
    const std::string count = std::to_string(record.runs.size());
    if (record.stop.reason == "precise")
        return "stopped after " + count + ": " + known + "within " + limit;
    return "stopped at the most, " + count + " repetitions: " + known + "not within " + limit;
}

// The verdict on the repetitions' spread: one line on the console when every
// score kept within a coefficient of variation of 2%, otherwise a warning on
// standard error; and a warning of its own for a steady fall or rise.
void print_stability(const std::vector<repetition>& runs) {
    constexpr double STABLE_CV = 0.02;
    std::string varied;
    for (const score_variation& v : score_variations(runs)) {
        if (!(v.coefficient_of_variation > STABLE_CV))
            continue;
        char cv[32];
        std::snprintf(cv, sizeof cv, "%.1f%%", 100 * v.coefficient_of_variation);
        varied += (varied.empty() ? "" : ", ") + v.name + " (CV " + cv + ")";
    }
    if (varied.empty()) {
        console_write(stdout,
                      "Stability      - stable (every score within a coefficient of "
                      "variation of 2%)\n");
    } else {
        print_error(
            "warning: the scores varied between the repetitions by more than a "
            "coefficient of variation of 2%: " +
            varied +
            "; other programs running, power saving or a shared or virtual machine "
            "make results vary");
    }
    const headline key = headline_series(runs);
    const stats::drift_check drift = stats::detect_drift(key.values);
    if (drift.drift) {
        char numbers[128];
        std::snprintf(numbers, sizeof numbers,
                      "%.1f%% of the median from the first repetition to the last "
                      "(rank correlation %.2f)",
                      100 * std::fabs(drift.relative_change), drift.rho);
        // A score that falls and one that rises have different causes.
        const bool fell = drift.relative_change < 0;
        print_error(std::string("warning: the ") + key.name + (fell ? " fell" : " rose") +
                    " steadily by " + numbers +
                    (fell ? "; heating, throttling, or a battery or power plan that lowers the "
                            "clock slows a processor down this way"
                          : "; a machine that was busy when the run started, or a frequency "
                            "governor still ramping the clock up, speeds a run up this way"));
    }
}

// What an interrupt between repetitions still reports: the repetitions
// complete so far. Filled on the main thread after each repetition, read by
// the thread that handles a stop request.
struct interrupt_rescue {
    std::mutex lock;
    std::vector<repetition> done;
    repeat_request request;
    const std::vector<std::string>* names = nullptr;
    bool diverted = false;  // stop requests come to report_interrupted
};

// "interrupted after 4 of 5 repetitions; the reports hold those 4"
std::string interrupted_text(const run_record& record, int status) {
    const std::string done = std::to_string(record.runs.size());
    const std::string of =
        record.requested > 0 ? " of " + std::to_string(record.requested) : " (--repeat auto)";
    const std::string hold = record.runs.size() == 1 ? "that one" : "those " + done;
    return std::string(status == platform::INTERRUPT_STATUS ? "interrupted" : "asked to stop") +
           " after " + done + of + " repetitions; the reports hold " + hold;
}

// Runs on a thread of its own when a stop request comes after a complete
// repetition: writes the reports of the complete ones, says so, and ends the
// process as the request would have.
void report_interrupted(void* user, int status) {
    auto* rescue = static_cast<interrupt_rescue*>(user);
    // Held to the end: the process ends before anything else could take it.
    rescue->lock.lock();
    run_record record = summarize_repetitions(rescue->done, rescue->request);
    record.interrupted = true;
    write_reports(record, *rescue->names);
    print_error(interrupted_text(record, status));
    platform::end_for_stop_request(status);
}

// The engine's observer: keeps the repetitions complete so far and, from the
// first on, has a stop request report them.
void keep_for_interrupt(void* user, const std::vector<repetition>& done) {
    auto* rescue = static_cast<interrupt_rescue*>(user);
    {
        const std::lock_guard<std::mutex> hold(rescue->lock);
        rescue->done = done;
    }
    if (!rescue->diverted)
        rescue->diverted = platform::divert_stop_requests(report_interrupted, rescue);
}

// The console's summary of the record and the messages on standard error.
run_outcome print_results(const run_record& record) {
    console_write(stdout, format_summary(record.results));
    if (record.repeated) {
        console_write(stdout, "Repetitions    - " + record.repetitions_text + "\n");
        if (record.automatic)
            console_write(stdout, "Repeat auto    - " + stop_text(record) + "\n");
        print_stability(record.runs);
    }
    return report_run_messages(record);
}

int run_program(int argc, char** argv, bench_run_fn run, health_run_fn health) {
    platform::setup_console();
    const cli_options options = read_arguments(argc, argv);
    if (options.screen && !options.help && !options.version)
        return options.error.empty() ? run_screen_check(options) : refuse_screen(options);
    if (options.health && !options.help && !options.version) {
        return options.error.empty() ? run_health_check(options, health)
                                     : refuse_health_check(options);
    }
    if (const std::optional<int> status = answer_without_run(options))
        return *status;
    const std::optional<std::int32_t> isa = resolve_isa(options);
    if (!isa)
        return EXIT_USAGE;
    const std::vector<std::string> names = report_names(options.base_name);
    if (!check_report_names(names))
        return EXIT_USAGE;
    if (const std::string why = metrics_refusal(options, true); !why.empty()) {
        print_error(why);
        return EXIT_USAGE;
    }
    // Only a run that goes on hears about what it ignored: a refusal is the
    // one line a refused command prints.
    print_notices(options);

    const context_ptr ctx(bench_create());
    if (ctx == nullptr) {
        print_error("out of memory while starting");
        return EXIT_RUN_FAULT;
    }
    console_state console{stdout, 0, platform::terminal_columns};
    const run_settings settings = settings_of(options, *isa, &console);
    set_up_engine(ctx.get(), settings);
    bench_info info{};
    bench_get_info(ctx.get(), &info);
    print_parameters(ctx.get(), options, info);

    interrupt_rescue rescue;
    rescue.request = request_of(options);
    rescue.names = &names;
    run_record record;
    bench_run_repeated(ctx.get(), settings, rescue.request, run,
                       repetition_observer{&rescue, keep_for_interrupt}, &record);
    // A request from here on ends the run without reports, as before it began.
    if (rescue.diverted)
        platform::restore_stop_requests();
    run_outcome outcome = print_results(record);
    outcome.report_missing = !write_reports(record, names);
    // After the reports, so that a collector never shows a run whose
    // reports are not there yet.
    if (options.has_metrics && !write_metrics_said(options, format_run_metrics(record)))
        outcome.report_missing = true;
    return exit_status(outcome);
}

}  // namespace

int kestrival_main(int argc, char** argv, bench_run_fn run) {
    return kestrival_main(argc, argv, run, bench_run_health);
}

int kestrival_main(int argc, char** argv, bench_run_fn run, health_run_fn health) {
    try {
        return run_program(argc, argv, run, health);
    } catch (const std::bad_alloc&) {
        // The engine counts a worker whose memory could not be had as a
        // thread that did not start; this is what is left: memory ran out
        // for the program's own records. End with a message, never an abort.
        print_error("out of memory: the run could not be completed");
        return EXIT_RUN_FAULT;
    }
}
