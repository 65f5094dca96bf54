// Reading a kestrival JSON report into a run_report record. The reader is
// strict about the parts it compares (their types, kernel numbers, names that
// appear twice) so that a damaged report fails with the place of the fault
// instead of showing wrong numbers, and lenient about everything else.
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "support/escape.h"
#include "support/report_schema.h"
#include "support/utf8.h"

using nlohmann::json;

namespace {

using failure = std::optional<std::string>;

constexpr int LAST_KERNEL = 24;
constexpr std::size_t SHOWN_LENGTH = 60;  // longest piece of a report quoted in a message
constexpr char EXPECTED_REPORT[] = "expected a JSON report written by kestrival";

// A short, printable form of a piece of a report for a message.
std::string shown(const json& value) {
    if (value.is_structured())
        return value.is_array() ? "an array" : "an object";
    std::string text = printable_text(value.dump());
    if (code_point_count(text) > SHOWN_LENGTH)
        text = text.substr(0, code_point_prefix_length(text, SHOWN_LENGTH)) + "...";
    return text;
}

const char* kind_of(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "a boolean";
        case json::value_t::string:
            return "a string";
        case json::value_t::array:
            return "an array";
        case json::value_t::object:
            return "an object";
        default:
            return "a number";
    }
}

// The walk over a parsed report stops at the first fault, which reads
// "<place> is <what>; expected <what>". Places are prefixes such as
// "builds[0]." followed by a key.

std::string wrong(const std::string& place, const json& value, const std::string& expected) {
    return place + " is " + kind_of(value) + "; expected " + expected;
}

// A text field; missing or null reads as empty.
failure read_text(const json& object, const char* key, const std::string& prefix,
                  std::string& out) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string())
        return wrong(prefix + key, *found, "a string");
    out = found->get<std::string>();
    return std::nullopt;
}

// A text field that names something and must be there.
failure read_name(const json& object, const char* key, const std::string& prefix,
                  std::string& out) {
    const auto found = object.find(key);
    if (found == object.end())
        return prefix + key + " is missing; expected a name";
    if (!found->is_string())
        return wrong(prefix + key, *found, "a name");
    if (found->get<std::string>().empty())
        return prefix + key + " is empty; expected a name";
    out = found->get<std::string>();
    return std::nullopt;
}

// A number field; missing, null and values that are not finite read as empty.
failure read_number(const json& object, const char* key, const std::string& prefix,
                    maybe_number& out) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_number())
        return wrong(prefix + key, *found, "a number or null");
    const double value = found->get<double>();
    if (std::isfinite(value))
        out = value;
    return std::nullopt;
}

// A list of objects, each read by read_entry into an Entry. identity names an
// entry in a message; no two entries may share it ("<place> repeats <what>
// <identity>; expected each <what> once<scope>").
template <typename Entry, typename Reader, typename Identity>
failure read_list(const json& object, const char* key, const std::string& prefix,
                  std::vector<Entry>& out, Reader read_entry, Identity identity, const char* what,
                  const char* scope = "") {
    const auto found = object.find(key);
    if (found == object.end())
        return prefix + key + " is missing; expected a list";
    if (!found->is_array())
        return wrong(prefix + key, *found, "a list");
    std::set<std::string> seen;
    for (std::size_t i = 0; i < found->size(); ++i) {
        const json& item = (*found)[i];
        const std::string place = prefix + key + "[" + std::to_string(i) + "]";
        if (!item.is_object())
            return wrong(place, item, "an object");
        Entry entry;
        if (failure fault = read_entry(item, place + ".", entry))
            return fault;
        const std::string name = identity(entry);
        if (!seen.insert(name).second) {
            return place + " repeats " + what + " " + name + "; expected each " + what + " once" +
                   scope;
        }
        out.push_back(std::move(entry));
    }
    return std::nullopt;
}

failure read_kernel(const json& entry, const std::string& prefix, kernel_rate& out) {
    constexpr char EXPECTED_KERNEL[] = "; expected a kernel number from 1 to 24";
    const auto number = entry.find("kernel");
    if (number == entry.end())
        return prefix + "kernel is missing" + EXPECTED_KERNEL;
    if (!number->is_number_integer() || number->get<long long>() < 1 ||
        number->get<long long>() > LAST_KERNEL)
        return prefix + "kernel is " + shown(*number) + EXPECTED_KERNEL;
    out.kernel = number->get<int>();
    if (failure fault = read_text(entry, "title", prefix, out.title))
        return fault;
    return read_number(entry, "rate", prefix, out.rate);
}

// The name under key and the score, which every build and configuration has.
failure read_name_and_score(const json& entry, const char* key, const std::string& prefix,
                            std::string& name, maybe_number& score) {
    if (failure fault = read_name(entry, key, prefix, name))
        return fault;
    return read_number(entry, "score", prefix, score);
}

failure read_configuration(const json& entry, const std::string& prefix, run_configuration& out) {
    if (failure fault = read_name_and_score(entry, "configuration", prefix, out.name, out.score))
        return fault;
    if (failure fault = read_text(entry, "copy_of", prefix, out.copy_of))
        return fault;
    return read_list(
        entry, "kernels", prefix, out.kernels, read_kernel,
        [](const kernel_rate& rate) { return std::to_string(rate.kernel); }, "kernel");
}

failure read_build(const json& entry, const std::string& prefix, run_build& out) {
    if (failure fault = read_name_and_score(entry, "build", prefix, out.name, out.score))
        return fault;
    return read_list(
        entry, "configurations", prefix, out.configurations, read_configuration,
        [](const run_configuration& configuration) { return in_quotes(configuration.name); },
        "configuration", " per build");
}

