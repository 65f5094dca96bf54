// The fast report reader: RapidJSON's SAX parser walks the text once, and a
// small machine checks the kind of every part the way parse_report does,
// keeping only what a summary of many runs uses. Whatever the walk cannot
// vouch for goes to parse_report, so both readers refuse the same reports
// with the same reasons by construction, and the walk needs no messages of
// its own. RapidJSON is header-only: every build, the Windows and the static
// ones too, reads reports with the same parser.
#include "results/stream_reader.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

// Reports are indented: skipping blanks sixteen bytes at a time pays, with
// SSE2, which every x86-64 processor has.
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include "results/screen.h"
#include "support/report_schema.h"

namespace {

// The parts of a report the walk knows, each an object but for the lists
// of values (rates, texts) and the parts skipped whole.
enum class part : std::uint8_t {
    root, scheduler, validation, mismatch, build, configuration, kernel, thread, spread,
    interval, repetition, rates, texts, skip, clock, thread_clock,
    screen, verdict, failure, unresolved, processors, kernels
};

// Each part's keys, in the order of the numbers the machine gives them.
constexpr std::string_view ROOT_KEYS[] = {
    "program", "schema", "version", "compiler", "cpu", "os", "host", "date", "date_utc",
    "comment", "mode", "optimized_isa", "repeat_mode", "repeat_stop_reason", "cores_used",
    "logical_cores", "time_per_kernel", "repetition_count", "overall_result", "isa_levels",
    "overcommitted", "scheduler", "builds", "overall_spread", "validation", "repetitions",
    "screen"};
enum root_key {
    PROGRAM, SCHEMA, VERSION, COMPILER, CPU, OS, HOST, DATE, DATE_UTC, COMMENT, MODE,
    OPTIMIZED_ISA, REPEAT_MODE, REPEAT_STOP_REASON, CORES_USED, LOGICAL_CORES, TIME_PER_KERNEL,
    REPETITION_COUNT, OVERALL_RESULT, ISA_LEVELS, OVERCOMMITTED, SCHEDULER, BUILDS,
    OVERALL_SPREAD, VALIDATION, REPETITIONS, SCREEN
};
constexpr std::string_view SCHEDULER_KEYS[] = {"system", "node"};
constexpr std::string_view VALIDATION_KEYS[] = {"passed", "failures", "notes"};
constexpr std::string_view MISMATCH_KEYS[] = {"configuration", "build", "checksum", "expected",
                                              "thread", "pass", "kernel", "repetition"};
constexpr std::string_view BUILD_KEYS[] = {"build", "score", "score_spread", "configurations"};
constexpr std::string_view CONFIGURATION_KEYS[] = {
    "configuration", "score", "score_spread", "copy_of", "threads", "time_per_kernel",
    "wall_seconds", "kernels", "per_thread", "clock_mhz"};
constexpr std::string_view CLOCK_KEYS[] = {"median", "start", "end", "drop"};
constexpr std::string_view KERNEL_KEYS[] = {"kernel", "title", "rate", "spread"};
constexpr std::string_view THREAD_KEYS[] = {"thread",     "processor",   "started",
                                            "rates",      "cpu_share",   "steal_share",
                                            "clock_mhz",  "fp_add_cycles", "clock_trusted"};
constexpr std::string_view THREAD_CLOCK_KEYS[] = {"start", "end"};
constexpr std::string_view SPREAD_KEYS[] = {"count", "median", "mean", "minimum", "maximum",
                                            "standard_deviation", "coefficient_of_variation",
                                            "median_interval"};
constexpr std::string_view INTERVAL_KEYS[] = {"lower", "upper", "coverage"};
constexpr std::string_view SCREEN_KEYS[] = {
    "seed", "duration_seconds", "elapsed_seconds", "interrupted", "levels", "processors", "kernels",
    "rounds_completed", "repetitions_checked", "verdict", "failure_count", "failures", "unresolved"};
enum screen_key {
    SEED, DURATION, ELAPSED, INTERRUPTED, LEVELS, PROCESSORS, KERNELS, ROUNDS, REPETITIONS_CHECKED,
    VERDICT, FAILURE_COUNT, FAILURES, UNRESOLVED
};
constexpr std::string_view VERDICT_KEYS[] = {"status", "exit_status", "line"};
constexpr std::string_view MISCOMPARE_KEYS[] = {
    "processor", "package", "core", "thread", "isa", "kernel", "pass", "seed", "round",
    "repetition", "seconds_to_fail", "expected", "actual", "xor_mask", "reproduce"};
enum miscompare_key {
    M_PROCESSOR, M_PACKAGE, M_CORE, M_THREAD, M_ISA, M_KERNEL, M_PASS, M_SEED, M_ROUND,
    M_REPETITION, M_SECONDS, M_EXPECTED, M_ACTUAL, M_XOR, M_REPRODUCE
};
constexpr std::string_view REPETITION_KEYS[] = {"repetition", "overall_result", "validation",
                                                "builds"};

template <std::size_t N>
int key_in(const std::string_view (&keys)[N], std::string_view key) {
    for (std::size_t i = 0; i < N; ++i)
        if (keys[i] == key)
            return static_cast<int>(i);
    return -1;
}

int key_of(part kind, std::string_view key) {
    switch (kind) {
        case part::root: return key_in(ROOT_KEYS, key);
        case part::scheduler: return key_in(SCHEDULER_KEYS, key);
        case part::validation: return key_in(VALIDATION_KEYS, key);
        case part::mismatch: return key_in(MISMATCH_KEYS, key);
        case part::build: return key_in(BUILD_KEYS, key);
        case part::configuration: return key_in(CONFIGURATION_KEYS, key);
        case part::kernel: return key_in(KERNEL_KEYS, key);
        case part::thread: return key_in(THREAD_KEYS, key);
        case part::spread: return key_in(SPREAD_KEYS, key);
        case part::interval: return key_in(INTERVAL_KEYS, key);
        case part::clock: return key_in(CLOCK_KEYS, key);
        case part::thread_clock: return key_in(THREAD_CLOCK_KEYS, key);
        case part::repetition: return key_in(REPETITION_KEYS, key);
        case part::screen: return key_in(SCREEN_KEYS, key);
        case part::verdict: return key_in(VERDICT_KEYS, key);
        case part::failure:
        case part::unresolved: return key_in(MISCOMPARE_KEYS, key);
        default: return -1;
    }
}

// The keys without which a part is refused.
std::uint64_t required_keys(part kind) {
    switch (kind) {
        case part::root: return (1u << PROGRAM) | (1u << SCHEMA) | (1u << BUILDS);
        case part::build: return (1u << 0) | (1u << 3);
        case part::configuration: return (1u << 0) | (1u << 7);
        case part::kernel: return 1u << 0;
        case part::repetition: return 1u << 3;
        case part::screen: return 1u << VERDICT;
        case part::verdict: return 1u << 0;
        case part::unresolved:
            return (1u << M_ISA) | (1u << M_KERNEL) | (1u << M_EXPECTED) | (1u << M_ACTUAL) |
                   (1u << M_XOR);
        case part::failure: return required_keys(part::unresolved) | (1u << M_PROCESSOR);
        default: return 0;
    }
}

// One value as the parser gives it.
struct value {
    enum kind_t { null, boolean, number, string, object, array } kind = null;
    bool flag = false;
    double number_value = 0;
    std::int64_t integer = 0;     // its value, when written as a whole number within int64
    bool in_int64 = false;
    std::string_view text;
};

// One open part: an object being read (its key to come), a list of objects
// (kind is its items'), a list of values, or a part skipped.
struct frame {
    part kind = part::skip;
    bool list = false;
    bool keep = true;       // the figures under it are kept, not only checked
    void* target = nullptr; // the object read into, or the list's vector (null: not kept)
    std::uint64_t seen = 0; // its known keys so far
    int key = -1;           // the key whose value comes next; -1 unknown
    int depth = 0;          // a skipped part: the containers open inside it
};

// The SAX machine. Every handler answers whether the walk may go on: false
// stops it, for a fault or for anything left to the full reader.
class report_machine {
public:
    explicit report_machine(run_report& out) : out_(out) {}

