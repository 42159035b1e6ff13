// Span groups: merging on fill, cutting one group's pixels out of another,
// single batches passed through, empty groups drawing nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "linefixture.h"
#include "mi/mispans.h"

namespace tarn::test {
namespace {

struct Span {
    int x, y, w;
    bool operator==(const Span &) const = default;
};

std::vector<std::vector<Span>> calls;

void recordSpans(DrawablePtr, GCPtr, int n, DDXPointPtr pts, int *widths, int sorted)
{
    EXPECT_TRUE(sorted);
    std::vector<Span> v;
    for (int i = 0; i < n; i++)
        v.push_back({pts[i].x, pts[i].y, widths[i]});
    calls.push_back(v);
}

Spans batch(std::initializer_list<Span> spans)
{
    Spans s;
    s.count = (int)spans.size();
    s.points = (DDXPointPtr)malloc(sizeof(DDXPointRec) * s.count);
    s.widths = (int *)malloc(sizeof(int) * s.count);
    int i = 0;
    for (const Span &sp : spans) {
        s.points[i].x = (short)sp.x;
        s.points[i].y = (short)sp.y;
        s.widths[i++] = sp.w;
    }
    return s;
}

class SpanGroupTest : public LineFixture {
  protected:
    SpanGroup a{}, b{};
    void SetUp() override
    {
        LineFixture::SetUp();
        ops.FillSpans = recordSpans;
        calls.clear();
        miInitSpanGroup(&a);
        miInitSpanGroup(&b);
    }
    void TearDown() override
    {
        // The fill releases the batches still held.
        miFillUniqueSpanGroup(&draw, &gc, &a);
        miFillUniqueSpanGroup(&draw, &gc, &b);
        miFreeSpanGroup(&a);
        miFreeSpanGroup(&b);
        LineFixture::TearDown();
    }
    void append(SpanGroup *g, SpanGroup *other, std::initializer_list<Span> spans)
    {
        Spans s = batch(spans);
        miAppendSpans(g, other, &s);
    }
};

TEST_F(SpanGroupTest, BatchesOfOneRowMergeIntoRuns)
{
    struct Case {
        std::vector<Span> first, second, expected;
    } cases[] = {
        {{{0, 5, 10}}, {{10, 5, 5}}, {{0, 5, 15}}},            // touching
        {{{0, 5, 10}}, {{3, 5, 2}}, {{0, 5, 10}}},             // inside
        {{{20, 5, 3}}, {{0, 5, 4}}, {{0, 5, 4}, {20, 5, 3}}},  // apart, sorted by x
        {{{0, 4, 2}, {0, 6, 2}}, {{1, 5, 1}}, {{0, 4, 2}, {1, 5, 1}, {0, 6, 2}}},  // rows in order
    };
    for (const Case &c : cases) {
        calls.clear();
        auto make = [](const std::vector<Span> &v) {
            Spans s;
            s.count = (int)v.size();
            s.points = (DDXPointPtr)malloc(sizeof(DDXPointRec) * s.count);
            s.widths = (int *)malloc(sizeof(int) * s.count);
            for (int i = 0; i < s.count; i++) {
                s.points[i] = {(short)v[i].x, (short)v[i].y};
                s.widths[i] = v[i].w;
            }
            return s;
        };
        Spans s1 = make(c.first);
        Spans s2 = make(c.second);
        miAppendSpans(&a, nullptr, &s1);
        miAppendSpans(&a, nullptr, &s2);
        miFillUniqueSpanGroup(&draw, &gc, &a);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], c.expected);
        EXPECT_EQ(a.count, 0);
        EXPECT_EQ(a.ymin, 32767);
        EXPECT_EQ(a.ymax, -32768);
    }
}

TEST_F(SpanGroupTest, ManySpansOnOneRowAreSortedAndMerged)
{
    // More than eight spans in a bucket take the partitioning sort.
    std::vector<Span> expect;
    for (int i = 0; i < 40; i++) {
        int x = (i * 37) % 40 * 3;  // a permutation of 0, 3, ..., 117
        append(&a, nullptr, {{x, 9, 2}});
    }
    for (int i = 0; i < 40; i++)
        expect.push_back({i * 3, 9, 2});
    miFillUniqueSpanGroup(&draw, &gc, &a);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], expect);
}

TEST_F(SpanGroupTest, AppendingCutsThePixelsOutOfTheOtherGroup)
{
    append(&b, nullptr, {{0, 6, 1}, {0, 7, 10}, {0, 8, 1}});
    append(&a, &b, {{0, 5, 1}, {2, 7, 3}, {0, 9, 1}});
    miFillUniqueSpanGroup(&draw, &gc, &b);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<Span>{{0, 6, 1}, {0, 7, 2}, {5, 7, 5}, {0, 8, 1}}));

    // Covering, trimming from either side, and missing.
    calls.clear();
    append(&b, nullptr, {{0, 1, 4}, {0, 2, 6}, {4, 3, 6}, {0, 4, 3}});
    append(&a, &b, {{0, 0, 1}, {0, 1, 4}, {3, 2, 5}, {0, 3, 6}, {3, 4, 2}, {0, 5, 1}});
    miFillUniqueSpanGroup(&draw, &gc, &b);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<Span>{{0, 2, 3}, {6, 3, 4}, {0, 4, 3}}));
}

TEST_F(SpanGroupTest, SingleBatchPassesUnchangedAndEmptyGroupDrawsNothing)
{
    miFillUniqueSpanGroup(&draw, &gc, &a);
    EXPECT_TRUE(calls.empty());

    append(&a, nullptr, {{0, 3, 5}, {2, 3, 5}});
    miFillUniqueSpanGroup(&draw, &gc, &a);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<Span>{{0, 3, 5}, {2, 3, 5}}));

    // An empty batch is dropped.
    calls.clear();
    append(&a, nullptr, {});
    EXPECT_EQ(a.count, 0);
    miFillUniqueSpanGroup(&draw, &gc, &a);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace tarn::test
