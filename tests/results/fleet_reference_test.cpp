// The fleet's reference as the health check reads it, on small hand-made
// files: what refuses the whole file, what costs only one group, which group
// a machine belongs to, and that what the writer writes reads back the same.
#include "results/fleet_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace {

// A reference with the given groups (JSON objects, comma-separated) and rule.
std::string fleet(const std::string& groups,
                  const std::string& rule = R"({"mad_k": 3.0, "min_deficit_percent": 5.0})") {
    // Both arguments are pasted in as raw JSON text, so a case can plant a fault in either one.
    // The text has to begin with its opening brace, because one test inserts a field at position
    // 1.
    return R"({"schema": 1, "program": "kestrival-fleet", "version": "3.3.0", "rule": )" + rule +
           R"(, "reports_read": 9, "groups": [)" + groups + R"(], "flags": []})";
}

// A group whose Optimized Single core and Multi core scores have the given
// medians and MADs; logical is the text of its logical_cores.
std::string group(const std::string& cpu, const std::string& logical, const std::string& isa,
                  int count, double single_median = 4000, double all_median = 8000,
                  double mad = 10) {
    // std::to_string writes six decimals and no exponent: 4158 becomes 4158.000000, 1e308 becomes
    // a number of 309 digits, and 5e-324 becomes 0.000000, which is why the denormal median below
    // is reported as 0.
    const auto score = [&](const char* configuration, double median) {
        return std::string(R"({"build": "Optimized", "configuration": ")") + configuration +
               R"(", "median": )" + std::to_string(median) + R"(, "mad": )" + std::to_string(mad) +
               R"(, "minimum": 0, "maximum": 0, "p5": 0, "p95": 0})";
    };
    // The scores open with the entry whose build and configuration are null, so Single core is
    // scores[1] and Multi core scores[2] in the messages expected below. isa is JSON text as well:
    // either null or a name that brings its own quotes. The closing brace must stay the last
    // character, since the clock test inserts its field just before it.
    return R"({"cpu": ")" + cpu + R"(", "logical_cores": )" + logical +
           R"(, "cores_used": )" + logical +
           R"(, "mode": "Full", "time_per_kernel": 0.5, "optimized_isa": )" + isa +
           R"(, "version": "3.3.0", "count": )" + std::to_string(count) +
           R"(, "scores": [{"build": null, "configuration": null, "median": 1, "mad": 0,)"
           R"( "minimum": 0, "maximum": 0, "p5": 0, "p95": 0}, )" +
           score("Single core", single_median) + ", " + score("Multi core", all_median) +
           R"(], "kernel_medians": []})";
}

// The ordinary case of a whole number of cores. The overload above takes text so that a case can
// state 2.5 or 1e15, which an int could not carry.
std::string group(const std::string& cpu, int logical, const std::string& isa, int count,
                  double single_median = 4000, double all_median = 8000, double mad = 10) {
    return group(cpu, std::to_string(logical), isa, count, single_median, all_median, mad);
}

// The blanks around the name are deliberate: the groups below spell it without them or with blanks
// elsewhere, so a lookup that compared the names as they stand would find nothing.
const machine_key EPYC{"  AMD EPYC 7B13 ", 64, "x86-64-v3"};

