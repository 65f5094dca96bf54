// Making texts safe for where they are shown: one line of a report, an HTML
// or XML document, a terminal line, a message that quotes a name.
#pragma once

#include <string>
#include <string_view>

// A text on one line: every control character (line breaks, tabs, DEL)
// becomes a space. The bytes of other characters are kept as they are.
std::string single_line(std::string_view text);

// Appends text with the five characters that HTML gives meaning (& < > " ')
// written as entities, so a text can never change what a page does. Other
// bytes are kept as they are.
void append_html_escaped(std::string& out, std::string_view text);

// Valid UTF-8 with no control characters: a byte that is not part of a valid
// UTF-8 sequence, and every control character but the tab, becomes U+FFFD;
// tab, line feed and carriage return become a space. Safe for a terminal line
// and for an XML document.
std::string printable_text(std::string_view text);

// A name for a message: printable_text between double quotes.
std::string in_quotes(std::string_view text);
