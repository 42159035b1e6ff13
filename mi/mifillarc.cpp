// Filled arcs: chords and pie slices scanned row by row with an incremental
// midpoint method (integers for circles and ellipses up to 800 pixels,
// doubles beyond), the cut of a slice followed by two integer edges.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include "mi/miarc.h"
#include "mi/mifillarc.h"
#include "mi/mispanclip.h"

namespace {

// Stepping state of one ellipse; T is int or double for the error terms.
template <class T>
struct FillArc {
    int xorigin, yorg, y, dx, dy;
    T e, ym, yk, xm, xk;
    int x = 0;

    void setup(const xArc *arc)
    {
        y = arc->height >> 1;
        dy = arc->height & 1;
        yorg = arc->y + y;
        dx = 1 - (arc->width & 1);
        xorigin = arc->x + (arc->width >> 1) + (arc->width & 1);
        if constexpr (std::is_same_v<T, int>) {
            if (arc->width == arc->height) {
                ym = xm = 8;
                yk = y << 3;
                if (!dx) {
                    xk = 0;
                    e = -1;
                } else {
                    y++;
                    yk += 4;
                    xk = -4;
                    e = -(y << 3);
                }
                return;
            }
            ym = (arc->width * arc->width) << 3;
            xm = (arc->height * arc->height) << 3;
            yk = y * ym;
            if (!dy)
                yk -= ym >> 1;
            if (!dx) {
                xk = 0;
                e = -(xm >> 3);
            } else {
                y++;
                yk += ym;
                xk = -(xm >> 1);
                e = xk - yk;
            }
        } else {
            ym = (double)arc->width * (arc->width * 8.0);
            xm = (double)arc->height * (arc->height * 8.0);
            yk = y * ym;
            if (!dy)
                yk -= ym / 2.0;
            if (!dx) {
                xk = 0;
                e = -(xm / 8.0);
            } else {
                y++;
                yk += ym;
                xk = -xm / 2.0;
                e = xk - yk;
            }
        }
    }

    // Moves m scan lines on at once (their spans unmade). Each line adds yk
    // to e and then moves x on while e >= 0; e only grows from line to
    // line, so x ends where e first turns negative on the last one. The
    // doubles hold integers below 2^53 (the products of 16-bit sizes), so
    // their sums are exact and the same in integers.
    void advance(int m)
    {
        if (m <= 0)
            return;
        using W = __int128;
        const W E =
            (W)(long long)e + (W)m * (W)(long long)yk - (W)(long long)ym * ((W)m * (m - 1) / 2);
        const W XK = (W)(long long)xk, XM = (W)(long long)xm;
        auto F = [&](W t) { return E + t * XK - XM * (t * (t + 1) / 2); };
        W lo = 0, hi = 1;
        if (F(0) < 0) {
            hi = 0;
        } else {
            while (F(hi) >= 0)
                hi *= 2;
        }
        while (lo < hi) {
            W mid = lo + (hi - lo) / 2;
            if (F(mid) < 0)
                hi = mid;
            else
                lo = mid + 1;
        }
        e = (T)(long long)F(lo);
        x += (int)lo;
        xk = (T)(long long)(XK - lo * XM);
        y -= m;
        yk = (T)(long long)((W)(long long)yk - (W)m * (W)(long long)ym);
    }

    // One scan line; returns the span width.
    int step()
    {
        e += yk;
        while (e >= 0) {
            x++;
            xk -= xm;
            e += xk;
        }
        y--;
        yk -= ym;
        int slw = (x << 1) + dx;
        if (e == xk && slw > 1)
            slw--;
        return slw;
    }
};

}  // namespace

void miEllipseAngleToSlope(int angle, int width, int height, int *dxp, int *dyp, double *d_dxp,
                           double *d_dyp)
{
    int dx, dy;
    double d_dx, d_dy;
    switch (angle) {
    case 0:
        dx = -1, dy = 0, d_dx = width / 2.0, d_dy = 0;
        break;
    case QUADRANT:
        dx = 0, dy = 1, d_dx = 0, d_dy = -height / 2.0;
        break;
    case HALFCIRCLE:
        dx = 1, dy = 0, d_dx = -width / 2.0, d_dy = 0;
        break;
    case QUADRANT3:
        dx = 0, dy = -1, d_dx = 0, d_dy = height / 2.0;
        break;
    default: {
        double a = angle * M_PI / HALFCIRCLE;
        double vx = cos(a) * width, vy = sin(a) * height;
        double ax = fabs(vx), ay = fabs(vy);
        double scale = ax > ay ? ax : ay;
        dx = (int)floor(ax * 32768 / scale + 0.5);
        dy = (int)floor(ay * 32768 / scale + 0.5);
        if (vx < 0)
            dx = -dx;
        if (vy < 0)
            dy = -dy;
        d_dx = vx / 2.0;
        d_dy = -vy / 2.0;
        break;
    }
    }
    *dxp = dx;
    *dyp = dy;
    if (d_dxp) {
        *d_dxp = d_dx;
        *d_dyp = d_dy;
    }
}