// The faults here lie in what the whole file depends on: its syntax, program, schema, rule or list
// of groups. The report case also states schema 1, so the program name is what tells it from a
// reference. The rule cases pass no groups at all, which shows that a bad rule is refused even
// with nothing to apply it to.
TEST(FleetReference, RefusesAFileThatIsNotAUsableReference) {
    const struct {
        const char* name;
        std::string text;
        const char* error;
    } cases[] = {
        {"not JSON", "{\"schema\": 1,", "not JSON"},
        {"a kestrival report", R"({"schema": 1, "program": "kestrival", "builds": []})",
         "program is not \"kestrival-fleet\"; expected a reference written by kestrival-fleet "
         "--export-json"},
        {"a newer schema", R"({"schema": 2, "program": "kestrival-fleet"})",
         "schema 2 is newer than this program reads (1)"},
        {"a schema that is text", R"({"schema": "1", "program": "kestrival-fleet"})",
         "schema is a string; expected a whole number of 1 or more"},
        {"no rule", R"({"schema": 1, "program": "kestrival-fleet", "groups": []})",
         "rule is missing; expected an object with mad_k and min_deficit_percent"},
        {"a rule without its threshold", fleet("", R"({"mad_k": 3})"),
         "rule.min_deficit_percent is missing; expected a percentage from 0 to 99"},
        {"a negative rule", fleet("", R"({"mad_k": -3, "min_deficit_percent": 5})"),
         "rule.mad_k is -3; expected a number from 0.1 to 1000"},
        // The options' own limits: a file may not ask for what the command line refuses.
        {"an absurd minimum deficit", fleet("", R"({"mad_k": 3, "min_deficit_percent": 1e308})"),
         "rule.min_deficit_percent is 1e+308; expected a percentage from 0 to 99"},
        {"a minimum group of none",
         fleet("", R"({"mad_k": 3, "min_deficit_percent": 5, "min_group_size": 0})"),
         "rule.min_group_size is 0; expected a whole number from 1 to 1000000"},
        {"groups that are no list",
         R"({"schema": 1, "program": "kestrival-fleet", "rule": {"mad_k": 3, "min_deficit_percent": 5}, "groups": {}})",
         "groups is an object; expected a list"},
    };
    for (const auto& c : cases) {
        const reference_reading reading = read_fleet_reference(c.text);
        EXPECT_FALSE(reading.reference) << c.name;
        // The whole message is compared, not a part of it, so a change of wording in the reader
        // has to be repeated in the table.
        EXPECT_EQ(reading.error, c.error) << c.name;
    }
}

// One odd report in a fleet must not blind every machine's check: a broken
// group is left out with its reason, and the others stay usable.
TEST(FleetReference, LeavesOutABrokenGroupAlone) {
    // The broken group will stand at index 1, hence groups[1] in the reasons. The median and MAD
    // faults made with group() show up in scores[1], the first entry that takes its arguments; the
    // hand-written group has a single score and so names scores[0]. A denormal given as text keeps
    // its value and is shown as 4.94066e-324, while one given as a double has already become 0 on
    // its way through std::to_string.
    const struct {
        const char* name;
        std::string broken;
        const char* reason;
    } cases[] = {
        {"no CPU", R"({"logical_cores": 2})", "groups[1].cpu is missing; expected a string"},
        {"fractional cores", group("X", "2.5", "null", 3),
         "groups[1].logical_cores is 2.5; expected a whole number from 1 to 1048576"},
        {"cores beyond any machine", group("X", "1e15", "null", 3),
         "groups[1].logical_cores is 1e+15; expected a whole number from 1 to 1048576"},
        {"cores that are a denormal", group("X", "5e-324", "null", 3),
         "groups[1].logical_cores is 4.94066e-324; expected a whole number from 1 to 1048576"},
        {"a median that is text",
         R"({"cpu": "X", "logical_cores": 2, "cores_used": 2, "optimized_isa": null, "count": 1, "scores": [{"build": "Optimized", "configuration": "Single core", "median": "9", "mad": 1}]})",
         "groups[1].scores[0].median is a string; expected a rate from 1e-06 to 1e+12 MFLOPS, or "
         "null"},
        {"a median of a denormal", group("X", 2, "null", 3, 5e-324),
         "groups[1].scores[1].median is 0; expected a rate from 1e-06 to 1e+12 MFLOPS, or null"},
        {"a median beyond any machine", group("X", 2, "null", 3, 1e308),
         "groups[1].scores[1].median is 1e+308; expected a rate from 1e-06 to 1e+12 MFLOPS, or "
         "null"},
        {"a MAD beyond its median", group("X", 2, "null", 3, 4000, 8000, 1e308),
         "groups[1].scores[1].mad is 1e+308; expected a number from 0 to the median, or null"},
    };
    for (const auto& c : cases) {
        // A good group stands on both sides of the broken one: the first shows that earlier groups
        // are kept, the last that reading goes on after the fault.
        const std::string text = fleet(group("AMD EPYC 7B13", 64, "\"x86-64-v3\"", 12) + "," +
                                       c.broken + "," + group("Intel Xeon", 8, "null", 5));
        const reference_reading reading = read_fleet_reference(text);
        ASSERT_TRUE(reading.reference) << c.name << ": " << reading.error;
        // Two of three groups remain. The index of the skipped one counts positions in the file,
        // not in the list that is left.
        EXPECT_EQ(reading.reference->groups.size(), 2u) << c.name;
        ASSERT_EQ(reading.skipped.size(), 1u) << c.name;
        EXPECT_EQ(reading.skipped[0].index, 1u) << c.name;
        EXPECT_EQ(reading.skipped[0].reason, c.reason) << c.name;
        // The machine's own group comes first in the file, so it is still found at 0 although its
        // neighbour was dropped.
        EXPECT_EQ(find_reference_group(*reading.reference, EPYC), 0u) << c.name;
    }
}

