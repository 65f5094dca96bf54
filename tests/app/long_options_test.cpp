// The long options: how --isa, --repeat, --health and its options, --version
// and unknown long options are parsed, and which --isa values each kind of
// machine accepts or refuses.
#include "app/long_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli.h"
#include "engine/isa.h"

namespace {

using platform::isa_level;

// Puts the program name in front, because parse_options takes its arguments as main does, with
// argv[0] not an option. The vector is taken by value, so the row in the caller's table stays as
// it was. The array has no closing null pointer, unlike a real argv, so the parser has to stop at
// the count. The array is gone after the return, but the strings it points to are literals.
cli_options parse(std::vector<const char*> args) {
    args.insert(args.begin(), "kestrival");
    return parse_options(static_cast<int>(args.size()), args.data());
}

// Each row is a whole command line with the state it must leave. Two ways of stopping are kept
// apart: a refused long option fills error, while a single-dash argument or plain word leaves
// error empty and is named in ignored. Position matters too: in "-o --isa" the second word is the
// value of -o, so isa stays "auto", and "--version --bogus" gives no error because parsing has
// ended at --version.
TEST(LongOptions, Parsing) {
    struct Case {
        std::vector<const char*> args;
        std::string isa;
        bool version;
        bool help;
        std::string error;  // empty: accepted
        // A null pointer means that has_ignored must be false.
        const char* ignored;
    } cases[] = {
        {{}, "auto", false, false, "", nullptr},
        {{"--isa", "x86-64-v3", "-t", "1"}, "x86-64-v3", false, false, "", nullptr},
        // The value is taken whatever it is; the check against the machine
        // comes after the parsing.
        {{"--isa", "bogus"}, "bogus", false, false, "", nullptr},
        {{"--isa", "x86-64", "--isa", "auto"}, "auto", false, false, "", nullptr},
        {{"-o", "--isa"}, "auto", false, false, "", nullptr},
        {{"--version"}, "auto", true, false, "", nullptr},
        {{"-j", "2", "--version", "--bogus"}, "auto", true, false, "", nullptr},
        {{"--help", "--version"}, "auto", false, true, "", nullptr},
        {{"--isa"},
         "auto",
         false,
         false,
         "option --isa needs a value: expected auto or an instruction-set level that --version "
         "lists",
         nullptr},
        {{"--verbose"},
         "auto",
         false,
         false,
         "unknown option \"--verbose\": the long options are --isa, --repeat, --health, "
         "--reference, "
         "--min-deficit, --metrics, --screen, --duration, --seed, --processors, --kernel, --round, "
         "--version and --help",
         nullptr},
        {{"-t", "0.1", "--"},
         "auto",
         false,
         false,
         "unknown option \"--\": the long options are --isa, --repeat, --health, --reference, "
         "--min-deficit, --metrics, --screen, --duration, --seed, --processors, --kernel, --round, "
         "--version and --help",
         nullptr},
        {{"--Version"},
         "auto",
         false,
         false,
         "unknown option \"--Version\": the long options are --isa, --repeat, --health, "
         "--reference, "
         "--min-deficit, --metrics, --screen, --duration, --seed, --processors, --kernel, --round, "
         "--version and --help",
         nullptr},
        // Single-dash arguments and plain words keep stopping the parsing
        // quietly, long options after them included.
        {{"-version"}, "auto", false, false, "", "-version"},
        {{"word", "--bogus"}, "auto", false, false, "", "word"},
    };
    for (const Case& c : cases) {
        const cli_options o = parse(c.args);
        // The label for failure messages. front() on an empty vector is undefined, hence the
        // "(none)" for the row without arguments.
        const std::string where = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(o.isa, c.isa) << where;
        EXPECT_EQ(o.version, c.version) << where;
        EXPECT_EQ(o.help, c.help) << where;
        EXPECT_EQ(o.error, c.error) << where;
        EXPECT_EQ(o.has_ignored, c.ignored != nullptr) << where;
        // Compared just for the rows that expect a word; the null pointer of the others is no text
        // to compare with.
        if (c.ignored != nullptr) {
            EXPECT_EQ(o.ignored, c.ignored);
        }
    }
}

// The count and the automatic mode are two fields that must not contradict each other. "auto" puts
// the count back to 1, even after "--repeat 3", and a later count clears the automatic flag, so
// "--repeat auto --repeat 3" ends as 3 and false. Leading zeros are accepted: "007" is 7.
TEST(LongOptions, RepeatCounts) {
    struct Case {
        std::vector<const char*> args;
        std::int32_t repeat;
        bool automatic;
    } cases[] = {
        {{}, 1, false},
        {{"--repeat", "1"}, 1, false},
        {{"--repeat", "5", "-t", "0.1"}, 5, false},
        {{"--repeat", "100"}, 100, false},
        {{"--repeat", "007"}, 7, false},
        {{"--repeat", "auto"}, 1, true},
        // The last one counts, as for every option.
        {{"--repeat", "auto", "--repeat", "3"}, 3, false},
        {{"--repeat", "3", "--repeat", "auto"}, 1, true},
    };
    for (const Case& c : cases) {
        const cli_options o = parse(c.args);
        // The last argument names the row here, since nearly all rows begin with --repeat. On an
        // empty vector size() - 1 would wrap around to a huge index, so that case is taken first.
        const std::string where = c.args.empty() ? "(none)" : c.args[c.args.size() - 1];
        EXPECT_EQ(o.error, "") << where;
        EXPECT_EQ(o.repeat, c.repeat) << where;
        EXPECT_EQ(o.repeat_auto, c.automatic) << where;
    }
}

// The values sit around the edges of the rule: 0 and 101 are the nearest counts outside the range,
// "1e2" would be 100 if read as a floating-point number, and the twenty nines exceed 64 bits, so
// they must be refused and not wrapped into some valid count. "-3" is still taken as the option's
// value and not as an option of its own.
TEST(LongOptions, RepeatRefusals) {
    // A count outside 1 to 100 or anything but whole digits or "auto" would
    // start a run of another length than the one meant.
    for (const char* value : {"0", "101", "1000", "-3", "+3", " 3", "3 ", "3x", "2.5", "1e2", "",
                              "Auto", "auto ", "99999999999999999999"}) {
        const cli_options o = parse({"-t", "0.1", "--repeat", value});
        // The message quotes the value exactly as typed, so a stray space as in "3 " shows between
        // the quotes.
        EXPECT_EQ(o.error, std::string("invalid value \"") + value +
                               "\" for --repeat: expected a whole number from 1 to 100, or auto")
            << value;
    }
    // With nothing after the option the message is another one than for an empty value: "" is a
    // value and is refused as invalid above.
    const cli_options missing = parse({"--repeat"});
    EXPECT_EQ(missing.error,
              "option --repeat needs a value: expected a whole number from 1 to 100, or auto");
}

// The supported levels are passed in, so the outcome does not depend on the machine that runs the
// test. A refusal takes one of three forms: a known level that the list lacks, a name that is no
// level at all (names are case-sensitive, so "X86-64-V4" is one), and any level when the list is
// empty. "auto" is accepted even with an empty list.
TEST(LongOptions, IsaValuesOnEachKindOfMachine) {
    // The order of each list counts, as the refusals print the levels in that order.
    const std::vector<isa_level> v4_machine{isa_level::x86_64, isa_level::x86_64_v3,
                                            isa_level::x86_64_v4};
    const std::vector<isa_level> v3_machine{isa_level::x86_64, isa_level::x86_64_v3};
    const std::vector<isa_level> old_machine{isa_level::x86_64};
    const std::vector<isa_level> no_levels{};  // another architecture, or a -march=native build
    const std::vector<isa_level> sve_machine{isa_level::armv8_a, isa_level::armv8_2_a_sve};
    const std::vector<isa_level> neon_machine{isa_level::armv8_a};
    struct Case {
        const char* value;
        // Points at one of the vectors above, which outlive the table.
        const std::vector<isa_level>* levels;
        int setting;  // -1: refused
        std::string error;
    } cases[] = {
        {"auto", &v4_machine, BENCH_ISA_AUTO, ""},
        {"x86-64", &v4_machine, BENCH_ISA_X86_64, ""},
        {"x86-64-v3", &v4_machine, BENCH_ISA_X86_64_V3, ""},
        {"x86-64-v4", &v4_machine, BENCH_ISA_X86_64_V4, ""},
        {"x86-64-v3", &v3_machine, BENCH_ISA_X86_64_V3, ""},
        {"x86-64-v4", &v3_machine, -1,
         "invalid value \"x86-64-v4\" for --isa: this machine's processor or operating system "
         "lacks that level; it supports x86-64, x86-64-v3"},
        {"x86-64-v3", &old_machine, -1,
         "invalid value \"x86-64-v3\" for --isa: this machine's processor or operating system "
         "lacks that level; it supports x86-64"},
        {"auto", &old_machine, BENCH_ISA_AUTO, ""},
        {"x86-64-v2", &v4_machine, -1,
         "invalid value \"x86-64-v2\" for --isa: expected auto or a level this machine supports: "
         "x86-64, x86-64-v3, x86-64-v4"},
        {"X86-64-V4", &v4_machine, -1,
         "invalid value \"X86-64-V4\" for --isa: expected auto or a level this machine supports: "
         "x86-64, x86-64-v3, x86-64-v4"},
        {"", &v3_machine, -1,
         "invalid value \"\" for --isa: expected auto or a level this machine supports: x86-64, "
         "x86-64-v3"},
        {"auto", &no_levels, BENCH_ISA_AUTO, ""},
        {"armv8.2-a+sve", &sve_machine, BENCH_ISA_ARMV8_2_A_SVE, ""},
        {"armv8-a", &sve_machine, BENCH_ISA_ARMV8_A, ""},
        {"armv8.2-a+sve", &neon_machine, -1,
         "invalid value \"armv8.2-a+sve\" for --isa: this machine's processor or operating system "
         "lacks that level; it supports armv8-a"},
        // The other architecture's level is one this machine lacks.
        {"x86-64", &sve_machine, -1,
         "invalid value \"x86-64\" for --isa: this machine's processor or operating system "
         "lacks that level; it supports armv8-a, armv8.2-a+sve"},
        {"armv8-a", &v4_machine, -1,
         "invalid value \"armv8-a\" for --isa: this machine's processor or operating system "
         "lacks that level; it supports x86-64, x86-64-v3, x86-64-v4"},
        {"x86-64", &no_levels, -1,
         "invalid value \"x86-64\" for --isa: this program's Optimized build is one compilation "
         "without instruction-set levels; expected auto"},
    };
    for (const Case& c : cases) {
        // A fresh string for each row, so that an accepted value is seen to leave it empty and no
        // message carries over from the row before.
        std::string error;
        const auto setting = isa_option_setting(c.value, *c.levels, &error);
        // A refusal returns no setting, which value_or turns into the table's -1.
        EXPECT_EQ(setting.value_or(-1), c.setting) << c.value;
        EXPECT_EQ(error, c.error) << c.value;
    }
}

// The line of levels is left out altogether when the list is empty, as in the second call; the
// text then ends after the compiler's line.
TEST(LongOptions, VersionText) {
    EXPECT_EQ(version_text("3.3.0", "GCC 12.2.0 (x86-64, Linux), Optimized build: x86-64-v3",
                           {isa_level::x86_64, isa_level::x86_64_v3}),
              "kestrival 3.3.0\nGCC 12.2.0 (x86-64, Linux), Optimized build: x86-64-v3\n"
              "Optimized build levels this machine supports: x86-64, x86-64-v3\n");
    EXPECT_EQ(version_text("3.3.0", "GCC 12.2.0 (AArch64, Linux)", {}),
              "kestrival 3.3.0\nGCC 12.2.0 (AArch64, Linux)\n");
}

TEST(LongOptions, UsageListsThemAfterTheSevenLines) {
    // The seven lines stay as they are (ConsoleText.UsageIsByteExact); every
    // long option is on a line of its own after them.
    const std::string text = std::string("\n") + long_options_text();
    // The newline put in front of the text lets its first line match the same pattern as the later
    // ones, so an option is found just at the start of a line.
    for (const char* option : {"\t --isa <level> ", "\t --version ", "\t -h, --help "})
        EXPECT_NE(text.find(std::string("\n") + option), std::string::npos) << option;
    // rfind with position 0 can match nowhere but at the start, so this checks that --isa comes
    // first.
    EXPECT_EQ(text.rfind("\n\t --isa", 0), 0u);
}

}  // namespace

