// kestrival-compare: reads one to eight JSON reports of kestrival runs, prints
// their scores and kernel rates side by side and, with -o, writes a page of
// the same tables with charts.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "platform/platform.h"
#include "support/escape.h"
#include "support/safe_file.h"

namespace {

constexpr int EXIT_WRITE_FAULT = 1;  // the page could not be written after all
constexpr int EXIT_USAGE = 2;        // bad options or reports; nothing written

// Names from the command line are UTF-8; a console shows them as such.
void print_error(const std::string& message) {
    platform::write_text(stderr, "kestrival-compare: " + message + "\n");
}

// The report among files that the page name leads to, when there is one: a
// slip of the fingers (desk.json -o lab.json) must not replace an input by
// the page. Files are compared by identity, not by spelling, so ./lab.json,
// an absolute path or a link to it are caught too.
std::optional<std::string> report_under_page_name(const std::string& page,
                                                  const std::vector<std::string>& files) {
    platform::file_identity page_identity;
    if (!platform::identify_file(page, page_identity))
        return std::nullopt;
    for (const std::string& file : files) {
        platform::file_identity report_identity;
        if (platform::identify_file(file, report_identity) && report_identity == page_identity)
            return file;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // On Windows the command line is read as UTF-16, so a report's name in
    // any script reaches the file calls as typed.
    std::vector<std::string> arguments = platform::utf8_arguments(argc, argv);
    if (!arguments.empty())
        arguments.erase(arguments.begin());
    const compare_options options = parse_compare_options(arguments);
    if (options.help) {
        std::printf("%s", compare_usage_text);
        return 0;
    }
    if (options.version) {
        std::printf("kestrival-compare %s\n", KESTRIVAL_VERSION);
        return 0;
    }
    if (options.error) {
        print_error(*options.error);
        return EXIT_USAGE;
    }

    // A page that cannot be written fails before any report is read.
    if (options.has_output) {
        if (const auto report = report_under_page_name(options.output, options.files)) {
            print_error("the page " + in_quotes(options.output) + " is the report " +
                        in_quotes(*report) +
                        " given to compare; expected a page name that is none of the reports");
            return EXIT_USAGE;
        }
        if (const auto reason = probe_file_name(options.output)) {
            print_error("cannot write the page " + in_quotes(options.output) + ": " + *reason +
                        "; expected a file name in an existing, writable folder");
            return EXIT_USAGE;
        }
    }

    std::vector<run_report> runs;
    for (const std::string& file : options.files) {
        report_reading reading = read_report(file);
        if (!reading.run) {
            print_error(reading.error);
            return EXIT_USAGE;
        }
        runs.push_back(std::move(*reading.run));
    }
    make_run_names_unique(runs);

    // The page first: a reader that stops reading the console early (a pager,
    // `head`) must not cost the page.
    std::optional<std::string> page_fault;
    if (options.has_output)
        page_fault = write_file_safely(format_page(runs), options.output);
    platform::write_text(stdout, format_console(runs));
    std::fflush(stdout);
    if (page_fault) {
        print_error("could not write the page " + in_quotes(options.output) + ": " + *page_fault);
        return EXIT_WRITE_FAULT;
    }
    return 0;
}
