/*
 * Rewrites text for the place where it is shown, in one pass from front to back and with no state
 * kept between calls. Where only ASCII characters matter the code looks at single bytes, since
 * every byte of a multi-byte UTF-8 character is 0x80 or above; where validity matters it decodes
 * whole characters.
 */
#include "support/escape.h"

#include "support/utf8.h"

std::string single_line(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Where char is signed, bytes from 0x80 up would be negative, pass the test below 0x20 and
        // be blanked, destroying UTF-8 text.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            c = ' ';
    }
    return out;
}

// Each input byte is looked at once, so the ampersand of an entity just written is not escaped
// again. The text must not view out itself, whose storage may move as it grows.
void append_html_escaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
                break;
        }
    }
}

std::string printable_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t code_point = 0;
        const std::size_t length = decode_utf8(text, at, &code_point);
        // Stepping over one byte only lets decoding resume at the next, so a valid character right
        // after a bad byte survives.
        if (length == 0) {
            out += UTF8_REPLACEMENT;
            ++at;
            continue;
        }
        at += length;
        if (code_point == '\t' || code_point == '\n' || code_point == '\r') {
            out += ' ';
        } else if (code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F) ||
                   code_point == 0xFFFE || code_point == 0xFFFF) {
            // Control characters would move a terminal's cursor; U+FFFE and
            // U+FFFF are not allowed in an XML document.
            out += UTF8_REPLACEMENT;
        } else {
            append_utf8(out, code_point);
        }
    }
    return out;
}

std::string in_quotes(std::string_view text) {
    // Appended rather than prepended with operator+, which GCC 12 wrongly
    // warns about (-Wrestrict) in optimized builds.
    std::string quoted(1, '"');
    quoted += printable_text(text);
    quoted += '"';
    return quoted;
}
