/*
 * Matches the kernel builds the program carries against the levels the machine supports, and turns
 * a context's setting into the worker that Optimized tasks run. The context stores the setting as
 * a number, and bench_runner_for resolves it against a fresh list of levels whenever it builds a
 * runner. After the run, bench_note_isa takes the level from that same runner, so it must be given
 * the one that ran the tasks.
 */
#include "engine/isa.h"

#include "engine/engine_internal.h"
#include "engine/run_details.h"
#include "kernels/lfk_levels.h"

std::vector<platform::isa_level> bench_isa_levels() {
    std::vector<platform::isa_level> levels;
    const std::span<const lfk_level_build> builds = lfk_level_builds();
    if (builds.empty())
        return levels;
    // The supported levels drive the outer loop so that the result keeps their order, whatever the
    // order of the builds; bench_resolve_isa relies on the highest being last.
    for (platform::isa_level level : platform::supported_isa_levels()) {
        for (const lfk_level_build& build : builds) {
            if (build.level == level)
                levels.push_back(level);
        }
    }
    return levels;
}

std::optional<platform::isa_level> bench_resolve_isa(
    std::int32_t isa, const std::vector<platform::isa_level>& levels) {
    if (levels.empty())
        return std::nullopt;
    if (isa == BENCH_ISA_AUTO)
        return levels.back();
    for (platform::isa_level level : levels) {
        if (static_cast<std::int32_t>(level) == isa)
            return level;
    }
    return std::nullopt;
}

int bench_set_isa(bench_context* ctx, std::int32_t isa) {
    if (ctx == nullptr)
        return BENCH_ERR_NULL;
    // Auto skips the lookup because it resolves to nothing when there are no levels, and would
    // then be refused.
    if (isa != BENCH_ISA_AUTO && !bench_resolve_isa(isa, bench_isa_levels()))
        return BENCH_ERR_INVALID;
    ctx->isa = isa;
    return BENCH_OK;
}

std::optional<std::int32_t> bench_isa_from_name(const std::string& name) {
    if (name == "auto")
        return BENCH_ISA_AUTO;
    // Either architecture's names: another machine's level is a level this
    // one lacks, not an unknown word.
    for (const auto& facts : platform::X86_64_LEVELS) {
        if (name == facts.name)
            return static_cast<std::int32_t>(facts.level);
    }
    for (const auto& facts : platform::AARCH64_LEVELS) {
        if (name == facts.name)
            return static_cast<std::int32_t>(facts.level);
    }
    return std::nullopt;
}

bench_runner bench_runner_for(const bench_context* ctx) {
    bench_runner runner = bench_default_runner();
    const std::optional<platform::isa_level> level =
        bench_resolve_isa(ctx != nullptr ? ctx->isa : BENCH_ISA_AUTO, bench_isa_levels());
    if (!level)
        return runner;
    for (const lfk_level_build& build : lfk_level_builds()) {
        if (build.level == *level) {
            // Only the Optimized worker is swapped; the Non optimized one stays the same at every
            // level.
            runner.worker[VARIANT_OPTIMIZED] = build.worker;
            runner.optimized_isa = static_cast<std::int32_t>(*level);
        }
    }
    return runner;
}

void bench_note_isa(const bench_runner& runner, bench_results* results, run_details* details) {
    // A Manual run of the Non optimized build fills no Optimized slot, so no level is named even
    // though the runner carries one.
    bool optimized_ran = false;
    for (const config_result& slot : results->build[VARIANT_OPTIMIZED].config)
        optimized_ran = optimized_ran || slot.present != 0;
    const bool named = optimized_ran && runner.optimized_isa >= 0;
    const auto level = static_cast<platform::isa_level>(runner.optimized_isa);
    if (named)
        results->compiler = bench_compiler_text_at(level);
    if (details == nullptr)
        return;
    details->optimized_isa = named ? platform::isa_level_name(level) : "";
    // Emptied first so that a second call on the same details does not list the levels twice.
    details->isa_levels.clear();
    for (platform::isa_level l : bench_isa_levels())
        details->isa_levels.emplace_back(platform::isa_level_name(l));
}

const char* bench_compiler_text_for(std::int32_t isa) {
    const std::optional<platform::isa_level> level = bench_resolve_isa(isa, bench_isa_levels());
    return level ? bench_compiler_text_at(*level) : bench_compiler_text;
}
