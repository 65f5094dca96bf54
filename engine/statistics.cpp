// Reducing rates to statistics, configurations to build scores, and the ratios.
#include <cmath>
#include <cstring>

#include "engine/engine_internal.h"
#include "engine/run_details.h"

// Reduces a slot's kernel rates to three means and their extremes, takes the geometric mean as the
// score and sets `present`. bench_compute_scores reads that flag to tell measured slots from empty
// ones, so it has to run after the slots are computed; it fills gaps through slot_source, then
// derives build scores and ratios. copy_source works from the task list instead, because a filled
// slot carries `present` too.
void bench_compute_slot(config_result* slot) {
    const double* r = slot->rate;
    double maximum = 0;
    double minimum = r[0];
    double sum = 0;
    double reciprocals = 0;
    double logarithms = 0;
    for (int k = 0; k < KERNEL_COUNT; ++k) {
        sum += r[k];
        reciprocals += 1 / r[k];
        logarithms += std::log(r[k]);
        if (minimum > r[k])
            minimum = r[k];
        if (r[k] > maximum)
            maximum = r[k];
    }
    slot->average = sum / KERNEL_COUNT;
    slot->harmonic = KERNEL_COUNT / reciprocals;
    // Summing logarithms avoids a product that could overflow. One zero rate among finite ones
    // gives minus infinity here, hence a score of 0.
    slot->geometric = std::exp(logarithms / KERNEL_COUNT);
    slot->maximum = maximum;
    slot->minimum = minimum;
    slot->score = slot->geometric;
    slot->mp_ratio = 0;
    slot->present = 1;
}

namespace {

// The configuration a slot takes its values from, given which were measured:
// its own, or for one not measured the one it copies.
int slot_source(const bool (&measured)[CONFIG_COUNT], int kind) {
    switch (kind) {
        case CONFIG_SINGLE_CORE:
            return !measured[CONFIG_SINGLE_CORE] && measured[CONFIG_MULTI_CORE]
                       ? CONFIG_MULTI_CORE
                       : CONFIG_SINGLE_CORE;
        case CONFIG_MULTI_CORE:
            // The recursion ends: Single core points back to Multi core only if that was measured,
            // and this call is made only when it was not.
            return measured[CONFIG_MULTI_CORE] ? CONFIG_MULTI_CORE
                                               : slot_source(measured, CONFIG_SINGLE_CORE);
        case CONFIG_QUAD_CORE:
            return measured[CONFIG_QUAD_CORE] ? CONFIG_QUAD_CORE
                                              : slot_source(measured, CONFIG_MULTI_CORE);
        default:
            return kind;
    }
}

}  // namespace

int copy_source(const run_details& details, int variant, int kind) {
    bool measured[CONFIG_COUNT] = {};
    for (const task_detail& task : details.tasks) {
        if (task.variant == variant && task.kind >= 0 && task.kind < CONFIG_COUNT)
            measured[task.kind] = true;
    }
    return slot_source(measured, kind);
}

void bench_compute_scores(bench_results* results) {
    for (build_result& build : results->build) {
        // Taken before any copying, since a copy brings `present` along and would make a filled
        // slot look measured.
        bool measured[CONFIG_COUNT] = {};
        for (int kind = 0; kind < CONFIG_COUNT; ++kind)
            measured[kind] = build.config[kind].present != 0;
        for (const int kind : {CONFIG_SINGLE_CORE, CONFIG_MULTI_CORE, CONFIG_QUAD_CORE})
            build.config[kind] = build.config[slot_source(measured, kind)];
        // Geometric mean of the three: Single core 1 and Multi core 8, with Quad core filled from
        // Multi core, give cbrt(64) = 4.
        build.score = std::cbrt(build.config[CONFIG_SINGLE_CORE].score *
                                build.config[CONFIG_MULTI_CORE].score *
                                build.config[CONFIG_QUAD_CORE].score);
    }
    for (build_result& build : results->build) {
        const config_result& single = build.config[CONFIG_SINGLE_CORE];
        // A Manual run has no Single core slot to compare with, so its mp_ratio stays 0.
        if (!single.present)
            continue;
        double reference = single.score;
        for (config_result& slot : build.config)
            slot.mp_ratio = slot.score / reference;
    }
    double base = results->build[VARIANT_NON_OPTIMIZED].score;
    results->build[VARIANT_NON_OPTIMIZED].ratio = base / base;
    results->build[VARIANT_OPTIMIZED].ratio = results->build[VARIANT_OPTIMIZED].score / base;
}
