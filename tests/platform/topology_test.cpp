// The sysfs reader, the cgroup quota and the placement, on trees recorded
// from machines unlike the one the tests run on: two sockets with SMT, a
// hybrid processor, a phone-like three-tier processor, a tree with files
// missing, and containers under cgroup v1 and v2.
#include "platform/topology.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/platform/placed_ids.h"

namespace {

const std::string FIXTURES = KESTRIVAL_PLATFORM_FIXTURES;

std::vector<int> range(int first, int last) {
    std::vector<int> v;
    for (int i = first; i <= last; ++i)
        v.push_back(i);
    return v;
}

std::vector<int> concat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> v;
    for (const auto& p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

platform::cpu_topology read_fixture(const std::string& name, const std::vector<int>& allowed) {
    return platform::read_linux_topology(FIXTURES + "/" + name, allowed);
}

TEST(LinuxTopology, TwoSocketsWithSmtKeepsSiblingsOnOneCoreAndPackagesApart) {
    auto t = read_fixture("two_sockets", range(0, 31));
    ASSERT_TRUE(t.known);
    ASSERT_EQ(t.processors.size(), 32u);
    std::set<int> cores;
    for (const auto& p : t.processors) {
        SCOPED_TRACE(p.id);
        const int first = p.id % 16;  // the sibling below 16 on the same core
        EXPECT_EQ(p.group, 0);
        EXPECT_EQ(p.number, p.id);
        EXPECT_EQ(p.package, first / 8);
        EXPECT_EQ(p.core, t.processors[static_cast<std::size_t>(first)].core);
        EXPECT_EQ(p.efficiency_class, t.processors[0].efficiency_class);
        cores.insert(p.core);
    }
    EXPECT_EQ(cores.size(), 16u);
}

TEST(LinuxTopology, HybridRanksPerformanceCoresAboveEfficiencyCoresByMaximumFrequency) {
    auto t = read_fixture("hybrid", range(0, 23));
    ASSERT_TRUE(t.known);
    ASSERT_EQ(t.processors.size(), 24u);
    for (const auto& p : t.processors) {
        SCOPED_TRACE(p.id);
        EXPECT_EQ(p.efficiency_class, p.id < 16 ? 1 : 0);
        if (p.id < 16) {
            EXPECT_EQ(p.core, t.processors[static_cast<std::size_t>(p.id / 2 * 2)].core);
        }
    }
    std::set<int> cores;
    for (const auto& p : t.processors)
        cores.insert(p.core);
    EXPECT_EQ(cores.size(), 16u);
}

TEST(LinuxTopology, OnlyTheAffinityMaskCountsAndClassesRankWhatIsLeft) {
    // cpu_capacity in three tiers; with the big core left out, the middle
    // tier becomes the best class.
    auto t = read_fixture("big_little", {6, 0, 5, 5});
    ASSERT_TRUE(t.known);
    ASSERT_EQ(t.processors.size(), 3u);
    EXPECT_EQ(t.processors[0].id, 0);
    EXPECT_EQ(t.processors[0].efficiency_class, 0);
    EXPECT_EQ(t.processors[1].id, 5);
    EXPECT_EQ(t.processors[1].efficiency_class, 1);
    EXPECT_EQ(t.processors[2].id, 6);
    EXPECT_EQ(t.processors[2].efficiency_class, 1);
}

TEST(LinuxTopology, MissingFiles) {
    // No thread_siblings_list: core_id with the package names the core, and
    // the same core_id in another package is another core. cpu_capacity on
    // only some processors is not used.
    auto t = read_fixture("sparse", {0, 1, 2});
    ASSERT_TRUE(t.known);
    ASSERT_EQ(t.processors.size(), 3u);
    EXPECT_EQ(t.processors[0].core, t.processors[1].core);
    EXPECT_NE(t.processors[0].core, t.processors[2].core);
    EXPECT_EQ(t.processors[2].package, 1);
    for (const auto& p : t.processors)
        EXPECT_EQ(p.efficiency_class, t.processors[0].efficiency_class);

    struct unreadable {
        const char* why;
        std::string root;
        std::vector<int> allowed;
    };
    for (const auto& c : std::vector<unreadable>{
             {"a processor without physical_package_id", FIXTURES + "/sparse", {0, 3}},
             {"a processor without a folder", FIXTURES + "/sparse", {0, 4}},
             {"no tree at all", FIXTURES + "/no_such_folder", {0}},
             {"an empty affinity mask", FIXTURES + "/two_sockets", {}},
         }) {
        SCOPED_TRACE(c.why);
        auto u = platform::read_linux_topology(c.root, c.allowed);
        EXPECT_FALSE(u.known);
        EXPECT_TRUE(u.processors.empty());
        EXPECT_TRUE(platform::place_threads(u, 2).empty());
    }
}

TEST(Placement, TopologyAndThreadCountToProcessors) {
    struct row {
        const char* fixture;
        std::vector<int> allowed;
        int threads;
        std::vector<int> expected;
    };
    const std::vector<int> p_cores = {0, 2, 4, 6, 8, 10, 12, 14};
    const std::vector<int> p_siblings = {1, 3, 5, 7, 9, 11, 13, 15};
    const std::vector<row> rows = {
        // Every physical core first, package 0 before package 1, then the
        // SMT siblings, then round again.
        {"two_sockets", range(0, 31), 1, {0}},
        {"two_sockets", range(0, 31), 4, {0, 1, 2, 3}},
        {"two_sockets", range(0, 31), 16, range(0, 15)},
        {"two_sockets", range(0, 31), 18, concat({range(0, 15), {16, 17}})},
        {"two_sockets", range(0, 31), 34, concat({range(0, 31), {0, 1}})},
        // Affinity limited to package 1: its own cores, then their siblings.
        {"two_sockets", concat({range(8, 15), range(24, 31)}), 10,
         concat({range(8, 15), {24, 25}})},
        // Performance cores, then efficiency cores, then the performance
        // cores' siblings.
        {"hybrid", range(0, 23), 1, {0}},
        {"hybrid", range(0, 23), 8, p_cores},
        {"hybrid", range(0, 23), 16, concat({p_cores, range(16, 23)})},
        {"hybrid", range(0, 23), 24, concat({p_cores, range(16, 23), p_siblings})},
        {"hybrid", range(0, 23), 25, concat({p_cores, range(16, 23), p_siblings, {0}})},
        // A performance core's second thread is its only allowed one: it
        // still counts as that core's first.
        {"hybrid", concat({{1}, range(16, 23)}), 2, {1, 16}},
        {"big_little", range(0, 7), 1, {7}},
        {"big_little", range(0, 7), 4, {7, 4, 5, 6}},
        {"big_little", range(0, 7), 9, {7, 4, 5, 6, 0, 1, 2, 3, 7}},
        {"sparse", {0, 1, 2}, 3, {0, 2, 1}},
        {"two_sockets", range(0, 31), 0, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.fixture) + " threads=" + std::to_string(r.threads) +
                     " allowed=" + std::to_string(r.allowed.size()));
        auto t = read_fixture(r.fixture, r.allowed);
        ASSERT_TRUE(t.known);
        EXPECT_EQ(placed_ids(t, r.threads), r.expected);
    }
}

TEST(CgroupCpuLimit, QuotaInWholeCores) {
    struct row {
        const char* container;
        int expected;
    };
    for (const auto& r : std::vector<row>{
             // v2: the pod's 200000/100000 limits its container below it.
             {"v2_pod", 2},
             // A parent's smaller limit wins over the child's; 1.5 cores round up.
             {"v2_parent_smaller", 2},
             // A cgroup namespace: the container's own group is the mount.
             // A fifth of a core is still one.
             {"v2_namespaced", 1},
             {"v2_no_quota", 0},
             // v1, cpu,cpuacct mount, docker's path; the parent's -1 is no quota.
             {"v1_docker", 3},
             // v1 without a namespace: the path names folders the container
             // cannot see; the limit is on the mount itself.
             {"v1_own_group_mounted", 2},
             // Quota files under another controller's path are not read.
             {"v1_no_quota", 0},
         }) {
        SCOPED_TRACE(r.container);
        const std::string dir = FIXTURES + "/cgroup/" + r.container;
        EXPECT_EQ(platform::linux_cgroup_cpu_limit(dir + "/proc_self_cgroup", dir + "/fs"),
                  r.expected);
    }
}

TEST(CgroupCpuLimit, MissingFilesMeanNoQuota) {
    const std::string dir = FIXTURES + "/cgroup/v2_pod";
    EXPECT_EQ(platform::linux_cgroup_cpu_limit(dir + "/no_such_file", dir + "/fs"), 0);
    EXPECT_EQ(platform::linux_cgroup_cpu_limit(dir + "/proc_self_cgroup", dir + "/no_such_fs"), 0);
}

TEST(CgroupCpuLimit, UsableCoresAreTheSmallerOfMaskAndQuota) {
    const std::string pod = FIXTURES + "/cgroup/v2_pod";
    const std::string none = FIXTURES + "/cgroup/v2_no_quota";
    EXPECT_EQ(platform::linux_usable_cores(16, pod + "/proc_self_cgroup", pod + "/fs"), 2);
    EXPECT_EQ(platform::linux_usable_cores(1, pod + "/proc_self_cgroup", pod + "/fs"), 1);
    EXPECT_EQ(platform::linux_usable_cores(16, none + "/proc_self_cgroup", none + "/fs"), 16);
    EXPECT_EQ(platform::linux_usable_cores(16, pod + "/no_such_file", pod + "/fs"), 16);
}

// The steal time of one processor from /proc/stat's text, in ticks.
TEST(StealTime, ReadsTheEighthNumberOfTheProcessorsLine) {
    const std::string stat =
        "cpu  4705 150 1120 16250 520 0 30 900 0 0\n"
        "cpu0 2000 50 500 8000 300 0 20 400 0 0\n"
        "cpu1 2705 100 620 8250 220 0 10 500 0 0\n"
        "cpu12 1 1 1 1 1 1 1 7\n"
        "cpu3 1 2 3 4 5 6 7\n"
        "intr 114 1 0\n";
    const struct {
        int processor;
        long ticks;
        std::optional<double> seconds;
    } cases[] = {
        {0, 100, 4.0},           {1, 100, 5.0}, {1, 1000, 0.5}, {12, 100, 0.07},  // not cpu1's line
        {3, 100, std::nullopt},   // a kernel without the steal column
        {2, 100, std::nullopt},   // no such processor
        {-1, 100, std::nullopt},  // an unbound thread
        {0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<double> got = platform::parse_steal_seconds(stat, c.processor, c.ticks);
        ASSERT_EQ(got.has_value(), c.seconds.has_value()) << c.processor;
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.seconds) << c.processor;
        }
    }
}

}  // namespace
