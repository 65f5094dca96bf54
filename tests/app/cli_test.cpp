/*
 * Checks how command-line arguments become a cli_options, and the exact text the program then
 * writes to the console. Tables of argument lists go through parse() into parse_options; a row
 * either compares the resulting fields or the whole error line. The console tests feed parsed
 * options, or results filled through slot(), to the formatting functions and compare the text byte
 * for byte. Progress output goes to a temporary stream that is rewound and read back, because what
 * a redraw writes depends on the line width that console_state carries over from the previous
 * call.
 */
#include "app/cli.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// Puts a program name in front, since parsing starts after the first argument as it does for main.
// Unlike main's argv, the array has no null pointer after the last argument, so parse_options must
// go by the count alone.
cli_options parse(std::vector<const char*> args) {
    args.insert(args.begin(), "kestrival");
    return parse_options(static_cast<int>(args.size()), args.data());
}

// Each row lists the arguments and the options they must give without an error. Most rows differ
// from the defaults in one field, so a changed default shows up in many rows at once.
TEST(Options, AcceptedForms) {
    // The order of the members is the order of the values in each row. Option order matters too:
    // "-t 2 -w" ends in workstation mode with 2 seconds, while "-w -t 2" ends in manual mode,
    // because the later option sets the mode.
    struct Case {
        std::vector<const char*> args;
        bool help;
        std::string base;
        std::int32_t mode;
        double time;
        std::int32_t cores;
        const char* ignored;  // first argument that stopped the parsing, or null
    } cases[] = {
        {{}, false, "kestrival_benchmark_report", MODE_FULL, 0.5, 0, nullptr},
        {{"-o", "r", "-c", "x", "--help"}, true, "r", MODE_FULL, 0.5, 0, nullptr},
        {{"-w", "-h"}, true, "kestrival_benchmark_report", MODE_WORKSTATION, 0.5, 0, nullptr},
        {{"-o", "-h"}, false, "-h", MODE_FULL, 0.5, 0, nullptr},
        {{"word", "-w"}, false, "kestrival_benchmark_report", MODE_FULL, 0.5, 0, "word"},
        {{"word", "-h"}, false, "kestrival_benchmark_report", MODE_FULL, 0.5, 0, "word"},
        {{"-T", "2"}, false, "kestrival_benchmark_report", MODE_FULL, 0.5, 0, "-T"},
        {{"-t", "2", "-w"}, false, "kestrival_benchmark_report", MODE_WORKSTATION, 2, 0, nullptr},
        {{"-w", "-t", "2"}, false, "kestrival_benchmark_report", MODE_MANUAL, 2, 0, nullptr},
        {{"-t", " 0.25s"}, false, "kestrival_benchmark_report", MODE_MANUAL, 0.25, 0, nullptr},
        {{"-j", "0"}, false, "kestrival_benchmark_report", MODE_FULL, 0.5, 0, nullptr},
        {{"-j", "abc"}, false, "kestrival_benchmark_report", MODE_FULL, 0.5, 0, nullptr},
        {{"-j", " +12x"}, false, "kestrival_benchmark_report", MODE_FULL, 0.5, 12, nullptr},
        {{"-j", "64"}, false, "kestrival_benchmark_report", MODE_FULL, 0.5, 64, nullptr},
        {{"-j", "4096"}, false, "kestrival_benchmark_report", MODE_FULL, 0.5, 4096, nullptr},
        {{"-j", "4", "-j", "2"}, false, "kestrival_benchmark_report", MODE_FULL, 0.5, 2, nullptr},
        {{"-c", "-w"}, false, "kestrival_benchmark_report", MODE_FULL, 0.5, 0, nullptr},
        {{"-o", "a"}, false, "a", MODE_FULL, 0.5, 0, nullptr},
        {{"-t", "86400"}, false, "kestrival_benchmark_report", MODE_MANUAL, 86400, 0, nullptr},
        {{"-t", "1e-9"}, false, "kestrival_benchmark_report", MODE_MANUAL, 1e-9, 0, nullptr},
    };
    // The arguments are joined into one string so that a failed comparison names its row.
    for (const Case& c : cases) {
        std::string where;
        for (const char* a : c.args)
            where += std::string(a) + " ";
        cli_options o = parse(c.args);
        EXPECT_EQ(o.error, "") << where;
        EXPECT_EQ(o.help, c.help) << where;
        // Once help is asked for, the remaining fields are not compared, although the row still
        // fills them in. In the row "-o -h" help stays false, because -h is taken as the file
        // name.
        if (c.help)
            continue;
        EXPECT_EQ(o.base_name, c.base) << where;
        EXPECT_EQ(o.mode, c.mode) << where;
        // The comparison is exact, without a tolerance: the parsed number must be the very double
        // that the literal in the row gives, down to 1e-9.
        EXPECT_EQ(o.time, c.time) << where;
        EXPECT_EQ(o.cores, c.cores) << where;
        // A word that is not an option stops the parsing without an error: in "word -w" the -w
        // after it has no effect and the mode stays full. The flag tells this apart from a run in
        // which every argument was used.
        EXPECT_EQ(o.has_ignored, c.ignored != nullptr) << where;
        if (c.ignored) {
            EXPECT_EQ(o.ignored, c.ignored) << where;
        }
    }
    // The value of -c is taken as it is, even when it looks like an option; the table above checks
    // that the mode then stays full.
    cli_options comment = parse({"-c", "-w"});
    EXPECT_TRUE(comment.has_comment);
    EXPECT_EQ(comment.comment, "-w");
    EXPECT_FALSE(parse({"-c"}).has_comment);  // a trailing -c is the same as none
}

