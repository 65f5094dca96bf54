// The health check's verdict on small hand-made references: what the fleet's
// rule makes of a score, and the one line and status of each outcome.
#include "app/health_verdict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "results/fleet_reference.h"

namespace {

// A reference with the given groups (JSON objects, comma-separated) and rule.
std::string fleet(const std::string& groups,
                  const std::string& rule = R"({"mad_k": 3.0, "min_deficit_percent": 5.0})") {
    // The groups are pasted between the brackets of a JSON array as they come, so a caller with
    // two groups joins them with a comma itself, as broken_other does below.
    return R"({"schema": 1, "program": "kestrival-fleet", "version": "3.3.0", "rule": )" + rule +
           R"(, "reports_read": 9, "groups": [)" + groups + R"(], "flags": []})";
}

// A group whose Optimized Single core and Multi core scores have the given
// medians and MADs.
std::string group(const std::string& cpu, int logical, int used, const std::string& isa, int count,
                  double single_median, double all_median, double mad = 10) {
    // Both scores of a group share one MAD. std::to_string writes six decimals, so 1e-6 is the
    // smallest median that does not turn into zero in the text; tiny_fleet uses just that value.
    const auto score = [&](const char* configuration, double median) {
        return std::string(R"({"build": "Optimized", "configuration": ")") + configuration +
               R"(", "median": )" + std::to_string(median) + R"(, "mad": )" + std::to_string(mad) +
               R"(, "minimum": 0, "maximum": 0, "p5": 0, "p95": 0})";
    };
    // The isa goes in without added quotes, so callers pass them as part of the text. The first
    // score entry has a null build and configuration, which puts Single core at scores[1] and
    // Multi core at scores[2]; the expected line for broken_own names scores[1] and depends on
    // this order.
    return R"({"cpu": ")" + cpu + R"(", "logical_cores": )" + std::to_string(logical) +
           R"(, "cores_used": )" + std::to_string(used) +
           R"(, "mode": "Full", "time_per_kernel": 0.5, "optimized_isa": )" + isa +
           R"(, "version": "3.3.0", "count": )" + std::to_string(count) +
           R"(, "scores": [{"build": null, "configuration": null, "median": 1, "mad": 0,)"
           R"( "minimum": 0, "maximum": 0, "p5": 0, "p95": 0}, )" +
           score("Single core", single_median) + ", " + score("Multi core", all_median) +
           R"(], "kernel_medians": []})";
}

// The spaces around the name are deliberate: the groups below spell it without them and must still
// match, and the line for a missing group must print the trimmed name.
const machine_key EPYC{"  AMD EPYC 7B13 ", 64, "x86-64-v3"};

