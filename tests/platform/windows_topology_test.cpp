// The reader of GetLogicalProcessorInformationEx's buffer, fed with buffers
// laid out as Windows lays them out for machines unlike the test machine.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/topology.h"
#include "tests/platform/placed_ids.h"

namespace {

// Appends records in the layout the system returns: a header (Relationship,
// Size) and the relationship's body, each record padded to 8 bytes.
struct info_buffer {
    std::vector<unsigned char> bytes;

    void add(LOGICAL_PROCESSOR_RELATIONSHIP relationship, const std::vector<unsigned char>& body) {
        const std::size_t header = offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Processor);
        const DWORD size = static_cast<DWORD>((header + body.size() + 7) / 8 * 8);
        const std::size_t at = bytes.size();
        bytes.resize(at + size);
        DWORD rel = relationship;
        std::memcpy(&bytes[at], &rel, sizeof rel);
        std::memcpy(&bytes[at + sizeof rel], &size, sizeof size);
        std::memcpy(&bytes[at + header], body.data(), body.size());
    }

    // A RelationProcessorCore or RelationProcessorPackage record.
    void processors(LOGICAL_PROCESSOR_RELATIONSHIP relationship, BYTE efficiency_class,
                    const std::vector<GROUP_AFFINITY>& masks) {
        std::vector<unsigned char> body(offsetof(PROCESSOR_RELATIONSHIP, GroupMask) +
                                        masks.size() * sizeof(GROUP_AFFINITY));
        body[0] = masks.size() == 1 && __builtin_popcountll(masks[0].Mask) > 1 ? LTP_PC_SMT : 0;
        body[1] = efficiency_class;  // EfficiencyClass
        const WORD count = static_cast<WORD>(masks.size());
        std::memcpy(&body[offsetof(PROCESSOR_RELATIONSHIP, GroupCount)], &count, sizeof count);
        std::memcpy(&body[offsetof(PROCESSOR_RELATIONSHIP, GroupMask)], masks.data(),
                    masks.size() * sizeof(GROUP_AFFINITY));
        add(relationship, body);
    }

    void core(WORD group, KAFFINITY mask, BYTE efficiency_class = 0) {
        processors(RelationProcessorCore, efficiency_class, {affinity(group, mask)});
    }

    // A record the reader has no use for, which it must step over.
    void cache(WORD group, KAFFINITY mask) {
        CACHE_RELATIONSHIP cache{};
        cache.Level = 2;
        cache.CacheSize = 1 << 20;
        cache.GroupMask = affinity(group, mask);
        std::vector<unsigned char> body(sizeof cache);
        std::memcpy(body.data(), &cache, sizeof cache);
        add(RelationCache, body);
    }

    static GROUP_AFFINITY affinity(WORD group, KAFFINITY mask) {
        GROUP_AFFINITY a{};
        a.Group = group;
        a.Mask = mask;
        return a;
    }
};

constexpr KAFFINITY ALL_64 = ~static_cast<KAFFINITY>(0);

// Two packages of 32 cores with two threads each, one processor group per
// package, as a 2 x 64-thread workstation reports itself.
info_buffer two_groups() {
    info_buffer b;
    for (WORD group = 0; group < 2; ++group) {
        b.processors(RelationProcessorPackage, 0, {info_buffer::affinity(group, ALL_64)});
        for (int core = 0; core < 32; ++core) {
            b.core(group, static_cast<KAFFINITY>(3) << (2 * core));
            b.cache(group, static_cast<KAFFINITY>(3) << (2 * core));
        }
    }
    return b;
}

// Eight performance cores with two threads (EfficiencyClass 1) on 0-15 and
// eight efficiency cores (class 0) on 16-23, in one package.
info_buffer hybrid() {
    info_buffer b;
    for (int core = 0; core < 8; ++core)
        b.core(0, static_cast<KAFFINITY>(3) << (2 * core), 1);
    for (int core = 0; core < 8; ++core)
        b.core(0, static_cast<KAFFINITY>(1) << (16 + core), 0);
    b.processors(RelationProcessorPackage, 0, {info_buffer::affinity(0, 0xFFFFFF)});
    return b;
}