// Covers the options of the screen together, then the two parsers of their values on their own,
// where the edges are easier to list.
TEST(Options, ScreenForms) {
    const cli_options o = parse({"--screen", "--duration", "5m", "--seed", "9007199254740992",
                                 "--processors", "3,0-2,2", "--kernel", "24", "--round", "0",
                                 "--isa", "all", "-o", "s"});
    // Stops the test here on an error, since the fields of a refused command line say nothing
    // about the values.
    ASSERT_EQ(o.error, "");
    EXPECT_TRUE(o.screen);
    EXPECT_EQ(o.duration, 300);
    // 2^53 is the largest seed accepted; the next whole number is among the refused values below.
    EXPECT_EQ(o.seed, std::uint64_t{1} << 53);
    EXPECT_EQ(o.kernel, 24);
    // Rounds count from 0, so 0 is an ordinary value here, while kernel numbers start at 1.
    EXPECT_EQ(o.round, 0u);
    EXPECT_EQ(o.base_name, "s");
    // A refused value still asks for the screen, whose answer is its line.
    EXPECT_TRUE(parse({"--kernel", "99", "--screen"}).screen);

    // The same length in different units must give the same seconds: 120m and 2h are both 7200,
    // the upper limit. A leading zero does not make the number octal, so 010s is 10 seconds and
    // not 8.
    const struct {
        const char* text;
        double seconds;
    } durations[] = {{"1", 1}, {"1s", 1}, {"90", 90}, {"90s", 90}, {"5m", 300},
                     {"2h", 7200}, {"120m", 7200}, {"7200", 7200}, {"010s", 10}};
    for (const auto& d : durations)
        EXPECT_EQ(parse_duration(d.text), d.seconds) << d.text;
    // A refused text gives a result that tests false. This parser is stricter than that of -t,
    // which accepts " 0.25s": a space, a sign, an exponent or anything after the unit is refused
    // here. 3h is well formed but comes to 10800 seconds, above the limit of 7200.
    for (const char* refused : {"0", "0s", "3x", "2h1", "h", "", " 5", "5 ", "+5", "1e3", "3h"})
        EXPECT_FALSE(parse_duration(refused)) << refused;

    // The order typed is kept and a repeated processor is dropped: 3 comes first, 0-2 adds 0, 1
    // and 2, and the last 2 is already there.
    EXPECT_EQ(parse_processor_list("3,0-2,2"), (std::vector<std::int32_t>{3, 0, 1, 2}));
    EXPECT_EQ(parse_processor_list("7"), (std::vector<std::int32_t>{7}));
    // Empty items, open or descending ranges, other separators and too large a number refuse the
    // whole list; no part of it is returned.
    for (const char* refused : {"", ",", "1,", "-1", "1-", "2-1", "a", "1;2", "65536"})
        EXPECT_FALSE(parse_processor_list(refused)) << refused;
}

