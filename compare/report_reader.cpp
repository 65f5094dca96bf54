// Reading a kestrival JSON report into a run_report record. The reader is
// strict about the parts it compares (their types, kernel numbers, names that
// appear twice) so that a damaged report fails with the place of the fault
// instead of showing wrong numbers, and lenient about everything else.
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "compare/compare.h"

using nlohmann::json;

namespace {

constexpr int kKernelCount = 24;
constexpr std::size_t kShownLength = 60;  // longest piece of a report quoted in a message

std::string in_quotes(const std::string& text) {
    return "\"" + clean_text(text) + "\"";
}

// A short, printable form of a piece of a report for a message.
std::string shown(const json& value) {
    if (value.is_structured())
        return value.is_array() ? "an array" : "an object";
    std::string text = clean_text(value.dump());
    if (display_width(text) > kShownLength) {
        std::size_t cut = 0;
        for (std::size_t width = 0; cut < text.size(); ++cut) {
            if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
                continue;  // inside a code point
            if (width == kShownLength)
                break;
            ++width;
        }
        text = text.substr(0, cut) + "...";
    }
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

// Walks a parsed report. The first fault found is kept in `problem` as
// "<place> is <what>; expected <what>" and ends the walk.
struct reader {
    std::string problem;

    bool wrong(const std::string& place, const json& value, const std::string& expected) {
        problem = place + " is " + kind_of(value) + "; expected " + expected;
        return false;
    }

    // A text field; missing or null reads as empty.
    bool text(const json& object, const char* key, const std::string& place, std::string* out) {
        const auto found = object.find(key);
        if (found == object.end() || found->is_null())
            return true;
        if (!found->is_string())
            return wrong(place + key, *found, "a string");
        *out = found->get<std::string>();
        return true;
    }

    // A text field that names something and must be there.
    bool name(const json& object, const char* key, const std::string& place, std::string* out) {
        const auto found = object.find(key);
        if (found == object.end()) {
            problem = place + key + " is missing; expected a name";
            return false;
        }
        if (!found->is_string())
            return wrong(place + key, *found, "a name");
        if (found->get<std::string>().empty()) {
            problem = place + key + " is empty; expected a name";
            return false;
        }
        *out = found->get<std::string>();
        return true;
    }

    // A number field; missing, null and values that are not finite read as empty.
    bool number(const json& object, const char* key, const std::string& place, maybe_number* out) {
        const auto found = object.find(key);
        if (found == object.end() || found->is_null())
            return true;
        if (!found->is_number())
            return wrong(place + key, *found, "a number or null");
        const double value = found->get<double>();
        if (std::isfinite(value))
            *out = value;
        return true;
    }

    const json* list(const json& object, const char* key, const std::string& place) {
        const auto found = object.find(key);
        if (found == object.end()) {
            problem = place + key + " is missing; expected a list";
            return nullptr;
        }
        if (!found->is_array()) {
            wrong(place + key, *found, "a list");
            return nullptr;
        }
        return &*found;
    }

    bool kernel(const json& entry, const std::string& place, kernel_rate* out) {
        if (!entry.is_object())
            return wrong(place, entry, "an object");
        const auto number_field = entry.find("kernel");
        if (number_field == entry.end()) {
            problem = place + ".kernel is missing; expected a kernel number from 1 to 24";
            return false;
        }
        if (!number_field->is_number_integer() || number_field->get<long long>() < 1 ||
            number_field->get<long long>() > kKernelCount) {
            problem = place + ".kernel is " + shown(*number_field) +
                      "; expected a kernel number from 1 to 24";
            return false;
        }
        out->kernel = number_field->get<int>();
        return text(entry, "title", place + ".", &out->title) &&
               number(entry, "rate", place + ".", &out->rate);
    }

    bool configuration(const json& entry, const std::string& place, run_configuration* out) {
        if (!entry.is_object())
            return wrong(place, entry, "an object");
        const std::string prefix = place + ".";
        if (!name(entry, "configuration", prefix, &out->name) ||
            !number(entry, "score", prefix, &out->score) ||
            !text(entry, "copy_of", prefix, &out->copy_of))
            return false;
        const json* kernels = list(entry, "kernels", prefix);
        if (kernels == nullptr)
            return false;
        std::set<int> seen;
        for (std::size_t i = 0; i < kernels->size(); ++i) {
            kernel_rate rate;
            const std::string at = prefix + "kernels[" + std::to_string(i) + "]";
            if (!kernel((*kernels)[i], at, &rate))
                return false;
            if (!seen.insert(rate.kernel).second) {
                problem = at + " repeats kernel " + std::to_string(rate.kernel) +
                          "; expected each kernel once";
                return false;
            }
            out->kernels.push_back(std::move(rate));
        }
        return true;
    }

    bool build(const json& entry, const std::string& place, run_build* out) {
        if (!entry.is_object())
            return wrong(place, entry, "an object");
        const std::string prefix = place + ".";
        if (!name(entry, "build", prefix, &out->name) ||
            !number(entry, "score", prefix, &out->score))
            return false;
        const json* configurations = list(entry, "configurations", prefix);
        if (configurations == nullptr)
            return false;
        std::set<std::string> seen;
        for (std::size_t i = 0; i < configurations->size(); ++i) {
            run_configuration configuration;
            const std::string at = prefix + "configurations[" + std::to_string(i) + "]";
            if (!this->configuration((*configurations)[i], at, &configuration))
                return false;
            if (!seen.insert(configuration.name).second) {
                problem = at + " repeats configuration " + in_quotes(configuration.name) +
                          "; expected each configuration once per build";
                return false;
            }
            out->configurations.push_back(std::move(configuration));
        }
        return true;
    }

    bool report(const json& document, run_report* out) {
        const std::string top;
        if (!text(document, "version", top, &out->version) ||
            !text(document, "compiler", top, &out->compiler) ||
            !text(document, "cpu", top, &out->cpu) || !text(document, "os", top, &out->os) ||
            !text(document, "date", top, &out->date) ||
            !text(document, "comment", top, &out->comment) ||
            !text(document, "mode", top, &out->mode) ||
            !number(document, "cores_used", top, &out->cores_used) ||
            !number(document, "logical_cores", top, &out->logical_cores))
            return false;
        const json* builds = list(document, "builds", top);
        if (builds == nullptr)
            return false;
        std::set<std::string> seen;
        for (std::size_t i = 0; i < builds->size(); ++i) {
            run_build build;
            const std::string at = "builds[" + std::to_string(i) + "]";
            if (!this->build((*builds)[i], at, &build))
                return false;
            if (!seen.insert(build.name).second) {
                problem =
                    at + " repeats build " + in_quotes(build.name) + "; expected each build once";
                return false;
            }
            out->builds.push_back(std::move(build));
        }
        return true;
    }
};

constexpr char kExpectedReport[] = "expected a JSON report written by kestrival";

// The library's message without its leading tag; it may quote bytes of the
// file, so it is made printable.
std::string library_message(const json::exception& fault) {
    std::string detail = fault.what();
    const std::size_t tag_end = detail.find("] ");
    if (tag_end != std::string::npos)
        detail = detail.substr(tag_end + 2);
    return clean_text(detail);
}

}  // namespace

bool parse_report(const std::string& text, const std::string& file_name, run_report* report,
                  std::string* error) {
    const std::string file = in_quotes(file_name);
    json document;
    try {
        document = json::parse(text);
    } catch (const json::parse_error& fault) {
        *error = file + " is not JSON (" + library_message(fault) + "); " + kExpectedReport;
        return false;
    } catch (const json::exception& fault) {
        // Valid syntax the library cannot hold, such as a number beyond the
        // range of a double.
        *error = file + " is not a usable kestrival report: " + library_message(fault);
        return false;
    }

    if (!document.is_object()) {
        *error = file + " is not a kestrival report (it is " + kind_of(document) +
                 ", not an object); " + kExpectedReport;
        return false;
    }
    const auto program = document.find("program");
    if (program == document.end() || !program->is_string() ||
        program->get<std::string>() != "kestrival") {
        *error = file + " is not a kestrival report (\"program\" is " +
                 (program == document.end() ? std::string("missing") : shown(*program)) +
                 ", not \"kestrival\"); " + kExpectedReport;
        return false;
    }
    const auto schema = document.find("schema");
    if (schema == document.end()) {
        *error = file + " is not a kestrival report (it has no \"schema\"); " + kExpectedReport;
        return false;
    }
    if (!schema->is_number_integer() || schema->get<long long>() != kKnownSchema) {
        *error = file + " has schema " + shown(*schema) +
                 ", which this program does not read; expected schema " +
                 std::to_string(kKnownSchema);
        return false;
    }

    run_report read;
    reader walk;
    if (!walk.report(document, &read)) {
        *error = file + " is not a usable kestrival report: " + clean_text(walk.problem);
        return false;
    }
    read.name = run_name_from_path(file_name);
    *report = std::move(read);
    return true;
}

std::string run_name_from_path(const std::string& path) {
    // Windows accepts both separators; elsewhere a backslash is part of a name.
    constexpr bool backslash_separates = std::filesystem::path::preferred_separator == '\\';
    const std::size_t slash = path.find_last_of(backslash_separates ? "/\\" : "/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    constexpr char kEnding[] = ".json";
    constexpr std::size_t kEndingLength = sizeof kEnding - 1;
    if (name.size() > kEndingLength) {
        std::string ending = name.substr(name.size() - kEndingLength);
        for (char& c : ending) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        if (ending == kEnding)
            name.resize(name.size() - kEndingLength);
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
