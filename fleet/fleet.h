// kestrival-fleet: reads the JSON reports of many machines, groups the runs
// made with the same settings on the same kind of machine, and flags the
// hosts that computed wrong results, are slow or noisy for their kind, or sent
// nothing. Each report is reduced to a small host record as soon as it is
// read, so memory grows with the number of hosts and not with the bytes read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "results/run.h"
#include "stats/stats.h"

// ---------------------------------------------------------------- options

struct fleet_rule {
    double mad_k = 3.0;                // robust z below -mad_k ...
    double min_deficit_percent = 5.0;  // ... and this far below the group median: slow
    double max_cv_percent = 5.0;       // a repeated run's score spread above this: noisy
    // Groups smaller than this are not judged; the reference states it, so
    // that the health check judges by the same minimum.
    std::size_t min_group_size = stats::outlier_rule{}.min_group_size;

    stats::outlier_rule outlier() const { return {mad_k, min_deficit_percent, min_group_size}; }
};

struct fleet_options {
    bool help = false;
    bool version = false;
    std::optional<std::string> error;  // one line without the program's prefix
    fleet_rule rule;
    // Per entry of FLEET_OUTPUTS (declared below), the file's name; empty
    // when not asked for.
    std::vector<std::string> outputs;
    bool verbose = false;     // -v: every finding on its own line
    std::string expect_hosts;
    std::vector<std::string> inputs;  // reports and folders
};

fleet_options parse_fleet_options(const std::vector<std::string>& args);
extern const char fleet_usage_text[];

// ---------------------------------------------------------------- host records

// The settings that make runs comparable; runs differing in any are grouped
// apart rather than compared.
struct group_key {
    std::string cpu;
    std::int64_t logical_cores = 0;  // 0 when the report does not say
    std::int64_t cores_used = 0;
    std::string mode;
    double time_per_kernel = 0;  // 0 when the report does not give it
    std::string optimized_isa;   // empty when none
    std::string version;
    auto operator<=>(const group_key&) const = default;
};

// One build's configuration as measured (not copied from another).
struct host_score {
    std::string build;          // empty for the overall result
    std::string configuration;  // empty for the overall result
    double score = 0;
    double cv = -1;             // of a repeated run's score, 0 to 1; -1 when unknown
    std::vector<double> rates;  // kernel 1 first; NaN where missing
    // The configuration's effective clock in MHz (the median of its threads'
    // trusted probes); NaN where the report has none.
    double clock_mhz = std::numeric_limits<double>::quiet_NaN();
};

// One thread's figure in one configuration: the geometric mean of its
// kernels' rates, so that every kernel weighs alike whatever its size. Kept
// per host (a few numbers a thread), so that every processor can be judged
// against the same configuration's threads across the whole group.
struct thread_figure {
    std::string build;
    std::string configuration;
    int processor = -1;  // the logical processor; -1 when unplaced
    int thread = 0;
    double value = 0;
};

// A processor whose figure is well below its group's processors' (the same
// build and configuration on every host of the group), or below its
// siblings' on its own host.
struct slow_processor {
    std::string build;
    std::string configuration;
    int processor = -1;  // the logical processor; -1 when unplaced
    int thread = 0;
    double value = 0;   // the thread's geometric mean rate
    double median = 0;  // of what it was judged against, itself included
    double z = 0;
    double deficit_percent = 0;
    bool against_group = true;  // false: against its siblings on its host only
};

// One validation failure: a kernel whose checksum differed.
struct wrong_checksum {
    std::string build;
    std::string configuration;
    std::string level;  // of the Optimized build; empty for the Non optimized one
    int thread = -1;
    int processor = -1;
    int pass = 0;
    int kernel = 0;
    int repetition = 0;  // 0 in a single run
    std::string checksum;
    std::string expected;
};

