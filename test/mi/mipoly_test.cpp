// Polygon fill rules and coverage, rectangle outlines and segments through
// the GC's own operations.
#include <gtest/gtest.h>

#include <vector>

#include "linefixture.h"

namespace tarn::test {
namespace {

class PolyTest : public LineFixture {
  protected:
    void fill(int shape, std::vector<DDXPointRec> pts, int mode = CoordModeOrigin)
    {
        miFillPolygon(&draw, &gc, shape, mode, (int)pts.size(), pts.data());
    }
    int covered(int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                n += at(x, y) > 0;
        return n;
    }
};

TEST_F(PolyTest, SquareCoversPixelCentresInside)
{
    for (int shape : {Convex, Nonconvex, Complex}) {
        canvas.clear();
        fill(shape, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
        EXPECT_EQ(covered(0, 0, 10, 10), 100) << shape;
        EXPECT_EQ(covered(-5, -5, 20, 20), 100) << shape;
        EXPECT_EQ(canvas.maxCount(), 1);
    }
}

TEST_F(PolyTest, AdjacentPolygonsCoverTheirSharedEdgeOnce)
{
    // Two triangles sharing a diagonal, then two quadrilaterals sharing a
    // sloped edge: together they cover the union exactly once.
    for (int shape : {Convex, Complex}) {
        canvas.clear();
        fill(shape, {{0, 0}, {20, 0}, {0, 20}});
        fill(shape, {{20, 0}, {20, 20}, {0, 20}});
        EXPECT_EQ(covered(0, 0, 20, 20), 400) << shape;
        EXPECT_EQ(covered(-5, -5, 30, 30), 400) << shape;
        EXPECT_EQ(canvas.maxCount(), 1) << shape;

        canvas.clear();
        fill(shape, {{0, 0}, {13, 0}, {7, 17}, {0, 17}});
        fill(shape, {{13, 0}, {25, 0}, {25, 17}, {7, 17}});
        EXPECT_EQ(covered(-5, -5, 30, 30), 25 * 17) << shape;
        EXPECT_EQ(canvas.maxCount(), 1) << shape;
    }
}

TEST_F(PolyTest, FillRulesOnSelfIntersectingShapes)
{
    // A five-pointed star in one outline: its centre is wound twice.
    std::vector<DDXPointRec> star = {{30, 0}, {48, 55}, {1, 21}, {59, 21}, {12, 55}};
    gc.fillRule = EvenOddRule;
    fill(Complex, star);
    EXPECT_EQ(at(30, 30), 0);
    EXPECT_EQ(at(30, 5), 1);
    EXPECT_EQ(at(10, 23), 1);
    int evenOdd = covered(0, 0, 60, 60);
    canvas.clear();
    gc.fillRule = WindingRule;
    fill(Complex, star);
    EXPECT_EQ(at(30, 30), 1);
    EXPECT_EQ(at(30, 5), 1);
    EXPECT_GT(covered(0, 0, 60, 60), evenOdd);
    EXPECT_EQ(canvas.maxCount(), 1);

    // Two overlapping squares in one outline, the same way round: the
    // overlap is a hole for even-odd only. Wound opposite ways it is a
    // hole for both.
    std::vector<DDXPointRec> twice = {{0, 0},   {20, 0},  {20, 20}, {0, 20},  {0, 0},
                                      {10, 10}, {30, 10}, {30, 30}, {10, 30}, {10, 10}};
    std::vector<DDXPointRec> opposite = {{0, 0},   {20, 0},  {20, 20}, {0, 20},  {0, 0},
                                         {10, 10}, {10, 30}, {30, 30}, {30, 10}, {10, 10}};
    struct Case {
        std::vector<DDXPointRec> pts;
        int rule, centre;
    } cases[] = {{twice, EvenOddRule, 0},
                 {twice, WindingRule, 1},
                 {opposite, EvenOddRule, 0},
                 {opposite, WindingRule, 0}};
    for (const Case &c : cases) {
        canvas.clear();
        gc.fillRule = (unsigned)c.rule;
        fill(Complex, c.pts);
        EXPECT_EQ(at(15, 15), c.centre) << c.rule;
        EXPECT_EQ(at(5, 5), 1);
        EXPECT_EQ(at(25, 25), 1);
    }
}

TEST_F(PolyTest, ConvexChainTurningUpDrawsNothing)
{
    fill(Convex, {{0, 0}, {10, 10}, {20, 0}, {10, 20}});
    EXPECT_EQ(canvas.maxCount(), 0);
    fill(Complex, {{0, 0}, {10, 10}, {20, 0}, {10, 20}});
    EXPECT_GT(canvas.maxCount(), 0);
}

TEST_F(PolyTest, RelativePointsBecomeAbsoluteInPlace)
{
    std::vector<DDXPointRec> pts = {{2, 3}, {10, 0}, {0, 10}, {-10, 0}};
    miFillPolygon(&draw, &gc, Convex, CoordModePrevious, 4, pts.data());
    // Absolute, then moved to screen coordinates because the GC translates.
    EXPECT_EQ(pts[1].x, 12 + draw.x);
    EXPECT_EQ(pts[2].y, 13 + draw.y);
    EXPECT_EQ(pts[3].x, 2 + draw.x);
    EXPECT_EQ(covered(2, 3, 12, 13), 100);
    EXPECT_EQ(covered(-5, -5, 30, 30), 100);
}

TEST_F(PolyTest, RealVertexConvexFiller)
{
    SppPointRec pts[] = {{0.5, 0.5}, {10.5, 0.5}, {10.5, 10.5}, {0.5, 10.5}};
    miFillSppPoly(&draw, &gc, 4, pts, 0, 0, 0.0, 0.0);
    EXPECT_EQ(covered(-5, -5, 30, 30), 100);
    EXPECT_EQ(covered(1, 1, 11, 11), 100);
}

TEST_F(PolyTest, WideMitredRectanglesBecomeFilledRectangles)
{
    gc.lineWidth = 4;
    xRectangle rects[] = {{0, 0, 10, 10}, {40, 40, 0, 0}};
    miPolyRectangle(&draw, &gc, 2, rects);
    // (-2,-2,14,4), (-2,2,4,6), (8,2,4,6), (-2,8,14,4): a frame drawn once.
    EXPECT_EQ(covered(-10, -10, 30, 30), 14 * 14 - 6 * 6);
    EXPECT_EQ(covered(2, 2, 8, 8), 0);
    EXPECT_EQ(canvas.maxCount(), 1);
    ASSERT_EQ(canvas.polylines.size(), 1u);
    ASSERT_EQ(canvas.polylines[0].size(), 2u);
    EXPECT_EQ(canvas.polylines[0][0].x, 40);
    EXPECT_EQ(canvas.polylines[0][1].y, 40);

    // Too short for a hole: one rectangle.
    canvas.clear();
    xRectangle flat[] = {{0, 0, 10, 2}};
    miPolyRectangle(&draw, &gc, 1, flat);
    EXPECT_EQ(covered(-10, -10, 30, 30), 14 * 6);
}

TEST_F(PolyTest, OtherRectanglesAndSegmentsArePolylines)
{
    gc.lineWidth = 0;
    xRectangle rects[] = {{1, 2, 3, 4}, {32000, 10, 5000, 1}};
    miPolyRectangle(&draw, &gc, 2, rects);
    ASSERT_EQ(canvas.polylines.size(), 2u);
    std::vector<std::pair<int, int>> got;
    for (const DDXPointRec &p : canvas.polylines[0])
        got.push_back({p.x, p.y});
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{1, 2}, {4, 2}, {4, 6}, {1, 6}, {1, 2}}));
    EXPECT_EQ(canvas.polylines[1][1].x, 32767);

    canvas.clear();
    gc.lineWidth = 3;
    gc.joinStyle = JoinRound;
    miPolyRectangle(&draw, &gc, 1, rects);
    EXPECT_EQ(canvas.polylines.size(), 1u);

    canvas.clear();
    xSegment segs[] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    miPolySegment(&draw, &gc, 2, segs);
    ASSERT_EQ(canvas.polylines.size(), 2u);
    EXPECT_EQ(canvas.polylines[1][0].x, 5);
    EXPECT_EQ(canvas.polylines[1][1].y, 8);
}

}  // namespace
}  // namespace tarn::test
