// UTF-8 as the program's texts hold it: names and comments typed by a user,
// texts read back from reports. Bytes that are not UTF-8 are tolerated
// everywhere; only decode_utf8 judges them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Bytes of the longest start of text that is at most limit bytes and does not
// end inside a UTF-8 character: a character that would not fit whole is left
// out; bytes that are not UTF-8 are cut where the limit falls.
std::size_t utf8_prefix_length(std::string_view text, std::size_t limit);

// Code points of a text: the bytes that do not continue a character. For a
// valid text, the columns it takes in a table.
std::size_t code_point_count(std::string_view text);

// Columns a code point takes on a terminal, like POSIX wcwidth: 2 for East
// Asian wide and fullwidth characters (CJK ideographs, kana, Hangul
// syllables, fullwidth forms, common emoji), 0 for combining marks and
// zero-width characters, 1 for everything else.
int display_width(char32_t code_point);

// Columns a text takes on a terminal: the sum of its code points' widths,
// a byte that is not UTF-8 counting one.
std::size_t display_width(std::string_view text);

// Bytes of the first count code points of a valid text (all of it when it
// has no more).
std::size_t code_point_prefix_length(std::string_view text, std::size_t count);

// Decodes one UTF-8 sequence at text[at]. Returns its length and the code
// point in *code_point, or 0 when the bytes there are not a valid,
// shortest-form sequence of a code point up to U+10FFFF that is no surrogate.
std::size_t decode_utf8(std::string_view text, std::size_t at, char32_t* code_point);

// Appends a code point's UTF-8 bytes.
void append_utf8(std::string& out, char32_t code_point);

// U+FFFD, which stands in for bytes that are not UTF-8.
inline constexpr char UTF8_REPLACEMENT[] = "\xEF\xBF\xBD";