// Calls judge_score directly, without JSON or wording, so that each limit of the rule can be tried
// with exact numbers. A score is slow only if both its z and its deficit pass their limits: 4%
// below fails the second, and 20% below in a wide fleet fails the first.
TEST(HealthVerdict, JudgesAScoreByRobustZAndDeficit) {
    // The first number is the limit on z in robust deviations, and the last is the smallest group
    // that is judged, as the calls with 2 and 3 reports after the loop show.
    const reference_rule rule{3.0, 5.0, 5.0, 3};
    // Median and MAD are optional so that a case can leave either one out; the remaining members
    // stay empty in every case.
    const auto entry = [](std::optional<double> median, std::optional<double> mad) {
        return reference_score{"Optimized", "Single core", median, mad, {}, {}, {}, {}};
    };
    const struct {
        const char* name;
        double value;
        reference_score score;
        // When set, this replaces the rule's own minimum deficit in either direction: with 15 a
        // score 10% below is not slow, and with 2 a score 4% below is, although the rule's 5 would
        // have let it pass.
        std::optional<double> min_deficit;
        bool judged, slow;
        // The deficit is positive below the median and negative above it: 1100 against 1000 gives
        // -10. Where judged is false, both numbers are placeholders that the loop does not
        // compare.
        double z, deficit;
    } cases[] = {
        // z = (900 - 1000) / (1.4826 * 10) = -6.74, 10% below: slow.
        {"far below", 900, entry(1000, 10), std::nullopt, true, true, -6.745, 10},
        {"a deficit under the minimum", 960, entry(1000, 5), std::nullopt, true, false, -5.396, 4},
        // A wide fleet: 20% below is only z -1.35.
        {"within a wide fleet", 800, entry(1000, 100), std::nullopt, true, false, -1.349, 20},
        {"a minimum raised by the option", 900, entry(1000, 10), 15.0, true, false, -6.745, 10},
        {"a minimum lowered by the option", 960, entry(1000, 1), 2.0, true, true, -26.98, 4},
        {"above the median", 1100, entry(1000, 10), std::nullopt, true, false, 6.745, -10},
        {"no spread: the deficit decides", 940, entry(1000, 0), std::nullopt, true, true, -INFINITY,
         6},
        {"no spread, at the median", 1000, entry(1000, 0), std::nullopt, true, false, 0, 0},
        {"no median", 900, entry(std::nullopt, 10), std::nullopt, false, false, 0, 0},
        {"a zero median", 900, entry(0, 10), std::nullopt, false, false, 0, 0},
        {"no MAD", 900, entry(1000, std::nullopt), std::nullopt, false, false, 0, 0},
        {"a score that was not measured", NAN, entry(1000, 10), std::nullopt, false, false, 0, 0},
    };
    for (const auto& c : cases) {
        // The count of 12 is well over the rule's minimum of 3, so a case that is not judged fails
        // for its median, MAD or value and not for the size of its group.
        const stats::outlier_judgement j = judge_score(c.value, &c.score, 12, rule, c.min_deficit);
        EXPECT_EQ(j.judged, c.judged) << c.name;
        EXPECT_EQ(j.slow, c.slow) << c.name;
        if (!c.judged)
            continue;
        // With a MAD of zero, z is minus infinity. EXPECT_NEAR would fail even on equal
        // infinities, because their difference is NaN, so these are compared for equality.
        if (std::isinf(c.z))
            EXPECT_EQ(j.z, c.z) << c.name;
        else
            EXPECT_NEAR(j.z, c.z, 0.01) << c.name;
        // The deficit is plain arithmetic on round numbers and can be held tightly, while the z
        // values in the table are rounded by hand and need the wider tolerance above.
        EXPECT_NEAR(j.deficit_percent, c.deficit, 1e-9) << c.name;
    }
    // A null score is a legal argument and gives a result that is not judged.
    EXPECT_FALSE(judge_score(900, nullptr, 12, rule, std::nullopt).judged);
    // The fleet's minimum group size holds here too.
    EXPECT_FALSE(judge_score(900, &cases[0].score, 2, rule, std::nullopt).judged);
    // The minimum is inclusive: the score refused in a group of 2 is judged, and found slow, in a
    // group of 3.
    EXPECT_TRUE(judge_score(900, &cases[0].score, 3, rule, std::nullopt).slow);
}

// The check's facts on a healthy 64-processor machine.
health_facts healthy() {
    // Facts not set here keep their defaults, and the cases rely on that: no wrong result, no
    // missing thread, no quota and no clocks. Each test then changes only the fact it is about.
    health_facts f;
    f.processors = 64;
    f.levels = 3;
    f.single_score = 4120;
    f.all_score = 8200;
    return f;
}

health_reference reference_from(const std::string& text,
                                std::optional<double> min_deficit = std::nullopt,
                                const std::string& read_error = "") {
    // The machine is always EPYC and the name always fleet.json, which the expected lines quote. A
    // given read error is what the verdict reports, in place of a complaint about the text.
    return prepare_reference("fleet.json", text, read_error, EPYC, min_deficit);
}