// A later option overrides an earlier one, a trailing "-c" without its value
// included: it leaves the comment empty.
TEST(Options, ATrailingCommentOptionEmptiesTheComment) {
    const cli_options o = parse({"-c", "foo", "-w", "-c"});
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.comment, "");
    // The flag that "foo" set must be cleared along with the text, or an empty comment would count
    // as one that was given.
    EXPECT_FALSE(o.has_comment);
    // The option between the two -c still takes effect.
    EXPECT_EQ(o.mode, MODE_WORKSTATION);
    EXPECT_EQ(parse({"-c", "foo", "-c", "bar"}).comment, "bar");
}

// The reports hold 127 bytes of comment. A longer one is cut at the last whole
// UTF-8 character within them, and the notice for standard error says so.
TEST(Options, ALongCommentIsCutAtAWholeCharacter) {
    const std::string u_umlaut = "\xc3\xbc";             // 2 bytes
    const std::string nichi = "\xe6\x97\xa5";            // 3 bytes
    const std::string smile = "\xf0\x9f\x98\x80";        // 4 bytes
    const std::string invalid = "\x80\x80\x80\x80\x80";  // continuation bytes alone
    // With 125 letters the two bytes of u_umlaut end exactly at 127 and stay; with 126 they would
    // end at 128, so the cut falls back to 126. Bytes that are no character give nothing to fall
    // back to: 125 letters and five such bytes are cut at 127, in the middle of them.
    const struct {
        std::string typed;
        std::size_t kept;  // bytes the reports show
    } cases[] = {
        {std::string(127, 'a'), 127},
        {std::string(128, 'a'), 127},
        {std::string(126, 'a') + u_umlaut, 126},
        {std::string(125, 'a') + u_umlaut, 127},
        {std::string(125, 'a') + nichi + "b", 125},
        {std::string(126, 'a') + nichi, 126},
        {std::string(124, 'a') + smile, 124},
        {std::string(123, 'a') + smile + "b", 127},
        {std::string(120, 'a') + smile + smile, 124},
        {std::string(125, 'a') + invalid, 127},
        {std::string(4000, 'a'), 127},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.size());
        const cli_options o = parse({"-c", c.typed.c_str()});
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(o.comment, c.typed.substr(0, c.kept));
        // Length alone decides on the notice, and exactly 127 bytes is not too long.
        if (c.typed.size() <= 127) {
            EXPECT_EQ(o.notice, "");
        } else {
            // The notice gives the bytes really kept, not the limit: for 126 letters and nichi,
            // 129 bytes in all, it says 126.
            EXPECT_EQ(o.notice,
                      "the comment is longer than 127 bytes; the reports show its first " +
                          std::to_string(c.kept) + " bytes");
        }
    }
}

