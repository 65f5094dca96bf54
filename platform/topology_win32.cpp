// The live topology on Windows. A machine with more than 64 logical
// processors is split into processor groups; GetLogicalProcessorInformationEx
// describes every group, and SetThreadGroupAffinity can move a thread into any
// of them, so the workers can use the whole machine.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <utility>

#include "platform/topology.h"

namespace platform {

namespace {

// The record header (Relationship, Size) and the fixed part of a processor
// record, before its GROUP_AFFINITY array.
constexpr std::size_t RECORD_HEADER = offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Processor);
constexpr std::size_t PROCESSOR_FIXED = offsetof(PROCESSOR_RELATIONSHIP, GroupMask);
// EfficiencyClass is the byte after Flags; older SDK headers still call it
// Reserved[0].
constexpr std::size_t EFFICIENCY_CLASS_OFFSET = 1;

// The (group, number) pairs of a processor record's group masks; false when
// the record is too short for what it claims to hold.
bool record_processors(const unsigned char* body, std::size_t size,
                       std::vector<std::pair<int, int>>& out) {
    if (size < PROCESSOR_FIXED)
        return false;
    WORD count = 0;
    std::memcpy(&count, body + offsetof(PROCESSOR_RELATIONSHIP, GroupCount), sizeof count);
    if ((size - PROCESSOR_FIXED) / sizeof(GROUP_AFFINITY) < count)
        return false;
    for (WORD i = 0; i < count; ++i) {
        GROUP_AFFINITY affinity;
        std::memcpy(&affinity, body + PROCESSOR_FIXED + i * sizeof(GROUP_AFFINITY),
                    sizeof affinity);
        for (int bit = 0; bit < 64; ++bit)
            if ((static_cast<unsigned long long>(affinity.Mask) >> bit) & 1u)
                out.emplace_back(affinity.Group, bit);
    }
    return true;
}

// The processor group of a process confined to one, or -1. Where
// GetProcessGroupAffinity is missing (Wine), the calling thread's group, which
// is the process's own until a thread is moved.
int process_group() {
    USHORT count = 1;
    USHORT group = 0;
    if (GetProcessGroupAffinity(GetCurrentProcess(), &count, &group))
        return count == 1 ? group : -1;
    if (GetLastError() == ERROR_INSUFFICIENT_BUFFER)
        return -1;  // more than one group
    GROUP_AFFINITY affinity{};
    if (GetThreadGroupAffinity(GetCurrentThread(), &affinity))
        return affinity.Group;
    return -1;
}

}  // namespace

cpu_topology parse_processor_information(const void* buffer, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    cpu_topology result;
    std::map<std::pair<int, int>, int> package_of;
    int cores = 0;
    int packages = 0;
    for (std::size_t offset = 0; offset < size;) {
        if (bytes == nullptr || size - offset < RECORD_HEADER)
            return {};
        DWORD relationship = 0;
        DWORD record_size = 0;
        std::memcpy(&relationship, bytes + offset, sizeof relationship);
        std::memcpy(&record_size, bytes + offset + sizeof relationship, sizeof record_size);
        if (record_size < RECORD_HEADER || record_size > size - offset)
            return {};
        const unsigned char* body = bytes + offset + RECORD_HEADER;
        const std::size_t body_size = record_size - RECORD_HEADER;
        if (relationship == RelationProcessorCore || relationship == RelationProcessorPackage) {
            std::vector<std::pair<int, int>> members;
            if (!record_processors(body, body_size, members))
                return {};
            if (relationship == RelationProcessorCore) {
                const int efficiency = body[EFFICIENCY_CLASS_OFFSET];
                for (auto [group, number] : members)
                    result.processors.push_back(
                        {group * 64 + number, group, number, 0, cores, efficiency});
                ++cores;
            } else {
                for (auto member : members)
                    package_of[member] = packages;
                ++packages;
            }
        }
        offset += record_size;
    }
    if (result.processors.empty())
        return {};
    for (auto& p : result.processors) {
        auto it = package_of.find({p.group, p.number});
        p.package = it == package_of.end() ? 0 : it->second;
    }
    std::sort(result.processors.begin(), result.processors.end(),
              [](const auto& a, const auto& b) { return a.id < b.id; });
    for (std::size_t i = 1; i < result.processors.size(); ++i)
        if (result.processors[i].id == result.processors[i - 1].id)
            return {};  // one processor in two cores: not a buffer to trust
    result.known = true;
    return result;
}

cpu_topology read_topology() {
    std::vector<unsigned char> buffer;
    DWORD length = 0;
    GetLogicalProcessorInformationEx(RelationAll, nullptr, &length);
    cpu_topology result;
    // The size can grow between the two calls (a processor brought online).
    for (int attempt = 0; attempt < 3 && !result.known; ++attempt) {
        if (length == 0)
            return {};
        buffer.resize(length);
        auto* info = reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(buffer.data());
        if (GetLogicalProcessorInformationEx(RelationAll, info, &length)) {
            result = parse_processor_information(buffer.data(), length);
            break;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return {};
    }
    if (!result.known)
        return {};

    // A process started with a narrowed affinity (start /affinity, a job
    // object) keeps to it. Unrestricted, its mask equals the system's; a
    // process already spread over several groups gets zero masks. The mask
    // is that of the process's one group.
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) &&
        process_mask != 0 && process_mask != system_mask) {
        const int group = process_group();
        if (group < 0)
            return result;
        std::erase_if(result.processors, [&](const logical_processor& p) {
            return p.group != group ||
                   ((static_cast<unsigned long long>(process_mask) >> p.number) & 1u) == 0;
        });
        if (result.processors.empty())
            return {};
    }
    return result;
}

bool pin_current_thread(const logical_processor& processor) {
    if (processor.group < 0 || processor.number < 0 || processor.number >= 64)
        return false;
    GROUP_AFFINITY affinity{};
    affinity.Mask = static_cast<KAFFINITY>(1) << processor.number;
    affinity.Group = static_cast<WORD>(processor.group);
    return SetThreadGroupAffinity(GetCurrentThread(), &affinity, nullptr) != 0;
}

}  // namespace platform
