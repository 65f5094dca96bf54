// kestrival: the console front end. Parses the options, runs the benchmark,
// prints the summary and writes the HTML and text reports.
#include <cstdio>
#include <string>

#include "app/cli.h"
#include "engine/bench.h"
#include "report/report.h"

namespace {

constexpr int EXIT_RUN_FAULT = 1;  // a report could not be written or a worker did not start
constexpr int EXIT_USAGE = 2;      // options or report names refused before the run

void print_error(const std::string& message) {
    std::fprintf(stderr, "kestrival: %s\n", message.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    cli_options options = parse_options(argc, argv);
    if (options.help) {
        std::printf("%s", usage_text);
        return 0;
    }
    if (!options.error.empty()) {
        print_error(options.error);
        if (options.error_shows_usage)
            std::fprintf(stderr, "%s", usage_text);
        return EXIT_USAGE;
    }
    if (options.has_ignored) {
        print_error("ignoring \"" + options.ignored +
                    "\" and every argument after it (not an option; see -h)");
    }

    // A report that cannot be written fails now, not after minutes of measuring.
    const std::string html_name = options.base_name + ".html";
    const std::string text_name = options.base_name + ".txt";
    for (const std::string& name : {html_name, text_name}) {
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
    console_state console{stdout, 0};
    bench_set_time(ctx, options.time);
    bench_set_cores(ctx, options.cores);  // more cores than the machine has are used all the same
    bench_set_mode(ctx, options.mode);
    bench_set_comment(ctx, options.has_comment ? options.comment.c_str() : nullptr);
    bench_set_progress(ctx, bench_progress{&console, console_progress});
    bench_info info{};
    bench_get_info(ctx, &info);

    std::printf("%s", format_parameters(options, info).c_str());
    std::fflush(stdout);

    bench_results results{};
    int status = bench_run(ctx, &results);
    std::printf("%s", format_summary(results).c_str());
    std::fflush(stdout);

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

    bench_destroy(ctx);
    return exit_code;
}