// One screen's report (`kestrival --screen`) of a host: its verdict and
// the miscompares it lists. A screen measures no speed: it joins no group.
struct host_screen {
    std::string file;
    std::string status;  // "OK", "FAIL" or "UNKNOWN"
    std::string line;    // the verdict as the screen printed it
    bool interrupted = false;
    double elapsed_seconds = std::numeric_limits<double>::quiet_NaN();
    double duration_seconds = std::numeric_limits<double>::quiet_NaN();  // asked for
    std::size_t processors = 0;       // screened
    std::vector<std::string> levels;  // screened
    std::size_t failure_count = 0;    // every miscompare, listed or not
    std::vector<screen_miscompare> failures;    // as the report lists them
    std::vector<screen_miscompare> unresolved;  // not put on one processor
};

struct host_record {
    // The scheduler's node name where the report has one (a Kubernetes pod's
    // host is the pod), otherwise the report's host, otherwise the file name
    // stem.
    std::string host;
    std::string file;     // the first report's
    std::size_t reports = 1;  // reports merged into this record
    group_key key;
    std::vector<host_score> scores;  // the overall result first
    std::vector<thread_figure> threads;
    std::vector<wrong_checksum> wrong;  // the first few of the report's failures
    std::size_t more_wrong = 0;         // failures beyond those kept
    bool validation_failed = false;  // the report says it failed, with or without a list
    int repetitions = 1;
    // False for a host that sent screens only: no scores, so no group.
    bool has_run = true;
    std::vector<host_screen> screens;  // in the order of their files
};

// How many of a report's validation failures a host record keeps: the first
// few say where to look, and the count says how many more there were, so that
// a report with a hundred thousand failures costs no more than one with five.
inline constexpr std::size_t KEPT_WRONG_RESULTS = 5;

// Reduces a report to what the groups and the flags need. Nothing, with the
// reason in error, for a report the groups cannot take: a processor count that
// is not a plausible whole number.
std::optional<host_record> reduce_report(const run_report& run, const std::string& file,
                                         std::string& error);

// ---------------------------------------------------------------- reading

struct fleet_reading {
    std::vector<host_record> hosts;  // in the order of the files
    std::size_t reports = 0;         // read, before several of one host were merged
    std::vector<std::string> warnings;  // one line per skipped file, in that order
    std::size_t skipped = 0;
};

// The report files the arguments name: files as given, folders searched
// recursively for *.json in name order. A folder given that cannot be
// searched is one line in error; a subfolder that cannot is a warning, and
// counts as skipped.
struct report_listing {
    std::vector<std::string> files;
    std::vector<std::string> warnings;
    std::size_t skipped = 0;
};
report_listing list_report_files(const std::vector<std::string>& inputs, std::string& error);

// Which reader reads the reports: the fast one (results/stream_reader.h), or
// the full one kestrival-compare uses. Both give the same records and the
// same refusals; the full one is there to show it.
enum class fleet_reader { fast, full };

// How far reading has come, for a progress line.
struct fleet_progress {
    std::size_t files_read = 0;
    std::size_t files = 0;
    std::uint64_t bytes_read = 0;
    double seconds = 0;  // since reading began
};

// Reading several files at once gains nothing beyond this many threads, and
// each holds one report's text.
inline constexpr unsigned MOST_READING_THREADS = 8;

// Reads and reduces every file, on up to threads threads (at most
// MOST_READING_THREADS). The records and warnings are in the order of the
// files whatever the threads' number and speed. progress, when given, is
// called now and then while reading and once at the end, one call at a time.
fleet_reading read_fleet(const std::vector<std::string>& files, unsigned threads,
                         fleet_reader reader = fleet_reader::fast,
                         const std::function<void(const fleet_progress&)>& progress = {});

// The progress line for read_fleet: files read, of how many, and MB/s, on
// standard error once reading has taken half a second, and wiped when done;
// nothing when standard error is not a terminal.
std::function<void(const fleet_progress&)> fleet_progress_line();

