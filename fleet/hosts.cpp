// The list of expected hosts: a plain text file of names, one a line, as
// people write them on every system.
#include <string>
#include <vector>

#include "fleet/fleet.h"

std::optional<std::string> parse_expected_hosts(const std::string& text,
                                                std::vector<std::string>& hosts) {
    std::string_view rest(text);
    if (rest.starts_with("\xEF\xBB\xBF"))  // a UTF-8 byte-order mark, as some editors write
        rest.remove_prefix(3);
    if (rest.starts_with("\xFF\xFE") || rest.starts_with("\xFE\xFF") ||
        rest.find('\0') != std::string_view::npos)
        return std::string("is UTF-16 or binary; expected UTF-8 text with one host name a line");
    const auto first = rest.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && (rest[first] == '{' || rest[first] == '['))
        return std::string("looks like JSON (a report given by mistake?); expected plain text with "
                           "one host name a line");
    std::vector<std::string> names;
    // Lines end in LF, CRLF or a lone CR; blanks around a name are not part of it.
    while (!rest.empty()) {
        const auto end = rest.find_first_of("\r\n");
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
        if (rest.starts_with("\r\n"))
            rest.remove_prefix(2);
        else if (!rest.empty())
            rest.remove_prefix(1);
        const auto from = line.find_first_not_of(" \t");
        if (from == std::string_view::npos)
            continue;
        const auto to = line.find_last_not_of(" \t");
        names.emplace_back(line.substr(from, to - from + 1));
    }
    hosts.insert(hosts.end(), names.begin(), names.end());
    return std::nullopt;
}
