/*
 * Turns the outcome of a processor screen into its JSON report and builds the command line that
 * repeats one case. The report opens with identity fields copied from the ordinary JSON report of
 * a run record, followed by the mode, the validation and the screen part; the JSON type keeps that
 * order. Failures and unresolved cases go through one entry builder, which also asks for the
 * command line, so both lists have the same layout.
 */
#include "report/screen_report.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "report/report.h"

namespace {

using json = nlohmann::ordered_json;

// The fields that say which program wrote the report, on which machine and
// when: the same as in every other kestrival report.
constexpr const char* IDENTITY[] = {"schema",  "program",       "version", "compiler",
                                    "isa_levels", "cpu",         "os",      "host",
                                    "scheduler", "logical_cores", "date",   "date_utc",
                                    "comment", "topology"};

// Hexadecimal digits give a finite double exactly, so two values that differ only in their last
// bit still read differently. The result goes into the report as a string, since JSON numbers have
// no such notation.
std::string hex_float(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%a", v);
    return text;
}

// Copying the bytes is the defined way to see a double's bit pattern; reading it through a cast
// pointer would break the language's aliasing rules.
std::uint64_t bits_of(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

json optional_number(const std::optional<std::int32_t>& v) {
    return v ? json(*v) : json(nullptr);
}

json failure_entry(const screen_failure& f) {
    json e;
    e["processor"] = optional_number(f.processor);
    e["package"] = optional_number(f.package);
    e["core"] = optional_number(f.core);
    e["thread"] = optional_number(f.thread);
    e["isa"] = f.isa;
    e["kernel"] = f.kernel;
    e["pass"] = f.pass;
    e["seed"] = f.seed;
    e["round"] = f.round;
    e["repetition"] = f.repetition;
    e["seconds_to_fail"] = f.seconds_to_fail;
    e["expected"] = f.expected ? json(hex_float(*f.expected)) : json(nullptr);
    e["actual"] = f.actual ? json(hex_float(*f.actual)) : json(nullptr);
    if (f.expected && f.actual) {
        char mask[24];
        // Each set bit marks a place where the two values differ: 1.0 against 1.5 gives
        // 0x0008000000000000. The zero padding keeps all 16 digits, so masks line up when
        // compared.
        std::snprintf(mask, sizeof mask, "0x%016" PRIx64, bits_of(*f.expected) ^ bits_of(*f.actual));
        e["xor_mask"] = mask;
    } else {
        e["xor_mask"] = nullptr;
    }
    e["reproduce"] = screen_reproduce_line(f);
    // Without a single processor to blame, the entry lists those that took part in the
    // disagreement.
    if (!f.processor)
        e["processors_disagreeing"] = f.involved;
    return e;
}

}  // namespace

// A failure tied to one processor names that one; otherwise all involved ones are joined by
// commas, so 2 and 5 become "--processors 2,5".
std::string screen_reproduce_line(const screen_failure& f) {
    std::string processors;
    if (f.processor) {
        processors = std::to_string(*f.processor);
    } else {
        for (std::int32_t p : f.involved) {
            if (!processors.empty())
                processors += ',';
            processors += std::to_string(p);
        }
    }
    std::string line = std::string("kestrival --screen --seed ") + std::to_string(f.seed) +
                       " --round " + std::to_string(f.round) + " --processors " + processors;
    // The level is named only when it is not "auto", which stands for leaving the option out.
    if (f.isa != "auto")
        line += " --isa " + f.isa;
    return line + " --kernel " + std::to_string(f.kernel) + " --duration 60s";
}

std::string format_screen_json_report(const run_record& identity, const screen_outcome& o,
                                      const screen_verdict& verdict) {
    // The identity fields are taken from the finished JSON report by parsing it back, so their
    // names and values cannot drift from those of a run's report. A field that report lacks is
    // left out here too.
    const json whole = json::parse(format_json_report(identity));
    json report;
    for (const char* key : IDENTITY)
        if (whole.contains(key))
            report[key] = whole[key];
    report["mode"] = "Screen";
    // A screen passes only when it compared something and nothing stood in the way: zero
    // repetitions, an error, an unresolved case or a thread that did not start each make it false,
    // even with no failure counted. The two lists below stay empty, as the cases are written under
    // "screen".
    const bool passed = o.failure_count == 0 && o.unresolved.empty() && o.error.empty() &&
                        o.threads_not_started == 0 && o.repetitions > 0;
    report["validation"] = json{{"passed", passed}, {"failures", json::array()},
                                {"notes", json::array()}};
    json s;
    s["seed"] = o.seed;
    s["duration_seconds"] = o.duration;
    s["elapsed_seconds"] = o.elapsed;
    s["interrupted"] = o.interrupted;
    s["levels"] = o.levels;
    s["processors"] = o.processors;
    s["kernels"] = o.kernels;
    s["rounds_completed"] = o.rounds_completed;
    s["repetitions_checked"] = o.repetitions;
    s["verdict"] = json{
        {"status", verdict.status}, {"exit_status", verdict.exit_status}, {"line", verdict.line}};
    s["failure_count"] = o.failure_count;
    json failures = json::array();
    for (const screen_failure& f : o.failures)
        failures.push_back(failure_entry(f));
    s["failures"] = std::move(failures);
    json unresolved = json::array();
    for (const screen_failure& f : o.unresolved)
        unresolved.push_back(failure_entry(f));
    s["unresolved"] = std::move(unresolved);
    report["screen"] = std::move(s);
    // The replace handler puts a substitute character where a text is not valid UTF-8; the default
    // handler would throw and lose the whole report.
    return report.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
