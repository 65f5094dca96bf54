// Reading a screen's part of a report: every field's kind and range, so that
// a damaged report is refused with the place of the fault rather than shown
// as a clean screen or a failure on a processor no machine has.
#include <cstdint>
#include <string>

#include "results/json_fields.h"
#include "results/screen.h"
#include "support/escape.h"
#include "support/format.h"

namespace results_json {

namespace {

// The upper bound for the kernels list and for a miscompare's kernel. The walk in
// stream_reader.cpp writes the same bound out as 24, so the two must change together, or the
// readers would disagree on which reports they accept.
constexpr int LAST_KERNEL = 24;

// The limits of a whole number, and what it is in a message ("a kernel
// number"); nullable: null, or a missing field, reads as empty.
struct whole_range {
    // Both bounds are inclusive.
    std::int64_t lowest, highest;
    const char* what;
    bool nullable;

    // The tail of a fault message. A nullable seed gives "; expected a seed from 0 to
    // 9007199254740992 or null".
    std::string expected() const {
        return std::string("; expected ") + what + " from " + std::to_string(lowest) + " to " +
               std::to_string(highest) + (nullable ? " or null" : "");
    }
};

// A whole number written without fraction or exponent, within range; found
// is null when the field is missing.
failure whole_at(const json* found, const std::string& place, const whole_range& range,
                 maybe_number& out) {
    // Missing and null are accepted or refused together, but the message tells them apart. When
    // accepted, out is left as the caller had it.
    if (found == nullptr || found->is_null()) {
        if (range.nullable)
            return std::nullopt;
        return place + (found == nullptr ? " is missing" : " is null") + range.expected();
    }
    bool within = false;
    // Unsigned values are compared as unsigned, since one above the int64 range would turn
    // negative if read as signed and could then slip under highest. The test on lowest keeps a
    // negative bound from being cast to a huge unsigned one. A number such as 3.0 or 1e3 takes
    // neither branch, so within stays false and it is refused.
    if (found->is_number_unsigned()) {
        const std::uint64_t value = found->get<std::uint64_t>();
        within = value <= static_cast<std::uint64_t>(range.highest) &&
                 (range.lowest <= 0 || value >= static_cast<std::uint64_t>(range.lowest));
    } else if (found->is_number_integer()) {
        const std::int64_t value = found->get<std::int64_t>();
        within = value >= range.lowest && value <= range.highest;
    }
    if (!within)
        return place + " is " + shown(*found) + range.expected();
    // The callers' limits go no higher than 2^53, so the conversion to double is exact.
    out = found->get<double>();
    return std::nullopt;
}

// Looks the key up and hands whole_at a null pointer when it is absent, which keeps "is missing"
// apart from "is null". The place in a message is prefix and key joined, such as "screen.seed".
failure read_whole(const json& object, const char* key, const std::string& prefix,
                   std::int64_t lowest, std::int64_t highest, const char* what, bool nullable,
                   maybe_number& out) {
    const auto found = object.find(key);
    return whole_at(found == object.end() ? nullptr : &*found, prefix + key,
                    {lowest, highest, what, nullable}, out);
}

// A number of seconds: 0 or more (positive when positive is set), or null.
failure read_seconds(const json& object, const char* key, const std::string& prefix,
                     bool positive, maybe_number& out) {
    // The kind of the value is checked first, so what follows deals only with its range.
    if (failure fault = read_number(object, key, prefix, out))
        return fault;
    // The field is looked up again because an empty out does not tell a null from a number that
    // gave no value; the latter is refused below.
    const auto found = object.find(key);
    const bool number = found != object.end() && found->is_number();
    // The comparisons are negated so that a NaN would fail them too. A value of 0 is refused when
    // positive is set and accepted otherwise.
    if (number && (!out || (positive ? !(*out > 0) : !(*out >= 0))))
        return prefix + key + " is " + shown(*found) + "; expected " +
               (positive ? "a positive number of seconds" : "0 or more seconds") + " or null";
    return std::nullopt;
}

// A list of whole numbers from lowest to highest; missing or null reads as
// empty.
failure read_wholes(const json& object, const char* key, const std::string& prefix,
                    std::int64_t lowest, std::int64_t highest, const char* what,
                    std::vector<int>& out) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_array())
        return wrong(prefix + key, *found, "a list of numbers");
    // Each item goes through whole_at with nullable off, so a null inside the list is a fault,
    // reported with its index as in "screen.processors[2]". Items are appended, and those before a
    // faulty one stay in out.
    for (std::size_t i = 0; i < found->size(); ++i) {
        maybe_number value;
        if (failure fault = whole_at(&(*found)[i], prefix + key + "[" + std::to_string(i) + "]",
                                     {lowest, highest, what, false}, value))
            return fault;
        // The value is present because a non-nullable read returned no fault, and it fits an int
        // because the callers' highest limit is 1048575.
        out.push_back(static_cast<int>(*value));
    }
    return std::nullopt;
}

