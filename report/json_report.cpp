#include <nlohmann/json.hpp>

#include "report/report.h"

#include <cmath>

#include "report/report_internal.h"
#include "stats/stats.h"
#include "support/report_schema.h"

namespace {

using json = nlohmann::ordered_json;

json number(double value) {
    return std::isfinite(value) ? json(value) : json(nullptr);
}

json optional_number(const std::optional<double>& value) {
    return value ? number(*value) : json(nullptr);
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
// task, or for a slot filled as a copy of another the task of the one it
// copies (copy_source).
const task_detail* task_of(const run_details* details, int variant, int kind) {
    if (details == nullptr)
        return nullptr;
    for (const task_detail& task : details->tasks) {
        if (task.variant == variant && task.kind == kind)
            return &task;
    }
    return nullptr;
}

json rates_of(const double (&rate)[KERNEL_COUNT]) {
    json list = json::array();
    for (double r : rate)
        list.push_back(number(r));
    return list;
}

// The spread of one result over the repetitions.
json spread_of(const stats::spread& s) {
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

// A thread's probe readings at both ends: {"start": ..., "end": ...}, each
// null where that probe gave nothing; null when neither did.
template <typename Field>
json ends_of(const thread_detail& t, Field field) {
    if (!t.clock_start && !t.clock_end)
        return nullptr;
    const auto one = [&](const std::optional<platform::clock_reading>& r) {
        return r ? number((*r).*field) : json(nullptr);
    };
    return json{{"start", one(t.clock_start)}, {"end", one(t.clock_end)}};
}

// Whether every probe the thread made passed its self-check; null without one.
json clock_trusted(const thread_detail& t) {
    if (!t.clock_start && !t.clock_end)
        return nullptr;
    return (!t.clock_start || t.clock_start->trusted) && (!t.clock_end || t.clock_end->trusted);
}

json task_clock_of(const std::optional<task_clock>& clock) {
    if (!clock)
        return nullptr;
    return json{{"median", number(clock->median_mhz)},
                {"start", number(clock->start_mhz)},
                {"end", number(clock->end_mhz)},
                {"drop", number(clock->drop)},
                {"threads", clock->threads}};
}

int started_threads(const task_detail& task) {
    int started = 0;
    for (const thread_detail& t : task.thread)
        started += t.started ? 1 : 0;
    return started;
}

// spreads: those the entries gain; null for none.
json configuration(const config_result& slot, int variant, int kind, const run_details* details,
                   const run_spreads* spreads) {
    const int origin = details != nullptr ? copy_source(*details, variant, kind) : kind;
    const task_detail* task = task_of(details, variant, origin);
    json c;
    c["configuration"] = config_names[kind];
    c["threads"] = task != nullptr ? json(task->threads) : json(nullptr);
    c["time_per_kernel"] = task != nullptr ? number(task->time) : json(nullptr);
    c["wall_seconds"] = task != nullptr ? number(task->wall_seconds) : json(nullptr);
    c["copy_of"] = origin != kind ? json(config_names[origin]) : json(nullptr);
    c["score"] = number(slot.score);
    if (spreads != nullptr)
        c["score_spread"] = spread_of(spreads->config[variant][kind]);
    c["mp_ratio"] = number(slot.mp_ratio);
    c["statistics"] = json{{"maximum", number(slot.maximum)},
                           {"average", number(slot.average)},
                           {"geometric", number(slot.geometric)},
                           {"harmonic", number(slot.harmonic)},
                           {"minimum", number(slot.minimum)}};
    const std::optional<task_clock> clock =
        task != nullptr ? clock_of(*task) : std::optional<task_clock>();
    c["clock_mhz"] = task_clock_of(clock);
    // The cycles the rate was made in: the task's median clock on each of its
    // threads, so that a rate summed over threads is per thread's cycle.
    const double cycles_mhz = clock ? clock->median_mhz * started_threads(*task) : 0.0;
    json kernels = json::array();
    for (int k = 1; k <= KERNEL_COUNT; ++k) {
        json entry{{"kernel", k}, {"title", kernel_titles[k]}, {"rate", number(slot.rate[k - 1])}};
        if (spreads != nullptr)
            entry["spread"] = spread_of(spreads->kernel[variant][kind][k - 1]);
        entry["flops_per_cycle"] =
            cycles_mhz > 0 ? number(slot.rate[k - 1] / cycles_mhz) : json(nullptr);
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
                     {"rates", rates_of(t.rate)},
                     {"cpu_share", optional_number(cpu_share(t))},
                     {"steal_share", optional_number(steal_share(t))},
                     {"clock_mhz", ends_of(t, &platform::clock_reading::mhz)},
                     {"fp_add_cycles", ends_of(t, &platform::clock_reading::fp_add_cycles)},
                     {"clock_trusted", clock_trusted(t)}});
        }
    }
    c["per_thread"] = std::move(threads);
    return c;
}

