// Zero-width line clipping against a reference rasteriser built from the
// line's definition (nearest pixel on the minor axis, ties by the octant's
// bias bit), and dash stepping.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "mi/miline.h"

namespace tarn::test {
namespace {

struct Pt {
    int x, y;
    bool operator==(const Pt &) const = default;
};

int octantOf(int x1, int y1, int x2, int y2)
{
    int adx = std::abs(x2 - x1), ady = std::abs(y2 - y1);
    int oct = 0;
    if (x2 < x1)
        oct |= XDECREASING;
    if (y2 < y1)
        oct |= YDECREASING;
    if (adx <= ady)
        oct |= YMAJOR;
    return oct;
}

// The pixels of the line from its start to its end, in order: along the
// major axis every step; the minor coordinate is the nearest integer to the
// exact line, and a tie takes the axial (nearer the start) pixel when the
// bias bit of the octant is set, the diagonal one otherwise.
std::vector<Pt> reference(int x1, int y1, int x2, int y2, unsigned bias)
{
    int adx = std::abs(x2 - x1), ady = std::abs(y2 - y1);
    int sx = x2 < x1 ? -1 : 1, sy = y2 < y1 ? -1 : 1;
    int b = (bias >> octantOf(x1, y1, x2, y2)) & 1;
    bool xmajor = adx > ady;
    int len = xmajor ? adx : ady, minorLen = xmajor ? ady : adx;
    std::vector<Pt> out;
    for (int i = 0; i <= len; i++) {
        // minor = i * minorLen / len rounded; twice the remainder tells ties.
        int n = 0;
        if (len) {
            long num = 2L * i * minorLen;
            n = (int)(num / (2L * len));
            long rem = num - 2L * len * n;  // in [0, 2len)
            if (rem > len || (rem == len && !b))
                n++;
        }
        out.push_back(xmajor ? Pt{x1 + sx * i, y1 + sy * n} : Pt{x1 + sx * n, y1 + sy * i});
    }
    return out;
}

TEST(ZeroClipLine, SpecExamples)
{
    int x1 = -10, y1 = 5, x2 = 20, y2 = 5, c1 = 0, c2 = 0;
    int oc1 = miOutcode(x1, y1, 0, 0, 9, 9), oc2 = miOutcode(x2, y2, 0, 0, 9, 9);
    EXPECT_EQ(miZeroClipLine(0, 0, 9, 9, &x1, &y1, &x2, &y2, 30, 0, &c1, &c2, 0, 0, oc1, oc2), 1);
    EXPECT_EQ((Pt{x1, y1}), (Pt{0, 5}));
    EXPECT_EQ((Pt{x2, y2}), (Pt{9, 5}));
    EXPECT_EQ(c1, OUT_LEFT);
    EXPECT_EQ(c2, OUT_RIGHT);

    x1 = -10, y1 = 2, x2 = -3, y2 = 8;
    oc1 = miOutcode(x1, y1, 0, 0, 9, 9), oc2 = miOutcode(x2, y2, 0, 0, 9, 9);
    EXPECT_EQ(miZeroClipLine(0, 0, 9, 9, &x1, &y1, &x2, &y2, 7, 6, &c1, &c2, 0, 0, oc1, oc2), -1);
    EXPECT_EQ((Pt{x1, y1}), (Pt{-10, 2}));
    EXPECT_EQ((Pt{x2, y2}), (Pt{-3, 8}));

    x1 = 0, y1 = 0, x2 = 4, y2 = 2;
    oc1 = miOutcode(x1, y1, 2, 0, 9, 9), oc2 = miOutcode(x2, y2, 2, 0, 9, 9);
    EXPECT_EQ(miZeroClipLine(2, 0, 9, 9, &x1, &y1, &x2, &y2, 4, 2, &c1, &c2, 0, 0, oc1, oc2), 1);
    EXPECT_EQ((Pt{x1, y1}), (Pt{2, 1}));
}

// Every line between points of a grid around a box, in all octants and with
// every bias, clipped: the new ends are the first and last pixels of the
// whole line that lie in the box, or -1 when none does.
TEST(ZeroClipLine, ClippedEndsAreTheLinesOwnPixels)
{
    const int xmin = 3, ymin = 2, xmax = 9, ymax = 7;
    int checked = 0;
    for (unsigned bias : {0u, 0xffu, 216u, 0x5au}) {
        for (int x1 = -4; x1 <= 15; x1 += 1)
            for (int y1 = -4; y1 <= 13; y1 += 2)
                for (int x2 = -5; x2 <= 16; x2 += 3)
                    for (int y2 = -5; y2 <= 14; y2 += 1) {
                        std::vector<Pt> px = reference(x1, y1, x2, y2, bias);
                        std::vector<Pt> in;
                        for (Pt p : px)
                            if (p.x >= xmin && p.x <= xmax && p.y >= ymin && p.y <= ymax)
                                in.push_back(p);
                        int oc1 = miOutcode(x1, y1, xmin, ymin, xmax, ymax);
                        int oc2 = miOutcode(x2, y2, xmin, ymin, xmax, ymax);
                        if (!oc1 && !oc2)
                            continue;
                        int nx1 = x1, ny1 = y1, nx2 = x2, ny2 = y2, c1 = 0, c2 = 0;
                        int r = miZeroClipLine(xmin, ymin, xmax, ymax, &nx1, &ny1, &nx2, &ny2,
                                               std::abs(x2 - x1), std::abs(y2 - y1), &c1, &c2,
                                               octantOf(x1, y1, x2, y2), bias, oc1, oc2);
                        SCOPED_TRACE(testing::Message() << "line " << x1 << "," << y1 << " - " << x2
                                                        << "," << y2 << " bias " << bias);
                        if (in.empty()) {
                            ASSERT_EQ(r, -1);
                            continue;
                        }
                        ASSERT_EQ(r, 1);
                        ASSERT_EQ((Pt{nx1, ny1}), in.front());
                        ASSERT_EQ((Pt{nx2, ny2}), in.back());
                        ASSERT_EQ(c1 != 0, !(in.front() == px.front()));
                        ASSERT_EQ(c2 != 0, !(in.back() == px.back()));
                        checked++;
                    }
    }
    EXPECT_GT(checked, 1000);
}

TEST(ZeroClipLine, FarEndIsUsedForDistantStarts)
{
    // The start lies 40000 pixels left of the box; the piece inside is
    // still the line's own.
    int x1 = -40000, y1 = 0, x2 = 20, y2 = 10;
    std::vector<Pt> px = reference(x1, y1, x2, y2, 0);
    std::vector<Pt> in;
    for (Pt p : px)
        if (p.x >= 0 && p.x <= 9 && p.y >= 0 && p.y <= 20)
            in.push_back(p);
    ASSERT_FALSE(in.empty());
    int c1, c2;
    int oc1 = miOutcode(x1, y1, 0, 0, 9, 20), oc2 = miOutcode(x2, y2, 0, 0, 9, 20);
    ASSERT_EQ(miZeroClipLine(0, 0, 9, 20, &x1, &y1, &x2, &y2, 40020, 10, &c1, &c2, 0, 0, oc1, oc2),
              1);
    EXPECT_EQ((Pt{x1, y1}), in.front());
    EXPECT_EQ((Pt{x2, y2}), in.back());
}

TEST(StepDash, AdvancesThroughTheList)
{
    unsigned char dash[] = {4, 2};
    struct Case {
        int dist, index, offset;
    } cases[] = {{2, 0, 3}, {3, 1, 0}, {15, 1, 0}, {4, 1, 1}, {0, 0, 1}};
    for (const Case &c : cases) {
        int index = 0, offset = 1;
        miStepDash(c.dist, &index, dash, 2, &offset);
        EXPECT_EQ(index, c.index) << c.dist;
        EXPECT_EQ(offset, c.offset) << c.dist;
    }
}

}  // namespace
}  // namespace tarn::test
