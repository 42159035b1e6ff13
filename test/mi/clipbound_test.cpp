// Wide lines, dashes, polygons and arcs bounded by the GC's composite clip:
// drawn with a clip they paint exactly the pixels (and counts) that the
// same drawing without one paints inside it, hand no span outside it to
// FillSpans, and keep their pixels near the ends of the 16-bit space.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "linefixture.h"
#include "mi/miarc.h"
#include "mi/miwidearc.h"
#include "regionstr.h"

namespace tarn::test {
namespace {

class ClipBoundTest : public LineFixture {
  protected:
    static inline ClipBoundTest *self = nullptr;
    BoxRec box{};           // where the painting operations clip, screen coordinates
    int spansOutside = 0;   // spans handed over that lie wholly outside box
    long pointsHanded = 0;  // points handed to PolyPoint
    RegionRec region{};
    bool haveRegion = false;
    std::map<std::pair<int, int>, int> far;  // pixels painted away from the canvas

    void SetUp() override
    {
        LineFixture::SetUp();
        self = this;
        ops.FillSpans = clippedSpans;
        ops.PolyFillRect = clippedRects;
        ops.PolyPoint = clippedPoints;
        ops.Polylines = [](DrawablePtr pDraw, GCPtr pGC, int mode, int n, DDXPointPtr pts) {
            if (pGC->lineWidth == 0)
                return;
            if (pGC->lineStyle == LineSolid)
                miWideLine(pDraw, pGC, mode, n, pts);
            else
                miWideDash(pDraw, pGC, mode, n, pts);
        };
    }
    void TearDown() override
    {
        useClip(false);
        self = nullptr;
        LineFixture::TearDown();
    }
    void useClip(bool on)
    {
        if (haveRegion)
            RegionUninit(&region);
        haveRegion = false;
        gc.pCompositeClip = nullptr;
        if (on) {
            RegionInit(&region, &box, 1);
            haveRegion = true;
            gc.pCompositeClip = &region;
        }
    }
    static void paint(int x, int y, unsigned long pixel)
    {
        ClipBoundTest *t = self;
        if (x < t->box.x1 || x >= t->box.x2 || y < t->box.y1 || y >= t->box.y2)
            return;
        int cx = x + Canvas::X0, cy = y + Canvas::Y0;
        if (cx < 0 || cy < 0 || cx >= Canvas::W || cy >= Canvas::H)
            t->far[{x, y}]++;
        else
            t->canvas.paint(x, y, pixel);
    }
    static void clippedSpans(DrawablePtr, GCPtr pGC, int n, DDXPointPtr pts, int *widths, int)
    {
        self->canvas.fillSpansCalls++;
        for (int i = 0; i < n; i++) {
            const BoxRec &b = self->box;
            if (pts[i].y < b.y1 || pts[i].y >= b.y2 || pts[i].x >= b.x2 ||
                pts[i].x + widths[i] <= b.x1)
                self->spansOutside++;
            int x1 = std::max<int>(pts[i].x, b.x1), x2 = std::min<int>(pts[i].x + widths[i], b.x2);
            for (int x = x1; x < x2; x++)
                paint(x, pts[i].y, pGC->fgPixel);
        }
    }
    static void clippedRects(DrawablePtr pDraw, GCPtr pGC, int n, xRectangle *r)
    {
        const BoxRec &b = self->box;
        for (int i = 0; i < n; i++) {
            int x0 = r[i].x + pDraw->x, y0 = r[i].y + pDraw->y;
            for (int y = std::max<int>(y0, b.y1); y < std::min<int>(y0 + r[i].height, b.y2); y++)
                for (int x = std::max<int>(x0, b.x1); x < std::min<int>(x0 + r[i].width, b.x2); x++)
                    paint(x, y, pGC->fgPixel);
        }
    }
    static void clippedPoints(DrawablePtr pDraw, GCPtr pGC, int, int n, DDXPointPtr pts)
    {
        self->pointsHanded += n;
        for (int i = 0; i < n; i++)
            paint(pts[i].x + pDraw->x, pts[i].y + pDraw->y, pGC->fgPixel);
    }

