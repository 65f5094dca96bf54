// The machine's processors as the benchmark sees them: which logical
// processors this process may run on, how they share physical cores and
// packages, and which cores are the fast ones. The workers are placed on it so
// that a task's threads first spread over separate physical cores, fastest
// first, before doubling up on SMT siblings.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

struct logical_processor {
    int id;       // the system's own number: Linux "cpuN" -> N; Windows group * 64 + number
    int group;    // Windows processor group; 0 on Linux
    int number;   // number within the group (Linux: same as id)
    int package;  // physical package (socket)
    int core;     // physical core, unique across the machine
    int efficiency_class;  // higher = faster class; equal on uniform machines
};

struct cpu_topology {
    std::vector<logical_processor> processors;  // only those this process may run on, by id
    bool known = false;                         // false when it could not be read
};

// Reads a tree laid out like /sys/devices/system/cpu for the processors in
// allowed_cpus (the affinity mask, as cpu numbers). Each processor needs its
// topology/physical_package_id and either topology/thread_siblings_list or
// topology/core_id; without them for every allowed processor the topology is
// not known. The class comes from cpu_capacity when every allowed processor
// has one, else from cpufreq/cpuinfo_max_freq likewise, else all are equal;
// it is the rank of the value among the distinct values (0 = slowest).
cpu_topology read_linux_topology(const std::string& sys_cpu_root,
                                 const std::vector<int>& allowed_cpus);

// Whole cores of CPU time allowed by the cgroup CPU quota (rounded up, at
// least 1), or 0 when there is no quota or no cgroups. proc_self_cgroup is a
// file laid out like /proc/self/cgroup; cgroup_root is where the hierarchy is
// mounted (e.g. /sys/fs/cgroup). Reads cgroup v2 cpu.max and cgroup v1
// cpu.cfs_quota_us / cpu.cfs_period_us (v1 controllers mounted at
// <root>/<controller list> or <root>/cpu), in the process's own cgroup and in
// each of its parents; the smallest limit wins. Missing files mean no quota.
int linux_cgroup_cpu_limit(const std::string& proc_self_cgroup, const std::string& cgroup_root);

// The logical cores a Linux process should use: the affinity mask's count,
// reduced to the cgroup CPU quota's whole cores when there is a quota.
int linux_usable_cores(int affinity_count, const std::string& proc_self_cgroup,
                       const std::string& cgroup_root);

// Where a task's `threads` threads run: `threads` indices into
// topology.processors. First one logical processor on each physical core (best
// efficiency_class first, then package order, then core order), then the
// second logical processor of each core in the same order, and so on; past the
// number of processors the order starts again. Thread 0 gets the best core.
// Empty when the topology is not known or has no processors.
std::vector<int> place_threads(const cpu_topology& topology, int threads);

// This machine as this process sees it. Linux: sysfs and the calling thread's
// affinity mask (the process's, until the thread pins itself), so call it
// before pinning. Windows: GetLogicalProcessorInformationEx over every
// processor group, narrowed to the process's affinity when that has been
// restricted.
cpu_topology read_topology();

// Binds the calling thread to the one logical processor. False on failure.
bool pin_current_thread(const logical_processor& processor);

#if defined(_WIN32)
// Reads a GetLogicalProcessorInformationEx(RelationAll) buffer: processors from
// the RelationProcessorCore records (one core each, EfficiencyClass as the
// class), packages from the RelationProcessorPackage records. Not known when
// the buffer is malformed or lists no processor.
cpu_topology parse_processor_information(const void* buffer, std::size_t size);
#endif

}  // namespace platform
