// The live topology on Linux: the affinity mask, sysfs, and thread affinity.
#include <pthread.h>
#include <sched.h>

#include <cerrno>

#include "platform/topology.h"

namespace platform {

#if defined(__linux__)
namespace {

// The cpu numbers in this process's affinity mask. The mask is allocated to
// size because a fixed cpu_set_t holds only 1024 processors and the call
// fails outright on a machine with more.
std::vector<int> affinity_cpus() {
    for (int count = CPU_SETSIZE; count <= (1 << 20); count *= 2) {
        cpu_set_t* set = CPU_ALLOC(count);
        if (set == nullptr)
            return {};
        const std::size_t size = CPU_ALLOC_SIZE(count);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) {
            std::vector<int> cpus;
            for (int cpu = 0; cpu < count; ++cpu)
                if (CPU_ISSET_S(cpu, size, set))
                    cpus.push_back(cpu);
            CPU_FREE(set);
            return cpus;
        }
        const int error = errno;
        CPU_FREE(set);
        if (error != EINVAL)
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
    cpu_set_t* set = CPU_ALLOC(processor.id + 1);
    if (set == nullptr)
        return false;
    const std::size_t size = CPU_ALLOC_SIZE(processor.id + 1);
    CPU_ZERO_S(size, set);
    CPU_SET_S(processor.id, size, set);
    const bool pinned = pthread_setaffinity_np(pthread_self(), size, set) == 0;
    CPU_FREE(set);
    return pinned;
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
