#include "app/cli.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <algorithm>

#include "platform/platform.h"
#include "support/utf8.h"

const char* const usage_text =
    "Brindlow Kestrival Benchmark\n"
    "Usage:\n"
    "\t -o <file>    ..... .txt and .html reports file name      [default "
    "kestrival_benchmark_report]\n"
    "\t -c <comment> ..... comment added to the report\n"
    "\t -j <cores>   ..... number of cores (0 - auto detection)  [default 1]\n"
    "\t -t <seconds> ..... execution time in seconds per kernel  [default 0.5]\n"
    "\t -w           ..... enable workstation mode               [default off]\n";

namespace {

// Leading white space, an optional sign, then decimal digits; anything after
// the digits is ignored and text without digits gives 0. Returns false when
// the number does not fit in 32 bits.
bool parse_count(const char* text, std::int32_t* out) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10 + (*p - '0');
        if (value > static_cast<long long>(INT32_MAX) + 1)
            return false;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return false;
    *out = static_cast<std::int32_t>(value);
    return true;
}

// The --repeat value: "auto", or digits alone making 1 to MAX_REPEAT (no
// sign, blank or trailing text: a count that was mistyped must not start a
// run of another length).
bool parse_repeat(const char* text, cli_options* o) {
    if (std::strcmp(text, "auto") == 0) {
        o->repeat_auto = true;
        o->repeat = 1;
        return true;
    }
    const std::size_t length = std::strlen(text);
    if (length == 0 || length > 3)
        return false;
    int value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return false;
        value = value * 10 + (*p - '0');
    }
    if (value < 1 || value > MAX_REPEAT)
        return false;
    o->repeat = value;
    o->repeat_auto = false;
    return true;
}

// The longest time per kernel accepted: one day. A run takes a few hundred
// times this, and a larger value cannot make a run that ends.
constexpr double MAX_SECONDS = 86400;

// The most threads a configuration may run. Beyond a few thousand the
// threads' tables and stacks alone would exhaust a machine's memory, and no
// machine this program runs on has that many processors to measure.
constexpr std::int32_t MAX_THREADS = 4096;

// Room for the comment in the results record, without the terminating zero.
constexpr std::size_t COMMENT_LIMIT = sizeof(bench_results::comment) - 1;

bool takes_value(const char* arg) {
    for (const char* option :
         {"-o", "-t", "-c", "-j", "--isa", "--repeat", "--reference", "--min-deficit",
          "--metrics", "--duration", "--seed", "--processors", "--kernel", "--round"
#if defined(KESTRIVAL_FAULT_SEAM) && KESTRIVAL_FAULT_SEAM
          , "--fault"
#endif
         }) {
        if (std::strcmp(arg, option) == 0)
            return true;
    }
    return false;
}

// The largest seed: every whole number up to it is exact in a double, so a
// seed read back from the JSON report is the one the screen used.
constexpr std::uint64_t MAX_SEED = std::uint64_t{1} << 53;