// Every refusal is one line that quotes the value and says what is accepted, so the texts are
// compared whole. The boundary rows pair with accepted values elsewhere: 4097 with 4096 cores,
// 86400.001 with 86400 seconds, 7201 with 7200.
TEST(Options, RefusedValues) {
    const std::string kTimeRange = "expected a number of seconds greater than 0 and at most 86400";
    const std::string kCoreRange = "expected a core count from 0 (automatic) to 4096";
    const std::string kFolderName =
        "expected a report file name, not a folder name ending in a separator";
    const std::string kDurationText =
        "a duration from 1s to 2h: whole seconds (90 or 90s), minutes (5m) or hours (1h)";
    const std::string kDuration = "expected " + kDurationText;
    const std::string kList = "expected a list of logical processor numbers such as 0,2,8-15";
    // Some rows guard against a number changing while it is converted. A seed of 2^53 + 1 has no
    // double of its own and would round to the accepted 2^53; a round of 4294967296 is 2^32 and
    // would wrap to 0 in 32 bits; 99999999999 does not fit a 32-bit core count. All must be
    // refused as typed.
    struct Case {
        std::vector<const char*> args;
        std::string error;
    } cases[] = {
        // An option without its value: one line naming what it accepts.
        {{"-o"}, "option -o needs a value: expected a report file name"},
        {{"-w", "-t"}, "option -t needs a value: " + kTimeRange},
        {{"-j"}, "option -j needs a value: " + kCoreRange},
        {{"-t", "0.01", "-o", "x", "--repeat"},
         "option --repeat needs a value: expected a whole number from 1 to 100, or auto"},
        {{"-t", "0"}, "invalid value \"0\" for -t: " + kTimeRange},
        {{"-t", "-1"}, "invalid value \"-1\" for -t: " + kTimeRange},
        {{"-t", "abc"}, "invalid value \"abc\" for -t: " + kTimeRange},
        {{"-t", "nan"}, "invalid value \"nan\" for -t: " + kTimeRange},
        {{"-t", "inf"}, "invalid value \"inf\" for -t: " + kTimeRange},
        {{"-t", "1e999"}, "invalid value \"1e999\" for -t: " + kTimeRange},
        {{"-t", "86400.001"}, "invalid value \"86400.001\" for -t: " + kTimeRange},
        {{"-t", "1e308"}, "invalid value \"1e308\" for -t: " + kTimeRange},
        {{"-o", ""}, "invalid value \"\" for -o: expected a report file name that is not empty"},
        {{"-o", "r", "-o", ""},
         "invalid value \"\" for -o: expected a report file name that is not empty"},
        {{"-j", "-2"}, "invalid value \"-2\" for -j: " + kCoreRange},
        {{"-j", "99999999999"}, "invalid value \"99999999999\" for -j: " + kCoreRange},
        // A count that would build tables of gigabytes and one job per thread.
        {{"-j", "2147483647"}, "invalid value \"2147483647\" for -j: " + kCoreRange},
        {{"-j", "4097"}, "invalid value \"4097\" for -j: " + kCoreRange},
        // A folder's name would make hidden files inside it.
        {{"-o", "d/"}, "invalid value \"d/\" for -o: " + kFolderName},
        {{"-o", "out\\"}, "invalid value \"out\\\" for -o: " + kFolderName},
        // The screen's own options: each value, and each outside the screen.
        {{"--screen", "--duration", "0"}, "invalid value \"0\" for --duration: " + kDuration},
        {{"--screen", "--duration", "3x"}, "invalid value \"3x\" for --duration: " + kDuration},
        {{"--screen", "--duration", "7201"},
         "invalid value \"7201\" for --duration: " + kDuration},
        {{"--screen", "--duration", "121m"},
         "invalid value \"121m\" for --duration: " + kDuration},
        {{"--screen", "--duration", "-5s"}, "invalid value \"-5s\" for --duration: " + kDuration},
        {{"--screen", "--duration", "1.5m"},
         "invalid value \"1.5m\" for --duration: " + kDuration},
        {{"--screen", "--duration", "s"}, "invalid value \"s\" for --duration: " + kDuration},
        {{"--screen", "--kernel", "25"},
         "invalid value \"25\" for --kernel: expected a kernel number from 1 to 24"},
        {{"--screen", "--kernel", "0"},
         "invalid value \"0\" for --kernel: expected a kernel number from 1 to 24"},
        {{"--screen", "--seed", "9007199254740993"},
         "invalid value \"9007199254740993\" for --seed: expected a whole number from 0 to "
         "9007199254740992 (2^53)"},
        {{"--screen", "--round", "4294967296"},
         "invalid value \"4294967296\" for --round: expected a round number from 0 to "
         "4294967295"},
        {{"--screen", "--processors", "1,,2"}, "invalid value \"1,,2\" for --processors: " + kList},
        {{"--screen", "--processors", "4-2"}, "invalid value \"4-2\" for --processors: " + kList},
        {{"--screen", "--processors", ""}, "invalid value \"\" for --processors: " + kList},
        {{"--screen", "--processors", "x"}, "invalid value \"x\" for --processors: " + kList},
        {{"--screen", "--duration"}, "option --duration needs a value: expected " + kDurationText},
        {{"--kernel", "3"}, "--kernel applies only to --screen"},
        {{"--duration", "10s", "-t", "1"}, "--duration applies only to --screen"},
        {{"--health", "--processors", "0"}, "--processors applies only to --screen"},
        {{"--seed", "3"}, "--seed applies only to --screen"},
        {{"--round", "3"}, "--round applies only to --screen"},
        {{"--isa", "all"}, "--isa all applies only to --screen; a run takes auto or one level"},
        {{"--screen", "--health"}, "--screen and --health are two checks; give one of them"},
        {{"--screen", "-t", "1"},
         "-t does not apply to --screen, which runs its own plan: one thread on every processor "
         "asked for, every level, for --duration"},
    };
    // The last argument labels a failure, so a row needs at least one argument: back() of an empty
    // vector is undefined.
    for (const Case& c : cases) {
        cli_options o = parse(c.args);
        EXPECT_EQ(o.error, c.error) << c.args.back();
    }
}