    bool Null() { value v; v.kind = value::null; return on_value(v); }
    bool Bool(bool b) { value v; v.kind = value::boolean; v.flag = b; return on_value(v); }
    bool Int(int i) { return whole(i); }
    bool Uint(unsigned u) { return whole(u); }
    bool Int64(std::int64_t i) { return whole(i); }
    bool Uint64(std::uint64_t u) {
        if (u <= static_cast<std::uint64_t>(INT64_MAX))
            return whole(static_cast<std::int64_t>(u));
        value v;  // a whole number, but no kernel, schema or count
        v.kind = value::number;
        v.number_value = static_cast<double>(u);
        return on_value(v);
    }
    bool Double(double d) {
        // A whole number beyond 64 bits comes here too; its rounding is left
        // to the full reader rather than trusted.
        if (std::fabs(d) >= 9.2e18 && d == std::floor(d))
            return false;
        value v;
        v.kind = value::number;
        v.number_value = d;
        return on_value(v);
    }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        value v;
        v.kind = value::string;
        v.text = std::string_view(text, length);
        return on_value(v);
    }
    bool StartObject() {
        if (stack_.empty()) {
            stack_.push_back({part::root, false, true, &out_});
            return true;
        }
        value v;
        v.kind = value::object;
        return on_value(v);
    }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        const std::string_view key(text, length);
        frame& f = stack_.back();
        if (f.kind == part::skip)
            return true;
        f.key = key_of(f.kind, key);
        if (f.key < 0)
            return true;
        const std::uint64_t bit = std::uint64_t{1} << f.key;
        if ((f.seen & bit) != 0)
            return false;  // a key given twice: the full reader keeps the last
        f.seen |= bit;
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() {
        if (stack_.empty())
            return false;
        value v;
        v.kind = value::array;
        return on_value(v);
    }
    bool EndArray(rapidjson::SizeType) { return close(); }

private:
    run_report& out_;
    std::vector<frame> stack_;
    thread_rates scratch_thread_;
    checksum_mismatch_entry scratch_mismatch_;
    run_validation scratch_validation_;
    kernel_rate scratch_kernel_;
    result_spread scratch_spread_;

