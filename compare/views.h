// The views of a comparison: the console output and the page. They only
// format the comparison model, from one definition of the value columns.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "compare/model.h"
#include "results/run.h"

// The columns of a table of values after its first columns: each run's
// value, and after every run but the baseline its ratio and, where both
// hold repetitions, the ratio's interval and verdict.
struct value_column {
    enum class kind { value, ratio, interval, verdict };
    kind type = kind::value;
    std::size_t run = 0;
    double threshold = 0;  // a verdict column's noise floor, which its heading states
};
std::vector<value_column> value_columns(const comparison& rows);

// The plain header text of a column: the run's name (as it is), "ratio",
// "95% CI" or "verdict (+-3%)" with the noise floor.
std::string column_heading(const value_column& column, const std::vector<run_report>& runs);

// One row of values with what is derived from it. A missing part (the
// geometric-mean row has only ratios) leaves its cells blank.
struct value_cells {
    const std::vector<maybe_number>* values = nullptr;
    const std::vector<maybe_number>* ratios = nullptr;
    const std::vector<noise_verdict>* verdicts = nullptr;
    const std::vector<std::string>* copy_of = nullptr;  // a copy shows COPY_MARK
};
inline constexpr char COPY_MARK[] = "copy";

value_cells cells_of(const kernel_row& row, const configuration_rows& configuration);
value_cells cells_of(const configuration_rows& configuration);
value_cells cells_of(const build_rows& build);
value_cells geometric_mean_cells(const configuration_rows& configuration);

// The plain text of one cell ("" for a blank one).
std::string cell_text(const value_column& column, const value_cells& cells);
// The verdict of the run of a verdict column, or none.
noise_verdict cell_verdict(const value_column& column, const value_cells& cells);

// The console output: a line per run, the scores table and a kernel table per
// build and configuration. Lines end in "\n".
std::string format_console(const std::vector<run_report>& runs, const comparison& rows);
// The same, with the comparison derived at the default noise floor.
std::string format_console(const std::vector<run_report>& runs);

// The self-contained HTML5 page: the same tables plus inline SVG charts.
std::string format_page(const std::vector<run_report>& runs, const comparison& rows);
std::string format_page(const std::vector<run_report>& runs);

// Text helpers (see also support/escape.h and support/utf8.h).
// A text from a report in a label, a tooltip or a heading: printable and
// shortened, on a character boundary, to LONGEST_SHOWN_TEXT code points; a
// table shows the whole text once.
inline constexpr std::size_t LONGEST_SHOWN_TEXT = 160;
std::string shown_text(const std::string& text);
// printable_text, then & < > " ' as character references.
std::string html_escape(const std::string& text);
// A rate or score for a table, "-" when empty.
std::string format_value(const maybe_number& value);
// A ratio for a table, "-" when empty.
std::string format_ratio(const maybe_number& value);
// The verdict as a table shows it: "faster", "slower", "no difference beyond
// noise", "not called after correcting for 24 kernels" (a kernel whose
// interval alone would have been called), or "-" without one.
std::string verdict_text(const noise_verdict& comparison);
// The confidence interval as a table shows it, "0.981-1.043"; "-" without one.
std::string interval_text(const noise_verdict& comparison);
