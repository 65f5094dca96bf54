// kestrival-compare: reads one to eight JSON reports of kestrival runs, prints
// their scores and kernel rates side by side and, with -o, writes a page of
// the same tables with charts.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "engine/bench.h"
#include "platform/platform.h"
#include "report/report.h"
#include "report/report_file.h"

namespace {

constexpr int EXIT_WRITE_FAULT = 1;  // the page could not be written after all
constexpr int EXIT_USAGE = 2;        // bad options or reports; nothing written

// A report is a few tens of kilobytes; anything far larger is not one.
constexpr long kLargestReport = 64L * 1024 * 1024;

// Names from the command line are UTF-8; a console shows them as such.
void print_error(const std::string& message) {
    platform::write_text(stderr, "kestrival-compare: " + message + "\n");
}

std::string in_quotes(const std::string& text) {
    return "\"" + clean_text(text) + "\"";
}

// Reads a whole file. Returns false with the reason in *error.
bool read_file(const std::string& name, std::string* text, std::string* error) {
    errno = 0;
    std::FILE* file = platform::open_file(name, "rb");
    if (file == nullptr) {
        *error = "cannot read " + in_quotes(name) + ": " + platform::last_error_text() +
                 "; expected a JSON report written by kestrival";
        return false;
    }
    std::string content;
    char buffer[65536];
    std::size_t got = 0;
    errno = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        content.append(buffer, got);
        if (static_cast<long>(content.size()) > kLargestReport)
            break;
    }
    const bool failed = std::ferror(file) != 0;
    if (failed && errno == 0)
        errno = EIO;
    const std::string reason = failed ? platform::last_error_text() : std::string();
    std::fclose(file);
    if (failed) {
        *error = "cannot read " + in_quotes(name) + ": " + reason +
                 "; expected a JSON report written by kestrival";
        return false;
    }
    if (static_cast<long>(content.size()) > kLargestReport) {
        *error =
            in_quotes(name) + " is larger than 64 MiB; expected a JSON report written by kestrival";
        return false;
    }
    *text = std::move(content);
    return true;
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
    if (!options.error.empty()) {
        print_error(options.error);
        return EXIT_USAGE;
    }

    // A page that cannot be written fails before any report is read.
    if (options.has_output) {
        std::string reason;
        if (report_probe(options.output.c_str(), &reason) != BENCH_OK) {
            print_error("cannot write the page " + in_quotes(options.output) + ": " + reason +
                        "; expected a file name in an existing, writable folder");
            return EXIT_USAGE;
        }
    }

    std::vector<run_report> runs;
    for (const std::string& file : options.files) {
        std::string text;
        std::string error;
        run_report run;
        if (!read_file(file, &text, &error) || !parse_report(text, file, &run, &error)) {
            print_error(error);
            return EXIT_USAGE;
        }
        runs.push_back(std::move(run));
    }
    make_run_names_unique(runs);

    // The page first: a reader that stops reading the console early (a pager,
    // `head`) must not cost the page.
    int status = 0;
    std::string page_error;
    if (options.has_output &&
        write_report_file(format_page(runs), options.output.c_str(), &page_error) != BENCH_OK) {
        status = EXIT_WRITE_FAULT;
    }
    platform::write_text(stdout, format_console(runs));
    std::fflush(stdout);
    if (status != 0)
        print_error("could not write the page " + in_quotes(options.output) + ": " + page_error);
    return status;
}
