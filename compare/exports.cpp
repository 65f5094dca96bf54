// The exports of a comparison: Markdown for a pull-request comment, CSV for a
// spreadsheet, JSON for other programs. Each formats the derived comparison
// model, like the console table and the page.
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "compare/comparison.h"
#include "compare/exports.h"
#include "compare/views.h"
#include "support/csv.h"
#include "support/escape.h"
#include "support/format.h"

namespace {

// ---------------------------------------------------------------- Markdown

// A cell's text that cannot end the cell or open HTML: printable, with | < &
// escaped.
std::string markdown_text(const std::string& text) {
    std::string out;
    // Going byte by byte does not break UTF-8: the bytes of a multi-byte character are all outside
    // ASCII, so none of them matches a character tested here and they are copied unchanged.
    for (const char c : printable_text(text)) {
        // Besides the characters that would end the cell or start HTML, the backslash and the
        // emphasis and code marks get a backslash, so a name such as a_b_c keeps its underscores.
        // The backslash must be among them: one already in the text would otherwise pair with the
        // escape added after it and undo it.
        if (c == '|')
            out += "\\|";
        else if (c == '<')
            out += "&lt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '\\' || c == '*' || c == '_' || c == '`')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out;
}

// Joins cells that are already escaped; a bar left in one would split it in two. An empty cell is
// filled with a space, so the row keeps its number of columns.
std::string markdown_row(const std::vector<std::string>& cells) {
    std::string out = "|";
    for (const std::string& cell : cells)
        out += " " + (cell.empty() ? std::string(" ") : cell) + " |";
    return out + "\n";
}

// A table's header and alignment rows: the first columns left, the value
// columns right, the verdicts left.
std::string markdown_header(std::vector<std::string> first, const std::vector<run_report>& runs,
                            const std::vector<value_column>& columns) {
    // The alignment row grows in step with the headings, one marker for each. Markdown tables need
    // the same number of cells in both rows, otherwise the text is not taken as a table.
    std::string align = "|";
    for (std::string& heading : first) {
        heading = markdown_text(heading);
        align += " --- |";
    }
    for (const value_column& column : columns) {
        first.push_back(markdown_text(column_heading(column, runs)));
        align += column.type == value_column::kind::verdict ? " --- |" : " ---: |";
    }
    return markdown_row(first) + align + "\n";
}

// Takes raw text and escapes both the first cells and the value cells. Text escaped by the caller
// would be escaped twice, and an ampersand would then show as its entity.
std::string markdown_values(std::vector<std::string> first, const std::vector<value_column>& columns,
                            const value_cells& cells) {
    for (std::string& cell : first)
        cell = markdown_text(cell);
    for (const value_column& column : columns)
        first.push_back(markdown_text(cell_text(column, cells)));
    return markdown_row(first);
}

std::string markdown_scores(const std::vector<run_report>& runs, const comparison& rows,
                            const std::vector<value_column>& columns) {
    std::string out = "## Scores (MFLOPS)\n\n" +
                      markdown_header({"Build", "Configuration"}, runs, columns);
    for (const build_rows& build : rows.builds) {
        out += markdown_values({build.build, "Build score"}, columns, cells_of(build));
        for (const configuration_rows& configuration : build.configurations)
            out += markdown_values({build.build, configuration.configuration}, columns,
                                   cells_of(configuration));
    }
    // The blank line ends the table; without it the first note would be read as one more row. Each
    // note likewise ends in a blank line, to stand as its own paragraph.
    out += "\n";
    for (const std::string& note : noise_notes(runs, rows.threshold))
        out += markdown_text(note) + "\n\n";
    for (const std::string& note : copy_notes(runs, rows))
        out += "Copy: " + markdown_text(note) + "\n\n";
    return out;
}

}  // namespace

// The comparison must have been derived from these same runs in the same order, because names and
// values are matched by run index alone.
std::string format_markdown(const std::vector<run_report>& runs, const comparison& rows) {
    const std::vector<value_column> columns = value_columns(rows);
    std::string out = "# kestrival: ";
    // Joins the names in run order with the baseline first, as in "A vs B vs C".
    for (std::size_t run = 0; run < runs.size(); ++run)
        out += (run == 0 ? "" : " vs ") + markdown_text(runs[run].name);
    out += "\n\n" + markdown_scores(runs, rows, columns);
    for (const build_rows& build : rows.builds) {
        for (const configuration_rows& configuration : build.configurations) {
            // Such a configuration has no rates of its own to list. It still has its row among the
            // scores, and the copy notes there name its origin.
            if (copied_by_every_run(configuration))
                continue;
            out += "## Kernel rates (MFLOPS): " + markdown_text(build.build) + ", " +
                   markdown_text(configuration.configuration) + "\n\n" +
                   markdown_header({"#", "Kernel"}, runs, columns);
            for (const kernel_row& kernel : configuration.kernels)
                out += markdown_values({std::to_string(kernel.kernel), shown_text(kernel.title)},
                                       columns, cells_of(kernel, configuration));
            // The ratios need a second run, so a single run gets no row of means.
            if (runs.size() > 1)
                out += markdown_values({"", "Geometric mean of the ratios"}, columns,
                                       geometric_mean_cells(configuration));
            out += "\n";
        }
    }
    return out;
}

namespace {

// ---------------------------------------------------------------- CSV and JSON

const char* verdict_name(const noise_verdict& judged) {
    // Empty means that no comparison was made, because a side had no samples. That differs from
    // "no_verdict", where samples were compared but no verdict was reached.
    if (!judged)
        return "";
    switch (judged->outcome) {
        case stats::verdict::faster:
            return "faster";
        case stats::verdict::slower:
            return "slower";
        case stats::verdict::within_noise:
            return "within_noise";
        // Leaves the switch for the return below it, which also covers an outcome value that has
        // no case here.
        case stats::verdict::no_verdict:
            break;
    }
    return "no_verdict";
}

// Ten significant digits: a rate or ratio as the report holds it, to the
// precision a spreadsheet shows.
std::string number_field(double value) {
    return csv_number(value, 10);
}

// A missing number becomes an empty field rather than 0, which would read as a measured value.
std::string number_field(const maybe_number& value) {
    return value ? csv_number(*value, 10) : "";
}

// Covers lists that hold fewer entries than there are runs. T is deduced from both the list and
// the fallback, so they must agree exactly: a list of strings needs std::string() here, as a bare
// "" would not compile. The result is a copy and does not depend on the list afterwards.
template <typename T>
T at_or(const std::vector<T>& list, std::size_t index, T fallback) {
    return index < list.size() ? list[index] : fallback;
}

std::string csv_row(const std::vector<run_report>& runs, const comparison& rows,
                    const configuration_rows& configuration, const kernel_row& kernel,
                    std::size_t run) {
    // Fetched once, so that interval, coverage and verdict on the line belong to the same
    // judgement, and all of them are blank when there is none. The fields below must keep the
    // order of the header in format_csv. The threshold is stored as a fraction and written as a
    // percentage, 0.02 as 2, and is left blank for the baseline, run 0, which is not judged
    // against itself.
    const noise_verdict judged = at_or(kernel.derived.verdict, run, noise_verdict());
    // Texts from the reports are guarded against a spreadsheet's formulas;
    // the numbers stay numbers.
    return csv_line({csv_text(runs[run].name),
                     csv_text(configuration.build),
                     csv_text(configuration.configuration),
                     std::to_string(kernel.kernel),
                     csv_text(kernel.title),
                     csv_text(at_or(configuration.copy_of, run, std::string())),
                     number_field(at_or(kernel.rate, run, maybe_number())),
                     number_field(at_or(kernel.derived.ratio, run, maybe_number())),
                     judged ? number_field(judged->lower) : "",
                     judged ? number_field(judged->upper) : "",
                     judged ? number_field(judged->coverage) : "",
                     verdict_name(judged),
                     run == 0 ? "" : number_field(100 * rows.threshold)});
}

}  // namespace

// Writes one line per run, build, configuration and kernel, with the run outermost, so the lines
// of a run stay together. Two runs over one build with three configurations of 24 kernels give 2 *
// 3 * 24 = 144 lines after the header. A kernel that a run has no rate for still gets its line,
// with the rate empty. Copied configurations are kept, with their origin in copy_of. Scores and
// geometric means are not written.
std::string format_csv(const std::vector<run_report>& runs, const comparison& rows) {
    std::string out = csv_line({"run", "build", "configuration", "kernel", "title", "copy_of",
                                "rate", "ratio", "ci_lower", "ci_upper", "ci_coverage", "verdict",
                                "threshold_percent"});
    for (std::size_t run = 0; run < runs.size(); ++run) {
        for (const build_rows& build : rows.builds) {
            for (const configuration_rows& configuration : build.configurations) {
                for (const kernel_row& kernel : configuration.kernels)
                    out += csv_row(runs, rows, configuration, kernel, run);
            }
        }
    }
    return out;
}

namespace {

using ordered_json = nlohmann::ordered_json;

// JSON can express neither NaN nor infinity, so both become null.
ordered_json json_number(double value) {
    return std::isfinite(value) ? ordered_json(value) : ordered_json(nullptr);
}

// A missing number and one that is not finite both end as null, so a reader cannot tell them
// apart.
ordered_json json_number(const maybe_number& value) {
    return value ? json_number(*value) : ordered_json(nullptr);
}

// One value per run with what is derived from it.
ordered_json json_cells(const std::vector<maybe_number>& values, const derived_values& derived) {
    // The cells carry no run name: position in the array is the run index, the same as in the
    // top-level "runs" list. A run without a value therefore still needs its cell.
    ordered_json cells = ordered_json::array();
    for (std::size_t run = 0; run < values.size(); ++run) {
        ordered_json cell = {{"value", json_number(values[run])},
                             {"ratio", json_number(at_or(derived.ratio, run, maybe_number()))}};
        const noise_verdict judged = at_or(derived.verdict, run, noise_verdict());
        // These keys exist only where a verdict was derived, so a reader has to test for them. The
        // keys value, ratio and verdict are present in every cell.
        if (judged) {
            cell["hodges_lehmann_ratio"] = json_number(judged->ratio);
            cell["ci_lower"] = json_number(judged->lower);
            cell["ci_upper"] = json_number(judged->upper);
            cell["ci_coverage"] = json_number(judged->coverage);
            cell["p_value"] = json_number(judged->p_value);
            // Two numbers in braces become an array, baseline first: 5 repetitions against 7 give
            // [5, 7].
            cell["repetitions"] = {judged->baseline_count, judged->run_count};
            // A kernel whose interval alone would have been called.
            if (judged->not_called_among > 0)
                cell["not_called_after_correcting_for"] = judged->not_called_among;
        }
        // Null stands for no comparison at all, the string "no_verdict" for a comparison without a
        // result. Both branches are spelled out as ordered_json because the conditional operator
        // needs a common type.
        cell["verdict"] = judged ? ordered_json(verdict_name(judged)) : ordered_json(nullptr);
        cells.push_back(std::move(cell));
    }
    return cells;
}

// Texts go in raw, as the library escapes them when the document is written out. The build name is
// not repeated here, since format_json nests the result under its build.
ordered_json json_configuration(const configuration_rows& configuration) {
    ordered_json kernels = ordered_json::array();
    for (const kernel_row& kernel : configuration.kernels) {
        kernels.push_back({{"kernel", kernel.kernel},
                           {"title", kernel.title},
                           {"rate", json_cells(kernel.rate, kernel.derived)}});
    }
    ordered_json copies = ordered_json::array();
    // One entry per item of copy_of, with null for a run that did not fill this configuration from
    // another. Skipping those would shift the later entries onto the wrong run.
    for (const std::string& origin : configuration.copy_of)
        copies.push_back(origin.empty() ? ordered_json(nullptr) : ordered_json(origin));
    ordered_json means = ordered_json::array();
    for (const maybe_number& mean : configuration.geometric_mean)
        means.push_back(json_number(mean));
    return {{"configuration", configuration.configuration},
            {"copy_of", copies},
            {"score", json_cells(configuration.score, configuration.derived)},
            {"geometric_mean_of_ratios", means},
            {"kernels", kernels}};
}

}  // namespace

// Builds the whole document in memory and writes it at the end. The ordered type keeps keys in the
// order they are inserted, so the output has the same layout each time.
std::string format_json(const std::vector<run_report>& runs, const comparison& rows) {
    // The method names and the level are literals, not read from the code that does the
    // statistics. Changing the method or the 95% behind noise_comparison means changing them here
    // too.
    ordered_json out = {
        {"schema", COMPARISON_SCHEMA},
        {"threshold_percent", 100 * rows.threshold},
        {"method",
         {{"interval", "Hodges-Lehmann ratio, Mann-Whitney interval"},
          {"level", 0.95},
          {"kernels", "Benjamini-Hochberg"},
          {"false_verdict_share", FALSE_VERDICT_SHARE}}}};
    ordered_json list = ordered_json::array();
    // The order of this list gives meaning to the arrays of cells further down: entry 0 is the
    // baseline and entry n belongs to cell n.
    for (const run_report& run : runs) {
        list.push_back({{"name", run.name},
                        {"cpu", run.cpu},
                        {"date", run.date},
                        {"comment", run.comment},
                        {"mode", run.mode},
                        {"repetitions", repetitions_of(run)}});
    }
    out["runs"] = list;
    ordered_json builds = ordered_json::array();
    // Configurations that every run copied are included here, unlike in the Markdown kernel
    // tables; copy_of tells a reader which ones they are.
    for (const build_rows& build : rows.builds) {
        ordered_json configurations = ordered_json::array();
        for (const configuration_rows& configuration : build.configurations)
            configurations.push_back(json_configuration(configuration));
        builds.push_back({{"build", build.build},
                          {"score", json_cells(build.score, build.derived)},
                          {"configurations", configurations}});
    }
    out["builds"] = builds;
    // Indents by one space and leaves non-ASCII characters as UTF-8. With the replace handler,
    // bytes in a report that are not valid UTF-8 become the replacement character; the default
    // handler would throw and the export would be lost.
    return out.dump(1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}
