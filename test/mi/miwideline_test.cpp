// Wide solid and dashed lines on a counting canvas: rectangles of straight
// segments, each pixel drawn once under raster operations that must not
// repeat, caps and joins, and dash patterns running across vertices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>
#include <vector>

#include "linefixture.h"

namespace tarn::test {
namespace {

class WideLineTest : public LineFixture {
  protected:
    void line(std::vector<DDXPointRec> pts, int mode = CoordModeOrigin)
    {
        if (gc.lineStyle == LineSolid)
            miWideLine(&draw, &gc, mode, (int)pts.size(), pts.data());
        else
            miWideDash(&draw, &gc, mode, (int)pts.size(), pts.data());
    }
    std::set<std::pair<int, int>> drawn() const
    {
        std::set<std::pair<int, int>> s;
        for (int y = -Canvas::Y0; y < Canvas::H - Canvas::Y0; y++)
            for (int x = -Canvas::X0; x < Canvas::W - Canvas::X0; x++)
                if (canvas.at(x, y))
                    s.insert({x - draw.x, y - draw.y});
        return s;
    }
    static std::set<std::pair<int, int>> rect(int x, int y, int w, int h)
    {
        std::set<std::pair<int, int>> s;
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++)
                s.insert({x + i, y + j});
        return s;
    }
};

TEST_F(WideLineTest, StraightSegmentsAreRectangles)
{
    struct Case {
        int lw, cap;
        DDXPointRec a, b;
        int x, y, w, h;
    } cases[] = {
        {4, CapButt, {10, 10}, {20, 10}, 10, 8, 10, 4},
        {4, CapProjecting, {10, 10}, {20, 10}, 8, 8, 14, 4},
        {4, CapButt, {20, 10}, {10, 10}, 10, 8, 10, 4},
        {3, CapButt, {5, 0}, {5, 10}, 4, 0, 3, 10},
        {3, CapProjecting, {5, 10}, {5, 0}, 4, -1, 3, 13},
        {5, CapNotLast, {0, 3}, {7, 3}, 0, 1, 7, 5},
    };
    for (const Case &c : cases) {
        canvas.clear();
        gc.lineWidth = (unsigned short)c.lw;
        gc.capStyle = (unsigned)c.cap;
        line({c.a, c.b});
        EXPECT_EQ(drawn(), rect(c.x, c.y, c.w, c.h)) << c.lw << " cap " << c.cap;
        EXPECT_EQ(canvas.maxCount(), 1);
    }
}

// A set of polylines in every join and cap style and a few widths: under
// GXxor the line is collected in span groups and covers exactly the pixels
// that GXcopy covers, each of them once.
TEST_F(WideLineTest, RepeatSensitiveRopsDrawEachPixelOnce)
{
    std::vector<std::vector<DDXPointRec>> lines = {
        {{10, 10}, {40, 12}, {20, 40}},
        {{10, 10}, {50, 10}, {50, 50}, {10, 50}, {10, 10}},  // closed
        {{30, 5}, {10, 45}, {50, 30}, {12, 8}},
        {{5, 30}, {60, 33}, {8, 36}},  // sharp turn: bevelled miter
        {{20, 20}, {20, 20}},          // one point
        {{10, 10}, {30, 30}, {30, 30}, {50, 10}},
    };
    int drawnCount = 0;
    for (int lw : {1, 2, 5, 8})
        for (int join : {JoinMiter, JoinRound, JoinBevel})
            for (int cap : {CapNotLast, CapButt, CapRound, CapProjecting})
                for (const auto &pts : lines) {
                    gc.lineWidth = (unsigned short)lw;
                    gc.joinStyle = (unsigned)join;
                    gc.capStyle = (unsigned)cap;
                    canvas.clear();
                    gc.alu = GXcopy;
                    line(pts);
                    Canvas copy = canvas;
                    canvas.clear();
                    gc.alu = GXxor;
                    line(pts);
                    SCOPED_TRACE(testing::Message() << "lw " << lw << " join " << join << " cap "
                                                    << cap << " first " << pts[1].x);
                    if (pts.size() >= 3 || cap == CapRound) {
                        EXPECT_LE(canvas.maxCount(), 1);
                    }
                    EXPECT_TRUE(canvas.sameCoverage(copy));
                    EXPECT_EQ(canvas.outside, 0);
                    drawnCount += canvas.maxCount() > 0;
                }
    EXPECT_GT(drawnCount, 250);
}

// Pictures of drawable pixels x 0..21, y 0..16, reviewed once by eye.
TEST_F(WideLineTest, JoinsAndCapsMatchReviewedPictures)
{
    struct Case {
        int lw, join, cap, style;
        std::vector<DDXPointRec> pts;
        const char *picture;
    } cases[] = {
        {6,
         JoinMiter,
         CapButt,
         LineSolid,
         {{3, 3}, {14, 3}, {14, 12}},
         "...##############.....\n"
         "...##############.....\n"
         "...##############.....\n"
         "...##############.....\n"
         "...##############.....\n"
         "...##############.....\n"
         "...........######.....\n"
         "...........######.....\n"
         "...........######.....\n"
         "...........######.....\n"
         "...........######.....\n"
         "...........######.....\n"
         "......................\n"},
        {6,
         JoinBevel,
         CapProjecting,
         LineSolid,
         {{3, 3}, {14, 3}, {14, 12}},
         "##############........\n"
         "###############.......\n"
         "################......\n"
         "#################.....\n"
         "#################.....\n"
         "#################.....\n"
         "...........######.....\n"
         "...........######.....\n"
         "...........######.....\n"
         "...........######.....\n"
         "...........######.....\n"
         "...........######.....\n"
         "...........######.....\n"
         "...........######.....\n"
         "...........######.....\n"
         "......................\n"},
        {5,
         JoinMiter,
         CapButt,
         LineSolid,
         {{2, 2}, {16, 9}, {3, 13}},
         "...#..................\n"
         "...###................\n"
         "..######..............\n"
         "..########............\n"
         ".###########..........\n"
         "...###########........\n"
         ".....###########......\n"
         ".......###########....\n"
         ".........###########..\n"
         "........##############\n"
         ".....#################\n"
         "...################...\n"
         "...############.......\n"
         "...#########..........\n"
         "....#####.............\n"
         "....##................\n"
         "......................\n"},
        {3,
         JoinMiter,
         CapButt,
         LineOnOffDash,
         {{1, 4}, {18, 4}, {18, 14}},
         "......................\n"
         "......................\n"
         "......................\n"
         ".#####..#####..#####..\n"
         ".#####..#####..#####..\n"
         ".#####..#####..#####..\n"
         "......................\n"
         "......................\n"
         ".................###..\n"
         ".................###..\n"
         ".................###..\n"
         ".................###..\n"
         ".................###..\n"
         "......................\n"},
    };
    for (const Case &c : cases) {
        canvas.clear();
        gc.lineWidth = (unsigned short)c.lw;
        gc.joinStyle = (unsigned)c.join;
        gc.capStyle = (unsigned)c.cap;
        gc.lineStyle = (unsigned)c.style;
        setDashes({5, 2});
        line(c.pts);
        std::string want = c.picture;
        int rows = (int)std::count(want.begin(), want.end(), '\n');
        std::string got = picture(0, 0, 22, rows);
        std::replace(got.begin(), got.end(), '2', '#');
        EXPECT_EQ(got, want) << "\n" << got;
    }
}

TEST_F(WideLineTest, OnePointPolylines)
{
    gc.lineWidth = 6;
    gc.capStyle = CapButt;
    line({{20, 20}});
    EXPECT_TRUE(drawn().empty());
    gc.capStyle = CapProjecting;
    line({{20, 20}, {20, 20}});
    EXPECT_EQ(drawn(), rect(17, 17, 6, 6));
    canvas.clear();
    gc.capStyle = CapRound;
    line({{20, 20}, {20, 20}});
    auto disc = drawn();
    // A disc of diameter 6 on an integer centre: rows of 1, 5, 5, 6, 5, 5.
    std::set<std::pair<int, int>> expect = rect(20, 17, 1, 1);
    for (auto r : {rect(18, 18, 5, 2), rect(17, 20, 6, 1), rect(18, 21, 5, 2)})
        expect.insert(r.begin(), r.end());
    EXPECT_EQ(disc, expect);
}

TEST_F(WideLineTest, ClosedPolylineHasNoCaps)
{
    gc.lineWidth = 6;
    std::vector<DDXPointRec> tri = {{10, 10}, {40, 14}, {20, 40}, {10, 10}};
    gc.capStyle = CapButt;
    line(tri);
    auto butt = drawn();
    canvas.clear();
    gc.capStyle = CapProjecting;
    line(tri);
    EXPECT_EQ(drawn(), butt);
    canvas.clear();
    gc.capStyle = CapRound;
    line(tri);
    EXPECT_EQ(drawn(), butt);
    // The same outline given relative to the previous point.
    canvas.clear();
    gc.capStyle = CapButt;
    line({{10, 10}, {30, 4}, {-20, 26}, {-10, -30}}, CoordModePrevious);
    EXPECT_EQ(drawn(), butt);
}

TEST_F(WideLineTest, MiterLimitBevelsSharpJoins)
{
    gc.lineWidth = 4;
    // Nearly reversing: a miter would reach far beyond the vertex.
    std::vector<DDXPointRec> sharp = {{5, 20}, {60, 22}, {5, 24}};
    gc.joinStyle = JoinMiter;
    line(sharp);
    auto miter = drawn();
    canvas.clear();
    gc.joinStyle = JoinBevel;
    line(sharp);
    EXPECT_EQ(drawn(), miter);
    for (auto [x, y] : miter)
        EXPECT_LE(x, 63);
    // A right angle keeps its square corner.
    canvas.clear();
    gc.joinStyle = JoinMiter;
    line({{10, 10}, {30, 10}, {30, 30}});
    auto d = drawn();
    EXPECT_TRUE(d.count({31, 8}));
    canvas.clear();
    gc.joinStyle = JoinBevel;
    line({{10, 10}, {30, 10}, {30, 30}});
    EXPECT_FALSE(drawn().count({31, 8}));
}

// ---- dashes -------------------------------------------------------------------------

// Parity of the dash at distance d along the line (the pixel covering
// [d, d + 1)), for a dash list and offset.
bool evenDashAt(const std::vector<int> &dashes, int offset, int d)
{
    int total = 0;
    for (int v : dashes)
        total += v;
    int pos = (d + offset) % total;
    for (size_t i = 0;; i++) {
        if (pos < dashes[i % dashes.size()])
            return i % 2 == 0;
        pos -= dashes[i % dashes.size()];
    }
}

TEST_F(WideLineTest, OnOffDashPieces)
{
    gc.lineWidth = 2;
    gc.lineStyle = LineOnOffDash;
    for (int offset : {0, 2, 5}) {
        canvas.clear();
        setDashes({4, 4}, offset);
        line({{0, 10}, {20, 10}});
        for (int x = 0; x < 22; x++) {
            bool on = x < 20 && evenDashAt({4, 4}, offset, x);
            EXPECT_EQ(at(x, 9) == 1, on) << "offset " << offset << " x " << x;
            EXPECT_EQ(at(x, 10) == 1, on) << "offset " << offset << " x " << x;
            EXPECT_EQ(at(x, 8) + at(x, 11), 0);
        }
    }
}

TEST_F(WideLineTest, DashesContinueAcrossVertices)
{
    // An odd list as the GC stores it (repeated once), an offset, and both
    // dash styles: along both legs of the polyline the pixels follow one
    // pattern measured from the start.
    std::vector<int> list = {3, 4, 5, 3, 4, 5};
    for (int style : {LineOnOffDash, LineDoubleDash}) {
        for (int offset : {0, 1, 6}) {
            canvas.clear();
            gc.lineWidth = 2;
            gc.lineStyle = (unsigned)style;
            gc.capStyle = CapButt;
            setDashes({3, 4, 5, 3, 4, 5}, offset);
            line({{0, 10}, {20, 10}, {20, 40}});
            SCOPED_TRACE(testing::Message() << "style " << style << " offset " << offset);
            for (int x = 0; x < 18; x++) {
                bool even = evenDashAt(list, offset, x);
                for (int y : {9, 10}) {
                    if (even) {
                        EXPECT_EQ(colorAt(x, y), gc.fgPixel) << x;
                    } else if (style == LineDoubleDash) {
                        EXPECT_EQ(colorAt(x, y), gc.bgPixel) << x;
                    } else {
                        EXPECT_EQ(at(x, y), 0) << x;
                    }
                }
            }
            for (int y = 12; y < 40; y++) {
                bool even = evenDashAt(list, offset, 20 + (y - 10));
                for (int x : {19, 20}) {
                    if (even) {
                        EXPECT_EQ(colorAt(x, y), gc.fgPixel) << y;
                    } else if (style == LineDoubleDash) {
                        EXPECT_EQ(colorAt(x, y), gc.bgPixel) << y;
                    } else {
                        EXPECT_EQ(at(x, y), 0) << y;
                    }
                }
            }
        }
    }
}

TEST_F(WideLineTest, DashedLinesUnderXorDrawEachPixelOnce)
{
    std::vector<std::vector<DDXPointRec>> lines = {
        {{10, 10}, {60, 17}, {20, 60}},
        {{10, 10}, {50, 10}, {50, 50}, {10, 50}, {10, 10}},
        {{40, 40}, {40, 40}},
    };
    for (int style : {LineOnOffDash, LineDoubleDash})
        for (int lw : {3, 7})
            for (int join : {JoinMiter, JoinRound, JoinBevel})
                for (int cap : {CapButt, CapRound, CapProjecting})
                    for (const auto &pts : lines) {
                        gc.lineStyle = (unsigned)style;
                        gc.lineWidth = (unsigned short)lw;
                        gc.joinStyle = (unsigned)join;
                        gc.capStyle = (unsigned)cap;
                        setDashes({5, 3, 2, 5, 3, 2}, 1);
                        canvas.clear();
                        gc.alu = GXcopy;
                        line(pts);
                        Canvas copy = canvas;
                        canvas.clear();
                        gc.alu = GXxor;
                        line(pts);
                        SCOPED_TRACE(testing::Message() << "style " << style << " lw " << lw
                                                        << " join " << join << " cap " << cap);
                        if (pts.size() >= 3 || cap == CapRound) {
                            EXPECT_LE(canvas.maxCount(), 1);
                        }
                        EXPECT_TRUE(canvas.sameCoverage(copy));
                        EXPECT_EQ(gc.fgPixel, 1u);  // restored after the background pass
                    }
}

TEST_F(WideLineTest, DashedEndsAndSinglePoints)
{
    gc.lineWidth = 4;
    gc.lineStyle = LineOnOffDash;
    gc.capStyle = CapRound;
    setDashes({4, 4});
    // Ends in the off dash 12..14: no cap beyond the last on piece's own.
    line({{0, 20}, {15, 20}});
    for (int y = 15; y < 26; y++)
        for (int x = 15; x < 20; x++)
            EXPECT_EQ(at(x, y), 0) << x << "," << y;

    // A single point in an on dash is a disc, in an off dash nothing.
    canvas.clear();
    line({{30, 30}, {30, 30}});
    EXPECT_GT(at(30, 30), 0);
    canvas.clear();
    setDashes({4, 4}, 5);
    line({{30, 30}, {30, 30}});
    EXPECT_EQ(canvas.maxCount(), 0);

    // DoubleDash with a tiled fill is the solid line.
    canvas.clear();
    gc.lineStyle = LineDoubleDash;
    gc.fillStyle = FillTiled;
    line({{5, 5}, {40, 20}, {10, 45}});
    auto dashed = drawn();
    canvas.clear();
    gc.lineStyle = LineSolid;
    line({{5, 5}, {40, 20}, {10, 45}});
    EXPECT_EQ(drawn(), dashed);
}

}  // namespace
}  // namespace tarn::test
