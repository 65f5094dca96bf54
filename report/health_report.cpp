#include "report/health_report.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "report/json_report.h"

namespace {

using json = nlohmann::ordered_json;

// Every part shaped like a run's report is written by the run's report
// writer, so that the check's report and a run's never drift apart: the
// writer formats a record holding the part, and the part is taken from its
// text.
json formatted(const bench_results& results, const run_details& details) {
    return json::parse(format_json_report(results, &details));
}

// One level's all-processor task as a configuration of "builds" (Multi
// core, Optimized), and its validation. Its MP ratio is null: the check's
// Single core task ran at the dispatched level only.
json level_entry(const health_task& task, const run_details& run) {
    bench_results results{};
    config_result& slot = results.build[VARIANT_OPTIMIZED].config[CONFIG_MULTI_CORE];
    slot = task.result;
    slot.present = 1;
    slot.mp_ratio = std::numeric_limits<double>::quiet_NaN();
    run_details details;
    details.mode = run.mode;
    details.time = run.time;
    details.tasks = {task.detail};
    details.validation.failures = task.failures;
    const json part = formatted(results, details);
    json entry;
    entry["isa"] = task.isa.empty() ? json(nullptr) : json(task.isa);
    entry["validation"] = part["validation"];
    entry["configuration"] = part["builds"][VARIANT_OPTIMIZED]["configurations"][0];
    return entry;
}

// The level of each wrong checksum: the run's validation lists the Single
// core task's first, then each level's in the order they ran.
void name_levels(json& failures, const health_run& health) {
    std::size_t at = 0;
    const auto mark = [&](const health_task& task) {
        for (std::size_t i = 0; i < task.failures.size() && at < failures.size(); ++i, ++at)
            failures[at]["isa"] = task.isa.empty() ? json(nullptr) : json(task.isa);
    };
    mark(health.single);
    for (const health_task& task : health.levels)
        mark(task);
}

}  // namespace

std::string format_health_json_report(const bench_results& results, const run_details& details,
                                      const health_run& health, const health_outcome& outcome) {
    json report = formatted(results, details);
    report["mode"] = "Health";
    name_levels(report["validation"]["failures"], health);

    json levels = json::array();
    for (const health_task& task : health.levels)
        levels.push_back(level_entry(task, details));
    const bool known =
        health.dispatched < health.levels.size() && !health.levels[health.dispatched].isa.empty();
    json part;
    part["dispatched_isa"] = known ? json(health.levels[health.dispatched].isa) : json(nullptr);
    part["verdict"] = json{
        {"status", outcome.status}, {"exit_status", outcome.exit_status}, {"line", outcome.line}};
    part["levels"] = std::move(levels);
    report["health"] = std::move(part);
    return report.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
