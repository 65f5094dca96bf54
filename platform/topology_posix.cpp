// The live topology on Linux: the affinity mask, sysfs, and thread affinity.
#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <memory>

#include "platform/topology.h"

namespace platform {

#if defined(__linux__)
namespace {

// A processor mask for `count` processors, all clear; released when it goes
// out of scope, null when it could not be had.
struct release_mask {
    void operator()(cpu_set_t* set) const { CPU_FREE(set); }
};
using cpu_mask = std::unique_ptr<cpu_set_t, release_mask>;

cpu_mask clear_mask(int count) {
    cpu_mask set(CPU_ALLOC(count));
    if (set != nullptr)
        CPU_ZERO_S(CPU_ALLOC_SIZE(count), set.get());
    return set;
}

// The cpu numbers in this process's affinity mask. The mask is allocated to
// size because a fixed cpu_set_t holds only 1024 processors and the call
// fails outright on a machine with more.
std::vector<int> affinity_cpus() {
    for (int count = CPU_SETSIZE; count <= (1 << 20); count *= 2) {
        const cpu_mask set = clear_mask(count);
        if (set == nullptr)
            return {};
        const std::size_t size = CPU_ALLOC_SIZE(count);
        if (sched_getaffinity(0, size, set.get()) == 0) {
            std::vector<int> cpus;
            for (int cpu = 0; cpu < count; ++cpu)
                if (CPU_ISSET_S(cpu, size, set.get()))
                    cpus.push_back(cpu);
            return cpus;
        }
        if (errno != EINVAL)
            return {};
    }
    return {};
}

}  // namespace

cpu_topology read_topology() {
    return read_linux_topology("/sys/devices/system/cpu", affinity_cpus());
}

bool pin_current_thread(const logical_processor& processor) {
    if (processor.id < 0)
        return false;
    const cpu_mask set = clear_mask(processor.id + 1);
    if (set == nullptr)
        return false;
    const std::size_t size = CPU_ALLOC_SIZE(processor.id + 1);
    CPU_SET_S(processor.id, size, set.get());
    return pthread_setaffinity_np(pthread_self(), size, set.get()) == 0;
}

#else

cpu_topology read_topology() {
    return {};
}

bool pin_current_thread(const logical_processor&) {
    return false;
}

#endif

}  // namespace platform
