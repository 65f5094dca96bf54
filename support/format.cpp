#include "support/format.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

void append_formatted(std::string& out, const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    if (length > 0) {
        const std::size_t start = out.size();
        out.resize(start + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(out.data() + start, static_cast<std::size_t>(length) + 1, format, again);
        out.resize(start + static_cast<std::size_t>(length));
    }
    va_end(again);
}

}  // namespace

void append_format(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    append_formatted(out, format, args);
    va_end(args);
}

std::string format_text(const char* format, ...) {
    std::string out;
    va_list args;
    va_start(args, format);
    append_formatted(out, format, args);
    va_end(args);
    return out;
}

namespace {

// From here on a number in full would run to hundreds of digits (a damaged
// report may hold 1e308): six significant digits and an exponent instead.
constexpr double LONGEST_IN_FULL = 1e15;

}  // namespace

bool too_long_in_full(double value) {
    return std::fabs(value) >= LONGEST_IN_FULL;
}

std::string format_large(double value) {
    return format_text("%.6g", value);
}