    // Draws once without and once with the clip; both must leave the same
    // counts and colours, and the clipped run no span outside the clip.
    template <typename Draw>
    void expectSameInside(const BoxRec &b, Draw draw, const std::string &what)
    {
        box = b;
        canvas.clear();
        useClip(false);
        draw();
        Canvas unbounded = canvas;
        canvas.clear();
        spansOutside = 0;
        useClip(true);
        draw();
        useClip(false);
        EXPECT_EQ(canvas.count, unbounded.count) << what;
        EXPECT_EQ(canvas.color, unbounded.color) << what;
        EXPECT_EQ(spansOutside, 0) << what;
    }
    std::string describe(int i, const BoxRec &b) const
    {
        return "case " + std::to_string(i) + " lw " + std::to_string(gc.lineWidth) + " style " +
               std::to_string(gc.lineStyle) + " cap " + std::to_string(gc.capStyle) + " join " +
               std::to_string(gc.joinStyle) + " alu " + std::to_string(gc.alu) + " box " +
               std::to_string(b.x1) + "," + std::to_string(b.y1) + "-" + std::to_string(b.x2) +
               "," + std::to_string(b.y2);
    }
};

// Boxes in screen coordinates (the drawable sits at (5, 7)) that cut the
// figures below across their middles, at their edges and beside them.
const BoxRec kBoxes[] = {
    {20, 25, 60, 50},   {0, 0, 1, 120},   {35, 0, 36, 1},       {-40, 40, 120, 41},
    {70, -10, 120, 30}, {10, 10, 11, 11}, {-40, -40, 120, 120},
};

TEST_F(ClipBoundTest, WideAndDashedLinesPaintInsideTheClipAsWithout)
{
    std::mt19937 rng(27);
    // Near polylines, and far ones (from i = 120) whose dashes run for
    // thousands of pixels before and after the clip.
    std::uniform_int_distribution<int> coord(-30, 110), farCoord(-3000, 3000), width(2, 40),
        npts(1, 5), pick(0, 99);
    for (int i = 0; i < 156; i++) {
        gc.lineWidth = (unsigned short)width(rng);
        gc.lineStyle = (unsigned)(i % 3 == 0   ? LineSolid
                                  : i % 3 == 1 ? LineOnOffDash
                                               : LineDoubleDash);
        gc.capStyle = (unsigned)(CapButt + i % 4);
        gc.joinStyle = (unsigned)(JoinMiter + (i / 4) % 3);
        gc.alu = (i / 12) % 2 ? GXxor : GXcopy;
        setDashes({(unsigned char)(1 + pick(rng) % 9), (unsigned char)(1 + pick(rng) % 7)},
                  pick(rng) % 5);
        std::vector<DDXPointRec> pts;
        int n = npts(rng);
        for (int k = 0; k < n; k++)
            pts.push_back(i < 120 ? DDXPointRec{(short)coord(rng), (short)coord(rng)}
                                  : DDXPointRec{(short)farCoord(rng), (short)farCoord(rng)});
        if (pick(rng) < 15)
            pts.push_back(pts[0]);  // closed
        for (const BoxRec &b : kBoxes)
            expectSameInside(
                b,
                [&] {
                    std::vector<DDXPointRec> p = pts;
                    ops.Polylines(&draw, &gc, CoordModeOrigin, (int)p.size(), p.data());
                },
                describe(i, b));
    }
}

TEST_F(ClipBoundTest, PolygonsPaintInsideTheClipAsWithout)
{
    std::mt19937 rng(28);
    // Near outlines, and far ones whose edges enter the clip from thousands
    // of rows above it.
    std::uniform_int_distribution<int> coord(-30, 110), farCoord(-3000, 3000), npts(3, 12);
    for (int i = 0; i < 120; i++) {
        gc.fillRule = i % 2 ? WindingRule : EvenOddRule;
        std::vector<DDXPointRec> pts;
        int n = npts(rng);
        for (int k = 0; k < n; k++)
            pts.push_back(i < 80 ? DDXPointRec{(short)coord(rng), (short)coord(rng)}
                                 : DDXPointRec{(short)farCoord(rng), (short)farCoord(rng)});
        for (const BoxRec &b : kBoxes)
            expectSameInside(
                b,
                [&] {
                    std::vector<DDXPointRec> p = pts;
                    miFillPolygon(&draw, &gc, Complex, CoordModeOrigin, (int)p.size(), p.data());
                },
                describe(i, b));
    }
}

TEST_F(ClipBoundTest, WideAndDashedArcsPaintInsideTheClipAsWithout)
{
    struct Case {
        xArc arc;
        int lw, style;
    } cases[] = {
        {{0, 0, 90, 90, 0, 360 * 64}, 9, LineDoubleDash},
        {{-20, 10, 120, 60, 30 * 64, 250 * 64}, 13, LineOnOffDash},
        {{10, -15, 60, 100, 200 * 64, -170 * 64}, 6, LineSolid},
        {{5, 5, 70, 70, 45 * 64, 90 * 64}, 21, LineDoubleDash},
        {{-10, 3, 100, 80, 0, 360 * 64}, 11, LineSolid},
        {{20, 30, 41, 41, 0, -360 * 64}, 30, LineSolid},
    };
    int i = 0;
    for (const Case &c : cases) {
        gc.lineWidth = (unsigned short)c.lw;
        gc.lineStyle = (unsigned)c.style;
        gc.capStyle = CapRound;
        gc.joinStyle = JoinRound;
        setDashes({7, 4});
        for (const BoxRec &b : kBoxes)
            expectSameInside(
                b,
                [&] {
                    xArc a = c.arc;
                    miPolyArc(&draw, &gc, 1, &a);
                },
                describe(i, b));
        i++;
    }
}

// Dashed ellipses thousands of pixels across whose path crosses the canvas,
// alone and in chains that meet end to start: only the dashes near the clip
// are kept, the dash position is stepped through the rest, and the pixels
// inside the clip are those drawn without one. Short dashes on the long
// sides make every dash there one angle unit long.
TEST_F(ClipBoundTest, LargeDashedEllipsesPaintInsideTheClipAsWithout)
{
    std::mt19937 rng(2730);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const BoxRec boxes[] = {kBoxes[0], kBoxes[3], kBoxes[5]};
    for (int round = 0; round < 16; round++) {
        const int w = pick(3000, 32000), h = round % 6 == 5 ? pick(3, 40) : pick(3000, 32000);
        const int sweep = round % 4 == 0 ? 360 * 64 : pick(-400 * 64, 400 * 64);
        const int pieces = round % 3 == 0 ? 3 : 1;
        // The arc's start point lies in the canvas, the others follow on.
        const int start = pick(0, 23039);
        const double px = pick(-20, 100), py = pick(-20, 100);
        const short x = (short)(px - w / 2.0 * (1 + miDcos(start / 64.0)));
        const short y = (short)(py - h / 2.0 * (1 - miDsin(start / 64.0)));
        std::vector<xArc> arcs;
        int a = start;
        for (int k = 0; k < pieces; k++) {
            const int s = pieces == 1 ? sweep : pick(1, 2560) * (sweep < 0 ? -1 : 1);
            arcs.push_back(
                {x, y, (unsigned short)w, (unsigned short)h, (short)(a % 23040), (short)s});
            a += s + 23040;
        }
        gc.lineWidth = (unsigned short)(round % 2 ? 0 : pick(1, 12));
        gc.lineStyle = (unsigned)(round % 4 < 2 ? LineOnOffDash : LineDoubleDash);
        gc.capStyle = (unsigned)(CapButt + round % 4);
        gc.joinStyle = (unsigned)(JoinMiter + round % 3);
        if (round % 4 == 3)
            setDashes(
                {(unsigned char)pick(1, 4), (unsigned char)pick(1, 200), (unsigned char)pick(1, 3)},
                pick(0, 30));
        else
            setDashes({(unsigned char)pick(1, 4), (unsigned char)pick(1, 4)}, pick(0, 5));
        for (const BoxRec &b : boxes)
            expectSameInside(
                b,
                [&] {
                    std::vector<xArc> copy = arcs;
                    if (gc.lineWidth == 0)
                        miZeroPolyArc(&draw, &gc, (int)copy.size(), copy.data());
                    else
                        miPolyArc(&draw, &gc, (int)copy.size(), copy.data());
                },
                describe(round, b) + " arc " + std::to_string(x) + "," + std::to_string(y) + " " +
                    std::to_string(w) + "x" + std::to_string(h) + " sweep " +
                    std::to_string(sweep));
    }
}

// Wide dashed circles and ellipses with dashes shorter than an angle unit
// (1/64 degree) of their path, whose outline crosses the clip, alone and as
// two pieces meeting inside it (a join), with every cap and join style:
// the pixels inside the clip are those drawn without one, and only the dash
// pieces within reach of the clip are drawn: a piece is one unit at least,
// so no more than the path through the clip grown by the reach holds.
TEST_F(ClipBoundTest, HugeDashedWideArcsDrawOnlyThePiecesNearTheClip)
{
    struct Case {
        int w, h, lw, style, cap, join;
        std::vector<std::pair<int, int>> pieces;  // angle1, angle2 (1/64 degree)
        std::vector<unsigned char> dashes;
        int offset;
        bool reference;  // compare with the drawing without a clip
    } cases[] = {
        {12000, 12000, 2, LineDoubleDash, CapButt, JoinMiter, {{0, 360 * 64}}, {1, 2}, 0, true},
        {14000,
         9000,
         3,
         LineOnOffDash,
         CapRound,
         JoinRound,
         {{100 * 64, 160 * 64}},
         {1, 1},
         1,
         true},
        {12000,
         12000,
         4,
         LineDoubleDash,
         CapProjecting,
         JoinMiter,
         {{150 * 64, 30 * 64}, {180 * 64, 40 * 64}},
         {1, 3, 1},
         2,
         true},
        {10000,
         16000,
         2,
         LineOnOffDash,
         CapNotLast,
         JoinBevel,
         {{200 * 64, -30 * 64}, {170 * 64, -50 * 64}},
         {1, 1},
         0,
         true},
        {65534, 65534, 2, LineDoubleDash, CapButt, JoinMiter, {{0, 360 * 64}}, {4, 4}, 0, false},
        {65534,
         65534,
         2,
         LineOnOffDash,
         CapRound,
         JoinRound,
         {{100 * 64, 160 * 64}},
         {4, 4},
         3,
         false},
        {65534,
         30000,
         5,
         LineDoubleDash,
         CapProjecting,
         JoinMiter,
         {{150 * 64, 30 * 64}, {180 * 64, 60 * 64}},
         {2, 3},
         0,
         false},
    };
    const BoxRec boxes[] = {kBoxes[0], kBoxes[3], kBoxes[5]};
    const BoxRec wide = kBoxes[6];
    int i = 0;
    for (const Case &c : cases) {
        gc.lineWidth = (unsigned short)c.lw;
        gc.lineStyle = (unsigned)c.style;
        gc.capStyle = (unsigned)c.cap;
        gc.joinStyle = (unsigned)c.join;
        int n = 0;
        for (unsigned char d : c.dashes)
            dashes[n++] = d;
        gc.numInDashList = (unsigned short)n;
        gc.dashOffset = (unsigned short)c.offset;
        // The ellipse's left end (180 degrees) lies at (20, 30) of the drawable.
        std::vector<xArc> arcs;
        for (auto [a1, a2] : c.pieces)
            arcs.push_back({20, (short)(30 - c.h / 2), (unsigned short)c.w, (unsigned short)c.h,
                            (short)a1, (short)a2});
        auto drawArcs = [&] {
            std::vector<xArc> copy = arcs;
            miPolyArc(&draw, &gc, (int)copy.size(), copy.data());
        };
        Canvas inWide;
        if (!c.reference) {
            // Too many pieces to draw them all: the canvas-sized clip is the
            // reference for the smaller ones.
            box = wide;
            canvas.clear();
            useClip(true);
            drawArcs();
            useClip(false);
            inWide = canvas;
        }
        for (const BoxRec &b : boxes) {
            const std::string what = describe(i, b);
            if (c.reference) {
                expectSameInside(b, drawArcs, what);
            } else {
                box = b;
                canvas.clear();
                useClip(true);
                drawArcs();
                useClip(false);
                for (int y = b.y1; y < b.y2; y++)
                    for (int x = b.x1; x < b.x2; x++)
                        ASSERT_TRUE(canvas.at(x, y) == inWide.at(x, y) &&
                                    canvas.colorAt(x, y) == inWide.colorAt(x, y))
                            << what << " at " << x << "," << y;
            }
            box = b;
            useClip(true);
            const long before = miArcPiecesDrawn();
            drawArcs();
            const long drawn = miArcPiecesDrawn() - before;
            useClip(false);
            // The path within the clip grown by the reach (a miter reaches
            // six line widths) is at most that box's perimeter long; every
            // piece there is one unit or more, and one more may straddle
            // each end of that stretch, per piece of the chain and phase.
            const double reach = 6 * c.lw + 4;
            const double perimeter = 2 * (b.x2 - b.x1 + b.y2 - b.y1 + 4 * reach);
            const double unit = std::min(c.w, c.h) * M_PI / 23040;
            const long bound = (long)(perimeter / unit + 4) * (long)arcs.size();
            EXPECT_LE(drawn, bound) << what;
            if (&b == &boxes[0]) {
                EXPECT_GT(drawn, 0) << what;
            }
        }
        i++;
    }
}

// Solid ellipses tens of thousands of pixels tall whose outline crosses a
// small clip, thin and wide, whole and in part: only the rows of their span
// tables that the clip's rows can show are computed (and a few dozen for
// the count of rows without a hole, some hundred where the line is as wide
// as the ellipse), and the pixels inside the clip are those drawn without
// one.
TEST_F(ClipBoundTest, HugeEllipsesComputeOnlyTheRowsTheClipShows)
{
    struct Case {
        int w, h, lw, angle1, angle2;
    } cases[] = {
        {65535, 60000, 0, 0, 360 * 64}, {3000, 65535, 0, 30 * 64, 200 * 64},
        {65535, 6000, 3, 0, 360 * 64},  {40000, 65000, 5, -20 * 64, 300 * 64},
        {120, 65535, 2, 0, 360 * 64},   {65535, 65534, 1, 90 * 64, -400 * 64},
        {1, 65535, 0, 0, 360 * 64},     {6, 60000, 6, 45 * 64, 270 * 64},
        {60000, 60000, 3, 0, 360 * 64}, {60001, 60001, 2, 200 * 64, 120 * 64},
    };
    int i = 0;
    for (const Case &c : cases) {
        gc.lineWidth = (unsigned short)c.lw;
        gc.lineStyle = LineSolid;
        // The ellipse's left end (or its top, for the tall ones) crosses the box.
        const bool tall = c.h > c.w;
        const short x = (short)(tall ? 30 - c.w / 2 : 30);
        const short y = (short)(tall ? 30 : 35 - c.h / 2);
        for (const BoxRec &b : {kBoxes[0], kBoxes[3], kBoxes[5]}) {
            const long before = miWideEllipseRowsComputed();
            box = b;
            useClip(true);
            canvas.clear();
            xArc a = {
                x, y, (unsigned short)c.w, (unsigned short)c.h, (short)c.angle1, (short)c.angle2};
            miPolyArc(&draw, &gc, 1, &a);
            useClip(false);
            const long rows = miWideEllipseRowsComputed() - before;
            // Lines about as wide as the ellipse count some hundred rows
            // next to the middle one by one.
            EXPECT_LE(rows, 2 * (b.y2 - b.y1) + 640) << describe(i, b);
            expectSameInside(
                b,
                [&] {
                    xArc arc = {x,
                                y,
                                (unsigned short)c.w,
                                (unsigned short)c.h,
                                (short)c.angle1,
                                (short)c.angle2};
                    miPolyArc(&draw, &gc, 1, &arc);
                },
                describe(i, b));
        }
        i++;
    }
}

// Zero-width arcs, solid and dashed, in one request: arcs outside the clip
// are skipped (solid) or traced without drawing (dashed), which must leave
// the pixels inside the clip as they are without a clip. The pieces of one
// circle meet end to start, so the dash position carries from arc to arc
// across arcs that lie outside the clip.
TEST_F(ClipBoundTest, ZeroWidthArcsPaintInsideTheClipAsWithout)
{
    std::mt19937 rng(4117);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 12; round++) {
        std::vector<xArc> arcs;
        for (int k = 0; k < 8; k++) {
            int kind = pick(0, 3);
            if (kind == 0) {  // huge circles around the canvas, partly far off it
                int d = pick(2000, 20000);
                arcs.push_back({(short)(pick(-40, 40) - d / 2), (short)(pick(-40, 40) - d / 2),
                                (unsigned short)d, (unsigned short)d, (short)(pick(0, 360) * 64),
                                (short)(pick(-400, 400) * 64)});
            } else if (kind == 1) {  // one circle in pieces that meet
                int d = pick(10, 120), x = pick(-60, 80), y = pick(-60, 80), a = pick(0, 359) * 64;
                for (int p = 0; p < 4; p++) {
                    int sweep = pick(20, 120) * 64;
                    arcs.push_back({(short)x, (short)y, (unsigned short)d, (unsigned short)d,
                                    (short)a, (short)sweep});
                    a += sweep;
                }
            } else {  // small ellipses, near and far
                int spread = kind == 2 ? 100 : 3000;
                arcs.push_back({(short)pick(-spread, spread), (short)pick(-spread, spread),
                                (unsigned short)pick(0, 300), (unsigned short)pick(0, 300),
                                (short)pick(-23040, 23040), (short)pick(-30000, 30000)});
            }
        }
        gc.lineWidth = 0;
        gc.lineStyle = (unsigned)(round % 3 == 0   ? LineSolid
                                  : round % 3 == 1 ? LineOnOffDash
                                                   : LineDoubleDash);
        setDashes({(unsigned char)pick(1, 9), (unsigned char)pick(1, 9), (unsigned char)pick(1, 5)},
                  pick(0, 20));
        for (const BoxRec &b : kBoxes)
            expectSameInside(
                b,
                [&] {
                    std::vector<xArc> a = arcs;
                    miZeroPolyArc(&draw, &gc, (int)a.size(), a.data());
                },
                describe(round, b));
    }
}

// Zero-width circles thousands of pixels across (the eight-way loop for
// whole solid ones of even width, the octant loop otherwise) and small
// ellipses, whole and in part, solid and dashed, under clips across and
// beside them: the
// trace steps over the points that cannot land, so the points handed over
// follow the clip's size, and the pixels inside the clip are those of the
// whole trace.
TEST_F(ClipBoundTest, ZeroWidthCirclesStepOverTheirHiddenPoints)
{
    std::mt19937 rng(5189);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    gc.lineWidth = 0;
    for (int round = 0; round < 180; round++) {
        const bool circle = round % 4 != 3;
        const int w = circle ? pick(1000, 32000) : pick(2, 800);
        const int h = circle ? w : pick(2, 800);
        const bool whole = round % 3 == 0;
        const int a1 = pick(0, 359) * 64 + pick(0, 63),
                  a2 = whole ? 360 * 64 : pick(-400 * 64, 400 * 64);
        // A point of the outline lies in the canvas.
        const double t = pick(0, 3599) / 10.0;
        const short x = (short)(pick(0, 80) - w / 2.0 * (1 + miDcos(t)));
        const short y = (short)(pick(0, 80) - h / 2.0 * (1 - miDsin(t)));
        // Dashed ones carry their dash position through the hidden points,
        // and from piece to piece of a circle cut into arcs that meet.
        gc.lineStyle = (unsigned)(round % 5 < 2   ? LineSolid
                                  : round % 5 < 4 ? LineOnOffDash
                                                  : LineDoubleDash);
        setDashes(
            {(unsigned char)pick(1, 9), (unsigned char)pick(1, 9), (unsigned char)pick(1, 200)},
            pick(0, 20));
        std::vector<xArc> arcs;
        const int pieces = round % 7 == 6 ? 3 : 1;
        for (int k = 0, a = a1; k < pieces; k++) {
            const int sweep = pieces == 1 ? a2 : pick(1, 160) * 64 * (a2 < 0 ? -1 : 1);
            arcs.push_back(
                {x, y, (unsigned short)w, (unsigned short)h, (short)(a % 23040), (short)sweep});
            a += sweep + 23040;
        }
        for (const BoxRec &b : kBoxes) {
            expectSameInside(
                b,
                [&] {
                    std::vector<xArc> a = arcs;
                    miZeroPolyArc(&draw, &gc, (int)a.size(), a.data());
                },
                describe(round, b) + " arc " + std::to_string(x) + "," + std::to_string(y) + " " +
                    std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(a1) + " " +
                    std::to_string(a2));
            // The points of a clipped run follow the clip, not the circle.
            if (!circle)
                continue;
            box = b;
            useClip(true);
            pointsHanded = 0;
            canvas.clear();
            std::vector<xArc> a = arcs;
            miZeroPolyArc(&draw, &gc, (int)a.size(), a.data());
            useClip(false);
            EXPECT_LE(pointsHanded, 16L * pieces * ((b.x2 - b.x1) + (b.y2 - b.y1)) + 512)
                << describe(round, b) << " " << w;
        }
    }
}

// Filled arcs far larger than a small clip, whole ellipses (whose scan
// steps over the lines outside the clip at once) and slices of both modes,
// integer and floating stepping: the pixels inside the clip are those
// drawn without one, and no span outside it reaches FillSpans.
TEST_F(ClipBoundTest, HugeFilledArcsHandOnlyTheClipsSpans)
{
    struct Case {
        int w, h, angle1, angle2, mode;
    } cases[] = {
        {65535, 60000, 0, 360 * 64, ArcPieSlice},    {3000, 3000, 30 * 64, 200 * 64, ArcChord},
        {700, 650, -20 * 64, 300 * 64, ArcPieSlice}, {40000, 65000, 100 * 64, -170 * 64, ArcChord},
        {20000, 20000, 0, 360 * 64, ArcChord},       {30000, 20001, 0, 360 * 64, ArcChord},
        {801, 30000, 0, 360 * 64, ArcPieSlice},      {3001, 3000, 0, 360 * 64, ArcChord},
        {600, 601, 0, 360 * 64, ArcChord},
    };
    int i = 0;
    for (const Case &c : cases) {
        gc.arcMode = (unsigned)c.mode;
        const short x = (short)(30 - c.w / 2), y = (short)(35 - c.h / 2);
        for (const BoxRec &b : kBoxes)
            expectSameInside(
                b,
                [&] {
                    xArc a = {x,
                              y,
                              (unsigned short)c.w,
                              (unsigned short)c.h,
                              (short)c.angle1,
                              (short)c.angle2};
                    miPolyFillArc(&draw, &gc, 1, &a);
                },
                describe(i, b) + " fill");
        i++;
    }
    // Slices of random size, start and sweep, whose scan and edges step
    // over the lines outside the clip at once.
    std::mt19937 rng(7213);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 60; round++) {
        const int w = round % 3 ? pick(900, 30000) : pick(20, 800);
        const int h = round % 5 == 4 ? w : round % 3 ? pick(900, 30000) : pick(20, 800);
        const short x = (short)(pick(-20, 80) - w / 2), y = (short)(pick(-20, 80) - h / 2);
        const xArc arc = {x,
                          y,
                          (unsigned short)w,
                          (unsigned short)h,
                          (short)pick(-23040, 23040),
                          (short)pick(-23040, 23040)};
        gc.arcMode = (unsigned)(round % 2 ? ArcChord : ArcPieSlice);
        for (const BoxRec &b : kBoxes)
            expectSameInside(
                b,
                [&] {
                    xArc a = arc;
                    miPolyFillArc(&draw, &gc, 1, &a);
                },
                describe(round, b) + " slice " + std::to_string(w) + "x" + std::to_string(h) + " " +
                    std::to_string(arc.angle1) + " " + std::to_string(arc.angle2));
    }
}