// EXPECT_STREQ compares the characters and not the pointers, so a changed tab, space or line break
// fails here.
TEST(ConsoleText, UsageIsByteExact) {
    EXPECT_STREQ(usage_text,
                 "Brindlow Kestrival Benchmark\n"
                 "Usage:\n"
                 "\t -o <file>    ..... .txt and .html reports file name      [default "
                 "kestrival_benchmark_report]\n"
                 "\t -c <comment> ..... comment added to the report\n"
                 "\t -j <cores>   ..... number of cores (0 - auto detection)  [default 1]\n"
                 "\t -t <seconds> ..... execution time in seconds per kernel  [default 0.5]\n"
                 "\t -w           ..... enable workstation mode               [default off]\n");
}

TEST(ConsoleText, RunningParameters) {
    // The processor's name ends in a space, which must reach the output untrimmed. The 8 is the
    // detected number of logical cores.
    bench_info info{"GCC", "3.3.0", "Some CPU @ 3.0GHz ", 8};
    cli_options automatic;
    // A core count of 0 means automatic: the detected 8 is printed and marked "(auto)".
    EXPECT_EQ(format_parameters(automatic, info),
              "Running parameters:\n"
              "Report file: .................. kestrival_benchmark_report\n"
              "CPU: .......................... Some CPU @ 3.0GHz \n"
              "Logical cores: ................ 8 (auto)\n"
              "Execution time per kernel: .... 0.5 second(s)\n"
              "Execution mode: ............... Full\n");
    // An explicit count replaces the detected one and loses the mark. Here -w has to follow -t, or
    // the mode would be manual.
    cli_options manual = parse({"-o", "out/r", "-j", "64", "-t", "2", "-w"});
    EXPECT_EQ(format_parameters(manual, info),
              "Running parameters:\n"
              "Report file: .................. out/r\n"
              "CPU: .......................... Some CPU @ 3.0GHz \n"
              "Logical cores: ................ 64\n"
              "Execution time per kernel: .... 2.0 second(s)\n"
              "Execution mode: ............... Workstation\n");
    // Looks for the mode alone; the rest of the text is not compared.
    EXPECT_NE(format_parameters(parse({"-t", "0.25"}), info).find("... Manual\n"),
              std::string::npos);
}