// Digits alone (no sign, blank or trailing text) making at most `most`.
std::optional<std::uint64_t> parse_whole(const char* text, std::uint64_t most) {
    if (*text == '\0' || std::strlen(text) > 20)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(*p - '0');
        if (value > (most - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// What an option that takes a value accepts, for the line that refuses a
// value or its absence (-c takes any text, and alone clears the comment).
std::string expected_value(const char* option) {
    if (std::strcmp(option, "-o") == 0)
        return "a report file name";
    if (std::strcmp(option, "-t") == 0)
        return "a number of seconds greater than 0 and at most 86400";
    if (std::strcmp(option, "-j") == 0)
        return "a core count from 0 (automatic) to " + std::to_string(MAX_THREADS);
    if (std::strcmp(option, "--isa") == 0)
        return "auto or an instruction-set level that --version lists";
    if (std::strcmp(option, "--reference") == 0)
        return "the name of a file written by kestrival-fleet --export-json";
    if (std::strcmp(option, "--min-deficit") == 0)
        return "a percentage from 0 to 100";
    if (std::strcmp(option, "--metrics") == 0)
        return "a metrics file name (a textfile collector's .prom file)";
    if (std::strcmp(option, "--duration") == 0)
        return "a duration from 1s to 2h: whole seconds (90 or 90s), minutes (5m) or hours (1h)";
    if (std::strcmp(option, "--seed") == 0)
        return "a whole number from 0 to 9007199254740992 (2^53)";
    if (std::strcmp(option, "--processors") == 0)
        return "a list of logical processor numbers such as 0,2,8-15";
    if (std::strcmp(option, "--kernel") == 0)
        return "a kernel number from 1 to 24";
    if (std::strcmp(option, "--round") == 0)
        return "a round number from 0 to 4294967295";
#if defined(KESTRIVAL_FAULT_SEAM) && KESTRIVAL_FAULT_SEAM
    if (std::strcmp(option, "--fault") == 0)
        return "processor:level:kernel:pass:round:repetition (repetition a number, all or always)";
#endif
    return "a whole number from 1 to " + std::to_string(MAX_REPEAT) + ", or auto";
}

// The --min-deficit value: the whole text a number from 0 to 100 (a
// threshold mistyped must not judge a node by another one).
std::optional<double> parse_percent(const char* text) {
    if (!std::isdigit(static_cast<unsigned char>(text[0])) && text[0] != '.')
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value >= 0 && value <= 100))
        return std::nullopt;
    return value;
}

// What the options of the screen do not fit: the reason, or empty.
std::string screen_conflict(const cli_options& o) {
    if (!o.screen) {
        const std::pair<bool, const char*> own[] = {
            {o.duration.has_value(), "--duration"}, {o.seed.has_value(), "--seed"},
            {o.processors.has_value(), "--processors"}, {o.kernel.has_value(), "--kernel"},
            {o.round.has_value(), "--round"}};
        for (const auto& [given, name] : own)
            if (given)
                return std::string(name) + " applies only to --screen";
        if (o.isa == "all")
            return "--isa all applies only to --screen; a run takes auto or one level";
        return "";
    }
    if (o.health)
        return "--screen and --health are two checks; give one of them";
    const char* plan =
        " does not apply to --screen, which runs its own plan: one thread on every "
        "processor asked for, every level, for --duration";
    if (o.cores != 0)
        return std::string("-j") + plan;
    if (o.workstation_given)
        return std::string("-w") + plan;
    if (o.time_given)
        return std::string("-t") + plan;
    if (o.repeat_auto || o.repeat != 1)
        return std::string("--repeat") + plan;
    return "";
}

// What the options of the health check do not fit: the reason, or empty.
std::string health_conflict(const cli_options& o) {
    if (!o.health) {
        if (o.has_reference)
            return "--reference applies only to --health";
        if (o.min_deficit)
            return "--min-deficit applies only to --health";
        return "";
    }
    if (o.min_deficit && !o.has_reference)
        return "--min-deficit needs --reference: without a reference --health judges "
               "correctness only";
    const char* plan =
        " does not apply to --health, which runs its own plan: one thread on every "
        "logical processor at every level, and one Single core task";
    if (o.cores != 0)
        return std::string("-j") + plan;
    if (o.workstation_given)
        return std::string("-w") + plan;
    if (o.repeat_auto || o.repeat != 1)
        return std::string("--repeat") + plan;
    return "";
}

// Whether the arguments ask for the health check (or the screen, by
// `option`), read as parse_arguments reads them but past a refused value.
bool asks_for(int argc, const char* const* argv, const char* option) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0)
            return true;
        if (takes_value(argv[i]))
            ++i;
        else if (argv[i][0] != '-')
            return false;
    }
    return false;
}

std::string refused_value(const char* option, const char* value) {
    return std::string("invalid value \"") + value + "\" for " + option + ": expected " +
           expected_value(option);
}

