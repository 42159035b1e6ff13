// Polygon fill: coordinate set-up, a convex filler walking the two chains,
// an edge-table filler for any polygon with the even-odd or winding rule,
// and a convex filler for real vertices. A pixel is inside when its centre
// is; spans run from a left edge up to, not including, a right edge.
#include <X11/X.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "gc.h"
#include "miline.h"
#include "mispanclip.h"
#include "miwideline.h"

namespace {

// Integer stepping of one polygon edge, one scanline at a time.
struct BresInfo {
    int minor_axis;  // current x
    int d;           // decision variable
    int m, m1;       // whole step, and the step one further
    int incr1, incr2;
};

void bresInit(int dy, int x1, int x2, BresInfo &b)
{
    b.minor_axis = x1;
    if (dy == 0) {  // horizontal: never stepped
        b.d = b.m = b.m1 = b.incr1 = b.incr2 = 0;
        return;
    }
    int dx = x2 - x1;
    b.m = dx / dy;
    if (dx < 0) {
        b.m1 = b.m - 1;
        b.incr1 = -2 * dx + 2 * dy * b.m1;
        b.incr2 = -2 * dx + 2 * dy * b.m;
        b.d = 2 * b.m * dy - 2 * dx - 2 * dy;
    } else {
        b.m1 = b.m + 1;
        b.incr1 = 2 * dx - 2 * dy * b.m1;
        b.incr2 = 2 * dx - 2 * dy * b.m;
        b.d = -2 * b.m * dy + 2 * dx;
    }
}

void bresIncr(BresInfo &b)
{
    bool big = b.m1 > 0 ? b.d > 0 : b.d >= 0;
    if (big) {
        b.minor_axis += b.m1;
        b.d += b.incr1;
    } else {
        b.minor_axis += b.m;
        b.d += b.incr2;
    }
}

// Steps an edge over k scanlines at once, as k calls of bresIncr would.
// The decision variable moves by incr2 a line and by incr1 on the lines
// that take the step one further; shifted by incr2 (and by one more for
// edges running left, which step on d >= 0) it stays in (incr1 - incr2, 0].
void bresAdvance(BresInfo &b, int k)
{
    if (k <= 0 || b.incr2 == b.incr1)
        return;
    const int64_t span = (int64_t)b.incr2 - b.incr1;
    const int sign = b.m1 > b.m ? 1 : -1;
    const int64_t shift = (int64_t)b.incr2 - (sign > 0 ? 0 : 1);
    const int64_t t = (int64_t)b.d - shift + (int64_t)k * b.incr2;
    const int64_t extra = t > 0 ? (t + span - 1) / span : 0;
    b.d = (int)(t - extra * span + shift);
    b.minor_axis = (int)(b.minor_axis + (int64_t)k * b.m + extra * sign);
}

}  // namespace

unsigned long long miPolyEdgeSteps = 0;

void miFillPolygon(DrawablePtr pDraw, GCPtr pGC, int shape, int mode, int count, DDXPointPtr pPts)
{
    if (count <= 0)
        return;
    if (mode == CoordModePrevious) {
        for (int i = 1; i < count; i++) {
            pPts[i].x = (short)(pPts[i].x + pPts[i - 1].x);
            pPts[i].y = (short)(pPts[i].y + pPts[i - 1].y);
        }
    }
    if (pGC->miTranslate) {
        for (int i = 0; i < count; i++) {
            pPts[i].x = (short)(pPts[i].x + pDraw->x);
            pPts[i].y = (short)(pPts[i].y + pDraw->y);
        }
    }
    if (shape == Convex)
        miFillConvexPoly(pDraw, pGC, count, pPts);
    else
        miFillGeneralPoly(pDraw, pGC, count, pPts);
}

// ---- convex polygons -----------------------------------------------------------------

