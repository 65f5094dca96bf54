// The parts a bar chart is built from: columns of bars side by side, bars
// with tooltips, error bars and the legend.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace svg {

// Shares of a legend and of a faint bar.
inline constexpr char MARK_COLOUR[] = "#6f6f6f";  // the swatches of the legend's marks
inline constexpr char FAINT_OPACITY[] = "0.35";   // a faint bar's fill

// The columns of a chart: one group of bars per column, side by side over
// the plot's width.
struct column_layout {
    double left = 0;  // the plot's left edge
    double column_width = 0;
    double bar_width = 0;
    double inner_offset = 0;  // from the column's left edge to its first bar

    double column_x(std::size_t column) const;
    double column_middle(std::size_t column) const;
    double bar_x(std::size_t column, std::size_t slot) const;
    // A bar's drawn width: a gap keeps neighbouring bars of a column apart.
    double drawn_bar_width() const;
};
column_layout lay_out_columns(double left, double width, std::size_t columns,
                              std::size_t bars_per_column);

// How a bar looks: its classes ("bar run0"), its colour, and whether it is
// faint (lighter, with a dashed outline of its colour).
struct bar_style {
    std::string css_class;
    std::string colour;
    bool faint = false;
};

// A bar between two heights, with its tooltip.
std::string bar(const bar_style& style, double x, double width, double y_from, double y_to,
                const std::string& escaped_tooltip);

// A vertical error bar with caps from y_low to y_high, centred on x, its caps
// in proportion to the bar's width.
std::string error_bar(double x, double y_low, double y_high, double bar_width,
                      const std::string& escaped_tooltip);

// What a legend lists: a swatch of a colour with a name, or a mark the chart
// uses.
struct legend_entry {
    enum class kind { colour, error_bar, faint_bar };
    kind type = kind::colour;
    std::string colour;  // for a colour entry
    std::string text;    // a colour entry's name as it is (shortened and escaped here);
                         // a mark's text escaped
};

// Where a legend goes: from left to right on rows of row_height, a text
// taking char_width per code point, a name shortened to name_limit code
// points followed by name_suffix.
struct legend_layout {
    double left = 0;
    double right = 0;
    double top = 0;
    double row_height = 20;
    double char_width = 7.4;
    std::size_t name_limit = 40;
    std::string name_suffix;
};

// The legend, wrapped onto as many rows as the width needs; height gets the
// rows' total height.
std::string legend(const std::vector<legend_entry>& entries, const legend_layout& layout,
                   double& height);

}  // namespace svg
