#include <cstdio>

#include "engine/engine_internal.h"

// Turns (kernel, pass) of the running task into a share of the whole run and a
// one-line text for the caller's progress function.
void bench_progress_bridge(void* user, std::int32_t kernel, std::int32_t pass) {
    auto* ctx = static_cast<bench_context*>(user);
    if (ctx == nullptr || ctx->progress.fn == nullptr)
        return;
    const bench_task& task = *ctx->cursor;
    int title = kernel >= 1 && kernel <= KERNEL_COUNT ? kernel : 0;

    char text[256];
    std::snprintf(text, sizeof text, "%s | %s | Run %i/%i | Kernel %i/%i | %s",
                  config_name(task.kind), variant_name(task.variant), pass + 1, PASS_COUNT, kernel,
                  KERNEL_COUNT, kernel_titles[title]);

    int n = ctx->task_count > 0 ? ctx->task_count : 1;
    int i = static_cast<int>(ctx->cursor - ctx->tasks);
    // Share of the task: kernel and pass among the task's 24 x 3 kernel runs.
    int a = static_cast<int>((kernel + KERNEL_COUNT * pass) * 100.0 / (KERNEL_COUNT * PASS_COUNT));
    int b = static_cast<int>(i * 100.0 / n);
    ctx->progress.fn(ctx->progress.user, a / n + b, text);
}