// A skipped group keeps those of its identifying fields that could be read. One that could not be
// read, or is missing, rules nothing out; one that was read and differs from the machine's does.
TEST(FleetReference, TellsWhetherABrokenGroupCouldHaveBeenTheMachines) {
    // at() throws when nothing was skipped, so a group that unexpectedly reads well fails the test
    // instead of being read past the end of the list.
    const auto skipped_of = [](const std::string& broken) {
        return read_fleet_reference(fleet(broken)).skipped.at(0);
    };
    // 64.5 is no usable core count, so the cores stay unknown while the name and level match: it
    // could have been this machine's group.
    EXPECT_TRUE(could_be_machines(skipped_of(group("AMD EPYC 7B13", "64.5", "\"x86-64-v3\"", 3)),
                                  machine_key{"AMD EPYC 7B13", 64, "x86-64-v3"}));
    EXPECT_TRUE(could_be_machines(skipped_of(R"({"cpu": " AMD EPYC 7B13"})"), EPYC));
    EXPECT_FALSE(could_be_machines(skipped_of(R"({"cpu": "Intel Xeon"})"), EPYC));
    // The fault is the median of 1e308, so the identity was read in full. A level of null means
    // the group has none, which differs from x86-64-v3, and the next case differs by 32 cores
    // against 64.
    EXPECT_FALSE(could_be_machines(skipped_of(group("AMD EPYC 7B13", 64, "null", 3, 1e308)), EPYC));
    EXPECT_FALSE(could_be_machines(skipped_of(group("AMD EPYC 7B13", 32, "\"x86-64-v3\"", 3, 1e308)),
                                   EPYC));
}

TEST(FleetReference, ReadsGroupsAndIgnoresFieldsItDoesNotKnow) {
    // The name ends in a blank, which the reader is expected to trim.
    std::string text = fleet(group("AMD EPYC 7B13 ", 64, "\"x86-64-v3\"", 120, 4158, 8300, 42));
    // Position 1 is just behind the opening brace, so the unknown field becomes the first one,
    // ahead of schema and program.
    text.insert(1, R"("written_by_a_later_version": {"x": [1, 2]}, )");
    const reference_reading reading = read_fleet_reference(text);
    ASSERT_TRUE(reading.reference) << reading.error;
    const fleet_reference& reference = *reading.reference;
    EXPECT_EQ(reference.rule.mad_k, 3.0);
    EXPECT_EQ(reference.rule.min_deficit_percent, 5.0);
    // Written before the minimum was stated; the fleet applied its own.
    EXPECT_EQ(reference.rule.min_group_size, 3);
    ASSERT_EQ(reference.groups.size(), 1u);
    const reference_group& g = reference.groups[0];
    EXPECT_EQ(g.cpu, "AMD EPYC 7B13");
    EXPECT_EQ(g.optimized_isa, "x86-64-v3");
    EXPECT_EQ(g.count, 120);
    const reference_score* single = find_reference_score(g, "Optimized", "Single core");
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->median, 4158.0);
    EXPECT_EQ(single->mad, 42.0);
    // The group holds Optimized scores and the entry without a build, so this lookup has to give a
    // null pointer and not a near match.
    EXPECT_EQ(find_reference_score(g, "Non optimized", "Single core"), nullptr);
}