// Each case goes the whole way from JSON text through prepare_reference to judge_health. The line
// is compared in full, so a change of wording, rounding or punctuation has to be made here too.
TEST(HealthVerdict, AnswersWithOneLineAndTheStatusOfNodeChecks) {
    // The healthy machine passes both limits here: 4120 against 4158 is 0.9% below with z = -38 /
    // (1.4826 * 30) = -0.85, and 8200 against 8300 is 1.2% below.
    const std::string epyc =
        fleet(group("AMD EPYC 7B13", 64, 64, "\"x86-64-v3\"", 120, 4158, 8300, 30));
    // Both scores are slow against this one: (4120 - 5600) / 44.478 = -33.3 at 26% below, and
    // (8200 - 11000) / 44.478 = -63.0 at 25% below.
    const std::string fast_fleet =
        fleet(group("AMD EPYC 7B13", 64, 64, "\"x86-64-v3\"", 120, 5600, 11000, 30));
    health_facts wrong = healthy();
    // In order: processor, thread, instruction set, kernel, pass, number of wrong checksums and
    // number of processors they were found on. The thread is named only when the processor is -1,
    // and the two totals only when there is more to tell than this one failure.
    wrong.wrong = health_failure{17, 3, "x86-64-v4", 13, 2, 1, 1};
    health_facts many_wrong = healthy();
    many_wrong.wrong = health_failure{-1, 5, "", 1, 1, 72, 2};
    health_facts missing = healthy();
    missing.missing_threads = 2;
    health_facts slow_all = healthy();
    // 6100 against epyc's 8300 is 27% below with z = -2200 / 44.478 = -49.5, while the Single core
    // score stays healthy, so the line must name only the slow one.
    slow_all.all_score = 6100;
    // The MAD of 2000 makes the spread decide: 4120 is 46% below 7600, yet z is only -3480 /
    // 2965.2 = -1.2, so the verdict is OK and the line gives the reason.
    const std::string wide_fleet =
        fleet(group("AMD EPYC 7B13", 64, 64, "\"x86-64-v3\"", 120, 7600, 8300, 2000));
    // The medians are those of fast_fleet, so the scores would be slow; only the count of 2 turns
    // the answer into UNKNOWN.
    const std::string two_hosts =
        fleet(group("AMD EPYC 7B13", 64, 64, "\"x86-64-v3\"", 2, 5600, 11000, 30));
    // 1e12 is the highest rate a reference may hold, so this group is accepted. z comes to -1 /
    // 0.014826 = -67.4, and the deficit rounds to 100%.
    const std::string absurd_fleet =
        fleet(group("AMD EPYC 7B13", 64, 64, "\"x86-64-v3\"", 120, 1e12, 1e12, 1e10));
    // The lowest accepted rate. The score is hundreds of billions of percent above it, which the
    // line cuts off at "more than 999%".
    const std::string tiny_fleet =
        fleet(group("AMD EPYC 7B13", 64, 64, "\"x86-64-v3\"", 120, 1e-6, 1e-6, 0));
    // 1e308 is a valid number but lies outside the accepted range, so the group is found for this
    // machine and then refused.
    const std::string broken_own =
        fleet(group("AMD EPYC 7B13", 64, 64, "\"x86-64-v3\"", 120, 1e308, 8300, 30));
    // The broken group comes first, so the reader must get past it to reach this machine's group;
    // a fault in another machine's entry must not cost this one its verdict.
    const std::string broken_other =
        fleet(group("Intel Xeon", 64, 64, "\"x86-64-v3\"", 120, 1e308, 8300, 30) + "," +
              group("AMD EPYC 7B13", 64, 64, "\"x86-64-v3\"", 120, 4158, 8300, 30));
    const struct {
        const char* name;
        health_facts facts;
        health_reference reference;
        int status;
        std::string line;
    } cases[] = {
        {"healthy, no reference",
         healthy(),
         {},
         HEALTH_OK,
         "OK: 64 processors, 3 levels validated; Single core 4120 MFLOPS"},
        {"healthy against the fleet", healthy(), reference_from(epyc), HEALTH_OK,
         "OK: 64 processors, 3 levels validated; Single core 4120 MFLOPS, 1% below the fleet "
         "median"},
        {"slow against a fleet with a high median", healthy(), reference_from(fast_fleet),
         HEALTH_PROBLEM,
         "SLOW: Single core score 4120 MFLOPS, 26% below the fleet median 5600 (z -33.3); "
         "all-processor score 8200 MFLOPS, 25% below the fleet median 11000 (z -63.0)"},
        {"the all-processor score alone slow", slow_all, reference_from(epyc), HEALTH_PROBLEM,
         "SLOW: all-processor score 6100 MFLOPS, 27% below the fleet median 8300 (z -49.5)"},
        {"slow, but within a minimum deficit raised to 30%", healthy(),
         reference_from(fast_fleet, 30.0), HEALTH_OK,
         "OK: 64 processors, 3 levels validated; Single core 4120 MFLOPS, 26% below the fleet "
         "median, within the 30% the fleet allows"},
        {"far below, but within a wide fleet's spread", healthy(), reference_from(wide_fleet),
         HEALTH_OK,
         "OK: 64 processors, 3 levels validated; Single core 4120 MFLOPS, 46% below the fleet "
         "median, within the fleet's spread (z -1.2)"},
        {"a group too small to judge by", healthy(), reference_from(two_hosts), HEALTH_UNKNOWN,
         "UNKNOWN: the fleet's group for this machine has 2 reports; speed is judged against "
         "groups of 3 or more"},
        {"a median far above, in bounded words", healthy(), reference_from(absurd_fleet),
         HEALTH_PROBLEM,
         "SLOW: Single core score 4120 MFLOPS, 100% below the fleet median 1000000000000 (z "
         "-67.4); all-processor score 8200 MFLOPS, 100% below the fleet median 1000000000000 "
         "(z -67.4)"},
        {"a median far below, in bounded words", healthy(), reference_from(tiny_fleet), HEALTH_OK,
         "OK: 64 processors, 3 levels validated; Single core 4120 MFLOPS, more than 999% above "
         "the fleet median"},
        {"this machine's group broken", healthy(), reference_from(broken_own), HEALTH_UNKNOWN,
         "UNKNOWN: this machine's group in the reference \"fleet.json\" cannot be used: "
         "groups[0].scores[1].median is 1e+308; expected a rate from 1e-06 to 1e+12 MFLOPS, or "
         "null"},
        {"another machine's group broken", healthy(), reference_from(broken_other), HEALTH_OK,
         "OK: 64 processors, 3 levels validated; Single core 4120 MFLOPS, 1% below the fleet "
         "median"},
        {"wrong results", wrong, reference_from(epyc), HEALTH_PROBLEM,
         "FAIL: processor 17 computed wrong results: x86-64-v4, kernel 13, pass 2"},
        {"wrong results count before a reference that cannot judge", many_wrong,
         reference_from("[]"), HEALTH_PROBLEM,
         "FAIL: thread 5 (not bound to a processor) computed wrong results: Optimized build, "
         "kernel 1, pass 1 (72 wrong checksums on 2 processors)"},
        {"a thread that could not start", missing, reference_from(epyc), HEALTH_UNKNOWN,
         "UNKNOWN: 2 threads could not be started; the check is incomplete"},
        {"no group for the machine", healthy(),
         reference_from(fleet(group("Intel Xeon", 64, 64, "\"x86-64-v3\"", 9, 1, 1))),
         HEALTH_UNKNOWN,
         "UNKNOWN: no group for this machine in the reference \"fleet.json\": \"AMD EPYC "
         "7B13\", 64 logical cores, x86-64-v3"},
        {"a reference that is not one", healthy(), reference_from(R"({"program": "kestrival"})"),
         HEALTH_UNKNOWN,
         "UNKNOWN: the reference \"fleet.json\" cannot be used: program is not "
         "\"kestrival-fleet\"; expected a reference written by kestrival-fleet --export-json"},
        {"a reference that cannot be read", healthy(),
         reference_from("", std::nullopt, "No such file or directory"), HEALTH_UNKNOWN,
         "UNKNOWN: cannot read the reference \"fleet.json\": No such file or directory"},
    };
    for (const auto& c : cases) {
        const health_verdict v = judge_health(c.facts, c.reference);
        EXPECT_EQ(v.status, c.status) << c.name;
        EXPECT_EQ(v.line, c.line) << c.name;
    }
}

