// The command line of kestrival-compare.
#include <string>

#include "compare/model.h"
#include "compare/options.h"
#include "support/escape.h"

const char compare_usage_text[] =
    "Usage: kestrival-compare [-o <page.html>] <run.json> [<run.json> ...]\n"
    "Compares the JSON reports of one to eight kestrival runs; the first is the baseline.\n"
    "Prints each run's scores and kernel rates and their ratio to the baseline\n"
    "(above 1 is faster than the baseline).\n"
    "  -o <page.html>  also write a page with the same tables and charts\n"
    "  -h, --help      print this help and exit\n"
    "  --version       print the program's name and version and exit\n";

// Walks the arguments once and keeps only the first error. Parsing goes on after an error so that
// a later --help or --version is still seen. The checks on the number of files wait until the end,
// when all of them are known.
compare_options parse_compare_options(const std::vector<std::string>& args) {
    compare_options options;
    bool only_files = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The test for an empty argument comes before arg[0] is looked at. An empty argument and a
        // lone "-" count as file names, as does everything after "--".
        if (only_files || arg.empty() || arg[0] != '-' || arg == "-") {
            options.files.push_back(arg);
        } else if (arg == "--") {
            only_files = true;
        } else if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "-o") {
            if (i + 1 == args.size()) {
                if (!options.error)
                    options.error = "option -o needs a file name for the page";
            } else if (options.has_output) {
                if (!options.error)
                    options.error = "option -o given twice; expected one page name";
                // Steps over the second page name, which would otherwise be collected as a report.
                ++i;
            } else {
                options.has_output = true;
                // The next argument is taken whatever it looks like, so "-o --version" names a
                // page "--version" and prints no version.
                options.output = args[++i];
            }
        } else if (!options.error) {
            options.error =
                "unknown option " + in_quotes(arg) + "; expected -o <page.html>, -h, --help or --version";
        }
    }
    // Help and version win over any mistake elsewhere on the line, and return before the file
    // checks, so they need no report.
    if (options.help || options.version) {
        options.error.reset();
        return options;
    }
    if (options.error)
        return options;
    if (options.has_output && options.output.empty()) {
        options.error = "the page name after -o is empty; expected a file name such as runs.html";
    } else if (options.files.empty()) {
        // An earlier error has already returned, so these checks cannot overwrite a more specific
        // message.
        options.error = "no report given; expected one to eight JSON reports of kestrival runs";
    } else if (options.files.size() > static_cast<std::size_t>(MAX_RUNS)) {
        options.error = std::to_string(options.files.size()) +
                        " reports given; expected one to eight (the first is the baseline)";
    }
    return options;
}
