// Wide solid and dashed lines on a counting canvas: rectangles of straight
// segments, each pixel drawn once under raster operations that must not
// repeat, caps and joins, and dash patterns running across vertices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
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

// Random single segments against the geometric definition: a pixel is
// drawn when its centre lies inside the segment's rectangle (extended by
// half the width at both ends for projecting caps). Centres closer to an
// edge than the edge set-up's rounding (about 1/length) may go either way
// and are not checked.
TEST_F(WideLineTest, SegmentsCoverTheCentresInsideTheirOutline)
{
    std::mt19937 rng(16);
    std::uniform_int_distribution<int> coord(0, 70), width(1, 13);
    int checked = 0;
    for (int i = 0; i < 400; i++) {
        int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
        if (x1 == x2 && y1 == y2)
            continue;
        int lw = width(rng);
        int cap = i % 2 ? CapProjecting : CapButt;
        canvas.clear();
        gc.lineWidth = (unsigned short)lw;
        gc.capStyle = (unsigned)cap;
        line({{(short)x1, (short)y1}, {(short)x2, (short)y2}});
        double dx = x2 - x1, dy = y2 - y1, L = std::hypot(dx, dy);
        double ext = cap == CapProjecting ? lw / 2.0 : 0.0;
        double eps = 1.5 / L + 1e-9;
        for (int y = -20; y < 100; y++)
            for (int x = -20; x < 100; x++) {
                double s = ((x - x1) * dx + (y - y1) * dy) / L;   // along
                double t = ((x - x1) * -dy + (y - y1) * dx) / L;  // across
                double in = std::min({s + ext, L + ext - s, lw / 2.0 - std::fabs(t)});
                if (std::fabs(in) <= eps)
                    continue;
                ASSERT_EQ(at(x, y) > 0, in > 0)
                    << "segment " << x1 << "," << y1 << " - " << x2 << "," << y2 << " lw " << lw
                    << " cap " << cap << " pixel " << x << "," << y;
                checked++;
            }
    }
    EXPECT_GT(checked, 100000);
}

// The same for OnOffDash with butt caps: a centre inside the outline is
// drawn when its distance along the segment (plus the dash offset) falls
// in an even dash.
TEST_F(WideLineTest, DashPiecesCoverTheCentresOfTheirDashes)
{
    std::mt19937 rng(124);
    std::uniform_int_distribution<int> coord(0, 70), width(1, 9), dash(1, 9), off(0, 30);
    gc.lineStyle = LineOnOffDash;
    gc.capStyle = CapButt;
    int checked = 0;
    for (int i = 0; i < 300; i++) {
        int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
        if (x1 == x2 && y1 == y2)
            continue;
        int lw = width(rng);
        std::vector<int> list = {dash(rng), dash(rng), dash(rng), dash(rng)};
        int offset = off(rng);
        setDashes({(unsigned char)list[0], (unsigned char)list[1], (unsigned char)list[2],
                   (unsigned char)list[3]},
                  offset);
        canvas.clear();
        gc.lineWidth = (unsigned short)lw;
        line({{(short)x1, (short)y1}, {(short)x2, (short)y2}});
        int total = list[0] + list[1] + list[2] + list[3];
        double dx = x2 - x1, dy = y2 - y1, L = std::hypot(dx, dy);
        double eps = 1.5 / L + 1e-6;
        for (int y = -10; y < 90; y++)
            for (int x = -10; x < 90; x++) {
                double s = ((x - x1) * dx + (y - y1) * dy) / L;
                double t = ((x - x1) * -dy + (y - y1) * dx) / L;
                double in = std::min({s, L - s, lw / 2.0 - std::fabs(t)});
                if (std::fabs(in) <= eps)
                    continue;
                bool on = false;
                if (in > 0) {
                    // Position in the pattern and the distance to its nearest dash end.
                    double pos = std::fmod(s + offset, (double)total);
                    double start = 0, nearest = 1e9;
                    for (int k = 0; k < 4; k++) {
                        nearest = std::min(
                            {nearest, std::fabs(pos - start), std::fabs(pos - start - list[k])});
                        if (pos >= start && pos < start + list[k])
                            on = k % 2 == 0;
                        start += list[k];
                    }
                    if (nearest <= eps)
                        continue;
                }
                ASSERT_EQ(at(x, y) > 0, on)
                    << "segment " << x1 << "," << y1 << " - " << x2 << "," << y2 << " lw " << lw
                    << " dashes " << list[0] << "," << list[1] << "," << list[2] << "," << list[3]
                    << " offset " << offset << " pixel " << x << "," << y;
                checked++;
            }
    }
    EXPECT_GT(checked, 50000);
}