// A host's effective clock: the median of its scores' clocks; NaN when its
// reports had none.
double host_clock(const host_record& host);

// Several reports of one host (the same name, whatever its letters' case, and
// the same settings) are its repeated runs: one record with the median of
// each score and kernel rate, and the reports' spread as its coefficient of
// variation where that is wider than each report's own. Records keep the
// order of their first report; returns how many hosts had more than one.
// A host's screens join its first run's record, whatever its settings, and
// are no repeated run; a host that sent screens only is one record after
// those of the hosts that sent runs.
std::size_t merge_hosts(std::vector<host_record>& hosts);

// The expected hosts from the text of their file: one name a line (LF, CRLF
// or CR), blanks around names and blank lines ignored, a UTF-8 byte-order
// mark dropped. The reason, when the text is UTF-16 or binary or looks like
// JSON (a report given by mistake would otherwise be hundreds of "hosts").
std::optional<std::string> parse_expected_hosts(const std::string& text,
                                                std::vector<std::string>& hosts);

// ---------------------------------------------------------------- analysis

struct score_summary {
    std::string build;          // empty for the overall result
    std::string configuration;  // empty for the overall result
    std::size_t count = 0;
    double median = 0, mad = 0, minimum = 0, maximum = 0, p5 = 0, p95 = 0;
    double q1 = 0, q3 = 0;  // the quartiles, for the page's boxes
    std::vector<double> kernel_medians;  // empty for the overall result
    double clock_median = std::numeric_limits<double>::quiet_NaN();  // MHz; NaN without clocks
};

struct fleet_group {
    group_key key;
    std::vector<std::size_t> members;  // indices into the hosts
    std::vector<score_summary> scores;  // the overall result first
    // The hosts' clocks (host_clock): median and MAD in MHz, and how many
    // hosts had one; NaN and 0 when none had.
    double clock_median = std::numeric_limits<double>::quiet_NaN();
    double clock_mad = std::numeric_limits<double>::quiet_NaN();
    std::size_t clocked_hosts = 0;
};

// screen_incomplete: a screen that was interrupted or could not decide
// (UNKNOWN); the host is not known to compute right.
enum class flag_kind { wrong_results, slow, slow_processor, noisy, missing, screen_incomplete, fast };
const char* flag_kind_name(flag_kind kind);  // "wrong_results", ...

// A screen's finding: a miscompare, an unresolved one, a FAIL verdict that
// lists none, or (screen_incomplete) the verdict alone.
struct screen_flag {
    std::optional<screen_miscompare> miscompare;
    bool unresolved = false;
    // The screen's listed miscompares on the same processor (the unresolved
    // ones, for an unresolved miscompare), and the levels they were at.
    std::size_t on_processor = 0;
    std::vector<std::string> levels;
    std::string status, line;
    bool interrupted = false;
    double elapsed_seconds = std::numeric_limits<double>::quiet_NaN();
    double duration_seconds = std::numeric_limits<double>::quiet_NaN();
};

struct fleet_flag {
    flag_kind kind = flag_kind::slow;
    std::string host;
    std::string file;                 // empty for a missing host
    std::optional<std::size_t> group;  // empty for a missing host
    std::optional<std::size_t> record; // index into the hosts
    std::string build, configuration;
    double score = 0, median = 0, z = 0, deficit_percent = 0;  // slow, fast, slow processor
    double cv_percent = 0;                                     // noisy
    std::optional<wrong_checksum> wrong;                       // wrong results
    std::size_t more_wrong = 0;  // wrong results: the host's failures not kept
    std::optional<screen_flag> screen;  // wrong results and screen_incomplete of a screen
    std::optional<slow_processor> processor;                  // slow processor
    std::vector<int> slowest_kernels;  // slow: the kernels furthest below the group
    // slow: the cause, from the clocks where the reports have them ("clock
    // 12% below the group" or "clock as the group's: not the clock ..."),
    // otherwise what the kernels' pattern points to.
    std::string cause;
};