// Reads the value of -o, -t, -c or -j into the options: the reason it is
// refused, or empty.
std::string read_short_value(const char* arg, const char* value, cli_options& o) {
    if (std::strcmp(arg, "-o") == 0) {
        o.base_name = value;
        o.report_given = true;
        // An empty name would make the hidden files ".html" and ".txt".
        if (o.base_name.empty())
            return "invalid value \"\" for -o: expected a report file name that is not empty";
        const char last = o.base_name.back();
        // A folder's name: the reports would be the hidden files ".html",
        // ".txt" and ".json" inside it.
        if (last == '/' || last == '\\') {
            return "invalid value \"" + o.base_name +
                   "\" for -o: expected a report file name, not a folder name ending in " +
                   "a separator";
        }
    } else if (std::strcmp(arg, "-t") == 0) {
        // strtod converts the longest numeric prefix and gives 0 without one.
        const double seconds = std::strtod(value, nullptr);
        if (!(seconds > 0 && seconds <= MAX_SECONDS))
            return refused_value(arg, value);
        o.time = seconds;
        o.time_given = true;
        o.mode = MODE_MANUAL;
    } else if (std::strcmp(arg, "-c") == 0) {
        o.comment = value;
        o.has_comment = true;
    } else {
        std::int32_t cores = 0;
        if (!parse_count(value, &cores) || cores < 0 || cores > MAX_THREADS)
            return refused_value(arg, value);
        o.cores = cores;
    }
    return "";
}

// Reads the value of one of the screen's options: the reason it is
// refused, or empty. The processors are only checked for their form here.
std::string read_screen_value(const char* arg, const char* value, cli_options& o) {
    if (std::strcmp(arg, "--duration") == 0) {
        o.duration = parse_duration(value);
        if (!o.duration)
            return refused_value(arg, value);
    } else if (std::strcmp(arg, "--seed") == 0) {
        o.seed = parse_whole(value, MAX_SEED);
        if (!o.seed)
            return refused_value(arg, value);
    } else if (std::strcmp(arg, "--processors") == 0) {
        o.processors = value;
        if (!parse_processor_list(value))
            return refused_value(arg, value);
    } else if (std::strcmp(arg, "--kernel") == 0) {
        const std::optional<std::uint64_t> k = parse_whole(value, KERNEL_COUNT);
        if (!k || *k < 1)
            return refused_value(arg, value);
        o.kernel = static_cast<std::int32_t>(*k);
    } else if (std::strcmp(arg, "--round") == 0) {
        const std::optional<std::uint64_t> r = parse_whole(value, 4294967295u);
        if (!r)
            return refused_value(arg, value);
        o.round = static_cast<std::uint32_t>(*r);
    } else {
        // The test seam's --fault, the only other option that comes here.
        o.faults.push_back(value);
    }
    return "";
}

// Reads the value of --isa, --repeat, --metrics, --reference or --min-deficit:
// the reason it is refused, or empty.
std::string read_long_value(const char* arg, const char* value, cli_options& o) {
    if (std::strcmp(arg, "--isa") == 0) {
        o.isa = value;
    } else if (std::strcmp(arg, "--repeat") == 0) {
        if (!parse_repeat(value, &o))
            return refused_value(arg, value);
    } else if (std::strcmp(arg, "--metrics") == 0) {
        o.metrics = value;
        o.has_metrics = true;
        const char last = o.metrics.empty() ? '/' : o.metrics.back();
        // A folder's name: the metrics would be a hidden file inside it.
        if (last == '/' || last == '\\')
            return refused_value(arg, value);
    } else if (std::strcmp(arg, "--reference") == 0) {
        o.reference = value;
        o.has_reference = true;
        if (o.reference.empty())
            return refused_value(arg, value);
    } else if (std::strcmp(arg, "--min-deficit") == 0) {
        o.min_deficit = parse_percent(value);
        if (!o.min_deficit)
            return refused_value(arg, value);
    } else {
        return read_screen_value(arg, value, o);
    }
    return "";
}