    // A number written without fraction or exponent, as the full reader
    // reads it: its exact value converted, so that -0 reads as 0.
    bool whole(std::int64_t i) {
        value v;
        v.kind = value::number;
        v.number_value = static_cast<double>(i);
        v.integer = i;
        v.in_int64 = true;
        return on_value(v);
    }

    bool close() {
        frame& f = stack_.back();
        if (f.kind == part::skip && f.depth > 0) {
            --f.depth;
            return true;
        }
        std::uint64_t required = required_keys(f.kind);
        if (f.kind == part::root && out_.mode == SCREEN_MODE)
            required &= ~(std::uint64_t{1} << BUILDS);  // a screen may leave them out
        if (!f.list && (f.seen & required) != required)
            return false;
        if (f.kind == part::spread && !f.list)
            static_cast<result_spread*>(f.target)->present = true;
        stack_.pop_back();
        return true;
    }

    void open(part kind, void* target, bool keep, bool list = false) {
        frame f;
        f.kind = kind;
        f.target = target;
        f.keep = keep;
        f.list = list;
        stack_.push_back(f);
    }

    static bool number(const value& v, maybe_number* into) {
        if (v.kind == value::null)
            return true;
        if (v.kind != value::number)
            return false;
        if (into != nullptr)
            *into = v.number_value;
        return true;
    }
    static bool text(const value& v, std::string* into, bool* null_seen = nullptr) {
        if (null_seen != nullptr)
            *null_seen = v.kind == value::null;
        if (v.kind == value::null)
            return true;
        if (v.kind != value::string)
            return false;
        if (into != nullptr)
            into->assign(v.text);
        return true;
    }
    static bool name(const value& v, std::string& into) {
        if (v.kind != value::string || v.text.empty())
            return false;
        into.assign(v.text);
        return true;
    }
    static bool flag(const value& v, std::optional<bool>* into) {
        if (v.kind == value::null)
            return true;
        if (v.kind != value::boolean)
            return false;
        if (into != nullptr)
            *into = v.flag;
        return true;
    }
    // A whole number from lowest to highest written without fraction or
    // exponent, or null where nullable: the screen's numbers.
    static bool whole_in(const value& v, std::int64_t lowest, std::int64_t highest, bool nullable,
                         maybe_number* into) {
        if (v.kind == value::null)
            return nullable;
        if (v.kind != value::number || !v.in_int64 || v.integer < lowest || v.integer > highest)
            return false;
        if (into != nullptr)
            *into = v.number_value;
        return true;
    }
    // Seconds: 0 or more (above 0 when positive), or null.
    static bool seconds(const value& v, bool positive, maybe_number* into) {
        if (v.kind == value::number && !(positive ? v.number_value > 0 : v.number_value >= 0))
            return false;
        return number(v, into);
    }
    // A text of the shape is checks.
    // A text of a shape, or null (empty).
    static bool shaped(const value& v, bool (*is)(std::string_view), std::string& into) {
        if (v.kind == value::null) {
            into.clear();
            return true;
        }
        if (v.kind != value::string || !is(v.text))
            return false;
        into.assign(v.text);
        return true;
    }
    // An object of kind, or null.
    bool object(const value& v, part kind, void* target, bool keep) {
        if (v.kind == value::null)
            return true;
        if (v.kind != value::object)
            return false;
        open(kind, target, keep);
        return true;
    }
    // A list of objects of kind; null only when it is optional.
    bool list(const value& v, part kind, void* vector, bool required, bool keep) {
        if (v.kind == value::null)
            return !required;
        if (v.kind != value::array)
            return false;
        open(kind, vector, keep, true);
        return true;
    }
    bool spread(const value& v, result_spread* into) {
        if (into == nullptr) {
            scratch_spread_ = {};
            into = &scratch_spread_;
        }
        return object(v, part::spread, into, true);
    }

