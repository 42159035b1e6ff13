// Zero-width arcs: each pixel of the outline chosen by an integer midpoint
// method over one quadrant (12 to 3 o'clock) and mirrored into the
// quadrants that the arc's angle range covers; solid or dashed, drawn as
// points or one-pixel spans.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "gc.h"
#include "mi/miarc.h"
#include "mi/miline.h"
#include "mi/mispanclip.h"

namespace {

constexpr miZeroArcPtRec oob = {65536, 65536, 0};

// Cosine and sine of an angle in 1/64 degree, exact on the axes.
double Dcos(int a)
{
    switch (a) {
    case 0:
        return 1.0;
    case QUADRANT:
    case QUADRANT3:
        return 0.0;
    case HALFCIRCLE:
        return -1.0;
    default:
        return cos(a * M_PI / HALFCIRCLE);
    }
}

double Dsin(int a)
{
    switch (a) {
    case 0:
    case HALFCIRCLE:
        return 0.0;
    case QUADRANT:
        return 1.0;
    case QUADRANT3:
        return -1.0;
    default:
        return sin(a * M_PI / HALFCIRCLE);
    }
}

// Into [0, FULLCIRCLE): a negative multiple of a full turn is 0, not
// FULLCIRCLE (which would name a fifth quadrant).
int normalise(int a)
{
    a %= FULLCIRCLE;
    return a < 0 ? a + FULLCIRCLE : a;
}

}  // namespace