static void absentEdge(miSliceEdgePtr edge, int x)
{
    edge->x = x;
    edge->stepx = 0;
    edge->deltax = 0;
    edge->e = 0;
    edge->dx = -1;
    edge->dy = 0;
}

void miGetArcEdge(const xArc *arc, miSliceEdgePtr edge, long long k, Bool top, Bool left)
{
    long long y = arc->height >> 1;
    if (!(arc->width & 1))
        y++;
    if (!top) {
        y = -y;
        if (arc->height & 1)
            y--;
    }
    // Wide terms: an edge slope of 2^16 over a half-height of 2^15 does not
    // fit an int.
    long long xady = k + y * edge->dx, x;
    if (xady <= 0)
        x = -(((-xady) / edge->dy) + 1);
    else
        x = (xady - 1) / edge->dy;
    edge->e = (int)(xady - x * edge->dy);
    if ((top && edge->dx < 0) || (!top && edge->dx > 0))
        edge->e = edge->dy - edge->e + 1;
    if (left)
        x++;
    edge->x = (int)(x + arc->x + (arc->width >> 1));
    if (edge->dx > 0) {
        edge->deltax = 1;
        edge->stepx = edge->dx / edge->dy;
        edge->dx = edge->dx % edge->dy;
    } else {
        edge->deltax = -1;
        edge->stepx = -((-edge->dx) / edge->dy);
        edge->dx = (-edge->dx) % edge->dy;
    }
    if (!top) {
        edge->deltax = -edge->deltax;
        edge->stepx = -edge->stepx;
    }
}

void miGetPieEdge(const xArc *arc, int angle, miSliceEdgePtr edge, Bool top, Bool left)
{
    int dx, dy;
    miEllipseAngleToSlope(angle, arc->width, arc->height, &dx, &dy, nullptr, nullptr);
    if (dy == 0) {
        absentEdge(edge, left ? -65536 : 65536);
        return;
    }
    if (dx == 0) {
        int x = arc->x + (arc->width >> 1);
        if (left && (arc->width & 1))
            x++;
        else if (!left && !(arc->width & 1))
            x--;
        absentEdge(edge, x);
        return;
    }
    if (dy < 0) {
        dx = -dx;
        dy = -dy;
    }
    long long k = (arc->height & 1) ? dx : 0;
    if (arc->width & 1)
        k += dy;
    edge->dx = dx << 1;
    edge->dy = dy << 1;
    miGetArcEdge(arc, edge, k, top, left);
}