    // The next item of a list of objects: a new entry of its vector, or a
    // scratch entry when the list is only checked.
    void* item_of(frame& f) {
        switch (f.kind) {
            case part::build:
                return &static_cast<std::vector<run_build>*>(f.target)->emplace_back();
            case part::configuration:
                return &static_cast<std::vector<run_configuration>*>(f.target)->emplace_back();
            case part::kernel:
                return &static_cast<std::vector<kernel_rate>*>(f.target)->emplace_back();
            case part::repetition:
                return &static_cast<std::vector<run_repetition>*>(f.target)->emplace_back();
            case part::thread:
                if (f.target != nullptr)
                    return &static_cast<std::vector<thread_rates>*>(f.target)->emplace_back();
                scratch_thread_ = {};
                return &scratch_thread_;
            case part::failure:
            case part::unresolved:
                return &static_cast<std::vector<screen_miscompare>*>(f.target)->emplace_back();
            case part::mismatch:
                if (f.target != nullptr)
                    return &static_cast<std::vector<checksum_mismatch_entry>*>(f.target)->emplace_back();
                scratch_mismatch_ = {};
                return &scratch_mismatch_;
            default:
                return nullptr;
        }
    }

    bool on_value(const value& v) {
        if (stack_.empty())
            return false;  // a report is an object
        frame& f = stack_.back();
        if (f.kind == part::skip) {
            if (v.kind == value::object || v.kind == value::array)
                ++f.depth;
            return true;
        }
        if (f.list) {
            if (v.kind != value::object)
                return false;
            const bool keep = f.keep;
            const part kind = f.kind;
            void* item = item_of(f);
            open(kind, item, keep);
            return true;
        }
        if (f.kind == part::rates) {
            maybe_number rate;
            if (!number(v, &rate))
                return false;
            if (f.target != nullptr)
                static_cast<std::vector<maybe_number>*>(f.target)->push_back(rate);
            return true;
        }
        if (f.kind == part::texts) {
            if (v.kind != value::string)
                return false;
            if (f.target != nullptr)
                static_cast<std::vector<std::string>*>(f.target)->emplace_back(v.text);
            return true;
        }
        if (f.kind == part::processors || f.kind == part::kernels) {
            const bool kernels = f.kind == part::kernels;
            if (!whole_in(v, kernels ? 1 : 0, kernels ? 24 : SCREEN_PROCESSOR_LIMIT, false, nullptr))
                return false;
            static_cast<std::vector<int>*>(f.target)->push_back(static_cast<int>(v.integer));
            return true;
        }
        if (f.key < 0) {
            if (v.kind == value::object || v.kind == value::array)
                open(part::skip, nullptr, false);
            return true;
        }
        return field(f, v);
    }

