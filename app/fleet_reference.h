// The fleet's reference as the health check reads it: the file that
// `kestrival-fleet --export-json` writes, with the fleet's rule for a slow
// score and, per group of like machines, the median and spread of every
// score. Pure functions over the file's text; the front end reads the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// When a score is slow: its robust z, (x - median) / (1.4826 * MAD), is
// below -mad_k and it lies more than min_deficit_percent below the median.
struct fleet_rule {
    double mad_k = 0;
    double min_deficit_percent = 0;
};

// One score of a group; median and MAD are empty where the file has null.
struct fleet_score {
    std::optional<std::string> build;          // null for the overall result
    std::optional<std::string> configuration;  // likewise
    std::optional<double> median;
    std::optional<double> mad;
};

struct fleet_group {
    std::string cpu;  // trimmed of blanks at both ends
    std::int64_t logical_cores = 0;
    std::int64_t cores_used = 0;
    std::optional<std::string> optimized_isa;  // null: the build had no levels
    std::int64_t count = 0;                    // reports (hosts) in the group
    std::vector<fleet_score> scores;
};

struct fleet_reference {
    fleet_rule rule;
    std::vector<fleet_group> groups;
};

// Reads the export's text. Nothing, with the reason in *error, for text that
// is not JSON, not written by kestrival-fleet, of a schema newer than 1, or
// lacking (or holding the wrong kind of) a field the check needs: the rule's
// mad_k and min_deficit_percent, and per group cpu, logical_cores,
// cores_used, optimized_isa, count and scores with their build,
// configuration, median and mad. Fields it does not know are ignored.
std::optional<fleet_reference> read_fleet_reference(const std::string& text, std::string* error);

// What identifies this machine's group.
struct machine_key {
    std::string cpu;  // the brand text; compared trimmed of blanks
    std::int64_t logical_cores = 0;
    std::optional<std::string> isa;  // the level measured; empty without levels
};

// The group of the machine: the same CPU (both trimmed), logical cores and
// level. Among several, those whose cores_used equals logical_cores come
// first, then the one with the most reports, then the first in the file.
// Empty when none matches.
std::optional<std::size_t> find_fleet_group(const fleet_reference& reference,
                                            const machine_key& machine);

// The group's entry for a build and configuration; null when it has none.
const fleet_score* find_fleet_score(const fleet_group& group, const std::string& build,
                                    const std::string& configuration);

// Text with blanks and tabs removed at both ends.
std::string trim_blanks(const std::string& text);
