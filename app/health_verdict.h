// The health check's verdict: from what the check measured and the fleet's
// reference, the one line it prints and its exit status, in the language of
// node checks (Slurm's HealthCheckProgram, NHC, node-problem-detector):
// 0 healthy, 1 a problem, 2 unknown. Pure functions; app/health.cpp runs the
// check and prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/health.h"
#include "results/fleet_reference.h"
#include "stats/stats.h"

constexpr int HEALTH_OK = 0;
constexpr int HEALTH_PROBLEM = 1;  // wrong results, or slow
constexpr int HEALTH_UNKNOWN = 2;  // cannot judge

// Judges value against the entry (null when the group has none) with the
// fleet's rule (stats::judge_against_group), whose minimum deficit
// min_deficit_percent replaces when given. group_size: the reports in the
// group. Not judged without an entry with a median and a MAD, or below the
// rule's minimum group size.
stats::outlier_judgement judge_score(double value, const reference_score* entry,
                                     std::int64_t group_size, const reference_rule& rule,
                                     std::optional<double> min_deficit_percent);

// The first wrong checksum the check found, and how many there were.
struct health_failure {
    std::int32_t processor = -1;  // the logical processor of the thread; -1 when unpinned
    std::int32_t thread = 0;      // the thread within its task
    std::string isa;              // its level; empty when the build has no levels
    std::int32_t kernel = 0;      // 1 to 24
    std::int32_t pass = 0;        // 1 to 3
    std::int32_t checksums = 0;   // wrong checksums in the whole check
    std::int32_t processors = 0;  // threads (processors) that computed any
};

// A thread that got less than its processor would have given it: below
// this share of its time the node was busy, and the scores say nothing
// about the machine's speed.
constexpr double BUSY_PROCESSOR_SHARE = 0.9;

// The thread of the check that got the least of its processor's time.
struct processor_time {
    std::int32_t processor = -1;  // where it was bound; -1 when unbound
    std::int32_t thread = 0;      // within its task
    double share = 1;             // 0 to 1
};

// What the check measured.
struct health_facts {
    std::int32_t processors = 0;  // threads of each all-processor task
    std::int32_t levels = 0;      // levels run, each on every processor
    double single_score = 0;      // Optimized Single core, dispatched level
    double all_score = 0;         // all-processor score, dispatched level
    std::optional<health_failure> wrong;
    std::int32_t missing_threads = 0;  // threads that could not be started
    std::optional<processor_time> least_time;  // none when no thread's share is known
    // Processors a CPU quota let run at once, fewer than processors: the
    // threads took turns, and all_score was not measured. 0: no quota.
    std::int32_t quota = 0;
    // Each processor's effective clock; empty where the probe did not run.
    std::vector<processor_clock> clocks;
};

// The node's clock: the median of its processors' trusted clocks; nothing
// without one.
std::optional<double> node_clock(const std::vector<processor_clock>& clocks);

// The reference as the check could use it.
struct health_reference {
    bool given = false;   // --reference was given
    std::string problem;  // why it cannot judge (unreadable, no group); empty when it can
    reference_rule rule;
    reference_group group;                      // this machine's group, when problem is empty
    std::optional<double> min_deficit_percent;  // --min-deficit
    std::vector<std::string> notes;  // for standard error: groups of other machines left out
};

struct health_verdict {
    int status = HEALTH_UNKNOWN;
    std::string line;  // "OK: ...", "FAIL: ...", "SLOW: ..." or "UNKNOWN: ..."
};

// Wrong results come first: they are a fault whatever else is known. Then
// what makes the check unable to judge (a thread that could not start, a
// reference it cannot use, a thread that got clearly less than its
// processor, neither scores nor clocks it can compare), then a slow score
// or a slow clock: the node's, or else its slowest processor's, against the
// group's median clock by the same rule as the scores. A quota that
// made the threads take turns is said on the OK and SLOW lines.
health_verdict judge_health(const health_facts& facts, const health_reference& reference);

// The reference for this machine from the export's text (or the reason the
// file could not be read, in read_error): its rule and group, or the problem
// that keeps it from judging. name: the file's name, for the messages.
health_reference prepare_reference(const std::string& name, const std::string& text,
                                   const std::string& read_error, const machine_key& machine,
                                   std::optional<double> min_deficit_percent);
