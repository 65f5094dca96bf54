// The processor screen (kestrival --screen): one pinned thread on every
// logical processor asked for, each running every level's Optimized build of
// the kernels, kernel by kernel and pass by pass, in rounds of perturbed data
// until the duration is up. Every repetition is checked on its thread; at the
// end every case is compared across processors and levels, which must all
// compute the same bits, and a disagreement without a majority is settled by
// running the case again on each processor involved. The outcome is a plain
// record for the front end, the JSON report and a metrics writer.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/bench.h"
#include "kernels/lfk_screen.h"
#include "platform/topology.h"

// One level of the screen: the Optimized build compiled for it.
struct screen_level {
    std::string isa;  // as --isa takes it ("x86-64-v3"); "auto" for a build without levels
    lfk_screen_fn run = nullptr;
};

// A fault the test seam asks for: on `processor` at `isa`, the case of
// (kernel, pass, round) gets repetition `repetition` (-1: every one) wrong;
// a lasting fault also when the case runs again to settle a disagreement
// (a processor that is wrong every time), any other only in the screen
// itself (one that is wrong now and then).
struct screen_fault {
    std::int32_t processor = 0;
    std::string isa;
    lfk_screen_fault fault;
    bool lasting = false;
};

// Repetitions of a case: the kernel's share of a timed series times this,
// 32 to 2240 repetitions, while one round of all 24 kernels, 3 passes and
// every level stays a fraction of a second on one processor
// (tools/measure/measure-screen.sh): a screen of minutes varies the data
// hundreds of times.
constexpr std::int32_t SCREEN_PASS_MULT = 32;

struct screen_settings {
    std::uint64_t seed = 1;
    double duration = 180;                // seconds
    std::vector<screen_level> levels;     // lowest first; never empty
    std::vector<std::int32_t> processors; // logical processor ids of the topology
    std::vector<std::int32_t> kernels;    // 1 to 24
    std::optional<std::uint32_t> round;   // set: every round uses this round's data
    std::int32_t pass_mult = SCREEN_PASS_MULT;
    bool check = true;                    // false: the same loop unchecked (measurement)
    std::vector<screen_fault> faults;     // the test seam's
    const std::atomic<bool>* stop = nullptr;
    // Called about twice a second from the calling thread while the screen
    // runs, with the seconds left; may be null.
    void (*progress)(void* user, double seconds_left) = nullptr;
    void* progress_user = nullptr;
};

// One miscompare as the report records it.
struct screen_failure {
    std::optional<std::int32_t> processor;  // none: could not be attributed
    std::optional<std::int32_t> package, core, thread;
    std::string isa;
    std::int32_t kernel = 0;
    std::int32_t pass = 0;
    std::uint64_t seed = 0;
    std::uint32_t round = 0;
    std::int64_t repetition = 0;
    double seconds_to_fail = 0;
    // The first differing output as the others computed it and as this
    // processor did; none where the value could not be recovered (a case
    // that disagreed with the other processors and computed right when run
    // again).
    std::optional<double> expected, actual;
    // Unattributed: the processors whose results disagreed on this case.
    std::vector<std::int32_t> involved;
};

// How many miscompares were attributed to one processor at one level.
struct screen_count {
    std::int32_t processor = 0;
    std::string isa;
    std::int64_t count = 0;
};

struct screen_outcome {
    std::uint64_t seed = 0;
    double duration = 0;
    double elapsed = 0;
    bool interrupted = false;
    std::vector<std::string> levels;
    std::vector<std::int32_t> processors;
    std::vector<std::int32_t> kernels;
    std::int64_t rounds_completed = 0;  // rounds every processor finished
    std::int64_t repetitions = 0;       // repetitions run and checked, over every processor
    std::int64_t failure_count = 0;     // every miscompare
    // The first SCREEN_KEPT_FAILURES in the order found, among them the first
    // of every processor that failed.
    std::vector<screen_failure> failures;
    std::vector<screen_failure> unresolved;  // disagreements not attributed to one processor
    // Every processor and level screened, with its attributed miscompares
    // (zeros too), counted in full where the records above stop at the
    // first ones.
    std::vector<screen_count> counts;
    std::int32_t threads_not_started = 0;    // threads that could not be started or pinned
    std::string error;                       // set: the screen could not run
};

constexpr std::size_t SCREEN_KEPT_FAILURES = 100;

// The levels this program can screen on this machine (all it supports, or
// the one named; an empty name for all).
std::vector<screen_level> screen_levels(const std::string& isa);

// Runs the screen on the topology's processors named in the settings.
screen_outcome run_screen(const screen_settings& settings, const platform::cpu_topology& topology);

// The SMT sibling index of a processor: its place among the processors of
// its core, by id. Nothing when the topology does not list it.
std::optional<std::int32_t> sibling_index(const platform::cpu_topology& topology,
                                          std::int32_t processor);

// Fills the results and the context's details as for a run that measured
// nothing: the machine, the date and the comment, for the screen's report.
int bench_describe_screen(bench_context* ctx, bench_results* results);