// Round caps and joins: a polyline covers the union of its segment
// rectangles and discs of diameter lw at every point. Centres near a
// boundary of that union are not checked (the rectangles' edge rounding,
// and the integer circles of even widths sitting half a pixel off).
TEST_F(WideLineTest, RoundPolylinesCoverRectanglesAndDiscs)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(5, 65), width(3, 14), count(2, 4);
    int checked = 0;
    for (int i = 0; i < 150; i++) {
        int n = count(rng);
        std::vector<DDXPointRec> pts;
        for (int k = 0; k < n; k++)
            pts.push_back({(short)coord(rng), (short)coord(rng)});
        int lw = width(rng);
        for (int join : {JoinRound, JoinMiter}) {
            if (join == JoinMiter && n > 2)
                continue;  // a miter adds a corner beyond the discs
            canvas.clear();
            gc.lineWidth = (unsigned short)lw;
            gc.capStyle = CapRound;
            gc.joinStyle = (unsigned)join;
            gc.alu = i % 2 ? GXxor : GXcopy;
            line(pts);
            const double r = lw / 2.0;
            for (int y = -20; y < 100; y++)
                for (int x = -20; x < 100; x++) {
                    double best = -1e9, eps = 0.3;
                    for (int k = 0; k < n; k++) {
                        best = std::max(best, r - std::hypot(x - pts[k].x, y - pts[k].y));
                        if (k + 1 == n)
                            break;
                        double dx = pts[k + 1].x - pts[k].x, dy = pts[k + 1].y - pts[k].y;
                        double L = std::hypot(dx, dy);
                        if (L == 0)
                            continue;
                        double s = ((x - pts[k].x) * dx + (y - pts[k].y) * dy) / L;
                        double t = ((x - pts[k].x) * -dy + (y - pts[k].y) * dx) / L;
                        double in = std::min({s, L - s, r - std::fabs(t)});
                        if (in > best) {
                            best = in;
                            eps = std::max(0.3, 1.5 / L);
                        }
                    }
                    if (std::fabs(best) <= eps)
                        continue;
                    ASSERT_EQ(at(x, y) > 0, best > 0)
                        << "polyline " << i << " lw " << lw << " join " << join << " pixel " << x
                        << "," << y;
                    checked++;
                }
            if (gc.alu == GXxor) {
                EXPECT_LE(canvas.maxCount(), 1);
            }
        }
    }
    EXPECT_GT(checked, 100000);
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
        {6,
         JoinRound,
         CapRound,
         LineSolid,
         {{4, 4}, {15, 4}, {15, 12}},
         "......................\n"
         "....############......\n"
         "..################....\n"
         "..################....\n"
         ".#################....\n"
         "..################....\n"
         "..################....\n"
         "............######....\n"
         "............######....\n"
         "............######....\n"
         "............######....\n"
         "............######....\n"
         "............######....\n"
         ".............#####....\n"
         ".............#####....\n"
         "......................\n"},
        {5,
         JoinBevel,
         CapNotLast,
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
         ".........#########....\n"
         "........#########.....\n"
         ".....############.....\n"
         "...##############.....\n"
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

TEST_F(WideLineTest, ClosedDashedLineEndingOffCapsItsStart)
{
    // Perimeter 160 with dashes 7, 3: the first dash is on, the last
    // pixels (157..159) are off, so the start gets the cap it skipped.
    std::vector<DDXPointRec> square = {{10, 10}, {50, 10}, {50, 50}, {10, 50}, {10, 10}};
    gc.lineWidth = 4;
    gc.lineStyle = LineOnOffDash;
    setDashes({7, 3});
    gc.capStyle = CapProjecting;
    line(square);
    // The cap: x 8..9, y 8..11 before the start face; the last dash's own
    // projection reaches y 11 only.
    for (auto [x, y] : {std::pair{8, 8}, {9, 8}, {8, 10}, {9, 10}})
        EXPECT_GT(at(x, y), 0) << x << "," << y;
    for (auto [x, y] : {std::pair{7, 10}, {7, 8}, {8, 7}})
        EXPECT_EQ(at(x, y), 0) << x << "," << y;
    canvas.clear();
    gc.capStyle = CapButt;
    line(square);
    EXPECT_EQ(at(8, 8), 0);
    EXPECT_EQ(at(9, 10), 0);

    canvas.clear();
    gc.capStyle = CapRound;
    line(square);
    EXPECT_GT(at(9, 10), 0);
    EXPECT_EQ(at(7, 7), 0);

    // With the last dash on, the closing join replaces the caps.
    canvas.clear();
    gc.capStyle = CapProjecting;
    setDashes({7, 2});  // 159 mod 9 = 6: the last pixel is on
    line(square);
    EXPECT_GT(at(8, 8), 0);  // the miter corner
    EXPECT_EQ(at(7, 10), 0);
}

}  // namespace
}  // namespace tarn::test
