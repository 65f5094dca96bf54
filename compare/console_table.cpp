// The console output of kestrival-compare: plain text tables whose columns
// line up on a terminal whatever the names in them, padded by display width
// (a CJK character takes two columns, a combining accent none).
#include <algorithm>
#include <cmath>
#include <string>

#include "compare/compare.h"
#include "support/escape.h"
#include "support/format.h"
#include "support/utf8.h"

namespace {

struct text_table {
    std::vector<bool> right_aligned;  // per column
    std::vector<std::vector<std::string>> rows;
};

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
            const std::string padding(widths[c] - display_width(row[c]), ' ');
            if (c > 0)
                line += "  ";
            line += table.right_aligned[c] ? padding + row[c] : row[c] + padding;
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
    }
    return out;
}

std::string or_dash(const std::string& text) {
    const std::string clean = printable_text(text);
    return clean.empty() ? "-" : clean;
}

std::string format_count(const maybe_number& value) {
    if (!value)
        return "-";
    if (too_long_in_full(*value))
        return format_large(*value);
    return format_text(*value == std::floor(*value) ? "%.0f" : "%g", *value);
}

// A table of the runs' values side by side, its header row in place: the
// given first columns, then each run's value and, after every run but the
// baseline, its ratio to the baseline.
text_table value_table(std::vector<std::string> header, std::vector<bool> right_aligned,
                       const std::vector<run_report>& runs) {
    text_table table;
    for (std::size_t run = 0; run < runs.size(); ++run) {
        header.push_back(printable_text(runs[run].name));
        right_aligned.push_back(true);
        if (run > 0) {
            header.push_back("ratio");
            right_aligned.push_back(true);
        }
    }
    table.right_aligned = std::move(right_aligned);
    table.rows.push_back(std::move(header));
    return table;
}

// A row of a value_table: its first columns, then the values and ratios.
void add_value_row(text_table& table, std::vector<std::string> row,
                   const std::vector<maybe_number>& values) {
    for (std::size_t run = 0; run < values.size(); ++run) {
        row.push_back(format_value(values[run]));
        if (run > 0)
            row.push_back(format_ratio(ratio_to(values[run], values[0])));
    }
    table.rows.push_back(std::move(row));
}

}  // namespace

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

    const comparison rows = compare_runs(runs);

    text_table scores = value_table({"Build", "Configuration"}, {false, false}, runs);
    for (const build_rows& build : rows.builds) {
        add_value_row(scores, {printable_text(build.build), "Build score"}, build.score);
        for (const configuration_rows& configuration : build.configurations) {
            add_value_row(
                scores, {printable_text(build.build), printable_text(configuration.configuration)},
                configuration.score);
        }
    }
    out += "\nScores (MFLOPS)\n";
    out += render(scores);

    for (const build_rows& build : rows.builds) {
        for (const configuration_rows& configuration : build.configurations) {
            text_table kernels = value_table({"#", "Kernel"}, {true, false}, runs);
            for (const kernel_row& kernel : configuration.kernels) {
                add_value_row(kernels,
                              {std::to_string(kernel.kernel), printable_text(kernel.title)},
                              kernel.rate);
            }
            if (runs.size() > 1) {
                std::vector<std::string> row = {"", "Geometric mean of the ratios", ""};
                for (std::size_t run = 1; run < runs.size(); ++run) {
                    row.push_back("");
                    row.push_back(format_ratio(geometric_mean_ratio(configuration.kernels, run)));
                }
                kernels.rows.push_back(row);
            }
            out += "\nKernel rates (MFLOPS): " + printable_text(build.build) + " | " +
                   printable_text(configuration.configuration) + "\n";
            out += render(kernels);
        }
    }
    return out;
}
