// The program's course: options, the files it will write checked before any
// report is read, the reports read and judged, the files written, the console
// text and the exit status.
#include <string>
#include <thread>
#include <vector>

#include "fleet/fleet.h"
#include "platform/platform.h"
#include "results/reader.h"
#include "support/escape.h"
#include "support/safe_file.h"

namespace {

constexpr int EXIT_CLEAN = 0;
constexpr int EXIT_FLAGGED = 1;
constexpr int EXIT_USAGE = 2;

struct output_file {
    const char* what;  // "page", "CSV export", "JSON export"
    const std::string* name;
};

void error_line(std::string& err, const std::string& message) {
    err += "kestrival-fleet: " + message + "\n";
}

// A reason not to write to name: it is one of the reports, or cannot be written.
std::optional<std::string> unwritable(const output_file& file, const std::vector<std::string>& reports) {
    platform::file_identity identity;
    if (platform::identify_file(*file.name, identity)) {
        for (const std::string& report : reports) {
            platform::file_identity other;
            if (platform::identify_file(report, other) && other == identity)
                return std::string("the ") + file.what + " " + in_quotes(*file.name) +
                       " is the input " + in_quotes(report) +
                       " read; expected a file name that is none of the inputs";
        }
    }
    if (const auto reason = probe_file_name(*file.name))
        return std::string("cannot write the ") + file.what + " " + in_quotes(*file.name) + ": " +
               *reason + "; expected a file name in an existing, writable folder";
    return std::nullopt;
}

// The expected hosts, one a line; blank lines and blanks around names are ignored.
std::optional<std::string> read_expected_hosts(const std::string& file, std::vector<std::string>& hosts) {
    std::string text;
    if (auto fault = read_report_file(file, text))
        return "cannot read the expected hosts: " + *fault;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        const auto first = line.find_first_not_of(" \t\r");
        if (first != std::string::npos) {
            const auto last = line.find_last_not_of(" \t\r");
            hosts.push_back(line.substr(first, last - first + 1));
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Every file read is an input that no output may replace, the list of
// expected hosts included: the reason an output cannot be written, or none.
std::optional<std::string> check_outputs(const output_file (&outputs)[3],
                                         const std::vector<std::string>& files,
                                         const std::string& expect_hosts) {
    std::vector<std::string> inputs = files;
    if (!expect_hosts.empty())
        inputs.push_back(expect_hosts);
    for (const output_file& o : outputs) {
        if (o.name->empty())
            continue;
        if (auto reason = unwritable(o, inputs))
            return reason;
    }
    return std::nullopt;
}

// Writes each output that was asked for; false when any could not be written.
bool write_outputs(const std::pair<const output_file*, std::string> (&writes)[3],
                   std::string& err) {
    bool all = true;
    for (const auto& [file, content] : writes) {
        if (file->name->empty())
            continue;
        if (const auto reason = write_file_safely(content, *file->name)) {
            error_line(err, std::string("could not write the ") + file->what + " " +
                                in_quotes(*file->name) + ": " + *reason);
            all = false;
        }
    }
    return all;
}

}  // namespace

int fleet_main(const std::vector<std::string>& args, std::string& out, std::string& err) {
    const fleet_options options = parse_fleet_options(args);
    if (options.help) {
        out += fleet_usage_text;
        return EXIT_CLEAN;
    }
    if (options.version) {
        out += "kestrival-fleet " KESTRIVAL_VERSION "\n";
        return EXIT_CLEAN;
    }
    if (options.error) {
        error_line(err, *options.error);
        return EXIT_USAGE;
    }
    std::string fault;
    const std::vector<std::string> files = list_report_files(options.inputs, fault);
    if (!fault.empty()) {
        error_line(err, fault);
        return EXIT_USAGE;
    }
    const output_file outputs[] = {{"page", &options.page},
                                   {"CSV export", &options.export_csv},
                                   {"JSON export", &options.export_json}};
    if (const auto reason = check_outputs(outputs, files, options.expect_hosts)) {
        error_line(err, *reason);
        return EXIT_USAGE;
    }
    std::vector<std::string> expected;
    if (!options.expect_hosts.empty()) {
        if (const auto reason = read_expected_hosts(options.expect_hosts, expected)) {
            error_line(err, *reason);
            return EXIT_USAGE;
        }
    }

    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    const fleet_reading reading = read_fleet(files, options.rule, threads);
    for (const std::string& warning : reading.warnings)
        error_line(err, "warning: " + warning);
    if (reading.hosts.empty()) {
        error_line(err, "no readable report among " + std::to_string(files.size()) +
                            " files; expected JSON reports of kestrival runs");
        return EXIT_USAGE;
    }
    const fleet_analysis analysis = analyse_fleet(reading.hosts, options.rule, expected);

    int status = fleet_status(analysis);
    const std::pair<const output_file*, std::string> writes[] = {
        {&outputs[0], options.page.empty() ? "" : format_fleet_page(reading, analysis, options.rule)},
        {&outputs[1], options.export_csv.empty() ? "" : format_fleet_csv(reading, analysis)},
        {&outputs[2],
         options.export_json.empty() ? "" : format_fleet_json(reading, analysis, options.rule)}};
    out += format_fleet_console(reading, analysis);
    // The judgement stands; a lost file must not read as a clean fleet.
    if (!write_outputs(writes, err) && status == EXIT_CLEAN)
        status = EXIT_FLAGGED;
    return status;
}