cli_options parse_arguments(int argc, const char* const* argv) {
    cli_options o;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            o.help = true;
            return o;
        }
        if (std::strcmp(arg, "--version") == 0) {
            o.version = true;
            return o;
        }
        if (takes_value(arg) && i + 1 >= argc) {
            // "-c" without a value leaves the comment empty, as without "-c",
            // overriding an earlier one like any later option.
            if (std::strcmp(arg, "-c") == 0) {
                o.comment.clear();
                o.has_comment = false;
                break;
            }
            o.error =
                std::string("option ") + arg + " needs a value: expected " + expected_value(arg);
            return o;
        }
        if (takes_value(arg)) {
            const char* value = argv[++i];
            o.error = std::strncmp(arg, "--", 2) == 0 ? read_long_value(arg, value, o)
                                                      : read_short_value(arg, value, o);
            if (!o.error.empty())
                return o;
        } else if (std::strcmp(arg, "-w") == 0) {
            o.mode = MODE_WORKSTATION;
            o.workstation_given = true;
        } else if (std::strcmp(arg, "--health") == 0) {
            o.health = true;
        } else if (std::strcmp(arg, "--screen") == 0) {
            o.screen = true;
#if defined(KESTRIVAL_FAULT_SEAM) && KESTRIVAL_FAULT_SEAM
        } else if (std::strcmp(arg, "--unchecked") == 0) {
            o.unchecked = true;  // the same loop without the checking, for measuring its cost
#endif
        } else if (std::strncmp(arg, "--", 2) == 0) {
            // A mistyped long option must not start a run that overwrites the
            // default report.
            o.error = std::string("unknown option \"") + arg +
                      "\": the long options are --isa, --repeat, --health, --reference, "
                      "--min-deficit, --metrics, --screen, --duration, --seed, --processors, "
                      "--kernel, --round, --version and --help";
            return o;
        } else {
            o.ignored = arg;
            o.has_ignored = true;
            break;
        }
    }
    o.error = screen_conflict(o);
    if (o.error.empty())
        o.error = health_conflict(o);
    if (!o.error.empty())
        return o;
    if (o.comment.size() > COMMENT_LIMIT) {
        o.comment.resize(utf8_prefix_length(o.comment, COMMENT_LIMIT));
        o.notice = "the comment is longer than " + std::to_string(COMMENT_LIMIT) +
                   " bytes; the reports show its first " + std::to_string(o.comment.size()) +
                   " bytes";
    }
    return o;
}

}  // namespace

cli_options parse_options(int argc, const char* const* argv) {
    cli_options o = parse_arguments(argc, argv);
    if (!o.error.empty() && !o.health && !o.screen) {
        o.screen = asks_for(argc, argv, "--screen");
        o.health = !o.screen && asks_for(argc, argv, "--health");
    }
    return o;
}

std::optional<double> parse_duration(const char* text) {
    std::string digits = text;
    double unit = 1;
    if (!digits.empty()) {
        const char last = digits.back();
        if (last == 's' || last == 'm' || last == 'h') {
            unit = last == 's' ? 1 : last == 'm' ? 60 : 3600;
            digits.pop_back();
        }
    }
    if (digits.size() > 6)
        return std::nullopt;
    const std::optional<std::uint64_t> count = parse_whole(digits.c_str(), 999999);
    if (!count)
        return std::nullopt;
    const double seconds = static_cast<double>(*count) * unit;
    if (seconds < MIN_SCREEN_SECONDS || seconds > MAX_SCREEN_SECONDS)
        return std::nullopt;
    return seconds;
}

std::optional<std::vector<std::int32_t>> parse_processor_list(const std::string& text) {
    std::vector<std::int32_t> ids;
    std::size_t at = 0;
    // Beyond any machine's processor numbers (Windows numbers them group * 64 + n).
    constexpr std::uint64_t most = 65535;
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        const std::size_t dash = item.find('-');
        const std::optional<std::uint64_t> low =
            parse_whole(item.substr(0, dash).c_str(), most);
        const std::optional<std::uint64_t> high =
            dash == std::string::npos ? low : parse_whole(item.substr(dash + 1).c_str(), most);
        if (!low || !high || *high < *low)
            return std::nullopt;
        for (std::uint64_t id = *low; id <= *high; ++id) {
            const auto value = static_cast<std::int32_t>(id);
            if (std::find(ids.begin(), ids.end(), value) == ids.end())
                ids.push_back(value);
        }
        at = comma + 1;
    }
    if (ids.empty())
        return std::nullopt;
    return ids;
}

