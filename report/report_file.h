// Helpers shared by the two report writers: printf-style appending to the
// text being built, and the safe write of a finished text to its file.
#pragma once

#include <cstddef>
#include <string>

// Appends printf-formatted text to out. Uses the C library's own formatting,
// so NaN and infinities read exactly as the platform prints them.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void append_format(std::string& out, const char* format, ...);

// Writes content byte for byte to a temporary file beside file_name and moves
// it into place once it was written whole and closed. On failure removes the
// temporary file, leaves any existing file_name untouched and returns
// BENCH_ERR_FILE with the system's reason in *error (when not null).
int write_report_file(const std::string& content, const char* file_name, std::string* error);

// The name of the temporary file a report is written to before it is moved
// into place.
std::string partial_name(const std::string& file_name);

// A text field of the results record; a missing text reads as empty.
inline const char* text_or_empty(const char* text) {
    return text != nullptr ? text : "";
}

// The text of a fixed-size field, never reading past its end even when the
// record lacks the terminating zero.
template <std::size_t N>
std::string bounded(const char (&field)[N]) {
    std::size_t length = 0;
    while (length < N && field[length] != '\0')
        ++length;
    return std::string(field, length);
}