Bool miFillConvexPoly(DrawablePtr pDrawable, GCPtr pGC, int count, DDXPointPtr ptsIn)
{
    if (count < 3)
        return TRUE;
    int imin = 0;
    int ymin = ptsIn[0].y, ymax = ptsIn[0].y;
    for (int i = 1; i < count; i++) {
        if (ptsIn[i].y < ymin) {
            ymin = ptsIn[i].y;
            imin = i;
        }
        if (ptsIn[i].y > ymax)
            ymax = ptsIn[i].y;
    }
    int rows = ymax - ymin + 1;
    auto *points = (DDXPointPtr)malloc(rows * sizeof(DDXPointRec));
    auto *widths = (int *)malloc(rows * sizeof(int));
    if (!points || !widths) {
        free(points);
        free(widths);
        return FALSE;
    }
    int n = 0;
    int nextleft = imin, nextright = imin;
    int y = ptsIn[imin].y;
    BresInfo l{}, r{};
    do {
        if (ptsIn[nextleft].y == y) {
            int left = nextleft;
            if (++nextleft >= count)
                nextleft = 0;
            bresInit(ptsIn[nextleft].y - ptsIn[left].y, ptsIn[left].x, ptsIn[nextleft].x, l);
        }
        if (ptsIn[nextright].y == y) {
            int right = nextright;
            if (--nextright < 0)
                nextright = count - 1;
            bresInit(ptsIn[nextright].y - ptsIn[right].y, ptsIn[right].x, ptsIn[nextright].x, r);
        }
        int i =
            (ptsIn[nextleft].y < ptsIn[nextright].y ? ptsIn[nextleft].y : ptsIn[nextright].y) - y;
        if (i < 0) {
            // A chain turned upwards: the polygon is not convex.
            free(points);
            free(widths);
            return TRUE;
        }
        while (i-- > 0 && n < rows) {
            points[n].y = (short)y;
            if (l.minor_axis < r.minor_axis) {
                widths[n] = r.minor_axis - l.minor_axis;
                points[n++].x = (short)l.minor_axis;
            } else {
                widths[n] = l.minor_axis - r.minor_axis;
                points[n++].x = (short)r.minor_axis;
            }
            y++;
            bresIncr(l);
            bresIncr(r);
        }
    } while (y != ymax);
    pGC->ops->FillSpans(pDrawable, pGC, n, points, widths, TRUE);
    free(points);
    free(widths);
    return TRUE;
}

// ---- general polygons ----------------------------------------------------------------

