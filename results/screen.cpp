/*
 * Stateless checks on short texts from a report, each answering for the whole text, so a stray
 * character at the end is refused. The two number checks measure digits with one shared helper,
 * and the verdict check turns a status into a number that is negative when the status is unknown.
 */
#include "results/screen.h"

namespace {

bool hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The length of the run of hexadecimal digits at the start of text.
std::size_t hex_run(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && hex_digit(text[n]))
        ++n;
    return n;
}

}  // namespace

// Parts are cut off the front in turn: "-0x1.8p+3" loses "-" and "0x", then gives whole 1 and
// fraction 1, and leaves "p+3".
bool is_hex_float(std::string_view text) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    if (text == "inf" || text == "nan" || text == "INF" || text == "NAN")
        return true;
    if (text.size() < 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return false;
    text.remove_prefix(2);
    const std::size_t whole = hex_run(text);
    text.remove_prefix(whole);
    std::size_t fraction = 0;
    if (!text.empty() && text.front() == '.') {
        text.remove_prefix(1);
        fraction = hex_run(text);
        text.remove_prefix(fraction);
    }
    // Digits may stand on either side of the point, but "0x.p+1" has none and fails.
    if (whole + fraction == 0 || text.empty() || (text.front() != 'p' && text.front() != 'P'))
        return false;
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    if (text.empty() || text.size() > 5)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool is_xor_mask(std::string_view text) {
    // The size test comes first, so both indexed characters exist; a capital "0X" is refused.
    return text.size() == 18 && text[0] == '0' && text[1] == 'x' && hex_run(text.substr(2)) == 16;
}

int screen_exit_status(std::string_view status) {
    if (status == "OK")
        return 0;
    if (status == "FAIL")
        return 1;
    if (status == "UNKNOWN")
        return 2;
    return -1;
}
