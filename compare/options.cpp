// The command line of kestrival-compare.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "compare/exports.h"
#include "compare/model.h"
#include "compare/options.h"
#include "support/escape.h"

const char compare_usage_text[] =
    "Usage: kestrival-compare [-o <page.html>] <run.json> [<run.json> ...]\n"
    "Compares the JSON reports of one to eight kestrival runs; the first is the baseline.\n"
    "Prints each run's scores and kernel rates and their ratio to the baseline\n"
    "(above 1 is faster than the baseline).\n"
    "  -o <page.html>            also write a page with the same tables and charts\n"
    "  --threshold <pct>         the noise floor: faster or slower only when the ratio's\n"
    "                            whole interval lies beyond 1 +- pct% (default 3)\n"
    "  --fail-if-slower <pct>    exit with status 1 when a build score of a run is\n"
    "                            slower than the baseline's by more than pct% beyond noise\n"
    "  --export-markdown <file>  also write the score and kernel tables as Markdown\n"
    "  --export-csv <file>       also write one CSV row per run, build, configuration\n"
    "                            and kernel\n"
    "  --export-json <file>      also write the comparison as JSON\n"
    "  -h, --help                print this help and exit\n"
    "  --version                 print the program's name and version and exit\n";

std::optional<double> parse_percent(const std::string& text) {
    std::string number = text;
    if (!number.empty() && number.back() == '%')
        number.pop_back();
    if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos)
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    if (errno != 0 || end != number.c_str() + number.size() || !std::isfinite(value) ||
        value < 0 || value >= 100)
        return std::nullopt;
    return value / 100;
}

namespace {

constexpr char EXPECTED_OPTIONS[] =
    "expected -o, --threshold, --fail-if-slower, --export-markdown, --export-csv, "
    "--export-json, -h, --help or --version";

// An option with a value: records it, or the first fault, into options.
void take_value(compare_options& options, const std::string& option, const std::string& value) {
    auto fail = [&options](const std::string& reason) {
        if (!options.error)
            options.error = reason;
    };
    if (option == "-o") {
        if (options.has_output)
            return fail("option -o given twice; expected one page name");
        options.has_output = true;
        options.output = value;
        return;
    }
    if (option == "--threshold" || option == "--fail-if-slower") {
        std::optional<double>& target =
            option == "--threshold" ? options.threshold : options.fail_if_slower;
        if (target)
            return fail("option " + option + " given twice; expected it once");
        target = parse_percent(value);
        if (!target)
            fail("invalid value " + in_quotes(value) + " for " + option +
                 "; expected a percentage from 0 to below 100, such as 3 or 2.5");
        return;
    }
    for (std::size_t f = 0; f < EXPORT_FORMATS.size(); ++f) {
        if (option != EXPORT_FORMATS[f].option)
            continue;
        for (const export_request& earlier : options.exports) {
            if (earlier.format == f)
                return fail("option " + option + " given twice; expected one file name");
        }
        if (value.empty())
            return fail("the file name after " + option + " is empty; expected a file name");
        options.exports.push_back({f, value});
    }
}

bool takes_value(const std::string& option) {
    if (option == "-o" || option == "--threshold" || option == "--fail-if-slower")
        return true;
    for (const export_format& format : EXPORT_FORMATS) {
        if (option == format.option)
            return true;
    }
    return false;
}

const char* value_name(const std::string& option) {
    if (option == "-o")
        return "a file name for the page";
    if (option == "--threshold" || option == "--fail-if-slower")
        return "a percentage";
    return "a file name";
}

// The faults that only the whole command line shows.
void check_whole(compare_options& options) {
    if (options.has_output && options.output.empty()) {
        options.error = "the page name after -o is empty; expected a file name such as runs.html";
    } else if (options.files.empty()) {
        options.error = "no report given; expected one to eight JSON reports of kestrival runs";
    } else if (options.files.size() > static_cast<std::size_t>(MAX_RUNS)) {
        options.error = std::to_string(options.files.size()) +
                        " reports given; expected one to eight (the first is the baseline)";
    } else if (options.fail_if_slower && options.files.size() < 2) {
        options.error =
            "--fail-if-slower needs a baseline and at least one run to judge; expected two to "
            "eight reports";
    }
}

}  // namespace

compare_options parse_compare_options(const std::vector<std::string>& args) {
    compare_options options;
    bool only_files = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (only_files || arg.empty() || arg[0] != '-' || arg == "-") {
            options.files.push_back(arg);
        } else if (arg == "--") {
            only_files = true;
        } else if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (takes_value(arg)) {
            if (i + 1 == args.size()) {
                if (!options.error)
                    options.error = "option " + arg + " needs " + value_name(arg);
            } else {
                take_value(options, arg, args[++i]);
            }
        } else if (!options.error) {
            options.error = "unknown option " + in_quotes(arg) + "; " + EXPECTED_OPTIONS;
        }
    }
    if (options.help || options.version) {
        options.error.reset();
        return options;
    }
    if (!options.error)
        check_whole(options);
    return options;
}