// A text that must have a shape, checked by is; missing is a fault, null
// (a value the screen could not recover) reads as empty.
failure read_shaped(const json& object, const char* key, const std::string& prefix,
                    bool (*is)(std::string_view), const char* expected, std::string& out) {
    // Null is settled first, so the test below meets only a missing field, a wrong kind or a wrong
    // shape. There the order matters: the text is fetched only once the field is known to be a
    // string. The view passed to is points into a temporary, so is must not keep it.
    const auto found = object.find(key);
    if (found != object.end() && found->is_null()) {
        out.clear();
        return std::nullopt;
    }
    if (found == object.end() || !found->is_string() || !is(found->get<std::string>()))
        return prefix + key + " is " +
               (found == object.end() ? std::string("missing") : shown(*found)) + "; expected " +
               expected;
    out = found->get<std::string>();
    return std::nullopt;
}

// Reads one entry of either list. With attributed set, the processor must be given; without it,
// the processor may be null or missing. The other fields follow the same rules in both lists.
failure read_miscompare(const json& entry, const std::string& prefix, bool attributed,
                        screen_miscompare& out) {
    constexpr std::int64_t LARGEST = SCREEN_LARGEST_WHOLE;
    // One row for each whole number, with its range and the field it fills. Rows are read in
    // order, so the first bad row decides which fault is reported. A new number needs a row here
    // and a case in the streaming walk.
    const struct {
        const char* key;
        std::int64_t lowest, highest;
        const char* what;
        bool nullable;
        maybe_number* field;
    } wholes[] = {
        {"processor", 0, SCREEN_PROCESSOR_LIMIT, "a logical processor number", !attributed,
         &out.processor},
        {"package", 0, SCREEN_PROCESSOR_LIMIT, "a package number", true, &out.package},
        {"core", 0, SCREEN_PROCESSOR_LIMIT, "a core number", true, &out.core},
        {"thread", 0, SCREEN_PROCESSOR_LIMIT, "a sibling number", true, &out.thread},
        {"kernel", 1, LAST_KERNEL, "a kernel number", false, &out.kernel},
        {"pass", 0, LARGEST, "a pass number", true, &out.pass},
        {"seed", 0, LARGEST, "a seed", true, &out.seed},
        {"round", 0, LARGEST, "a round number", true, &out.round},
        {"repetition", 0, LARGEST, "a repetition number", true, &out.repetition},
    };
    for (const auto& whole : wholes) {
        if (failure fault = read_whole(entry, whole.key, prefix, whole.lowest, whole.highest,
                                       whole.what, whole.nullable, *whole.field))
            return fault;
    }
    if (failure fault = read_name(entry, "isa", prefix, out.isa))
        return fault;
    if (failure fault = read_seconds(entry, "seconds_to_fail", prefix, false, out.seconds_to_fail))
        return fault;
    constexpr char HEX[] = "hexadecimal floating point such as \"0x1.8p+3\"";
    if (failure fault = read_shaped(entry, "expected", prefix, is_hex_float, HEX, out.expected))
        return fault;
    if (failure fault = read_shaped(entry, "actual", prefix, is_hex_float, HEX, out.actual))
        return fault;
    if (failure fault = read_shaped(entry, "xor_mask", prefix, is_xor_mask,
                                    "\"0x\" and 16 hexadecimal digits", out.xor_mask))
        return fault;
    return read_text(entry, "reproduce", prefix, out.reproduce);
}

// The verdict is required, unlike most of the screen's fields. Only the fields' own kinds and
// ranges are checked here; whether exit_status agrees with status is left to check_screen_parts.
failure read_verdict(const json& screen, const std::string& prefix, run_screen& out) {
    const auto found = screen.find("verdict");
    const std::string place = prefix + "verdict";
    if (found == screen.end())
        return place + " is missing; expected an object with the status";
    if (!found->is_object())
        return wrong(place, *found, "an object with the status");
    const auto status = found->find("status");
    // Each test guards the next: the status is read as text only if it exists and is a string. A
    // negative result from screen_exit_status marks an unknown word.
    if (status == found->end() || !status->is_string() ||
        screen_exit_status(status->get<std::string>()) < 0)
        return place + ".status is " +
               (status == found->end() ? std::string("missing") : shown(*status)) +
               "; expected \"OK\", \"FAIL\" or \"UNKNOWN\"";
    out.status = status->get<std::string>();
    if (failure fault =
            read_whole(*found, "exit_status", place + ".", 0, 2, "a status", true, out.exit_status))
        return fault;
    return read_text(*found, "line", place + ".", out.line);
}

}  // namespace

