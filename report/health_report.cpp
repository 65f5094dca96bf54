#include "report/health_report.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "report/report.h"

namespace {

using json = nlohmann::ordered_json;

// Every part shaped like a run's report is written by the run's report
// writer, so that the check's report and a run's never drift apart: the
// writer formats a record holding the part, and the part is taken from its
// text.
json formatted(const run_record& record) {
    return json::parse(format_json_report(record));
}

// One level's all-processor task as a configuration of "builds" (Multi
// core, Optimized), and its validation. Its MP ratio is null: the check's
// Single core task ran at the dispatched level only.
json level_entry(const health_task& task, const run_details& run) {
    run_record level;
    config_result& slot = level.results.build[VARIANT_OPTIMIZED].config[CONFIG_MULTI_CORE];
    slot = task.result;
    slot.present = 1;
    slot.mp_ratio = std::numeric_limits<double>::quiet_NaN();
    level.has_details = true;
    level.details.mode = run.mode;
    level.details.time = run.time;
    level.details.tasks = {task.detail};
    level.validation.failures = task.failures;
    level.details.validation = level.validation;
    const json part = formatted(level);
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

std::string format_health_json_report(const run_record& record, const health_run& health,
                                      const health_outcome& outcome) {
    json report = formatted(record);
    report["mode"] = "Health";
    name_levels(report["validation"]["failures"], health);

    json levels = json::array();
    for (const health_task& task : health.levels)
        levels.push_back(level_entry(task, record.details));
    const bool known =
        health.dispatched < health.levels.size() && !health.levels[health.dispatched].isa.empty();
    json part;
    part["dispatched_isa"] = known ? json(health.levels[health.dispatched].isa) : json(nullptr);
    part["verdict"] = json{
        {"status", outcome.status}, {"exit_status", outcome.exit_status}, {"line", outcome.line}};
    part["levels"] = std::move(levels);
    // The processors a CPU quota let run at once when the threads took
    // turns; null when they all ran at once.
    part["cpu_quota"] = health.concurrency > 0 ? json(health.concurrency) : json(nullptr);
    // Each processor's effective clock over the check (null: threads that
    // ran unbound).
    json clocks = json::array();
    for (const processor_clock& c : processor_clocks(health)) {
        clocks.push_back(json{{"processor", c.processor >= 0 ? json(c.processor) : json(nullptr)},
                              {"mhz", c.mhz},
                              {"trusted", c.trusted}});
    }
    part["processor_clocks"] = std::move(clocks);
    report["health"] = std::move(part);
    return report.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