// Whether options fit together can be judged only once all arguments are read: "--reference"
// before "--health" is accepted, and without "--health" it is refused.
TEST(LongOptions, HealthCheckOptions) {
    // The common end of the refusals of -j, -w and "--repeat auto"; the option's name goes in
    // front. "--repeat 1" is accepted.
    const char* const plan =
        " does not apply to --health, which runs its own plan: one thread on every logical "
        "processor at every level, and one Single core task";
    struct Case {
        std::vector<const char*> args;
        std::string error;  // empty: accepted
        // Checked apart from error, because a refused command line can still have asked for the
        // health check.
        bool health;
    } cases[] = {
        {{"--health"}, "", true},
        {{"--health", "-t", "0.2", "-o", "node", "-c", "x", "--isa", "x86-64", "--repeat", "1"},
         "",
         true},
        {{"--reference", "fleet.json", "--min-deficit", "12.5", "--health"}, "", true},
        {{"--health", "--min-deficit", "0", "--reference", "f.json"}, "", true},
        {{"--health", "--min-deficit", "100", "--reference", "f.json"}, "", true},
        {{"--reference", "f.json"}, "--reference applies only to --health", false},
        {{"--min-deficit", "5"}, "--min-deficit applies only to --health", false},
        {{"--health", "--min-deficit", "5"},
         "--min-deficit needs --reference: without a reference --health judges correctness only",
         true},
        {{"--health", "-j", "4"}, std::string("-j") + plan, true},
        {{"-w", "-t", "1", "--health"}, std::string("-w") + plan, true},
        {{"--health", "--repeat", "auto"}, std::string("--repeat") + plan, true},
        {{"--health", "--reference", ""},
         "invalid value \"\" for --reference: expected the name of a file written by "
         "kestrival-fleet --export-json",
         true},
        // A refused value before --health: the arguments still ask for the
        // check, whose answer then takes its line.
        {{"--min-deficit", "5%", "--reference", "f.json", "--health"},
         "invalid value \"5%\" for --min-deficit: expected a percentage from 0 to 100",
         true},
        {{"-t", "0", "-c", "--health", "--health"},
         "invalid value \"0\" for -t: expected a number of seconds greater than 0 and at most "
         "86400",
         true},
        // --health as the value of an option, or after a plain word, is none.
        {{"-t", "0", "-c", "--health"},
         "invalid value \"0\" for -t: expected a number of seconds greater than 0 and at most "
         "86400",
         false},
        {{"--bogus", "word", "--health"},
         "unknown option \"--bogus\": the long options are --isa, --repeat, --health, "
         "--reference, --min-deficit, --metrics, --screen, --duration, --seed, --processors, --kernel, "
         "--round, --version and --help",
         false},
    };
    for (const Case& c : cases) {
        const cli_options o = parse(c.args);
        // The whole command line is the label, since many rows share their first argument.
        std::string where;
        for (const char* a : c.args)
            where += std::string(a) + " ";
        EXPECT_EQ(o.error, c.error) << where;
        EXPECT_EQ(o.health, c.health) << where;
    }
    // The limits 0 and 100 are accepted in the table above. "nan" needs a check of its own kind,
    // as it compares false with both limits, and strtod would read "nan", "inf" and " 5" without
    // complaint.
    for (const char* value : {"-1", "100.5", "nan", "inf", "5%", "", " 5", "five"}) {
        // The reference is given so that the refusal can come from the value alone.
        const cli_options o = parse({"--health", "--reference", "f.json", "--min-deficit", value});
        EXPECT_EQ(o.error, std::string("invalid value \"") + value +
                               "\" for --min-deficit: expected a percentage from 0 to 100")
            << value;
    }
    const cli_options given = parse(
        {"--health", "--reference", "f.json", "--min-deficit", "7.5", "-t", "0.2", "-o", "node"});
    EXPECT_EQ(given.reference, "f.json");
    EXPECT_EQ(given.min_deficit, 7.5);
    EXPECT_TRUE(given.time_given);
    EXPECT_TRUE(given.report_given);
    // Exact equality holds if the text "0.2" is rounded to the same nearest double as the literal.
    EXPECT_EQ(given.time, 0.2);
    // With no such options typed the flags stay false, which tells a default from a value the user
    // gave.
    const cli_options plain = parse({"--health"});
    EXPECT_FALSE(plain.time_given);
    EXPECT_FALSE(plain.report_given);
    EXPECT_FALSE(plain.has_reference);
}
