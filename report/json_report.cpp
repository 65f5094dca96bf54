#include "report/json_report.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "report/report_internal.h"
#include "stats/stats.h"
#include "support/report_schema.h"
#include "support/safe_file.h"

namespace {

using json = nlohmann::ordered_json;

json number(double value) {
    return std::isfinite(value) ? json(value) : json(nullptr);
}

// The text without the blanks at either end: a processor's brand string comes
// padded, and a program reading the report should not have to strip it.
std::string trim_blanks(const std::string& text) {
    const char* const blanks = " \t\n\r";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The measured task behind a configuration slot of a build: the slot's own
// task, or for a slot filled from another (Multi and Quad core from Single
// core, Quad core from Multi core) the task of the slot it copies.
const task_detail* task_of(const run_details* details, int variant, int kind) {
    if (details == nullptr)
        return nullptr;
    for (const task_detail& task : details->tasks) {
        if (task.variant == variant && task.kind == kind)
            return &task;
    }
    return nullptr;
}

int origin_of(const run_details* details, int variant, int kind) {
    if (details == nullptr || task_of(details, variant, kind) != nullptr)
        return kind;
    if (kind == CONFIG_SINGLE_CORE && task_of(details, variant, CONFIG_MULTI_CORE) != nullptr)
        return CONFIG_MULTI_CORE;
    if (kind == CONFIG_MULTI_CORE)
        return CONFIG_SINGLE_CORE;
    if (kind == CONFIG_QUAD_CORE)
        return task_of(details, variant, CONFIG_MULTI_CORE) != nullptr ? CONFIG_MULTI_CORE
                                                                       : CONFIG_SINGLE_CORE;
    return kind;
}

json rates_of(const double (&rate)[KERNEL_COUNT]) {
    json list = json::array();
    for (double r : rate)
        list.push_back(number(r));
    return list;
}

// The spread of one result over the repetitions.
json spread_of(const std::vector<double>& values) {
    const stats::spread s = stats::summarize(values);
    return json{{"count", s.count},
                {"median", number(s.median)},
                {"mean", number(s.mean)},
                {"minimum", number(s.minimum)},
                {"maximum", number(s.maximum)},
                {"standard_deviation", number(s.standard_deviation)},
                {"coefficient_of_variation", number(s.coefficient_of_variation)},
                {"median_interval", json{{"lower", number(s.interval.lower)},
                                         {"upper", number(s.interval.upper)},
                                         {"coverage", number(s.interval.coverage)}}}};
}

// runs: the repetitions whose spreads the entries gain; null for none.
json configuration(const config_result& slot, int variant, int kind, const run_details* details,
                   const std::vector<repetition>* runs) {
    const int origin = origin_of(details, variant, kind);
    const task_detail* task = task_of(details, variant, origin);
    json c;
    c["configuration"] = config_names[kind];
    c["threads"] = task != nullptr ? json(task->threads) : json(nullptr);
    c["time_per_kernel"] = task != nullptr ? number(task->time) : json(nullptr);
    c["wall_seconds"] = task != nullptr ? number(task->wall_seconds) : json(nullptr);
    c["copy_of"] = origin != kind ? json(config_names[origin]) : json(nullptr);
    c["score"] = number(slot.score);
    if (runs != nullptr)
        c["score_spread"] = spread_of(score_series(*runs, variant, kind));
    c["mp_ratio"] = number(slot.mp_ratio);
    c["statistics"] = json{{"maximum", number(slot.maximum)},
                           {"average", number(slot.average)},
                           {"geometric", number(slot.geometric)},
                           {"harmonic", number(slot.harmonic)},
                           {"minimum", number(slot.minimum)}};
    json kernels = json::array();
    for (int k = 1; k <= KERNEL_COUNT; ++k) {
        json entry{{"kernel", k}, {"title", kernel_titles[k]}, {"rate", number(slot.rate[k - 1])}};
        if (runs != nullptr)
            entry["spread"] = spread_of(rate_series(*runs, variant, kind, k));
        kernels.push_back(std::move(entry));
    }
    c["kernels"] = std::move(kernels);
    json threads = json::array();
    if (task != nullptr) {
        for (std::size_t i = 0; i < task->thread.size(); ++i) {
            const thread_detail& t = task->thread[i];
            threads.push_back(
                json{{"thread", i},
                     {"processor", t.processor >= 0 ? json(t.processor) : json(nullptr)},
                     {"started", t.started},
                     {"rates", rates_of(t.rate)}});
        }
    }
    c["per_thread"] = std::move(threads);
    return c;
}

// repetition: the 1-based repetition the list comes from, which each entry
// then names; 0 for a single run.
void add_mismatches(json& out, const std::vector<checksum_mismatch>& list, std::size_t repetition) {
    for (const checksum_mismatch& m : list) {
        const int kind = m.kind >= 0 && m.kind < CONFIG_COUNT ? m.kind : CONFIG_MANUAL;
        json entry{{"configuration", config_names[kind]},
                   {"build", variant_names[m.variant == VARIANT_OPTIMIZED ? 1 : 0]},
                   {"thread", m.thread},
                   {"pass", m.pass + 1},
                   {"kernel", m.kernel},
                   {"checksum", hex_double(m.checksum)},
                   {"expected", hex_double(m.expected)}};
        if (repetition > 0)
            entry["repetition"] = repetition;
        out.push_back(std::move(entry));
    }
}

json mismatches(const std::vector<checksum_mismatch>& list) {
    json out = json::array();
    add_mismatches(out, list, 0);
    return out;
}

json builds_of(const bench_results& results, const run_details* details,
               const std::vector<repetition>* runs) {
    json builds = json::array();
    for (int variant = 0; variant < VARIANT_COUNT; ++variant) {
        const build_result& build = results.build[variant];
        json b;
        b["build"] = variant_names[variant];
        b["score"] = number(build.score);
        if (runs != nullptr)
            b["score_spread"] = spread_of(build_score_series(*runs, variant));
        b["ratio"] = number(build.ratio);
        json configs = json::array();
        for (int kind = 0; kind < CONFIG_COUNT; ++kind) {
            if (build.config[kind].present)
                configs.push_back(configuration(build.config[kind], variant, kind, details, runs));
        }
        b["configurations"] = std::move(configs);
        builds.push_back(std::move(b));
    }
    return builds;
}

template <typename T>
json optional_value(const std::optional<T>& value) {
    return value.has_value() ? json(*value) : json(nullptr);
}

// The batch system's job, task and node; null outside a scheduler.
json scheduler_of(const scheduler_info& info) {
    if (info.system == "slurm") {
        return json{{"system", info.system},
                    {"job", optional_value(info.job_id)},
                    {"array_job", optional_value(info.array_job)},
                    {"array_task", optional_value(info.array_task)},
                    {"node", optional_value(info.node)}};
    }
    if (info.system == "kubernetes") {
        return json{{"system", info.system},
                    {"job", optional_value(info.job_name)},
                    {"index", optional_value(info.index)},
                    {"node", optional_value(info.node)},
                    {"pod", optional_value(info.pod)}};
    }
    return nullptr;
}

json validation_of(const validation_state& state) {
    return json{{"passed", state.failures.empty()},
                {"failures", mismatches(state.failures)},
                {"notes", mismatches(state.notes)}};
}

// Every repetition's checksums were validated: the run passed only if each
// one did, and the failures and notes of all are listed.
json validation_of(const std::vector<repetition>& runs) {
    bool passed = true;
    json failures = json::array();
    json notes = json::array();
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const validation_state& state = runs[r].details.validation;
        passed = passed && state.failures.empty();
        add_mismatches(failures, state.failures, r + 1);
        add_mismatches(notes, state.notes, r + 1);
    }
    return json{{"passed", passed}, {"failures", std::move(failures)}, {"notes", std::move(notes)}};
}

json repetitions_of(const std::vector<repetition>& runs) {
    json list = json::array();
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const repetition& one = runs[r];
        json entry;
        entry["repetition"] = r + 1;
        entry["overall_result"] = number(one.results.build[VARIANT_NON_OPTIMIZED].score);
        entry["validation"] = validation_of(one.details.validation);
        entry["builds"] = builds_of(one.results, &one.details, nullptr);
        list.push_back(std::move(entry));
    }
    return list;
}

}  // namespace

