// CSV for a spreadsheet, the same in every program that exports it: fields
// separated by commas, each line ending in CR LF, a field quoted when it holds
// a comma, a double quote or a line break, a quote inside doubled (RFC 4180).
//
// A spreadsheet runs a cell whose text starts with =, +, -, @, a tab or a
// carriage return as a formula, so a host name or a comment such as
// "=HYPERLINK(...)" from a report would become live in the reader's sheet.
// Text fields are therefore guarded: such a text gets a single quote (')
// before it, which the spreadsheet shows as text. Number fields are never
// guarded, so "-3.5" stays the number it is; put a value into a text field
// or a number field by what its column holds, never by how it looks.
//
// A line is built from fields made by csv_text and csv_number (or a number
// the caller formatted, such as std::to_string of a count) and ended by
// csv_line:
//
//   out += csv_line({csv_text(host), csv_text(file), std::to_string(group),
//                    csv_number(score, 6)});
#pragma once

#include <string>
#include <string_view>
#include <vector>

// What ends every line, the header's included.
inline constexpr char CSV_LINE_END[] = "\r\n";

// A text field: valid UTF-8 (a byte that is not part of a UTF-8 character
// becomes U+FFFD, so a file name in another encoding cannot spoil the file),
// guarded against formulas, and quoted when it needs to be.
std::string csv_text(std::string_view text);

// A number field: the value with up to significant_digits significant digits
// ("%.*g"), never guarded; empty for NaN and the infinities, which no
// spreadsheet reads.
std::string csv_number(double value, int significant_digits);

// The fields joined by commas, with CSV_LINE_END after them. The fields are
// taken as they are: make each with csv_text or csv_number.
std::string csv_line(const std::vector<std::string>& fields);