Bool miZeroArcSetup(xArc *arc, miZeroArcRec *info, Bool ok360)
{
    const int width = arc->width, height = arc->height;
    const int l = width & 1;
    if (width == height) {
        info->alpha = info->beta = 4;
        info->k1 = -8;
        info->k3 = -16;
        info->b = 12;
        info->a = (width << 2) - 12;
        info->d = 17 - (width << 1);
        if (l) {
            info->b -= 4;
            info->a += 4;
            info->d -= 7;
        }
    } else if (!width || !height) {
        info->alpha = info->beta = info->k1 = info->k3 = 0;
        info->a = -height;
        info->b = 0;
        info->d = -1;
    } else {
        int alpha = (width * width) << 2, beta = (height * height) << 2;
        int k1 = beta << 1, k3 = k1 + (alpha << 1);
        int b0 = l ? 0 : -beta;
        int a0 = alpha * height;
        int d0 = b0 - (a0 >> 1) - (alpha >> 2);
        if (l)
            d0 -= beta >> 2;
        // The first step and the octant change folded in.
        info->alpha = alpha;
        info->beta = beta;
        info->b = k1 - b0;
        info->a = a0 + b0 - k1;
        info->d = k1 - a0 - d0 - b0;
        info->k1 = -k1;
        info->k3 = -k3;
    }
    info->dx = 1;
    info->dy = 0;
    info->w = (width + 1) >> 1;
    info->h = height >> 1;
    info->xorigin = arc->x + (width >> 1);
    info->yorg = arc->y;
    info->xorigino = info->xorigin + l;
    info->yorgo = arc->y + height;
    if (!width) {
        if (!height) {
            info->x = 0;
            info->y = 0;
            info->initialMask = 0;
            info->startAngle = 0;
            info->endAngle = 0;
            info->start = oob;
            info->end = oob;
            info->altstart = oob;
            info->altend = oob;
            info->firstx = info->firsty = 0;
            return FALSE;
        }
        info->x = 0;
        info->y = 1;
    } else {
        info->x = 1;
        info->y = 0;
    }

    int angle1 = arc->angle1, angle2 = arc->angle2;
    int startAngle, endAngle;
    if (angle1 == 0 && angle2 >= FULLCIRCLE) {
        startAngle = 0;
        endAngle = 0;
    } else {
        if (angle2 > FULLCIRCLE)
            angle2 = FULLCIRCLE;
        else if (angle2 < -FULLCIRCLE)
            angle2 = -FULLCIRCLE;
        if (angle2 < 0) {
            startAngle = angle1 + angle2;
            endAngle = angle1;
        } else {
            startAngle = angle1;
            endAngle = angle1 + angle2;
        }
        startAngle = normalise(startAngle);
        endAngle = normalise(endAngle);
    }
    info->startAngle = startAngle;
    info->endAngle = endAngle;
    if (ok360 && startAngle == endAngle && arc->angle2 && width && height) {
        info->initialMask = 0xf;
        info->start = info->end = info->altstart = info->altend = oob;
        info->firstx = info->firsty = 65536;
        return TRUE;
    }

    const int startseg = startAngle / 2880, endseg = endAngle / 2880;
    auto xBased = [&](int seg) { return !height || (((seg + 1) & 2) && width); };
    auto yOf = [&](int angle) { return info->h - std::abs((int)(Dsin(angle) * (height / 2.0))); };
    auto pointOf = [&](int angle, int seg, int *x, int *y) {
        if (xBased(seg)) {
            *x = std::abs((int)(Dcos(angle) * ((width + 1) / 2.0)));
            *y = -1;
        } else {
            *y = yOf(angle);
            *x = 65536;
        }
    };
    int startx, starty, endx, endy;
    pointOf(startAngle, startseg, &startx, &starty);
    pointOf(endAngle, endseg, &endx, &endy);
    info->firstx = startx;
    info->firsty = starty;

    Bool overlap = arc->angle2 && endAngle <= startAngle;
    int mask = 0;
    for (int i = 0; i <= 3; i++) {
        bool afterStart = (i + 1) * QUADRANT > startAngle, beforeEnd = i * QUADRANT <= endAngle;
        if (overlap ? (beforeEnd || afterStart) : (beforeEnd && afterStart))
            mask |= 1 << i;
    }
    int startmask = mask, endmask = mask;
    info->initialMask = mask;
    const int qs = startseg >> 1, qe = endseg >> 1;
    overlap = overlap && qs == qe;
    const bool same = startx == endx && starty == endy;
    if (!same || !overlap) {
        if (qs & 1) {
            if (!overlap)
                info->initialMask &= ~(1 << qs);
            if (startx > endx || starty > endy)
                endmask &= ~(1 << qs);
        } else {
            startmask &= ~(1 << qs);
            if ((startx < endx || starty < endy || (same && (qe & 1))) && !overlap)
                endmask &= ~(1 << qs);
        }
        if (qe & 1) {
            endmask &= ~(1 << qe);
            if ((startx > endx || starty > endy || (same && !(qs & 1))) && !overlap)
                startmask &= ~(1 << qe);
        } else {
            if (!overlap)
                info->initialMask &= ~(1 << qe);
            if (startx < endx || starty < endy)
                startmask &= ~(1 << qe);
        }
    }
    // Near 45 degrees the two points may be given by different coordinates
    // although they name the same pixel row.
    auto nearOctantEdge = [](int a) {
        int r = a % 2880;
        return r <= 64 || 2880 - r <= 64;
    };
    if (startAngle && ((starty < 0) != (endy < 0)) && nearOctantEdge(startAngle) &&
        nearOctantEdge(endAngle)) {
        if (starty < 0) {
            if (yOf(startAngle) == endy)
                startmask = endmask;
        } else {
            if (yOf(endAngle) == starty)
                endmask = startmask;
        }
    }
    const miZeroArcPtRec startPt = {startx, starty, startmask}, endPt = {endx, endy, endmask};
    if (qs & 1) {
        info->start = startPt;
        info->end = oob;
    } else {
        info->end = startPt;
        info->start = oob;
    }
    if (qe & 1) {
        info->altend = endPt;
        if (info->altend.x < info->end.x || info->altend.y < info->end.y)
            std::swap(info->altend, info->end);
        info->altstart = oob;
    } else {
        info->altstart = endPt;
        if (info->altstart.x < info->start.x || info->altstart.y < info->start.y)
            std::swap(info->altstart, info->start);
        info->altend = oob;
    }
    if (!info->start.x || !info->start.y) {
        info->initialMask = info->start.mask;
        info->start = info->altstart;
    }
    if (!width && height == 1) {
        info->initialMask |= info->end.mask;
        info->initialMask |= info->initialMask << 1;
        info->end.x = 0;
        info->end.mask = 0;
    }
    return FALSE;
}

namespace {

// The stepping of one trace, shared by the solid and dashed tracers.
struct Stepper {
    int x, y, k1, k3, a, b, d, dx, dy, w, h;

