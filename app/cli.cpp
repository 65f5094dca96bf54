#include "app/cli.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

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

}  // namespace

cli_options parse_options(int argc, const char* const* argv) {
    cli_options o;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        bool takes_value = std::strcmp(arg, "-o") == 0 || std::strcmp(arg, "-t") == 0 ||
                           std::strcmp(arg, "-c") == 0 || std::strcmp(arg, "-j") == 0;
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            o.help = true;
            return o;
        }
        if (takes_value && i + 1 >= argc) {
            // "-c" without a value leaves the comment empty, as without "-c".
            if (std::strcmp(arg, "-c") == 0)
                return o;
            o.error = std::string("option ") + arg + " needs a value";
            o.error_shows_usage = true;
            return o;
        }
        if (std::strcmp(arg, "-o") == 0) {
            o.base_name = argv[++i];
        } else if (std::strcmp(arg, "-t") == 0) {
            const char* value = argv[++i];
            // strtod converts the longest numeric prefix and gives 0 without one.
            double seconds = std::strtod(value, nullptr);
            if (!std::isfinite(seconds) || !(seconds > 0)) {
                o.error = std::string("invalid value \"") + value +
                          "\" for -t: expected a finite number of seconds greater than 0";
                return o;
            }
            o.time = seconds;
            o.mode = MODE_MANUAL;
        } else if (std::strcmp(arg, "-c") == 0) {
            o.comment = argv[++i];
            o.has_comment = true;
        } else if (std::strcmp(arg, "-w") == 0) {
            o.mode = MODE_WORKSTATION;
        } else if (std::strcmp(arg, "-j") == 0) {
            const char* value = argv[++i];
            std::int32_t cores = 0;
            if (!parse_count(value, &cores) || cores < 0) {
                o.error = std::string("invalid value \"") + value +
                          "\" for -j: expected a core count from 0 (automatic) to 2147483647";
                return o;
            }
            o.cores = cores;
        } else {
            o.ignored = arg;
            o.has_ignored = true;
            return o;
        }
    }
    return o;
}

std::string format_parameters(const cli_options& options, const bench_info& info) {
    char line[1024];
    std::string text = "Running parameters:\n";
    std::snprintf(line, sizeof line, "Report file: .................. %s\n",
                  options.base_name.c_str());
    text += line;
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
    int mode = options.mode >= 0 && options.mode <= 2 ? options.mode : MODE_FULL;
    std::snprintf(line, sizeof line, "Execution mode: ............... %s\n", mode_names[mode]);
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

int console_progress(void* user, std::int32_t percent, const char* text) {
    auto* console = static_cast<console_state*>(user);
    std::fprintf(console->out, "\r%*c", console->last_line_width, ' ');
    console->last_line_width = std::fprintf(console->out, "\r[%3i%%] - %s", percent, text);
    std::fflush(console->out);
    return 0;
}