// The same outline traversed many times: under the even-odd rule an even
// number of turns cancels, an odd number draws one turn; under the winding
// rule any number draws what one turn does. The edges of the turns cross
// each other on every row, which the active edge table must sort soundly.
TEST_F(ClipBoundTest, RepeatedZigZagOutlinesFillAsOneTurn)
{
    const DDXPointRec turn[4] = {{0, 0}, {40, 10}, {0, 20}, {40, 30}};
    auto fill = [&](int turns, int rule) {
        canvas.clear();
        gc.fillRule = rule;
        std::vector<DDXPointRec> pts;
        for (int t = 0; t < turns; t++)
            pts.insert(pts.end(), turn, turn + 4);
        miFillPolygon(&draw, &gc, Complex, CoordModeOrigin, (int)pts.size(), pts.data());
        return canvas;
    };
    box = {-40, -40, 120, 120};
    Canvas one = fill(1, EvenOddRule);
    ASSERT_GT(one.maxCount(), 0);
    EXPECT_EQ(fill(101, EvenOddRule).count, one.count);
    EXPECT_EQ(fill(100, EvenOddRule).maxCount(), 0);
    Canvas oneWinding = fill(1, WindingRule);
    Canvas many = fill(100, WindingRule);
    EXPECT_EQ(many.count, oneWinding.count);
}