TEST(ProcessorInformation, TwoGroupsOf64) {
    auto b = two_groups();
    auto t = platform::parse_processor_information(b.bytes.data(), b.bytes.size());
    ASSERT_TRUE(t.known);
    ASSERT_EQ(t.processors.size(), 128u);
    for (const auto& p : t.processors) {
        SCOPED_TRACE(p.id);
        EXPECT_EQ(p.group, p.id / 64);
        EXPECT_EQ(p.number, p.id % 64);
        EXPECT_EQ(p.package, p.group);
        EXPECT_EQ(p.core, p.id / 2);
        EXPECT_EQ(p.efficiency_class, 0);
    }
    // One thread on each of the 64 cores, group 0's before group 1's, and
    // then the siblings.
    std::vector<int> expected;
    for (int id = 0; id < 128; id += 2)
        expected.push_back(id);
    expected.push_back(1);
    expected.push_back(3);
    EXPECT_EQ(placed_ids(t, 66), expected);
    EXPECT_EQ(placed_ids(t, 1), std::vector<int>{0});
}

TEST(ProcessorInformation, HybridRanksByEfficiencyClass) {
    auto b = hybrid();
    auto t = platform::parse_processor_information(b.bytes.data(), b.bytes.size());
    ASSERT_TRUE(t.known);
    ASSERT_EQ(t.processors.size(), 24u);
    for (const auto& p : t.processors) {
        SCOPED_TRACE(p.id);
        EXPECT_EQ(p.efficiency_class, p.id < 16 ? 1 : 0);
        EXPECT_EQ(p.package, 0);
        EXPECT_EQ(p.core, p.id < 16 ? p.id / 2 : p.id - 8);
    }
    EXPECT_EQ(placed_ids(t, 1), std::vector<int>{0});
    EXPECT_EQ(placed_ids(t, 12), (std::vector<int>{0, 2, 4, 6, 8, 10, 12, 14, 16, 17, 18, 19}));
    EXPECT_EQ(placed_ids(t, 25), (std::vector<int>{0,  2,  4,  6, 8, 10, 12, 14, 16, 17, 18, 19, 20,
                                                   21, 22, 23, 1, 3, 5,  7,  9,  11, 13, 15, 0}));
}

TEST(ProcessorInformation, MalformedBuffersAreNotTrusted) {
    auto whole = hybrid();
    struct row {
        const char* why;
        std::vector<unsigned char> bytes;
    };
    std::vector<row> rows;
    rows.push_back({"empty", {}});
    rows.push_back({"cut inside a record",
                    {whole.bytes.begin(), whole.bytes.begin() + whole.bytes.size() / 2 + 4}});
    rows.push_back({"cut inside a header", {whole.bytes.begin(), whole.bytes.begin() + 4}});
    {
        auto b = whole.bytes;
        const DWORD zero = 0;  // would never advance
        std::memcpy(&b[4], &zero, sizeof zero);
        rows.push_back({"a record of size 0", b});
    }
    {
        auto b = whole.bytes;
        const WORD many = 200;  // more group masks than the record holds
        std::memcpy(&b[8 + offsetof(PROCESSOR_RELATIONSHIP, GroupCount)], &many, sizeof many);
        rows.push_back({"a group count past the record", b});
    }
    {
        info_buffer b;
        b.cache(0, 0xFF);
        rows.push_back({"no processor records", b.bytes});
    }
    {
        info_buffer b;
        b.core(0, 3);
        b.core(0, 2);
        rows.push_back({"one processor in two cores", b.bytes});
    }
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        auto t = platform::parse_processor_information(r.bytes.data(), r.bytes.size());
        EXPECT_FALSE(t.known);
        EXPECT_TRUE(t.processors.empty());
    }
}

}  // namespace
