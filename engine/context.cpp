#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>

#include "engine/engine_internal.h"
#include "engine/run_details.h"
#include "platform/platform.h"
#include "platform/topology.h"

namespace {

char* copy_text(const char* text) {
    std::size_t len = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(len + 1));
    if (copy != nullptr)
        std::memcpy(copy, text, len + 1);
    return copy;
}

bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Copies text into a fixed field, cut so that the terminating zero fits. A
// cut never splits a UTF-8 character: it falls before the character that
// would not fit whole.
void copy_field(char* field, std::size_t size, const char* text) {
    std::size_t len = text != nullptr ? std::strlen(text) : 0;
    if (len > size - 1) {
        len = size - 1;
        std::size_t start = len;
        while (start > 0 && len - start < 3 && is_continuation_byte(text[start]))
            --start;
        const auto lead = static_cast<unsigned char>(text[start]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (lead >= 0xC0 && start + length > len)
            len = start;
    }
    if (len > 0)
        std::memcpy(field, text, len);
    field[len] = '\0';
}

}  // namespace

bench_context* bench_create() {
    auto* ctx = static_cast<bench_context*>(std::calloc(1, sizeof(bench_context)));
    if (ctx == nullptr)
        return nullptr;
    int cores = sys_logical_cores();
    ctx->cores = cores;
    ctx->logical_cores = cores;
    char* brand = sys_cpu_brand();
    ctx->cpu_name = copy_text(bench_trim_brand(brand != nullptr ? brand : "").c_str());
    std::free(brand);
    ctx->time = 0.5;
    ctx->variant = VARIANT_NON_OPTIMIZED;
    ctx->mode = MODE_FULL;
    ctx->comment = copy_text("");
    ctx->date = copy_text("");
    ctx->progress = {nullptr, nullptr};
    ctx->cursor = &ctx->tasks[0];
    ctx->task_count = 0;
    ctx->details = new (std::nothrow) run_details{};
    ctx->topology = new (std::nothrow) platform::cpu_topology(platform::read_topology());
    if (ctx->cpu_name == nullptr || ctx->comment == nullptr || ctx->date == nullptr ||
        ctx->details == nullptr) {
        bench_destroy(ctx);
        return nullptr;
    }
    return ctx;
}

int bench_destroy(bench_context* ctx) {
    if (ctx == nullptr)
        return BENCH_ERR_NULL;
    std::free(ctx->date);
    std::free(ctx->cpu_name);
    std::free(ctx->comment);
    delete ctx->details;
    delete ctx->topology;
    std::free(ctx);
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
    if (text == nullptr)
        return BENCH_ERR_INVALID;
    char* copy = copy_text(text);
    if (copy == nullptr)
        return BENCH_ERR_INVALID;
    std::free(ctx->comment);
    ctx->comment = copy;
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
    return ctx != nullptr ? ctx->details : nullptr;
}

int bench_run(bench_context* ctx, bench_results* results) {
    return bench_run_with(ctx, results, bench_runner_for(ctx));
}

int bench_run_with(bench_context* ctx, bench_results* results, const bench_runner& runner) {
    if (ctx == nullptr || results == nullptr)
        return BENCH_ERR_NULL;
    std::memset(results, 0, sizeof *results);
    std::memset(ctx->failed_threads, 0, sizeof ctx->failed_threads);
    if (ctx->details != nullptr) {
        *ctx->details = run_details{};
        ctx->details->date_utc = platform::now_utc_iso8601();
        ctx->details->mode = ctx->mode;
        ctx->details->time = ctx->time;
        ctx->details->os = platform::os_text();
        if (ctx->topology != nullptr && ctx->topology->known) {
            std::set<int> packages, cores;
            for (const platform::logical_processor& p : ctx->topology->processors) {
                packages.insert(p.package);
                cores.insert(p.core);
            }
            ctx->details->packages = static_cast<std::int32_t>(packages.size());
            ctx->details->physical_cores = static_cast<std::int32_t>(cores.size());
            ctx->details->placed_processors =
                static_cast<std::int32_t>(ctx->topology->processors.size());
        }
    }
    bench_plan_tasks(ctx);
    if (ctx->details != nullptr) {
        for (int i = 0; i < ctx->task_count; ++i) {
            if (ctx->tasks[i].threads > ctx->logical_cores)
                ctx->details->overcommitted = true;
        }
    }

    platform::local_time now = platform::now_local();
    char* date =
        copy_text(bench_format_date(now.hour, now.minute, now.day, now.month, now.year).c_str());
    if (date != nullptr) {
        std::free(ctx->date);
        ctx->date = date;
    }

    int status = bench_run_tasks_with(ctx, results, runner);

    results->cores_used = ctx->cores;
    copy_field(results->date, sizeof results->date, ctx->date);
    copy_field(results->comment, sizeof results->comment, ctx->comment);
    bench_compute_scores(results);
    results->compiler = bench_compiler_text;
    results->version = bench_version_text;
    results->cpu_name = ctx->cpu_name;
    results->logical_cores = ctx->logical_cores;
    bench_note_isa(runner, results, ctx->details);
    if (ctx->details != nullptr)
        results->wrong_checksums =
            static_cast<std::int32_t>(ctx->details->validation.failures.size());

    if (ctx->progress.fn != nullptr)
        ctx->progress.fn(ctx->progress.user, 100, "Done!");
    return status;
}