struct fleet_analysis {
    std::vector<fleet_group> groups;
    std::vector<fleet_flag> flags;  // most serious first
};

fleet_analysis analyse_fleet(const std::vector<host_record>& hosts, const fleet_rule& rule,
                             const std::vector<std::string>& expected_hosts);

// The hosts that sent screens and how they came out: failed (a FAIL
// verdict), else incomplete (UNKNOWN or interrupted), else passed; the
// processors that computed wrong results, and the miscompares no one
// processor could be blamed for.
struct screen_tally {
    std::size_t hosts = 0, failed = 0, incomplete = 0, passed = 0;
    std::size_t processors = 0, unresolved = 0;
};
screen_tally tally_screens(const fleet_reading& reading);

// The exit status: 3 wrong results, 1 slow, noisy, missing or an incomplete
// screen, 0 otherwise.
int fleet_status(const fleet_analysis& analysis);

// ---------------------------------------------------------------- output

// The console: one line per flagged host (its worst finding and how many
// more), each wrong result on its own line first; verbose: every finding.
std::string format_fleet_console(const fleet_reading& reading, const fleet_analysis& analysis,
                                 bool verbose);
std::string format_fleet_csv(const fleet_reading& reading, const fleet_analysis& analysis,
                             const fleet_rule& rule);
std::string format_fleet_json(const fleet_reading& reading, const fleet_analysis& analysis,
                              const fleet_rule& rule);
std::string format_fleet_page(const fleet_reading& reading, const fleet_analysis& analysis,
                              const fleet_rule& rule);
// Per group: hosts, score and clock medians and MADs, flagged hosts by kind,
// in Prometheus' text exposition format (docs/prometheus.md).
std::string format_fleet_prometheus(const fleet_reading& reading, const fleet_analysis& analysis,
                                    const fleet_rule& rule);

// The fleet as its reference file holds it (results/fleet_reference.h).
struct fleet_reference;
fleet_reference fleet_reference_of(const fleet_reading& reading, const fleet_analysis& analysis,
                                   const fleet_rule& rule);

// The files the program writes, one entry per format, each formatting the
// same reading and analysis: a new format is a function and a line here.
struct fleet_output_format {
    const char* option;  // "--export-csv"
    const char* what;    // "CSV export", for messages
    std::string (*format)(const fleet_reading&, const fleet_analysis&, const fleet_rule&);
};

inline constexpr std::array<fleet_output_format, 4> FLEET_OUTPUTS = {{
    {"-o", "page", format_fleet_page},
    {"--export-csv", "CSV export", format_fleet_csv},
    {"--export-json", "JSON export", format_fleet_json},
    {"--export-prometheus", "Prometheus export", format_fleet_prometheus},
}};

// The group's name in tables: "Brindlow Zephyr 8-core, 8 of 8 cores, Full, 0.5 s a kernel,
// x86-64-v3, version 3.3.0".
std::string group_title(const group_key& key);
// A score's name: "Overall" or "Optimized Single core".
std::string score_title(const std::string& build, const std::string& configuration);

// A flag's explanation in one line ("Optimized Single core 140.2, group median ...").
std::string flag_text(const fleet_flag& flag);
// Its kind for people: "WRONG RESULTS", "SLOW", ...
const char* flag_label(flag_kind kind);

// The whole program: arguments without the program's name; writes to the
// console and the files, returns the exit status.
// The outputs are written as one set (support/file_set.h): an interrupt or a
// file that cannot be written leaves the earlier set whole.
int fleet_main(const std::vector<std::string>& args, std::string& out, std::string& err);
// The same with the file system's operations given, for tests.
struct file_set_ops;
int fleet_main(const std::vector<std::string>& args, std::string& out, std::string& err,
               const file_set_ops& ops);
