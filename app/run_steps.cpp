/*
 * Checks the output names before anything is measured and writes the finished reports and metrics
 * afterwards. The checks hand back a reason as text, empty when there is nothing to refuse, and
 * leave the printing to the caller; the two writers print their own failures through print_error
 * and also return the result. report_names builds the names both for the run and for the clash
 * check in metrics_refusal, so the two cannot drift apart.
 */
#include "app/run_steps.h"

#include "platform/platform.h"
#include "report/report.h"
#include "support/prometheus_text.h"
#include "support/safe_file.h"

namespace {

// The same file: the same text, or (when both exist) one file by two names.
bool same_file(const std::string& a, const std::string& b) {
    if (a == b)
        return true;
    // The && chain compares the identities only after both calls have succeeded, so an unfilled
    // one is never compared.
    platform::file_identity first, second;
    return platform::identify_file(a, first) && platform::identify_file(b, second) &&
           first == second;
}

}  // namespace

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
    // Callers pair names[i] with the format at index i, so this order must stay that of
    // report_formats().
    for (const report_format& format : report_formats())
        names.push_back(base_name + format.extension);
    return names;
}

std::string unwritable_report(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        std::string reason;
        if (report_probe(name.c_str(), &reason) != BENCH_OK)
            return "cannot write the report \"" + name + "\": " + reason;
    }
    return "";
}

std::string metrics_refusal(const cli_options& options, bool writes_reports) {
    if (!options.has_metrics)
        return "";
    const std::string head = "invalid value \"" + options.metrics + "\" for --metrics: ";
    if (platform::is_folder(options.metrics))
        return head + "it is a folder; expected a metrics file name (a .prom file in the folder)";
    if (options.has_reference && same_file(options.metrics, options.reference))
        return head + "it is the reference this check reads; expected a file of its own";
    if (writes_reports) {
        for (const std::string& report : report_names(options.base_name)) {
            if (same_file(options.metrics, report))
                return head + "it is the report \"" + report +
                       "\" of this run; expected a file of its own";
        }
    }
    // Comes last so that a folder or a clash gets its own specific reason rather than the probe's
    // general one.
    if (const std::optional<std::string> reason = probe_file_name(options.metrics))
        return head + *reason + "; expected a file name in an existing, writable folder";
    return "";
}

bool write_metrics_said(const cli_options& options, const std::string& text) {
    // A returned reason means failure; run_program turns the false into exit status 1.
    if (const std::optional<std::string> reason =
            prometheus::write_exposition(text, options.metrics)) {
        print_error("could not write the metrics \"" + options.metrics + "\": " + *reason);
        return false;
    }
    return true;
}

report_set_outcome write_reports_said(const std::vector<report_output>& reports,
                                      const std::string& date_utc, const char* whose,
                                      const char* outcome) {
    std::string stamp;
    // Colons cannot stand in Windows file names, so a time such as 12:34:56 becomes 123456. An
    // empty date gives an empty stamp.
    for (const char c : date_utc) {
        if (c != '-' && c != ':')
            stamp += c;
    }
    std::vector<std::string> messages;
    const report_set_outcome written =
        write_report_set(reports, real_report_file_ops(), platform::temp_folder(), stamp, messages);
    for (const std::string& message : messages)
        print_error(message);
    // The request was taken while the set was written and no longer ends the process, so it is
    // said here and its status goes back to the caller.
    if (written.stop_status != 0) {
        print_error(std::string(written.stop_status == platform::INTERRUPT_STATUS ? "interrupted"
                                                                                  : "asked to stop") +
                    " while the reports were written: they are " + whose + ", complete, and " +
                    outcome);
    }
    return written;
}
