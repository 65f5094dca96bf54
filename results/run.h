// The model of one kestrival run as its JSON report states it: who ran it and
// where, the settings it ran with, its builds, configurations, kernel and
// per-thread rates, its repetitions with their spreads, and the validation of
// its checksums. A plain value: the reader fills one, the caller owns it and
// may keep, reduce or drop it; nothing here holds state between reports.
#pragma once

#include <optional>
#include <string>
#include <vector>

// A number from a report; empty where the report has null, lacks the value or
// holds something that is not finite.
using maybe_number = std::optional<double>;

// The spread of one result over a repeated run's repetitions, as the report
// states it; every part empty in a single run's report.
struct result_spread {
    maybe_number count;
    maybe_number median;
    maybe_number mean;
    maybe_number minimum;
    maybe_number maximum;
    maybe_number standard_deviation;
    maybe_number coefficient_of_variation;
    maybe_number interval_lower;     // of the median
    maybe_number interval_upper;
    maybe_number interval_coverage;  // 0 to 1
    bool present = false;            // whether the report gives this spread at all
};

struct kernel_rate {
    int kernel = 0;     // 1 to 24
    std::string title;  // empty when the report gives none
    maybe_number rate;  // MFLOPS
    result_spread spread;
    // The rate over the cycles it was made in (the configuration's median
    // clock on each of its threads); empty where the run had no clock.
    maybe_number flops_per_cycle;
};

// One worker thread of a configuration: where it ran and its own rates.
struct thread_rates {
    maybe_number thread;     // 0-based, as the report numbers it
    maybe_number processor;  // the logical processor it was placed on; empty when not placed
    bool started = true;     // false: the thread could not be started and measured nothing
    std::vector<maybe_number> rates;  // kernel 1 first; as many as the report lists
    // What it got of its processor while it measured, 0 to 1: its CPU time
    // over its wall time, and the share a hypervisor took from its
    // processor (Linux steal time). What the thread had is the smaller of
    // cpu_share and 1 - steal_share. Empty where the report does not say
    // (older reports, systems that do not account it).
    maybe_number cpu_share;
    maybe_number steal_share;
    // The effective clock of its processor in MHz just before and just after
    // its work, and the floating-point addition's latency in cycles that
    // checked each; clock_trusted is false when a check failed. Empty where
    // the report does not say (older reports, builds without the probe).
    maybe_number clock_start_mhz;
    maybe_number clock_end_mhz;
    maybe_number fp_add_cycles_start;
    maybe_number fp_add_cycles_end;
    std::optional<bool> clock_trusted;
};

// A configuration's clock, from the trusted readings of its threads: the
// median of them all, the medians at the start and at the end, and the drop
// from start to end as a share of the start.
struct configuration_clock {
    maybe_number median_mhz;
    maybe_number start_mhz;
    maybe_number end_mhz;
    maybe_number drop;
    bool present = false;  // whether the report gives one
};

struct run_configuration {
    std::string name;  // "Single core", "Multi core", ...
    maybe_number score;
    std::string copy_of;  // the configuration it was filled from; empty when measured
    std::vector<kernel_rate> kernels;
    result_spread score_spread;
    maybe_number threads;
    maybe_number time_per_kernel;  // seconds
    maybe_number wall_seconds;
    std::vector<thread_rates> per_thread;  // empty in reports that do not give them
    configuration_clock clock;
};

struct run_build {
    std::string name;  // "Non optimized" or "Optimized"
    maybe_number score;
    std::vector<run_configuration> configurations;
    result_spread score_spread;
};

// A kernel whose checksum was not the expected one: a failure, or a note
// where the difference is known to be harmless.
struct checksum_mismatch_entry {
    std::string configuration;
    std::string build;
    maybe_number thread;
    maybe_number pass;
    maybe_number kernel;
    std::string checksum;  // as the report writes it (hexadecimal floating point)
    std::string expected;
    maybe_number repetition;  // 1-based in a repeated run's merged list; empty otherwise
};

struct run_validation {
    std::optional<bool> passed;  // empty when the report does not say
    std::vector<checksum_mismatch_entry> failures;
    std::vector<checksum_mismatch_entry> notes;
};

// One repetition of a repeated run: its own builds, configurations and rates.
struct run_repetition {
    maybe_number number;  // 1-based, as the report numbers it
    maybe_number overall_result;
    run_validation validation;
    std::vector<run_build> builds;
};

