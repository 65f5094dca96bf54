// The topology of the machine the tests run on, and pinning a thread to each
// of its processors (natively and under Wine).
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <thread>

#include "platform/platform.h"
#include "platform/topology.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#endif

namespace {

// The processor the calling thread is running on, as a logical_processor id.
int current_processor() {
#if defined(_WIN32)
    PROCESSOR_NUMBER number{};
    GetCurrentProcessorNumberEx(&number);
    return number.Group * 64 + number.Number;
#else
    return sched_getcpu();
#endif
}

TEST(LiveTopology, ListsEachAllowedProcessorOnce) {
    auto t = platform::read_topology();
    ASSERT_TRUE(t.known);
    ASSERT_FALSE(t.processors.empty());
    std::set<int> ids;
    for (const auto& p : t.processors) {
        EXPECT_EQ(p.id, p.group * 64 + p.number);
        ids.insert(p.id);
    }
    EXPECT_EQ(ids.size(), t.processors.size());
#if defined(_WIN32)
    // The count over every group and the topology describe the same machine.
    EXPECT_EQ(platform::logical_cores(), static_cast<int>(t.processors.size()));
#else
    // A CPU quota may lower the count, never raise it.
    EXPECT_LE(platform::logical_cores(), static_cast<int>(t.processors.size()));
    EXPECT_GE(platform::logical_cores(), 1);
#endif
}

TEST(LiveTopology, PinsAThreadToEveryPlacedProcessor) {
    auto t = platform::read_topology();
    ASSERT_TRUE(t.known);
    auto placement = platform::place_threads(t, static_cast<int>(t.processors.size()));
    ASSERT_EQ(placement.size(), t.processors.size());
    std::set<int> placed(placement.begin(), placement.end());
    EXPECT_EQ(placed.size(), t.processors.size());
    for (int index : placement) {
        const auto& processor = t.processors[static_cast<std::size_t>(index)];
        SCOPED_TRACE(processor.id);
        // A thread of its own, so that the test's main thread stays unpinned.
        bool pinned = false;
        int ran_on = -1;
        std::thread worker([&] {
            pinned = platform::pin_current_thread(processor);
            ran_on = current_processor();
        });
        worker.join();
        EXPECT_TRUE(pinned);
        EXPECT_EQ(ran_on, processor.id);
    }
}

TEST(LiveTopology, ANarrowedAffinityNarrowsTheTopology) {
    auto whole = platform::read_topology();
    ASSERT_TRUE(whole.known);
    if (whole.processors.size() < 2)
        GTEST_SKIP() << "needs two logical processors";
    const auto last = whole.processors.back();
    platform::cpu_topology narrowed;
#if defined(_WIN32)
    // The process's own mask, as "start /affinity" or a job object sets it.
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask));
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), DWORD_PTR{1} << last.number));
    narrowed = platform::read_topology();
    SetProcessAffinityMask(GetCurrentProcess(), process_mask);
#else
    // On Linux the mask read is the calling thread's, which a pinned thread
    // has narrowed to one processor.
    std::thread worker([&] {
        if (platform::pin_current_thread(last))
            narrowed = platform::read_topology();
    });
    worker.join();
#endif
    ASSERT_TRUE(narrowed.known);
    ASSERT_EQ(narrowed.processors.size(), 1u);
    EXPECT_EQ(narrowed.processors[0].id, last.id);
}

TEST(LiveTopology, RefusesAProcessorThatIsNotThere) {
    std::thread worker([] {
        EXPECT_FALSE(platform::pin_current_thread({-1, 0, -1, 0, 0, 0}));
#if defined(_WIN32)
        EXPECT_FALSE(platform::pin_current_thread({64 * 40, 40, 0, 0, 0, 0}));
#else
        EXPECT_FALSE(platform::pin_current_thread({4000, 0, 4000, 0, 0, 0}));
#endif
    });
    worker.join();
}

// The calling thread's CPU time: known, and it grows while the thread
// computes; on Linux each processor's steal time is known.
TEST(LiveProcessorTime, ThreadCpuTimeGrowsAndStealIsKnownOnLinux) {
    const std::optional<double> before = platform::thread_cpu_seconds();
    ASSERT_TRUE(before);
    volatile double sink = 0;
    std::optional<double> after = before;
    for (int round = 0; round < 1000 && after && *after <= *before; ++round) {
        for (int i = 0; i < 100000; ++i)
            sink = sink + i;
        after = platform::thread_cpu_seconds();
    }
    ASSERT_TRUE(after);
    EXPECT_GT(*after, *before);
#if defined(__linux__)
    const platform::cpu_topology topology = platform::read_topology();
    if (topology.known && !topology.processors.empty()) {
        EXPECT_TRUE(platform::processor_steal_seconds(topology.processors[0].id));
    }
#endif
    const platform::processor_budget budget = platform::read_processor_budget();
    EXPECT_GE(budget.processors, 1);
    EXPECT_GE(budget.quota, 0);
    EXPECT_EQ(platform::logical_cores(), budget.quota > 0 && budget.quota < budget.processors
                                             ? budget.quota
                                             : budget.processors);
}

}  // namespace
