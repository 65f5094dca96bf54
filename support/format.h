// printf-style formatting into std::string. The C library does the
// formatting, so NaN and infinities read exactly as the platform prints them.
#pragma once

#include <string>

#if defined(__GNUC__)
#define KESTRIVAL_PRINTF_LIKE(format_index, first_argument) \
    __attribute__((format(printf, format_index, first_argument)))
#else
#define KESTRIVAL_PRINTF_LIKE(format_index, first_argument)
#endif

// Appends the formatted text to out.
KESTRIVAL_PRINTF_LIKE(2, 3) void append_format(std::string& out, const char* format, ...);

// The formatted text.
KESTRIVAL_PRINTF_LIKE(1, 2) std::string format_text(const char* format, ...);

// Whether a number is too large to print in full (1e15 or more in magnitude:
// hundreds of digits at worst), and its short form for tables, charts and the
// console: six significant digits and an exponent.
bool too_long_in_full(double value);
std::string format_large(double value);