    explicit Stepper(const miZeroArcRec &info)
        : x(info.x), y(info.y), k1(info.k1), k3(info.k3), a(info.a), b(info.b), d(info.d),
          dx(info.dx), dy(info.dy), w(info.w), h(info.h)
    {}
    void octant()
    {
        if (a >= 0)
            return;
        if (y == h) {
            d = -1;
            a = b = k1 = 0;
            return;
        }
        int t = (k1 << 1) - k3;
        k1 = t - k1;
        k3 = -k3;
        b = b + a - (k1 >> 1);
        d = b + ((-a) >> 1) - d + (k3 >> 3);
        a = (t < 0 ? -((-t) >> 1) : t >> 1) - a;
        dx = 0;
        dy = 1;
    }
    void step()
    {
        b -= k1;
        if (d < 0) {
            x += dx;
            y += dy;
            a += k1;
            d += b;
        } else {
            x++;
            y++;
            a += k3;
            d -= a;
        }
    }
    // The state n steps on, D of them diagonal, within the current octant:
    // the state does not depend on the order of the steps.
    struct State {
        long a, b, d;
    };
    State after(long n, long D) const
    {
        const long H = n - D;
        State t;
        t.b = (long)b - n * k1;
        t.a = (long)a + H * k1 + D * k3;
        t.d = (long)d + H * (long)b - (long)k1 * (H * (H + 1) / 2) - D * ((long)a + H * k1) -
              (long)k3 * (D * (D + 1) / 2);
        return t;
    }
    // Moves n steps on at once (n >= 2) when that is sure to land where
    // stepping would, and returns whether it did. Stepping goes straight
    // when d < 0 and diagonally otherwise; while a and b stay non-negative
    // d falls with every diagonal step taken in place of a straight one, so
    // the point after n steps is the one whose count of diagonals is the
    // least that makes d negative after n - 1 steps. That holds as long as
    // the trace keeps d of the points beside it on either side of zero,
    // checked here first.
    bool jump(long n)
    {
        if (n < 2 || k1 == 0)
            return false;
        const State up = after(0, -1), down = after(0, 1);
        if (up.d < 0 || down.d >= 0)
            return false;
        // a and b may not fall below zero anywhere near the path: a falls
        // in the first octant with each step (more with diagonal ones), b
        // in the second.
        const long m = n - 1;
        long dMax = m;
        if (dx) {
            // a after m steps with D diagonals, two more for the points beside.
            const long base = (long)a + m * k1, per = (long)k3 - k1;  // per < 0
            if (base + 2 * per < 0)
                return false;
            dMax = std::min(m, (base + 2 * per) / -per);
        } else if ((long)b - (n + 2) * k1 < 0) {
            return false;
        }
        long lo = 0, hi = dMax;  // the least D with d < 0 after m steps
        if (after(m, hi).d >= 0) {
            if (dMax != m)
                return false;
            lo = hi = m + 1;
        }
        while (lo < hi) {
            long mid = lo + (hi - lo) / 2;
            if (after(m, mid).d < 0)
                hi = mid;
            else
                lo = mid + 1;
        }
        const long D = std::min(lo, n);
        const State t = after(n, D);
        if (t.a < 0 || t.b < 0 || t.a > INT_MAX || t.b > INT_MAX || t.d > INT_MAX || t.d < INT_MIN)
            return false;
        if (dx) {
            x += (int)n;
            y += (int)D;
        } else {
            x += (int)D;
            y += (int)n;
        }
        a = (int)t.a;
        b = (int)t.b;
        d = (int)t.d;
        return true;
    }
    void circleStep()
    {
        b -= k1;
        x++;
        if (d < 0) {
            a += k1;
            d += b;
        } else {
            y++;
            a += k3;
            d -= a;
        }
    }
};

// Points outside 16-bit coordinates (parts of huge arcs) cannot be drawn
// and are dropped rather than wrapped onto the drawable.
inline bool fits(int x, int y) { return x >= -32768 && x <= 32767 && y >= -32768 && y <= 32767; }

inline void put(DDXPointPtr &pts, int x, int y)
{
    if (fits(x, y))
        *pts++ = {(short)x, (short)y};
}

void mirrorXY(const miZeroArcRec &info, int q, int x, int y, int *mx, int *my)
{
    switch (q) {
    case 0:
        *mx = info.xorigin + x, *my = info.yorg + y;
        break;
    case 1:
        *mx = info.xorigino - x, *my = info.yorg + y;
        break;
    case 2:
        *mx = info.xorigino - x, *my = info.yorgo - y;
        break;
    default:
        *mx = info.xorigin + x, *my = info.yorgo - y;
        break;
    }
}

inline void putMirror(DDXPointPtr &pts, const miZeroArcRec &info, int q, int x, int y)
{
    int mx, my;
    mirrorXY(info, q, x, y, &mx, &my);
    put(pts, mx, my);
}

// Whether a trace point with x in [x0, x1] and y in [y0, y1], copied into
// the quadrants of mask (and, with swapped, also mirrored about the
// diagonal as the eight-way circle loop draws it), may land in the clip.
bool mayShow(const SpanClip &clip, const miZeroArcRec &info, int mask, bool swapped, long x0,
             long x1, long y0, long y1)
{
    for (int q = 0; q < 4; q++) {
        if (!(mask & (1 << q)))
            continue;
        const bool right = q == 0 || q == 3, lower = q == 0 || q == 1;
        const long mx0 = right ? info.xorigin + x0 : info.xorigino - x1;
        const long mx1 = right ? info.xorigin + x1 : info.xorigino - x0;
        const long my0 = lower ? info.yorg + y0 : info.yorgo - y1;
        const long my1 = lower ? info.yorg + y1 : info.yorgo - y0;
        if (clip.meets(mx0 - 1, my0 - 1, mx1 + 2, my1 + 2))
            return true;
    }
    if (swapped) {
        // (xorigin +- (h - y), yorg + h -+ x)
        const long h = info.h, yh = info.yorg + info.h;
        const long sx0 = info.xorigin + h - y1, sx1 = info.xorigin + h - y0;
        const long nx0 = info.xorigin - h + y0, nx1 = info.xorigin - h + y1;
        const long uy0 = yh - x1, uy1 = yh - x0, ly0 = yh + x0, ly1 = yh + x1;
        for (auto [ax0, ax1] : {std::pair{sx0, sx1}, std::pair{nx0, nx1}})
            for (auto [ay0, ay1] : {std::pair{uy0, uy1}, std::pair{ly0, ly1}})
                if (clip.meets(ax0 - 1, ay0 - 1, ax1 + 2, ay1 + 2))
                    return true;
    }
    return false;
}

// Whether a point with x in [x0, x1] or y in [y0, y1] is where the
// quadrant mask changes at p.
bool crosses(const miZeroArcPtRec &p, long x0, long x1, long y0, long y1)
{
    return (p.x >= x0 && p.x <= x1) || (p.y >= y0 && p.y <= y1);
}

// Steps the trace over points that cannot land in the clip, at the top of
// a loop turn (after the octant change): as far as the loop would go on
// (limit: where the x or y range ends), with no change of the quadrant mask
// at start or end on the way, and so that the point reached is one of the
// trace.
// Whether the copies into quadrant q of the trace points with x in
// [x0, x1] and y in [y0, y1] all fit 16-bit coordinates (1), none do (0), or
// some do (-1).
int fitsAll(const miZeroArcRec &info, int q, long x0, long x1, long y0, long y1)
{
    int a, b, c, d;
    mirrorXY(info, q, (int)x0, (int)y0, &a, &b);
    mirrorXY(info, q, (int)x1, (int)y1, &c, &d);
    const bool f0 = fits(a, b), f1 = fits(c, d);
    if (f0 != f1)
        return -1;
    if (f0)
        return 1;
    // Both corners outside: none fits when the box lies beyond one side.
    const long lx = std::min(a, c), hx = std::max(a, c), ly = std::min(b, d), hy = std::max(b, d);
    return hx < -32768 || lx > 32767 || hy < -32768 || ly > 32767 ? 0 : -1;
}

// Steps the trace over points that cannot land in the clip, at the top of
// a loop turn (after the octant change): as far as the loop would go on
// (limit: where the x or y range ends), with no change of the quadrant mask
// at start or end (nor the dash start at first) on the way, and so that the
// point reached is one of the trace. With uniform, the copies into each
// quadrant of mask must all fit 16-bit coordinates or none, so that the
// points stepped over can be counted, and none may fit in quadrant noRunIn.
// Returns the steps taken (0: none).
long skipHidden(Stepper &s, const SpanClip *clip, const miZeroArcRec &info, int mask, bool swapped,
                const miZeroArcPtRec *start, const miZeroArcPtRec *end,
                const miZeroArcPtRec *first = nullptr, bool uniform = false, int noRunIn = -1)
{
    if (!clip || mayShow(*clip, info, mask, swapped, s.x, s.x, s.y, s.y))
        return 0;
    const long room = s.dx ? (long)info.w - s.x : (long)info.h - s.y;
    for (long n = room; n >= 2; n /= 2) {
        Stepper t = s;
        if (!t.jump(n))
            continue;
        // The loop must still go on at the point reached.
        if (t.y >= info.h && t.x >= info.w)
            continue;
        if (mayShow(*clip, info, mask, swapped, s.x, t.x, s.y, t.y))
            continue;
        if ((start && crosses(*start, s.x, t.x, s.y, t.y)) ||
            (end && crosses(*end, s.x, t.x, s.y, t.y)) ||
            (first && crosses(*first, s.x, t.x, s.y, t.y)))
            continue;
        bool even = true;
        for (int q = 0; uniform && q < 4 && even; q++) {
            if (!(mask & (1 << q)))
                continue;
            const int f = fitsAll(info, q, s.x, t.x, s.y, t.y);
            if (f < 0 || (q == noRunIn && f != 0))
                even = false;
        }
        if (!even)
            continue;
        s = t;
        return n;
    }
    return 0;
}

DDXPointPtr miZeroArcPts(xArc *arc, DDXPointPtr pts, const SpanClip *clip)
{
    miZeroArcRec info;
    Bool do360 = miZeroArcSetup(arc, &info, TRUE);
    Stepper s(info);
    int mask = info.initialMask;
    auto emitMask = [&](int x, int y) {
        for (int q = 0; q < 4; q++)
            if (mask & (1 << q))
                putMirror(pts, info, q, x, y);
    };
    if (!(arc->width & 1)) {
        if (mask & 2)
            put(pts, info.xorigino, info.yorg);
        if (mask & 8)
            put(pts, info.xorigino, info.yorgo);
    }
    if (!info.end.x || !info.end.y) {
        mask = info.end.mask;
        info.end = info.altend;
    }
    if (do360 && arc->width == arc->height && !(arc->width & 1)) {
        const int yh = info.yorg + info.h, xp = info.xorigin + info.h, xn = info.xorigin - info.h;
        DDXPointPtr first = pts;
        while (true) {
            skipHidden(s, clip, info, 0xf, true, nullptr, nullptr);
            DDXPointPtr axis = pts;
            put(pts, info.xorigin + s.x, info.yorg + s.y);
            put(pts, info.xorigin - s.x, info.yorg + s.y);
            put(pts, info.xorigin - s.x, info.yorgo - s.y);
            put(pts, info.xorigin + s.x, info.yorgo - s.y);
            if (s.a < 0) {
                // Where the octants meet these four repeat the four before.
                if (s.x > 1 && pts - axis == 4 && axis - first >= 4 && pts[-1].x == axis[-1].x &&
                    pts[-1].y == axis[-1].y)
                    pts = axis;
                break;
            }
            put(pts, xp - s.y, yh - s.x);
            put(pts, xn + s.y, yh - s.x);
            put(pts, xn + s.y, yh + s.x);
            put(pts, xp - s.y, yh + s.x);
            s.circleStep();
        }
        s.x = info.w;
        s.y = info.h;
    } else if (do360) {
        while (s.y < info.h || s.x < info.w) {
            s.octant();
            skipHidden(s, clip, info, 0xf, false, nullptr, nullptr);
            for (int q = 0; q < 4; q++)
                putMirror(pts, info, q, s.x, s.y);
            s.step();
        }
    } else {
        while (s.y < info.h || s.x < info.w) {
            s.octant();
            skipHidden(s, clip, info, mask, false, &info.start, &info.end);
            if (s.x == info.start.x || s.y == info.start.y) {
                mask = info.start.mask;
                info.start = info.altstart;
            }
            emitMask(s.x, s.y);
            if (s.x == info.end.x || s.y == info.end.y) {
                mask = info.end.mask;
                info.end = info.altend;
            }
            s.step();
        }
    }
    if (s.x == info.start.x || s.y == info.start.y)
        mask = info.start.mask;
    if (mask & 1)
        putMirror(pts, info, 0, s.x, s.y);
    if (mask & 4)
        putMirror(pts, info, 2, s.x, s.y);
    if (arc->height & 1) {
        if (mask & 2)
            putMirror(pts, info, 1, s.x, s.y);
        if (mask & 8)
            putMirror(pts, info, 3, s.x, s.y);
    }
    return pts;
}

// Dash state carried from arc to arc within one request.
struct DashInfo {
    int skipStart, haveStart;
    DDXPointRec startPt;
    int haveLast, skipLast;
    DDXPointRec endPt;
    int dashIndex, dashOffset;
    int dashIndexInit, dashOffsetInit;
};

// One entry of a quadrant's traced points: a point (n = 1), or n points
// stepped over because they cannot land, of which only the first one traced
// is kept. Such a run is always followed by a point of its own.
struct TracePt {
    DDXPointRec p;
    int n;
};

// A run of traced entries read from begin up to (not including) end.
struct Run {
    TracePt *begin, *end;
    int delta;
    bool empty() const { return begin == end; }
};

// Traces one arc into per-quadrant regions (maxPts entries each) starting
// at regions, then cuts the path into dashes: even dashes go up from
// *evenPts, odd ones down from *oddPts. With a clip, points that cannot
// land in it are stepped over several at once and only counted.
void miZeroArcDashPts(GCPtr pGC, xArc *arc, DashInfo *dinfo, TracePt *regions, int maxPts,
                      DDXPointPtr *evenPts, DDXPointPtr *oddPts, const SpanClip *clip)
{
    miZeroArcRec info;
    miZeroArcSetup(arc, &info, FALSE);
    Stepper s(info);
    TracePt *fill[4];
    for (int q = 0; q < 4; q++)
        fill[q] = regions + q * maxPts;
    const int startseg = info.startAngle / QUADRANT;
    TracePt *startPt = fill[startseg];
    int mask = info.initialMask;
    auto putXY = [&](int q, int x, int y, int n = 1) {
        if (fill[q] < regions + (q + 1) * maxPts && fits(x, y))
            *fill[q]++ = {{(short)x, (short)y}, n};
    };
    auto putQ = [&](int q, int x, int y, int n = 1) {
        int mx, my;
        mirrorXY(info, q, x, y, &mx, &my);
        putXY(q, mx, my, n);
    };
    if (!(arc->width & 1)) {
        if (mask & 2)
            putXY(1, info.xorigino, info.yorg);
        if (mask & 8)
            putXY(3, info.xorigino, info.yorgo);
    }
    if (!info.end.x || !info.end.y) {
        mask = info.end.mask;
        info.end = info.altend;
    }
    const miZeroArcPtRec firstPt = {info.firstx, info.firsty, 0};
    while (s.y < info.h || s.x < info.w) {
        s.octant();
        const int x0 = s.x, y0 = s.y;
        // The path is split before the entry at startPt: that one must be a
        // point of its own before anything is stepped over into its quadrant.
        const bool splitReady = fill[startseg] > startPt && startPt->n == 1;
        if (long n = skipHidden(s, clip, info, mask, false, &info.start, &info.end, &firstPt, true,
                                splitReady ? -1 : startseg)) {
            // The points stepped over, counted where they fit.
            for (int q = 0; q < 4; q++)
                if (mask & (1 << q))
                    putQ(q, x0, y0, (int)n);
        }
        if (s.x == info.firstx || s.y == info.firsty)
            startPt = fill[startseg];
        if (s.x == info.start.x || s.y == info.start.y) {
            mask = info.start.mask;
            info.start = info.altstart;
        }
        for (int q = 0; q < 4; q++)
            if (mask & (1 << q))
                putQ(q, s.x, s.y);
        if (s.x == info.end.x || s.y == info.end.y) {
            mask = info.end.mask;
            info.end = info.altend;
        }
        s.step();
    }
    if (s.x == info.firstx || s.y == info.firsty)
        startPt = fill[startseg];
    if (s.x == info.start.x || s.y == info.start.y)
        mask = info.start.mask;
    if (mask & 1)
        putQ(0, s.x, s.y);
    if (mask & 4)
        putQ(2, s.x, s.y);
    if (arc->height & 1) {
        if (mask & 2)
            putQ(1, s.x, s.y);
        if (mask & 8)
            putQ(3, s.x, s.y);
    }

    // Path order: the trace runs with the path in odd quadrants and against
    // it in even ones.
    Run runs[5];
    for (int i = 0; i < 4; i++) {
        int q = (startseg + i) & 3;
        TracePt *base = regions + q * maxPts;
        if (q & 1)
            runs[i] = {base, fill[q], 1};
        else
            runs[i] = {fill[q] - 1, base - 1, -1};
    }
    // The start quadrant is split at the start point; its part before the
    // start comes last. The two parts do not share a point.
    TracePt *base = regions + startseg * maxPts;
    if (startseg & 1) {
        runs[4] = {base, startPt, 1};
        runs[0].begin = startPt;
    } else {
        if (startPt > fill[startseg] - 1)
            startPt = fill[startseg] - 1;
        runs[4] = {fill[startseg] - 1, startPt, -1};
        runs[0].begin = startPt;
    }
    if (arc->angle2 < 0) {
        Run rev[5];
        for (int i = 0; i < 5; i++) {
            const Run &r = runs[4 - i];
            rev[i] = {r.end - r.delta, r.begin - r.delta, -r.delta};
        }
        for (int i = 0; i < 5; i++)
            runs[i] = rev[i];
    }
    int firstRun = 0, lastRun = 4;
    while (firstRun < 5 && runs[firstRun].empty())
        firstRun++;
    if (firstRun == 5)
        return;
    while (runs[lastRun].empty())
        lastRun--;
    // The path's first and last points; an entry of several points at
    // either end is read from its first traced point, which is the path's
    // end there (a point of its own follows it in the trace).
    TracePt *firstP = runs[firstRun].begin;
    TracePt *lastP = runs[lastRun].end - runs[lastRun].delta;
    const DDXPointRec first = firstP->p, last = lastP->p;
    // Points dropped at the path's ends: one each, out of the end entries.
    int dropFirst = 0, dropLast = 0;
    if (dinfo->haveLast && first.x == dinfo->endPt.x && first.y == dinfo->endPt.y) {
        dropFirst = 1;
    } else {
        dinfo->dashIndex = dinfo->dashIndexInit;
        dinfo->dashOffset = dinfo->dashOffsetInit;
    }
    const bool closed = info.startAngle != info.endAngle;
    if (!dinfo->skipStart && closed) {
        dinfo->startPt = first;
        dinfo->haveStart = TRUE;
    } else if (!dinfo->skipLast && dinfo->haveStart && last.x == dinfo->startPt.x &&
               last.y == dinfo->startPt.y && lastP != firstP) {
        dropLast = 1;
    }
    if (closed) {
        dinfo->haveLast = TRUE;
        dinfo->endPt = last;
    }

    const int n = pGC->numInDashList;
    long cycle = 0;
    for (int k = 0; k < n; k++)
        cycle += pGC->dash[k];
    int dashIndex = dinfo->dashIndex;
    int remaining = pGC->dash[dashIndex] - dinfo->dashOffset;
    auto advance = [&](long count) {
        if (cycle > 0)
            count %= cycle;
        while (count > 0) {
            if (count < remaining) {
                remaining -= (int)count;
                return;
            }
            count -= remaining;
            if (++dashIndex == n)
                dashIndex = 0;
            remaining = pGC->dash[dashIndex];
        }
    };
    for (int i = firstRun; i <= lastRun; i++) {
        Run &r = runs[i];
        for (TracePt *p = r.begin; p != r.end; p += r.delta) {
            long count = p->n;
            if (p == firstP && dropFirst) {
                count--;
                dropFirst = 0;
            }
            if (p == lastP && dropLast && count > 0) {
                count--;
                dropLast = 0;
            }
            if (count <= 0)
                continue;
            if (p->n > 1) {
                advance(count);
                continue;
            }
            if (dashIndex & 1)
                *(*oddPts)-- = p->p;
            else
                *(*evenPts)++ = p->p;
            if (--remaining <= 0) {
                if (++dashIndex == n)
                    dashIndex = 0;
                remaining = pGC->dash[dashIndex];
            }
        }
    }
    dinfo->dashIndex = dashIndex;
    dinfo->dashOffset = pGC->dash[dashIndex] - remaining;
}

void drawPoints(DrawablePtr pDraw, GCPtr pGC, int n, DDXPointPtr pts, int *widths)
{
    if (n <= 0)
        return;
    if (pGC->fillStyle == FillSolid) {
        pGC->ops->PolyPoint(pDraw, pGC, CoordModeOrigin, n, pts);
        return;
    }
    for (int i = 0; i < n; i++) {
        widths[i] = 1;
        if (pGC->miTranslate) {
            pts[i].x = (short)(pts[i].x + pDraw->x);
            pts[i].y = (short)(pts[i].y + pDraw->y);
        }
    }
    pGC->ops->FillSpans(pDraw, pGC, n, pts, widths, FALSE);
}

bool isLarge(const xArc &arc)
{
    return arc.width != arc.height && (arc.width > 800 || arc.height > 800);
}

// Whether any point of the arc can land: its box, grown by a pixel, meets
// the clip (drawable coordinates).
bool mayLand(const SpanClip &clip, const xArc &arc)
{
    return clip.meets((long)arc.x - 1, (long)arc.y - 1, (long)arc.x + arc.width + 2,
                      (long)arc.y + arc.height + 2);
}

}  // namespace