// Covers groups that hold only one of the two scores, or neither. The entries are renamed in the
// text, which keeps the JSON well formed and changes nothing but the configuration's name.
TEST(HealthVerdict, JudgesTheScoreTheGroupHasAndCannotJudgeWithoutEither) {
    // A group with a Multi core entry only: the all-processor score is judged.
    std::string only_all = group("AMD EPYC 7B13", 64, 64, "\"x86-64-v3\"", 9, 4158, 8300, 30);
    const std::size_t single = only_all.find("Single core");
    // 11 is the length of "Single core"; the new name is one the check does not look for.
    only_all.replace(single, 11, "Quad core");
    health_verdict v = judge_health(healthy(), reference_from(fleet(only_all)));
    EXPECT_EQ(v.status, HEALTH_OK);
    EXPECT_EQ(v.line,
              "OK: 64 processors, 3 levels validated; all-processor score 8200 MFLOPS, 1% below "
              "the fleet median");

    std::string neither = only_all;
    neither.replace(neither.find("Multi core"), 10, "Workstation");
    v = judge_health(healthy(), reference_from(fleet(neither)));
    EXPECT_EQ(v.status, HEALTH_UNKNOWN);
    // rfind with position 0 matches only at the start of the line, so the wording after this
    // prefix is left open.
    EXPECT_EQ(v.line.rfind("UNKNOWN: neither score could be compared", 0), 0u) << v.line;

    // Above the median, and a one-processor machine's singular words.
    health_facts one = healthy();
    // The group still matches, because the lookup uses EPYC's 64 logical cores and not this count,
    // which only feeds the wording. 4400 against 4158 is 5.8% above, printed as 6%.
    one.processors = 1;
    one.levels = 1;
    one.single_score = 4400;
    v = judge_health(
        one,
        reference_from(fleet(group("AMD EPYC 7B13", 64, 64, "\"x86-64-v3\"", 9, 4158, 8300, 30))));
    EXPECT_EQ(v.line,
              "OK: 1 processor, 1 level validated; Single core 4400 MFLOPS, 6% above the fleet "
              "median");
}