TEST(FleetReference, FindsTheMachinesGroup) {
    const std::string v3 = "\"x86-64-v3\"";
    // Changes how many cores a group used without touching its logical cores. It fits groups made
    // with 64 cores; for another count find gives npos and replace throws.
    const auto used = [](std::string g, int cores) {
        const std::string from = "\"cores_used\": 64";
        return g.replace(g.find(from), from.size(), "\"cores_used\": " + std::to_string(cores));
    };
    // The CPU, the logical cores and the level must match before a group counts at all. Among
    // those that match, use of all cores comes first, then the number of reports, then the place
    // in the file: 5 reports on 64 of 64 cores win over 500 reports on 8 of 64. An expected
    // nullopt means that no group fits, which differs from index 0.
    const struct {
        const char* name;
        std::string groups;
        std::optional<std::size_t> expected;
    } cases[] = {
        {"the CPU trimmed at both ends", group(" AMD EPYC 7B13", 64, v3, 5), 0},
        {"another level", group("AMD EPYC 7B13", 64, "\"x86-64-v4\"", 5), std::nullopt},
        {"other logical cores", group("AMD EPYC 7B13", 32, v3, 5), std::nullopt},
        {"a level where the group has none", group("AMD EPYC 7B13", 64, "null", 5), std::nullopt},
        {"every core used before more reports",
         used(group("AMD EPYC 7B13", 64, v3, 500), 8) + "," + group("AMD EPYC 7B13", 64, v3, 5), 1},
        {"then the most reports",
         group("AMD EPYC 7B13", 64, v3, 5) + "," + group("AMD EPYC 7B13", 64, v3, 7), 1},
        {"then the first in the file",
         group("AMD EPYC 7B13", 64, v3, 7) + "," + group("AMD EPYC 7B13", 64, v3, 7), 0},
    };
    for (const auto& c : cases) {
        const reference_reading reading = read_fleet_reference(fleet(c.groups));
        ASSERT_TRUE(reading.reference) << c.name << ": " << reading.error;
        EXPECT_EQ(find_reference_group(*reading.reference, EPYC), c.expected) << c.name;
    }
    // A program without levels belongs to the groups without one.
    const reference_reading plain = read_fleet_reference(fleet(group("AMD EPYC 7B13", 64, "null", 5)));
    ASSERT_TRUE(plain.reference);
    EXPECT_EQ(find_reference_group(*plain.reference, machine_key{"AMD EPYC 7B13", 64, std::nullopt}),
              0u);
}

