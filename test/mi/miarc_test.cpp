// The machine-independent arc code on an in-memory canvas: the wide-arc
// span accumulator, span tables, end faces, the thin-arc set-up, and wide
// arcs under a non-idempotent function.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "linefixture.h"
#include "mi/miarc.h"
#include "mi/miwidearc.h"

namespace {

using tarn::test::LineFixture;

class ArcFixture : public LineFixture {
  protected:
    static inline int spans = 0;
    static void countSpans(DrawablePtr d, GCPtr g, int n, DDXPointPtr p, int *w, int s)
    {
        spans += n;
        fillSpans(d, g, n, p, w, s);
    }
};

TEST_F(ArcFixture, TouchingAndOverlappingSpansBecomeOneBeforeTheFlush)
{
    ops.FillSpans = countSpans;
    spans = 0;
    newFinalSpan(10, 0, 5);
    newFinalSpan(10, 8, 12);
    newFinalSpan(10, 5, 8);  // touches both: all three merge
    newFinalSpan(11, 20, 25);
    newFinalSpan(11, 22, 30);  // overlaps
    newFinalSpan(200, 1, 2);   // far row: the row array grows
    newFinalSpan(-50, 1, 2);   // and grows at the top
    miArcFillSpans(&draw, &gc);
    EXPECT_EQ(spans, 4);
    for (int x = 0; x < 12; x++)
        EXPECT_EQ(canvas.at(x, 10), 1) << x;
    EXPECT_EQ(canvas.at(12, 10), 0);
    for (int x = 20; x < 30; x++)
        EXPECT_EQ(canvas.at(x, 11), 1) << x;
    // The accumulator is empty after a flush.
    spans = 0;
    miArcFillSpans(&draw, &gc);
    EXPECT_EQ(spans, 0);
}

TEST_F(ArcFixture, SpanTablesOfCirclesMarkTopHoleAndBottom)
{
    // Even diameter, even line width below it: top span and hole.
    xArc even = {0, 0, 20, 20, 0, 360 * 64};
    miArcSpanData *sp = miComputeWideEllipse(4, &even);
    ASSERT_NE(sp, nullptr);
    EXPECT_TRUE(sp->top);
    EXPECT_TRUE(sp->hole);
    EXPECT_TRUE(sp->bot);
    EXPECT_EQ(sp->k, 10 + 1);
    free(sp);
    // Odd line width: no top span.
    sp = miComputeWideEllipse(3, &even);
    ASSERT_NE(sp, nullptr);
    EXPECT_FALSE(sp->top);
    EXPECT_FALSE(sp->hole);
    free(sp);
    // A line wider than the circle: no inner edge; the last entry reaches
    // back across the centre.
    xArc small = {0, 0, 6, 6, 0, 360 * 64};
    sp = miComputeWideEllipse(10, &small);
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(sp->count2, 0);
    const miArcSpan &last = sp->spans[sp->count1 + (sp->top ? 1 : 0)];
    EXPECT_EQ(last.rx, -((10 - 6) >> 1));
    EXPECT_EQ(last.rw, last.rx);
    free(sp);
}

TEST_F(ArcFixture, AWrappingArcHasMirroredEndFaces)
{
    xArc arc = {0, 0, 40, 40, 0, 0};
    miArcFaceRec right, left;
    drawArc(&arc, 6, 350 * 64, 10 * 64, &right, &left);
    miArcClearSpans();
    miArcReleaseCache();
    EXPECT_NEAR(right.center.x, left.center.x, 1e-9);
    EXPECT_NEAR(right.center.y, -left.center.y, 1e-9);
    EXPECT_NEAR(right.clock.x, left.counterClock.x, 1e-9);
    EXPECT_NEAR(right.clock.y, -left.counterClock.y, 1e-9);
    EXPECT_NEAR(right.counterClock.x, left.clock.x, 1e-9);
    EXPECT_NEAR(right.counterClock.y, -left.clock.y, 1e-9);
    // The end at 10 degrees lies above the x axis (y down) on the circle.
    EXPECT_NEAR(left.center.x, 20 * cos(10 * M_PI / 180), 1e-9);
    EXPECT_NEAR(left.center.y, -20 * sin(10 * M_PI / 180), 1e-9);
    // Outer point on the start face's counter-clockwise side.
    EXPECT_GT(std::hypot(right.counterClock.x, right.counterClock.y), 22.9);
    EXPECT_LT(std::hypot(right.clock.x, right.clock.y), 17.1);
}

TEST_F(ArcFixture, ZeroArcSetupRecognisesWholeEllipses)
{
    miZeroArcRec info;
    struct Case {
        xArc arc;
        Bool whole;
    } cases[] = {
        {{0, 0, 30, 20, 0, 360 * 64}, TRUE},        {{0, 0, 30, 20, 0, 400 * 64}, TRUE},
        {{0, 0, 30, 20, 90 * 64, 360 * 64}, TRUE},  // start equals end
        {{0, 0, 30, 20, 90 * 64, -360 * 64}, TRUE}, {{0, 0, 30, 20, 90 * 64, 0}, FALSE},
        {{0, 0, 30, 20, 10 * 64, 90 * 64}, FALSE},  {{0, 0, 0, 20, 0, 360 * 64}, FALSE},
    };
    for (const Case &c : cases) {
        xArc a = c.arc;
        EXPECT_EQ(miZeroArcSetup(&a, &info, TRUE), c.whole) << a.angle1 << " " << a.angle2;
        if (c.whole) {
            EXPECT_EQ(info.initialMask, 15);
        }
        // Without ok360 the setup never reports a whole ellipse.
        EXPECT_FALSE(miZeroArcSetup(&a, &info, FALSE));
    }
    xArc none = {5, 5, 0, 0, 0, 360 * 64};
    EXPECT_FALSE(miZeroArcSetup(&none, &info, TRUE));
    EXPECT_EQ(info.initialMask, 0);
}

TEST_F(ArcFixture, ZeroWidthArcsOfZeroSizeDrawNothingAndWholeCirclesNoPointTwice)
{
    xArc none = {10, 10, 0, 0, 0, 360 * 64};
    miZeroPolyArc(&draw, &gc, 1, &none);
    EXPECT_EQ(canvas.maxCount(), 0);
    for (int d : {2, 6, 10, 11, 40, 41}) {
        canvas.clear();
        xArc c = {5, 5, (CARD16)d, (CARD16)d, 0, 360 * 64};
        miZeroPolyArc(&draw, &gc, 1, &c);
        EXPECT_EQ(canvas.maxCount(), 1) << d;
        EXPECT_GT(canvas.at(5 + d / 2 + draw.x, 5 + draw.y), 0) << d;
    }
}

TEST_F(ArcFixture, DashedZeroWidthArcsContinueTheirDashesAcrossTheJoin)
{
    // Two halves of one circle as two dashed arcs: the pattern runs on
    // across the join and the closing point is drawn once.
    gc.lineStyle = LineOnOffDash;
    setDashes({3, 2});
    xArc halves[] = {{10, 10, 40, 40, 0, 180 * 64}, {10, 10, 40, 40, 180 * 64, 180 * 64}};
    miZeroPolyArc(&draw, &gc, 2, halves);
    EXPECT_EQ(canvas.maxCount(), 1);
    int drawn = 0;
    for (int c : canvas.count)
        drawn += c;
    canvas.clear();
    gc.lineStyle = LineSolid;
    xArc whole = {10, 10, 40, 40, 0, 360 * 64};
    miZeroPolyArc(&draw, &gc, 1, &whole);
    int all = 0;
    for (int c : canvas.count)
        all += c;
    // Three of every five pixels, give or take a dash at the ends.
    EXPECT_NEAR(drawn, all * 3 / 5, 4);
}

TEST_F(ArcFixture, FlatArcsAreRectanglesAlongTheirExtent)
{
    gc.lineWidth = 4;
    xArc flat = {10, 20, 30, 0, 0, 180 * 64};
    miPolyArc(&draw, &gc, 1, &flat);
    // x from 10 to 40, y within half the line width of 20.
    for (int x = 10; x < 40; x++)
        for (int y = 18; y < 22; y++)
            EXPECT_EQ(at(x, y), 1) << x << "," << y;
    EXPECT_EQ(at(9, 20), 0);
    EXPECT_EQ(at(40, 20), 0);
    EXPECT_EQ(at(20, 17), 0);
    EXPECT_EQ(at(20, 22), 0);
}

// The table of a large ellipse or circle made only for some rows holds, in those
// rows, what the whole table holds, and counts its rows alike (the rows
// without a hole, the hole, the bottom span).
TEST_F(ArcFixture, RowsOnlyTablesOfLargeEllipsesMatchTheWholeTable)
{
    std::mt19937 rng(9051);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int widths[] = {1, 2, 3, 4, 7, 20, 101, 2000};
    int compared = 0;
    for (int round = 0; round < 48; round++) {
        const int h = pick(2 * kWholeTableRows + 10, 65535);
        int w = round % 4 == 0 ? pick(1, 24) : round % 4 == 1 ? pick(h / 2, 65535) : pick(1, 65535);
        // Circles too: their edges are stepped to the first row at once.
        if (round % 6 == 5)
            w = h;
        // Lines about as wide as the ellipse too, where the rows near the
        // middle alternate between with and without a hole.
        const int lw = round % 4 == 0   ? pick(1, 30)
                       : round % 8 == 2 ? std::max(w + pick(-1, 0), 1)
                                        : widths[round % 8];
        const xArc arc = {0, 0, (unsigned short)w, (unsigned short)h, 0, 360 * 64};
        miArcSpanData *whole = miComputeWideEllipse(lw, &arc);
        ASSERT_NE(whole, nullptr);
        ASSERT_EQ(whole->first, 0);
        ASSERT_EQ(whole->len, whole->k + 2);
        // Ranges at the top, the bottom, around the first hole row, and anywhere.
        const int k = whole->k, firstHole = whole->count1 + (whole->top ? 1 : 0);
        const int ranges[][2] = {
            {0, 40}, {k - 60, k + 1}, {firstHole - 30, firstHole + 30}, {pick(0, k), 0}};
        for (auto r : ranges) {
            const int lo = std::max(r[0], 0), hi = r[1] ? r[1] : std::min(lo + 100, k + 1);
            miArcSpanData *part = miComputeWideEllipseRows(lw, &arc, lo, hi);
            ASSERT_NE(part, nullptr);
            const std::string what = std::to_string(w) + "x" + std::to_string(h) + " lw " +
                                     std::to_string(lw) + " rows " + std::to_string(lo) + ".." +
                                     std::to_string(hi);
            EXPECT_LE(part->len, hi - lo + 1) << what;
            EXPECT_EQ(part->count1, whole->count1) << what;
            EXPECT_EQ(part->count2, whole->count2) << what;
            EXPECT_EQ(part->hole, whole->hole) << what;
            EXPECT_EQ(part->top, whole->top) << what;
            EXPECT_EQ(part->bot, whole->bot) << what;
            for (int i = std::max(lo, 1); i <= hi; i++) {
                const miArcSpan &a = miArcSpanAt(part, i), &b = miArcSpanAt(whole, i);
                ASSERT_EQ(a.lx, b.lx) << what << " row " << i;
                ASSERT_EQ(a.lw, b.lw) << what << " row " << i;
                ASSERT_EQ(a.rx, b.rx) << what << " row " << i;
                ASSERT_EQ(a.rw, b.rw) << what << " row " << i;
                compared++;
            }
            free(part);
        }
        free(whole);
    }
    EXPECT_GT(compared, 0);
}

}  // namespace