failure read_run(const json& document, run_report& out) {
    static constexpr struct {
        const char* key;
        std::string run_report::*field;
    } TEXTS[] = {
        {"version", &run_report::version}, {"compiler", &run_report::compiler},
        {"cpu", &run_report::cpu},         {"os", &run_report::os},
        {"date", &run_report::date},       {"comment", &run_report::comment},
        {"mode", &run_report::mode},
    };
    for (const auto& text : TEXTS) {
        if (failure fault = read_text(document, text.key, "", out.*text.field))
            return fault;
    }
    if (failure fault = read_text(document, "optimized_isa", "", out.optimized_isa))
        return fault;
    static constexpr struct {
        const char* key;
        maybe_number run_report::*field;
    } NUMBERS[] = {
        {"cores_used", &run_report::cores_used},
        {"logical_cores", &run_report::logical_cores},
        {"time_per_kernel", &run_report::time_per_kernel},
        {"repetition_count", &run_report::repetition_count},
    };
    for (const auto& number : NUMBERS) {
        if (failure fault = read_number(document, number.key, "", out.*number.field))
            return fault;
    }
    if (failure fault = read_list(
            document, "builds", "", out.builds, read_build,
            [](const run_build& build) { return in_quotes(build.name); }, "build"))
        return fault;
    // A repeated run's own results; a single run and reports of earlier
    // versions have none.
    const auto repetitions = document.find("repetitions");
    if (repetitions == document.end() || repetitions->is_null())
        return std::nullopt;
    if (!repetitions->is_array())
        return wrong("repetitions", *repetitions, "a list");
    for (std::size_t i = 0; i < repetitions->size(); ++i) {
        const json& item = (*repetitions)[i];
        const std::string place = "repetitions[" + std::to_string(i) + "]";
        if (!item.is_object())
            return wrong(place, item, "an object");
        run_repetition repetition;
        if (failure fault = read_list(
                item, "builds", place + ".", repetition.builds, read_build,
                [](const run_build& build) { return in_quotes(build.name); }, "build"))
            return fault;
        out.repetitions.push_back(std::move(repetition));
    }
    return std::nullopt;
}

// The library's message without its leading tag; it may quote bytes of the
// file, so it is made printable.
std::string library_message(const json::exception& fault) {
    std::string detail = fault.what();
    const std::size_t tag_end = detail.find("] ");
    if (tag_end != std::string::npos)
        detail = detail.substr(tag_end + 2);
    return printable_text(detail);
}

}  // namespace

std::optional<std::string> parse_report(const std::string& text, const std::string& file_name,
                                        run_report& report) {
    const std::string file = in_quotes(file_name);
    json document;
    try {
        document = json::parse(text);
    } catch (const json::parse_error& fault) {
        return file + " is not JSON (" + library_message(fault) + "); " + EXPECTED_REPORT;
    } catch (const json::exception& fault) {
        // Valid syntax the library cannot hold, such as a number beyond the
        // range of a double.
        return file + " is not a usable kestrival report: " + library_message(fault);
    }

    const std::string not_a_report = file + " is not a kestrival report (";
    if (!document.is_object()) {
        return not_a_report + "it is " + kind_of(document) + ", not an object); " + EXPECTED_REPORT;
    }
    const auto program = document.find("program");
    if (program == document.end() || !program->is_string() ||
        program->get<std::string>() != REPORT_PROGRAM) {
        return not_a_report + "\"program\" is " +
               (program == document.end() ? std::string("missing") : shown(*program)) + ", not \"" +
               REPORT_PROGRAM + "\"); " + EXPECTED_REPORT;
    }
    const auto schema = document.find("schema");
    if (schema == document.end())
        return not_a_report + "it has no \"schema\"); " + EXPECTED_REPORT;
    if (!schema->is_number_integer() || schema->get<long long>() != REPORT_SCHEMA) {
        return file + " has schema " + shown(*schema) +
               ", which this program does not read; expected schema " +
               std::to_string(REPORT_SCHEMA);
    }

    run_report read;
    if (failure problem = read_run(document, read))
        return file + " is not a usable kestrival report: " + printable_text(*problem);
    read.name = run_name_from_path(file_name);
    report = std::move(read);
    return std::nullopt;
}

std::string run_name_from_path(const std::string& path) {
    // Windows accepts both separators; elsewhere a backslash is part of a name.
    constexpr bool BACKSLASH_SEPARATES = std::filesystem::path::preferred_separator == '\\';
    const std::size_t slash = path.find_last_of(BACKSLASH_SEPARATES ? "/\\" : "/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    constexpr char ENDING[] = ".json";
    constexpr std::size_t ENDING_LENGTH = sizeof ENDING - 1;
    if (name.size() > ENDING_LENGTH) {
        std::string ending = name.substr(name.size() - ENDING_LENGTH);
        for (char& c : ending) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        if (ending == ENDING)
            name.resize(name.size() - ENDING_LENGTH);
    }
    return name.empty() ? path : name;
}

void make_run_names_unique(std::vector<run_report>& runs) {
    std::vector<std::string> names;
    for (const run_report& run : runs)
        names.push_back(run.name);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        for (std::size_t j = 0; j < runs.size(); ++j) {
            if (i != j && names[i] == names[j]) {
                runs[i].name += " (" + std::to_string(i + 1) + ")";
                break;
            }
        }
    }
}