// One miscompare of a screen (`kestrival --screen`): a repetition whose
// result differed from what every other processor and level agreed on.
// Numbers are empty where the report has null: the topology where it is
// unknown, the processor where the miscompare could not be put on one.
struct screen_miscompare {
    maybe_number processor;
    maybe_number package;
    maybe_number core;
    maybe_number thread;  // the SMT sibling's index within its core
    std::string isa;      // the level, as --isa takes it
    maybe_number kernel;  // 1 to 24
    maybe_number pass;
    maybe_number seed;
    maybe_number round;
    maybe_number repetition;
    maybe_number seconds_to_fail;  // since the screen started
    // Hexadecimal floating point; all three empty where the screen could not
    // recover the values (a case that disagreed with the other processors
    // and computed right when run again).
    std::string expected;
    std::string actual;
    std::string xor_mask;   // "0x" and 16 hexadecimal digits
    std::string reproduce;  // the command line that runs this case again
};

// A screen's results: what it screened, for how long, its verdict and its
// miscompares. present is false in every report but a screen's.
struct run_screen {
    bool present = false;
    maybe_number seed;
    maybe_number duration_seconds;  // asked for
    maybe_number elapsed_seconds;
    std::optional<bool> interrupted;  // a signal ended it before its time
    std::vector<std::string> levels;
    std::vector<int> processors;
    std::vector<int> kernels;
    maybe_number rounds_completed;
    maybe_number repetitions_checked;
    std::string status;  // "OK", "FAIL" or "UNKNOWN"
    maybe_number exit_status;
    std::string line;          // the verdict as the program printed it
    maybe_number failure_count;  // every miscompare, beyond the listed ones too
    std::vector<screen_miscompare> failures;    // the first ones, in the order found
    std::vector<screen_miscompare> unresolved;  // not attributed to one processor
};

// The batch system a run was started by, when the report names one; each of
// its other fields as text ("job" -> "4242").
struct run_scheduler {
    std::string system;  // "slurm", "kubernetes"; empty when none
    std::vector<std::pair<std::string, std::string>> fields;
};

struct run_report {
    // Identity: which run this is and where it ran.
    std::string name;  // from the file name, without folder and ".json"
    std::string version;
    std::string compiler;
    std::string cpu;  // trimmed of blanks at both ends
    std::string os;
    std::string host;  // empty in reports that do not give it
    run_scheduler scheduler;
    std::string date;
    std::string date_utc;
    std::string comment;
    // Settings.
    std::string mode;
    maybe_number cores_used;
    maybe_number logical_cores;
    maybe_number time_per_kernel;  // seconds; empty in reports that do not give it
    // The level the Optimized build ran at; empty when not given, and in a
    // Manual run (null there: Manual runs only the Non optimized build).
    std::string optimized_isa;
    bool optimized_isa_null = false;  // the report states null rather than leaving it out
    std::vector<std::string> isa_levels;
    std::optional<bool> overcommitted;
    // Results. The builds hold the run's results: of a repeated run, the
    // median of every rate over the repetitions, whose own results are in
    // repetitions.
    maybe_number overall_result;
    result_spread overall_spread;
    std::vector<run_build> builds;
    run_validation validation;
    // Repetitions.
    maybe_number repetition_count;  // as the report states it; empty for a single run
    std::string repeat_mode;        // "fixed" or "auto"; empty for a single run
    std::string repeat_stop_reason;
    std::vector<run_repetition> repetitions;
    // A screen's report ("mode": "Screen") holds this instead of results.
    run_screen screen;
};

// The number of repetitions a run made: 1 for a single run.
std::size_t repetitions_of(const run_report& run);

// Whether a run's own repetitions can tell its noise: two or more of them.
bool has_noise_estimate(const run_report& run);

// The instruction-set level the run's Optimized build ran at: the report's
// "optimized_isa" when it has one, otherwise what the compiler text says (a
// level it names, a build for the build machine's own processor, or the
// baseline of an x86-64 build that names none); empty when unknown, and for
// a Manual run whose report says null (it measured no Optimized build).
std::string optimized_level(const run_report& run);

// The run's name shown in tables and legends: the file name without its
// folder and without a ".json" ending.
std::string run_name_from_path(const std::string& path);

// Gives runs that share a name a " (n)" suffix with their position, so every
// legend entry names one run.
void make_run_names_unique(std::vector<run_report>& runs);
