// What the placement tests compare: the processor numbers chosen for a task's
// threads, in thread order.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/topology.h"

inline std::vector<int> placed_ids(const platform::cpu_topology& topology, int threads) {
    std::vector<int> ids;
    for (int index : platform::place_threads(topology, threads))
        ids.push_back(topology.processors.at(static_cast<std::size_t>(index)).id);
    return ids;
}
