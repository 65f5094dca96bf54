// The engine's chief header: the records that cross the boundaries between the
// front end, the engine, the report writers and the kernel suite, and the
// operations on an engine context.
#pragma once

#include <cstdint>

// KERNEL_COUNT, PASS_COUNT, kernel_job, the kernel progress pair and the
// worker entry: the records the kernel suite defines for its callers.
#include "kernels/kernel_job.h"

constexpr int MODE_COUNT = 3;
constexpr int CONFIG_COUNT = 5;
constexpr int VARIANT_COUNT = 2;
constexpr int MAX_TASKS = 10;

// Status codes returned by every engine operation but bench_create.
enum bench_status : int {
    BENCH_OK = 0,
    BENCH_ERR_NULL = 1,        // the context or the output record is missing
    BENCH_ERR_INVALID = 2,     // a value was refused or is out of range
    BENCH_ERR_FILE = 3,        // a report file could not be created or written
    BENCH_ERR_THREAD = 4,      // a worker thread could not be started; its share is missing
    BENCH_ERR_VALIDATION = 5,  // a timed run computed a wrong checksum (run_details says which)
};

enum exec_mode : std::int32_t {
    MODE_MANUAL = 0,
    MODE_FULL = 1,
    MODE_WORKSTATION = 2,
};

enum config_kind : std::int32_t {
    CONFIG_MANUAL = 0,
    CONFIG_SINGLE_CORE = 1,
    CONFIG_MULTI_CORE = 2,
    CONFIG_QUAD_CORE = 3,
    CONFIG_WORKSTATION = 4,
};

enum build_variant : std::int32_t {
    VARIANT_NON_OPTIMIZED = 0,
    VARIANT_OPTIMIZED = 1,
};

extern const char* const mode_names[MODE_COUNT];
extern const char* const config_names[CONFIG_COUNT];
extern const char* const variant_names[VARIANT_COUNT];
// The names looked up with a check: a value out of range reads as Full,
// Manual and Non optimized.
const char* mode_name(std::int32_t mode);
const char* config_name(std::int32_t kind);
const char* variant_name(std::int32_t variant);
extern const char* const kernel_titles[KERNEL_COUNT + 1];  // entry 0 is empty

// One configuration's result: statistics of the 24 rates summed over its threads.
struct config_result {
    std::int32_t present;
    double score;
    double mp_ratio;
    double maximum;
    double average;
    double geometric;
    double harmonic;
    double minimum;
    double rate[KERNEL_COUNT];  // kernel k at index k-1
};

struct build_result {
    double score;
    double ratio;
    config_result config[CONFIG_COUNT];  // indexed by config_kind
};

// What a run produces. A plain value: a byte copy is a complete copy (the three
// text pointers point to constants or to the context's CPU name).
struct bench_results {
    const char* compiler;
    const char* version;
    const char* cpu_name;
    std::int32_t logical_cores;
    char date[32];
    char comment[128];
    std::int32_t cores_used;
    build_result build[VARIANT_COUNT];  // indexed by build_variant
    // Checksums of the timed runs that differ from what the kernels must
    // compute; the reports state that such a run failed validation.
    std::int32_t wrong_checksums;
};

using progress_fn = int (*)(void* user, std::int32_t percent, const char* text);

struct bench_progress {
    void* user;
    progress_fn fn;
};

struct bench_task {
    std::int32_t kind;
    std::int32_t variant;
    std::int32_t threads;
    double time;
};

struct bench_info {
    const char* compiler;
    const char* version;
    const char* cpu_name;
    std::int32_t logical_cores;
};

struct bench_context_state;

struct bench_context {
    std::int32_t cores;
    double time;
    std::int32_t variant;
    std::int32_t mode;
    char* date;
    char* cpu_name;
    std::int32_t logical_cores;
    char* comment;
    bench_progress progress;
    bench_task* cursor;
    bench_task tasks[MAX_TASKS];
    std::int32_t task_count;
    // Threads of the last run that could not be started, per build and
    // configuration: their share is missing from that slot's rates.
    std::int32_t failed_threads[VARIANT_COUNT][CONFIG_COUNT];
    // What the context owns behind its plain fields (engine/context_state.h):
    // the texts that date, cpu_name and comment point into, the details of
    // the last run and the machine's processors. Made by bench_create and
    // released by bench_destroy; null in a context that bench_create did not
    // make, which then keeps no details and runs its threads unpinned.
    bench_context_state* state;
    // The Optimized build's instruction-set level (engine/isa.h); zero is auto.
    std::int32_t isa;
};

// The program's version and the compiler text of its builds.
extern const char* const bench_compiler_text;
extern const char* const bench_version_text;

// Number of decimals for every score, statistic and rate that is printed.
int decimals_for(double value);

bench_context* bench_create();
int bench_destroy(bench_context* ctx);
int bench_get_info(bench_context* ctx, bench_info* info);
int bench_set_time(bench_context* ctx, double seconds);
int bench_set_cores(bench_context* ctx, std::int32_t count);
int bench_set_mode(bench_context* ctx, std::int32_t mode);
int bench_set_comment(bench_context* ctx, const char* text);
int bench_set_progress(bench_context* ctx, bench_progress progress);
// Runs the planned tasks and fills results. Returns BENCH_ERR_THREAD when a
// worker thread could not be started (the results then lack its share), else
// BENCH_ERR_VALIDATION when a checksum was wrong; the results are complete
// all the same.
int bench_run(bench_context* ctx, bench_results* results);
