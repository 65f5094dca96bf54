#include "support/csv.h"

#include <cmath>

#include "support/format.h"
#include "support/utf8.h"

namespace {

// The first characters with which a spreadsheet takes a cell for a formula
// (or, for tab and carriage return, lets one through after them).
bool starts_formula(std::string_view text) {
    if (text.empty())
        return false;
    switch (text.front()) {
        case '=':
        case '+':
        case '-':
        case '@':
        case '\t':
        case '\r':
            return true;
        default:
            return false;
    }
}

// The text with every byte that is not part of a valid UTF-8 character
// replaced by U+FFFD.
std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t code_point = 0;
        const std::size_t length = decode_utf8(text, at, &code_point);
        if (length == 0) {
            out += UTF8_REPLACEMENT;
            ++at;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

}  // namespace

std::string csv_text(std::string_view text) {
    std::string field = valid_utf8(text);
    if (starts_formula(field))
        field.insert(field.begin(), '\'');
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (const char c : field) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string csv_number(double value, int significant_digits) {
    if (!std::isfinite(value))
        return std::string();
    return format_text("%.*g", significant_digits, value);
}

std::string csv_line(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        line += fields[i];
    }
    line += CSV_LINE_END;
    return line;
}
