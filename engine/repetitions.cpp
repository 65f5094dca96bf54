/*
 * Reduces finished repetitions to the one record that is reported. The series functions line up
 * one value per repetition, the stats library turns each series into a median or a spread, and
 * summarize_repetitions puts the parts together. A single run passes its own results through;
 * several get medians, spreads and a describing text. Faults are merged in both cases, and the
 * status is derived from the merged record, so a fault in an early repetition still shows at the
 * end.
 */
#include "engine/repetitions.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/engine_internal.h"
#include "stats/stats.h"

namespace {

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

bool present_anywhere(const std::vector<repetition>& runs, int variant, int kind) {
    for (const repetition& r : runs) {
        if (r.results.build[variant].config[kind].present)
            return true;
    }
    return false;
}

std::string number_text(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals_for(value), value);
    return text;
}

// "6.98 (6.80-7.10, CV 1.6%)"
std::string spread_text(const std::vector<double>& values) {
    // Each number chooses its own decimals, so a range that crosses 10 can read "9.87-10.2". The
    // coefficient of variation is a fraction: 0.016 prints as 1.6%.
    const stats::spread s = stats::summarize(values);
    char cv[32];
    std::snprintf(cv, sizeof cv, "%.1f%%", 100 * s.coefficient_of_variation);
    return number_text(s.median) + " (" + number_text(s.minimum) + "-" + number_text(s.maximum) +
           ", CV " + cv + ")";
}

bool manual_run(const std::vector<repetition>& runs) {
    // The first repetition speaks for all of them, since each one starts from the same settings.
    // No repetitions count as not Manual.
    return !runs.empty() && runs.front().details.mode == MODE_MANUAL;
}

// The configuration a build's headline score comes from.
int leading_kind(const std::vector<repetition>& runs) {
    return manual_run(runs) ? CONFIG_MANUAL : CONFIG_SINGLE_CORE;
}

// Appends list to into, each entry naming its repetition (0: none).
void append_mismatches(std::vector<checksum_mismatch>& into,
                       const std::vector<checksum_mismatch>& list, std::size_t repetition) {
    // Each mismatch is copied before it is numbered, so the repetition's own list, which the
    // record also keeps, stays as it was.
    for (checksum_mismatch m : list) {
        m.repetition = static_cast<std::int32_t>(repetition);
        into.push_back(m);
    }
}

// Validation and faults over every repetition.
void merge_faults(const std::vector<repetition>& runs, bool repeated, run_record* record) {
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const repetition& one = runs[r];
        // Tested before the details are, so that a repetition that left no details still reports
        // its missing thread.
        if (one.status == BENCH_ERR_THREAD)
            record->threads_missing = true;
        if (!one.has_details)
            continue;
        record->unpinned_threads += one.details.unpinned_threads;
        record->nan_rates += one.details.nan_rates;
        // Numbered from 1, because 0 marks a mismatch of a run that was not repeated.
        const std::size_t number = repeated ? r + 1 : 0;
        append_mismatches(record->validation.failures, one.details.validation.failures, number);
        append_mismatches(record->validation.notes, one.details.validation.notes, number);
    }
}

// The spreads of every result the medians hold.
run_spreads spreads_of(const std::vector<repetition>& runs, const bench_results& medians) {
    run_spreads spreads;
    // The overall result is read from the Non optimized build's score, here and wherever else this
    // code needs it.
    spreads.overall = stats::summarize(build_score_series(runs, VARIANT_NON_OPTIMIZED));
    for (int variant = 0; variant < VARIANT_COUNT; ++variant) {
        spreads.build[variant] = stats::summarize(build_score_series(runs, variant));
        for (int kind = 0; kind < CONFIG_COUNT; ++kind) {
            // A slot that no repetition has keeps its default spread; its series would hold
            // nothing but NaN.
            if (!medians.build[variant].config[kind].present)
                continue;
            spreads.config[variant][kind] = stats::summarize(score_series(runs, variant, kind));
            for (int k = 1; k <= KERNEL_COUNT; ++k) {
                spreads.kernel[variant][kind][k - 1] =
                    stats::summarize(rate_series(runs, variant, kind, k));
            }
        }
    }
    return spreads;
}

}  // namespace

run_record summarize_repetitions(std::vector<repetition> runs, const repeat_request& request) {
    run_record record;
    if (runs.empty())
        return record;
    record.repeated = request.repeats();
    record.automatic = request.automatic;
    // With an automatic count no number was asked for, so 0 is stored; the length of runs tells
    // how many there were.
    record.requested = request.automatic ? 0 : request.count;
    merge_faults(runs, record.repeated, &record);
    const repetition& last = runs.back();
    record.has_details = last.has_details;
    record.details = last.details;
    if (!record.repeated) {
        record.results = last.results;
    } else {
        record.results = median_results(runs);
        // The per-run parts are the last repetition's; the date is that of
        // the first, when the run began.
        record.details.date_utc = runs.front().details.date_utc;
        // Needs the medians already in place, as their present flags decide which slots get a
        // spread.
        record.spreads = spreads_of(runs, record.results);
        record.repetitions_text = describe_repetitions(runs);
    }
    // Moved only now, because the steps above still read runs.
    record.runs = std::move(runs);
    return record;
}

int record_status(const run_record& record) {
    if (record.threads_missing)
        return BENCH_ERR_THREAD;
    if (!record.validation.failures.empty())
        return BENCH_ERR_VALIDATION;
    return BENCH_OK;
}

