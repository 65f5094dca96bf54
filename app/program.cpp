// The console front end: parses the options, runs the benchmark,
// prints the summary and messages, and writes the HTML, text and JSON reports.
#include "app/program.h"

#include <cstdio>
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
#include "engine/run_details.h"
#include "platform/platform.h"
#include "report/json_report.h"
#include "report/report.h"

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

void print_missing_threads(const bench_context* ctx) {
    for (int variant = 0; variant < VARIANT_COUNT; ++variant) {
        for (int kind = 0; kind < CONFIG_COUNT; ++kind) {
            const int failed = ctx->failed_threads[variant][kind];
            if (failed == 0)
                continue;
            print_error(std::string(config_names[kind]) + " | " + variant_names[variant] + ": " +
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

// The messages of a finished run on standard error; returns what they say
// about it.
run_outcome report_run_messages(const bench_context* ctx, int run_status,
                                const run_details* details) {
    run_outcome outcome;
    if (run_status == BENCH_ERR_THREAD) {
        print_missing_threads(ctx);
        outcome.threads_missing = true;
    }
    if (details == nullptr)
        return outcome;
    if (details->unpinned_threads > 0) {
        print_error(std::to_string(details->unpinned_threads) +
                    " worker thread(s) ran where the system put them: the processor layout "
                    "could not be read or a thread could not be bound to its processor");
    }
    if (details->nan_rates > 0) {
        print_error(std::to_string(details->nan_rates) +
                    " kernel rate(s) could not be measured (the net time was not positive) "
                    "and show as nan");
    }
    print_validation(details->validation);
    outcome.validation_failed = !details->validation.failures.empty();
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
// one and where the run's reports were kept instead.
bool write_reports(const bench_results& results, const run_details* details,
                   const report_names& names) {
    const std::vector<report_output> reports = {
        {names.html, format_html_report(results)},
        {names.text, format_text_report(results)},
        {names.json, format_json_report(results, details)},
    };
    std::vector<std::string> messages;
    const bool all_written =
        write_report_set(reports, real_report_file_ops(), platform::temp_folder(),
                         details != nullptr ? compact_stamp(details->date_utc) : "", messages);
    for (const std::string& message : messages)
        print_error(message);
    return all_written;
}

int run_program(int argc, char** argv, bench_run_fn run) {
    platform::setup_console();
    const cli_options options = read_arguments(argc, argv);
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

    bench_results results{};
    const int run_status = run(ctx.get(), &results);
    console_write(stdout, format_summary(results));

    const run_details* details = bench_get_details(ctx.get());
    run_outcome outcome = report_run_messages(ctx.get(), run_status, details);
    outcome.report_missing = !write_reports(results, details, names);
    return exit_status(outcome);
}

}  // namespace

int kestrival_main(int argc, char** argv, bench_run_fn run) {
    try {
        return run_program(argc, argv, run);
    } catch (const std::bad_alloc&) {
        // The engine counts a worker whose memory could not be had as a
        // thread that did not start; this is what is left: memory ran out
        // for the program's own records. End with a message, never an abort.
        print_error("out of memory: the run could not be completed");
        return EXIT_RUN_FAULT;
    }
}
