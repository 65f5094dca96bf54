// The pieces the report reader is built from: reading one field of a JSON
// object into the model, each failing with "<place> is <what>; expected
// <what>", where a place is a prefix such as "builds[0]." followed by a key.
// Internal to results/.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "results/run.h"

namespace results_json {

using nlohmann::json;
using failure = std::optional<std::string>;

// A short, printable form of a piece of a report for a message.
std::string shown(const json& value);

// "null", "a string", "an array", ...
const char* kind_of(const json& value);

// "<place> is <kind>; expected <expected>".
std::string wrong(const std::string& place, const json& value, const std::string& expected);

// A text field; missing or null reads as empty.
failure read_text(const json& object, const char* key, const std::string& prefix,
                  std::string& out);

// A text field that names something and must be there.
failure read_name(const json& object, const char* key, const std::string& prefix,
                  std::string& out);

// A number field; missing, null and values that are not finite read as empty.
failure read_number(const json& object, const char* key, const std::string& prefix,
                    maybe_number& out);

// A true or false field; missing or null reads as empty.
failure read_flag(const json& object, const char* key, const std::string& prefix,
                  std::optional<bool>& out);

// A list of texts; missing or null reads as empty.
failure read_texts(const json& object, const char* key, const std::string& prefix,
                   std::vector<std::string>& out);

// A spread object; missing or null leaves it absent.
failure read_spread(const json& object, const char* key, const std::string& prefix,
                    result_spread& out);

// Whether a list is needed: a missing required list is a fault, a missing
// optional one reads as empty (reports of earlier versions lack it).
enum class list_need { required, optional };

// A list of objects, each read by read_entry into an Entry. identity names an
// entry in a message, and no two entries may share it ("<place> repeats
// <what> <identity>; expected each <what> once<scope>"); an empty identity is
// not checked.
template <typename Entry, typename Reader, typename Identity>
failure read_list(const json& object, const char* key, const std::string& prefix,
                  std::vector<Entry>& out, list_need need, Reader read_entry, Identity identity,
                  const char* what = "", const char* scope = "") {
    const auto found = object.find(key);
    if (found == object.end() || (need == list_need::optional && found->is_null())) {
        if (need == list_need::optional)
            return std::nullopt;
        return prefix + key + " is missing; expected a list";
    }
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
        if (!name.empty() && !seen.insert(name).second) {
            return place + " repeats " + what + " " + name + "; expected each " + what + " once" +
                   scope;
        }
        out.push_back(std::move(entry));
    }
    return std::nullopt;
}

// For lists whose entries need no identity.
inline std::string no_identity(const auto&) {
    return std::string();
}

// The screen's part of a report: every field under "screen", kind and range;
// missing or null leaves it absent (out.present false).
failure read_screen(const json& document, run_screen& out);

// The faults between the screen's parts and the rest of the report.
failure check_screen_parts(const run_report& run);

}  // namespace results_json
