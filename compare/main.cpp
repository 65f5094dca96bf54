// kestrival-compare: reads one to eight JSON reports of kestrival runs, prints
// their scores and kernel rates side by side and, with -o, writes a page of
// the same tables with charts.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "compare/exports.h"
#include "compare/gate.h"
#include "platform/platform.h"
#include "support/escape.h"
#include "support/file_set.h"
#include "support/safe_file.h"

namespace {

constexpr int EXIT_WRITE_FAULT = 1;  // the page or an export could not be written after all
constexpr int EXIT_SLOWER = 1;       // --fail-if-slower: a build score regressed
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

// The files asked for besides the console: the page and each export, as
// (what, file name). Their names must be none of the reports, and no two
// alike.
std::vector<std::pair<std::string, std::string>> output_names(const compare_options& options) {
    std::vector<std::pair<std::string, std::string>> names;
    if (options.has_output)
        names.emplace_back("page", options.output);
    for (const export_request& request : options.exports)
        names.emplace_back(EXPORT_FORMATS[request.format].what, request.file);
    return names;
}

std::optional<std::string> check_outputs(const compare_options& options) {
    const auto names = output_names(options);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& [what, name] = names[i];
        for (std::size_t j = 0; j < i; ++j) {
            if (names[j].second == name)
                return "the " + what + " " + in_quotes(name) + " is also the " + names[j].first +
                       "; expected a file name of its own for each";
        }
        if (const auto report = report_under_page_name(name, options.files))
            return "the " + what + " " + in_quotes(name) + " is the report " + in_quotes(*report) +
                   " given to compare; expected a " + (what == "page" ? "page " : "") +
                   "name that is none of the reports";
        if (const auto reason = probe_file_name(name))
            return "cannot write the " + what + " " + in_quotes(name) + ": " + *reason +
                   "; expected a file name in an existing, writable folder";
    }
    return std::nullopt;
}

// The page and the exports, in the order the command line asked for them,
// with what each is, for messages.
struct named_outputs {
    std::vector<std::string> what;
    std::vector<output_file> files;
};

named_outputs outputs_of(const compare_options& options, const std::vector<run_report>& runs,
                         const comparison& rows) {
    named_outputs outputs;
    if (options.has_output) {
        outputs.what.emplace_back("page");
        outputs.files.push_back({options.output, format_page(runs, rows)});
    }
    for (const export_request& request : options.exports) {
        const export_format& format = EXPORT_FORMATS[request.format];
        outputs.what.emplace_back(format.what);
        outputs.files.push_back({request.file, format.format(runs, rows)});
    }
    return outputs;
}

// Writes the page and the exports as one set: an interrupt or a file that
// cannot be written leaves the earlier set whole. False after a failure,
// which standard error names.
bool write_outputs(const named_outputs& outputs) {
    const std::optional<file_set_failure> failure = write_file_set(outputs.files);
    if (!failure)
        return true;
    const auto named = [&](std::size_t i) {
        return "the " + outputs.what[i] + " " + in_quotes(outputs.files[i].path);
    };
    std::string message = "could not write " + named(failure->file) + ": " + failure->reason;
    if (failure->replaced.empty() && outputs.files.size() > 1) {
        message += "; no other file was replaced";
    } else {
        for (std::size_t i = 0; i < failure->replaced.size(); ++i)
            message += (i == 0 ? "; written all the same: " : ", ") + named(failure->replaced[i]);
    }
    print_error(message);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // On Windows the command line is read as UTF-16, so a report's name in
    // any script reaches the file calls as typed.
    std::vector<std::string> arguments = platform::utf8_arguments(argc, argv);
    // The page and the exports are written as a set that a stop request
    // waits for.
    platform::watch_stop_requests();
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

    // A page or export that cannot be written fails before any report is read.
    if (const auto fault = check_outputs(options)) {
        print_error(*fault);
        return EXIT_USAGE;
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

    const comparison rows = compare_runs(runs, options.threshold.value_or(DEFAULT_THRESHOLD));
    // The files first: a reader that stops reading the console early (a
    // pager, `head`) must not cost them.
    const bool write_fault = !write_outputs(outputs_of(options, runs, rows));
    platform::write_text(stdout, format_console(runs, rows));
    std::fflush(stdout);
    if (write_fault)
        return EXIT_WRITE_FAULT;
    if (options.fail_if_slower) {
        const gate_outcome gate = judge_gate(runs, rows, *options.fail_if_slower);
        if (!gate.line.empty())
            print_error(gate.line);
        return gate.status;
    }
    return 0;
}
