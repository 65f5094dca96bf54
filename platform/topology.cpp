// The parts of the topology that are plain data work: reading recorded sysfs
// and cgroup trees and choosing where threads go. They take their folders as
// parameters so that the tests can run them on trees recorded from machines
// unlike the one they run on.
#include "platform/topology.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <tuple>

namespace platform {

namespace {

std::optional<std::string> read_text(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return text.str();
}

std::optional<long long> parse_integer(const std::string& text) {
    std::istringstream in(text);
    long long value = 0;
    if (!(in >> value))
        return std::nullopt;
    in >> std::ws;
    if (!in.eof())
        return std::nullopt;
    return value;
}

std::optional<long long> read_integer(const std::string& path) {
    auto text = read_text(path);
    return text ? parse_integer(*text) : std::nullopt;
}

// A kernel cpu list such as "0-3,8,10-11".
std::optional<std::vector<int>> parse_cpu_list(const std::string& text) {
    std::vector<int> cpus;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in >> std::ws, item, ',')) {
        while (!item.empty() && (item.back() == '\n' || item.back() == ' '))
            item.pop_back();
        if (item.empty())
            continue;
        auto dash = item.find('-');
        auto first = parse_integer(item.substr(0, dash));
        auto last = dash == std::string::npos ? first : parse_integer(item.substr(dash + 1));
        if (!first || !last || *first < 0 || *last < *first || *last > INT_MAX)
            return std::nullopt;
        for (long long cpu = *first; cpu <= *last; ++cpu)
            cpus.push_back(static_cast<int>(cpu));
    }
    if (cpus.empty())
        return std::nullopt;
    return cpus;
}

// Each value's rank among the distinct values, so that classes are small
// numbers that only say which processors are faster than which.
std::vector<int> ranks(const std::vector<long long>& values) {
    std::vector<long long> distinct = values;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::vector<int> result;
    for (long long v : values) {
        result.push_back(static_cast<int>(std::lower_bound(distinct.begin(), distinct.end(), v) -
                                          distinct.begin()));
    }
    return result;
}

// Reads the same file under every allowed processor's folder; empty unless
// every one of them has it.
std::vector<long long> read_all(const std::string& root, const std::vector<int>& cpus,
                                const std::string& file) {
    std::vector<long long> values;
    for (int cpu : cpus) {
        auto value = read_integer(root + "/cpu" + std::to_string(cpu) + "/" + file);
        if (!value)
            return {};
        values.push_back(*value);
    }
    return values;
}

// Whole cores allowed by one cgroup folder's quota, 0 when it sets none.
long long folder_cpu_limit(const std::string& folder, bool v2) {
    long long quota = 0;
    long long period = 0;
    if (v2) {
        auto text = read_text(folder + "/cpu.max");
        if (!text)
            return 0;
        std::istringstream in(*text);
        std::string quota_text;
        in >> quota_text;
        if (!(in >> period))
            period = 100000;  // the kernel's default period
        auto parsed = parse_integer(quota_text);
        if (!parsed)
            return 0;  // "max": no quota
        quota = *parsed;
    } else {
        auto q = read_integer(folder + "/cpu.cfs_quota_us");
        auto p = read_integer(folder + "/cpu.cfs_period_us");
        if (!q || !p)
            return 0;
        quota = *q;
        period = *p;
    }
    if (quota <= 0 || period <= 0)
        return 0;  // -1 is v1's "no quota"
    return std::max(1LL, quota / period + (quota % period != 0 ? 1 : 0));
}

// The smallest limit in the cgroup at `path` below `mount` and in each of its
// parents up to the mount itself. A cgroup namespace or a v1 mount of only the
// container's own group can make the path name folders that are not there;
// those are simply skipped, and the mount's own files still count.
long long smallest_limit_up_the_tree(const std::string& mount, const std::string& path, bool v2) {
    std::vector<std::string> parts;
    std::istringstream in(path);
    std::string part;
    bool escapes = false;
    while (std::getline(in, part, '/')) {
        if (part == "..")
            escapes = true;
        else if (!part.empty() && part != ".")
            parts.push_back(part);
    }
    if (escapes)
        parts.clear();
    long long best = 0;
    for (std::size_t depth = parts.size() + 1; depth-- > 0;) {
        std::string folder = mount;
        for (std::size_t i = 0; i < depth; ++i)
            folder += "/" + parts[i];
        long long limit = folder_cpu_limit(folder, v2);
        if (limit > 0 && (best == 0 || limit < best))
            best = limit;
    }
    return best;
}

bool has_controller(const std::string& list, const std::string& name) {
    std::istringstream in(list);
    std::string item;
    while (std::getline(in, item, ','))
        if (item == name)
            return true;
    return false;
}

}  // namespace