// Everything the writer writes comes back as written, figures that are not
// finite as nothing.
TEST(FleetReference, ReadsBackWhatItWrites) {
    fleet_reference written;
    written.version = "9.9.9";
    // In this order: mad_k, min_deficit_percent, max_cv_percent and min_group_size, as the checks
    // below read them. The last is 4 because a file without it reads as 3, so a lost value would
    // show.
    written.rule = reference_rule{2.5, 7.0, 4.0, 4};
    reference_group g;
    g.cpu = "Brindlow Zephyr 8-core";
    g.logical_cores = 8;
    g.cores_used = 4;
    g.mode = "Full";
    g.time_per_kernel = 0.5;
    g.optimized_isa = "x86-64-v3";
    g.version = "9.9.9";
    g.count = 17;
    g.scores.push_back({std::nullopt, std::nullopt, 40.5, 1.5, 35, 44, 36, 43});
    // The missing figure in the middle must come back missing, not as zero and not as its
    // neighbour's value.
    g.scores.push_back({"Optimized", "Single core", 4158.25, 40, std::nullopt, 4300, 3950, 4250});
    g.kernel_medians.push_back({"Optimized", "Single core", {1.5, std::nullopt, 3.25}});
    // Both groups start as copies of the finished g and are made to differ afterwards: the first
    // gains a clock, the second loses its level and its time per kernel.
    written.groups = {g, g};
    written.groups[0].clock_median_mhz = 3150.5;
    written.groups[0].clock_mad_mhz = 12.25;
    written.groups[1].optimized_isa.reset();
    written.groups[1].time_per_kernel.reset();
    reference_flag flag;
    flag.kind = "slow";
    flag.host = "node07";
    flag.group = 0;
    written.flags.push_back(flag);

    const reference_reading reading = read_fleet_reference(write_fleet_reference(written));
    ASSERT_TRUE(reading.reference) << reading.error;
    const fleet_reference& read = *reading.reference;
    // The absent values above are allowed ones, so neither group may be dropped for them.
    EXPECT_TRUE(reading.skipped.empty());
    EXPECT_EQ(read.version, written.version);
    EXPECT_EQ(read.rule.mad_k, 2.5);
    EXPECT_EQ(read.rule.min_deficit_percent, 7.0);
    EXPECT_EQ(read.rule.max_cv_percent, 4.0);
    EXPECT_EQ(read.rule.min_group_size, 4);
    ASSERT_EQ(read.groups.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const reference_group& a = written.groups[i];
        const reference_group& b = read.groups[i];
        EXPECT_EQ(b.cpu, a.cpu);
        EXPECT_EQ(b.logical_cores, a.logical_cores);
        EXPECT_EQ(b.cores_used, a.cores_used);
        EXPECT_EQ(b.mode, a.mode);
        EXPECT_EQ(b.time_per_kernel, a.time_per_kernel);
        EXPECT_EQ(b.optimized_isa, a.optimized_isa);
        EXPECT_EQ(b.count, a.count);
        // Ends the test on a different size, since the loop below indexes both lists with the same
        // s.
        ASSERT_EQ(b.scores.size(), a.scores.size());
        for (std::size_t s = 0; s < a.scores.size(); ++s) {
            EXPECT_EQ(b.scores[s].build, a.scores[s].build);
            EXPECT_EQ(b.scores[s].configuration, a.scores[s].configuration);
            EXPECT_EQ(b.scores[s].median, a.scores[s].median);
            EXPECT_EQ(b.scores[s].mad, a.scores[s].mad);
            EXPECT_EQ(b.scores[s].minimum, a.scores[s].minimum);
            EXPECT_EQ(b.scores[s].p95, a.scores[s].p95);
        }
        ASSERT_EQ(b.kernel_medians.size(), 1u);
        // Compares the list as a whole, so the missing rate must keep its place between 1.5 and
        // 3.25.
        EXPECT_EQ(b.kernel_medians[0].rates, a.kernel_medians[0].rates);
        EXPECT_EQ(b.clock_median_mhz, a.clock_median_mhz) << i;
        EXPECT_EQ(b.clock_mad_mhz, a.clock_mad_mhz) << i;
    }
    // First and last occurrence are the same place when the name occurs once. They would also
    // agree if it were absent, but the clock of the first group has been checked above to come
    // back.
    EXPECT_EQ(write_fleet_reference(written).find("clock_mhz"),
              write_fleet_reference(written).rfind("clock_mhz"))
        << "only the group with a clock states one";
}

// The group's clock is optional: a damaged one is left out and costs the
// group nothing, so that it can never make a processor read as slow.
TEST(FleetReference, ReadsAGroupsClockOnlyWhenItIsWellFormed) {
    const std::string plain = group("AMD EPYC 7B13", 64, R"("x86-64-v3")", 5);
    // A usable median survives a null MAD, but a MAD above its median, 3001 against 3000, discards
    // both figures, as does a median that is negative or text. A bare number in place of the
    // object gives nothing either.
    const struct {
        const char* clock;
        std::optional<double> median, mad;
    } cases[] = {
        {R"({"median": 3000, "mad": 15})", 3000.0, 15.0},
        {R"({"median": 3000, "mad": null})", 3000.0, std::nullopt},
        {R"({"median": 3000, "mad": 3001})", std::nullopt, std::nullopt},
        {R"({"median": -5, "mad": 1})", std::nullopt, std::nullopt},
        {R"({"median": "3 GHz"})", std::nullopt, std::nullopt},
        {R"(3000)", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string with = plain;
        // Puts the clock in front of the group's closing brace, its last character.
        with.insert(with.size() - 1, std::string(R"(, "clock_mhz": )") + c.clock);
        const reference_reading reading = read_fleet_reference(fleet(with));
        ASSERT_TRUE(reading.reference) << c.clock << ": " << reading.error;
        // The group itself must remain whatever its clock looks like.
        ASSERT_EQ(reading.reference->groups.size(), 1u) << c.clock;
        EXPECT_EQ(reading.reference->groups[0].clock_median_mhz, c.median) << c.clock;
        EXPECT_EQ(reading.reference->groups[0].clock_mad_mhz, c.mad) << c.clock;
    }
}

}  // namespace