namespace {

constexpr int NUMPTSTOBUFFER = 200;

// One non-horizontal edge, stepped over the clipped rows where it lies
// inside the columns being drawn.
struct PolyEdge {
    int first, last;  // rows [first, last) on which it is stepped
    int dir;          // +1 when the edge runs down in vertex order
    BresInfo bres;
};

// Column of the first pixel centre at or right of the edge from (x0, y0)
// (dx, dy with dy > 0) on row y0 + k: what bresIncr reaches after k steps.
int64_t edgeColumn(int x0, int64_t dx, int64_t dy, int64_t k)
{
    int64_t num = k * dx;
    int64_t q = num / dy;
    if (q * dy < num)
        q++;
    return x0 + q;
}

// First k in [lo, hi) for which pred(k) holds, hi when none does; pred is
// false and then true over the range.
template <typename Pred>
int64_t firstRow(int64_t lo, int64_t hi, Pred pred)
{
    while (lo < hi) {
        int64_t mid = lo + (hi - lo) / 2;
        if (pred(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

}  // namespace

// Fills any polygon by the even-odd or winding rule. On each row a pixel is
// inside when the edges crossing the row at or left of its centre number odd
// (even-odd) or wind to non-zero (winding). Only the rows and columns of the
// composite clip's extents (cut to the polygon's bounds) are walked: an edge
// counts at the clamped column min(max(x, left), right), which changes no
// pixel inside the columns. An edge is stepped only on the rows where it lies
// strictly inside them; on the rows where it lies at or left of them it adds
// its direction to the row's base winding (two entries in a per-row table),
// and right of them it changes nothing. Work follows the clip: rows x
// (columns + edges inside them) plus O(n log rows) set-up.
Bool miFillGeneralPoly(DrawablePtr pDrawable, GCPtr pGC, int count, DDXPointPtr ptsIn)
{
    if (count < 3)
        return TRUE;
    const SpanClip clip = SpanClip::forSpans(pDrawable, pGC);
    int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
    for (int i = 0; i < count; i++) {
        minX = std::min<int>(minX, ptsIn[i].x);
        maxX = std::max<int>(maxX, ptsIn[i].x);
        minY = std::min<int>(minY, ptsIn[i].y);
        maxY = std::max<int>(maxY, ptsIn[i].y);
    }
    // Columns [cx1, cx2) and rows [cy1, cy2) that can hold a drawn pixel.
    const int cx1 = std::max(clip.x1, minX), cx2 = std::min(clip.x2, maxX);
    const int cy1 = std::max(clip.y1, minY), cy2 = std::min(clip.y2, maxY);
    if (cx1 >= cx2 || cy1 >= cy2)
        return TRUE;
    const int cols = cx2 - cx1, rows = cy2 - cy1;

    auto *edges = (PolyEdge *)malloc(sizeof(PolyEdge) * count);
    auto *base = (int *)calloc((size_t)rows + 1, sizeof(int));    // base winding changes by row
    auto *acc = (int *)calloc((size_t)cols + 1, sizeof(int));     // winding changes by column
    auto *starts = (int *)calloc((size_t)rows + 1, sizeof(int));  // edges starting by row
    auto *order = (int *)malloc(sizeof(int) * count);             // edges by first row
    auto *active = (int *)malloc(sizeof(int) * count);
    auto release = [&] {
        free(edges);
        free(base);
        free(acc);
        free(starts);
        free(order);
        free(active);
    };
    if (!edges || !base || !acc || !starts || !order || !active) {
        release();
        return FALSE;
    }

    int m = 0;
    for (int i = 0; i < count; i++) {
        const DDXPointRec &a = ptsIn[i == 0 ? count - 1 : i - 1], &b = ptsIn[i];
        if (a.y == b.y)
            continue;
        const DDXPointRec &top = a.y < b.y ? a : b, &bottom = a.y < b.y ? b : a;
        const int dir = a.y < b.y ? 1 : -1;
        // The edge owns rows [top.y, bottom.y); keep the clipped part.
        const int r0 = std::max<int>(top.y, cy1), r1 = std::min<int>(bottom.y, cy2);
        if (r0 >= r1 || std::min(top.x, bottom.x) >= cx2)
            continue;
        const int64_t dx = bottom.x - top.x, dy = bottom.y - top.y;
        auto col = [&](int64_t row) { return edgeColumn(top.x, dx, dy, row - top.y); };
        // Rows where the edge lies strictly inside the columns: [in0, in1).
        int64_t in0, in1;
        if (dx >= 0) {
            in0 = firstRow(r0, r1, [&](int64_t y) { return col(y) > cx1; });
            in1 = firstRow(in0, r1, [&](int64_t y) { return col(y) >= cx2; });
            if (in0 > r0) {  // left of the columns from r0 to in0
                base[r0 - cy1] += dir;
                base[in0 - cy1] -= dir;
            }
        } else {
            in0 = firstRow(r0, r1, [&](int64_t y) { return col(y) < cx2; });
            in1 = firstRow(in0, r1, [&](int64_t y) { return col(y) <= cx1; });
            if (in1 < r1) {  // left of the columns from in1 to r1
                base[in1 - cy1] += dir;
                base[r1 - cy1] -= dir;
            }
        }
        if (in0 >= in1)
            continue;
        PolyEdge &e = edges[m++];
        e.first = (int)in0;
        e.last = (int)in1;
        e.dir = dir;
        bresInit((int)dy, top.x, bottom.x, e.bres);
        bresAdvance(e.bres, e.first - top.y);
        starts[e.first - cy1 + 1]++;
    }
    // Edges in order of their first row (a counting sort over the rows).
    for (int r = 0; r < rows; r++)
        starts[r + 1] += starts[r];
    for (int i = 0; i < m; i++)
        order[starts[edges[i].first - cy1]++] = i;

    const bool evenOdd = pGC->fillRule == EvenOddRule;
    DDXPointRec points[NUMPTSTOBUFFER];
    int widths[NUMPTSTOBUFFER];
    int nPts = 0;
    auto emit = [&](int x, int y, int w) {
        points[nPts].x = (short)x;
        points[nPts].y = (short)y;
        widths[nPts++] = w;
        if (nPts == NUMPTSTOBUFFER) {
            pGC->ops->FillSpans(pDrawable, pGC, nPts, points, widths, TRUE);
            nPts = 0;
        }
    };
    int nActive = 0, next = 0, left = 0;
    for (int y = cy1; y < cy2; y++) {
        left += base[y - cy1];
        while (next < m && edges[order[next]].first == y)
            active[nActive++] = order[next++];
        for (int k = 0; k < nActive;) {
            PolyEdge &e = edges[active[k]];
            if (e.last == y) {
                active[k] = active[--nActive];
                continue;
            }
            const int c = std::clamp(e.bres.minor_axis, cx1, cx2);
            acc[c - cx1] += e.dir;
            miPolyEdgeSteps++;
            bresIncr(e.bres);
            k++;
        }
        int w = left, runStart = 0;
        bool in = false;
        for (int x = 0; x < cols; x++) {
            w += acc[x];
            acc[x] = 0;
            const bool now = evenOdd ? (w & 1) != 0 : w != 0;
            if (now != in) {
                if (in)
                    emit(cx1 + runStart, y, x - runStart);
                else
                    runStart = x;
                in = now;
            }
        }
        if (in)
            emit(cx1 + runStart, y, cols - runStart);
        acc[cols] = 0;
    }
    pGC->ops->FillSpans(pDrawable, pGC, nPts, points, widths, TRUE);
    release();
    return TRUE;
}

// ---- convex polygons of real vertices --------------------------------------------------

void miFillSppPoly(DrawablePtr dst, GCPtr pgc, int count, SppPointPtr ptsIn, int xTrans, int yTrans,
                   double xFtrans, double yFtrans)
{
    constexpr double EPSILON = 0.000001;
    auto isEqual = [](double a, double b) { return std::fabs(a - b) <= EPSILON; };
    if (pgc->miTranslate) {
        xTrans += dst->x;
        yTrans += dst->y;
    }
    if (count < 3)
        return;
    int imin = 0;
    double ymin = ptsIn[0].y, ymax = ptsIn[0].y;
    for (int i = 1; i < count; i++) {
        if (ptsIn[i].y < ymin) {
            ymin = ptsIn[i].y;
            imin = i;
        }
        if (ptsIn[i].y > ymax)
            ymax = ptsIn[i].y;
    }
    int iymin = ICEIL(ymin + yFtrans);
    int iymax = ICEIL(ymax + yFtrans - 1);
    int rows = iymax - iymin + 1;
    if (rows <= 0)
        return;
    const SpanClip clip = SpanClip::forSpans(dst, pgc);
    auto *points = (DDXPointPtr)malloc(rows * sizeof(DDXPointRec));
    auto *widths = (int *)malloc(rows * sizeof(int));
    auto *Marked = (int *)calloc(count, sizeof(int));
    if (!points || !widths || !Marked) {
        free(points);
        free(widths);
        free(Marked);
        return;
    }
    int n = 0;
    int nextleft = imin, nextright = imin;
    Marked[imin] = -1;
    double xl = 0, xr = 0, ml = 0, mr = 0;
    int y = ICEIL(ptsIn[nextleft].y + yFtrans);
    while (y <= iymax) {
        if ((y > ptsIn[nextleft].y + yFtrans || isEqual(y, ptsIn[nextleft].y + yFtrans)) &&
            Marked[nextleft] != 1) {
            Marked[nextleft]++;
            int left = nextleft++;
            if (nextleft >= count)
                nextleft = 0;
            double dy = ptsIn[nextleft].y - ptsIn[left].y;
            if (dy != 0.0) {
                ml = (ptsIn[nextleft].x - ptsIn[left].x) / dy;
                dy = y - (ptsIn[left].y + yFtrans);
                xl = (ptsIn[left].x + xFtrans) + ml * (dy > 0 ? dy : 0.0);
            }
        }
        if (y > ptsIn[nextright].y + yFtrans ||
            (isEqual(y, ptsIn[nextright].y + yFtrans) && Marked[nextright] != 1)) {
            Marked[nextright]++;
            int right = nextright--;
            if (nextright < 0)
                nextright = count - 1;
            double dy = ptsIn[nextright].y - ptsIn[right].y;
            if (dy != 0.0) {
                mr = (ptsIn[nextright].x - ptsIn[right].x) / dy;
                dy = y - (ptsIn[right].y + yFtrans);
                xr = (ptsIn[right].x + xFtrans) + mr * (dy > 0 ? dy : 0.0);
            }
        }
        double nexty =
            ptsIn[nextleft].y < ptsIn[nextright].y ? ptsIn[nextleft].y : ptsIn[nextright].y;
        double i = (nexty + yFtrans) - y;
        if (i < EPSILON) {
            if (Marked[nextleft] && Marked[nextright])
                break;  // both chains have met
            continue;
        }
        int j = (int)i;
        if (!j)
            j = 1;
        while (j-- > 0 && n < rows) {
            int cxl = ICEIL(xl);
            int cxr = ICEIL(xr);
            if (xl < xr)
                clip.add(points, widths, n, rows, (int64_t)cxl + xTrans, (int64_t)y + yTrans,
                         cxr - cxl);
            else
                clip.add(points, widths, n, rows, (int64_t)cxr + xTrans, (int64_t)y + yTrans,
                         cxl - cxr);
            y++;
            if (y > iymax)
                break;
            xl += ml;
            xr += mr;
        }
        if (n >= rows)
            break;
    }
    pgc->ops->FillSpans(dst, pgc, n, points, widths, TRUE);
    free(points);
    free(widths);
    free(Marked);
}