// A report name of any length is printed whole, and its line still ends.
TEST(ConsoleText, RunningParametersWithALongReportName) {
    bench_info info{"GCC", "3.3.0", "CPU", 2};
    const std::string name = "reports/" + std::string(3000, 'n');
    const std::string text = format_parameters(parse({"-o", name.c_str()}), info);
    // The expected start runs on into the CPU line, so a name that was cut short, or that
    // swallowed its line break, would not match.
    const std::string start = "Running parameters:\nReport file: .................. " + name +
                              "\nCPU: .......................... CPU\n";
    EXPECT_EQ(text.substr(0, start.size()), start);
}

// The braces zero every other member. The present mark is what gets a configuration its line in
// the summary: those left at zero do not appear.
config_result slot(double score, double mp_ratio) {
    config_result s{};
    s.present = 1;
    s.score = score;
    s.mp_ratio = mp_ratio;
    return s;
}

TEST(ConsoleText, SummaryOfAFullRun) {
    bench_results r{};
    // The geometric mean of the three scores, about 16.06, which the summary prints as 16.1.
    r.build[0].score = std::cbrt(4.57 * 30.1 * 30.1);
    r.build[0].config[CONFIG_SINGLE_CORE] = slot(4.57, 1);
    r.build[0].config[CONFIG_MULTI_CORE] = slot(30.1, 30.1 / 4.57);
    r.build[0].config[CONFIG_QUAD_CORE] = slot(30.1, 30.1 / 4.57);
    r.build[1].score = 99;  // the Optimized build never reaches the console
    r.build[1].config[CONFIG_WORKSTATION] = slot(99, 9);
    // The ratio 30.1 / 4.57 is about 6.59 and prints as x6.6. The single core line shows no ratio
    // although its slot holds 1.
    EXPECT_EQ(format_summary(r),
              "\n\n"
              "OVERALL RESULT - 16.1  \n"
              "\n"
              "Single core    - 4.57  \n"
              "Multi core     - 30.1   (MP ratio x6.6)\n"
              "Quad core      - 30.1   (MP ratio x6.6)\n");
}

TEST(ConsoleText, SummaryOfAManualRunAndDecimalBoundaries) {
    bench_results r{};
    r.build[0].config[CONFIG_MANUAL] = slot(100, 0);
    r.build[0].config[CONFIG_WORKSTATION] = slot(10, 1);
    // Decimals depend on the size of the score, and the edges belong to the smaller side: exactly
    // 10 keeps two decimals where 16.1 has one, and exactly 100 keeps one. The overall score was
    // never set and prints as 0.000. Scores are padded to six characters so that the ratios line
    // up.
    EXPECT_EQ(format_summary(r),
              "\n\n"
              "OVERALL RESULT - 0.000 \n"
              "\n"
              "Manual         - 100.0  (MP ratio x0.0)\n"
              "Workstation    - 10.00  (MP ratio x1.0)\n");
}

TEST(ConsoleText, ProgressLineErasesThePreviousOne) {
    // A temporary stream is open for both writing and reading, in binary, so carriage returns come
    // back unchanged.
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    console_state console{out, 0};
    console_progress(&console, 39, "Multi core");
    // The line "[ 39%] - Multi core" has 19 characters; the carriage return makes 20, the number
    // of blanks the next call writes over it.
    EXPECT_EQ(console.last_line_width, 20);  // the carriage return counts
    console_progress(&console, 100, "Done!");
    // A stream must be repositioned between writing and reading; this also flushes what was
    // written.
    std::rewind(out);
    char buf[256] = {};
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, out);
    std::fclose(out);
    // Each call returns to the line's start, blanks the previous line, returns again and writes
    // the new one. With a previous width of 0 a single blank is still written.
    EXPECT_EQ(std::string(buf, n),
              "\r \r[ 39%] - Multi core\r" + std::string(20, ' ') + "\r[100%] - Done!");
}

