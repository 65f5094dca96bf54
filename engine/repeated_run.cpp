// Running the plan as often as --repeat asks: each repetition from the
// user's settings, the stop rule of --repeat auto, and the one record the
// front end prints and the reports are written from.
#include <string>
#include <utility>
#include <vector>

#include "engine/isa.h"
#include "engine/repetitions.h"
#include "engine/run_details.h"
#include "stats/stats.h"

namespace {

// The progress of one repetition among several: "Rep 2/5 | " before the
// engine's text, or "Rep 4 | " with --repeat auto, whose count is not known
// in advance.
struct repetition_progress {
    bench_progress outer;
    std::size_t repetition;  // 1-based
    std::size_t total;       // 0 with --repeat auto
};

int show_repetition_progress(void* user, std::int32_t percent, const char* text) {
    auto* progress = static_cast<repetition_progress*>(user);
    // Built by appending: GCC 12 warns (wrongly) about overlapping copies when
    // a literal is prepended with operator+ here.
    std::string line = "Rep ";
    line += std::to_string(progress->repetition);
    if (progress->total > 0) {
        line += '/';
        line += std::to_string(progress->total);
    }
    line += " | ";
    line += text != nullptr ? text : "";
    return progress->outer.fn(progress->outer.user, percent, line.c_str());
}

// The user's settings, again: a run leaves the context's cores, time and
// build at its last task's values.
void apply_settings(bench_context* ctx, const run_settings& settings, std::int32_t variant) {
    bench_set_time(ctx, settings.time);
    bench_set_cores(ctx, settings.cores);  // more cores than the machine has are used all the same
    bench_set_mode(ctx, settings.mode);
    bench_set_comment(ctx, settings.comment);
    bench_set_progress(ctx, settings.progress);
    bench_set_isa(ctx, settings.isa);
    ctx->variant = variant;
}

// Runs one repetition and keeps what the context leaves of it.
repetition run_once(bench_context* ctx, bench_run_fn run) {
    repetition one;
    one.status = run(ctx, &one.results);
    if (const run_details* details = bench_get_details(ctx)) {
        one.details = *details;
        one.has_details = true;
    }
    for (int v = 0; v < VARIANT_COUNT; ++v) {
        for (int k = 0; k < CONFIG_COUNT; ++k)
            one.failed_threads[v][k] = ctx->failed_threads[v][k];
    }
    return one;
}

// With --repeat auto: whether the runs so far are enough, and why.
bool enough(const std::vector<repetition>& runs, repeat_stop* stop) {
    const headline key = headline_series(runs);
    const stats::repeat_advice advice = stats::advise_repetition(key.values);
    if (advice.more)
        return false;
    stop->reason = advice.reason == stats::repeat_reason::precise ? "precise" : "maximum";
    stop->relative_half_width = advice.relative_half_width;
    stop->headline = key.name;
    return true;
}

}  // namespace

bool repeat_request::repeats() const {
    return automatic || count > 1;
}

int bench_run_repeated(bench_context* ctx, const run_settings& settings,
                       const repeat_request& request, bench_run_fn run,
                       repetition_observer observer, run_record* record) {
    if (ctx == nullptr || record == nullptr || run == nullptr)
        return BENCH_ERR_NULL;
    const std::int32_t variant = ctx->variant;
    repetition_progress progress{settings.progress, 0, request.automatic ? 0 : request.count};
    std::vector<repetition> runs;
    repeat_stop stop;
    for (std::size_t r = 1;; ++r) {
        apply_settings(ctx, settings, variant);
        if (request.repeats() && settings.progress.fn != nullptr) {
            progress.repetition = r;
            bench_set_progress(ctx, bench_progress{&progress, show_repetition_progress});
        }
        runs.push_back(run_once(ctx, run));
        const bool last = request.automatic ? enough(runs, &stop) : r >= request.count;
        if (observer.fn != nullptr && !last)
            observer.fn(observer.user, runs);
        if (last)
            break;
    }
    *record = summarize_repetitions(std::move(runs), request);
    record->stop = std::move(stop);
    return record_status(*record);
}