void miFillArcSliceSetup(const xArc *arc, miArcSliceRec *slice, GCPtr pGC)
{
    int angle1, angle2;
    if (arc->angle2 < 0) {
        angle1 = arc->angle1 + arc->angle2;
        angle2 = arc->angle1;
    } else {
        angle1 = arc->angle1;
        angle2 = arc->angle1 + arc->angle2;
    }
    while (angle1 < 0)
        angle1 += FULLCIRCLE;
    while (angle1 >= FULLCIRCLE)
        angle1 -= FULLCIRCLE;
    while (angle2 < 0)
        angle2 += FULLCIRCLE;
    while (angle2 >= FULLCIRCLE)
        angle2 -= FULLCIRCLE;
    slice->min_top_y = 0;
    slice->max_top_y = arc->height >> 1;
    slice->min_bot_y = 1 - (arc->height & 1);
    slice->max_bot_y = (arc->height >> 1) - 1;
    slice->flip_top = FALSE;
    slice->flip_bot = FALSE;
    if (pGC->arcMode == ArcPieSlice) {
        slice->edge1_top = angle1 < HALFCIRCLE;
        slice->edge2_top = angle2 <= HALFCIRCLE;
        if (angle2 == 0 || angle1 == HALFCIRCLE) {
            if (angle2 ? slice->edge2_top : slice->edge1_top)
                slice->min_top_y = slice->min_bot_y;
            else
                slice->min_top_y = arc->height;
            slice->min_bot_y = 0;
        } else if (angle1 == 0 || angle2 == HALFCIRCLE) {
            slice->min_top_y = slice->min_bot_y;
            if (angle1 ? slice->edge1_top : slice->edge2_top)
                slice->min_bot_y = arc->height;
            else
                slice->min_bot_y = 0;
        } else if (slice->edge1_top == slice->edge2_top) {
            if (angle2 < angle1) {
                slice->flip_top = slice->edge1_top;
                slice->flip_bot = !slice->edge1_top;
            } else if (slice->edge1_top) {
                slice->min_top_y = 1;
                slice->min_bot_y = arc->height;
            } else {
                slice->min_bot_y = 0;
                slice->min_top_y = arc->height;
            }
        }
        miGetPieEdge(arc, angle1, &slice->edge1, slice->edge1_top, !slice->edge1_top);
        miGetPieEdge(arc, angle2, &slice->edge2, slice->edge2_top, slice->edge2_top);
        return;
    }

    // Chord: the line between the ellipse points at the two angles.
    double w2 = arc->width / 2.0, h2 = arc->height / 2.0;
    auto point = [&](int angle, double *x, double *y) {
        switch (angle) {
        case 0:
            *x = w2, *y = 0;
            return true;
        case HALFCIRCLE:
            *x = -w2, *y = 0;
            return true;
        case QUADRANT:
            *x = 0, *y = h2;
            return true;
        case QUADRANT3:
            *x = 0, *y = -h2;
            return true;
        default: {
            double a = angle * M_PI / HALFCIRCLE;
            *x = cos(a) * w2;
            *y = sin(a) * h2;
            return false;
        }
        }
    };
    double x1, y1, x2, y2;
    bool isInt1 = point(angle1, &x1, &y1);
    bool isInt2 = point(angle2, &x2, &y2);
    double ddx = x2 - x1, ddy = y2 - y1;
    if (arc->height & 1) {
        y1 -= 0.5;
        y2 -= 0.5;
    }
    if (arc->width & 1) {
        x1 += 0.5;
        x2 += 0.5;
    }
    int signdx = ddx < 0 ? -1 : ddx > 0 ? 1 : 0;
    int signdy = ddy < 0 ? -1 : ddy > 0 ? 1 : 0;
    ddx = fabs(ddx);
    ddy = fabs(ddy);
    int dx, dy;
    if (isInt1 && isInt2) {
        dx = (int)(ddx * 2);
        dy = (int)(ddy * 2);
    } else {
        double scale = ddx > ddy ? ddx : ddy;
        dx = (int)floor(ddx * 32768 / scale + 0.5);
        dy = (int)floor(ddy * 32768 / scale + 0.5);
    }
    if (dy == 0) {
        // A horizontal chord only limits the rows.
        if (signdx < 0) {
            int y = (int)floor(y1 + 1.0);
            if (y >= 0) {
                slice->min_top_y = y;
                slice->min_bot_y = arc->height;
            } else {
                slice->max_bot_y = -y - (arc->height & 1);
            }
        } else {
            int y = (int)floor(y1);
            if (y >= 0) {
                slice->max_top_y = y;
            } else {
                slice->min_top_y = arc->height;
                slice->min_bot_y = -y - (arc->height & 1);
            }
        }
        slice->edge1_top = TRUE;
        slice->edge2_top = FALSE;
        absentEdge(&slice->edge1, 65536);
        absentEdge(&slice->edge2, 65536);
    } else if (dx == 0) {
        int x = signdy < 0 ? (int)ceil(x1 - 1.0) : (int)ceil(x1);
        absentEdge(&slice->edge1, x + arc->x + (arc->width >> 1));
        slice->edge1_top = signdy < 0;
        slice->edge2 = slice->edge1;
        slice->edge2_top = !slice->edge1_top;
    } else {
        if (signdx < 0)
            dx = -dx;
        if (signdy < 0)
            dx = -dx;
        long long k = (long long)ceil(((x1 + x2) * dy - (y1 + y2) * dx) / 2.0);
        slice->edge1.dx = slice->edge2.dx = dx;
        slice->edge1.dy = slice->edge2.dy = dy;
        slice->edge1_top = signdy < 0;
        slice->edge2_top = !slice->edge1_top;
        miGetArcEdge(arc, &slice->edge1, k, slice->edge1_top, !slice->edge1_top);
        miGetArcEdge(arc, &slice->edge2, k, slice->edge2_top, slice->edge2_top);
    }
}

