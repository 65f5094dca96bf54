// What the report writers share: reading the results record's texts, the
// layout both the text report and the page give a build's table.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/bench.h"

// A text field of the results record; a missing text reads as empty.
inline const char* text_or_empty(const char* text) {
    return text != nullptr ? text : "";
}

// The text of a fixed-size field, never reading past its end even when the
// record lacks the terminating zero.
template <std::size_t N>
std::string bounded(const char (&field)[N]) {
    std::size_t length = 0;
    while (length < N && field[length] != '\0')
        ++length;
    return std::string(field, length);
}

// The statistics rows of a build's table, in the order both reports show them.
struct statistic_row {
    const char* label;
    double config_result::*field;
};
inline constexpr statistic_row STATISTIC_ROWS[] = {
    {"Maximum", &config_result::maximum},     {"Average", &config_result::average},
    {"Geometric", &config_result::geometric}, {"Harmonic", &config_result::harmonic},
    {"Minimum", &config_result::minimum},
};

// The configurations a build measured or filled, in kind order: the columns
// of its table.
inline std::vector<int> present_configurations(const build_result& build) {
    std::vector<int> present;
    for (int kind = 0; kind < CONFIG_COUNT; ++kind) {
        if (build.config[kind].present)
            present.push_back(kind);
    }
    return present;
}

