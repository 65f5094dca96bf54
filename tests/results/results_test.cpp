#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "results/reader.h"
#include "results/stream_reader.h"
#include "results/run.h"
#include "support/escape.h"

namespace {

// KESTRIVAL_REPORT_FIXTURES names the directory; the name has to bring its own extension.
std::string fixture_path(const std::string& name) {
    return std::string(KESTRIVAL_REPORT_FIXTURES) + "/" + name;
}

// Opened as binary so that the bytes arrive unchanged where text mode would translate line ends. A
// file that does not open fails the test but still returns, as an empty text: googletest's ASSERT
// macros return without a value and so cannot be used in a function that gives one.
std::string read_fixture(const std::string& name) {
    std::ifstream file(fixture_path(name), std::ios::binary);
    EXPECT_TRUE(file.good()) << "cannot open " << fixture_path(name);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Takes the fixture's name without .json. After a failed reading the caller gets an empty run, so
// check the sizes of its lists with ASSERT before indexing them.
run_report load(const std::string& name) {
    const report_reading reading = read_report(fixture_path(name + ".json"));
    EXPECT_TRUE(reading.run) << reading.error;
    return reading.run.value_or(run_report());
}

// The full reader's refusal of text, after checking that the fast reader
// refuses it with the same line: both readers share every case of the
// tables below.
std::string refusal(const std::string& text, const std::string& file_name) {
    run_report run;
    // parse_report gives its error, or nothing on success, which becomes the empty text here. A
    // text that the full reader accepts is thus noticed by the caller's check for an empty
    // refusal.
    const std::string error = parse_report(text, file_name, run).value_or("");
    // A new reader for each text, so nothing can carry over from the case before.
    report_stream_reader fast;
    const report_reading reading = fast.parse(text, file_name);
    EXPECT_FALSE(reading.run.has_value()) << "the fast reader took what the full one refuses";
    EXPECT_EQ(reading.error, error);
    return error;
}

void expect_same_reading(const std::string& text, const std::string& file_name);

// Each message is searched for as a part of the error, so a row states as much of it as matters
// there. What the error must not contain is checked for the whole line in the loop.
TEST(ReportReader, RefusesWhatIsNotAUsableReportWithOneLineNamingTheFault) {
    // These three openings nest, and a case must close what it uses: a text made of all of them
    // ends in ]}]}]} for the kernels, the configuration, the configurations, the build, the builds
    // and the report itself. head already ends with a comma, so a field has to follow it.
    const std::string head = R"({"program": "kestrival", "schema": 1, )";
    const std::string build = R"("builds": [{"build": "Optimized", "configurations": [)";
    const std::string configuration = R"({"configuration": "Single core", "kernels": [)";
    // The rows fix which complaint wins and how it is worded. A number such as 1e400 is
    // well-formed JSON that no double can hold, so the report is called unusable rather than not
    // JSON. The program is judged before the schema, so a text with schema 1 alone is told that
    // its program is missing. A kernel of 18446744073709551615, the largest unsigned 64-bit
    // number, must not wrap into the range from 1 to 24, and 1.0 does not pass for a whole number.
    // Faults inside the unknown field "other" still refuse the file.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "\"runs/a.json\" is not JSON (parse error at line 1, column 1: "},
        {"{\"comment\": \"\x1b[2J\n", "\"runs/a.json\" is not JSON ("},
        {R"({"program": "kestrival", "schema": 1, "builds": [], "cpu": 1e400})",
         "\"runs/a.json\" is not a usable kestrival report: number overflow parsing '1e400'"},
        {"[1, 2]", "\"runs/a.json\" is not a kestrival report (it is an array, not an object)"},
        {R"({"schema": 1, "program": "lfk"})",
         "\"runs/a.json\" is not a kestrival report (\"program\" is \"lfk\", not \"kestrival\")"},
        {R"({"schema": 1})", "(\"program\" is missing, not \"kestrival\")"},
        {R"({"program": "kestrival", "builds": []})",
         "is not a kestrival report (it has no "
         "\"schema\")"},
        {R"({"program": "kestrival", "schema": 2})",
         "\"runs/a.json\" has schema 2, which this program does not read; expected schema 1"},
        {R"({"program": "kestrival", "schema": "1"})", "has schema \"1\", which"},
        {head + "\"cpu\": 7, \"builds\": []}",
         "usable kestrival report: cpu is a number; expected "
         "a string"},
        {head + "\"version\": \"4\"}",
         "usable kestrival report: builds is missing; expected a list"},
        {head + R"("builds": [{"configurations": []}]})", "builds[0].build is missing"},
        {head + build + R"({"configuration": "Single core"}]}]})",
         "builds[0].configurations[0].kernels is missing; expected a list"},
        {head + build + configuration + R"({"kernel": 25, "rate": 1}]}]}]})",
         "builds[0].configurations[0].kernels[0].kernel is 25; expected a kernel number from 1 "
         "to 24"},
        {head + build + configuration + R"({"kernel": 1, "rate": "fast"}]}]}]})",
         "builds[0].configurations[0].kernels[0].rate is a string; expected a number or null"},
        {head + build + configuration + R"({"kernel": 1}, {"kernel": 1}]}]}]})",
         "kernels[1] repeats kernel 1; expected each kernel once"},
        {head + build + configuration + "]}, " + configuration + "]}]}]}",
         "builds[0].configurations[1] repeats configuration \"Single core\""},
        {head + "\"builds\": [], \"repetitions\": 3}",
         "usable kestrival report: repetitions is a number; expected a list"},
        {head + "\"builds\": [], \"repetitions\": [[]]}",
         "usable kestrival report: repetitions[0] is an array; expected an object"},
        {head + "\"builds\": [], \"repetitions\": [{\"repetition\": 1}]}",
         "repetitions[0].builds is missing; expected a list"},
        {head + "\"builds\": [], \"repetitions\": [{\"builds\": []}, {" + build + configuration +
             R"({"kernel": 1, "rate": "fast"}]}]}]}]})",
         "repetitions[1].builds[0].configurations[0].kernels[0].rate is a string; expected a "
         "number or null"},
        {head + "\"builds\": [], \"time_per_kernel\": \"0.5\"}",
         "time_per_kernel is a string; expected a number or null"},
        // The parts beyond what a comparison shows are checked as strictly.
        {head + build + configuration + R"({"kernel": 1, "spread": [1]}]}]}]})",
         "kernels[0].spread is an array; expected an object or null"},
        {head + build + configuration + R"(], "per_thread": [{"rates": [1, "x"]}]}]}]})",
         "configurations[0].per_thread[0].rates[1] is a string; expected a number or null"},
        {head + build + configuration + R"(], "per_thread": [{"cpu_share": "0.5"}]}]}]})",
         "configurations[0].per_thread[0].cpu_share is a string; expected a number or null"},
        {head + build + configuration + R"(], "per_thread": [{"cpu_share": 1.5}]}]}]})",
         "configurations[0].per_thread[0].cpu_share is 1.5; expected a share from 0 to 1 or null"},
        {head + build + configuration + R"(], "per_thread": [{"clock_mhz": {"start": -3000}}]}]}]})",
         "configurations[0].per_thread[0].clock_mhz.start is -3000; expected a positive number or "
         "null"},
        {head + build + configuration + R"(], "per_thread": [{"clock_mhz": 3000}]}]}]})",
         "configurations[0].per_thread[0].clock_mhz is a number; expected an object or null"},
        {head + build + configuration + R"(], "per_thread": [{"clock_trusted": "yes"}]}]}]})",
         "configurations[0].per_thread[0].clock_trusted is a string; expected true, false or null"},
        {head + build + configuration + R"(], "clock_mhz": {"median": 0}}]}]})",
         "configurations[0].clock_mhz.median is 0; expected a positive number or null"},
        {head + build + configuration + R"(], "per_thread": [{"steal_share": -0.25}]}]}]})",
         "configurations[0].per_thread[0].steal_share is -0.25; expected a share from 0 to 1 or "
         "null"},
        {head + "\"builds\": [], \"validation\": {\"passed\": \"yes\"}}",
         "validation.passed is a string; expected true, false or null"},
        {head + "\"builds\": [], \"validation\": {\"failures\": [{\"kernel\": \"3\"}]}}",
         "validation.failures[0].kernel is a string; expected a number or null"},
        {head + "\"builds\": [], \"isa_levels\": [\"x86-64\", 2]}",
         "isa_levels[1] is a number; expected a string"},
        {head + "\"builds\": [], \"scheduler\": \"slurm\"}",
         "scheduler is a string; expected an object or null"},
        // Faults of the text itself, wherever they stand, and faults the
        // fast reader finds in parts it does not keep.
        {head + "\"builds\": []} x", "\"runs/a.json\" is not JSON ("},
        {head + "\"builds\": [], \"other\": [1, 2,]}", "\"runs/a.json\" is not JSON ("},
        {head + "\"builds\": [], \"other\": {\"a\": tru}}", "\"runs/a.json\" is not JSON ("},
        {head + "\"builds\": [], \"other\": 01}", "\"runs/a.json\" is not JSON ("},
        {head + "\"builds\": [], \"other\": \"\\udc00\"}", "\"runs/a.json\" is not JSON ("},
        {head + "\"builds\": [], \"other\": \"\\ud800x\"}", "\"runs/a.json\" is not JSON ("},
        {head + "\"builds\": [], \"other\": \"a\tb\"}", "\"runs/a.json\" is not JSON ("},
        {head + "\"builds\": [], \"other\": \"\xC0\xAF\"}", "\"runs/a.json\" is not JSON ("},
        {head + "\"builds\": [], \"other\": \"\xED\xA0\x80\"}", "\"runs/a.json\" is not JSON ("},
        {head + "\"builds\": [], \"other\": 1e999}", "number overflow parsing '1e999'"},
        {head + "\"builds\": null}", "builds is null; expected a list"},
        {head + "\"builds\": [], \"os\": false}", "os is a boolean; expected a string"},
        {head + "\"builds\": [], \"overcommitted\": 0}",
         "overcommitted is a number; expected true, false or null"},
        {head + R"("builds": [{"build": "", "configurations": []}]})",
         "builds[0].build is empty; expected a name"},
        {head + R"("builds": [{"build": "Optimized", "configurations": []}, )"
                R"({"build": "Optimized", "configurations": []}]})",
         "builds[1] repeats build \"Optimized\"; expected each build once"},
        {head + build + configuration + R"({"kernel": 1.0}]}]}]})",
         "kernels[0].kernel is 1.0; expected a kernel number from 1 to 24"},
        {head + build + configuration + R"({"kernel": 18446744073709551615}]}]}]})",
         "kernels[0].kernel is 18446744073709551615; expected"},
        {head + build + configuration + R"({"title": "no number"}]}]}]})",
         "kernels[0].kernel is missing"},
        {head + build + configuration + R"(3]}]}]})", "kernels[0] is a number; expected an object"},
        {head + build + configuration + R"({"kernel": 1, "title": 1}]}]}]})",
         "kernels[0].title is a number; expected a string"},
        {head + build + configuration + R"({"kernel": 1, "spread": {"median_interval": 1}}]}]}]})",
         "kernels[0].spread.median_interval is a number; expected an object or null"},
        {head + build + configuration + R"(], "per_thread": [{"started": "yes"}]}]}]})",
         "per_thread[0].started is a string; expected true, false or null"},
        {head + "\"builds\": [], \"validation\": {\"notes\": [{\"checksum\": 1}]}}",
         "validation.notes[0].checksum is a number; expected a string"},
        {head + "\"builds\": [], \"scheduler\": {\"system\": 5}}",
         "scheduler.system is a number; expected a string"},
        {head + "\"builds\": [], \"overall_spread\": {\"median\": \"1\"}}",
         "overall_spread.median is a string; expected a number or null"},
        {head + "\"builds\": [], \"repetitions\": [{\"builds\": [], \"validation\": 1}]}",
         "repetitions[0].validation is a number; expected an object or null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Both readers get the same file name, because it is part of the message and the two
        // messages must be equal.
        const std::string error = refusal(c.text, "runs/a.json");
        // Without this an accepted text would go on to the searches below with an empty error and
        // fail there less clearly.
        ASSERT_FALSE(error.empty());
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        // printable_text gives the message back unchanged when it holds nothing to escape. The row
        // with an escape character in its comment is the one that tests this: the raw character
        // must not reach the message.
        EXPECT_EQ(printable_text(error), error) << "a message must be printable as it is";
    }
}

TEST(ReportReader, ReadsTheComparedPartsAndNamesRunsAfterTheirFiles) {
    const run_report lab = load("lab");
    EXPECT_EQ(lab.name, "lab");
    // The accented letters are two UTF-8 bytes each and must come through unchanged. A hex escape
    // takes in as many hex digits as follow it; w and p are none, so the literals need no split
    // here, but a name with a letter from a to f in that place would.
    EXPECT_EQ(lab.cpu, "Brindl\xC3\xB6w Z\xC3\xA9phyr 16-core");
    ASSERT_EQ(lab.builds.size(), 2u);
    ASSERT_EQ(lab.builds[0].configurations.size(), 3u);
    const run_configuration& single = lab.builds[0].configurations[0];
    ASSERT_EQ(single.kernels.size(), 3u);
    EXPECT_EQ(single.kernels[0].rate, 7.5);
    // The first kernel's rate was read as 7.5, so a missing one here means that null became an
    // empty value and not 0.
    EXPECT_FALSE(single.kernels[1].rate.has_value());  // null
    EXPECT_EQ(lab.cores_used, 16);

    // The directory and a final .json, in lower or upper case, are dropped. The ending has to be
    // the last part of the name, so desk.json.bak stays whole, and a path that would leave no name
    // at all is given back as it is.
    const struct {
        const char* path;
        const char* name;
    } names[] = {{"runs/old/desk.json", "desk"},
                 {"desk.JSON", "desk"},
                 {"desk.json.bak", "desk.json.bak"},
                 {".json", ".json"},
                 {"runs/", "runs/"}};
    for (const auto& n : names)
        EXPECT_EQ(run_name_from_path(n.path), n.name) << n.path;

    std::vector<run_report> runs(3);
    runs[0].name = "desk";
    runs[1].name = "lab";
    runs[2].name = "desk";
    // The number added to a repeated name is the run's place among all runs, not its place among
    // those of that name: the second desk is the third run and becomes "desk (3)". A name that
    // occurs once stays as it was.
    make_run_names_unique(runs);
    EXPECT_EQ(runs[0].name, "desk (1)");
    EXPECT_EQ(runs[1].name, "lab");
    EXPECT_EQ(runs[2].name, "desk (3)");
}


// A screen's report, as `kestrival --screen -o` writes it: its verdict and
// every part of each miscompare, a seed as large as a double holds exactly,
// and no builds (or an empty list of them).
TEST(ReportReader, ReadsAScreensVerdictAndEveryPartOfItsMiscompares) {
    const run_report desk = load("screen/desk-screen");
    EXPECT_EQ(desk.name, "desk-screen");
    EXPECT_EQ(desk.host, "desk");
    EXPECT_EQ(desk.mode, "Screen");
    EXPECT_TRUE(desk.builds.empty());
    const run_screen& s = desk.screen;
    ASSERT_TRUE(s.present);
    EXPECT_EQ(s.status, "FAIL");
    EXPECT_EQ(s.exit_status, 1);
    EXPECT_EQ(s.seed, 1);
    EXPECT_EQ(s.duration_seconds, 180);
    EXPECT_EQ(s.elapsed_seconds, 180.4);
    EXPECT_EQ(s.interrupted, false);
    EXPECT_EQ(s.levels, (std::vector<std::string>{"x86-64", "x86-64-v2", "x86-64-v3"}));
    EXPECT_EQ(s.processors.size(), 8u);
    EXPECT_EQ(s.kernels.size(), 24u);
    EXPECT_EQ(s.rounds_completed, 12);
    EXPECT_EQ(s.repetitions_checked, 123456);
    EXPECT_EQ(s.failure_count, 3);
    ASSERT_EQ(s.failures.size(), 3u);
    const screen_miscompare& first = s.failures[0];
    EXPECT_EQ(first.processor, 5);
    EXPECT_EQ(first.package, 0);
    EXPECT_EQ(first.core, 1);
    EXPECT_EQ(first.thread, 1);
    EXPECT_EQ(first.isa, "x86-64-v3");
    EXPECT_EQ(first.kernel, 13);
    EXPECT_EQ(first.pass, 0);
    EXPECT_EQ(first.round, 3);
    EXPECT_EQ(first.repetition, 17);
    EXPECT_EQ(first.seconds_to_fail, 12.5);
    EXPECT_EQ(first.expected, "0x1.91eb851eb851fp+1");
    EXPECT_EQ(first.actual, "0x1.91eb851eb8d1fp+1");
    EXPECT_EQ(first.xor_mask, "0x0000000000080000");
    EXPECT_EQ(first.reproduce, "kestrival --screen --seed 1 --round 3 --processors 5 --isa "
                               "x86-64-v3 --kernel 13 --duration 60s");
    ASSERT_EQ(s.unresolved.size(), 1u);
    EXPECT_FALSE(s.unresolved[0].processor.has_value());
    EXPECT_FALSE(s.unresolved[0].thread.has_value());

    const run_report lab = load("screen/lab-screen");
    EXPECT_EQ(lab.screen.status, "OK");
    EXPECT_EQ(lab.screen.seed, 9007199254740992.0);
    EXPECT_TRUE(lab.screen.failures.empty());
    const run_report rack = load("screen/rack9-screen");
    EXPECT_EQ(rack.screen.status, "UNKNOWN");
    EXPECT_EQ(rack.screen.interrupted, true);

    // A run's report has none.
    EXPECT_FALSE(load("desk").screen.present);
}

// Every field of a screen checked for its kind and range, and its verdict
// against its own parts: a damaged screen must not read as a clean one, nor
// put a failure on a processor no machine has. Both readers refuse alike.
TEST(ReportReader, RefusesAScreenWithAFieldOfTheWrongKindOrRange) {
    using json = nlohmann::ordered_json;
    const json base = json::parse(read_fixture("screen/desk-screen.json"));
    const struct {
        const char* pointer;  // where the change goes; the value null with remove removes it
        json value;
        bool remove;
        const char* message;
    } cases[] = {
        {"/screen", "FAIL", false, "screen is a string; expected an object or null"},
        {"/screen", nullptr, true, "mode is \"Screen\" but screen is missing; expected the screen's results"},
        {"/mode", "Full", false, "builds is missing; expected a list"},
        {"/builds", json::array(), false, ""},  // fine: a screen may list none
        {"/builds", 3, false, "builds is a number; expected a list"},
        {"/screen/seed", -1, false, "screen.seed is -1; expected a seed from 0 to 9007199254740992 or null"},
        {"/screen/seed", 9007199254740993ULL, false, "screen.seed is 9007199254740993; expected a seed from 0"},
        {"/screen/seed", 1.5, false, "screen.seed is 1.5; expected a seed"},
        {"/screen/seed", "1", false, "screen.seed is \"1\"; expected a seed"},
        {"/screen/duration_seconds", 0, false, "screen.duration_seconds is 0; expected a positive number of seconds or null"},
        {"/screen/elapsed_seconds", -0.5, false, "screen.elapsed_seconds is -0.5; expected 0 or more seconds or null"},
        {"/screen/elapsed_seconds", "180", false, "screen.elapsed_seconds is a string; expected a number or null"},
        {"/screen/interrupted", "no", false, "screen.interrupted is a string; expected true, false or null"},
        {"/screen/levels", json::array({"x86-64", 3}), false, "screen.levels[1] is a number; expected a string"},
        {"/screen/processors", json::array({0, 1048576}), false, "screen.processors[1] is 1048576; expected a logical processor number from 0 to 1048575"},
        {"/screen/processors", 8, false, "screen.processors is a number; expected a list of numbers"},
        {"/screen/kernels", json::array({1, 25}), false, "screen.kernels[1] is 25; expected a kernel number from 1 to 24"},
        {"/screen/rounds_completed", -3, false, "screen.rounds_completed is -3; expected a count from 0"},
        {"/screen/repetitions_checked", 1e30, false, "screen.repetitions_checked is 1e+30; expected a count"},
        {"/screen/verdict", nullptr, true, "screen.verdict is missing; expected an object with the status"},
        {"/screen/verdict", "FAIL", false, "screen.verdict is a string; expected an object with the status"},
        {"/screen/verdict/status", "fail", false, "screen.verdict.status is \"fail\"; expected \"OK\", \"FAIL\" or \"UNKNOWN\""},
        {"/screen/verdict/status", nullptr, true, "screen.verdict.status is missing; expected"},
        {"/screen/verdict/exit_status", 3, false, "screen.verdict.exit_status is 3; expected a status from 0 to 2 or null"},
        {"/screen/verdict/exit_status", 0, false, "screen.verdict.exit_status is 0, but status is \"FAIL\"; expected 1"},
        {"/screen/verdict/line", 1, false, "screen.verdict.line is a number; expected a string"},
        {"/screen/verdict/status", "OK", false, "screen.verdict.exit_status is 1, but status is \"OK\"; expected 0"},
        {"/screen/failure_count", 2, false, "screen.failure_count is 2, but failures lists 3; expected every miscompare counted"},
        {"/validation/passed", true, false, "validation.passed is true, but screen.verdict.status is \"FAIL\"; expected false"},
        {"/screen/failures", json::object(), false, "screen.failures is an object; expected a list"},
        {"/screen/failures/0", 5, false, "screen.failures[0] is a number; expected an object"},
        {"/screen/failures/1/processor", nullptr, false, "screen.failures[1].processor is null; expected a logical processor number from 0 to 1048575"},
        {"/screen/failures/1/processor", nullptr, true, "screen.failures[1].processor is missing; expected a logical processor"},
        {"/screen/failures/0/processor", -1, false, "screen.failures[0].processor is -1; expected a logical processor"},
        {"/screen/failures/0/thread", "0", false, "screen.failures[0].thread is \"0\"; expected a sibling number from 0 to 1048575 or null"},
        {"/screen/failures/0/package", 1.0, false, "screen.failures[0].package is 1.0; expected a package number"},
        {"/screen/failures/0/kernel", 0, false, "screen.failures[0].kernel is 0; expected a kernel number from 1 to 24"},
        {"/screen/failures/0/kernel", nullptr, false, "screen.failures[0].kernel is null; expected a kernel number"},
        {"/screen/failures/0/isa", "", false, "screen.failures[0].isa is empty; expected a name"},
        {"/screen/failures/0/isa", nullptr, true, "screen.failures[0].isa is missing; expected a name"},
        {"/screen/failures/0/round", -1, false, "screen.failures[0].round is -1; expected a round number from 0"},
        {"/screen/failures/0/repetition", 2.5, false, "screen.failures[0].repetition is 2.5; expected a repetition number"},
        {"/screen/failures/0/seconds_to_fail", -1, false, "screen.failures[0].seconds_to_fail is -1; expected 0 or more seconds or null"},
        {"/screen/failures/0/expected", "3.14", false, "screen.failures[0].expected is \"3.14\"; expected hexadecimal floating point such as \"0x1.8p+3\""},
        {"/screen/failures/0/actual", "0x1.8p", false, "screen.failures[0].actual is \"0x1.8p\"; expected hexadecimal floating point"},
        {"/screen/failures/0/actual", 3.14, false, "screen.failures[0].actual is 3.14; expected hexadecimal floating point"},
        {"/screen/failures/0/xor_mask", "0x80000", false, "screen.failures[0].xor_mask is \"0x80000\"; expected \"0x\" and 16 hexadecimal digits"},
        {"/screen/failures/0/xor_mask", "0x000000000008000g", false, "screen.failures[0].xor_mask is \"0x000000000008000g\"; expected"},
        {"/screen/failures/0/reproduce", json::array(), false, "screen.failures[0].reproduce is an array; expected a string"},
        // Fine: values a screen could not recover (a case computed right when
        // run again), and the processors an unattributed case set apart.
        {"/screen/failures/0/expected", nullptr, false, ""},
        {"/screen/failures/0/actual", nullptr, false, ""},
        {"/screen/failures/0/xor_mask", nullptr, false, ""},
        {"/screen/unresolved/0/processors_disagreeing", json::array({0, 1}), false, ""},
        {"/screen/unresolved/0/processor", "none", false, "screen.unresolved[0].processor is \"none\"; expected a logical processor number from 0 to 1048575 or null"},
        {"/screen/unresolved/0/kernel", 99, false, "screen.unresolved[0].kernel is 99; expected a kernel number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pointer) + " " + c.value.dump());
        json report = base;
        const json::json_pointer at(c.pointer);
        if (c.remove)
            report[at.parent_pointer()].erase(at.back());
        else
            report[at] = c.value;
        const std::string text = report.dump(2);
        if (std::string(c.message).empty()) {
            expect_same_reading(text, "runs/s.json");
            run_report read;
            EXPECT_FALSE(parse_report(text, "runs/s.json", read).has_value());
            continue;
        }
        const std::string error = refusal(text, "runs/s.json");
        EXPECT_NE(error.find(std::string("\"runs/s.json\" is not a usable kestrival report: ") + c.message),
                  std::string::npos)
            << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    // A screen in a run's report, and an OK screen that lists miscompares.
    json run = json::parse(read_fixture("desk.json"));
    run["screen"] = base["screen"];
    EXPECT_NE(refusal(run.dump(), "runs/s.json")
                  .find("screen is given, but mode is \"Full\"; expected a screen only in a report "
                        "of mode \"Screen\""),
              std::string::npos);
    json clean = base;
    clean["screen"]["verdict"] = {{"status", "OK"}, {"exit_status", 0}, {"line", "OK: ..."}};
    clean["screen"]["failures"] = json::array();
    EXPECT_NE(refusal(clean.dump(), "runs/s.json")
                  .find("screen.verdict.status is \"OK\", but it lists 1 miscompare; expected \"FAIL\""),
              std::string::npos);
}

// A repeated run's results are the medians of its repetitions: a report
// whose repetitions hold a build, configuration, kernel or value the results
// lack, or that states a count of repetitions without them, is refused with
// one line naming the field.
TEST(ReportReader, RefusesRepetitionsThatDisagreeWithTheResults) {
    const std::string report = read_fixture("repeat_desk.json");
    // Cuts the report where its repetitions begin. The same builds, configurations and kernels
    // appear before and after this point, so a case has to say which half it changes.
    const std::size_t split = report.find("\"repetitions\": [");
    ASSERT_NE(split, std::string::npos);
    enum part { results, repetitions };
    // Only the first match in the chosen half is replaced. The comma in "kernel": 2, keeps the
    // pattern from matching kernel 20 and the like. The last case renames the list itself, so the
    // reader meets an unknown field and a repetition_count of 5 with no repetitions to go with it.
    const struct {
        part where;
        std::string from, to;
        std::string message;
    } cases[] = {
        {repetitions, "\"build\": \"Non optimized\"", "\"build\": \"Debug\"",
         "repetitions[0].builds[0] is \"Debug\", which builds does not hold; expected the builds "
         "of the results"},
        {repetitions, "\"configuration\": \"Single core\"", "\"configuration\": \"Workstation\"",
         "repetitions[0].builds[0].configurations[0] is \"Workstation\", which builds[0] does "
         "not hold; expected the configurations of the results"},
        {repetitions, "\"kernel\": 2,", "\"kernel\": 20,",
         "repetitions[0].builds[0].configurations[0].kernels[1] is kernel 20, which "
         "builds[0].configurations[0] does not hold; expected the kernels of the results"},
        {results, "\"rate\": 100.0", "\"rate\": null",
         "builds[0].configurations[0].kernels[0].rate is null, but "
         "repetitions[0].builds[0].configurations[0].kernels[0] measured it"},
        {results, "\"score\": 100.0", "\"score\": null",
         "builds[0].configurations[0].score is null, but "
         "repetitions[0].builds[0].configurations[0] has one"},
        {repetitions, "\"repetitions\": [", "\"runs\": [",
         "repetition_count is 5 but repetitions lists none; expected the list of the "
         "repetitions, or no repetition_count for a single run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        std::string head = report.substr(0, split);
        std::string tail = report.substr(split);
        // A reference, so the change lands in head or tail, which are joined again below.
        std::string& part = c.where == results ? head : tail;
        const std::size_t at = part.find(c.from);
        // Fails when the fixture no longer holds the text to be replaced, before an unchanged
        // report could be taken for a damaged one.
        ASSERT_NE(at, std::string::npos);
        part.replace(at, c.from.size(), c.to);
        const std::string error = refusal(head + tail, "repeat.json");
        // rfind with a start of 0 can match only at the front, so this asks whether the error
        // begins with that text.
        EXPECT_EQ(error.rfind("\"repeat.json\" is not a usable kestrival report: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(ReportReader, ReadsClocksPerThreadConfigurationAndKernel) {
    // One report with the three states a clock can have: thread 0 gives both ends, thread 1 has a
    // null start and a usable end, and thread 2 has no clock fields at all. The kernels likewise
    // show a flops_per_cycle that is given and one that is null.
    const std::string text = R"({"program": "kestrival", "schema": 1,
        "builds": [{"build": "Optimized", "score": 9, "configurations": [
          {"configuration": "Multi core", "threads": 2,
           "clock_mhz": {"median": 3000, "start": 3050, "end": 2900, "drop": 0.049, "threads": 2},
           "kernels": [{"kernel": 1, "rate": 6000, "flops_per_cycle": 1.0},
                       {"kernel": 2, "rate": 10, "flops_per_cycle": null}],
           "per_thread": [
            {"thread": 0, "started": true, "rates": [], "clock_mhz": {"start": 3050, "end": 2900},
             "fp_add_cycles": {"start": 4.0, "end": 3.99}, "clock_trusted": true},
            {"thread": 1, "started": true, "rates": [], "clock_mhz": {"start": null, "end": 2100},
             "fp_add_cycles": {"start": null, "end": 3.5}, "clock_trusted": false},
            {"thread": 2, "started": true, "rates": []}]}]}]})";
    run_report run;
    const auto fault = parse_report(text, "node.json", run);
    // parse_report returns a fault or nothing, so the negation reads as success; going on after a
    // fault would index lists that may be empty.
    ASSERT_FALSE(fault) << *fault;
    const run_configuration& multi = run.builds[0].configurations[0];
    ASSERT_TRUE(multi.clock.present);
    EXPECT_EQ(multi.clock.median_mhz, 3000);
    EXPECT_EQ(multi.clock.start_mhz, 3050);
    EXPECT_EQ(multi.clock.end_mhz, 2900);
    // Equality is exact on purpose: the same decimal text gives the same double in the file and in
    // this source. The figure itself is (3050 - 2900) / 3050, rounded to three decimals.
    EXPECT_EQ(multi.clock.drop, 0.049);
    EXPECT_EQ(multi.kernels[0].flops_per_cycle, 1.0);
    EXPECT_FALSE(multi.kernels[1].flops_per_cycle);
    const thread_rates& first = multi.per_thread[0];
    EXPECT_EQ(first.clock_start_mhz, 3050);
    EXPECT_EQ(first.clock_end_mhz, 2900);
    EXPECT_EQ(first.fp_add_cycles_end, 3.99);
    EXPECT_EQ(first.clock_trusted, true);
    // A null start does not cost the thread its end, which is checked next.
    EXPECT_FALSE(multi.per_thread[1].clock_start_mhz);
    EXPECT_EQ(multi.per_thread[1].clock_end_mhz, 2100);
    // Compared with false, so the value must be present. The check on thread 2 below is different:
    // there it must be absent, which EXPECT_FALSE on an optional tests.
    EXPECT_EQ(multi.per_thread[1].clock_trusted, false);
    EXPECT_FALSE(multi.per_thread[2].clock_end_mhz) << "older reports do not give it";
    EXPECT_FALSE(multi.per_thread[2].clock_trusted);
    // A report without clocks reads as one without.
    EXPECT_FALSE(load("repeat_desk").builds[0].configurations[0].clock.present);
}

TEST(ReportReader, ReadsSpreadsRepetitionsThreadsAndValidation) {
    const run_report desk = load("repeat_desk");
    EXPECT_EQ(desk.repetitions.size(), 5u);
    // The stated count and the length of the list are separate things in the report and have to
    // agree.
    EXPECT_EQ(desk.repetition_count, 5);
    EXPECT_EQ(desk.repeat_mode, "fixed");
    EXPECT_EQ(desk.validation.passed, true);
    const kernel_rate& first = desk.builds[0].configurations[0].kernels[0];
    ASSERT_TRUE(first.spread.present);
    EXPECT_EQ(first.spread.count, 5);
    EXPECT_EQ(first.spread.minimum, 99.0);
    // 0.9375 is 15/16 and exact in binary.
    EXPECT_EQ(first.spread.interval_coverage, 0.9375);
    // The number is the one stated in the report and counts from 1, so index 4 holds repetition 5.
    EXPECT_EQ(desk.repetitions[4].number, 5);

    // What a fleet of hosts needs: where the run ran, each thread's own
    // rates, and every checksum that failed.
    const std::string text = R"({"program": "kestrival", "schema": 1, "cpu": "  Zen 5  ",
        "host": "node17", "scheduler": {"system": "slurm", "job": 4242, "node": "node17",
        "array_task": null},
        "optimized_isa": null, "isa_levels": ["x86-64", "x86-64-v2"], "overcommitted": false,
        "builds": [{"build": "Optimized", "score": 9, "configurations": [
          {"configuration": "Multi core", "threads": 2, "kernels": [], "per_thread": [
            {"thread": 0, "processor": 3, "started": true, "rates": [1.5, null, 2],
             "cpu_share": 0.58, "steal_share": 0.125},
            {"thread": 1, "processor": null, "started": false, "rates": []}]}]}],
        "validation": {"passed": false, "notes": [], "failures": [{"configuration": "Multi core",
          "build": "Optimized", "thread": 1, "pass": 2, "kernel": 7,
          "checksum": "0x1p+0", "expected": "0x1.8p+0"}]}})";
    run_report run;
    const auto fault = parse_report(text, "nodes/node17.json", run);
    ASSERT_FALSE(fault) << *fault;
    EXPECT_EQ(run.name, "node17");
    EXPECT_EQ(run.cpu, "Zen 5") << "a padded brand string is trimmed";
    EXPECT_EQ(run.host, "node17");
    EXPECT_EQ(run.scheduler.system, "slurm");
    // The job comes back as the text 4242. The null array_task is left out, and system has a
    // member of its own, so two pairs remain, in the order of the file.
    const std::vector<std::pair<std::string, std::string>> fields = {{"job", "4242"},
                                                                     {"node", "node17"}};
    EXPECT_EQ(run.scheduler.fields, fields);
    EXPECT_TRUE(run.optimized_isa.empty());
    // The level is an ordinary string, and an empty one could not tell a field that is null from
    // one that is not there; this flag records the null.
    EXPECT_TRUE(run.optimized_isa_null);
    EXPECT_EQ(run.isa_levels.size(), 2u);
    // Compared with false rather than tested for it, because a missing value would pass
    // EXPECT_FALSE too.
    EXPECT_EQ(run.overcommitted, false);
    const run_configuration& multi = run.builds[0].configurations[0];
    EXPECT_EQ(multi.threads, 2);
    // Must hold before the two threads are indexed below.
    ASSERT_EQ(multi.per_thread.size(), 2u);
    EXPECT_EQ(multi.per_thread[0].processor, 3);
    // The null rate keeps its place, so that the 2 after it stays third.
    const std::vector<maybe_number> rates = {1.5, std::nullopt, 2.0};
    EXPECT_EQ(multi.per_thread[0].rates, rates);
    EXPECT_EQ(multi.per_thread[0].cpu_share, 0.58);
    EXPECT_EQ(multi.per_thread[0].steal_share, 0.125);
    EXPECT_FALSE(multi.per_thread[1].started);
    EXPECT_FALSE(multi.per_thread[1].processor);
    EXPECT_FALSE(multi.per_thread[1].cpu_share) << "older reports do not give it";
    EXPECT_EQ(run.validation.passed, false);
    ASSERT_EQ(run.validation.failures.size(), 1u);
    // The checksums are kept as the text of the report, here in hexadecimal floating-point form,
    // in which 0x1.8p+0 is 1.5. No conversion takes place that could lose digits of what was
    // compared.
    const checksum_mismatch_entry& failure = run.validation.failures[0];
    EXPECT_EQ(failure.kernel, 7);
    EXPECT_EQ(failure.pass, 2);
    EXPECT_EQ(failure.expected, "0x1.8p+0");
}

TEST(ReportReader, NamesTheFileItCannotReadAndKeepsNoRun) {
    // A file that cannot be read gives an error that names it, and no run. That is a different
    // message from the one for a file that was read but is not a report.
    const report_reading missing = read_report(fixture_path("no_such_report.json"));
    EXPECT_FALSE(missing.run);
    EXPECT_EQ(missing.error.rfind("cannot read \"", 0), 0u) << missing.error;
    EXPECT_NE(missing.error.find("no_such_report.json"), std::string::npos) << missing.error;
    EXPECT_EQ(missing.error.find('\n'), std::string::npos) << missing.error;

    const report_reading other = read_report(fixture_path("not_kestrival.json"));
    EXPECT_FALSE(other.run);
    EXPECT_NE(other.error.find("is not a kestrival report"), std::string::npos) << other.error;

    // Reading one report leaves nothing behind that changes the next: the
    // same file read twice gives the same run.
    const report_reading once = read_report(fixture_path("lab.json"));
    const report_reading again = read_report(fixture_path("lab.json"));
    // Both must hold a run, since the next lines look inside the two of them.
    ASSERT_TRUE(once.run && again.run);
    EXPECT_EQ(once.run->cpu, again.run->cpu);
    EXPECT_EQ(once.run->builds.size(), again.run->builds.size());
}

}  // namespace

namespace {

// A missing value becomes a word that no number prints as, so it cannot pass for 0.
std::string shown_number(const maybe_number& n) {
    if (!n)
        return "none";
    char text[64];
    // The %a form writes a double exactly, so two values that differ in their last bit differ as
    // text, and -0 is told from 0. The longest double, such as -0x1.fffffffffffffp+1023, takes 24
    // characters and fits the buffer.
    std::snprintf(text, sizeof text, "%a", *n);  // every bit
    return text;
}

// The parts the fast reader keeps, written out whole, so that two readings
// compare as text.
std::string kept_parts(const run_report& r) {
    std::string t = r.name + "|" + r.version + "|" + r.compiler + "|" + r.cpu + "|" + r.host + "|" +
                    r.mode + "|" + shown_number(r.cores_used) + "|" + shown_number(r.logical_cores) +
                    "|" + shown_number(r.time_per_kernel) + "|" + r.optimized_isa + "|" +
                    (r.optimized_isa_null ? "null" : "") + "|" + shown_number(r.overall_result) +
                    "|" + shown_number(r.overall_spread.coefficient_of_variation) + "|" +
                    shown_number(r.repetition_count) + "|";
    for (const auto& [key, value] : r.scheduler.fields)
        if (key == "node")
            t += "node=" + value + "|";
    auto builds = [&](const std::vector<run_build>& list, bool threads) {
        for (const run_build& b : list) {
            t += "\nbuild " + b.name + " " + shown_number(b.score) + " " +
                 shown_number(b.score_spread.coefficient_of_variation);
            for (const run_configuration& c : b.configurations) {
                t += "\n  " + c.name + " " + shown_number(c.score) + " " +
                     shown_number(c.score_spread.coefficient_of_variation) + " copy:" + c.copy_of +
                     " " + shown_number(c.threads) + " " + shown_number(c.time_per_kernel) + " " +
                     shown_number(c.wall_seconds);
                for (const kernel_rate& k : c.kernels)
                    t += " k" + std::to_string(k.kernel) + "=" + shown_number(k.rate);
                if (!threads)
                    continue;
                for (const thread_rates& th : c.per_thread) {
                    t += "\n    thread " + shown_number(th.thread) + " " + shown_number(th.processor) +
                         (th.started ? " started" : " not started");
                    for (const maybe_number& rate : th.rates)
                        t += " " + shown_number(rate);
                }
            }
        }
    };
    builds(r.builds, true);
    t += std::string("\nvalidation ") + (r.validation.passed ? (*r.validation.passed ? "passed" : "failed") : "none");
    for (const checksum_mismatch_entry& f : r.validation.failures)
        t += "\n  " + f.build + "/" + f.configuration + " " + shown_number(f.thread) + " " +
             shown_number(f.pass) + " " + shown_number(f.kernel) + " " + shown_number(f.repetition) +
             " " + f.checksum + " " + f.expected;
    for (const run_repetition& rep : r.repetitions) {
        t += "\nrepetition";
        builds(rep.builds, false);
    }
    const run_screen& s = r.screen;
    if (!s.present)
        return t;
    t += "\nscreen " + s.status + " " + shown_number(s.exit_status) + " " + s.line + " " +
         shown_number(s.seed) + " " + shown_number(s.duration_seconds) + " " +
         shown_number(s.elapsed_seconds) + " " +
         (s.interrupted ? (*s.interrupted ? "interrupted" : "ran") : "none") + " " +
         shown_number(s.rounds_completed) + " " + shown_number(s.repetitions_checked) + " " +
         shown_number(s.failure_count) + " levels";
    for (const std::string& level : s.levels)
        t += " " + level;
    t += " processors";
    for (int p : s.processors)
        t += " " + std::to_string(p);
    t += " kernels";
    for (int k : s.kernels)
        t += " " + std::to_string(k);
    for (const auto* list : {&s.failures, &s.unresolved}) {
        t += list == &s.failures ? "\nfailures" : "\nunresolved";
        for (const screen_miscompare& m : *list)
            t += "\n  " + shown_number(m.processor) + " " + shown_number(m.package) + " " +
                 shown_number(m.core) + " " + shown_number(m.thread) + " " + m.isa + " " +
                 shown_number(m.kernel) + " " + shown_number(m.pass) + " " + shown_number(m.seed) +
                 " " + shown_number(m.round) + " " + shown_number(m.repetition) + " " +
                 shown_number(m.seconds_to_fail) + " " + m.expected + " " + m.actual + " " +
                 m.xor_mask + " " + m.reproduce;
    }
    return t;
}

// Both readers on text: the same refusal, or the same kept parts.
void expect_same_reading(const std::string& text, const std::string& file_name) {
    run_report full;
    const std::optional<std::string> fault = parse_report(text, file_name, full);
    report_stream_reader fast;
    const report_reading reading = fast.parse(text, file_name);
    // The full reader decides. If it refuses, the fast one must give the same whole message, and
    // there are no parts to compare.
    if (fault) {
        EXPECT_FALSE(reading.run.has_value());
        EXPECT_EQ(reading.error, *fault);
        return;
    }
    // Needed before the run is dereferenced in the next line.
    ASSERT_TRUE(reading.run.has_value()) << reading.error;
    EXPECT_EQ(kept_parts(*reading.run), kept_parts(full));
}

}  // namespace

// Every fixture report, and reports with what is rare but allowed, read
// alike by both readers; the ordinary ones without the full reader's help.
TEST(ReportReader, TheFastReaderKeepsWhatTheFullOneReads) {
    report_stream_reader fast;
    std::size_t usable = 0;
    for (const char* name : {"desk", "lab", "repeat_desk", "repeat_desk_bios", "repeat_quick",
                             "verdict_base", "verdict_three", "not_json", "not_kestrival", "schema_2"}) {
        SCOPED_TRACE(name);
        const std::string text = read_fixture(std::string(name) + ".json");
        expect_same_reading(text, std::string(name) + ".json");
        run_report full;
        if (!parse_report(text, name, full)) {
            ++usable;
            EXPECT_TRUE(fast.read(fixture_path(std::string(name) + ".json")).run.has_value());
        }
    }
    EXPECT_EQ(fast.left_to_full_reader(), 0u) << "an ordinary report needs the full reader";
    EXPECT_EQ(usable, 7u);
    // A screen's report is as ordinary: the fast walk reads it whole.
    for (const char* name : {"screen/desk-screen", "screen/lab-screen", "screen/rack9-screen"}) {
        SCOPED_TRACE(name);
        expect_same_reading(read_fixture(std::string(name) + ".json"), std::string(name) + ".json");
        EXPECT_TRUE(fast.read(fixture_path(std::string(name) + ".json")).run.has_value());
    }
    EXPECT_EQ(fast.left_to_full_reader(), 0u) << "a screen's report needs the full reader";
    const std::string screen = read_fixture("screen/desk-screen.json");
    const std::size_t seed = screen.find("\"seed\": 1,");
    const std::size_t first = screen.find("{\"processor\": 5");
    ASSERT_NE(seed, std::string::npos);
    ASSERT_NE(first, std::string::npos);
    auto at = [&](std::size_t where, const std::string& fields) {
        return screen.substr(0, where) + fields + screen.substr(where);
    };
    for (const std::string& text : {
             at(seed, "\"seed\": -0, "),                     // then 1: a key twice, the last holds
             at(seed, "\"verdict\": {\"status\": \"OK\"}, "),  // likewise
             at(seed, "\"extra\": {\"failures\": [1], \"verdict\": 2}, "),
             at(first + 1, "\"note\": [{\"processor\": \"x\"}], "),
             at(first + 1, "\"processor\": null, "),
             at(seed, "\"levels\": null, \"processors\": null, \"failures\": null, "),
         }) {
        SCOPED_TRACE(text.substr(0, 160));
        expect_same_reading(text, "runs/odd-screen.json");
    }

    const std::string lab = read_fixture("lab.json");
    const std::size_t open = lab.find('{');
    ASSERT_NE(open, std::string::npos);
    auto with = [&](const std::string& fields) { return lab.substr(0, open + 1) + fields + lab.substr(open + 1); };
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += "[";
    deep += "{\"a\": 1}";
    for (int i = 0; i < 5000; ++i)
        deep += "]";
    const std::string cases[] = {
        "\xEF\xBB\xBF" + lab,                                        // a byte-order mark
        lab + std::string(1, '\0') + "after a NUL byte",             // the full reader decides
        with("\"host\": \"first\", \"host\": \"second\", "),         // a key twice: the last holds
        with("\"overall_result\": -0, "),                           // a whole -0 is 0
        with("\"overall_result\": 123456789012345678901234, "),     // beyond 64 bits
        with("\"overall_result\": 9007199254740993, "),             // beyond a double's digits
        with("\"overall_result\": 2.2250738585072011e-308, "),
        with("\"overall_result\": 0.30000000000000004, "),
        with("\"overall_result\": 1e-400, "),
        with("\"overall_result\": 1.7976931348623157e308, "),
        with("\"scheduler\": {\"system\": \"kubernetes\", \"node\": 42}, "),
        with("\"scheduler\": {\"system\": \"slurm\", \"node\": \"n\\u00e9ud-7\", \"job\": [1, {}]}, "),
        with("\"unknown\": " + deep + ", "),
        with("\"unknown\": {\"builds\": 7, \"schema\": \"x\", \"esc\": \"\\\"\\\\\\/\\b\\f\\n\\r\\t\\ud83d\\ude00\"}, "),
        with("\"cpu\": \"  Padded CPU \\t\", \"optimized_isa\": null, \"mode\": \"Manual\", "),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 120));
        expect_same_reading(text, "runs/odd.json");
    }
}
