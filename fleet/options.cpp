// The command line of kestrival-fleet.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "fleet/fleet.h"
#include "support/escape.h"

// Turns the argument list into a fleet_options value without printing or exiting.
// parse_fleet_options walks the arguments once, sets the plain switches itself and hands other
// options to take_value_option, which looks the name up in tables and moves the shared index onto
// the value. Errors travel as text in options.error: the first one set ends the walk, and a
// request for help or the version clears it.
const char fleet_usage_text[] =
    "Usage: kestrival-fleet [options] <report.json | folder> ...\n"
    "Reads the JSON reports of kestrival runs on many machines (folders are searched\n"
    "for *.json), groups runs of the same kind of machine and settings, and flags the\n"
    "hosts with wrong results, slow hosts and processors, noisy runs and missing hosts.\n"
    "  -o <page.html>          also write a page with the groups and flagged hosts\n"
    "  --export-csv <file>     write one row per host and score\n"
    "  --export-json <file>    write the groups and flags (the health check's reference)\n"
    "  --export-prometheus <file>  write the groups' medians and flagged hosts for Prometheus\n"
    "  --mad <K>               slow: robust z under minus K (default 3)\n"
    "  --min-deficit <PCT>     slow: and more than PCT% below the group median (default 5)\n"
    "  --max-cv <PCT>          noisy: a repeated run's score varies by more (default 5)\n"
    "  --expect-hosts <file>   the hosts expected, one a line; those without a report are missing\n"
    "  -v, --verbose           every finding on a line of its own (default: one line a host)\n"
    "  --version               print the version and exit\n"
    "  -h, --help              print this help and exit\n"
    "Exit status: 0 nothing flagged, 1 slow, noisy or missing hosts, 3 wrong results,\n"
    "2 bad usage or no readable report.\n";

namespace {

// A number option's value, when the whole text is a finite number in [low, high].
std::optional<double> number_in(const std::string& text, double low, double high) {
    // strtod skips leading blanks by itself, so " 3" would pass without this test. The cast keeps
    // isspace defined for bytes above 127.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    // strtod does not clear errno on success, so a value left by an earlier call would refuse a
    // good number.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The end test refuses trailing text, so "5%" stops at the percent sign and fails. "nan" gets
    // past both range comparisons, which are false for it, and is caught by isfinite. The bounds
    // themselves are accepted.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value) || value < low ||
        value > high)
        return std::nullopt;
    return value;
}

// The text in accepted repeats low and high in words and goes into both error messages, so change
// the three together.
struct number_option {
    const char* name;
    double fleet_rule::*field;
    double low, high;
    const char* accepted;
};

constexpr number_option NUMBER_OPTIONS[] = {
    {"--mad", &fleet_rule::mad_k, 0.1, 1000, "a number from 0.1 to 1000, such as 3"},
    {"--min-deficit", &fleet_rule::min_deficit_percent, 0, 99, "a percentage from 0 to 99, such as 5"},
    {"--max-cv", &fleet_rule::max_cv_percent, 0, 1000, "a percentage from 0 to 1000, such as 5"},
};

struct file_option {
    const char* name;
    std::string fleet_options::*field;
    const char* what;
};

constexpr file_option FILE_OPTIONS[] = {
    {"--expect-hosts", &fleet_options::expect_hosts, "the file of expected hosts"},
};

// Handles an option taking a value at args[i]; false when arg is none of them.
bool take_value_option(const std::vector<std::string>& args, std::size_t& i,
                       fleet_options& options) {
    // True means the option was recognised, not that its value was good: a bad or absent value
    // also returns true, with options.error set.
    const std::string& arg = args[i];
    for (const number_option& o : NUMBER_OPTIONS) {
        if (arg != o.name)
            continue;
        if (i + 1 == args.size()) {
            options.error = std::string("option ") + o.name + " needs a value: " + o.accepted;
            return true;
        }
        // The next argument is the value whatever it looks like, so "--mad -5" is reported as an
        // invalid value and not as an unknown option.
        const std::string& value = args[++i];
        if (const auto number = number_in(value, o.low, o.high))
            options.rule.*o.field = *number;
        else
            options.error = std::string("invalid value ") + in_quotes(value) + " for " + o.name +
                            ": expected " + o.accepted;
        return true;
    }
    // The position in FLEET_OUTPUTS is also the position in options.outputs. Giving an option
    // again replaces the earlier file name.
    for (std::size_t f = 0; f < FLEET_OUTPUTS.size(); ++f) {
        if (arg != FLEET_OUTPUTS[f].option)
            continue;
        if (i + 1 == args.size() || args[i + 1].empty()) {
            options.error = std::string("option ") + arg + " needs the " + FLEET_OUTPUTS[f].what +
                            "'s file name";
            i = args.size();
            return true;
        }
        options.outputs[f] = args[++i];
        return true;
    }
    for (const file_option& o : FILE_OPTIONS) {
        if (arg != o.name)
            continue;
        if (i + 1 == args.size() || args[i + 1].empty()) {
            options.error = std::string("option ") + o.name + " needs " + o.what;
            i = args.size();
            return true;
        }
        options.*o.field = args[++i];
        return true;
    }
    return false;
}

}  // namespace

fleet_options parse_fleet_options(const std::vector<std::string>& args) {
    fleet_options options;
    // Must come before the walk, since take_value_option assigns outputs by index.
    options.outputs.resize(FLEET_OUTPUTS.size());
    bool only_files = false;
    for (std::size_t i = 0; i < args.size() && !options.error; ++i) {
        const std::string& arg = args[i];
        // An empty argument and a lone "-" count as inputs, as does everything after "--".
        if (only_files || arg.empty() || arg[0] != '-' || arg == "-") {
            options.inputs.push_back(arg);
        } else if (arg == "--") {
            only_files = true;
        } else if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "-v" || arg == "--verbose") {
            options.verbose = true;
        } else if (!take_value_option(args, i, options)) {
            options.error = "unknown option " + in_quotes(arg) +
                            "; expected -o, --export-csv, --export-json, --export-prometheus, --mad, "
                            "--min-deficit, "
                            "--max-cv, --expect-hosts, -v, --version or --help";
        }
    }
    // With "--help --bogus" the help wins and the error is dropped; with "--bogus --help" the walk
    // has ended before the help is seen, so the error stays.
    if (options.help || options.version) {
        options.error.reset();
        return options;
    }
    if (!options.error && options.inputs.empty())
        options.error = "no report given; expected JSON reports of kestrival runs or folders of them";
    return options;
}
