// Helpers shared by the two report writers: printf-style appending to the
// text being built, and the safe write of a finished text to its file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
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
// BENCH_ERR_FILE with the system's reason in *error (when not null). The name
// is UTF-8. An interrupt waits until the temporary file is gone.
int write_report_file(const std::string& content, const char* file_name, std::string* error);

// A name for a temporary file beside file_name, made from number. When the
// last part of the name has an extension of three or more characters (every
// report's has), the extension gives way to three characters taken from
// number, so the temporary name is never longer than the report's own and a
// name at the file system's length limit still works; otherwise "." and the
// three characters are added.
std::string partial_name(const std::string& file_name, std::uint32_t number);

// Creates a temporary file for file_name beside it. It is created exclusively,
// so no existing file (a user's, another run's) is ever opened or truncated;
// when a name is taken the next one is tried. seed picks the names (from
// random_seed() in normal use). Returns the open file and its name in *name,
// or nullptr with errno set.
std::FILE* create_partial_file(const std::string& file_name, std::uint64_t seed, std::string* name);

// A seed for create_partial_file that differs from call to call and from
// process to process.
std::uint64_t random_seed();

// A text as the text and HTML reports show it on one line: every control
// character (line breaks, tabs, DEL) becomes a space. The bytes of other
// characters are kept as they are.
std::string single_line(const std::string& text);

// Appends text with the five characters that HTML gives meaning (& < > " ')
// written as entities, so a text can never change what a page does.
void append_html_escaped(std::string& out, const std::string& text);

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