    // The value of a known key of the object f reads.
    bool field(frame& f, const value& v) {
        const int key = f.key;
        const bool keep = f.keep;
        switch (f.kind) {
            case part::root: {
                run_report& r = *static_cast<run_report*>(f.target);
                switch (key) {
                    case PROGRAM: return v.kind == value::string && v.text == REPORT_PROGRAM;
                    case SCHEMA: return v.kind == value::number && v.in_int64 && v.integer == REPORT_SCHEMA;
                    case VERSION: return text(v, &r.version);
                    case COMPILER: return text(v, &r.compiler);
                    case CPU: return text(v, &r.cpu);
                    case HOST: return text(v, &r.host);
                    case MODE: return text(v, &r.mode);
                    case OPTIMIZED_ISA: return text(v, &r.optimized_isa, &r.optimized_isa_null);
                    case OS: case DATE: case DATE_UTC: case COMMENT: case REPEAT_MODE:
                    case REPEAT_STOP_REASON: return text(v, nullptr);
                    case CORES_USED: return number(v, &r.cores_used);
                    case LOGICAL_CORES: return number(v, &r.logical_cores);
                    case TIME_PER_KERNEL: return number(v, &r.time_per_kernel);
                    case REPETITION_COUNT: return number(v, &r.repetition_count);
                    case OVERALL_RESULT: return number(v, &r.overall_result);
                    case ISA_LEVELS:
                        if (v.kind == value::null)
                            return true;
                        if (v.kind != value::array)
                            return false;
                        open(part::texts, nullptr, false);
                        return true;
                    case OVERCOMMITTED: return flag(v, nullptr);
                    case SCHEDULER: return object(v, part::scheduler, &r.scheduler, true);
                    case BUILDS: return list(v, part::build, &r.builds, true, true);
                    case OVERALL_SPREAD: return spread(v, &r.overall_spread);
                    case VALIDATION: return object(v, part::validation, &r.validation, true);
                    case REPETITIONS: return list(v, part::repetition, &r.repetitions, false, false);
                    case SCREEN:
                        if (v.kind == value::object)
                            r.screen.present = true;
                        return object(v, part::screen, &r.screen, true);
                }
                return false;
            }
            case part::scheduler: {
                run_scheduler& s = *static_cast<run_scheduler*>(f.target);
                if (key == 0)
                    return text(v, &s.system);
                // The node names the host. The full reader writes a node that
                // is not text as JSON; such a node is left to it.
                if (v.kind == value::boolean || v.kind == value::number)
                    return false;
                if (v.kind == value::string)
                    s.fields.emplace_back("node", std::string(v.text));
                else if (v.kind != value::null)
                    open(part::skip, nullptr, false);
                return true;
            }
            case part::validation: {
                run_validation& val = keep ? *static_cast<run_validation*>(f.target) : scratch_validation_;
                switch (key) {
                    case 0: return flag(v, &val.passed);
                    case 1: return list(v, part::mismatch, keep ? &val.failures : nullptr, false, keep);
                    case 2: return list(v, part::mismatch, nullptr, false, false);
                }
                return false;
            }
            case part::mismatch: {
                auto& m = *static_cast<checksum_mismatch_entry*>(f.target);
                switch (key) {
                    case 0: return text(v, &m.configuration);
                    case 1: return text(v, &m.build);
                    case 2: return text(v, &m.checksum);
                    case 3: return text(v, &m.expected);
                    case 4: return number(v, &m.thread);
                    case 5: return number(v, &m.pass);
                    case 6: return number(v, &m.kernel);
                    case 7: return number(v, &m.repetition);
                }
                return false;
            }
            case part::build: {
                run_build& b = *static_cast<run_build*>(f.target);
                switch (key) {
                    case 0: return name(v, b.name);
                    case 1: return number(v, &b.score);
                    case 2: return spread(v, &b.score_spread);
                    case 3: return list(v, part::configuration, &b.configurations, true, keep);
                }
                return false;
            }
            case part::configuration: {
                run_configuration& c = *static_cast<run_configuration*>(f.target);
                switch (key) {
                    case 0: return name(v, c.name);
                    case 1: return number(v, &c.score);
                    case 2: return spread(v, &c.score_spread);
                    case 3: return text(v, &c.copy_of);
                    case 4: return number(v, &c.threads);
                    case 5: return number(v, &c.time_per_kernel);
                    case 6: return number(v, &c.wall_seconds);
                    case 7: return list(v, part::kernel, &c.kernels, true, keep);
                    case 8: return list(v, part::thread, keep ? &c.per_thread : nullptr, false, keep);
                    case 9:
                        if (v.kind == value::object)
                            c.clock.present = true;
                        return object(v, part::clock, &c.clock, true);
                }
                return false;
            }
            case part::clock: {
                // Clocks are positive where given; anything else is left to
                // the full reader, whose reason then stands.
                configuration_clock& clock = *static_cast<configuration_clock*>(f.target);
                static constexpr maybe_number configuration_clock::*CLOCKS[] = {
                    &configuration_clock::median_mhz, &configuration_clock::start_mhz,
                    &configuration_clock::end_mhz, &configuration_clock::drop};
                if (key < 3 && v.kind == value::number && !(v.number_value > 0))
                    return false;
                return number(v, &(clock.*CLOCKS[key]));
            }
            case part::kernel: {
                kernel_rate& k = *static_cast<kernel_rate*>(f.target);
                switch (key) {
                    case 0:
                        if (v.kind != value::number || !v.in_int64 || v.integer < 1 || v.integer > 24)
                            return false;
                        k.kernel = static_cast<int>(v.integer);
                        return true;
                    case 1: return text(v, nullptr);
                    case 2: return number(v, &k.rate);
                    case 3: return spread(v, nullptr);
                }
                return false;
            }
            case part::thread: {
                thread_rates& t = *static_cast<thread_rates*>(f.target);
                switch (key) {
                    case 0: return number(v, &t.thread);
                    case 1: return number(v, &t.processor);
                    case 2: {
                        std::optional<bool> started;
                        if (!flag(v, &started))
                            return false;
                        t.started = started.value_or(true);
                        return true;
                    }
                    case 3:
                        if (v.kind == value::null)
                            return true;
                        if (v.kind != value::array)
                            return false;
                        open(part::rates, keep ? &t.rates : nullptr, keep);
                        return true;
                    // Checked only: shares from 0 to 1, clocks positive, a
                    // flag; anything else is left to the full reader.
                    case 4:
                    case 5:
                        return v.kind == value::null ||
                               (v.kind == value::number && v.number_value >= 0 && v.number_value <= 1);
                    case 6:
                    case 7: return object(v, part::thread_clock, nullptr, false);
                    case 8: return flag(v, nullptr);
                }
                return false;
            }
            case part::thread_clock:
                return v.kind == value::null || (v.kind == value::number && v.number_value > 0);
            case part::spread: {
                result_spread& s = *static_cast<result_spread*>(f.target);
                static constexpr maybe_number result_spread::*NUMBERS[] = {
                    &result_spread::count, &result_spread::median, &result_spread::mean,
                    &result_spread::minimum, &result_spread::maximum,
                    &result_spread::standard_deviation, &result_spread::coefficient_of_variation};
                if (key < 7)
                    return number(v, &(s.*NUMBERS[key]));
                return object(v, part::interval, &s, true);
            }
            case part::interval: {
                result_spread& s = *static_cast<result_spread*>(f.target);
                static constexpr maybe_number result_spread::*NUMBERS[] = {
                    &result_spread::interval_lower, &result_spread::interval_upper,
                    &result_spread::interval_coverage};
                return number(v, &(s.*NUMBERS[key]));
            }
            case part::screen: {
                run_screen& sc = *static_cast<run_screen*>(f.target);
                constexpr std::int64_t LARGEST = SCREEN_LARGEST_WHOLE;
                switch (key) {
                    case SEED: return whole_in(v, 0, LARGEST, true, &sc.seed);
                    case DURATION: return seconds(v, true, &sc.duration_seconds);
                    case ELAPSED: return seconds(v, false, &sc.elapsed_seconds);
                    case INTERRUPTED: return flag(v, &sc.interrupted);
                    case LEVELS:
                    case PROCESSORS:
                    case KERNELS: {
                        if (v.kind == value::null)
                            return true;
                        if (v.kind != value::array)
                            return false;
                        if (key == LEVELS)
                            open(part::texts, &sc.levels, true);
                        else
                            open(key == KERNELS ? part::kernels : part::processors,
                                 key == KERNELS ? &sc.kernels : &sc.processors, true);
                        return true;
                    }
                    case ROUNDS: return whole_in(v, 0, LARGEST, true, &sc.rounds_completed);
                    case REPETITIONS_CHECKED:
                        return whole_in(v, 0, LARGEST, true, &sc.repetitions_checked);
                    case FAILURE_COUNT: return whole_in(v, 0, LARGEST, true, &sc.failure_count);
                    case VERDICT:
                        // Required: null is the full reader's to refuse.
                        if (v.kind != value::object)
                            return false;
                        open(part::verdict, &sc, true);
                        return true;
                    case FAILURES: return list(v, part::failure, &sc.failures, false, true);
                    case UNRESOLVED: return list(v, part::unresolved, &sc.unresolved, false, true);
                }
                return false;
            }
            case part::verdict: {
                run_screen& sc = *static_cast<run_screen*>(f.target);
                switch (key) {
                    case 0:
                        if (v.kind != value::string || screen_exit_status(v.text) < 0)
                            return false;
                        sc.status.assign(v.text);
                        return true;
                    case 1: return whole_in(v, 0, 2, true, &sc.exit_status);
                    case 2: return text(v, &sc.line);
                }
                return false;
            }
            case part::failure:
            case part::unresolved: {
                screen_miscompare& m = *static_cast<screen_miscompare*>(f.target);
                constexpr std::int64_t LARGEST = SCREEN_LARGEST_WHOLE;
                constexpr std::int64_t PROCESSORS = SCREEN_PROCESSOR_LIMIT;
                switch (key) {
                    case M_PROCESSOR:
                        return whole_in(v, 0, PROCESSORS, f.kind == part::unresolved, &m.processor);
                    case M_PACKAGE: return whole_in(v, 0, PROCESSORS, true, &m.package);
                    case M_CORE: return whole_in(v, 0, PROCESSORS, true, &m.core);
                    case M_THREAD: return whole_in(v, 0, PROCESSORS, true, &m.thread);
                    case M_ISA: return name(v, m.isa);
                    case M_KERNEL: return whole_in(v, 1, 24, false, &m.kernel);
                    case M_PASS: return whole_in(v, 0, LARGEST, true, &m.pass);
                    case M_SEED: return whole_in(v, 0, LARGEST, true, &m.seed);
                    case M_ROUND: return whole_in(v, 0, LARGEST, true, &m.round);
                    case M_REPETITION: return whole_in(v, 0, LARGEST, true, &m.repetition);
                    case M_SECONDS: return seconds(v, false, &m.seconds_to_fail);
                    case M_EXPECTED: return shaped(v, is_hex_float, m.expected);
                    case M_ACTUAL: return shaped(v, is_hex_float, m.actual);
                    case M_XOR: return shaped(v, is_xor_mask, m.xor_mask);
                    case M_REPRODUCE: return text(v, &m.reproduce);
                }
                return false;
            }
            case part::repetition: {
                run_repetition& r = *static_cast<run_repetition*>(f.target);
                switch (key) {
                    case 0: return number(v, &r.number);
                    case 1: return number(v, &r.overall_result);
                    case 2: return object(v, part::validation, &r.validation, false);
                    case 3: return list(v, part::build, &r.builds, true, false);
                }
                return false;
            }
            default:
                return false;
        }
    }
};

