// The console front end: parses the options, runs the benchmark,
// prints the summary and messages, and writes the HTML, text and JSON reports.
#include "app/program.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/long_options.h"
#include "app/report_set.h"
#include "engine/bench.h"
#include "engine/isa.h"
#include "engine/repetitions.h"
#include "engine/run_details.h"
#include "platform/platform.h"
#include "report/json_report.h"
#include "report/report.h"
#include "stats/stats.h"

namespace {

constexpr int EXIT_DONE = 0;
constexpr int EXIT_RUN_FAULT = 1;   // a report could not be written or a worker did not start
constexpr int EXIT_USAGE = 2;       // options or report names refused before the run
constexpr int EXIT_VALIDATION = 3;  // a timed run computed a wrong checksum

// Standard error shows this many mismatches, then how many more there were.
constexpr std::size_t SHOWN_MISMATCHES = 10;

void print_error(const std::string& message) {
    // Names and comments in the message are UTF-8, shown as such on a console.
    platform::write_text(stderr, "kestrival: " + message + "\n");
}

// The three reports of a run, in the order they are written.
struct report_names {
    std::string html;
    std::string text;
    std::string json;
};

report_names names_for(const std::string& base_name) {
    return report_names{base_name + ".html", base_name + ".txt", base_name + ".json"};
}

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
        std::printf("%s%s", usage_text, long_options_text);
        return EXIT_DONE;
    }
    if (options.version) {
        console_write(stdout, program_version_text(options.isa));
        return EXIT_DONE;
    }
    if (!options.error.empty()) {
        print_error(options.error);
        if (options.error_shows_usage)
            std::fprintf(stderr, "%s%s", usage_text, long_options_text);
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

// What standard error says about options of a run that goes on.
void print_notices(const cli_options& options) {
    if (options.has_ignored) {
        print_error("ignoring \"" + options.ignored +
                    "\" and every argument after it (not an option; see -h)");
    }
    if (!options.notice.empty())
        print_error(options.notice);
}

// A report that cannot be written fails now, not after minutes of measuring.
bool check_report_names(const report_names& names) {
    for (const std::string* name : {&names.html, &names.text, &names.json}) {
        std::string reason;
        if (report_probe(name->c_str(), &reason) != BENCH_OK) {
            print_error("cannot write the report \"" + *name + "\": " + reason);
            return false;
        }
    }
    return true;
}

struct context_deleter {
    void operator()(bench_context* ctx) const { bench_destroy(ctx); }
};
using context_ptr = std::unique_ptr<bench_context, context_deleter>;

void set_up_engine(bench_context* ctx, const cli_options& options, std::int32_t isa,
                   console_state* console) {
    bench_set_time(ctx, options.time);
    bench_set_cores(ctx, options.cores);  // more cores than the machine has are used all the same
    bench_set_mode(ctx, options.mode);
    bench_set_comment(ctx, options.has_comment ? options.comment.c_str() : nullptr);
    bench_set_progress(ctx, bench_progress{console, console_progress});
    bench_set_isa(ctx, isa);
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
run_outcome report_run_messages(const repeated_run& repeated) {
    run_outcome outcome;
    const bool several = repeated.runs.size() > 1;
    bool has_details = false;
    run_details merged;
    for (std::size_t r = 0; r < repeated.runs.size(); ++r) {
        const repetition& one = repeated.runs[r];
        if (one.status == BENCH_ERR_THREAD) {
            print_missing_threads(one.failed_threads,
                                  several ? "repetition " + std::to_string(r + 1) + ": " : "");
            outcome.threads_missing = true;
        }
        if (!one.has_details)
            continue;
        has_details = true;
        merged.unpinned_threads += one.details.unpinned_threads;
        merged.nan_rates += one.details.nan_rates;
        const validation_state& v = one.details.validation;
        merged.validation.failures.insert(merged.validation.failures.end(), v.failures.begin(),
                                          v.failures.end());
        merged.validation.notes.insert(merged.validation.notes.end(), v.notes.begin(),
                                       v.notes.end());
    }
    if (!has_details)
        return outcome;
    if (merged.unpinned_threads > 0) {
        print_error(std::to_string(merged.unpinned_threads) +
                    " worker thread(s) ran where the system put them: the processor layout "
                    "could not be read or a thread could not be bound to its processor");
    }
    if (merged.nan_rates > 0) {
        print_error(std::to_string(merged.nan_rates) +
                    " kernel rate(s) could not be measured (the net time was not positive) "
                    "and show as nan");
    }
    print_validation(merged.validation);
    outcome.validation_failed = !merged.validation.failures.empty();
    return outcome;
}

// "2026-12-15T19:55:21Z" as "20261215T195521Z", for names of files.
std::string compact_stamp(const std::string& date_utc) {
    std::string stamp;
    for (const char c : date_utc) {
        if (c != '-' && c != ':')
            stamp += c;
    }
    return stamp;
}

// Writes the HTML page, the text report and the JSON report, in that order.
// Returns false when any could not be written; standard error names each
// one and where the run's reports were kept instead. repeated and
// repetitions: null for a single run.
bool write_reports(const bench_results& results, const run_details* details,
                   const repeated_run* repeated, const std::string* repetitions,
                   const report_names& names) {
    const std::vector<report_output> reports = {
        {names.html, repetitions != nullptr ? format_html_report(results, *repetitions)
                                            : format_html_report(results)},
        {names.text, repetitions != nullptr ? format_text_report(results, *repetitions)
                                            : format_text_report(results)},
        {names.json, format_json_report(results, details, repeated)},
    };
    std::vector<std::string> messages;
    const bool all_written =
        write_report_set(reports, real_report_file_ops(), platform::temp_folder(),
                         details != nullptr ? compact_stamp(details->date_utc) : "", messages);
    for (const std::string& message : messages)
        print_error(message);
    return all_written;
}

// The progress of one repetition among several: "Rep 2/5 | " before the
// engine's text, or "Rep 4 | " with --repeat auto, whose count is not known
// in advance.
struct repetition_progress {
    console_state* console;
    std::size_t repetition;  // 1-based
    std::size_t total;       // 0 with --repeat auto
};

int show_repetition_progress(void* user, std::int32_t percent, const char* text) {
    auto* progress = static_cast<repetition_progress*>(user);
    // Built by appending: GCC 12 warns (wrongly) about overlapping copies when
    // a literal is prepended with operator+ here.
    std::string line = "Rep ";
    line += std::to_string(progress->repetition);
    if (progress->total > 0) {
        line += '/';
        line += std::to_string(progress->total);
    }
    line += " | ";
    line += text != nullptr ? text : "";
    return console_progress(progress->console, percent, line.c_str());
}

bool repeats(const cli_options& options) {
    return options.repeat_auto || options.repeat > 1;
}

// "+-1.3%", or "unknown" when it cannot be computed.
std::string half_width_text(double relative_half_width) {
    if (!std::isfinite(relative_half_width))
        return "unknown";
    char text[32];
    std::snprintf(text, sizeof text, "+-%.1f%%", 100 * relative_half_width);
    return text;
}

// Runs the plan as often as --repeat asks. Each repetition starts from the
// user's settings: a run leaves the context's cores, time and build at its
// last task's values. With --repeat auto, *stop_line says why it stopped.
repeated_run run_repetitions(bench_context* ctx, const cli_options& options, std::int32_t isa,
                             console_state* console, bench_run_fn run, std::string* stop_line) {
    repeated_run repeated;
    repeated.automatic = options.repeat_auto;
    const std::size_t fixed = options.repeat_auto ? 0 : static_cast<std::size_t>(options.repeat);
    const std::int32_t variant = ctx->variant;
    repetition_progress progress{console, 0, fixed};
    for (std::size_t r = 1;; ++r) {
        set_up_engine(ctx, options, isa, console);
        ctx->variant = variant;
        if (repeats(options)) {
            progress.repetition = r;
            bench_set_progress(ctx, bench_progress{&progress, show_repetition_progress});
        }
        repetition& one = repeated.runs.emplace_back();
        one.status = run(ctx, &one.results);
        if (const run_details* details = bench_get_details(ctx)) {
            one.details = *details;
            one.has_details = true;
        }
        for (int v = 0; v < VARIANT_COUNT; ++v)
            std::copy(std::begin(ctx->failed_threads[v]), std::end(ctx->failed_threads[v]),
                      std::begin(one.failed_threads[v]));
        if (!options.repeat_auto) {
            if (r >= fixed)
                break;
            continue;
        }
        const headline key = headline_series(repeated.runs);
        const stats::repeat_advice advice = stats::advise_repetition(key.values);
        if (advice.more)
            continue;
        const std::string width = half_width_text(advice.relative_half_width);
        if (advice.reason == stats::repeat_reason::precise) {
            repeated.stop_reason = "precise";
            *stop_line = "stopped after " + std::to_string(r) + ": the median " + key.name +
                         " is known to " + width + " (95% interval), within 2%";
        } else {
            repeated.stop_reason = "maximum";
            *stop_line = "stopped at the most, " + std::to_string(r) + " repetitions: the median " +
                         key.name + " is known to " + width + " (95% interval), not within 2%";
        }
        break;
    }
    return repeated;
}

// The verdict on the repetitions' spread: one line on the console when every
// score kept within a coefficient of variation of 2%, otherwise a warning on
// standard error; and a warning of its own for a steady fall or rise.
void print_stability(const repeated_run& repeated) {
    constexpr double STABLE_CV = 0.02;
    std::string varied;
    for (const score_variation& v : score_variations(repeated.runs)) {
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
    const headline key = headline_series(repeated.runs);
    const stats::drift_check drift = stats::detect_drift(key.values);
    if (drift.drift) {
        char numbers[96];
        std::snprintf(numbers, sizeof numbers,
                      "%.1f%% from the first repetition to the last "
                      "(rank correlation %.2f)",
                      100 * std::fabs(drift.relative_change), drift.rho);
        print_error(std::string("warning: the ") + key.name + " " +
                    (drift.relative_change < 0 ? "fell" : "rose") + " steadily by " + numbers +
                    "; a processor that slows down as it heats shows this way");
    }
}

int run_program(int argc, char** argv, bench_run_fn run, health_run_fn health) {
    platform::setup_console();
    const cli_options options = read_arguments(argc, argv);
    if (options.health && !options.help && !options.version) {
        return options.error.empty() ? run_health_check(options, health)
                                     : refuse_health_check(options);
    }
    if (const std::optional<int> status = answer_without_run(options))
        return *status;
    const std::optional<std::int32_t> isa = resolve_isa(options);
    if (!isa)
        return EXIT_USAGE;
    print_notices(options);
    const report_names names = names_for(options.base_name);
    if (!check_report_names(names))
        return EXIT_USAGE;

    const context_ptr ctx(bench_create());
    if (ctx == nullptr) {
        print_error("out of memory while starting");
        return EXIT_RUN_FAULT;
    }
    console_state console{stdout, 0, platform::terminal_columns};
    set_up_engine(ctx.get(), options, *isa, &console);
    bench_info info{};
    bench_get_info(ctx.get(), &info);
    print_parameters(ctx.get(), options, info);

    std::string stop_line;
    const repeated_run repeated =
        run_repetitions(ctx.get(), options, *isa, &console, run, &stop_line);
    const repetition& last = repeated.runs.back();
    if (!repeats(options)) {
        // One run: its own results and reports, exactly as without --repeat.
        console_write(stdout, format_summary(last.results));
        run_outcome outcome = report_run_messages(repeated);
        outcome.report_missing = !write_reports(
            last.results, last.has_details ? &last.details : nullptr, nullptr, nullptr, names);
        return exit_status(outcome);
    }

    const bench_results results = median_results(repeated.runs);
    console_write(stdout, format_summary(results));
    const std::string spread = describe_repetitions(repeated.runs);
    console_write(stdout, "Repetitions    - " + spread + "\n");
    if (!stop_line.empty())
        console_write(stdout, "Repeat auto    - " + stop_line + "\n");
    print_stability(repeated);
    run_outcome outcome = report_run_messages(repeated);
    // The per-run parts of the JSON report (threads, wall times) are the last
    // repetition's; its date is that of the first, when the run began.
    run_details details = last.details;
    details.date_utc = repeated.runs.front().details.date_utc;
    outcome.report_missing =
        !write_reports(results, last.has_details ? &details : nullptr, &repeated, &spread, names);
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
