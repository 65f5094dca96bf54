#include "app/cli.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

cli_options parse(std::vector<const char*> args) {
    args.insert(args.begin(), "kestrival");
    return parse_options(static_cast<int>(args.size()), args.data());
}

TEST(Options, AcceptedForms) {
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
        {{"-j", "4", "-j", "2"}, false, "kestrival_benchmark_report", MODE_FULL, 0.5, 2, nullptr},
        {{"-c", "-w"}, false, "kestrival_benchmark_report", MODE_FULL, 0.5, 0, nullptr},
        {{"-o", "a"}, false, "a", MODE_FULL, 0.5, 0, nullptr},
    };
    for (const Case& c : cases) {
        std::string where;
        for (const char* a : c.args)
            where += std::string(a) + " ";
        cli_options o = parse(c.args);
        EXPECT_EQ(o.error, "") << where;
        EXPECT_EQ(o.help, c.help) << where;
        if (c.help)
            continue;
        EXPECT_EQ(o.base_name, c.base) << where;
        EXPECT_EQ(o.mode, c.mode) << where;
        EXPECT_EQ(o.time, c.time) << where;
        EXPECT_EQ(o.cores, c.cores) << where;
        EXPECT_EQ(o.has_ignored, c.ignored != nullptr) << where;
        if (c.ignored) {
            EXPECT_EQ(o.ignored, c.ignored) << where;
        }
    }
    cli_options comment = parse({"-c", "-w"});
    EXPECT_TRUE(comment.has_comment);
    EXPECT_EQ(comment.comment, "-w");
    EXPECT_FALSE(parse({"-c"}).has_comment);  // a trailing -c is the same as none
}

TEST(Options, RefusedValues) {
    struct Case {
        std::vector<const char*> args;
        std::string error;
        bool usage;
    } cases[] = {
        {{"-o"}, "option -o needs a value", true},
        {{"-w", "-t"}, "option -t needs a value", true},
        {{"-j"}, "option -j needs a value", true},
        {{"-t", "0"},
         "invalid value \"0\" for -t: expected a finite number of seconds greater than 0",
         false},
        {{"-t", "-1"},
         "invalid value \"-1\" for -t: expected a finite number of seconds greater than 0",
         false},
        {{"-t", "abc"},
         "invalid value \"abc\" for -t: expected a finite number of seconds greater than 0",
         false},
        {{"-t", "nan"},
         "invalid value \"nan\" for -t: expected a finite number of seconds greater than 0",
         false},
        {{"-t", "inf"},
         "invalid value \"inf\" for -t: expected a finite number of seconds greater than 0",
         false},
        {{"-t", "1e999"},
         "invalid value \"1e999\" for -t: expected a finite number of seconds greater than 0",
         false},
        {{"-j", "-2"},
         "invalid value \"-2\" for -j: expected a core count from 0 (automatic) to 2147483647",
         false},
        {{"-j", "99999999999"},
         "invalid value \"99999999999\" for -j: expected a core count from 0 (automatic) to "
         "2147483647",
         false},
    };
    for (const Case& c : cases) {
        cli_options o = parse(c.args);
        EXPECT_EQ(o.error, c.error) << c.args.back();
        EXPECT_EQ(o.error_shows_usage, c.usage) << c.args.back();
    }
}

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
    bench_info info{"GCC", "3.3.0", "Some CPU @ 3.0GHz ", 8};
    cli_options automatic;
    EXPECT_EQ(format_parameters(automatic, info),
              "Running parameters:\n"
              "Report file: .................. kestrival_benchmark_report\n"
              "CPU: .......................... Some CPU @ 3.0GHz \n"
              "Logical cores: ................ 8 (auto)\n"
              "Execution time per kernel: .... 0.5 second(s)\n"
              "Execution mode: ............... Full\n");
    cli_options manual = parse({"-o", "out/r", "-j", "64", "-t", "2", "-w"});
    EXPECT_EQ(format_parameters(manual, info),
              "Running parameters:\n"
              "Report file: .................. out/r\n"
              "CPU: .......................... Some CPU @ 3.0GHz \n"
              "Logical cores: ................ 64\n"
              "Execution time per kernel: .... 2.0 second(s)\n"
              "Execution mode: ............... Workstation\n");
    EXPECT_NE(format_parameters(parse({"-t", "0.25"}), info).find("... Manual\n"),
              std::string::npos);
}

config_result slot(double score, double mp_ratio) {
    config_result s{};
    s.present = 1;
    s.score = score;
    s.mp_ratio = mp_ratio;
    return s;
}

TEST(ConsoleText, SummaryOfAFullRun) {
    bench_results r{};
    r.build[0].score = std::cbrt(4.57 * 30.1 * 30.1);
    r.build[0].config[CONFIG_SINGLE_CORE] = slot(4.57, 1);
    r.build[0].config[CONFIG_MULTI_CORE] = slot(30.1, 30.1 / 4.57);
    r.build[0].config[CONFIG_QUAD_CORE] = slot(30.1, 30.1 / 4.57);
    r.build[1].score = 99;  // the Optimized build never reaches the console
    r.build[1].config[CONFIG_WORKSTATION] = slot(99, 9);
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
    EXPECT_EQ(format_summary(r),
              "\n\n"
              "OVERALL RESULT - 0.000 \n"
              "\n"
              "Manual         - 100.0  (MP ratio x0.0)\n"
              "Workstation    - 10.00  (MP ratio x1.0)\n");
}

TEST(ConsoleText, ProgressLineErasesThePreviousOne) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    console_state console{out, 0};
    console_progress(&console, 39, "Multi core");
    EXPECT_EQ(console.last_line_width, 20);  // the carriage return counts
    console_progress(&console, 100, "Done!");
    std::rewind(out);
    char buf[256] = {};
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(buf, n),
              "\r \r[ 39%] - Multi core\r" + std::string(20, ' ') + "\r[100%] - Done!");
}

}  // namespace
