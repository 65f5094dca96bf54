// Text helpers shared by the console table and the page.
#include <cmath>
#include <string>

#include "compare/views.h"
#include "support/escape.h"
#include "support/format.h"
#include "svg/element.h"

std::string html_escape(const std::string& text) {
    return svg::escape(text);
}

// The text is made printable before it is shortened, so the length limit applies to the form that
// is shown, not to the raw bytes.
std::string shown_text(const std::string& text) {
    return svg::shortened(printable_text(text), LONGEST_SHOWN_TEXT);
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

// A ratio gets three decimals from 0.01 up, so 1.0372 reads "1.037". Below that, three significant
// digits keep 0.00456 from rounding to 0.005. Zero also takes the second form and reads "0",
// unlike in format_value, which gives "0.00".
std::string format_ratio(const maybe_number& value) {
    if (!value || !std::isfinite(*value))
        return "-";
    if (too_long_in_full(*value))
        return format_large(*value);
    return format_text(std::fabs(*value) >= 0.01 ? "%.3f" : "%.3g", *value);
}

std::string verdict_text(const noise_verdict& comparison) {
    if (!comparison)
        return "-";
    switch (comparison->outcome) {
        case stats::verdict::faster:
            return "faster";
        case stats::verdict::slower:
            return "slower";
        case stats::verdict::within_noise:
            // A count above zero replaces the plain wording, so the reader sees that the
            // correction for that many kernels is why nothing was called.
            if (comparison->not_called_among > 0)
                return "not called after correcting for " +
                       std::to_string(comparison->not_called_among) + " kernels";
            return "no difference beyond noise";
        case stats::verdict::no_verdict:
            break;
    }
    return "-";
}

std::string interval_text(const noise_verdict& comparison) {
    // Both bounds must be finite, otherwise the whole interval becomes a single dash. Bounds 0.98
    // and 1.04 read "0.980-1.040".
    if (!comparison || comparison->outcome == stats::verdict::no_verdict ||
        !std::isfinite(comparison->lower) || !std::isfinite(comparison->upper))
        return "-";
    return format_ratio(comparison->lower) + "-" + format_ratio(comparison->upper);
}
