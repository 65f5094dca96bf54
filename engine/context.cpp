#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "engine/context_state.h"
#include "engine/engine_internal.h"
#include "engine/run_details.h"
#include "platform/platform.h"
#include "platform/topology.h"
#include "support/utf8.h"

namespace {

// Copies text into a fixed field, cut so that the terminating zero fits. A
// cut never splits a UTF-8 character: it falls before the character that
// would not fit whole.
void copy_field(char* field, std::size_t size, const char* text) {
    const std::size_t len =
        text != nullptr ? utf8_prefix_length(std::string_view(text), size - 1) : 0;
    if (len > 0)
        std::memcpy(field, text, len);
    field[len] = '\0';
}

// Replaces one of the context's owned texts and points its field at the new
// characters. False, with text and field unchanged, when no memory was left.
bool set_text(std::string* owned, char** field, const char* text) {
    try {
        std::string copy(text);
        *owned = std::move(copy);
    } catch (const std::bad_alloc&) {
        return false;
    }
    *field = owned->data();
    return true;
}

// The brand text as sys_cpu_brand hands it over, released with std::free.
struct release_text {
    void operator()(char* text) const { std::free(text); }
};

}  // namespace

bench_context* bench_create() {
    std::unique_ptr<bench_context> ctx(new (std::nothrow) bench_context{});
    std::unique_ptr<bench_context_state> state(new (std::nothrow) bench_context_state{});
    if (ctx == nullptr || state == nullptr)
        return nullptr;
    int cores = sys_logical_cores();
    ctx->cores = cores;
    ctx->logical_cores = cores;
    const std::unique_ptr<char, release_text> brand(sys_cpu_brand());
    try {
        state->cpu_name = bench_trim_brand(brand != nullptr ? brand.get() : "");
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    state->budget = platform::read_processor_budget();
    try {
        state->topology = platform::read_topology();
    } catch (const std::bad_alloc&) {
        // The topology stays unknown: the threads run where the system puts them.
    }
    ctx->cpu_name = state->cpu_name.data();
    ctx->time = 0.5;
    ctx->variant = VARIANT_NON_OPTIMIZED;
    ctx->mode = MODE_FULL;
    ctx->comment = state->comment.data();
    ctx->date = state->date.data();
    ctx->progress = {nullptr, nullptr};
    ctx->cursor = &ctx->tasks[0];
    ctx->task_count = 0;
    ctx->state = state.release();
    return ctx.release();
}

int bench_destroy(bench_context* ctx) {
    if (ctx == nullptr)
        return BENCH_ERR_NULL;
    const std::unique_ptr<bench_context> context(ctx);
    const std::unique_ptr<bench_context_state> state(ctx->state);
    return BENCH_OK;
}

int bench_get_info(bench_context* ctx, bench_info* info) {
    if (ctx == nullptr || info == nullptr)
        return BENCH_ERR_NULL;
    info->compiler = bench_compiler_text;
    info->version = bench_version_text;
    info->cpu_name = ctx->cpu_name;
    info->logical_cores = ctx->logical_cores;
    return BENCH_OK;
}

int bench_set_time(bench_context* ctx, double seconds) {
    ctx->time = seconds;
    return BENCH_OK;
}

// The count is stored even when refused, so a caller that ignores the status
// runs with more threads than logical processors.
int bench_set_cores(bench_context* ctx, std::int32_t count) {
    ctx->cores = count == 0 ? ctx->logical_cores : count;
    return count > ctx->logical_cores ? BENCH_ERR_INVALID : BENCH_OK;
}

int bench_set_mode(bench_context* ctx, std::int32_t mode) {
    ctx->mode = mode;
    return BENCH_OK;
}

int bench_set_comment(bench_context* ctx, const char* text) {
    if (text == nullptr || ctx->state == nullptr)
        return BENCH_ERR_INVALID;
    if (!set_text(&ctx->state->comment, &ctx->comment, text))
        return BENCH_ERR_INVALID;
    return BENCH_OK;
}

int bench_set_progress(bench_context* ctx, bench_progress progress) {
    ctx->progress = progress;
    return BENCH_OK;
}

std::string bench_format_date(int hour, int minute, int day, int month, int year) {
    char text[64];
    std::snprintf(text, sizeof text, "%02i:%02i %02i/%02i/%i", hour, minute, day, month, year);
    return text;
}

const run_details* bench_get_details(const bench_context* ctx) {
    return ctx != nullptr && ctx->state != nullptr ? &ctx->state->details : nullptr;
}

int bench_run(bench_context* ctx, bench_results* results) {
    return bench_run_with(ctx, results, bench_runner_for(ctx));
}

namespace {

// Clears the details of the last run and records what is known before the
// first task: the time, the mode, the system, the machine's name, the
// scheduler that started the run and the machine's layout.
void begin_details(const bench_context* ctx, run_details* details) {
    const platform::cpu_topology& topology = ctx->state->topology;
    *details = run_details{};
    details->date_utc = platform::now_utc_iso8601();
    details->mode = ctx->mode;
    details->time = ctx->time;
    details->os = platform::os_text();
    details->host = platform::host_name();
    details->scheduler = read_scheduler(platform::environment_variable);
    if (topology.known) {
        std::set<int> packages, cores;
        for (const platform::logical_processor& p : topology.processors) {
            packages.insert(p.package);
            cores.insert(p.core);
        }
        details->packages = static_cast<std::int32_t>(packages.size());
        details->physical_cores = static_cast<std::int32_t>(cores.size());
        details->placed_processors = static_cast<std::int32_t>(topology.processors.size());
    }
}

// The run's date text from the local time; the last one stays when there is
// no memory for the new one.
void set_run_date(bench_context* ctx) {
    if (ctx->state == nullptr)
        return;
    const platform::local_time now = platform::now_local();
    try {
        const std::string date =
            bench_format_date(now.hour, now.minute, now.day, now.month, now.year);
        set_text(&ctx->state->date, &ctx->date, date.c_str());
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace

void bench_begin_run(bench_context* ctx, bench_results* results) {
    std::memset(results, 0, sizeof *results);
    std::memset(ctx->failed_threads, 0, sizeof ctx->failed_threads);
    if (ctx->state != nullptr)
        begin_details(ctx, &ctx->state->details);
    set_run_date(ctx);
}

void bench_finish_run(bench_context* ctx, bench_results* results, const bench_runner& runner) {
    run_details* details = ctx->state != nullptr ? &ctx->state->details : nullptr;
    results->cores_used = ctx->cores;
    copy_field(results->date, sizeof results->date, ctx->date);
    copy_field(results->comment, sizeof results->comment, ctx->comment);
    bench_compute_scores(results);
    results->compiler = bench_compiler_text;
    results->version = bench_version_text;
    results->cpu_name = ctx->cpu_name;
    results->logical_cores = ctx->logical_cores;
    bench_note_isa(runner, results, details);
    if (details != nullptr)
        results->wrong_checksums = static_cast<std::int32_t>(details->validation.failures.size());
}

int bench_run_with(bench_context* ctx, bench_results* results, const bench_runner& runner) {
    if (ctx == nullptr || results == nullptr)
        return BENCH_ERR_NULL;
    bench_begin_run(ctx, results);
    bench_plan_tasks(ctx);
    if (ctx->state != nullptr) {
        for (int i = 0; i < ctx->task_count; ++i) {
            if (ctx->tasks[i].threads > ctx->logical_cores)
                ctx->state->details.overcommitted = true;
        }
    }

    int status = bench_run_tasks_with(ctx, results, runner);

    bench_finish_run(ctx, results, runner);
    if (ctx->progress.fn != nullptr)
        ctx->progress.fn(ctx->progress.user, 100, "Done!");
    return status;
}