// On a terminal the line is cut to one column less than the terminal's width,
// so that it never wraps; elsewhere it is written whole.
TEST(ConsoleText, ProgressLineFitsTheTerminal) {
    const char* title =
        "Multi core | Optimized | Run 2/3 | Kernel 20/24 | Discrete ordinates transport, "
        "conditional recurrence on xx";
    const std::string whole = std::string("[ 66%] - ") + title;
    // The whole line has 117 characters, so 80 and 100 columns cut it and 500 do not. Zero columns
    // means no terminal and no cut. The line needs one column more than its length to stay whole,
    // and a single column leaves room for nothing.
    const struct {
        int columns;
        std::string line;
    } cases[] = {
        {0, whole},
        {80, whole.substr(0, 79)},
        {100, whole.substr(0, 99)},
        {500, whole},
        {static_cast<int>(whole.size()) + 1, whole},
        {static_cast<int>(whole.size()), whole.substr(0, whole.size() - 1)},
        {1, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(progress_line(66, title, c.columns), c.line) << c.columns;
    }
    // A cut never splits a UTF-8 character.
    EXPECT_EQ(progress_line(5, "ab\xc3\xbc", 13), "[  5%] - ab");
    // The limit counts bytes: this line has 13, though it shows 12 characters. With 14 columns all
    // 13 fit; with 13 the limit of 12 would fall inside the last character, which is therefore
    // left out whole.
    EXPECT_EQ(progress_line(5, "ab\xc3\xbc", 14), "[  5%] - ab\xc3\xbc");
}

// Each redraw on a 40-column terminal stays within 39 columns, the blanks
// over the previous line included.
TEST(ConsoleText, ProgressRedrawOnANarrowTerminal) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // The third member tells how many columns the stream's terminal has, which lets a plain file
    // be treated as a 40-column terminal. The earlier test leaves it out and gets whole lines.
    console_state console{out, 0, [](std::FILE*) { return 40; }};
    console_progress(&console, 1, "Manual | Non optimized | Run 1/3 | Kernel 1/24 | Hydro");
    console_progress(&console, 2, "Short");
    console_progress(&console, 3, "Short again");
    std::rewind(out);
    char buf[512] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, out);
    std::fclose(out);
    // The first line fills all 39 columns; counting its carriage return would give 40 blanks and
    // wrap, so the blanks stop at 39. "[  2%] - Short" has 14 characters and is followed by the
    // usual 15.
    EXPECT_EQ(std::string(buf, n),
              "\r \r[  1%] - Manual | Non optimized | Run 1"  // 39 columns
              "\r" +
                  std::string(39, ' ') +
                  "\r[  2%] - Short"
                  "\r" +
                  std::string(15, ' ') + "\r[  3%] - Short again");
}

// Once a write to the console failed (it was closed), nothing more is written.
TEST(ConsoleText, NothingIsWrittenAfterTheConsoleFailed) {
    // A named file is needed because its size is read after closing. The random number keeps test
    // runs at the same time from sharing it.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("kestrival_cli_test_" + std::to_string(std::random_device{}()));
    std::FILE* out = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(out, nullptr);
    // Reading from a stream opened for writing fails and marks the stream
    // failed, as a write to a closed pipe does.
    std::fgetc(out);
    // Read before the console calls and kept, since the stream is closed by the time the result is
    // needed.
    const bool failed = std::ferror(out) != 0;
    console_state console{out, 0};
    // Both ways of writing are tried, the progress line and plain text, as each has to notice the
    // failed stream by itself.
    console_progress(&console, 1, "Manual");
    console_write(out, "Summary\n");
    // Closing flushes buffered output, so anything written in spite of the failure would show in
    // the size. The file is then removed before the test can skip or fail, so it is never left
    // behind by either.
    std::fclose(out);
    const auto size = std::filesystem::file_size(path);
    std::filesystem::remove(path);
    if (!failed)
        GTEST_SKIP() << "this C library does not mark the stream failed";
    EXPECT_EQ(size, 0u);
}

}  // namespace
