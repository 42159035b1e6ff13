// RECORD's member sets: the representation each set of intervals gets, its
// membership tests and its walk, in own and caller memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "set.h"

namespace {

using Intervals = std::vector<RecordSetInterval>;

Intervals Walk(RecordSetPtr s)
{
    Intervals out;
    RecordSetInterval iv;
    for (RecordSetIteratePtr it = nullptr; (it = RecordIterateSet(s, it, &iv));)
        out.push_back(iv);
    return out;
}

struct SetCase {
    const char *name;
    Intervals in;
    bool bitVector;
    Intervals walk;  // what iteration gives back
};

const SetCase kCases[] = {
    {"single small interval", {{5, 5}}, false, {{5, 5}}},
    {"two small intervals", {{5, 5}, {9, 9}}, true, {{5, 5}, {9, 9}}},
    {"16-bit interval", {{300, 310}}, false, {{300, 310}}},
    {"everything", {{0, 65535}}, false, {{0, 65535}}},
    {"touching intervals merge", {{4, 6}, {1, 3}, {300, 301}}, false, {{1, 6}, {300, 301}}},
    {"separate intervals stay", {{1, 3}, {5, 6}, {300, 300}}, false, {{1, 3}, {5, 6}, {300, 300}}},
    {"overlap and containment",
     {{10, 20}, {1, 30}, {15, 40}, {500, 500}},
     false,
     {{1, 40}, {500, 500}}},
    {"one word", {{0, 63}, {10, 11}}, true, {{0, 63}}},
    {"across a word boundary", {{63, 64}, {1, 1}}, true, {{1, 1}, {63, 64}}},
    {"up to 255", {{0, 0}, {255, 255}}, true, {{0, 0}, {255, 255}}},
    {"bit vector reaching its last member", {{128, 255}, {2, 3}}, true, {{2, 3}, {128, 255}}},
    {"dense 16-bit members",
     {{1, 1}, {3, 3}, {5, 5}, {7, 7}, {9, 9}, {11, 11}, {13, 13}, {15, 15}, {17, 17}, {300, 300}},
     false,
     {{1, 1}, {3, 3}, {5, 5}, {7, 7}, {9, 9}, {11, 11}, {13, 13}, {15, 15}, {17, 17}, {300, 300}}},
    {"nothing", {}, false, {}},
};

bool InIntervals(const Intervals &v, int m)
{
    for (const auto &iv : v)
        if (m >= iv.first && m <= iv.last)
            return true;
    return false;
}

void Check(const SetCase &c, RecordSetPtr s)
{
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(RecordSetIsBitVector(s), c.bitVector) << c.name;
    const Intervals walk = Walk(s);
    ASSERT_EQ(walk.size(), c.walk.size()) << c.name;
    for (size_t i = 0; i < walk.size(); i++) {
        EXPECT_EQ(walk[i].first, c.walk[i].first) << c.name << " #" << i;
        EXPECT_EQ(walk[i].last, c.walk[i].last) << c.name << " #" << i;
    }
    for (int m = -1; m <= 65536; m++)
        ASSERT_EQ(RecordIsMemberOfSet(s, m) != 0, InIntervals(c.in, m)) << c.name << " " << m;
}

TEST(RecordSet, OwnMemory)
{
    for (const SetCase &c : kCases) {
        RecordSetPtr s = RecordCreateSet(c.in.data(), (int)c.in.size(), nullptr, 0);
        Check(c, s);
        if (s)
            RecordDestroySet(s);
    }
}

TEST(RecordSet, CallerMemoryAtTheLimits)
{
    for (const SetCase &c : kCases) {
        int align = 0;
        const int size = RecordSetMemoryRequirements(c.in.data(), (int)c.in.size(), &align);
        ASSERT_EQ(align, 8);
        // Dirty memory: the builder clears what it needs.
        std::vector<uint64_t> block((size + 8) / 8 + 1, ~(uint64_t)0);
        char *mem = reinterpret_cast<char *>(block.data());
        EXPECT_EQ(RecordCreateSet(c.in.data(), (int)c.in.size(), mem, size - 1), nullptr) << c.name;
        EXPECT_EQ(RecordCreateSet(c.in.data(), (int)c.in.size(), mem + 4, size + 4), nullptr)
            << c.name;
        RecordSetPtr s = RecordCreateSet(c.in.data(), (int)c.in.size(), mem, size);
        EXPECT_EQ((void *)s, (void *)mem) << c.name;
        Check(c, s);
        RecordDestroySet(s);  // does nothing: the block is the caller's
    }
}

}  // namespace
