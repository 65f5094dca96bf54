/*
 * Writes the texts for the long options and checks the value of --isa. The help text takes the
 * level names and repetition limits from the program's tables and constants, while the rest is
 * fixed text. isa_option_setting turns a level's name into a setting or an error message, and
 * program_version_text reuses it to choose which compiler text to show. The functions return
 * strings or settings and print nothing themselves.
 */
#include "app/long_options.h"

#include <cstdio>

#include "app/cli.h"
#include "engine/bench.h"
#include "engine/isa.h"
#include "stats/stats.h"

namespace {

// "auto, x86-64, x86-64-v3 or x86-64-v4" (this architecture's levels)
std::string level_choices() {
    std::string text = "auto";
    // The last level is joined by " or " and those before it by commas; with no levels the text is
    // just "auto".
    for (int i = 0; i < platform::isa_level_count; ++i)
        text += std::string(i + 1 < platform::isa_level_count ? ", " : " or ") +
                platform::ISA_LEVELS[i].name;
    return text;
}

// "auto: 3 to 10 times, until the median is within 2%"
std::string repeat_auto_rule() {
    char text[96];
    // The half width is a fraction, so it is multiplied by 100 to read as a percentage. "%zu"
    // needs both repetition limits to stay std::size_t.
    std::snprintf(text, sizeof text, "auto: %zu to %zu times, until the median is within %g%%",
                  stats::MIN_REPETITIONS, stats::MAX_REPETITIONS,
                  100 * stats::PRECISE_HALF_WIDTH);
    return text;
}

}  // namespace

std::string long_options_text() {
    const std::string indent = "\t                     ";
    // The repeat limit, the levels and the auto rule follow their definitions. Other ranges and
    // defaults, such as "1s - 2h" or "default 3m", are plain text here and have to be edited by
    // hand when the values they describe change.
    return "\t --isa <level> ..... Optimized build's instruction set     [default auto]\n" +
           indent + level_choices() + "\n" +
           "\t --repeat <n>  ..... run the whole plan n times (1 - " + std::to_string(MAX_REPEAT) +
           ")  [default 1]\n" + indent + repeat_auto_rule() + "\n" +
           "\t --health      ..... check this node: every logical processor at every level,\n"
           "\t                     one line, exit 0 OK, 1 problem, 2 unknown  [default -t 0.05]\n"
           "\t --reference <file>  with --health: judge the speed by a kestrival-fleet export\n"
           "\t --min-deficit <pct> with --reference: least deficit that is slow [default: its rule]\n"
           "\t --metrics <file>    also write the results in Prometheus' text format\n"
           "\t --screen      ..... screen every logical processor at every level (--isa all)\n"
           "\t                     for wrong results; one line, exit 0 OK, 1 wrong, 2 unknown\n"
           "\t --duration <d>      with --screen: 1s - 2h, as 90, 90s, 5m or 1h  [default 3m]\n"
           "\t --seed <n>          with --screen: seed of the varied data (0 - 2^53) [default 1]\n"
           "\t --processors <list> with --screen: logical processors, as 0,2,8-15 [default all]\n"
           "\t --kernel <n>        with --screen: this kernel only (1 - 24)      [default all]\n"
           "\t --round <n>         with --screen: this round's data only, to reproduce a failure\n"
           "\t --version     ..... show the version and the compiler, then exit\n"
           "\t -h, --help    ..... show this text, then exit\n";
}

namespace {

std::string level_list(const std::vector<platform::isa_level>& levels) {
    std::string text;
    for (platform::isa_level level : levels)
        text += (text.empty() ? "" : ", ") + std::string(platform::isa_level_name(level));
    return text;
}

}  // namespace

// Returns the setting, or nothing with the reason in *error. On success *error is left as it was;
// on failure it is written without a null test, so the caller must pass a string.
std::optional<std::int32_t> isa_option_setting(const std::string& value,
                                               const std::vector<platform::isa_level>& levels,
                                               std::string* error) {
    const std::string head = "invalid value \"" + value + "\" for --isa: ";
    const std::optional<std::int32_t> setting = bench_isa_from_name(value);
    // Has to come before the other checks, whose messages list the supported levels: here that
    // list would be empty. Only auto is accepted, and an unknown name gets the same answer as a
    // known level.
    if (levels.empty()) {
        if (setting == BENCH_ISA_AUTO)
            return setting;
        *error = head +
                 "this program's Optimized build is one compilation without instruction-set levels; "
                 "expected auto";
        return std::nullopt;
    }
    // A name that is not known at all; this must return before *setting is read below.
    if (!setting) {
        *error = head + "expected auto or a level this machine supports: " + level_list(levels);
        return std::nullopt;
    }
    // The name is known but cannot be run on this machine, so the message says that and lists what
    // can.
    if (!bench_resolve_isa(*setting, levels)) {
        *error = head +
                 "this machine's processor or operating system lacks that level; it supports " +
                 level_list(levels);
        return std::nullopt;
    }
    // The setting goes back as asked, not as resolved: auto stays auto.
    return setting;
}

std::string version_text(const char* version, const char* compiler,
                         const std::vector<platform::isa_level>& levels) {
    std::string text = std::string("kestrival ") + version + "\n" + compiler + "\n";
    if (!levels.empty())
        text += "Optimized build levels this machine supports: " + level_list(levels) + "\n";
    return text;
}

std::string program_version_text(const std::string& isa_value) {
    const std::vector<platform::isa_level> levels = bench_isa_levels();
    std::string ignored;
    // A refused --isa value does not stop the version from being shown: the message is dropped and
    // the text for auto is used.
    const std::int32_t isa =
        isa_option_setting(isa_value, levels, &ignored).value_or(BENCH_ISA_AUTO);
    // The compiler text is looked up by setting, so --isa can change which one is shown, while the
    // list of levels stays the machine's own.
    std::string text = version_text(bench_version_text, bench_compiler_text_for(isa), levels);
    // SVE code runs at whatever vector length the processor has: said, since
    // the same level on two machines may differ in it.
    if (const std::optional<int> bits = platform::sve_vector_bits())
        text += "SVE vector length: " + std::to_string(*bits) + " bits\n";
    return text;
}
