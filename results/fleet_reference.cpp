// Writing and reading the fleet's reference. The reader is strict about every
// field the health check uses, so that a damaged or changed file fails with
// the place of the fault instead of judging a machine against wrong numbers;
// but a fault in one group costs only that group, so that one odd report in a
// fleet cannot blind the health check of every other machine.
#include "results/fleet_reference.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <tuple>

#include "results/json_fields.h"
#include "support/format.h"

namespace {

using failure = std::optional<std::string>;

// ------------------------------------------------------------------ writing

// The writer keeps the fields in the order written, for people reading the file.
using json = nlohmann::ordered_json;

// JSON has no NaN or infinity, so both become null. The overload below also turns an empty
// optional into null, and read_number takes null back as an empty value.
json number(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }
json number(const std::optional<double>& value) { return value ? number(*value) : json(nullptr); }

// Meant for texts and whole numbers. It does not look for NaN or infinity, so figures go through
// number instead.
template <typename T>
json or_null(const std::optional<T>& value) {
    return value ? json(*value) : json(nullptr);
}

// The key names here are a contract with read_group, read_score, read_kernel_medians and
// read_clock, which look them up by the same words; a key renamed on one side only makes groups
// fail or lose figures.
json group_json(const reference_group& g) {
    json out{{"cpu", g.cpu},
             {"logical_cores", g.logical_cores},
             {"cores_used", g.cores_used},
             {"mode", g.mode},
             {"time_per_kernel", number(g.time_per_kernel)},
             {"optimized_isa", or_null(g.optimized_isa)},
             {"version", g.version},
             {"count", g.count}};
    json scores = json::array();
    for (const reference_score& s : g.scores) {
        scores.push_back({{"build", or_null(s.build)},
                          {"configuration", or_null(s.configuration)},
                          {"median", number(s.median)},
                          {"mad", number(s.mad)},
                          {"minimum", number(s.minimum)},
                          {"maximum", number(s.maximum)},
                          {"p5", number(s.p5)},
                          {"p95", number(s.p95)}});
    }
    json kernels = json::array();
    for (const reference_kernels& k : g.kernel_medians) {
        json rates = json::array();
        // A rate that is not known is written as null, not dropped, because a rate is identified
        // only by its place in the list.
        for (const std::optional<double>& r : k.rates)
            rates.push_back(number(r));
        kernels.push_back(
            {{"build", k.build}, {"configuration", k.configuration}, {"rates", std::move(rates)}});
    }
    out["scores"] = std::move(scores);
    out["kernel_medians"] = std::move(kernels);
    // A group without a clock has no "clock_mhz" key at all, which read_clock takes as no clock.
    if (g.clock_median_mhz)
        out["clock_mhz"] = {{"median", number(g.clock_median_mhz)}, {"mad", number(g.clock_mad_mhz)}};
    return out;
}

// A flag carries only the fields that its has_ switches and filled optionals call for. So an
// absent key means that the field does not apply to this flag, while null means that it applies
// but its value is not known.
json flag_json(const reference_flag& f) {
    json out{{"kind", f.kind}, {"host", f.host}, {"group", or_null(f.group)}};
    if (!f.file.empty())
        out["file"] = f.file;
    if (f.has_score_fields) {
        out["build"] = or_null(f.build);
        out["configuration"] = or_null(f.configuration);
    }
    if (f.has_judgement) {
        out["score"] = number(f.score);
        out["median"] = number(f.median);
        out["z"] = number(f.z);
        out["deficit_percent"] = number(f.deficit_percent);
    }
    if (f.slowest_kernels)
        out["slowest_kernels"] = *f.slowest_kernels;
    if (f.cause)
        out["cause"] = *f.cause;
    if (f.has_processor) {
        out["processor"] = or_null(f.processor);
        out["thread"] = or_null(f.thread);
    }
    // When the flag also has a judgement, "score" was already written above; this sets the same
    // value again and the key keeps its first position.
    if (f.cv_percent) {
        out["score"] = number(f.score);
        out["cv_percent"] = number(f.cv_percent);
    }
    if (f.has_wrong) {
        out["level"] = or_null(f.level);
        out["kernel"] = f.kernel;
        out["pass"] = f.pass;
        out["repetition"] = or_null(f.repetition);
        // Empty where a screen could not recover the values.
        out["checksum"] = f.checksum.empty() ? json(nullptr) : json(f.checksum);
        out["expected"] = f.expected.empty() ? json(nullptr) : json(f.expected);
    }
    if (f.more_wrong)
        out["more_wrong_results"] = *f.more_wrong;
    if (f.has_screen) {
        json screen{{"status", f.screen_status},
                    {"line", f.screen_line},
                    {"interrupted", f.screen_interrupted}};
        // One known time is enough to write both keys; the other then reads null.
        if (f.elapsed_seconds || f.duration_seconds) {
            screen["elapsed_seconds"] = number(f.elapsed_seconds);
            screen["duration_seconds"] = number(f.duration_seconds);
        }
        // These fields describe a single miscompare, so a screen flag without one ends after its
        // status, line, interruption and times.
        if (f.has_miscompare) {
            screen["unresolved"] = f.unresolved;
            screen["package"] = or_null(f.package);
            screen["core"] = or_null(f.core);
            // This "thread" is the sibling field, not f.thread, which the flag itself may carry
            // under the same key one level up.
            screen["thread"] = or_null(f.sibling);
            screen["seed"] = or_null(f.seed);
            screen["round"] = or_null(f.round);
            screen["seconds_to_fail"] = number(f.seconds_to_fail);
            screen["xor_mask"] = f.xor_mask.empty() ? json(nullptr) : json(f.xor_mask);
            screen["reproduce"] = f.reproduce;
            screen["miscompares_on_processor"] = f.on_processor;
            screen["levels"] = f.levels;
        }
        out["screen"] = std::move(screen);
    }
    return out;
}

// ------------------------------------------------------------------ reading

using reading_json = nlohmann::json;

using results_json::kind_of;

// A number for a message: short, whatever its size.
std::string shown(const reading_json& value) {
    if (value.is_number())
        return format_text("%.6g", value.get<double>());
    return kind_of(value);
}

// "<place><key> is <what it is>; expected <what>", or "... is missing; ...".
std::string wrong(const reading_json& object, const std::string& place, const char* key,
                  const std::string& expected) {
    // Builds the message for a missing key as well as for a bad value. With place "groups[2]." and
    // key "count", a value of 0 gives "groups[2].count is 0; expected ...", so the place passed in
    // must already end in its dot.
    const auto found = object.find(key);
    const std::string is = found == object.end() ? "is missing" : "is " + shown(*found);
    return place + key + " " + is + "; expected " + expected;
}

// A missing key is a fault even when null is allowed, because the writer always writes these keys.
// On success with nullable false, out is sure to hold a text, which read_group relies on; on a
// fault out is left as it was.
failure read_text(const reading_json& object, const std::string& place, const char* key, bool nullable,
                  std::optional<std::string>& out) {
    const auto found = object.find(key);
    if (found != object.end() && found->is_string()) {
        out = found->get<std::string>();
        return std::nullopt;
    }
    if (nullable && found != object.end() && found->is_null()) {
        out.reset();
        return std::nullopt;
    }
    return wrong(object, place, key, nullable ? "a string or null" : "a string");
}

// A whole number from low to high. JSON has one kind of number, so 12.0 is
// twelve; 2.5, 1e15 beyond high, or a number too small to be anything but
// damage are refused.
failure read_whole(const reading_json& object, const std::string& place, const char* key,
                   std::int64_t low, std::int64_t high, std::int64_t& out) {
    const auto found = object.find(key);
    const std::string expected = format_text("a whole number from %lld to %lld",
                                             static_cast<long long>(low), static_cast<long long>(high));
    if (found == object.end() || !found->is_number())
        return wrong(object, place, key, expected);
    // The value is compared as a double and converted only after it passed, because converting a
    // double that does not fit the integer type is undefined. The range test is negated as a whole
    // so that a NaN would fail it too.
    const double value = found->get<double>();
    if (!(value >= static_cast<double>(low) && value <= static_cast<double>(high)) ||
        value != std::floor(value))
        return wrong(object, place, key, expected);
    out = static_cast<std::int64_t>(value);
    return std::nullopt;
}

// A number that may be null (the writer writes NaN and infinities as null),
// within [low, high] when it is a number.
failure read_number(const reading_json& object, const std::string& place, const char* key, double low,
                    double high, const char* expected, std::optional<double>& out) {
    // Null is accepted here and empties out, but a missing key is a fault. A caller that cannot do
    // without the number has to check for the empty result itself, as read_rule does.
    const auto found = object.find(key);
    if (found != object.end() && found->is_null()) {
        out.reset();
        return std::nullopt;
    }
    if (found == object.end() || !found->is_number())
        return wrong(object, place, key, expected);
    const double value = found->get<double>();
    if (!(value >= low && value <= high))
        return wrong(object, place, key, expected);
    out = value;
    return std::nullopt;
}

// A figure the check does not use: kept when it is a finite number.
std::optional<double> lenient_number(const reading_json& object, const char* key) {
    // Unlike read_number this never reports a fault: a missing key, a wrong type and a number that
    // is not finite all read as no value.
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    const double value = found->get<double>();
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// A missing key or a value of another type reads as an empty text, so a caller cannot tell either
// from a text that was empty in the file.
std::string lenient_text(const reading_json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A fault here refuses the whole file, since every group is judged by this one rule.
failure read_rule(const reading_json& document, reference_rule& out) {
    const auto rule = document.find("rule");
    if (rule == document.end() || !rule->is_object())
        return wrong(document, "", "rule", "an object with mad_k and min_deficit_percent");
    std::optional<double> mad_k, min_deficit;
    if (failure fault = read_number(*rule, "rule.", "mad_k", REFERENCE_MAD_K_MIN,
                                    REFERENCE_MAD_K_MAX, "a number from 0.1 to 1000", mad_k))
        return fault;
    if (failure fault = read_number(*rule, "rule.", "min_deficit_percent", 0, REFERENCE_DEFICIT_MAX,
                                    "a percentage from 0 to 99", min_deficit))
        return fault;
    // read_number lets null through, so both limits are checked once more before they are used.
    if (!mad_k || !min_deficit)
        return std::string("rule.mad_k and rule.min_deficit_percent are null; expected numbers");
    out.mad_k = *mad_k;
    out.min_deficit_percent = *min_deficit;
    // This limit is read leniently: when it is absent or no finite number, out keeps the value it
    // came with.
    if (const auto cv = lenient_number(*rule, "max_cv_percent"))
        out.max_cv_percent = *cv;
    // Written only since the minimum was stated; the fleet always applied it.
    if (rule->contains("min_group_size")) {
        // An absent key leaves the value out came with, but a key that is present must be right,
        // or the file is refused.
        if (failure fault = read_whole(*rule, "rule.", "min_group_size", 1,
                                       REFERENCE_GROUP_SIZE_MAX, out.min_group_size))
            return fault;
    }
    return std::nullopt;
}

// The build, the configuration, the median and the MAD are read strictly, and a fault in one of
// them costs the whole group. The other four figures are kept only if they can be read.
failure read_score(const reading_json& entry, const std::string& place, reference_score& out) {
    if (!entry.is_object())
        return place + " is " + kind_of(entry) + "; expected an object";
    const std::string at = place + ".";
    if (failure fault = read_text(entry, at, "build", true, out.build))
        return fault;
    if (failure fault = read_text(entry, at, "configuration", true, out.configuration))
        return fault;
    if (failure fault = read_number(entry, at, "median", REFERENCE_RATE_MIN, REFERENCE_RATE_MAX,
                                    "a rate from 1e-06 to 1e+12 MFLOPS, or null", out.median))
        return fault;
    // A MAD can never exceed the median of positive values: at least half of
    // them lie between 0 and the median.
    const double mad_max = out.median ? *out.median : REFERENCE_RATE_MAX;
    // With a median of 4000, a MAD of 4000 is accepted and one of 4000.5 is refused. Without a
    // median the highest allowed rate is the limit.
    if (failure fault = read_number(entry, at, "mad", 0, mad_max,
                                    "a number from 0 to the median, or null", out.mad))
        return fault;
    out.minimum = lenient_number(entry, "minimum");
    out.maximum = lenient_number(entry, "maximum");
    out.p5 = lenient_number(entry, "p5");
    out.p95 = lenient_number(entry, "p95");
    return std::nullopt;
}

// Returns nothing because damage here never costs the group: a missing list leaves the medians
// empty, and an entry that is no object is passed over.
void read_kernel_medians(const reading_json& entry, reference_group& out) {
    const auto list = entry.find("kernel_medians");
    if (list == entry.end() || !list->is_array())
        return;
    for (const reading_json& k : *list) {
        if (!k.is_object())
            continue;
        reference_kernels kernels;
        kernels.build = lenient_text(k, "build");
        kernels.configuration = lenient_text(k, "configuration");
        const auto rates = k.find("rates");
        if (rates != k.end() && rates->is_array()) {
            for (const reading_json& r : *rates) {
                // An unreadable rate still takes its place as an empty value. Skipping it would
                // move every later rate to the wrong kernel.
                kernels.rates.push_back(r.is_number() && std::isfinite(r.get<double>())
                                            ? std::optional<double>(r.get<double>())
                                            : std::nullopt);
            }
        }
        out.kernel_medians.push_back(std::move(kernels));
    }
}

// The group's clock, when it has one that is well formed: a median within
// the limits and a MAD from 0 to the median (or none). Anything else leaves
// both empty, so that a damaged clock can never make a processor slow.
void read_clock(const reading_json& entry, reference_group& out) {
    const auto clock = entry.find("clock_mhz");
    if (clock == entry.end() || !clock->is_object())
        return;
    const std::optional<double> median = lenient_number(*clock, "median");
    // A MAD that is missing or not a number reads as none and the median is still kept. A MAD that
    // is a number but negative or above the median drops both.
    const std::optional<double> mad = lenient_number(*clock, "mad");
    if (!median || !(*median >= REFERENCE_CLOCK_MIN && *median <= REFERENCE_CLOCK_MAX))
        return;
    if (mad && !(*mad >= 0 && *mad <= *median))
        return;
    // Both fields are set only here, after every test, so a refused clock leaves no half of itself
    // in the group.
    out.clock_median_mhz = median;
    out.clock_mad_mhz = mad;
}

// Reads the fields that decide a match or a judgement first and stops at the first fault. The
// group may then be half filled, so the caller must drop it, as read_fleet_reference does.
failure read_group(const reading_json& entry, const std::string& place, reference_group& out) {
    if (!entry.is_object())
        return place + " is " + kind_of(entry) + "; expected an object";
    const std::string at = place + ".";
    std::optional<std::string> cpu;
    if (failure fault = read_text(entry, at, "cpu", false, cpu))
        return fault;
    // The text is present because null was not allowed. It is trimmed here since
    // find_reference_group compares it with a trimmed machine name, and blanks around one of them
    // would hide the match.
    out.cpu = trim_blanks(*cpu);
    // Both core counts may run from 1 to 1048576 (1 << 20).
    if (failure fault = read_whole(entry, at, "logical_cores", 1, 1 << 20, out.logical_cores))
        return fault;
    if (failure fault = read_whole(entry, at, "cores_used", 1, 1 << 20, out.cores_used))
        return fault;
    if (failure fault = read_text(entry, at, "optimized_isa", true, out.optimized_isa))
        return fault;
    if (failure fault = read_whole(entry, at, "count", 1, REFERENCE_GROUP_SIZE_MAX, out.count))
        return fault;
    const auto scores = entry.find("scores");
    if (scores == entry.end() || !scores->is_array())
        return wrong(entry, at, "scores", "a list");
    // An empty list is accepted; find_reference_score then finds nothing in the group.
    for (std::size_t i = 0; i < scores->size(); ++i) {
        // The new score is added first and filled in place. The index goes into the place text, so
        // a fault reads like "groups[0].scores[2].median is ...".
        if (failure fault = read_score((*scores)[i], at + "scores[" + std::to_string(i) + "]",
                                       out.scores.emplace_back()))
            return fault;
    }
    // From here on nothing can fail the group; what cannot be read stays empty.
    out.mode = lenient_text(entry, "mode");
    out.version = lenient_text(entry, "version");
    out.time_per_kernel = lenient_number(entry, "time_per_kernel");
    read_kernel_medians(entry, out);
    read_clock(entry, out);
    return std::nullopt;
}

// What can be read of a broken group's identity.
skipped_reference_group identity_of(const reading_json& entry, std::size_t index, std::string reason) {
    // Each part of the identity is read on its own, so one damaged field does not hide the others.
    // A part left unset counts as unknown, and could_be_machines does not rule out a machine by
    // it.
    skipped_reference_group skipped;
    skipped.index = index;
    skipped.reason = std::move(reason);
    if (!entry.is_object())
        return skipped;
    const auto cpu = entry.find("cpu");
    if (cpu != entry.end() && cpu->is_string())
        skipped.cpu = trim_blanks(cpu->get<std::string>());
    // The count is kept as a double and not converted, so even a number far beyond any integer
    // type can be stored and compared.
    const auto cores = entry.find("logical_cores");
    // A count that is no whole number says nothing of which machine it was.
    if (cores != entry.end() && cores->is_number() &&
        cores->get<double>() == std::floor(cores->get<double>()))
        skipped.logical_cores = cores->get<double>();
    const auto isa = entry.find("optimized_isa");
    if (isa != entry.end() && (isa->is_string() || isa->is_null())) {
        // Null is a valid answer here, meaning a group without a level. The mark tells that case
        // from a level that could not be read, since optimized_isa is empty in both.
        skipped.isa_known = true;
        if (isa->is_string())
            skipped.optimized_isa = isa->get<std::string>();
    }
    return skipped;
}

// The file's own marks: written by kestrival-fleet, in a schema this reader knows.
failure read_marks(const reading_json& document) {
    // The checks go from general to particular: an object, then the right program, then the
    // schema. A file from elsewhere is thus told that it is the wrong kind of file and not that
    // its schema is odd.
    if (!document.is_object())
        return std::string("the file is ") + kind_of(document) +
               "; expected an object written by kestrival-fleet --export-json";
    const auto program = document.find("program");
    if (program == document.end() || !program->is_string() || *program != FLEET_REFERENCE_PROGRAM)
        return std::string("program is not \"") + FLEET_REFERENCE_PROGRAM +
               "\"; expected a reference written by kestrival-fleet --export-json";
    const auto schema = document.find("schema");
    // Only a number written as an integer will do, so 1.0 is refused here although read_whole
    // would take it.
    if (schema == document.end() || !schema->is_number_integer() || schema->get<std::int64_t>() < 1)
        return wrong(document, "", "schema", "a whole number of 1 or more");
    // Schemas from 1 up to the known one are read; a later one may have changed what its fields
    // mean, so it is refused outright.
    if (schema->get<std::int64_t>() > FLEET_REFERENCE_SCHEMA)
        return "schema " + std::to_string(schema->get<std::int64_t>()) +
               " is newer than this program reads (" + std::to_string(FLEET_REFERENCE_SCHEMA) + ")";
    return std::nullopt;
}

}  // namespace

// read_fleet_reference takes back the rule, the version and the groups. The flags, the number of
// reports and the skipped files are written for other readers and are not restored by it.
std::string write_fleet_reference(const fleet_reference& reference) {
    const reference_rule& rule = reference.rule;
    json out{{"schema", FLEET_REFERENCE_SCHEMA},
             {"program", FLEET_REFERENCE_PROGRAM},
             {"version", reference.version},
             {"rule",
              {{"mad_k", rule.mad_k},
               {"min_deficit_percent", rule.min_deficit_percent},
               {"max_cv_percent", rule.max_cv_percent},
               {"min_group_size", rule.min_group_size}}},
             {"reports_read", reference.reports_read},
             {"skipped_files", reference.skipped_files}};
    json groups = json::array();
    for (const reference_group& g : reference.groups)
        groups.push_back(group_json(g));
    out["groups"] = std::move(groups);
    json flags = json::array();
    for (const reference_flag& f : reference.flags)
        flags.push_back(flag_json(f));
    out["flags"] = std::move(flags);
    // Names come from reports and file systems: replace, never fail, on bad UTF-8.
    return out.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// There are two depths of failure. A fault in the marks, the rule or the list of groups sets error
// and leaves reference empty; a fault inside one group only adds that group to skipped, and
// reading goes on.
reference_reading read_fleet_reference(const std::string& text) {
    reference_reading reading;
    // The last argument turns off exceptions: text that is not JSON comes back as a discarded
    // value, which is tested next.
    const reading_json document = reading_json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        reading.error = "not JSON";
        return reading;
    }
    fleet_reference reference;
    // The first fault wins and the later checks are skipped, so the message names the earliest
    // problem.
    failure fault = read_marks(document);
    if (!fault)
        fault = read_rule(document, reference.rule);
    const auto groups = document.is_object() ? document.find("groups") : document.end();
    if (!fault && (groups == document.end() || !groups->is_array()))
        fault = wrong(document, "", "groups", "a list");
    // Past this point groups is known to be a list, which the loop below relies on.
    if (fault) {
        reading.error = *fault;
        return reading;
    }
    reference.version = lenient_text(document, "version");
    for (std::size_t i = 0; i < groups->size(); ++i) {
        // A fresh group for each entry keeps the fields of a broken one from leaking into the
        // next.
        reference_group group;
        if (failure broken = read_group((*groups)[i], "groups[" + std::to_string(i) + "]", group))
            reading.skipped.push_back(identity_of((*groups)[i], i, *broken));
        else
            reference.groups.push_back(std::move(group));
    }
    // Reached even when every group was skipped, so a caller can get a reference with no groups;
    // skipped then holds the reasons.
    reading.reference = std::move(reference);
    return reading;
}

// Only spaces and tabs are removed, and only at the ends. A text of blanks alone gives an empty
// one.
std::string trim_blanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    const std::size_t last = text.find_last_not_of(" \t");
    // For "  abc " first is 2 and last is 4, so 3 characters are taken from position 2. last
    // cannot be npos, because first already found a character that is not blank.
    return text.substr(first, last - first + 1);
}

// Returns an index into reference.groups, or nothing when no group fits. The index holds only as
// long as that list is not changed.
std::optional<std::size_t> find_reference_group(const fleet_reference& reference,
                                                const machine_key& machine) {
    const std::string cpu = trim_blanks(machine.cpu);
    std::optional<std::size_t> best;
    // Better is greater: the group measured the machine's every core, then
    // has more reports; a tie keeps the earlier group.
    const auto rank = [](const reference_group& g) {
        // Tuples compare from the left and true is greater than false, so a group that used all
        // its cores with 3 reports beats one that used half of them with 50.
        return std::make_tuple(g.cores_used == g.logical_cores, g.count);
    };
    for (std::size_t i = 0; i < reference.groups.size(); ++i) {
        const reference_group& group = reference.groups[i];
        // All three parts must be equal. A group without a level therefore never serves a machine
        // that has one.
        if (group.cpu != cpu || group.logical_cores != machine.logical_cores ||
            group.optimized_isa != machine.isa)
            continue;
        if (!best || rank(group) > rank(reference.groups[*best]))
            best = i;
    }
    return best;
}

// Answers whether a skipped group may have been the one for this machine, so that its absence can
// be explained. Only a part that is known and different says no: if just a count of 16 could be
// read, every machine with 16 logical cores could be meant, and for an entry that was no object
// any machine could.
bool could_be_machines(const skipped_reference_group& group, const machine_key& machine) {
    if (group.cpu && *group.cpu != trim_blanks(machine.cpu))
        return false;
    if (group.logical_cores && *group.logical_cores != static_cast<double>(machine.logical_cores))
        return false;
    if (group.isa_known && group.optimized_isa != machine.isa)
        return false;
    return true;
}

// The result points into group.scores, so it must not outlive the group or a change to that list.
// With duplicates the first entry wins. An entry whose build or configuration is null never
// matches, as an empty optional differs from every text.
const reference_score* find_reference_score(const reference_group& group, const std::string& build,
                                            const std::string& configuration) {
    for (const reference_score& score : group.scores) {
        if (score.build == build && score.configuration == configuration)
            return &score;
    }
    return nullptr;
}
