/*
 * Reads single fields of a parsed JSON object into the model and words the message when a field is
 * unfit. The read functions look the key up, return nothing when the value was taken or may be
 * absent, and otherwise return the fault as text, which a caller hands straight on. The prefix
 * holds the path so far with its closing dot, or is empty at the top level, so that prefix and key
 * joined give the place in the message. No state is kept between calls, and a value reaches its
 * target only after its kind was checked.
 */
#include "results/json_fields.h"

#include <cmath>

#include "support/escape.h"
#include "support/utf8.h"

namespace results_json {

namespace {

constexpr std::size_t SHOWN_LENGTH = 60;  // longest piece of a report quoted in a message

}  // namespace

// Lists and objects are named by kind alone, since their dump could be as long as the report. A
// string keeps its JSON quotes, so the text "7" and the number 7 look different in a message.
std::string shown(const json& value) {
    if (value.is_structured())
        return value.is_array() ? "an array" : "an object";
    std::string text = printable_text(value.dump());
    // Counted and cut in code points, not bytes, so that a character of several bytes is not
    // split: 60 stay whole, 61 become the first 60 and "...".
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
        // The library has separate types for signed, unsigned and floating-point numbers; they
        // share this case.
        default:
            return "a number";
    }
}

std::string wrong(const std::string& place, const json& value, const std::string& expected) {
    return place + " is " + kind_of(value) + "; expected " + expected;
}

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

failure read_name(const json& object, const char* key, const std::string& prefix,
                  std::string& out) {
    const auto found = object.find(key);
    // Unlike in read_text, null does not count as absent here: it falls through to the kind check
    // and is reported as "is null; expected a name".
    if (found == object.end())
        return prefix + key + " is missing; expected a name";
    if (!found->is_string())
        return wrong(prefix + key, *found, "a name");
    if (found->get<std::string>().empty())
        return prefix + key + " is empty; expected a name";
    out = found->get<std::string>();
    return std::nullopt;
}

failure read_number(const json& object, const char* key, const std::string& prefix,
                    maybe_number& out) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_number())
        return wrong(prefix + key, *found, "a number or null");
    const double value = found->get<double>();
    // A value that is not finite leaves out as it was, so the caller must pass in an empty target
    // for it to read as empty.
    if (std::isfinite(value))
        out = value;
    return std::nullopt;
}

failure read_flag(const json& object, const char* key, const std::string& prefix,
                  std::optional<bool>& out) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_boolean())
        return wrong(prefix + key, *found, "true, false or null");
    out = found->get<bool>();
    return std::nullopt;
}

failure read_texts(const json& object, const char* key, const std::string& prefix,
                   std::vector<std::string>& out) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_array())
        return wrong(prefix + key, *found, "a list of texts");
    // Texts are appended as they pass, so a fault at index 2 leaves the first two in out; the
    // caller has to drop the target on failure.
    for (std::size_t i = 0; i < found->size(); ++i) {
        const json& item = (*found)[i];
        if (!item.is_string())
            return wrong(prefix + key + "[" + std::to_string(i) + "]", item, "a string");
        out.push_back(item.get<std::string>());
    }
    return std::nullopt;
}

failure read_spread(const json& object, const char* key, const std::string& prefix,
                    result_spread& out) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    const std::string place = prefix + key;
    if (!found->is_object())
        return wrong(place, *found, "an object or null");
    // Pairs a JSON key with the member it fills; a new figure needs just a row here and a member
    // in result_spread.
    static constexpr struct {
        const char* key;
        maybe_number result_spread::*field;
    } NUMBERS[] = {
        {"count", &result_spread::count},
        {"median", &result_spread::median},
        {"mean", &result_spread::mean},
        {"minimum", &result_spread::minimum},
        {"maximum", &result_spread::maximum},
        {"standard_deviation", &result_spread::standard_deviation},
        {"coefficient_of_variation", &result_spread::coefficient_of_variation},
    };
    for (const auto& number : NUMBERS) {
        if (failure fault = read_number(*found, number.key, place + ".", out.*number.field))
            return fault;
    }
    const auto interval = found->find("median_interval");
    if (interval != found->end() && !interval->is_null()) {
        const std::string inner = place + ".median_interval";
        if (!interval->is_object())
            return wrong(inner, *interval, "an object or null");
        if (failure fault = read_number(*interval, "lower", inner + ".", out.interval_lower))
            return fault;
        if (failure fault = read_number(*interval, "upper", inner + ".", out.interval_upper))
            return fault;
        if (failure fault = read_number(*interval, "coverage", inner + ".", out.interval_coverage))
            return fault;
    }
    // Set last, so that a spread that failed half way is not marked present. An empty object does
    // count as present, with its figures empty.
    out.present = true;
    return std::nullopt;
}

}  // namespace results_json