void miZeroPolyArc(DrawablePtr pDraw, GCPtr pGC, int narcs, xArc *parcs)
{
    // A solid arc outside the clip is skipped whole. A dashed one is still
    // traced, since the dash position and the join points carry to the next
    // arc, but its points are not drawn; after the last arc that may land
    // nothing is traced.
    const SpanClip clip = SpanClip::forDrawable(pDraw, pGC);
    const bool dashed = pGC->lineStyle != LineSolid;
    int maxPts = 0, lastLanding = -1;
    for (int i = 0; i < narcs; i++) {
        xArc *arc = &parcs[i];
        if (isLarge(*arc)) {
            miPolyArc(pDraw, pGC, 1, arc);
            continue;
        }
        if (mayLand(clip, *arc))
            lastLanding = i;
        if (!dashed && !mayLand(clip, *arc))
            continue;
        int n = arc->width > arc->height ? arc->width + (arc->height >> 1)
                                         : arc->height + (arc->width >> 1);
        if (n > maxPts)
            maxPts = n;
    }
    if (maxPts == 0 || lastLanding < 0)
        return;
    // Room for the centre pixels of even widths and the closing points.
    maxPts += 4;
    int numPts = maxPts << 2;
    int *widths = nullptr;
    DashInfo dinfo{};
    if (dashed) {
        numPts <<= 1;
        miStepDash((int)pGC->dashOffset, &dinfo.dashIndexInit, pGC->dash, pGC->numInDashList,
                   &dinfo.dashOffsetInit);
    }
    if (pGC->fillStyle != FillSolid) {
        widths = (int *)malloc(sizeof(int) * numPts);
        if (!widths)
            return;
    }
    auto *points = (DDXPointPtr)malloc(sizeof(DDXPointRec) * numPts);
    // The traced entries of a dashed arc, per quadrant.
    TracePt *regions = dashed ? (TracePt *)malloc(sizeof(TracePt) * 4 * (size_t)maxPts) : nullptr;
    if (!points || (dashed && !regions)) {
        free(points);
        free(regions);
        free(widths);
        return;
    }
    const unsigned long fgPixel = pGC->fgPixel;
    for (int i = 0; i <= lastLanding; i++) {
        xArc *arc = &parcs[i];
        if (isLarge(*arc))
            continue;
        const bool lands = mayLand(clip, *arc);
        if (!dashed) {
            if (!lands)
                continue;
            DDXPointPtr end = miZeroArcPts(arc, points, &clip);
            drawPoints(pDraw, pGC, (int)(end - points), points, widths);
            continue;
        }
        DDXPointPtr evenPts = points;
        DDXPointPtr oddStart = points + (numPts >> 1) - 1, oddPts = oddStart;
        dinfo.skipLast = i != narcs - 1;
        miZeroArcDashPts(pGC, arc, &dinfo, regions, maxPts, &evenPts, &oddPts, &clip);
        dinfo.skipStart = TRUE;
        if (!lands)
            continue;
        drawPoints(pDraw, pGC, (int)(evenPts - points), points, widths);
        if (pGC->lineStyle != LineDoubleDash)
            continue;
        int nOdd = (int)(oddStart - oddPts);
        if (nOdd <= 0)
            continue;
        const bool swapFg = pGC->fillStyle == FillSolid || pGC->fillStyle == FillStippled;
        if (swapFg) {
            ChangeGCVal v;
            v.val = (CARD32)pGC->bgPixel;
            ChangeGC(nullptr, pGC, GCForeground, &v);
            ValidateGC(pDraw, pGC);
        }
        drawPoints(pDraw, pGC, nOdd, oddPts + 1, widths);
        if (swapFg) {
            ChangeGCVal v;
            v.val = (CARD32)fgPixel;
            ChangeGC(nullptr, pGC, GCForeground, &v);
            ValidateGC(pDraw, pGC);
        }
    }
    free(points);
    free(regions);
    free(widths);
}
