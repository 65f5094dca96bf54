// The fleet's reference: the file that `kestrival-fleet --export-json` writes
// and `kestrival --health --reference` reads. It holds the fleet's rule for a
// slow score and, per group of like machines, the median and spread of every
// score, then the fleet's flags. Writer and reader live here together, so that
// the two programs share one model and one set of field names and a test can
// take the one's output straight into the other.
//
// The fields are an agreement between the programs: change them only
// together, and raise FLEET_REFERENCE_SCHEMA when an older reader would
// misread the new file (an added field it ignores is no reason).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr char FLEET_REFERENCE_PROGRAM[] = "kestrival-fleet";
inline constexpr std::int64_t FLEET_REFERENCE_SCHEMA = 1;

// The limits a reference's rule must keep: the same as kestrival-fleet's and
// the health check's options take, so that a file can never ask for a rule
// the command line would refuse.
inline constexpr double REFERENCE_MAD_K_MIN = 0.1;
inline constexpr double REFERENCE_MAD_K_MAX = 1000;
inline constexpr double REFERENCE_DEFICIT_MAX = 99;
inline constexpr double REFERENCE_CV_MAX = 1000;
inline constexpr std::int64_t REFERENCE_GROUP_SIZE_MAX = 1000000;
// The rates a median may have, in MFLOPS: far beyond any processor at either
// end, so that only a damaged or hostile file is refused.
inline constexpr double REFERENCE_RATE_MIN = 1e-6;
inline constexpr double REFERENCE_RATE_MAX = 1e12;

// The rule: a score is slow when its robust z is below -mad_k and it lies more
// than min_deficit_percent below its group's median; groups of fewer than
// min_group_size reports are not judged. Files without min_group_size were
// written before it was stated; they were made under the same minimum.
struct reference_rule {
    double mad_k = 3.0;
    double min_deficit_percent = 5.0;
    double max_cv_percent = 5.0;  // noisy: a repeated run's spread above this
    std::int64_t min_group_size = 3;
};

// One score of a group; the figures are empty where the file has null.
struct reference_score {
    std::optional<std::string> build;          // null for the overall result
    std::optional<std::string> configuration;  // likewise
    std::optional<double> median, mad, minimum, maximum, p5, p95;
};

// A build's configuration's median rate per kernel, kernel 1 first.
struct reference_kernels {
    std::string build;
    std::string configuration;
    std::vector<std::optional<double>> rates;
};

struct reference_group {
    std::string cpu;  // the reader trims blanks at both ends
    std::int64_t logical_cores = 0;
    std::int64_t cores_used = 0;
    std::string mode;
    std::optional<double> time_per_kernel;     // null when the reports do not give it
    std::optional<std::string> optimized_isa;  // null: the build had no levels
    std::string version;
    std::int64_t count = 0;  // hosts in the group
    std::vector<reference_score> scores;
    std::vector<reference_kernels> kernel_medians;
    // The group's effective clock in MHz over its hosts' processors: the
    // median and its (unscaled) MAD. Empty when the reports had no clocks;
    // the file then has no "clock_mhz", and a malformed one reads as empty.
    std::optional<double> clock_median_mhz;
    std::optional<double> clock_mad_mhz;
};

// The clocks a reference may state, in MHz: far beyond any processor at
// either end.
inline constexpr double REFERENCE_CLOCK_MIN = 1;
inline constexpr double REFERENCE_CLOCK_MAX = 1e6;