// A node whose processors were busy says so instead of judging its speed,
// and still fails on wrong results; a quota that made the threads take
// turns is said, and the all-processor score it did not measure is not
// judged.
TEST(HealthVerdict, SaysABusyNodeOrAQuotaInsteadOfMisjudgingSpeed) {
    // The healthy scores are slow against this fleet, so an UNKNOWN in a busy case proves that the
    // busy check came before the speed was judged.
    const health_reference slow_fleet = reference_from(
        fleet(group("AMD EPYC 7B13", 64, 64, "\"x86-64-v3\"", 120, 5600, 11000, 30)));
    const health_reference epyc =
        reference_from(fleet(group("AMD EPYC 7B13", 64, 64, "\"x86-64-v3\"", 120, 4158, 8300, 30)));
    // processor_time holds the processor, the thread and the share of its time it got. Under a
    // quota the threads run in turns and no all-processor score exists, hence the NaN, which must
    // drop out of the verdict silently.
    const auto with = [](std::optional<processor_time> least, std::int32_t quota = 0) {
        health_facts f = healthy();
        f.least_time = least;
        f.quota = quota;
        if (quota > 0)
            f.all_score = std::nan("");
        return f;
    };
    health_facts busy_and_wrong = with(processor_time{1, 1, 0.58});
    busy_and_wrong.wrong = health_failure{17, 3, "x86-64-v4", 13, 2, 1, 1};
    // The line for a busy node is a share of 0.9, which itself still counts as free. 0.8999 is cut
    // to 89% and not rounded, since 90% would contradict the verdict.
    const struct {
        const char* name;
        health_facts facts;
        health_reference reference;
        int status;
        std::string line;
    } cases[] = {
        {"busy, against a fleet it would be slow against", with(processor_time{1, 1, 0.58}),
         slow_fleet, HEALTH_UNKNOWN, "UNKNOWN: busy node: processor 1 got 58% of its time"},
        {"just under the line reads below it", with(processor_time{5, 0, 0.8999}), epyc,
         HEALTH_UNKNOWN, "UNKNOWN: busy node: processor 5 got 89% of its time"},
        {"an unbound thread", with(processor_time{-1, 2, 0.3}), epyc, HEALTH_UNKNOWN,
         "UNKNOWN: busy node: thread 2 (not bound to a processor) got 30% of its time"},
        {"at the line the speed is judged", with(processor_time{1, 1, 0.9}), slow_fleet,
         HEALTH_PROBLEM,
         "SLOW: Single core score 4120 MFLOPS, 26% below the fleet median 5600 (z -33.3); "
         "all-processor score 8200 MFLOPS, 25% below the fleet median 11000 (z -63.0)"},
        {"busy with wrong results", busy_and_wrong, slow_fleet, HEALTH_PROBLEM,
         "FAIL: processor 17 computed wrong results: x86-64-v4, kernel 13, pass 2"},
        {"busy without a reference judges no speed",
         with(processor_time{1, 1, 0.58}),
         {},
         HEALTH_OK,
         "OK: 64 processors, 3 levels validated; Single core 4120 MFLOPS"},
        {"a reference that cannot be used says so first", with(processor_time{1, 1, 0.58}),
         reference_from("", std::nullopt, "No such file or directory"), HEALTH_UNKNOWN,
         "UNKNOWN: cannot read the reference \"fleet.json\": No such file or directory"},
        {"a quota, healthy", with(std::nullopt, 1), epyc, HEALTH_OK,
         "OK: 64 processors, 3 levels validated; Single core 4120 MFLOPS, 1% below the fleet "
         "median; a CPU quota of 1 processor applied: the processors took turns"},
        {"a quota, slow on Single core only", with(processor_time{0, 0, 0.99}, 4), slow_fleet,
         HEALTH_PROBLEM,
         "SLOW: Single core score 4120 MFLOPS, 26% below the fleet median 5600 (z -33.3); a CPU "
         "quota of 4 processors applied: the processors took turns"},
        {"a quota, no reference",
         with(std::nullopt, 2),
         {},
         HEALTH_OK,
         "OK: 64 processors, 3 levels validated; Single core 4120 MFLOPS; a CPU quota of 2 "
         "processors applied: the processors took turns"},
        {"a quota and busy", with(processor_time{3, 0, 0.5}, 1), epyc, HEALTH_UNKNOWN,
         "UNKNOWN: busy node: processor 3 got 50% of its time"},
    };
    // Taken together the cases fix an order: wrong results first, then a reference that cannot be
    // used, then a busy node, then speed. Without a reference no speed is judged, so a busy node
    // is still OK. The quota clause ends the OK and SLOW lines but is left off the busy one.
    for (const auto& c : cases) {
        const health_verdict v = judge_health(c.facts, c.reference);
        EXPECT_EQ(v.status, c.status) << c.name;
        EXPECT_EQ(v.line, c.line) << c.name;
    }
}

}  // namespace

