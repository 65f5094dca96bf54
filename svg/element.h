// SVG for the pages: the elements a chart is drawn from, each written as
// text with its coordinates to two decimals, and the escaping of texts that
// come from outside. A text parameter named "escaped" is written as given;
// every other text is escaped here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace svg {

// A text safe inside an element or an attribute: printable (see
// support/escape.h) with & < > " ' as character references.
std::string escape(std::string_view text);

// The first limit code points of a text, with an ellipsis when cut; cut on a
// character boundary, never inside one.
std::string shortened(const std::string& text, std::size_t limit);

// A coordinate or length for an attribute: two decimals.
std::string number(double value);

// The opening <svg> tag of a chart width by height units, with its class and
// its accessible name (escaped here); close it with close().
std::string open(double width, double height, const std::string& css_class,
                 const std::string& label);
std::string close();

// A text anchored ("start", "middle", "end") at x, y.
std::string text(double x, double y, const std::string& anchor, const std::string& css_class,
                 const std::string& escaped);

// A text with a tooltip, without a line break after it.
std::string text_with_title(double x, double y, const std::string& anchor,
                            const std::string& css_class, const std::string& escaped_tooltip,
                            const std::string& escaped);

// A text turned to run upwards, centred on x, y: a vertical axis's title.
std::string vertical_text(double x, double y, const std::string& css_class,
                          const std::string& escaped);

// A line between two points.
std::string line(double x1, double y1, double x2, double y2, const std::string& css_class);

// An invisible rectangle that shows escaped_tooltip wherever the pointer is
// over it (a column of a chart), opening a group that close_group() ends.
std::string hit_area_group(double x, double y, double width, double height,
                           const std::string& escaped_tooltip);
std::string close_group();

}  // namespace svg