// Near the ends of the coordinate space: a line through rows 32700 to
// 32766 (the last a clip can hold) paints what the same line 1000 rows higher paints, moved down; a
// line 65534 wide whose pixels all lie left of x = 0 paints nothing right
// of it.
TEST_F(ClipBoundTest, LinesAtTheCoordinateLimitsKeepTheirPixels)
{
    struct Case {
        int lw, cap, alu;
        std::vector<DDXPointRec> pts;
    } cases[] = {
        // round caps under xor along the last row
        {20, CapRound, GXxor, {{10, 32767}, {60, 32767}}},
        {21, CapRound, GXxor, {{10, 32767}, {60, 32767}, {90, 32750}}},
        // projecting caps down to the last row
        {10, CapProjecting, GXcopy, {{10, 32720}, {60, 32767}}},
        {10, CapProjecting, GXxor, {{10, 32720}, {60, 32767}}},
        {9, CapProjecting, GXcopy, {{40, 32720}, {40, 32767}}},
    };
    draw.x = draw.y = 0;
    for (const Case &c : cases) {
        gc.lineWidth = (unsigned short)c.lw;
        gc.capStyle = (unsigned)c.cap;
        gc.alu = c.alu;
        auto run = [&](int shift, const BoxRec &b) {
            far.clear();
            box = b;
            useClip(true);
            std::vector<DDXPointRec> p = c.pts;
            for (DDXPointRec &q : p)
                q.y = (short)(q.y - shift);
            miWideLine(&draw, &gc, CoordModeOrigin, (int)p.size(), p.data());
            useClip(false);
            std::map<std::pair<int, int>, int> moved;
            for (auto &[xy, n] : far)
                moved[{xy.first, xy.second + shift}] = n;
            return moved;
        };
        auto high = run(0, {0, 32700, 100, 32767});
        auto low = run(1000, {0, 31700, 100, 31767});
        EXPECT_FALSE(high.empty()) << c.lw << " cap " << c.cap;
        EXPECT_EQ(high, low) << c.lw << " cap " << c.cap;
        for (auto &[xy, n] : high)
            EXPECT_EQ(n, 1) << xy.first << "," << xy.second;
    }

    // Every pixel of this line lies at x < -1.
    gc.lineWidth = 65534;
    gc.capStyle = CapButt;
    gc.alu = GXcopy;
    for (bool xorLine : {false, true}) {
        gc.alu = xorLine ? GXxor : GXcopy;
        canvas.clear();
        box = {0, 0, 100, 100};
        useClip(true);
        std::vector<DDXPointRec> p = {{-32768, 10}, {-32768, 100}};
        miWideLine(&draw, &gc, CoordModeOrigin, 2, p.data());
        useClip(false);
        EXPECT_EQ(canvas.maxCount(), 0) << canvas.picture(0, 0, 40, 20);
    }
}