namespace {

// The group's clock added to a reference's one group: median and MAD in MHz.
std::string with_clock(std::string group_text, double median, double mad) {
    // Inserts just before the last character, which must be the group's closing brace. It
    // therefore has to be applied to the text from group(), before fleet() wraps it.
    group_text.insert(group_text.size() - 1, ", \"clock_mhz\": {\"median\": " +
                                                 std::to_string(median) +
                                                 ", \"mad\": " + std::to_string(mad) + "}");
    return group_text;
}

// Each clock is a processor, its MHz and whether the reading passed its self-check. The scores
// stay healthy, so against the epyc medians the clocks alone can make the verdict slow.
health_facts clocked(std::vector<processor_clock> clocks) {
    health_facts f = healthy();
    f.clocks = std::move(clocks);
    return f;
}

}  // namespace

// A clock more than the minimum deficit below the group's median is slow,
// by the same rule as the scores: the node's median first, else its slowest
// processor; an untrusted reading is never judged.
TEST(HealthVerdict, JudgesTheClockAgainstTheGroupsMedianClock) {
    const std::string plain = group("AMD EPYC 7B13", 64, 64, "\"x86-64-v3\"", 120, 4158, 8300, 30);
    const std::string clocked_fleet = fleet(with_clock(plain, 3000, 20));
    const std::vector<processor_clock> steady = {{0, 2990, true}, {1, 3010, true}, {2, 3000, true}};
    // The median of 2090, 2100 and 2110 is 2100, 30% below 3000, so the line speaks of the node
    // and names no processor. With 2400, 3000 and 3005 the median is fine and the slowest
    // processor is named, at 20% below. The failed reading of 1200 would be 60% below if it
    // counted.
    const struct {
        const char* name;
        health_facts facts;
        std::string reference;
        std::optional<double> min_deficit;
        int status;
        std::string line;
    } cases[] = {
        {"steady clocks", clocked(steady), clocked_fleet, std::nullopt, HEALTH_OK,
         "OK: 64 processors, 3 levels validated; Single core 4120 MFLOPS, 1% below the fleet "
         "median"},
        {"the node's clock 30% low",
         clocked({{0, 2100, true}, {1, 2110, true}, {2, 2090, true}}), clocked_fleet,
         std::nullopt, HEALTH_PROBLEM,
         "SLOW: clock 2.1 GHz, 30% below the fleet median 3.0 GHz"},
        {"one processor 20% low",
         clocked({{0, 3000, true}, {1, 2400, true}, {2, 3005, true}}), clocked_fleet,
         std::nullopt, HEALTH_PROBLEM,
         "SLOW: processor 1 clock 2.4 GHz, 20% below the fleet median 3.0 GHz"},
        {"a low reading that failed its self-check",
         clocked({{0, 3000, true}, {1, 1200, false}, {2, 3005, true}}), clocked_fleet,
         std::nullopt, HEALTH_OK,
         "OK: 64 processors, 3 levels validated; Single core 4120 MFLOPS, 1% below the fleet "
         "median"},
        {"within a larger minimum deficit",
         clocked({{0, 2700, true}, {1, 2700, true}}), clocked_fleet, 15.0, HEALTH_OK,
         "OK: 64 processors, 3 levels validated; Single core 4120 MFLOPS, 1% below the fleet "
         "median"},
        {"a group without a clock", clocked({{0, 2100, true}}), fleet(plain), std::nullopt,
         HEALTH_OK,
         "OK: 64 processors, 3 levels validated; Single core 4120 MFLOPS, 1% below the fleet "
         "median"},
    };
    for (const auto& c : cases) {
        // The reference is prepared anew for each case because the minimum deficit is fixed in
        // prepare_reference. With 15, clocks of 2700 are only 10% below and pass.
        const health_verdict v = judge_health(c.facts, reference_from(c.reference, c.min_deficit));
        EXPECT_EQ(v.status, c.status) << c.name;
        EXPECT_EQ(v.line, c.line) << c.name;
    }
    // Slow scores and a slow clock are both named.
    health_facts both = clocked({{0, 2100, true}});
    // 3000 against 4158 is 28% below and slow. With a single reading, that reading is also the
    // node's median, so the clock part names no processor.
    both.single_score = 3000;
    const health_verdict v = judge_health(both, reference_from(clocked_fleet));
    // Only the start of the line and the clock's part are checked, which pins their order: scores
    // first, then the clock after a semicolon.
    EXPECT_EQ(v.line.rfind("SLOW: Single core score 3000 MFLOPS", 0), 0u) << v.line;
    EXPECT_NE(v.line.find("; clock 2.1 GHz, 30% below the fleet median 3.0 GHz"),
              std::string::npos)
        << v.line;
}
