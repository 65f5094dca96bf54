// The command line of kestrival-compare.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The comparison exported as a file: which format and where.
struct export_request {
    std::size_t format = 0;  // an index into EXPORT_FORMATS (compare/exports.h)
    std::string file;
};

struct compare_options {
    bool help = false;
    bool version = false;
    std::optional<std::string> error;  // one line without the program's prefix; none when usable
    bool has_output = false;
    std::string output;              // the page's file name (-o)
    std::vector<std::string> files;  // the reports, the baseline first
    std::optional<double> threshold;       // --threshold, as a fraction; none: the default
    std::optional<double> fail_if_slower;  // --fail-if-slower, as a fraction
    std::vector<export_request> exports;   // in the order given
};

compare_options parse_compare_options(const std::vector<std::string>& args);

// A percentage as the options take it: a decimal number from 0 to below 100,
// with or without a "%" after it, as a fraction (3 -> 0.03); none otherwise.
std::optional<double> parse_percent(const std::string& text);

extern const char compare_usage_text[];
