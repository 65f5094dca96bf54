// The console output of kestrival-compare: plain text tables whose columns
// line up on a terminal whatever the names in them, padded by display width
// (a CJK character takes two columns, a combining accent none).
#include <algorithm>
#include <cmath>
#include <string>

#include "compare/comparison.h"
#include "compare/views.h"
#include "support/escape.h"
#include "support/format.h"
#include "support/utf8.h"

namespace {

// Column count and alignment come from right_aligned, not from the rows. Render draws as many
// columns as right_aligned has entries, so a cell beyond them is dropped without notice, and a row
// with fewer cells just ends early. The heading is an ordinary first row and counts towards the
// widths like the others.
struct text_table {
    std::vector<bool> right_aligned;  // per column
    std::vector<std::vector<std::string>> rows;
};

// Works in two passes, because the width of a column is known only once every row has been
// measured. Cells must already be printable, since nothing is cleaned here.
std::string render(const text_table& table) {
    std::vector<std::size_t> widths(table.right_aligned.size(), 0);
    for (const auto& row : table.rows) {
        for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], display_width(row[c]));
    }
    std::string out;
    for (const auto& row : table.rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) {
            // The widths are the maximum over these same cells, so this unsigned subtraction
            // cannot wrap below zero. In a column 8 wide, a cell of two CJK characters takes 4
            // columns and gets 4 spaces.
            const std::string padding(widths[c] - display_width(row[c]), ' ');
            if (c > 0)
                line += "  ";
            line += table.right_aligned[c] ? padding + row[c] : row[c] + padding;
        }
        // A left-aligned last column is padded like the others, which would leave blanks at the
        // end of the line.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
    }
    return out;
}

// The test for empty comes after the cleaning, so text of which nothing printable remains also
// shows as a dash.
std::string or_dash(const std::string& text) {
    const std::string clean = printable_text(text);
    return clean.empty() ? "-" : clean;
}

std::string format_count(const maybe_number& value) {
    if (!value)
        return "-";
    // This test has to come first, because %.0f would write out every digit of a huge value.
    if (too_long_in_full(*value))
        return format_large(*value);
    // Whole numbers avoid %g, which keeps six significant digits and would turn 1234567 into
    // 1.23457e+06. So 8 prints as 8 and 2.5 as 2.5.
    return format_text(*value == std::floor(*value) ? "%.0f" : "%g", *value);
}

// A table of the runs' values side by side, its header row in place: the
// given first columns, then the value columns.
text_table value_table(std::vector<std::string> header, std::vector<bool> right_aligned,
                       const std::vector<run_report>& runs,
                       const std::vector<value_column>& columns) {
    // The caller gives one alignment flag for each of its first columns. With one too few, the
    // flags of the value columns would shift left and the last column would fall outside the
    // table.
    text_table table;
    for (const value_column& column : columns) {
        header.push_back(printable_text(column_heading(column, runs)));
        right_aligned.push_back(column.type != value_column::kind::verdict);
    }
    table.right_aligned = std::move(right_aligned);
    table.rows.push_back(std::move(header));
    return table;
}

// A row of a value_table: its first columns, then the value columns'.
void add_value_row(text_table& table, std::vector<std::string> row,
                   const std::vector<value_column>& columns, const value_cells& cells) {
    // Cells follow the order of the columns, so this must be the same list that value_table built
    // the header from.
    for (const value_column& column : columns)
        row.push_back(cell_text(column, cells));
    table.rows.push_back(std::move(row));
}

// A stated 0.5 gives "0.5 s"; a missing time gives a dash, which keeps it apart from a time of
// zero.
std::string format_seconds(const maybe_number& value) {
    return value ? format_text("%g s", *value) : "-";
}

