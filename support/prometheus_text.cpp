#include "support/prometheus_text.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>

#include "support/safe_file.h"

namespace prometheus {

std::string escape_label_value(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string escape_help(std::string_view help) {
    std::string out;
    out.reserve(help.size());
    for (const char c : help) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string label_word(std::string_view name) {
    std::string out;
    for (const char c : name)
        out += c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string format_value(double value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    // Whole numbers within a double's exact integers read best without an
    // exponent (a timestamp, a count); the rest in the shortest exact form.
    constexpr double EXACT_INTEGERS = 9007199254740992.0;  // 2^53
    char text[64];
    std::to_chars_result written{};
    if (value == std::trunc(value) && std::fabs(value) < EXACT_INTEGERS)
        written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    else
        written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

namespace {

const char* type_name(metric_type type) {
    return type == metric_type::counter ? "counter" : "gauge";
}

}  // namespace

std::string exposition(const std::vector<family>& families) {
    std::string text;
    for (const family& f : families) {
        if (f.samples.empty())
            continue;
        text += "# HELP " + f.name + " " + escape_help(f.help) + "\n";
        text += "# TYPE " + f.name + " " + type_name(f.type) + "\n";
        for (const sample& s : f.samples) {
            text += f.name;
            if (!s.labels.empty()) {
                text += '{';
                for (std::size_t i = 0; i < s.labels.size(); ++i) {
                    text += (i > 0 ? "," : "") + s.labels[i].first + "=\"" +
                            escape_label_value(s.labels[i].second) + "\"";
                }
                text += '}';
            }
            // Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) about
            // a literal prepended to a temporary string.
            text += ' ';
            text += format_value(s.value);
            text += '\n';
        }
    }
    return text;
}

std::optional<std::string> write_exposition(const std::string& text, const std::string& path) {
    // On Windows a file that a collector holds open at that moment cannot be
    // replaced; it reads the file in a few milliseconds, so a few tries
    // apart get past it. Elsewhere the first try stands or fails for good.
    constexpr int TRIES = 5;
    std::optional<std::string> reason;
    for (int attempt = 0; attempt < TRIES; ++attempt) {
        reason = write_file_safely(text, path);
        if (!reason)
            return reason;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return reason;
}

}  // namespace prometheus
