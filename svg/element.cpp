/*
 * Writes SVG markup as strings that a caller joins in document order; open with close, and
 * hit_area_group with close_group, are pairs that enclose what comes between. Of the element
 * functions only open escapes a text itself, through escape; the others expect text that has
 * already been through it. Class names and anchors go in as they come.
 */
#include "svg/element.h"

#include "support/escape.h"
#include "support/format.h"
#include "support/utf8.h"

namespace svg {

std::string escape(std::string_view text) {
    std::string out;
    append_html_escaped(out, printable_text(text));
    return out;
}

std::string shortened(const std::string& text, std::size_t limit) {
    if (code_point_count(text) <= limit)
        return text;
    // The ellipsis takes one of the limit code points: with limit 5, "abcdefg" becomes "abcd" and
    // the ellipsis. The size is unsigned, so without the test a limit of 0 would wrap round to a
    // huge count.
    const std::size_t keep = limit > 0 ? limit - 1 : 0;
    return text.substr(0, code_point_prefix_length(text, keep)) + "\xE2\x80\xA6";
}

std::string number(double value) {
    return format_text("%.2f", value);
}

std::string open(double width, double height, const std::string& css_class,
                 const std::string& label) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"" + css_class + "\" viewBox=\"0 0 " +
           number(width) + " " + number(height) + "\" width=\"" + number(width) + "\" height=\"" +
           number(height) + "\" role=\"img\" aria-label=\"" + escape(label) + "\">\n";
}

std::string close() {
    return "</svg>\n";
}

std::string text(double x, double y, const std::string& anchor, const std::string& css_class,
                 const std::string& escaped) {
    return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor +
           "\" class=\"" + css_class + "\">" + escaped + "</text>\n";
}

std::string text_with_title(double x, double y, const std::string& anchor,
                            const std::string& css_class, const std::string& escaped_tooltip,
                            const std::string& escaped) {
    return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor +
           "\" class=\"" + css_class + "\"><title>" + escaped_tooltip + "</title>" + escaped +
           "</text>";
}

std::string vertical_text(double x, double y, const std::string& css_class,
                          const std::string& escaped) {
    // The text sits at the origin and is rotated before it is moved, so it turns about its own
    // anchor. With x and y attributes the rotation would swing it away.
    return "<text transform=\"translate(" + number(x) + "," + number(y) +
           ") rotate(-90)\" text-anchor=\"middle\" class=\"" + css_class + "\">" + escaped +
           "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, const std::string& css_class) {
    return "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) +
           "\" y2=\"" + number(y2) + "\" class=\"" + css_class + "\"/>\n";
}

std::string hit_area_group(double x, double y, double width, double height,
                           const std::string& escaped_tooltip) {
    // A transparent fill still catches the pointer, which a fill of "none" would not. Bars added
    // to the group later are painted over this rectangle, so their own tooltips win.
    return "<g class=\"column\"><rect class=\"hit\" x=\"" + number(x) + "\" y=\"" + number(y) +
           "\" width=\"" + number(width) + "\" height=\"" + number(height) +
           "\" fill=\"transparent\"><title>" + escaped_tooltip + "</title></rect>\n";
}

std::string close_group() {
    return "</g>\n";
}

}  // namespace svg
