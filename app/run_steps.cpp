/*
 * Prepares the reports' names, tries them before a run, and writes the finished set with the real
 * file functions and the system's temporary folder. Each line for the user goes through
 * print_error, which adds the program's name and the line end.
 */
#include "app/run_steps.h"

#include "platform/platform.h"
#include "report/report.h"

void print_error(const std::string& message) {
    platform::write_text(stderr, "kestrival: " + message + "\n");
}

void print_notices(const cli_options& options) {
    if (options.has_ignored) {
        print_error("ignoring \"" + options.ignored +
                    "\" and every argument after it (not an option; see -h)");
    }
    if (!options.notice.empty())
        print_error(options.notice);
}

std::vector<std::string> report_names(const std::string& base_name) {
    std::vector<std::string> names;
    // The order matters to callers: write_reports in program.cpp pairs names[i] with formats[i].
    for (const report_format& format : report_formats())
        names.push_back(base_name + format.extension);
    return names;
}

std::string unwritable_report(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        std::string reason;
        // The first name refused ends the search, so the user hears of one at a time.
        if (report_probe(name.c_str(), &reason) != BENCH_OK)
            return "cannot write the report \"" + name + "\": " + reason;
    }
    return "";
}

report_set_outcome write_reports_said(const std::vector<report_output>& reports,
                                      const std::string& date_utc, const char* whose,
                                      const char* outcome) {
    std::string stamp;
    // Windows allows no colon in a file name; "12:34:56" becomes "123456". An empty date gives an
    // empty stamp, and fallback_name then adds none.
    for (const char c : date_utc) {
        if (c != '-' && c != ':')
            stamp += c;
    }
    std::vector<std::string> messages;
    const report_set_outcome written =
        write_report_set(reports, real_report_file_ops(), platform::temp_folder(), stamp, messages);
    // Printed once the set is finished and the hold released, in the order things happened.
    for (const std::string& message : messages)
        print_error(message);
    if (written.stop_status != 0) {
        print_error(std::string(written.stop_status == platform::INTERRUPT_STATUS ? "interrupted"
                                                                                  : "asked to stop") +
                    " while the reports were written: they are " + whose + ", complete, and " +
                    outcome);
    }
    return written;
}