bench_results median_results(const std::vector<repetition>& runs) {
    bench_results median{};
    if (runs.empty())
        return median;
    median = runs.front().results;
    // Cleared because the copied results already hold the first repetition's count. With 2 wrong
    // checksums in the first and 1 in the second the sum is 3; without the reset it would be 5.
    median.wrong_checksums = 0;
    for (const repetition& r : runs)
        median.wrong_checksums += r.results.wrong_checksums;
    for (int variant = 0; variant < VARIANT_COUNT; ++variant) {
        build_result& build = median.build[variant];
        build.score = 0;
        build.ratio = 0;
        for (int kind = 0; kind < CONFIG_COUNT; ++kind) {
            config_result& slot = build.config[kind];
            // Drops the first repetition's rates and statistics, so that the slot holds only what
            // is computed from the medians, or stays empty when no repetition has it.
            slot = config_result{};
            if (!present_anywhere(runs, variant, kind))
                continue;
            // Each kernel gets its own median, so the rates of one slot can stem from different
            // repetitions: 4, 6 and 5 for one kernel give 5, from the third, while another kernel
            // may take its rate from the first.
            for (int k = 1; k <= KERNEL_COUNT; ++k)
                slot.rate[k - 1] = stats::median(rate_series(runs, variant, kind, k));
            // The statistics follow from the median rates, so the slot's score need not equal the
            // median of the repetitions' scores.
            bench_compute_slot(&slot);
        }
    }
    // Runs after the loops because the build scores and ratios draw on the finished slots.
    bench_compute_scores(&median);
    return median;
}

std::vector<double> rate_series(const std::vector<repetition>& runs, int variant, int kind,
                                int kernel) {
    std::vector<double> values;
    for (const repetition& r : runs) {
        const config_result& slot = r.results.build[variant].config[kind];
        // NaN holds the missing repetition's place, so an index in the series is still the
        // repetition's; a zero would count as a measured rate and pull the median down.
        values.push_back(slot.present ? slot.rate[kernel - 1] : NOT_A_NUMBER);
    }
    return values;
}

std::vector<double> score_series(const std::vector<repetition>& runs, int variant, int kind) {
    std::vector<double> values;
    for (const repetition& r : runs) {
        const config_result& slot = r.results.build[variant].config[kind];
        values.push_back(slot.present ? slot.score : NOT_A_NUMBER);
    }
    return values;
}

std::vector<double> build_score_series(const std::vector<repetition>& runs, int variant) {
    std::vector<double> values;
    for (const repetition& r : runs)
        values.push_back(r.results.build[variant].score);
    return values;
}

// The automatic stop rule judges precision by this series, so the choice made here also decides
// how long such a run goes on.
headline headline_series(const std::vector<repetition>& runs) {
    if (!manual_run(runs))
        return headline{"overall result", build_score_series(runs, VARIANT_NON_OPTIMIZED)};
    // A Manual run measures one build, the one the context was set to.
    for (int variant = 0; variant < VARIANT_COUNT; ++variant) {
        // The first build with a Manual slot in any repetition is taken, Non optimized before
        // Optimized if that is their order in the table.
        if (present_anywhere(runs, variant, CONFIG_MANUAL))
            return headline{"Manual score", score_series(runs, variant, CONFIG_MANUAL)};
    }
    // One NaN per repetition keeps the series as long as runs even when nothing was measured.
    return headline{"Manual score", std::vector<double>(runs.size(), NOT_A_NUMBER)};
}

bool measured_slot(const run_details& details, int variant, int kind) {
    for (const task_detail& task : details.tasks) {
        if (task.variant == variant && task.kind == kind)
            return true;
    }
    return false;
}

std::vector<score_variation> score_variations(const std::vector<repetition>& runs) {
    std::vector<score_variation> list;
    if (runs.empty())
        return list;
    if (!manual_run(runs)) {
        list.push_back(score_variation{
            "overall",
            stats::coefficient_of_variation(build_score_series(runs, VARIANT_NON_OPTIMIZED))});
    }
    // The first repetition's task list stands for the whole run. When it is empty, copies cannot
    // be told from measured slots, and every present slot is listed.
    const run_details& plan = runs.front().details;
    for (int variant = 0; variant < VARIANT_COUNT; ++variant) {
        for (int kind = 0; kind < CONFIG_COUNT; ++kind) {
            if (!present_anywhere(runs, variant, kind))
                continue;
            // A copied slot repeats the variation of the one it copies.
            if (!plan.tasks.empty() && !measured_slot(plan, variant, kind))
                continue;
            list.push_back(score_variation{
                std::string(variant_names[variant]) + " " + config_names[kind],
                stats::coefficient_of_variation(score_series(runs, variant, kind))});
        }
    }
    return list;
}

std::string describe_repetitions(const std::vector<repetition>& runs) {
    std::string text = std::to_string(runs.size()) + ":";
    // A single space follows the colon before the first item, and a comma goes before each later
    // one; in a Manual run the first item is a build's score, since there is no overall result.
    const char* separator = " ";
    if (!manual_run(runs)) {
        text += " overall " + spread_text(build_score_series(runs, VARIANT_NON_OPTIMIZED));
        separator = ", ";
    }
    const int kind = leading_kind(runs);
    for (int variant = 0; variant < VARIANT_COUNT; ++variant) {
        if (!present_anywhere(runs, variant, kind))
            continue;
        text += separator;
        text += std::string(variant_names[variant]) + " " + config_names[kind] + " " +
                spread_text(score_series(runs, variant, kind));
        separator = ", ";
    }
    return text;
}