// Whether text is well-formed UTF-8, as the full reader requires of every
// string: no overlong form, no surrogate, nothing beyond U+10FFFF. Checked
// once for the whole text, eight bytes at a time where it is ASCII, which
// costs less than checking each string as the parser reads it.
bool well_formed_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ull) != 0)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more = 0;
        unsigned char low = 0x80, high = 0xBF;  // the second byte's range
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (end - p <= more || p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i <= more; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        p += more + 1;
    }
    return true;
}

// Whether the text holds nothing the walk leaves to the full reader before
// parsing: a NUL byte (the parser would take it for the end of the text), a
// surrogate written as an escape (the parser lets a lone one through), or
// bytes that are not UTF-8.
bool plain_text(const std::string& text) {
    if (std::memchr(text.data(), '\0', text.size()) != nullptr)
        return false;
    const char* const end = text.data() + text.size();
    const char* at = text.data();
    while ((at = static_cast<const char*>(std::memchr(at, '\\', static_cast<std::size_t>(end - at)))) != nullptr) {
        if (end - at >= 3 && at[1] == 'u' && (at[2] == 'd' || at[2] == 'D'))
            return false;
        // Past the escape's second character: an escaped backslash starts nothing.
        at += end - at >= 2 ? 2 : 1;
    }
    return well_formed_utf8(text);
}

