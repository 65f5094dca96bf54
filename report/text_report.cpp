// The plain-text report: the run's facts, then per build its score, one line
// per present configuration and a table with one column per present
// configuration. Lines end in "\r\n" on every system.
#include <string>
#include <vector>

#include "engine/bench.h"
#include "report/report.h"
#include "report/report_internal.h"
#include "support/escape.h"
#include "support/format.h"

namespace {

// "+" over the 17-character first column, then "+" and 13 "-" per further
// column, so that every "+" falls on a "|" of the rows.
void append_rule(std::string& out, std::size_t columns) {
    out += "+---------------";
    for (std::size_t i = 0; i < columns; ++i)
        out += "+-------------";
    out += "+\r\n";
}

void append_value_cell(std::string& out, double value) {
    append_format(out, "%*.*f |", 12, decimals_for(value), value);
}

void append_build(std::string& out, const build_result& build, int variant) {
    out += "\r\n";
    if (variant == VARIANT_NON_OPTIMIZED) {
        append_format(out, "OVERALL RESULT     - %.*f\r\n", decimals_for(build.score), build.score);
    } else {
        append_format(out, "Optimized score - %.*f (optimized ratio x%.1f)\r\n",
                      decimals_for(build.score), build.score, build.ratio);
    }
    out += "\r\n";

    const std::vector<int> present = present_configurations(build);
    for (const int kind : present) {
        const config_result& slot = build.config[kind];
        append_format(out, "%-18s - %-6.*f", config_names[kind], decimals_for(slot.score),
                      slot.score);
        if (kind != CONFIG_SINGLE_CORE)
            append_format(out, " (MP ratio x%.1f)", slot.mp_ratio);
        out += "\r\n";
    }
    out += "\r\n";

    append_rule(out, present.size());
    append_format(out, "| %-*s|", 14, variant_names[variant]);
    for (const int kind : present)
        append_format(out, "%*s |", 12, config_names[kind]);
    out += "\r\n";
    append_rule(out, present.size());

    for (const statistic_row& row : STATISTIC_ROWS) {
        append_format(out, "| %-*s|", 14, row.label);
        for (const int kind : present)
            append_value_cell(out, build.config[kind].*row.field);
        out += "\r\n";
    }
    append_rule(out, present.size());

    for (int k = 1; k <= KERNEL_COUNT; ++k) {
        append_format(out, "| %-*i|", 14, k);
        for (const int kind : present)
            append_value_cell(out, build.config[kind].rate[k - 1]);
        out += "\r\n";
    }
    append_rule(out, present.size());
}

// repetitions: null for a single run, which has no "Repetitions" line.
std::string format_text_report_with(const bench_results& results, const std::string* repetitions) {
    std::string out;
    out += "Kestrival Benchmark report\r\n";
    out += "\r\n";
    append_format(out, "Version            - %s\r\n", text_or_empty(results.version));
    append_format(out, "Date               - %s\r\n", bounded(results.date).c_str());
    append_format(out, "Compiler           - %s\r\n", text_or_empty(results.compiler));
    append_format(out, "Logical cores      - %u\r\n", static_cast<unsigned>(results.cores_used));
    append_format(out, "CPU name           - %s\r\n", text_or_empty(results.cpu_name));
    // A line break in the comment would break the report's CR LF lines.
    append_format(out, "Comment            - %s\r\n",
                  single_line(bounded(results.comment)).c_str());
    if (results.wrong_checksums > 0) {
        append_format(out,
                      "Validation         - FAILED: %i checksum(s) of the timed runs are wrong; "
                      "these results cannot be trusted\r\n",
                      static_cast<int>(results.wrong_checksums));
    }
    if (repetitions != nullptr)
        out += "Repetitions        - " + single_line(*repetitions) + "\r\n";
    for (int variant = 0; variant < VARIANT_COUNT; ++variant) {
        append_build(out, results.build[variant], variant);
    }
    return out;
}

}  // namespace

std::string format_text_report(const run_record& record) {
    return format_text_report_with(record.results,
                                 record.repeated ? &record.repetitions_text : nullptr);
}