std::string format_parameters(const cli_options& options, const bench_info& info) {
    char line[1024];
    std::string text = "Running parameters:\n";
    // The name may be longer than any fixed line.
    text += "Report file: .................. " + options.base_name + "\n";
    std::snprintf(line, sizeof line, "CPU: .......................... %s\n", info.cpu_name);
    text += line;
    if (options.cores != 0) {
        std::snprintf(line, sizeof line, "Logical cores: ................ %i%s\n", options.cores,
                      "");
    } else {
        std::snprintf(line, sizeof line, "Logical cores: ................ %i%s\n",
                      info.logical_cores, " (auto)");
    }
    text += line;
    std::snprintf(line, sizeof line, "Execution time per kernel: .... %.1f second(s)\n",
                  options.time);
    text += line;
    std::snprintf(line, sizeof line, "Execution mode: ............... %s\n",
                  mode_name(options.mode));
    text += line;
    return text;
}

std::string format_summary(const bench_results& results) {
    char line[256];
    const build_result& build = results.build[VARIANT_NON_OPTIMIZED];
    std::string text = "\n\n";
    std::snprintf(line, sizeof line, "%-14s - %-6.*f", "OVERALL RESULT", decimals_for(build.score),
                  build.score);
    text += line;
    text += "\n\n";
    for (int kind = 0; kind < CONFIG_COUNT; ++kind) {
        const config_result& slot = build.config[kind];
        if (!slot.present)
            continue;
        std::snprintf(line, sizeof line, "%-14s - %-6.*f", config_names[kind],
                      decimals_for(slot.score), slot.score);
        text += line;
        if (kind != CONFIG_SINGLE_CORE) {
            std::snprintf(line, sizeof line, " (MP ratio x%.1f)", slot.mp_ratio);
            text += line;
        }
        text += "\n";
    }
    return text;
}

std::string progress_line(std::int32_t percent, const char* text, int columns) {
    char head[32];
    std::snprintf(head, sizeof head, "[%3i%%] - ", static_cast<int>(percent));
    std::string line = std::string(head) + (text != nullptr ? text : "");
    if (columns > 0) {
        // The last column stays free: a character written there makes some
        // terminals move to the next line.
        const auto room = static_cast<std::size_t>(columns - 1);
        line.resize(utf8_prefix_length(line, room));
    }
    return line;
}

int console_progress(void* user, std::int32_t percent, const char* text) {
    auto* console = static_cast<console_state*>(user);
    // Once the console is gone (a closed pipe) nothing more is written to it.
    if (std::ferror(console->out))
        return 0;
    const int columns = console->columns != nullptr ? console->columns(console->out) : 0;
    // Blanks over the previous line (at least one), within the terminal's
    // line as well.
    int blanks = console->last_line_width > 1 ? console->last_line_width : 1;
    if (columns > 0 && blanks > columns - 1)
        blanks = columns - 1;
    // Built by appending: GCC 12 warns (wrongly) about overlapping copies when
    // a string is prepended with operator+ here.
    std::string line(1, '\r');
    line += progress_line(percent, text, columns);
    std::string redraw(1, '\r');
    redraw.append(static_cast<std::size_t>(blanks), ' ');
    redraw += line;
    platform::write_text(console->out, redraw);
    console->last_line_width = static_cast<int>(line.size());
    std::fflush(console->out);
    return 0;
}

void console_write(std::FILE* out, const std::string& text) {
    if (std::ferror(out))
        return;
    platform::write_text(out, text);
    std::fflush(out);
}
