// Reducing rates to statistics, configurations to build scores, and the ratios.
#include <cmath>
#include <cstring>

#include "engine/engine_internal.h"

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
    slot->geometric = std::exp(logarithms / KERNEL_COUNT);
    slot->maximum = maximum;
    slot->minimum = minimum;
    slot->score = slot->geometric;
    slot->mp_ratio = 0;
    slot->present = 1;
}

void bench_compute_scores(bench_results* results) {
    for (build_result& build : results->build) {
        config_result& s = build.config[CONFIG_SINGLE_CORE];
        config_result& m = build.config[CONFIG_MULTI_CORE];
        config_result& q = build.config[CONFIG_QUAD_CORE];
        if (!s.present && m.present)
            s = m;
        if (!m.present)
            m = s;
        if (!q.present)
            q = m;
        build.score = std::cbrt(s.score * m.score * q.score);
    }
    for (build_result& build : results->build) {
        const config_result& single = build.config[CONFIG_SINGLE_CORE];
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