// Fields are read in a fixed order and the first fault ends the reading, so out may be partly
// filled when a fault is returned. A missing or null screen is no fault here and leaves out
// untouched; check_screen_parts later decides whether the report's mode needed one.
failure read_screen(const json& document, run_screen& out) {
    const auto found = document.find("screen");
    if (found == document.end() || found->is_null())
        return std::nullopt;
    if (!found->is_object())
        return wrong("screen", *found, "an object or null");
    const json& screen = *found;
    const std::string prefix = "screen.";
    // Set before any field is read, because check_screen_parts relies on it to tell an empty
    // screen from none.
    out.present = true;
    constexpr std::int64_t LARGEST = SCREEN_LARGEST_WHOLE;
    if (failure fault = read_whole(screen, "seed", prefix, 0, LARGEST, "a seed", true, out.seed))
        return fault;
    // A planned duration must be above 0, while the elapsed time below may be 0.
    if (failure fault =
            read_seconds(screen, "duration_seconds", prefix, true, out.duration_seconds))
        return fault;
    if (failure fault = read_seconds(screen, "elapsed_seconds", prefix, false, out.elapsed_seconds))
        return fault;
    if (failure fault = read_flag(screen, "interrupted", prefix, out.interrupted))
        return fault;
    if (failure fault = read_texts(screen, "levels", prefix, out.levels))
        return fault;
    if (failure fault = read_wholes(screen, "processors", prefix, 0, SCREEN_PROCESSOR_LIMIT,
                                    "a logical processor number", out.processors))
        return fault;
    if (failure fault =
            read_wholes(screen, "kernels", prefix, 1, LAST_KERNEL, "a kernel number", out.kernels))
        return fault;
    // Three counts with the same rules, each key paired with the address of the field it fills.
    for (const auto& [key, field] : {std::pair{"rounds_completed", &out.rounds_completed},
                                     std::pair{"repetitions_checked", &out.repetitions_checked},
                                     std::pair{"failure_count", &out.failure_count}}) {
        if (failure fault = read_whole(screen, key, prefix, 0, LARGEST, "a count", true, *field))
            return fault;
    }
    if (failure fault = read_verdict(screen, prefix, out))
        return fault;
    // The two wrappers fix the attributed argument, giving read_list a reader that takes an entry,
    // its place and its target.
    const auto attributed = [](const json& entry, const std::string& place,
                               screen_miscompare& miscompare) {
        return read_miscompare(entry, place, true, miscompare);
    };
    const auto unattributed = [](const json& entry, const std::string& place,
                                 screen_miscompare& miscompare) {
        return read_miscompare(entry, place, false, miscompare);
    };
    // Entries under failures must name a processor; those under unresolved need not.
    if (failure fault = read_list(screen, "failures", prefix, out.failures, list_need::optional,
                                  attributed, no_identity<screen_miscompare>))
        return fault;
    return read_list(screen, "unresolved", prefix, out.unresolved, list_need::optional,
                     unattributed, no_identity<screen_miscompare>);
}

// What no single field of the screen shows: a verdict that contradicts its
// own exit status, its miscompares or the report's validation, and a screen
// in a report that is no screen's (or none in one that is).
failure check_screen_parts(const run_report& run) {
    // Runs on a report whose fields have been read, and returns the first contradiction found.
    // Mode and presence are compared first, because the later checks mean something only for a
    // screen that is there.
    const run_screen& screen = run.screen;
    const bool screen_mode = run.mode == SCREEN_MODE;
    if (screen_mode && !screen.present)
        return std::string("mode is \"Screen\" but screen is missing; expected the screen's "
                           "results");
    if (!screen.present)
        return std::nullopt;
    if (!screen_mode)
        return "screen is given, but mode is " + in_quotes(run.mode) +
               "; expected a screen only in a report of mode \"Screen\"";
    const int status = screen_exit_status(screen.status);
    // The reader admits only whole numbers from 0 to 2, so the cast loses nothing. A status of
    // "FAIL" with exit_status 0 is refused with "expected 1"; an absent exit_status is accepted.
    if (screen.exit_status && static_cast<int>(*screen.exit_status) != status)
        return "screen.verdict.exit_status is " + format_text("%.0f", *screen.exit_status) +
               ", but status is " + in_quotes(screen.status) + format_text("; expected %d", status);
    // Unresolved miscompares count as well, so a single one is enough to contradict "OK". The
    // reverse is not checked: a "FAIL" that lists nothing passes.
    const std::size_t miscompares = screen.failures.size() + screen.unresolved.size();
    if (screen.status == "OK" && miscompares > 0)
        return "screen.verdict.status is \"OK\", but it lists " + std::to_string(miscompares) +
               (miscompares == 1 ? " miscompare" : " miscompares") + "; expected \"FAIL\"";
    // The count may exceed the list but not fall short of it: with three failures listed, 5 passes
    // and 2 is refused. Unresolved entries are left out of this comparison.
    if (screen.failure_count && *screen.failure_count < static_cast<double>(screen.failures.size()))
        return "screen.failure_count is " + format_text("%.0f", *screen.failure_count) +
               ", but failures lists " + std::to_string(screen.failures.size()) +
               "; expected every miscompare counted";
    // Comparing with true keeps an absent passed from counting as a contradiction; only an
    // explicit true does.
    if (screen.status == "FAIL" && run.validation.passed == true)
        return std::string("validation.passed is true, but screen.verdict.status is \"FAIL\"; "
                           "expected false");
    return std::nullopt;
}

}  // namespace results_json
