// Text helpers shared by the console table and the page.
#include <cmath>
#include <cstdio>
#include <string>

#include "compare/compare.h"
#include "report/report_file.h"

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

void append_code_point(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at text[i]. Returns its length and the code
// point, or 0 when the bytes there are not a valid, shortest-form sequence.
std::size_t decode(const std::string& text, std::size_t i, unsigned long* cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;  // the allowed range of the second byte
    if (lead < 0x80) {
        *cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        *cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        *cp = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;  // no overlong forms
        if (lead == 0xED)
            high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        *cp = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        const unsigned char min = k == 1 ? low : 0x80;
        const unsigned char max = k == 1 ? high : 0xBF;
        if (next < min || next > max)
            return 0;
        *cp = (*cp << 6) | (next & 0x3F);
    }
    return length;
}

}  // namespace

std::string clean_text(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned long cp = 0;
        const std::size_t length = decode(text, i, &cp);
        if (length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        i += length;
        if (cp == '\t' || cp == '\n' || cp == '\r') {
            out += ' ';
        } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xFFFE || cp == 0xFFFF) {
            // Control characters would move a terminal's cursor; U+FFFE and
            // U+FFFF are not allowed in an XML document.
            out += kReplacement;
        } else {
            append_code_point(out, cp);
        }
    }
    return out;
}

std::size_t display_width(const std::string& text) {
    std::size_t width = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++width;
    }
    return width;
}

std::string html_escape(const std::string& text) {
    std::string out;
    append_html_escaped(out, clean_text(text));
    return out;
}

namespace {

std::string format_number(double value, const char* format) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

std::string format_value(const maybe_number& value) {
    if (!value || !std::isfinite(*value))
        return "-";
    // Two decimals read well from 0.1 to many thousands; smaller rates keep
    // three significant digits rather than rounding to a false 0.00.
    return format_number(*value, std::fabs(*value) >= 0.1 || *value == 0 ? "%.2f" : "%.3g");
}

std::string format_ratio(const maybe_number& value) {
    if (!value || !std::isfinite(*value))
        return "-";
    return format_number(*value, std::fabs(*value) >= 0.01 ? "%.3f" : "%.3g");
}