// A polygon of thousands of long edges that all run through the clip's rows
// but left or right of its columns there (they cross its columns far above
// and below): the filler steps edges only where they can change a pixel in
// the clip, not every edge on every clipped row, and paints what the
// crossing rule says.
TEST_F(ClipBoundTest, EdgesBesideTheClipAreNotSteppedRowByRow)
{
    box = {0, -15000, 10, -14980};
    std::vector<DDXPointRec> pts;
    const int n = 6000;
    for (int i = 0; i < n / 2; i++) {
        pts.push_back({(short)-20000, (short)(-20000 + i)});
        pts.push_back({(short)20000, (short)(20000 - i)});
    }
    // The outline closes through the clip: a near-vertical edge inside it.
    pts.push_back({0, 30000});
    pts.push_back({0, -30000});
    for (int rule : {EvenOddRule, WindingRule}) {
        gc.fillRule = (unsigned)rule;
        canvas.clear();
        far.clear();
        useClip(true);
        std::vector<DDXPointRec> p = pts;
        miPolyEdgeSteps = 0;
        miFillPolygon(&draw, &gc, Complex, CoordModeOrigin, (int)p.size(), p.data());
        useClip(false);
        const int rows = box.y2 - box.y1;
        EXPECT_LT(miPolyEdgeSteps, (unsigned long long)(8 * rows)) << rule;
        // The pixels against the crossing rule, in screen coordinates (the
        // points were moved by the drawable's origin).
        std::vector<DDXPointRec> q = pts;
        int wrong = 0, expected = 0;
        for (int y = box.y1; y < box.y2; y++)
            for (int x = box.x1; x < box.x2; x++) {
                int crossings = 0, winding = 0;
                for (size_t k = 0; k < q.size(); k++) {
                    long ax = q[k].x + draw.x, ay = q[k].y + draw.y;
                    long bx = q[(k + 1) % q.size()].x + draw.x,
                         by = q[(k + 1) % q.size()].y + draw.y;
                    int dir = 1;
                    if (ay > by) {
                        std::swap(ax, bx);
                        std::swap(ay, by);
                        dir = -1;
                    }
                    if (ay == by || y < ay || y >= by)
                        continue;
                    if (ax * (by - ay) + (y - ay) * (bx - ax) <= (long)x * (by - ay)) {
                        crossings++;
                        winding += dir;
                    }
                }
                bool inside = rule == EvenOddRule ? crossings % 2 : winding != 0;
                expected += inside;
                auto it = far.find({x, y});
                wrong += (it == far.end() ? 0 : it->second) != (inside ? 1 : 0);
            }
        EXPECT_EQ(wrong, 0) << rule;
        EXPECT_GT(expected, 0) << rule;
    }
}

}  // namespace
}  // namespace tarn::test
