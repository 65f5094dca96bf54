// The screen's engine on real threads, a second or two each (long enough
// for a round on a loaded machine, under a sanitizer or an emulator): how it
// settles processors that disagree. A whole case wrong on one processor of
// three is outvoted; of two, the case runs again on each and the one that
// computes otherwise is named (both, when both do); two processors that
// each repeat their own answer stay unattributed, unless the case is on the
// standard data, whose values the suite knows. A stop request ends
// every thread at its next repetition.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "engine/screen.h"
#include "platform/platform.h"
#include "platform/topology.h"

namespace {

struct machine {
    platform::cpu_topology topology = platform::read_topology();
    std::vector<std::int32_t> ids;
    // The last processors first: other tests running beside these bind
    // their single threads to the first ones.
    machine() {
        for (const platform::logical_processor& p : topology.processors)
            ids.insert(ids.begin(), p.id);
    }
};

screen_settings short_screen(const std::vector<std::int32_t>& processors, double seconds) {
    screen_settings s;
    s.levels = screen_levels("");
    s.levels.resize(1);
    s.processors = processors;
    s.kernels = {7};
    s.duration = seconds;
    return s;
}

screen_fault whole_case_wrong(std::int32_t processor, const std::string& isa, int bit,
                              bool lasting = false, std::uint32_t round = 1) {
    screen_fault f;
    f.processor = processor;
    f.isa = isa;
    f.fault.kernel = 7;
    f.fault.pass = 0;
    f.fault.round = round;
    f.fault.repetition = -1;
    f.fault.bit = bit;
    f.lasting = lasting;
    return f;
}

TEST(Screen, CleanProcessorsAgree) {
    const machine m;
    if (m.ids.size() < 2)
        GTEST_SKIP() << "one logical processor";
    screen_settings s = short_screen({m.ids[0], m.ids[1]}, 2);
    const screen_outcome o = run_screen(s, m.topology);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.failure_count, 0);
    EXPECT_TRUE(o.unresolved.empty());
    EXPECT_GE(o.rounds_completed, 1);
    EXPECT_GT(o.repetitions, 0);
    EXPECT_FALSE(o.interrupted);
}

TEST(Screen, DisagreementsAreSettled) {
    const machine m;
    if (m.ids.size() < 3)
        GTEST_SKIP() << "fewer than three logical processors";
    const std::string isa = screen_levels("").front().isa;
    const std::int32_t a = m.ids[0], b = m.ids[1], c = m.ids[2];
    struct Case {
        const char* name;
        std::vector<std::int32_t> processors;
        std::vector<screen_fault> faults;
        std::optional<std::int32_t> blamed;  // none: unattributed
    } cases[] = {
        {"outvoted", {a, b, c}, {whole_case_wrong(b, isa, 3)}, b},
        {"two, run again", {a, b}, {whole_case_wrong(b, isa, 3)}, b},
        // Both computed otherwise, and the same, when run again: both unstable.
        {"two, both now and then", {a, b},
         {whole_case_wrong(a, isa, 3), whole_case_wrong(b, isa, 4)}, a},
        // One wrong every time: two processors that each repeat their own
        // answer cannot say which is right.
        {"two, one always", {a, b}, {whole_case_wrong(b, isa, 3, true)}, std::nullopt},
        // On the standard data the value is known: a processor wrong every
        // time is named even with one other, and two that agree on a wrong
        // value are both named.
        {"standard data, one always", {a, b}, {whole_case_wrong(b, isa, 3, true, 0)}, b},
        {"standard data, both alike", {a, b},
         {whole_case_wrong(a, isa, 3, true, 0), whole_case_wrong(b, isa, 3, true, 0)}, a},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        screen_settings s = short_screen(k.processors, 1.5);
        s.faults = k.faults;
        // Every round on the faulty round's data: the fault comes in the
        // first, however slowly a sanitized build runs.
        s.round = k.faults[0].fault.round;
        const screen_outcome o = run_screen(s, m.topology);
        std::set<std::int32_t> named;
        for (const screen_failure& f : o.failures) {
            ASSERT_TRUE(f.processor);
            named.insert(*f.processor);
            EXPECT_EQ(f.kernel, 7);
            EXPECT_EQ(f.round, k.faults[0].fault.round);
            EXPECT_EQ(f.isa, isa);
        }
        if (!k.blamed) {
            EXPECT_TRUE(o.failures.empty());
            ASSERT_FALSE(o.unresolved.empty());
            for (const screen_failure& f : o.unresolved) {
                EXPECT_FALSE(f.processor);
                EXPECT_EQ(f.involved.size(), 2u);
            }
        } else {
            EXPECT_TRUE(o.unresolved.empty());
            std::set<std::int32_t> faulty;
            for (const screen_fault& f : k.faults)
                faulty.insert(f.processor);
            EXPECT_EQ(named, faulty);
        }
        EXPECT_GE(o.failure_count,
                  static_cast<std::int64_t>(o.failures.size() + o.unresolved.size()));
        EXPECT_LE(o.failures.size(), SCREEN_KEPT_FAILURES);
    }
}

TEST(Screen, AStopEndsEveryThread) {
    const machine m;
    if (m.ids.empty())
        GTEST_SKIP() << "no processor listed";
    std::atomic<bool> stop{true};
    screen_settings s = short_screen({m.ids[0]}, 60);
    s.stop = &stop;
    const double start = platform::monotonic_seconds();
    const screen_outcome o = run_screen(s, m.topology);
    EXPECT_LT(platform::monotonic_seconds() - start, 2.0);
    EXPECT_TRUE(o.interrupted);
    EXPECT_EQ(o.repetitions, 0);
}

}  // namespace
