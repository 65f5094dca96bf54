// Writing the reports of a finished run so that its results are never lost:
// each report goes to its own name; when any could not be written, all of
// them go to the system's temporary folder as well, and a report of an earlier
// run left beside this run's is moved aside, so that the set under the base
// name never mixes two runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

// One report: the file's name and its finished bytes.
struct report_output {
    std::string name;
    std::string content;
};

// What the writing needs of the system; the program uses the real file
// functions, tests put in their own.
struct report_file_ops {
    // Writes content under name whole or not at all; the reason on failure.
    std::optional<std::string> (*write)(const std::string& content, const std::string& name);
    bool (*exists)(const std::string& name);
    // Renames from to to, replacing to; the reason on failure.
    std::optional<std::string> (*rename)(const std::string& from, const std::string& to);
    // Whether name is a special file (a FIFO, a device), written into as it
    // stands; writing into a FIFO waits for its reader.
    bool (*special)(const std::string& name);
    // Between hold and release a stop request (interrupt, termination
    // request) waits; release takes a request that came meanwhile, which then
    // no longer ends the process, and returns its status (130, 143), or 0.
    void (*hold)();
    int (*release)();
};
report_file_ops real_report_file_ops();

struct report_set_outcome {
    bool all_written = false;  // every report under its own name
    int stop_status = 0;       // a stop request that came while the set was written; 0 none
};

// Writes the reports in their order. Every message for the user (one line
// each, without the program's name) is appended to messages.
//
// The set is replaced as a whole: stop requests wait from the first file
// to the last rename, so an interrupt leaves either the earlier run's set
// or, once the new set is in place, is reported in stop_status for the
// caller to act on. Special files are written first, outside that wait,
// since a FIFO may block until its reader comes and an interrupt must still
// end that wait.
//
// When some could not be written, the whole set is written again into
// fallback_folder, each under its own name's last part with `stamp` (when not
// empty) before the extension, and a file under a name that failed while
// another report succeeded (an earlier run's report, which would be read as
// this run's) is renamed with ".old" appended.
report_set_outcome write_report_set(const std::vector<report_output>& reports,
                                    const report_file_ops& ops,
                                    const std::string& fallback_folder, const std::string& stamp,
                                    std::vector<std::string>& messages);

// The name a report gets in the fallback folder: the folder, a separator, the
// last part of name with "-" and stamp before its extension.
std::string fallback_name(const std::string& name, const std::string& fallback_folder,
                          const std::string& stamp);