// An entry names its repetition when it has one (a repeated run's merged list).
json mismatches(const std::vector<checksum_mismatch>& list) {
    json out = json::array();
    for (const checksum_mismatch& m : list) {
        json entry{{"configuration", config_name(m.kind)},
                   {"build", variant_name(m.variant)},
                   {"thread", m.thread},
                   {"pass", m.pass + 1},
                   {"kernel", m.kernel},
                   {"checksum", hex_double(m.checksum)},
                   {"expected", hex_double(m.expected)}};
        if (m.repetition > 0)
            entry["repetition"] = m.repetition;
        out.push_back(std::move(entry));
    }
    return out;
}

json builds_of(const bench_results& results, const run_details* details,
               const run_spreads* spreads) {
    json builds = json::array();
    for (int variant = 0; variant < VARIANT_COUNT; ++variant) {
        const build_result& build = results.build[variant];
        json b;
        b["build"] = variant_names[variant];
        b["score"] = number(build.score);
        if (spreads != nullptr)
            b["score_spread"] = spread_of(spreads->build[variant]);
        b["ratio"] = number(build.ratio);
        json configs = json::array();
        for (int kind = 0; kind < CONFIG_COUNT; ++kind) {
            if (build.config[kind].present)
                configs.push_back(configuration(build.config[kind], variant, kind, details, spreads));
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

// passed: whether the list of failures, empty or not, speaks for a run.
json validation_of(const validation_state& state, bool passed = true) {
    return json{{"passed", passed && state.failures.empty()},
                {"failures", mismatches(state.failures)},
                {"notes", mismatches(state.notes)}};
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

// The run's identity and settings: the fields before the results.
void add_identity(json& j, const bench_results& results, const run_details* details) {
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
    j["mode"] = details != nullptr ? json(mode_name(details->mode)) : json(nullptr);
    j["time_per_kernel"] = details != nullptr ? number(details->time) : json(nullptr);
}

json topology_of(const run_details* details) {
    if (details == nullptr || details->placed_processors <= 0)
        return nullptr;
    return json{{"packages", details->packages},
                {"physical_cores", details->physical_cores},
                {"logical_processors", details->placed_processors}};
}

// What a repeated run adds at the end: how it repeated, whether an interrupt
// cut it short, and every repetition's own results.
void add_repetitions(json& j, const run_record& record) {
    j["repetition_count"] = record.runs.size();
    j["repeat_mode"] = record.automatic ? "auto" : "fixed";
    if (record.automatic && !record.stop.reason.empty())
        j["repeat_stop_reason"] = record.stop.reason;
    if (record.interrupted) {
        j["interrupted"] = true;
        j["repetitions_requested"] =
            record.requested > 0 ? json(record.requested) : json(nullptr);
        j["repetitions_completed"] = record.runs.size();
    }
    j["repetitions"] = repetitions_of(record.runs);
}

}  // namespace

std::string format_json_report(const run_record& record) {
    const run_details* details = record.has_details ? &record.details : nullptr;
    const run_spreads* spreads = record.repeated ? &record.spreads : nullptr;
    const bench_results& results = record.results;
    json j;
    add_identity(j, results, details);
    j["overall_result"] = number(results.build[VARIANT_NON_OPTIMIZED].score);
    if (spreads != nullptr)
        j["overall_spread"] = spread_of(spreads->overall);
    j["overcommitted"] = details != nullptr && details->overcommitted;
    j["topology"] = topology_of(details);
    j["builds"] = builds_of(results, details, spreads);
    // A single run without details has no validation to vouch for it.
    j["validation"] = validation_of(record.validation, record.repeated || details != nullptr);
    if (record.repeated)
        add_repetitions(j, record);
    // Bytes of the comment or the CPU name that are not UTF-8 become U+FFFD
    // rather than making the file invalid.
    return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
