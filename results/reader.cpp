// Reading a kestrival JSON report into a run_report. The reader is strict
// about the kind of every part it knows (so that a damaged report fails with
// the place of the fault instead of showing wrong numbers), requires the parts
// every comparison needs, and ignores what it does not know.
#include "results/reader.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "platform/platform.h"
#include "results/json_fields.h"
#include "results/screen.h"
#include "support/escape.h"
#include "support/format.h"
#include "support/report_schema.h"
#include "support/safe_file.h"

using namespace results_json;

namespace {

// The largest kernel number read_kernel accepts. Its message spells out "1 to 24" as text, so a
// change here needs the same change there.
constexpr int LAST_KERNEL = 24;
// The closing words of the messages for input that is not a report at all. Faults inside a
// recognised report end with what was expected at that place instead.
constexpr char EXPECTED_REPORT[] = "expected a JSON report written by kestrival";

// The identity read_list compares for builds: two builds of one name in a list are refused, which
// lets index_of stop at the first match.
std::string quoted_name(const run_build& build) {
    return in_quotes(build.name);
}

// An object of clocks in MHz under key, each of the named fields a positive
// number or null; missing or null leaves them empty. present, when given,
// says whether the object was there.
failure read_clocks(const json& entry, const char* key, const std::string& prefix,
                    std::initializer_list<std::pair<const char*, maybe_number*>> fields,
                    bool* present = nullptr) {
    const auto found = entry.find(key);
    if (found == entry.end() || found->is_null())
        return std::nullopt;
    const std::string place = prefix + key;
    if (!found->is_object())
        return wrong(place, *found, "an object or null");
    // Set before any field is read, so an object whose fields are all null still counts as
    // present. read_configuration relies on this before it looks for "drop".
    if (present != nullptr)
        *present = true;
    for (const auto& [name, field] : fields) {
        if (failure fault = read_number(*found, name, place + ".", *field))
            return fault;
        // Zero and negative values are refused, so a "start" of 0 fails with its place, while null
        // has already become empty and passes. The at() call cannot miss, because a value in
        // *field means the key was found.
        if (*field && !(**field > 0))
            return place + "." + name + " is " + shown(found->at(name)) +
                   "; expected a positive number or null";
    }
    return std::nullopt;
}

// Only the kernel number is required here. Title, rate and spread may be absent and then stay
// empty, so later code has to test the rate before using it.
failure read_kernel(const json& entry, const std::string& prefix, kernel_rate& out) {
    constexpr char EXPECTED_KERNEL[] = "; expected a kernel number from 1 to 24";
    const auto number = entry.find("kernel");
    if (number == entry.end())
        return prefix + "kernel is missing" + EXPECTED_KERNEL;
    // The kind is tested first because get on a text would throw, and 3.0 is refused because the
    // library holds it as a floating-point number. The range is tested as long long before the
    // value becomes an int: 4294967297 would otherwise narrow to 1 on a 32-bit int and pass as a
    // kernel.
    if (!number->is_number_integer() || number->get<long long>() < 1 ||
        number->get<long long>() > LAST_KERNEL)
        return prefix + "kernel is " + shown(*number) + EXPECTED_KERNEL;
    out.kernel = number->get<int>();
    if (failure fault = read_text(entry, "title", prefix, out.title))
        return fault;
    if (failure fault = read_number(entry, "rate", prefix, out.rate))
        return fault;
    if (failure fault = read_number(entry, "flops_per_cycle", prefix, out.flops_per_cycle))
        return fault;
    return read_spread(entry, "spread", prefix, out.spread);
}

// Fills one entry of a configuration's per_thread list. No field is required, but one that is
// present must have the right kind, and shares and clocks must also lie in their range.
failure read_thread(const json& entry, const std::string& prefix, thread_rates& out) {
    if (failure fault = read_number(entry, "thread", prefix, out.thread))
        return fault;
    if (failure fault = read_number(entry, "processor", prefix, out.processor))
        return fault;
    // Read into a local first, because the model holds a plain bool: a missing or null "started"
    // counts as true, and only an explicit false marks a thread that did not start.
    std::optional<bool> started;
    if (failure fault = read_flag(entry, "started", prefix, started))
        return fault;
    out.started = started.value_or(true);
    for (const auto& [key, share] :
         {std::pair{"cpu_share", &out.cpu_share}, std::pair{"steal_share", &out.steal_share}}) {
        if (failure fault = read_number(entry, key, prefix, *share))
            return fault;
        // Both ends belong to the range, so 0 and 1 pass while 1.2 or -0.1 fails the whole report.
        // An empty share is not tested.
        if (*share && !(**share >= 0 && **share <= 1))
            return prefix + key + " is " + shown(entry.at(key)) +
                   "; expected a share from 0 to 1 or null";
    }
    if (failure fault = read_clocks(entry, "clock_mhz", prefix,
                                    {{"start", &out.clock_start_mhz}, {"end", &out.clock_end_mhz}}))
        return fault;
    // Uses the same reader as the clocks, since cycle counts follow the same rule of a positive
    // number or null.
    if (failure fault = read_clocks(entry, "fp_add_cycles", prefix,
                                    {{"start", &out.fp_add_cycles_start},
                                     {"end", &out.fp_add_cycles_end}}))
        return fault;
    if (failure fault = read_flag(entry, "clock_trusted", prefix, out.clock_trusted))
        return fault;
    // A missing or null list leaves out.rates empty, which is not the same as a list of nulls:
    // that one gives as many empty entries as it has elements.
    const auto rates = entry.find("rates");
    if (rates == entry.end() || rates->is_null())
        return std::nullopt;
    if (!rates->is_array())
        return wrong(prefix + "rates", *rates, "a list of numbers");
    for (std::size_t i = 0; i < rates->size(); ++i) {
        const json& rate = (*rates)[i];
        if (!rate.is_null() && !rate.is_number())
            return wrong(prefix + "rates[" + std::to_string(i) + "]", rate, "a number or null");
        // Entries without a usable number are kept as empty ones instead of being skipped, so that
        // positions hold: [812.5, null, 640] gives three entries, with 640 still at index 2. Whole
        // numbers are converted to double like the rest.
        const double value = rate.is_number() ? rate.get<double>() : 0.0;
        out.rates.push_back(rate.is_number() && std::isfinite(value) ? maybe_number(value)
                                                                     : std::nullopt);
    }
    return std::nullopt;
}

// The name under key, the score and its spread, which every build and
// configuration has.
failure read_name_and_score(const json& entry, const char* key, const std::string& prefix,
                            std::string& name, maybe_number& score, result_spread& spread) {
    // The name must be there, as duplicates are found by it and repetitions are matched to the
    // results by it. The score may be empty.
    if (failure fault = read_name(entry, key, prefix, name))
        return fault;
    if (failure fault = read_number(entry, "score", prefix, score))
        return fault;
    return read_spread(entry, "score_spread", prefix, spread);
}

failure read_configuration(const json& entry, const std::string& prefix, run_configuration& out) {
    if (failure fault = read_name_and_score(entry, "configuration", prefix, out.name, out.score,
                                            out.score_spread))
        return fault;
    if (failure fault = read_text(entry, "copy_of", prefix, out.copy_of))
        return fault;
    // Each row pairs a JSON key with the member it fills, and out.*number.field picks that member
    // in the loop. A further plain number needs only a row here and a field in the model.
    static constexpr struct {
        const char* key;
        maybe_number run_configuration::*field;
    } NUMBERS[] = {{"threads", &run_configuration::threads},
                   {"time_per_kernel", &run_configuration::time_per_kernel},
                   {"wall_seconds", &run_configuration::wall_seconds}};
    for (const auto& number : NUMBERS) {
        if (failure fault = read_number(entry, number.key, prefix, out.*number.field))
            return fault;
    }
    configuration_clock& clock = out.clock;
    if (failure fault = read_clocks(entry, "clock_mhz", prefix,
                                    {{"median", &clock.median_mhz},
                                     {"start", &clock.start_mhz},
                                     {"end", &clock.end_mhz}},
                                    &clock.present))
        return fault;
    // "drop" is read apart from the other clock fields because read_clocks demands values above
    // zero, a rule not applied to a drop. The test of present also guards at(), which throws when
    // the key is missing.
    if (clock.present) {
        if (failure fault = read_number(entry.at("clock_mhz"), "drop", prefix + "clock_mhz.",
                                        clock.drop))
            return fault;
    }
    // The list may be in any order, but a kernel number may occur only once: a second entry for
    // kernel 5 fails as a repeat. kernel_index depends on that when it takes the first match.
    if (failure fault = read_list(
            entry, "kernels", prefix, out.kernels, list_need::required, read_kernel,
            [](const kernel_rate& rate) { return std::to_string(rate.kernel); }, "kernel"))
        return fault;
    // Thread entries have no identity to compare, since even their thread number may be empty.
    // Reports without the list are accepted.
    return read_list(entry, "per_thread", prefix, out.per_thread, list_need::optional,
                     read_thread, no_identity<thread_rates>);
}

// Configuration names must be unique within their build only, so two builds may each hold one of
// the same name. Code that looks up a configuration therefore has to find its build first.
failure read_build(const json& entry, const std::string& prefix, run_build& out) {
    if (failure fault =
            read_name_and_score(entry, "build", prefix, out.name, out.score, out.score_spread))
        return fault;
    return read_list(
        entry, "configurations", prefix, out.configurations, list_need::required,
        read_configuration,
        [](const run_configuration& configuration) { return in_quotes(configuration.name); },
        "configuration", " per build");
}

// Serves both the results and each repetition; the prefix, such as "repetitions[2].", tells them
// apart in messages. The list must be present, though an empty one passes.
failure read_builds(const json& object, const std::string& prefix, std::vector<run_build>& out) {
    return read_list(object, "builds", prefix, out, list_need::required, read_build, quoted_name,
                     "build");
}

// Every field is optional, so an entry that lacks its thread or repetition is still read. The
// texts and numbers are filled from two tables of key and member.
failure read_mismatch(const json& entry, const std::string& prefix,
                      checksum_mismatch_entry& out) {
    static constexpr struct {
        const char* key;
        std::string checksum_mismatch_entry::*field;
    } TEXTS[] = {{"configuration", &checksum_mismatch_entry::configuration},
                 {"build", &checksum_mismatch_entry::build},
                 {"checksum", &checksum_mismatch_entry::checksum},
                 {"expected", &checksum_mismatch_entry::expected}};
    for (const auto& text : TEXTS) {
        if (failure fault = read_text(entry, text.key, prefix, out.*text.field))
            return fault;
    }
    static constexpr struct {
        const char* key;
        maybe_number checksum_mismatch_entry::*field;
    } NUMBERS[] = {{"thread", &checksum_mismatch_entry::thread},
                   {"pass", &checksum_mismatch_entry::pass},
                   {"kernel", &checksum_mismatch_entry::kernel},
                   {"repetition", &checksum_mismatch_entry::repetition}};
    for (const auto& number : NUMBERS) {
        if (failure fault = read_number(entry, number.key, prefix, out.*number.field))
            return fault;
    }
    return std::nullopt;
}

// Reads the validation of the whole report, with an empty prefix, or of one repetition. When the
// object is absent, out keeps its initial state, and a missing "passed" stays empty instead of
// counting as false.
failure read_validation(const json& object, const std::string& prefix, run_validation& out) {
    const auto found = object.find("validation");
    if (found == object.end() || found->is_null())
        return std::nullopt;
    const std::string place = prefix + "validation";
    if (!found->is_object())
        return wrong(place, *found, "an object or null");
    if (failure fault = read_flag(*found, "passed", place + ".", out.passed))
        return fault;
    for (const auto& [key, list] : {std::pair{"failures", &out.failures}, {"notes", &out.notes}}) {
        if (failure fault = read_list(*found, key, place + ".", *list, list_need::optional,
                                      read_mismatch, no_identity<checksum_mismatch_entry>))
            return fault;
    }
    return std::nullopt;
}

// The batch system, its fields kept as text whatever their kind.
failure read_scheduler(const json& document, run_scheduler& out) {
    const auto found = document.find("scheduler");
    if (found == document.end() || found->is_null())
        return std::nullopt;
    if (!found->is_object())
        return wrong("scheduler", *found, "an object or null");
    if (failure fault = read_text(*found, "system", "scheduler.", out.system))
        return fault;
    for (const auto& [key, value] : found->items()) {
        // The system has been read above under its own rule, that it must be a text. Nulls, lists
        // and objects are passed over without a fault, since they have no plain text form.
        if (key == "system" || value.is_null() || value.is_structured())
            continue;
        // A text is taken as it is, because dump() would add JSON quotes. Other values use their
        // JSON form, so 4821 becomes "4821" and true becomes "true".
        out.fields.emplace_back(key, value.is_string() ? value.get<std::string>() : value.dump());
    }
    return std::nullopt;
}

// A repetition carries builds of the same shape as the results, so the same readers and checks
// apply. Whether those builds fit the results is decided later, in check_repetition, once both
// have been read.
failure read_repetition(const json& entry, const std::string& prefix, run_repetition& out) {
    if (failure fault = read_number(entry, "repetition", prefix, out.number))
        return fault;
    if (failure fault = read_number(entry, "overall_result", prefix, out.overall_result))
        return fault;
    if (failure fault = read_validation(entry, prefix, out.validation))
        return fault;
    return read_builds(entry, prefix, out.builds);
}

failure read_identity_and_settings(const json& document, run_report& out) {
    static constexpr struct {
        const char* key;
        std::string run_report::*field;
    } TEXTS[] = {
        {"version", &run_report::version},
        {"compiler", &run_report::compiler},
        {"cpu", &run_report::cpu},
        {"os", &run_report::os},
        {"host", &run_report::host},
        {"date", &run_report::date},
        {"date_utc", &run_report::date_utc},
        {"comment", &run_report::comment},
        {"mode", &run_report::mode},
        {"optimized_isa", &run_report::optimized_isa},
        {"repeat_mode", &run_report::repeat_mode},
        {"repeat_stop_reason", &run_report::repeat_stop_reason},
    };
    for (const auto& text : TEXTS) {
        if (failure fault = read_text(document, text.key, "", out.*text.field))
            return fault;
    }
    // read_text turns both a missing and a null value into an empty text, so the difference is
    // recorded here: null sets the flag, a missing key does not.
    const auto isa = document.find("optimized_isa");
    out.optimized_isa_null = isa != document.end() && isa->is_null();
    static constexpr struct {
        const char* key;
        maybe_number run_report::*field;
    } NUMBERS[] = {
        {"cores_used", &run_report::cores_used},
        {"logical_cores", &run_report::logical_cores},
        {"time_per_kernel", &run_report::time_per_kernel},
        {"repetition_count", &run_report::repetition_count},
        {"overall_result", &run_report::overall_result},
    };
    for (const auto& number : NUMBERS) {
        if (failure fault = read_number(document, number.key, "", out.*number.field))
            return fault;
    }
    if (failure fault = read_texts(document, "isa_levels", "", out.isa_levels))
        return fault;
    if (failure fault = read_flag(document, "overcommitted", "", out.overcommitted))
        return fault;
    return read_scheduler(document, out.scheduler);
}

// A text without the blanks at its ends: a processor's brand string comes
// padded with spaces.
std::string trimmed(const std::string& text) {
    // For "  ab " the first kept character is at 2 and the last at 3, which gives a length of 3 -
    // 2 + 1 = 2. Text made only of blanks has to return before substr, which throws when its start
    // lies past the end.
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

failure read_run(const json& document, run_report& out) {
    // This comes first because the mode it reads decides below whether the builds are required.
    if (failure fault = read_identity_and_settings(document, out))
        return fault;
    out.cpu = trimmed(out.cpu);
    // A screen measures no speed: its report may leave the builds out.
    if (out.mode == SCREEN_MODE) {
        // Only the need for the list is relaxed: builds that a screen's report does contain are
        // checked as strictly as in other reports.
        if (failure fault = read_list(document, "builds", "", out.builds, list_need::optional,
                                      read_build, quoted_name, "build"))
            return fault;
    } else if (failure fault = read_builds(document, "", out.builds)) {
        return fault;
    }
    if (failure fault = read_spread(document, "overall_spread", "", out.overall_spread))
        return fault;
    if (failure fault = read_validation(document, "", out.validation))
        return fault;
    if (failure fault = read_screen(document, out.screen))
        return fault;
    // A repeated run's own results; a single run and reports of earlier
    // versions have none.
    return read_list(document, "repetitions", "", out.repetitions, list_need::optional,
                     read_repetition, no_identity<run_repetition>);
}

// Where a named entry sits in a list, or the list's size when it is not there.
template <typename Entry>
std::size_t index_of(const std::vector<Entry>& list, const std::string& name) {
    // A linear search in file order. Callers must compare the result with the list's size before
    // they index with it.
    std::size_t i = 0;
    while (i < list.size() && list[i].name != name)
        ++i;
    return i;
}

// Searches by number because the list may be unordered or incomplete, so kernel 5 need not sit at
// index 4. As with index_of, the list's size means not found.
std::size_t kernel_index(const std::vector<kernel_rate>& kernels, int kernel) {
    std::size_t i = 0;
    while (i < kernels.size() && kernels[i].kernel != kernel)
        ++i;
    return i;
}

// Builds the place used in messages: place_of(1) gives "builds[1]" and place_of(1, 0) gives
// "builds[1].configurations[0]". SIZE_MAX stands for no configuration, as 0 is a valid index.
std::string place_of(std::size_t build, std::size_t configuration = SIZE_MAX) {
    std::string place = "builds[" + std::to_string(build) + "]";
    if (configuration != SIZE_MAX)
        place += ".configurations[" + std::to_string(configuration) + "]";
    return place;
}

// One repetition's configuration against the results' one: every kernel it
// lists is there too, and has a rate there when the repetition measured one.
failure check_kernels(const run_configuration& result, const run_configuration& own,
                      const std::string& result_place, const std::string& own_place) {
    // The check runs in one direction: the results may hold kernels that this repetition lacks,
    // but not the reverse.
    for (std::size_t k = 0; k < own.kernels.size(); ++k) {
        const kernel_rate& rate = own.kernels[k];
        const std::size_t at = kernel_index(result.kernels, rate.kernel);
        const std::string place = own_place + ".kernels[" + std::to_string(k) + "]";
        if (at == result.kernels.size())
            return place + " is kernel " + std::to_string(rate.kernel) + ", which " +
                   result_place + " does not hold; expected the kernels of the results";
        // If a repetition has 812.5 for a kernel and the results have null, the report is refused.
        // A null in the repetition beside a rate in the results passes, as another repetition may
        // have supplied it.
        if (rate.rate && !result.kernels[at].rate)
            return result_place + ".kernels[" + std::to_string(at) + "].rate is null, but " +
                   place + " measured it; expected the median of the repetitions";
    }
    return std::nullopt;
}

// A repetition holds only builds, configurations and kernels that the
// results hold, and the results leave out no rate a repetition measured:
// otherwise a row showing no value would get an interval and a verdict.
failure check_repetition(const run_report& run, const run_repetition& repetition,
                         const std::string& prefix) {
    // b and c are positions in the repetition, rb and rc the matching positions in the results.
    // Entries are paired by name, so the two may list them in different orders, and a message can
    // name both places.
    for (std::size_t b = 0; b < repetition.builds.size(); ++b) {
        const run_build& build = repetition.builds[b];
        const std::string build_place = prefix + place_of(b);
        const std::size_t rb = index_of(run.builds, build.name);
        // This has to come before rb is used as an index, because index_of returns the size when
        // the name is missing. The test of rc below does the same for configurations.
        if (rb == run.builds.size())
            return build_place + " is " + in_quotes(build.name) +
                   ", which builds does not hold; expected the builds of the results";
        if (build.score && !run.builds[rb].score)
            return place_of(rb) + ".score is null, but " + build_place +
                   " has one; expected the score of the repetitions' medians";
        for (std::size_t c = 0; c < build.configurations.size(); ++c) {
            const run_configuration& own = build.configurations[c];
            const std::size_t rc = index_of(run.builds[rb].configurations, own.name);
            if (rc == run.builds[rb].configurations.size())
                return prefix + place_of(b, c) + " is " + in_quotes(own.name) + ", which " +
                       place_of(rb) + " does not hold; expected the configurations of the results";
            if (own.score && !run.builds[rb].configurations[rc].score)
                return place_of(rb, rc) + ".score is null, but " + prefix + place_of(b, c) +
                       " has one; expected the score of the repetitions' medians";
            if (failure fault = check_kernels(run.builds[rb].configurations[rc], own,
                                              place_of(rb, rc), prefix + place_of(b, c)))
                return fault;
        }
    }
    return std::nullopt;
}

}  // namespace

// The repetitions agree with the results and with their stated count.
failure check_report_parts(const run_report& run) {
    // Any stated count, even 0, needs at least one listed repetition. A single run has neither and
    // passes, and the loop below then does nothing.
    if (run.repetition_count && run.repetitions.empty())
        return "repetition_count is " + format_text("%g", *run.repetition_count) +
               " but repetitions lists none; expected the list of the repetitions, or no "
               "repetition_count for a single run";
    for (std::size_t r = 0; r < run.repetitions.size(); ++r) {
        if (failure fault = check_repetition(run, run.repetitions[r],
                                             "repetitions[" + std::to_string(r) + "]."))
            return fault;
    }
    return check_screen_parts(run);
}

namespace {

// The library's message without its leading tag; it may quote bytes of the
// file, so it is made printable.
std::string library_message(const json::exception& fault) {
    // The library's text begins with a tag such as "[json.exception.parse_error.101] ". Cutting
    // two characters past the "]" removes the tag and its space; a message without one is kept
    // whole.
    std::string detail = fault.what();
    const std::size_t tag_end = detail.find("] ");
    if (tag_end != std::string::npos)
        detail = detail.substr(tag_end + 2);
    return printable_text(detail);
}

// Whether the document is a kestrival report of the schema this reader
// knows; the reason when it is not.
failure check_kind(const json& document, const std::string& file) {
    const std::string not_a_report = file + " is not a kestrival report (";
    if (!document.is_object()) {
        return not_a_report + "it is " + kind_of(document) + ", not an object); " + EXPECTED_REPORT;
    }
    const auto program = document.find("program");
    // The order matters: the end iterator must not be read, and get<std::string> throws on a value
    // that is not a text. The same two steps choose between "missing" and the shown value in the
    // message.
    if (program == document.end() || !program->is_string() ||
        program->get<std::string>() != REPORT_PROGRAM) {
        return not_a_report + "\"program\" is " +
               (program == document.end() ? std::string("missing") : shown(*program)) + ", not \"" +
               REPORT_PROGRAM + "\"); " + EXPECTED_REPORT;
    }
    const auto schema = document.find("schema");
    if (schema == document.end())
        return not_a_report + "it has no \"schema\"); " + EXPECTED_REPORT;
    // Only the exact schema is accepted, whether the other is older or newer, and 1.0 would not do
    // for 1 because it is not held as an integer. The message differs from those above, since the
    // file is known to be a report by now.
    if (!schema->is_number_integer() || schema->get<long long>() != REPORT_SCHEMA) {
        return file + " has schema " + shown(*schema) +
               ", which this program does not read; expected schema " +
               std::to_string(REPORT_SCHEMA);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> parse_report(const std::string& text, const std::string& file_name,
                                        run_report& report) {
    const std::string file = in_quotes(file_name);
    json document;
    try {
        // Only the parse stands inside the try. The readers in this file test a value's kind
        // before converting it and hand faults back as text, not as exceptions.
        document = json::parse(text);
    } catch (const json::parse_error& fault) {
        // parse_error derives from json::exception, so its handler has to come first; in the other
        // order broken syntax would get the message meant for valid JSON.
        return file + " is not JSON (" + library_message(fault) + "); " + EXPECTED_REPORT;
    } catch (const json::exception& fault) {
        // Valid syntax the library cannot hold, such as a number beyond the
        // range of a double.
        return file + " is not a usable kestrival report: " + library_message(fault);
    }
    if (failure fault = check_kind(document, file))
        return fault;
    // Filled apart from the caller's report, which is replaced only after every check has passed.
    // On failure the caller keeps what it had.
    run_report read;
    failure problem = read_run(document, read);
    // The cross-checks need a completely read report, so they run only when reading found no
    // fault, and the first fault is the one reported.
    if (!problem)
        problem = check_report_parts(read);
    // Faults can quote names and values from the file, so the text is made printable before it
    // reaches a message.
    if (problem)
        return file + " is not a usable kestrival report: " + printable_text(*problem);
    // The run's name comes from the file's path, not from anything in the document, so the same
    // report under another path may be named differently.
    read.name = run_name_from_path(file_name);
    report = std::move(read);
    return std::nullopt;
}

namespace {

// Reads the file into text, whose earlier content is dropped and whose
// capacity is reused; text is left empty on failure.
std::optional<std::string> read_input_into(const std::string& path, std::size_t largest,
                                           std::string& text) {
    text.clear();
    errno = 0;
    bool not_regular = false;
    const unique_file file(platform::open_regular_file(path, &not_regular));
    if (!file) {
        if (not_regular)
            return std::string("not a regular file (a folder, a FIFO or a device)");
        return platform::last_error_text();
    }
    char buffer[65536];
    std::size_t got = 0;
    // Cleared again after the opening, so that a value left over from there is not taken for the
    // cause of a read error.
    errno = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        text.append(buffer, got);
        // Stops at the first chunk that passes the limit, so a huge file puts at most one buffer,
        // 65536 bytes, beyond the limit into text. A file of exactly the largest size is accepted.
        if (text.size() > largest)
            break;
    }
    // fread returns 0 both at the end of the file and on an error, and only ferror tells them
    // apart. Without this test a file cut short by an error would pass as complete.
    if (std::ferror(file.get()) != 0) {
        text.clear();
        // The C standard does not require fread to set errno, so a general input error stands in
        // when it is still 0; otherwise the message could describe success.
        if (errno == 0)
            errno = EIO;
        return platform::last_error_text();
    }
    if (text.size() > largest) {
        text.clear();
        // Whole MiB by integer division: 67108864 bytes reads as 64. The opening words matter too,
        // as read_report_file recognises this fault by them.
        return "larger than " + std::to_string(largest / (1024 * 1024)) + " MiB";
    }
    return std::nullopt;
}

}  // namespace

// Reads into its own buffer and moves it over only on success, so the caller's text survives a
// failure. read_report_file instead reads straight into the caller's string, which reuses its
// capacity but leaves it empty on failure.
std::optional<std::string> read_input_file(const std::string& path, std::size_t largest,
                                           std::string& text) {
    std::string content;
    if (auto fault = read_input_into(path, largest, content))
        return fault;
    text = std::move(content);
    return std::nullopt;
}

std::optional<std::string> read_report_file(const std::string& path, std::string& text) {
    if (auto fault = read_input_into(path, static_cast<std::size_t>(LARGEST_REPORT_BYTES), text)) {
        // The fault is told apart by the wording read_input_into gives it. If those words change
        // there, an oversized report would be announced as "cannot read" instead.
        if (fault->starts_with("larger than"))
            return in_quotes(path) + " is " + *fault + "; " + EXPECTED_REPORT;
        return "cannot read " + in_quotes(path) + ": " + *fault + "; " + EXPECTED_REPORT;
    }
    return std::nullopt;
}

// Reads and parses one report, using the path both to open the file and to name it in messages.
// The result holds either a run or an error text, so callers test which one they got.
report_reading read_report(const std::string& path) {
    report_reading reading;
    std::string text;
    std::optional<std::string> fault = read_report_file(path, text);
    run_report run;
    // Parsing is skipped when the file could not be read; text is then empty, and parsing it would
    // replace the real cause with a complaint about JSON.
    if (!fault)
        fault = parse_report(text, path, run);
    if (fault)
        reading.error = *fault;
    else
        reading.run = std::move(run);
    return reading;
}
