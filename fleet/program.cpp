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
#include "support/file_set.h"
#include "support/safe_file.h"

namespace {

constexpr int EXIT_CLEAN = 0;
constexpr int EXIT_FLAGGED = 1;
constexpr int EXIT_USAGE = 2;

// A list of host names is a few bytes a host; anything far larger is not one.
constexpr std::size_t LARGEST_HOSTS_FILE = 16 * 1024 * 1024;

void error_line(std::string& err, const std::string& message) {
    err += "kestrival-fleet: " + message + "\n";
}

// A reason not to write the output: it is one of the inputs, or cannot be written.
std::optional<std::string> unwritable(const char* what, const std::string& name,
                                      const std::vector<std::string>& inputs) {
    platform::file_identity identity;
    if (platform::identify_file(name, identity)) {
        for (const std::string& input : inputs) {
            platform::file_identity other;
            if (platform::identify_file(input, other) && other == identity)
                return std::string("the ") + what + " " + in_quotes(name) + " is the input " +
                       in_quotes(input) + " read; expected a file name that is none of the inputs";
        }
    }
    if (const auto reason = probe_file_name(name))
        return std::string("cannot write the ") + what + " " + in_quotes(name) + ": " + *reason +
               "; expected a file name in an existing, writable folder";
    return std::nullopt;
}

// Whether two output names are one file: the same text, or (when the file
// exists already) the same file by another name.
bool same_file(const std::string& a, const std::string& b) {
    if (a == b)
        return true;
    platform::file_identity first, second;
    return platform::identify_file(a, first) && platform::identify_file(b, second) &&
           first == second;
}

// Every file read is an input that no output may replace, the list of
// expected hosts included, and no two outputs may be one file, or the one
// written last would silently replace the other: the reason, or none.
std::optional<std::string> check_outputs(const std::vector<std::string>& outputs,
                                         const std::vector<std::string>& files,
                                         const std::string& expect_hosts) {
    std::vector<std::string> inputs = files;
    if (!expect_hosts.empty())
        inputs.push_back(expect_hosts);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].empty())
            continue;
        for (std::size_t j = 0; j < i; ++j) {
            if (!outputs[j].empty() && same_file(outputs[i], outputs[j])) {
                return std::string(FLEET_OUTPUTS[j].option) + " and " + FLEET_OUTPUTS[i].option +
                       " both name " + in_quotes(outputs[i]) + "; expected a file of its own for each";
            }
        }
        if (auto reason = unwritable(FLEET_OUTPUTS[i].what, outputs[i], inputs))
            return reason;
    }
    return std::nullopt;
}

// Writes the outputs asked for as one set: an interrupt or a file that
// cannot be written leaves the earlier set whole. False after a failure,
// which err names.
bool write_outputs(const std::vector<std::string>& names, const std::vector<std::string>& contents,
                   const file_set_ops& ops, std::string& err) {
    std::vector<output_file> files;
    std::vector<std::size_t> format;  // each file's entry in FLEET_OUTPUTS
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty())
            continue;
        files.push_back({names[i], contents[i]});
        format.push_back(i);
    }
    if (files.empty())
        return true;
    const std::optional<file_set_failure> failure = write_file_set(files, ops);
    if (!failure)
        return true;
    const auto named = [&](std::size_t i) {
        return std::string("the ") + FLEET_OUTPUTS[format[i]].what + " " + in_quotes(files[i].path);
    };
    std::string message = "could not write " + named(failure->file) + ": " + failure->reason;
    if (failure->replaced.empty() && files.size() > 1) {
        message += "; no other file was replaced";
    } else {
        for (std::size_t i = 0; i < failure->replaced.size(); ++i)
            message += (i == 0 ? "; written all the same: " : ", ") + named(failure->replaced[i]);
    }
    error_line(err, message);
    return false;
}

}  // namespace

int fleet_main(const std::vector<std::string>& args, std::string& out, std::string& err) {
    return fleet_main(args, out, err, real_file_set_ops());
}

int fleet_main(const std::vector<std::string>& args, std::string& out, std::string& err,
               const file_set_ops& ops) {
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
    const report_listing listing = list_report_files(options.inputs, fault);
    const std::vector<std::string>& files = listing.files;
    if (!fault.empty()) {
        error_line(err, fault);
        return EXIT_USAGE;
    }
    if (const auto reason = check_outputs(options.outputs, files, options.expect_hosts)) {
        error_line(err, *reason);
        return EXIT_USAGE;
    }
    std::vector<std::string> expected;
    if (!options.expect_hosts.empty()) {
        std::string text;
        if (const auto reason = read_input_file(options.expect_hosts, LARGEST_HOSTS_FILE, text)) {
            error_line(err, "cannot read the expected hosts " + in_quotes(options.expect_hosts) +
                                ": " + *reason);
            return EXIT_USAGE;
        }
        if (const auto reason = parse_expected_hosts(text, expected)) {
            error_line(err, "the expected hosts " + in_quotes(options.expect_hosts) + " " + *reason);
            return EXIT_USAGE;
        }
    }

    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    fleet_reading reading = read_fleet(files, threads, fleet_reader::fast, fleet_progress_line());
    reading.warnings.insert(reading.warnings.begin(), listing.warnings.begin(), listing.warnings.end());
    reading.skipped += listing.skipped;
    if (const std::size_t repeated = merge_hosts(reading.hosts); repeated > 0) {
        error_line(err, "note: " + std::to_string(repeated) +
                            (repeated == 1 ? " host" : " hosts") +
                            " sent several reports; each host's reports count as its repeated "
                            "runs (medians, their spread judged as noise)");
    }
    for (const std::string& warning : reading.warnings)
        error_line(err, "warning: " + warning);
    if (reading.hosts.empty()) {
        error_line(err, "no readable report among " + std::to_string(files.size()) +
                            (files.size() == 1 ? " file" : " files") +
                            (listing.skipped > 0 ? " and the folders it could not search" : "") +
                            "; expected JSON reports of kestrival runs");
        return EXIT_USAGE;
    }
    const fleet_analysis analysis = analyse_fleet(reading.hosts, options.rule, expected);

    int status = fleet_status(analysis);
    std::vector<std::string> contents(FLEET_OUTPUTS.size());
    for (std::size_t i = 0; i < FLEET_OUTPUTS.size(); ++i) {
        if (!options.outputs[i].empty())
            contents[i] = FLEET_OUTPUTS[i].format(reading, analysis, options.rule);
    }
    out += format_fleet_console(reading, analysis, options.verbose);
    // The judgement stands; a lost file must not read as a clean fleet.
    if (!write_outputs(options.outputs, contents, ops, err) && status == EXIT_CLEAN)
        status = EXIT_FLAGGED;
    return status;
}