// No list repeats a build, a configuration within its build, or a kernel
// within its configuration.
bool names_once(const std::vector<run_build>& builds) {
    std::set<std::string> build_names;
    for (const run_build& build : builds) {
        if (!build_names.insert(build.name).second)
            return false;
        std::set<std::string> configuration_names;
        for (const run_configuration& configuration : build.configurations) {
            if (!configuration_names.insert(configuration.name).second)
                return false;
            std::uint32_t kernels = 0;
            for (const kernel_rate& kernel : configuration.kernels) {
                const std::uint32_t bit = std::uint32_t{1} << kernel.kernel;
                if ((kernels & bit) != 0)
                    return false;
                kernels |= bit;
            }
        }
    }
    return true;
}

// A text without the blanks at its ends, as the full reader keeps the processor.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

struct report_stream_reader::parts {
    rapidjson::Reader parser;
    std::string text;
    // The copy the parser decodes strings in, in place: cheaper than
    // copying each string out, and the text stays whole for the full reader.
    std::string scratch;

    // The walk over text; false when the full reader is to read it.
    bool walk(const std::string& path, run_report& out) {
        if (!plain_text(text))
            return false;
        report_machine machine(out);
        // Blanks are skipped in aligned blocks of sixteen bytes, which may
        // reach past the text's end: the NUL bytes after it make that room.
        scratch.assign(text);
        scratch.append(16, '\0');
        rapidjson::InsituStringStream in(scratch.data());
        // Every number to the nearest double, as the full reader reads it;
        // no recursion, so that deep nesting cannot overflow the stack.
        constexpr unsigned FLAGS = rapidjson::kParseFullPrecisionFlag |
                                   rapidjson::kParseIterativeFlag | rapidjson::kParseInsituFlag;
        if (parser.Parse<FLAGS>(in, machine).IsError())
            return false;
        if (!names_once(out.builds))
            return false;
        for (const run_repetition& repetition : out.repetitions)
            if (!names_once(repetition.builds))
                return false;
        if (check_report_parts(out))
            return false;
        out.cpu = trimmed(out.cpu);
        out.name = run_name_from_path(path);
        return true;
    }
};

report_stream_reader::report_stream_reader() : parts_(std::make_unique<parts>()) {}
report_stream_reader::~report_stream_reader() = default;

report_reading report_stream_reader::read(const std::string& path) {
    if (auto fault = read_report_file(path, parts_->text)) {
        report_reading reading;
        reading.error = *fault;
        return reading;
    }
    return read_held(path);
}

report_reading report_stream_reader::parse(const std::string& text, const std::string& file_name) {
    parts_->text = text;
    return read_held(file_name);
}

report_reading report_stream_reader::read_held(const std::string& file_name) {
    report_reading reading;
    run_report run;
    if (parts_->walk(file_name, run)) {
        reading.run = std::move(run);
        return reading;
    }
    ++left_;
    run_report full;
    if (auto fault = parse_report(parts_->text, file_name, full))
        reading.error = *fault;
    else
        reading.run = std::move(full);
    return reading;
}