cpu_topology read_linux_topology(const std::string& sys_cpu_root,
                                 const std::vector<int>& allowed_cpus) {
    std::vector<int> cpus;
    for (int cpu : allowed_cpus)
        if (cpu >= 0)
            cpus.push_back(cpu);
    std::sort(cpus.begin(), cpus.end());
    cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
    if (cpus.empty())
        return {};

    // A core is named by the lowest cpu among its SMT siblings, which is unique
    // across the machine; core_id alone repeats in every package (and on some
    // machines in every die), so it only serves with the package beside it.
    std::map<std::tuple<int, long long, long long>, int> core_index;
    cpu_topology result;
    for (int cpu : cpus) {
        const std::string topology = sys_cpu_root + "/cpu" + std::to_string(cpu) + "/topology/";
        auto package = read_integer(topology + "physical_package_id");
        if (!package)
            return {};
        std::tuple<int, long long, long long> key;
        auto siblings = read_text(topology + "thread_siblings_list");
        auto sibling_list = siblings ? parse_cpu_list(*siblings) : std::nullopt;
        if (sibling_list) {
            key = {0, 0, *std::min_element(sibling_list->begin(), sibling_list->end())};
        } else {
            auto core_id = read_integer(topology + "core_id");
            if (!core_id)
                return {};
            key = {1, *package, *core_id};
        }
        auto [it, added] = core_index.try_emplace(key, static_cast<int>(core_index.size()));
        (void)added;
        result.processors.push_back({cpu, 0, cpu, static_cast<int>(*package), it->second, 0});
    }

    std::vector<long long> speed = read_all(sys_cpu_root, cpus, "cpu_capacity");
    if (speed.empty())
        speed = read_all(sys_cpu_root, cpus, "cpufreq/cpuinfo_max_freq");
    if (!speed.empty()) {
        std::vector<int> rank = ranks(speed);
        for (std::size_t i = 0; i < rank.size(); ++i)
            result.processors[i].efficiency_class = rank[i];
    }
    result.known = true;
    return result;
}

int linux_cgroup_cpu_limit(const std::string& proc_self_cgroup, const std::string& cgroup_root) {
    std::ifstream in(proc_self_cgroup);
    long long best = 0;
    std::string line;
    while (std::getline(in, line)) {
        // hierarchy-id:controller-list:path; the path itself may hold colons.
        auto first = line.find(':');
        auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string id = line.substr(0, first);
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        std::vector<long long> limits;
        if (id == "0" && controllers.empty()) {
            limits.push_back(smallest_limit_up_the_tree(cgroup_root, path, true));
        } else if (has_controller(controllers, "cpu")) {
            // v1 mounts the cpu controller under its controller list
            // ("cpu,cpuacct"), often with a "cpu" link beside it.
            limits.push_back(
                smallest_limit_up_the_tree(cgroup_root + "/" + controllers, path, false));
            if (controllers != "cpu")
                limits.push_back(smallest_limit_up_the_tree(cgroup_root + "/cpu", path, false));
        }
        for (long long limit : limits)
            if (limit > 0 && (best == 0 || limit < best))
                best = limit;
    }
    return static_cast<int>(std::min<long long>(best, INT_MAX));
}

int linux_usable_cores(int affinity_count, const std::string& proc_self_cgroup,
                       const std::string& cgroup_root) {
    int count = std::max(affinity_count, 1);
    int limit = linux_cgroup_cpu_limit(proc_self_cgroup, cgroup_root);
    return limit > 0 && limit < count ? limit : count;
}

std::vector<int> place_threads(const cpu_topology& topology, int threads) {
    const auto& cpus = topology.processors;
    if (!topology.known || cpus.empty() || threads <= 0)
        return {};

    // Each processor's place among its core's own processors (by id): 0 for
    // the first, 1 for its first SMT sibling, and so on.
    std::vector<int> by_id(cpus.size());
    for (std::size_t i = 0; i < cpus.size(); ++i)
        by_id[i] = static_cast<int>(i);
    std::sort(by_id.begin(), by_id.end(), [&](int a, int b) { return cpus[a].id < cpus[b].id; });
    std::vector<int> sibling(cpus.size());
    std::map<int, int> seen_on_core;
    for (int i : by_id)
        sibling[i] = seen_on_core[cpus[i].core]++;

    std::vector<int> order = by_id;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const auto& x = cpus[a];
        const auto& y = cpus[b];
        return std::make_tuple(sibling[a], -x.efficiency_class, x.package, x.core) <
               std::make_tuple(sibling[b], -y.efficiency_class, y.package, y.core);
    });

    std::vector<int> placement;
    for (int t = 0; t < threads; ++t)
        placement.push_back(order[static_cast<std::size_t>(t) % order.size()]);
    return placement;
}

}  // namespace platform
