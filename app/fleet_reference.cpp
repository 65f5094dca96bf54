// Reading the fleet's reference. Strict about every field the check uses, so
// that a damaged or changed file fails with the place of the fault instead of
// judging a machine against wrong numbers; fields it does not use are ignored.
#include "app/fleet_reference.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <tuple>

using nlohmann::json;

namespace {

using failure = std::optional<std::string>;

// Compared with the file's "program" member as a whole string, so a different case or an added
// blank is refused.
constexpr char FLEET_PROGRAM[] = "kestrival-fleet";
// The highest schema read_marks lets through. Its refusal text spells the number out as "(1)", so
// the two have to change together.
constexpr std::int64_t FLEET_SCHEMA = 1;

// Each answer carries its article so that wrong() and the callers can put it straight after "is".
// The default branch takes the signed, unsigned and floating-point types together, which is why
// 2.5 in a whole-number field is reported as "a number".
const char* kind_of(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "a boolean";
        case json::value_t::string:
            return "a string";
        case json::value_t::array:
            return "a list";
        case json::value_t::object:
            return "an object";
        default:
            return "a number";
    }
}

// "<place> is <what it is>; expected <what>", or "... is missing; ...".
std::string wrong(const json& object, const std::string& place, const char* key,
                  const std::string& expected) {
    // With place "groups[2]." and key "count", a string there gives "groups[2].count is a string;
    // expected a whole number", and an absent key gives "groups[2].count is missing; expected a
    // whole number".
    const auto found = object.find(key);
    const std::string is = found == object.end() ? "missing" : std::string("is ") + kind_of(*found);
    return place + key + (found == object.end() ? " is " : " ") + is + "; expected " + expected;
}

// nullable excuses an explicit null only: an absent key is a fault either way, so a dropped field
// cannot pass for an empty one. On a fault out keeps what it held.
failure read_text(const json& object, const std::string& place, const char* key, bool nullable,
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

failure read_whole(const json& object, const std::string& place, const char* key,
                   std::int64_t& out) {
    const auto found = object.find(key);
    // The test goes by how the number is written: 8 passes, while 8.0 is parsed as floating point
    // and refused.
    if (found == object.end() || !found->is_number_integer())
        return wrong(object, place, key, "a whole number");
    out = found->get<std::int64_t>();
    return std::nullopt;
}

// A number that may be null (the export writes NaN and infinities as null).
failure read_number(const json& object, const std::string& place, const char* key,
                    std::optional<double>& out) {
    // Null has to be told from absent: null succeeds with an empty out, and an absent key falls
    // through to the fault below.
    const auto found = object.find(key);
    if (found != object.end() && found->is_null()) {
        out.reset();
        return std::nullopt;
    }
    if (found == object.end() || !found->is_number())
        return wrong(object, place, key, "a number or null");
    out = found->get<double>();
    return std::nullopt;
}

failure read_rule(const json& document, fleet_rule& out) {
    const auto rule = document.find("rule");
    if (rule == document.end() || !rule->is_object())
        return wrong(document, "", "rule", "an object with mad_k and min_deficit_percent");
    std::optional<double> mad_k, min_deficit;
    if (failure fault = read_number(*rule, "rule.", "mad_k", mad_k))
        return fault;
    if (failure fault = read_number(*rule, "rule.", "min_deficit_percent", min_deficit))
        return fault;
    // read_number accepts null, so an empty value has to be refused here, before it is
    // dereferenced. Zero is allowed for both. Writing the range as !(x >= 0) would refuse a NaN
    // too, which x < 0 would let through.
    if (!mad_k || !(*mad_k >= 0) || !min_deficit || !(*min_deficit >= 0))
        return std::string("rule.mad_k and rule.min_deficit_percent must be numbers of 0 or more");
    out = fleet_rule{*mad_k, *min_deficit};
    return std::nullopt;
}

// place names the entry, such as "groups[0].scores[3]", and the dot added to it makes a fault read
// "groups[0].scores[3].median is missing; ...".
failure read_score(const json& entry, const std::string& place, fleet_score& out) {
    if (!entry.is_object())
        return place + " is " + kind_of(entry) + "; expected an object";
    const std::string at = place + ".";
    if (failure fault = read_text(entry, at, "build", true, out.build))
        return fault;
    if (failure fault = read_text(entry, at, "configuration", true, out.configuration))
        return fault;
    if (failure fault = read_number(entry, at, "median", out.median))
        return fault;
    return read_number(entry, at, "mad", out.mad);
}

failure read_group(const json& entry, const std::string& place, fleet_group& out) {
    if (!entry.is_object())
        return place + " is " + kind_of(entry) + "; expected an object";
    const std::string at = place + ".";
    std::optional<std::string> cpu;
    if (failure fault = read_text(entry, at, "cpu", false, cpu))
        return fault;
    // Dereferencing is sound because read_text was called with nullable false, so success means
    // cpu holds a string. find_fleet_group compares this field as it stands and relies on the
    // trimming done here.
    out.cpu = trim_blanks(*cpu);
    if (failure fault = read_whole(entry, at, "logical_cores", out.logical_cores))
        return fault;
    if (failure fault = read_whole(entry, at, "cores_used", out.cores_used))
        return fault;
    if (failure fault = read_text(entry, at, "optimized_isa", true, out.optimized_isa))
        return fault;
    if (failure fault = read_whole(entry, at, "count", out.count))
        return fault;
    const auto scores = entry.find("scores");
    if (scores == entry.end() || !scores->is_array())
        return wrong(entry, at, "scores", "a list");
    // Each entry is appended first and filled in place, so a fault leaves a partly read one at the
    // end of the list; read_fleet_reference then returns nothing of what was read. An empty list
    // is accepted.
    for (std::size_t i = 0; i < scores->size(); ++i) {
        if (failure fault = read_score((*scores)[i], at + "scores[" + std::to_string(i) + "]",
                                       out.scores.emplace_back()))
            return fault;
    }
    return std::nullopt;
}

// The file's own marks: written by kestrival-fleet, in a schema this reader knows.
failure read_marks(const json& document) {
    if (!document.is_object())
        return std::string("the file is ") + kind_of(document) +
               "; expected an object written by kestrival-fleet --export-json";
    const auto program = document.find("program");
    if (program == document.end() || !program->is_string() || *program != FLEET_PROGRAM)
        return std::string("program is not \"") + FLEET_PROGRAM +
               "\"; expected a reference written by kestrival-fleet --export-json";
    const auto schema = document.find("schema");
    // The type is tested before get, and the order of the conditions keeps an absent member from
    // being dereferenced.
    if (schema == document.end() || !schema->is_number_integer() || schema->get<std::int64_t>() < 1)
        return wrong(document, "", "schema", "a whole number of 1 or more");
    if (schema->get<std::int64_t>() > FLEET_SCHEMA)
        return "schema " + std::to_string(schema->get<std::int64_t>()) +
               " is newer than this program reads (1)";
    return std::nullopt;
}

}  // namespace

