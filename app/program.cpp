// The console front end: parses the options, runs the benchmark,
// prints the summary and messages, and writes the HTML, text and JSON reports.
#include "app/program.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/long_options.h"
#include "engine/bench.h"
#include "engine/isa.h"
#include "engine/run_details.h"
#include "platform/platform.h"
#include "report/json_report.h"
#include "report/report.h"

namespace {

constexpr int EXIT_RUN_FAULT = 1;   // a report could not be written or a worker did not start
constexpr int EXIT_USAGE = 2;       // options or report names refused before the run
constexpr int EXIT_VALIDATION = 3;  // a timed run computed a wrong checksum

// Standard error shows this many mismatches, then how many more there were.
constexpr std::size_t shown_mismatches = 10;

void print_error(const std::string& message) {
    // Names and comments in the message are UTF-8, shown as such on a console.
    platform::write_text(stderr, "kestrival: " + message + "\n");
}

}  // namespace

int kestrival_main(int argc, char** argv, bench_run_fn run) {
    platform::setup_console();
    const std::vector<std::string> arguments = platform::utf8_arguments(argc, argv);
    std::vector<const char*> argument_texts;
    for (const std::string& argument : arguments)
        argument_texts.push_back(argument.c_str());
    cli_options options =
        parse_options(static_cast<int>(argument_texts.size()), argument_texts.data());
    if (options.help) {
        std::printf("%s%s", usage_text, long_options_text);
        return 0;
    }
    if (options.version) {
        console_write(stdout, program_version_text(options.isa));
        return 0;
    }
    if (!options.error.empty()) {
        print_error(options.error);
        if (options.error_shows_usage)
            std::fprintf(stderr, "%s%s", usage_text, long_options_text);
        return EXIT_USAGE;
    }
    std::string isa_error;
    const std::optional<std::int32_t> isa =
        isa_option_setting(options.isa, bench_isa_levels(), &isa_error);
    if (!isa) {
        print_error(isa_error);
        return EXIT_USAGE;
    }
    if (options.has_ignored) {
        print_error("ignoring \"" + options.ignored +
                    "\" and every argument after it (not an option; see -h)");
    }
    if (!options.notice.empty())
        print_error(options.notice);

    // A report that cannot be written fails now, not after minutes of measuring.
    const std::string html_name = options.base_name + ".html";
    const std::string text_name = options.base_name + ".txt";
    const std::string json_name = options.base_name + ".json";
    for (const std::string& name : {html_name, text_name, json_name}) {
        std::string reason;
        if (report_probe(name.c_str(), &reason) != BENCH_OK) {
            print_error("cannot write the report \"" + name + "\": " + reason);
            return EXIT_USAGE;
        }
    }

    bench_context* ctx = bench_create();
    if (ctx == nullptr) {
        print_error("out of memory while starting");
        return EXIT_RUN_FAULT;
    }
    console_state console{stdout, 0, platform::terminal_columns};
    bench_set_time(ctx, options.time);
    bench_set_cores(ctx, options.cores);  // more cores than the machine has are used all the same
    bench_set_mode(ctx, options.mode);
    bench_set_comment(ctx, options.has_comment ? options.comment.c_str() : nullptr);
    bench_set_progress(ctx, bench_progress{&console, console_progress});
    bench_set_isa(ctx, *isa);
    bench_info info{};
    bench_get_info(ctx, &info);

    console_write(stdout, format_parameters(options, info));
    if (ctx->cores > info.logical_cores) {
        // Threads beyond the processors take turns, and each one's rates count
        // the same processor time again.
        print_error(std::to_string(ctx->cores) + " threads on " +
                    std::to_string(info.logical_cores) +
                    " logical processors: the summed rates overstate this machine's speed");
    }

    bench_results results{};
    int status = run(ctx, &results);
    console_write(stdout, format_summary(results));

    int exit_code = 0;
    if (status == BENCH_ERR_THREAD) {
        for (int variant = 0; variant < VARIANT_COUNT; ++variant) {
            for (int kind = 0; kind < CONFIG_COUNT; ++kind) {
                int failed = ctx->failed_threads[variant][kind];
                if (failed == 0)
                    continue;
                print_error(std::string(config_names[kind]) + " | " + variant_names[variant] +
                            ": " + std::to_string(failed) +
                            " worker thread(s) could not be started; that score lacks their share");
            }
        }
        exit_code = EXIT_RUN_FAULT;
    }

    const run_details* details = bench_get_details(ctx);
    if (details != nullptr) {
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
        const std::vector<checksum_mismatch>& failures = details->validation.failures;
        for (std::size_t i = 0; i < failures.size() && i < shown_mismatches; ++i)
            print_error(describe_mismatch(failures[i]));
        if (failures.size() > shown_mismatches) {
            print_error("and " + std::to_string(failures.size() - shown_mismatches) +
                        " more wrong checksum(s)");
        }
        if (!failures.empty()) {
            print_error("the results failed validation: " + std::to_string(failures.size()) +
                        " checksum(s) differ from what the kernels must compute");
            if (exit_code == 0)
                exit_code = EXIT_VALIDATION;
        }
        for (const checksum_mismatch& note : details->validation.notes) {
            print_error("note: " + describe_mismatch(note) +
                        " (this kernel calls the C library's exp, which may round differently "
                        "here; not a failure)");
        }
    }

    // Each writer gets a copy of its own; the HTML page is written first.
    const struct {
        const std::string& name;
        int (*write)(const bench_results*, const char*, std::string*);
    } reports[] = {{html_name, write_html_report}, {text_name, write_text_report}};
    for (const auto& report : reports) {
        bench_results copy = results;
        std::string reason;
        if (report.write(&copy, report.name.c_str(), &reason) != BENCH_OK) {
            print_error("could not write the report \"" + report.name + "\": " + reason);
            exit_code = EXIT_RUN_FAULT;
        }
    }
    {
        std::string reason;
        if (write_json_report(&results, details, json_name.c_str(), &reason) != BENCH_OK) {
            print_error("could not write the report \"" + json_name + "\": " + reason);
            exit_code = EXIT_RUN_FAULT;
        }
    }

    bench_destroy(ctx);
    return exit_code;
}
