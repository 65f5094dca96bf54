// The Prometheus text exposition format (version 0.0.4), as node_exporter's
// and windows_exporter's textfile collectors read it: metric families, each
// with its HELP and TYPE lines and its samples, label values escaped, numbers
// in the format's own spelling (NaN, +Inf, -Inf), and the file written so
// that a collector scraping meanwhile never reads half of it.
//
// Usage:
//
//   prometheus::family status{"kestrival_health_status", "...", prometheus::metric_type::gauge};
//   status.samples.push_back({{}, 0});
//   const std::string text = prometheus::exposition({status});
//   if (auto reason = prometheus::write_exposition(text, "/var/lib/.../kestrival.prom"))
//       complain(*reason);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace prometheus {

enum class metric_type { gauge, counter };

// One label: its name ([a-zA-Z_][a-zA-Z0-9_]*) and any UTF-8 value.
using label = std::pair<std::string, std::string>;

struct sample {
    std::vector<label> labels;
    double value = 0;
};

// A family's samples share its name; a counter's name ends in _total, and
// so does its TYPE line (the 0.0.4 format names the family as its samples).
struct family {
    std::string name;
    std::string help;  // one sentence; backslashes and line feeds are escaped
    metric_type type = metric_type::gauge;
    std::vector<sample> samples;
};

// A label value as the format quotes it: backslash, double quote and line
// feed escaped as \\, \" and \n; every other byte as it is.
std::string escape_label_value(std::string_view value);
// A HELP text: backslash and line feed escaped (a quote stays as it is).
std::string escape_help(std::string_view help);
// A name as a label value: lower case, blanks as underscores ("Single core"
// is "single_core"), the spelling of bounded values that queries type.
std::string label_word(std::string_view name);
// A sample value: the shortest text that reads back as the same double,
// without an exponent for whole numbers below 2^53; NaN, +Inf, -Inf.
std::string format_value(double value);

// The families in order, each HELP, TYPE and its samples, every line ending
// in "\n". A family without samples is left out: promtool and Prometheus
// take a TYPE with no sample for a metric that vanished.
std::string exposition(const std::vector<family>& families);

// Writes text to path through a temporary file in the same folder that then
// replaces path (support/safe_file.h), so that a collector reading the
// folder sees the earlier file or this one whole. The collectors read every
// file ending in .prom: the temporary is hidden (a leading dot) and ends
// otherwise. A failure is tried again a few times 50 ms apart (on Windows a
// collector holding the file open keeps it from being replaced meanwhile).
// The reason on failure; path stays as it was.
std::optional<std::string> write_exposition(const std::string& text, const std::string& path);

}  // namespace prometheus