std::string format_json_report(const bench_results& results, const run_details* details,
                               const repeated_run* repeated) {
    const std::vector<repetition>* runs = repeated != nullptr ? &repeated->runs : nullptr;
    json j;
    j["schema"] = REPORT_SCHEMA;
    j["program"] = REPORT_PROGRAM;
    j["version"] = text_or_empty(results.version);
    j["compiler"] = text_or_empty(results.compiler);
    j["optimized_isa"] = details != nullptr && !details->optimized_isa.empty()
                             ? json(details->optimized_isa)
                             : json(nullptr);
    j["isa_levels"] = details != nullptr ? json(details->isa_levels) : json::array();
    j["cpu"] = trim_blanks(text_or_empty(results.cpu_name));
    j["os"] = details != nullptr ? details->os : std::string();
    j["host"] = details != nullptr && !details->host.empty() ? json(details->host) : json(nullptr);
    j["scheduler"] = details != nullptr ? scheduler_of(details->scheduler) : json(nullptr);
    j["logical_cores"] = results.logical_cores;
    j["cores_used"] = results.cores_used;
    j["date"] = bounded(results.date);
    j["date_utc"] = details != nullptr ? details->date_utc : std::string();
    j["comment"] = bounded(results.comment);
    const int mode =
        details != nullptr && details->mode >= 0 && details->mode <= 2 ? details->mode : MODE_FULL;
    j["mode"] = details != nullptr ? json(mode_names[mode]) : json(nullptr);
    j["time_per_kernel"] = details != nullptr ? number(details->time) : json(nullptr);
    j["overall_result"] = number(results.build[VARIANT_NON_OPTIMIZED].score);
    if (runs != nullptr)
        j["overall_spread"] = spread_of(build_score_series(*runs, VARIANT_NON_OPTIMIZED));
    j["overcommitted"] = details != nullptr && details->overcommitted;
    if (details != nullptr && details->placed_processors > 0) {
        j["topology"] = json{{"packages", details->packages},
                             {"physical_cores", details->physical_cores},
                             {"logical_processors", details->placed_processors}};
    } else {
        j["topology"] = nullptr;
    }

    j["builds"] = builds_of(results, details, runs);

    json validation;
    validation["passed"] = details != nullptr && details->validation.failures.empty();
    validation["failures"] =
        details != nullptr ? mismatches(details->validation.failures) : json::array();
    validation["notes"] =
        details != nullptr ? mismatches(details->validation.notes) : json::array();
    if (runs != nullptr)
        validation = validation_of(*runs);
    j["validation"] = std::move(validation);
    if (runs != nullptr) {
        j["repetition_count"] = runs->size();
        j["repeat_mode"] = repeated->automatic ? "auto" : "fixed";
        if (repeated->automatic)
            j["repeat_stop_reason"] = repeated->stop_reason;
        j["repetitions"] = repetitions_of(*runs);
    }

    // Bytes of the comment or the CPU name that are not UTF-8 become U+FFFD
    // rather than making the file invalid.
    return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

int write_json_report(const bench_results* results, const run_details* details,
                      const char* file_name, std::string* error) {
    if (results == nullptr) {
        if (error != nullptr)
            *error = "no results";
        return BENCH_ERR_NULL;
    }
    return file_status(
        write_file_safely(format_json_report(*results, details), name_or_empty(file_name)), error);
}
