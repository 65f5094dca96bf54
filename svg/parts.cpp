/*
 * Turns sizes and heights into the parts of a bar chart. lay_out_columns divides the plot's width,
 * and the column_layout methods derive x positions from the result; bar and error_bar then draw at
 * heights the caller has already computed. legend places its entries from left to right,
 * estimating each width from a code point count because no font is measured here.
 */
#include "svg/parts.h"

#include <algorithm>
#include <cmath>

#include "support/escape.h"
#include "support/utf8.h"
#include "svg/element.h"

namespace svg {

double column_layout::column_x(std::size_t column) const {
    return left + static_cast<double>(column) * column_width;
}

double column_layout::column_middle(std::size_t column) const {
    return column_x(column) + column_width / 2;
}

double column_layout::bar_x(std::size_t column, std::size_t slot) const {
    return column_x(column) + inner_offset + static_cast<double>(slot) * bar_width;
}

double column_layout::drawn_bar_width() const {
    // One unit is left free at the bar's right: 10 is drawn as 9. A bar of 4 or less keeps its
    // full width, as the gap would take a quarter of it or more.
    return bar_width > 4 ? bar_width - 1 : bar_width;
}

column_layout lay_out_columns(double left, double width, std::size_t columns,
                              std::size_t bars_per_column) {
    column_layout layout;
    layout.left = left;
    // The minimum of 1, here and for the bars, avoids a division by zero in an empty chart.
    layout.column_width = width / static_cast<double>(std::max<std::size_t>(columns, 1));
    // Bars fill 78% of a column, centred. A width of 600 with 3 columns of 2 bars gives columns of
    // 200, bars of 78 and an offset of 22.
    const double inner = layout.column_width * 0.78;
    layout.bar_width = inner / static_cast<double>(std::max<std::size_t>(bars_per_column, 1));
    layout.inner_offset = (layout.column_width - inner) / 2;
    return layout;
}

std::string bar(const bar_style& style, double x, double width, double y_from, double y_to,
                const std::string& escaped_tooltip) {
    // A rect needs its upper edge and a height that is not negative, so the two ends may come in
    // either order: 200 to 150 gives top 150 and height 50.
    const double top = std::min(y_from, y_to);
    const double height = std::fabs(y_to - y_from);
    // This piece closes the class attribute and leaves stroke-dasharray open; the quote after it
    // below closes whichever is open, so nothing may come between them.
    const std::string faint = style.faint ? std::string(" noise\" fill-opacity=\"") +
                                                FAINT_OPACITY + "\" stroke=\"" + style.colour +
                                                "\" stroke-dasharray=\"3 2"
                                          : std::string();
    return "<rect class=\"" + style.css_class + faint + "\" x=\"" + number(x) + "\" y=\"" +
           number(top) + "\" width=\"" + number(width) + "\" height=\"" + number(height) +
           "\" fill=\"" + style.colour + "\"><title>" + escaped_tooltip + "</title></rect>\n";
}

std::string error_bar(double x, double y_low, double y_high, double bar_width,
                      const std::string& escaped_tooltip) {
    // Half a cap's length, 30% of the bar within 2 to 8: a bar of 10 gives 3, one of 40 gives 8.
    const double cap = std::min(8.0, std::max(2.0, bar_width * 0.3));
    return "<g class=\"error\"><title>" + escaped_tooltip + "</title>" +
           line(x, y_low, x, y_high, "error-bar") +
           line(x - cap, y_low, x + cap, y_low, "error-bar") +
           line(x - cap, y_high, x + cap, y_high, "error-bar") + "</g>\n";
}

namespace {

// The swatches are drawn with literal sizes that fit 12, so changing this alone moves only labels
// and wrapping.
constexpr double SWATCH = 12;
constexpr double SWATCH_GAP = 6;
constexpr double ENTRY_GAP = 22;

std::string mark_swatch(legend_entry::kind mark, double x, double y) {
    if (mark == legend_entry::kind::error_bar) {
        return line(x + 6, y, x + 6, y + 12, "error-bar") + line(x + 2, y, x + 10, y, "error-bar") +
               line(x + 2, y + 12, x + 10, y + 12, "error-bar");
    }
    return "<rect x=\"" + number(x + 0.5) + "\" y=\"" + number(y + 0.5) +
           "\" width=\"11\" height=\"11\" fill=\"" + MARK_COLOUR + "\" fill-opacity=\"" +
           FAINT_OPACITY + "\" stroke=\"" + MARK_COLOUR + "\" stroke-dasharray=\"3 2\"/>";
}

// One entry at x, y; shown_length is the code points of its text.
std::string legend_item(const legend_entry& entry, const legend_layout& layout, double x,
                        double y, std::string& shown) {
    const std::string label_open = "<text x=\"" + number(x + SWATCH + SWATCH_GAP) + "\" y=\"" +
                                   number(y + 10.5) + "\" class=\"legend-label\">";
    if (entry.type != legend_entry::kind::colour) {
        shown = entry.text;
        return "<g class=\"mark\">" + mark_swatch(entry.type, x, y) + label_open + entry.text +
               "</text></g>\n";
    }
    // Cleaned before it is cut, so the limit counts what is shown. The tooltip keeps the full
    // name, and the suffix, added after the cut, is never lost.
    const std::string name = printable_text(entry.text);
    shown = shortened(name, layout.name_limit) + layout.name_suffix;
    return "<g><title>" + escape(name) + "</title><rect x=\"" + number(x) + "\" y=\"" + number(y) +
           "\" width=\"12\" height=\"12\" fill=\"" + entry.colour + "\"/>" + label_open +
           escape(shown) + "</text></g>\n";
}

}  // namespace

std::string legend(const std::vector<legend_entry>& entries, const legend_layout& layout,
                   double& height) {
    double x = layout.left;
    double row_y = layout.top;
    std::string out = "<g class=\"legend\">\n";
    for (const legend_entry& entry : entries) {
        std::string shown;
        std::string item = legend_item(entry, layout, x, row_y, shown);
        const double width = SWATCH + SWATCH_GAP +
                             static_cast<double>(code_point_count(shown)) * layout.char_width +
                             ENTRY_GAP;
        // The first entry of a row stays even when it is too wide, or it would leave an empty row.
        // A wrapped entry is built again because its markup holds the old position; its text, and
        // so its width, stay the same.
        if (x > layout.left && x + width > layout.right) {
            x = layout.left;
            row_y += layout.row_height;
            item = legend_item(entry, layout, x, row_y, shown);
        }
        out += item;
        x += width;
    }
    // Even without entries this counts one row.
    height = row_y - layout.top + layout.row_height;
    return out + "</g>\n";
}

}  // namespace svg