namespace {

// Adds [l, l + w) on row y, cut to the clip's extents (which lie within
// 16-bit coordinates; parts of huge arcs lie beyond them): FillSpans gets
// only what may land.
inline void addSpan(const SpanClip &clip, DDXPointPtr points, int *widths, int &n, int l, int w,
                    int row)
{
    if (w <= 0 || !clip.rowIn(row))
        return;
    int r = std::min(l + w, clip.x2);
    l = std::max(l, clip.x1);
    if (r <= l)
        return;
    points[n] = {(short)l, (short)row};
    widths[n++] = r - l;
}

// The largest height h <= y whose line (after a step to h, on rows
// yorg - h and yorg + h + dy) meets the clip's rows, or -1.
long nextShownHeight(const SpanClip &clip, long yorg, long dy, long y)
{
    long best = -1;
    const long a = std::min(y, yorg - clip.y1);  // upper rows >= y1
    if (a >= yorg - clip.y2 + 1)
        best = std::max(best, a);
    const long b = std::min(y, (long)clip.y2 - 1 - yorg - dy);  // lower rows < y2
    if (b >= (long)clip.y1 - yorg - dy)
        best = std::max(best, b);
    return best;
}

// Moves a slice edge m lines on at once: while 0 <= dx <= dy and
// 0 < e <= dy, e stays in (0, dy] and the count of wraps follows from its
// value; otherwise it is stepped.
void advanceEdge(miSliceEdgeRec &edge, long m)
{
    if (m <= 0)
        return;
    if (edge.dx >= 0 && edge.dx <= edge.dy && edge.e > 0 && edge.e <= edge.dy && edge.dy > 0) {
        const long D = m * edge.dx - edge.e;
        const long k = D < 0 ? 0 : D / edge.dy + 1;
        edge.x = (int)(edge.x - m * edge.stepx - k * edge.deltax);
        edge.e = (int)(edge.e - m * edge.dx + k * edge.dy);
        return;
    }
    if (edge.dx < 0 && edge.e > 0) {  // e only grows: no wrap
        edge.x = (int)(edge.x - m * edge.stepx);
        edge.e = (int)(edge.e - m * edge.dx);
        return;
    }
    for (long i = 0; i < m; i++) {
        edge.x -= edge.stepx;
        edge.e -= edge.dx;
        if (edge.e <= 0) {
            edge.x -= edge.deltax;
            edge.e += edge.dy;
        }
    }
}

template <class T>
void fillEllipse(DrawablePtr pDraw, GCPtr pGC, const xArc *arc)
{
    // At most two spans a line, each on a row of the clip, one from the
    // upper half and one from the lower.
    const SpanClip clip = SpanClip::forSpans(pDraw, pGC);
    const size_t room =
        (size_t)std::min<long>(arc->height, 2L * std::max(clip.y2 - clip.y1, 0) + 2);
    auto *points = (DDXPointPtr)malloc(sizeof(DDXPointRec) * room);
    auto *widths = (int *)malloc(sizeof(int) * room);
    if (!points || !widths) {
        free(points);
        free(widths);
        return;
    }
    FillArc<T> info;
    info.setup(arc);
    if (pGC->miTranslate) {
        info.xorigin += pDraw->x;
        info.yorg += pDraw->y;
    }
    int n = 0;
    while (info.y > 0) {
        // Lines whose rows both miss the clip are stepped over at once.
        const long next = nextShownHeight(clip, info.yorg, info.dy, info.y - 1);
        if (next != info.y - 1) {
            if (next < 0)
                break;
            // Step to just above it: the next step makes its line.
            info.advance((int)(info.y - 1 - next));
        }
        int slw = info.step();
        int xpos = info.xorigin - info.x;
        if ((size_t)n < room)
            addSpan(clip, points, widths, n, xpos, slw, info.yorg - info.y);
        if ((size_t)n < room && info.y + info.dy != 0 && (slw > 1 || info.e != info.xk))
            addSpan(clip, points, widths, n, xpos, slw, info.yorg + info.y + info.dy);
    }
    pGC->ops->FillSpans(pDraw, pGC, n, points, widths, FALSE);
    free(points);
    free(widths);
}

template <class T>
void fillSlice(DrawablePtr pDraw, GCPtr pGC, const xArc *arc)
{
    FillArc<T> info;
    info.setup(arc);
    miArcSliceRec slice;
    miFillArcSliceSetup(arc, &slice, pGC);
    int room = arc->height;
    if (slice.flip_top || slice.flip_bot)
        room += (arc->height >> 1) + 1;
    // At most two spans a line in each half, each on a row of the clip.
    const SpanClip clip = SpanClip::forSpans(pDraw, pGC);
    room = (int)std::min<long>(room, 4L * std::max(clip.y2 - clip.y1, 0) + 4);
    auto *points = (DDXPointPtr)malloc(sizeof(DDXPointRec) * room);
    auto *widths = (int *)malloc(sizeof(int) * room);
    if (!points || !widths) {
        free(points);
        free(widths);
        return;
    }
    if (pGC->miTranslate) {
        info.xorigin += pDraw->x;
        info.yorg += pDraw->y;
        slice.edge1.x += pDraw->x;
        slice.edge2.x += pDraw->x;
    }
    int n = 0;
    auto span = [&](int l, int r, int row) {
        if (r >= l && n < room)
            addSpan(clip, points, widths, n, l, r - l + 1, row);
    };
    auto stepEdge = [](miSliceEdgeRec &edge) {
        edge.x -= edge.stepx;
        edge.e -= edge.dx;
        if (edge.e <= 0) {
            edge.x -= edge.deltax;
            edge.e += edge.dy;
        }
    };
    auto emit = [&](bool flip, int xl, int xr, int slw, int row) {
        if (!flip) {
            span(xl, xr, row);
        } else {
            span(info.xorigin - info.x, xr, row);
            span(xl, info.xorigin - info.x + slw - 1, row);
        }
    };
    while (info.y > 0) {
        // Lines whose rows both miss the clip are stepped over at once.
        const long next = nextShownHeight(clip, info.yorg, info.dy, info.y - 1);
        if (next != info.y - 1) {
            if (next < 0)
                break;
            const int m = (int)(info.y - 1 - next);
            info.advance(m);
            advanceEdge(slice.edge1, m);
            advanceEdge(slice.edge2, m);
        }
        int slw = info.step();
        stepEdge(slice.edge1);
        stepEdge(slice.edge2);
        if (info.y >= slice.min_top_y && info.y <= slice.max_top_y) {
            int xl = info.xorigin - info.x, xr = xl + slw - 1;
            if (slice.edge1_top && slice.edge1.x < xr)
                xr = slice.edge1.x;
            if (slice.edge2_top && slice.edge2.x > xl)
                xl = slice.edge2.x;
            emit(slice.flip_top, xl, xr, slw, info.yorg - info.y);
        }
        if (info.y >= slice.min_bot_y && info.y <= slice.max_bot_y) {
            int xl = info.xorigin - info.x, xr = xl + slw - 1;
            if (!slice.edge1_top && slice.edge1.x > xl)
                xl = slice.edge1.x;
            if (!slice.edge2_top && slice.edge2.x < xr)
                xr = slice.edge2.x;
            emit(slice.flip_bot, xl, xr, slw, info.yorg + info.y + info.dy);
        }
    }
    pGC->ops->FillSpans(pDraw, pGC, n, points, widths, FALSE);
    free(points);
    free(widths);
}

}  // namespace

void miPolyFillArc(DrawablePtr pDraw, GCPtr pGC, int narcs, xArc *parcs)
{
    // An arc whose box misses the clip paints nothing.
    const SpanClip clip = SpanClip::forDrawable(pDraw, pGC);
    for (int i = 0; i < narcs; i++) {
        const xArc *arc = &parcs[i];
        if (arc->angle2 == 0 || arc->width == 0 || arc->height == 0 ||
            (arc->width == 1 && (arc->height & 1)))
            continue;
        if (!clip.meets((long)arc->x - 1, (long)arc->y - 1, (long)arc->x + arc->width + 2,
                        (long)arc->y + arc->height + 2))
            continue;
        bool useInt = arc->width == arc->height || (arc->width <= 800 && arc->height <= 800);
        bool whole = arc->angle2 >= FULLCIRCLE || arc->angle2 <= -FULLCIRCLE;
        if (useInt)
            whole ? fillEllipse<int>(pDraw, pGC, arc) : fillSlice<int>(pDraw, pGC, arc);
        else
            whole ? fillEllipse<double>(pDraw, pGC, arc) : fillSlice<double>(pDraw, pGC, arc);
    }
}