std::string trim_blanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    // Reached for empty text as well as for text of blanks alone. Past this point a character to
    // keep exists, so the search from the end finds one too: "  ab " gives first 2, last 3 and a
    // length of 2.
    if (first == std::string::npos)
        return "";
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::optional<fleet_reference> read_fleet_reference(const std::string& text, std::string* error) {
    // The false turns exceptions off: malformed text comes back as a discarded value, tested next.
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        *error = "not JSON";
        return std::nullopt;
    }
    fleet_reference reference;
    // The first fault wins: each later step runs only while fault is empty, so the message names
    // the earliest problem met.
    failure fault = read_marks(document);
    if (!fault)
        fault = read_rule(document, reference.rule);
    // This runs even after a fault, when the document may not be an object. The iterator is
    // dereferenced only while fault is empty, which read_marks rules out for anything but an
    // object.
    const auto groups = document.is_object() ? document.find("groups") : document.end();
    if (!fault && (groups == document.end() || !groups->is_array()))
        fault = wrong(document, "", "groups", "a list");
    for (std::size_t i = 0; !fault && i < groups->size(); ++i) {
        fault = read_group((*groups)[i], "groups[" + std::to_string(i) + "]",
                           reference.groups.emplace_back());
    }
    if (fault) {
        *error = *fault;
        return std::nullopt;
    }
    return reference;
}

std::optional<std::size_t> find_fleet_group(const fleet_reference& reference,
                                            const machine_key& machine) {
    const std::string cpu = trim_blanks(machine.cpu);
    std::optional<std::size_t> best;
    // Better is greater: the group measured the machine's every core, then
    // has more reports; a tie keeps the earlier group.
    const auto rank = [](const fleet_group& g) {
        // Tuples compare left to right and true is above false, so a group with 64 of 64 cores
        // used and 3 reports beats one with 32 of 64 and 40 reports.
        return std::make_tuple(g.cores_used == g.logical_cores, g.count);
    };
    for (std::size_t i = 0; i < reference.groups.size(); ++i) {
        const fleet_group& group = reference.groups[i];
        // Two empty levels count as equal, so a machine without levels matches only groups whose
        // optimized_isa is null.
        if (group.cpu != cpu || group.logical_cores != machine.logical_cores ||
            group.optimized_isa != machine.isa)
            continue;
        if (!best || rank(group) > rank(reference.groups[*best]))
            best = i;
    }
    return best;
}

// The pointer refers into group.scores and lasts only as long as that list is unchanged.
const fleet_score* find_fleet_score(const fleet_group& group, const std::string& build,
                                    const std::string& configuration) {
    for (const fleet_score& score : group.scores) {
        // An empty optional equals no string, so the overall result, whose build and configuration
        // are null, is never returned, even for empty names.
        if (score.build == build && score.configuration == configuration)
            return &score;
    }
    return nullptr;
}