// One of the fleet's findings, as the file lists it: kind, host and group
// always, the rest where the kind has it (the writer leaves out what is empty).
struct reference_flag {
    std::string kind;  // "wrong_results", "slow", "slow_processor", "noisy", "missing", "fast"
    std::string host;
    std::optional<std::size_t> group;  // 0-based; empty for a missing host
    std::string file;                  // empty for a missing host
    bool has_score_fields = false;     // build and configuration (not for a missing host)
    std::optional<std::string> build, configuration;
    bool has_judgement = false;  // score, median, z, deficit_percent
    double score = 0, median = 0, z = 0, deficit_percent = 0;
    std::optional<std::vector<int>> slowest_kernels;
    std::optional<std::string> cause;
    bool has_processor = false;  // processor and thread
    std::optional<std::int64_t> processor, thread;
    std::optional<double> cv_percent;  // noisy
    bool has_wrong = false;            // level, kernel, pass, repetition, checksum, expected
    std::optional<std::string> level;
    std::int64_t kernel = 0, pass = 0;
    std::optional<std::int64_t> repetition;
    std::string checksum, expected;
    std::optional<std::int64_t> more_wrong;  // wrong results left out of the file after this one
    // A screen's finding (wrong results and screen_incomplete of a screen):
    // written as a "screen" object; level, kernel, pass, repetition,
    // checksum (the actual value) and expected above hold a miscompare's.
    bool has_screen = false;
    std::string screen_status, screen_line;
    bool screen_interrupted = false;
    std::optional<double> elapsed_seconds, duration_seconds;
    bool has_miscompare = false;  // the fields below
    bool unresolved = false;
    std::optional<std::int64_t> package, core, sibling, seed, round;
    std::optional<double> seconds_to_fail;
    std::string xor_mask, reproduce;
    std::int64_t on_processor = 0;  // the screen's listed miscompares on its processor
    std::vector<std::string> levels;  // the levels they were at
};

struct fleet_reference {
    std::string version;  // of the program that wrote it
    reference_rule rule;
    std::int64_t reports_read = 0;
    std::int64_t skipped_files = 0;
    std::vector<reference_group> groups;
    std::vector<reference_flag> flags;
};

// The file's text: JSON indented by two, every figure that is not finite
// written as null, text that is not valid UTF-8 mended rather than refused.
std::string write_fleet_reference(const fleet_reference& reference);

// A group the reader left out, and why; the identity is what could be read of
// it, so that the health check can tell whether it was this machine's.
struct skipped_reference_group {
    std::size_t index = 0;
    std::string reason;  // "groups[3].logical_cores is 2.5; expected a whole number"
    std::optional<std::string> cpu;
    std::optional<double> logical_cores;
    std::optional<std::string> optimized_isa;
    bool isa_known = false;  // optimized_isa was read (a text or null)
};

struct reference_reading {
    std::optional<fleet_reference> reference;  // empty when the file as a whole is unusable
    std::string error;                         // why, when it is
    std::vector<skipped_reference_group> skipped;  // groups left out of a usable file
};

// Reads the file's text. The file as a whole is refused, with the reason, when
// it is not JSON, not written by kestrival-fleet, of a schema newer than this
// reader's, or when its rule is missing or outside the options' limits. A
// group with a field the check needs missing, of the wrong kind or out of
// range (cpu, logical_cores, cores_used, optimized_isa, count, and each
// score's build, configuration, median and mad) is left out on its own and
// listed in skipped. Fields the health check does not need are read where
// they are well formed and otherwise left empty; unknown fields are ignored.
reference_reading read_fleet_reference(const std::string& text);

// What identifies a machine's group.
struct machine_key {
    std::string cpu;  // the brand text; compared trimmed of blanks
    std::int64_t logical_cores = 0;
    std::optional<std::string> isa;  // the level measured; empty without levels
};

// The group of the machine: the same CPU (both trimmed), logical cores and
// level. Among several, those whose cores_used equals logical_cores come
// first, then the one with the most reports, then the first in the file.
// Empty when none matches.
std::optional<std::size_t> find_reference_group(const fleet_reference& reference,
                                                const machine_key& machine);

// Whether a group the reader left out could have been the machine's: every
// part of its identity that could be read matches.
bool could_be_machines(const skipped_reference_group& group, const machine_key& machine);

// The group's entry for a build and configuration; null when it has none.
const reference_score* find_reference_score(const reference_group& group, const std::string& build,
                                            const std::string& configuration);

// Text with blanks and tabs removed at both ends.
std::string trim_blanks(const std::string& text);