// Each run's settings: what has to match for a comparison to be like for
// like, and the repetitions its noise estimate rests on.
std::string settings_section(const std::vector<run_report>& runs) {
    // The level column appears when at least one run states a level; the runs that don't then show
    // whatever optimized_level gives for them, or a dash.
    bool any_level = false;
    for (const run_report& run : runs)
        any_level = any_level || !run.optimized_isa.empty();
    text_table table;
    table.right_aligned = {true, false, false, true, true, false};
    table.rows.push_back({"#", "Run", "Mode", "Time per kernel", "Repetitions", "Compiler"});
    // Flag and heading are added together, before the rows of the runs, because render would cut
    // off a seventh cell that has no alignment flag.
    if (any_level) {
        table.right_aligned.push_back(false);
        table.rows[0].push_back("Optimized level");
    }
    for (std::size_t run = 0; run < runs.size(); ++run) {
        const run_report& r = runs[run];
        table.rows.push_back({std::to_string(run + 1), printable_text(r.name), or_dash(r.mode),
                              format_seconds(r.time_per_kernel), std::to_string(repetitions_of(r)),
                              or_dash(r.compiler)});
        if (any_level)
            table.rows.back().push_back(or_dash(optimized_level(r)));
    }
    std::string out = "\nSettings\n" + render(table);
    // The warnings come without a full stop, which is added here.
    for (const std::string& warning : setting_warnings(runs))
        out += "Warning: " + printable_text(warning) + ".\n";
    return out;
}

// Each build gives one row for its own score, followed by one row per configuration. The build
// name is repeated on every row, so a row can be read alone. The notes on noise and copies follow
// the table and are made printable here, because they are handed over raw.
std::string scores_section(const std::vector<run_report>& runs, const comparison& rows) {
    const std::vector<value_column> columns = value_columns(rows);
    text_table scores = value_table({"Build", "Configuration"}, {false, false}, runs, columns);
    for (const build_rows& build : rows.builds) {
        add_value_row(scores, {printable_text(build.build), "Build score"}, columns,
                      cells_of(build));
        for (const configuration_rows& configuration : build.configurations) {
            add_value_row(
                scores, {printable_text(build.build), printable_text(configuration.configuration)},
                columns, cells_of(configuration));
        }
    }
    std::string out = "\nScores (MFLOPS)\n" + render(scores);
    for (const std::string& note : noise_notes(runs))
        out += printable_text(note) + "\n";
    for (const std::string& note : copy_notes(runs, rows))
        out += "copy: " + printable_text(note) + "\n";
    return out;
}

// Gives one table per build and configuration. All of them share one list of value columns,
// derived from the whole comparison, so every table has the same columns in the same order.
std::string kernel_sections(const std::vector<run_report>& runs, const comparison& rows) {
    const std::vector<value_column> columns = value_columns(rows);
    std::string out;
    for (const build_rows& build : rows.builds) {
        for (const configuration_rows& configuration : build.configurations) {
            if (copied_by_every_run(configuration))
                continue;  // nothing measured: the copy note says so
            text_table kernels = value_table({"#", "Kernel"}, {true, false}, runs, columns);
            for (const kernel_row& kernel : configuration.kernels) {
                add_value_row(kernels,
                              {std::to_string(kernel.kernel), shown_text(kernel.title)},
                              columns, cells_of(kernel, configuration));
            }
            // A single run has no baseline to be compared with, so it gets no row of means. The
            // empty first cell keeps the label under Kernel, since the mean has no kernel number.
            if (runs.size() > 1)
                add_value_row(kernels, {"", "Geometric mean of the ratios"}, columns,
                              geometric_mean_cells(configuration));
            out += "\nKernel rates (MFLOPS): " + printable_text(build.build) + " | " +
                   printable_text(configuration.configuration) + "\n";
            out += render(kernels);
        }
    }
    return out;
}

}  // namespace

// Puts the sections in reading order: the runs, their settings, the scores, then the kernels. Runs
// are numbered from 1 in the output, so index 0 is run 1, the baseline.
std::string format_console(const std::vector<run_report>& runs) {
    std::string out;

    text_table header_table;
    header_table.right_aligned = {true, false, false, true, false, false};
    header_table.rows.push_back({"#", "Run", "CPU", "Cores used", "Date", "Comment"});
    for (std::size_t run = 0; run < runs.size(); ++run) {
        const run_report& r = runs[run];
        header_table.rows.push_back({std::to_string(run + 1), printable_text(r.name),
                                     or_dash(r.cpu), format_count(r.cores_used), or_dash(r.date),
                                     or_dash(r.comment)});
    }
    out += runs.size() > 1 ? "Runs (run 1 is the baseline; a ratio above 1 is faster than it)\n"
                           : "Run\n";
    out += render(header_table);

    out += settings_section(runs);

    // Derived once and passed to both sections, so that scores and kernel tables show figures from
    // the same comparison.
    const comparison rows = compare_runs(runs);
    out += scores_section(runs, rows);
    out += kernel_sections(runs, rows);
    return out;
}
