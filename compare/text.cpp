// Text helpers shared by the console table and the page.
#include <cmath>
#include <string>

#include "compare/compare.h"
#include "support/escape.h"
#include "support/format.h"

namespace {

// From here on a number in full would run to hundreds of digits (a damaged
// report may hold 1e308): six significant digits and an exponent instead.
constexpr double LONGEST_IN_FULL = 1e15;

}  // namespace

std::string html_escape(const std::string& text) {
    std::string out;
    append_html_escaped(out, printable_text(text));
    return out;
}

bool too_long_in_full(double value) {
    return std::fabs(value) >= LONGEST_IN_FULL;
}

std::string format_large(double value) {
    return format_text("%.6g", value);
}

std::string format_value(const maybe_number& value) {
    if (!value || !std::isfinite(*value))
        return "-";
    if (too_long_in_full(*value))
        return format_large(*value);
    // Two decimals read well from 0.1 to many thousands; smaller rates keep
    // three significant digits rather than rounding to a false 0.00.
    return format_text(std::fabs(*value) >= 0.1 || *value == 0 ? "%.2f" : "%.3g", *value);
}

std::string format_ratio(const maybe_number& value) {
    if (!value || !std::isfinite(*value))
        return "-";
    if (too_long_in_full(*value))
        return format_large(*value);
    return format_text(std::fabs(*value) >= 0.01 ? "%.3f" : "%.3g", *value);
}
