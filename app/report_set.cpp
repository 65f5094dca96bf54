/*
 * Stores a finished run's reports as one set. write_report_set goes over the reports twice,
 * special files before the hold and the others inside it. A vector of flags, indexed like the
 * reports, carries what succeeded from those passes to the fallback and renaming steps, which run
 * only when some flag stayed false. Failures end up as text in messages, which the caller prints.
 */
#include "app/report_set.h"

#include <algorithm>

#include "platform/platform.h"
#include "support/file_set.h"
#include "support/safe_file.h"

namespace {

// replace_file tells success by an empty string, the rename member of report_file_ops by an empty
// optional; this turns the one into the other.
std::optional<std::string> rename_replacing(const std::string& from, const std::string& to) {
    std::string reason = platform::replace_file(from, to);
    if (reason.empty())
        return std::nullopt;
    return reason;
}

bool special_file(const std::string& name) {
    return platform::kind_of_file(name) == platform::file_kind::special;
}

}  // namespace

report_file_ops real_report_file_ops() {
    // The set's stop requests are held as every file set's are, and one
    // that came meanwhile is handed back: the run's reports are complete.
    return report_file_ops{write_file_safely, platform::file_exists,       rename_replacing,
                           special_file,      hold_stop_requests, release_taking_stop_request};
}

std::string fallback_name(const std::string& name, const std::string& fallback_folder,
                          const std::string& stamp) {
    // Cutting the folders off first keeps a dot in a folder's name from being taken for the
    // extension's below.
    const std::size_t separator = name.find_last_of("/\\");
    std::string own = separator == std::string::npos ? name : name.substr(separator + 1);
    if (!stamp.empty()) {
        const std::size_t dot = own.rfind('.');
        // A dot at the very start does not begin an extension. With the stamp S, "run.html"
        // becomes "run-S.html", while ".html" and "run" get it at the end: ".html-S" and "run-S".
        const std::size_t at = dot == std::string::npos || dot == 0 ? own.size() : dot;
        own.insert(at, "-" + stamp);
    }
    // One backslash anywhere in the folder selects the backslash; an empty folder gets no
    // separator, so the name stays relative.
    const bool windows_style = fallback_folder.find('\\') != std::string::npos;
    std::string folder = fallback_folder;
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += windows_style ? '\\' : '/';
    return folder + own;
}

namespace {

// Writes the reports under their own names, special files first (see
// write_report_set); written[i] tells whether report i was.
void write_own_names(const std::vector<report_output>& reports, const report_file_ops& ops,
                     bool special, std::vector<bool>& written,
                     std::vector<std::string>& messages) {
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const report_output& report = reports[i];
        // A skipped report keeps its flag, so the second pass does not undo what the first one
        // recorded.
        if (ops.special(report.name) != special)
            continue;
        const std::optional<std::string> reason = ops.write(report.content, report.name);
        written[i] = !reason;
        if (reason)
            messages.push_back("could not write the report \"" + report.name + "\": " + *reason);
    }
}

// The results exist only in memory now: keep them in the fallback folder.
void write_fallbacks(const std::vector<report_output>& reports, const report_file_ops& ops,
                     const std::vector<bool>& written, const std::string& fallback_folder,
                     const std::string& stamp, std::vector<std::string>& messages) {
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const report_output& report = reports[i];
        const std::string name = fallback_name(report.name, fallback_folder, stamp);
        // A failure here adds a message and the loop goes on, so one bad copy does not cost the
        // others. The flag only chooses between "also" and "instead".
        if (const std::optional<std::string> reason = ops.write(report.content, name)) {
            messages.push_back("could not write the report \"" + name +
                               "\" in the temporary folder either: " + *reason);
        } else {
            messages.push_back("this run's report \"" + report.name + "\" is " +
                               (written[i] ? "also" : "instead") + " in \"" + name + "\"");
        }
    }
}

// An earlier run's report beside this run's would be taken for it.
void move_aside(const std::vector<report_output>& reports, const report_file_ops& ops,
                const std::vector<bool>& written, std::vector<std::string>& messages) {
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const std::string& name = reports[i].name;
        if (written[i] || !ops.exists(name))
            continue;
        // The suffix follows the whole name, "run.html" to "run.html.old", and the rename replaces
        // a file already there, so only the latest one set aside is kept.
        const std::string aside = name + ".old";
        if (const std::optional<std::string> reason = ops.rename(name, aside)) {
            messages.push_back("the report \"" + name +
                               "\" is an earlier run's and could not be renamed: " + *reason);
        } else {
            messages.push_back("the report \"" + name + "\" of an earlier run was renamed to \"" +
                               aside + "\" so that it is not taken for this run's");
        }
    }
}

}  // namespace

report_set_outcome write_report_set(const std::vector<report_output>& reports,
                                    const report_file_ops& ops,
                                    const std::string& fallback_folder, const std::string& stamp,
                                    std::vector<std::string>& messages) {
    std::vector<bool> written(reports.size(), false);
    write_own_names(reports, ops, true, written, messages);
    report_set_outcome outcome;
    ops.hold();
    write_own_names(reports, ops, false, written, messages);
    const auto count = static_cast<std::size_t>(std::count(written.begin(), written.end(), true));
    outcome.all_written = count == reports.size();
    if (!outcome.all_written) {
        write_fallbacks(reports, ops, written, fallback_folder, stamp, messages);
        // With no report written, the names hold no mix of two runs, and the earlier set stays as
        // it is. With two of three written, the third name's old file has to go.
        if (count > 0)
            move_aside(reports, ops, written, messages);
    }
    outcome.stop_status = ops.release();
    return outcome;
}
