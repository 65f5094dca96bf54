// The command line of kestrival-compare.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct compare_options {
    bool help = false;
    bool version = false;
    std::optional<std::string> error;  // one line without the program's prefix; none when usable
    bool has_output = false;
    std::string output;              // the page's file name (-o)
    std::vector<std::string> files;  // the reports, the baseline first
};

compare_options parse_compare_options(const std::vector<std::string>& args);

extern const char compare_usage_text[];
