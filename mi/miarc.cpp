// Wide and dashed arcs: a PolyArc request is cut into arc pieces per dash
// phase with the caps and joins between them; pieces are rendered as spans
// (merged until a break in the chain), caps and joins as real-coordinate
// polygons. Non-idempotent raster operations draw into a scratch bitmap
// first, so that each pixel is combined once.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "gc.h"
#include "mi/mi.h"
#include "mi/miarc.h"
#include "mi/miline.h"
#include "mi/mispanclip.h"
#include "mi/miwidearc.h"
#include "pixmap.h"
#include "scrnintstr.h"

double miDcos(double a)
{
    if (floor(a / 90) == a / 90) {
        int i = (int)(a / 90.0);
        switch (((i % 4) + 4) % 4) {
        case 0:
            return 1;
        case 1:
            return 0;
        case 2:
            return -1;
        default:
            return 0;
        }
    }
    return cos(a * M_PI / 180.0);
}

double miDsin(double a)
{
    if (floor(a / 90) == a / 90) {
        int i = (int)(a / 90.0);
        switch (((i % 4) + 4) % 4) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
            return 0;
        default:
            return -1;
        }
    }
    return sin(a * M_PI / 180.0);
}

double miDasin(double v)
{
    if (v == 0)
        return 0.0;
    if (v == 1.0)
        return 90.0;
    if (v == -1.0)
        return -90.0;
    return asin(v) * (180.0 / M_PI);
}

double miDatan2(double dy, double dx)
{
    if (dy == 0) {
        if (dx >= 0)
            return 0.0;
        return 180.0;
    }
    if (dx == 0) {
        if (dy > 0)
            return 90.0;
        return -90.0;
    }
    if (fabs(dy) == fabs(dx)) {
        if (dy > 0)
            return dx > 0 ? 45.0 : 135.0;
        return dx > 0 ? 315.0 : 225.0;
    }
    return atan2(dy, dx) * (180.0 / M_PI);
}

namespace {

constexpr int RIGHT_END = 0, LEFT_END = 1;
constexpr int ADD_REALLOC_STEP = 32;

// A double-precision arc in degrees.
struct SppArcRec {
    double x, y, width, height, angle1, angle2;
};

// One arc piece to draw.
struct miArcData {
    xArc arc;
    int render;    // after this piece flush the spans and draw pending caps and joins
    int join;      // joins of its phase to draw by then
    int cap;       // caps of its phase to draw by then
    int selfJoin;  // closes on itself: no caps of its own
    int culled;    // stands for pieces that cannot land: not drawn, no faces
    miArcFaceRec bounds[2];
};

// A cap, or (arcIndex -1) a run of count caps of pieces that cannot land.
struct miArcCapRec {
    int arcIndex, end, count;
};

// The left end of piece arcIndex0 of phase0 meets the right end of piece
// arcIndex1 of phase1.
struct miArcJoinRec {
    int arcIndex0, arcIndex1, phase0, phase1, end0, end1;
};

// The pieces, caps and joins of one dash phase (malloc'd arrays).
struct miPolyArcRec {
    int narcs;
    miArcData *arcs;
    int ncaps;  // caps counted one by one, a run of unseen caps as its length
    int ncapRecs;
    miArcCapRec *caps;
    int njoins;
    miArcJoinRec *joins;
};

// Room for entry count of an array that holds count entries: the capacity
// doubles (ADD_REALLOC_STEP, then each power of two beyond it), so that a
// request of many pieces costs time linear in their number, not quadratic.
template <class T>
T *grow(T **array, int count)
{
    if (count < 0 || count == INT_MAX)
        return nullptr;
    // ADD_REALLOC_STEP is a power of two: every capacity is one.
    const bool full = count == 0 || (count >= ADD_REALLOC_STEP && (count & (count - 1)) == 0);
    if (full) {
        const size_t room = count == 0 ? (size_t)ADD_REALLOC_STEP : 2 * (size_t)count;
        auto *n = (T *)realloc(*array, sizeof(T) * room);
        if (!n)
            return nullptr;
        *array = n;
    }
    return &(*array)[count];
}

miArcData *addArc(miPolyArcRec *p, const xArc *xarc)
{
    miArcData *arc = grow(&p->arcs, p->narcs);
    if (!arc)
        return nullptr;
    p->narcs++;
    memset(arc, 0, sizeof(*arc));
    arc->arc = *xarc;
    return arc;
}

void addCap(miPolyArcRec *p, int end, int arcIndex)
{
    miArcCapRec *cap = grow(&p->caps, p->ncapRecs);
    if (!cap)
        return;
    p->ncapRecs++;
    p->ncaps++;
    cap->end = end;
    cap->arcIndex = arcIndex;
    cap->count = 1;
}

// n caps of pieces that cannot land: kept as one run so that the cap counts
// stay those of the pieces, without a record for each.
void addUnseenCaps(miPolyArcRec *p, int n)
{
    if (n <= 0)
        return;
    if (p->ncapRecs > 0 && p->caps[p->ncapRecs - 1].arcIndex < 0) {
        p->caps[p->ncapRecs - 1].count += n;
        p->ncaps += n;
        return;
    }
    miArcCapRec *cap = grow(&p->caps, p->ncapRecs);
    if (!cap)
        return;
    p->ncapRecs++;
    p->ncaps += n;
    cap->end = 0;
    cap->arcIndex = -1;
    cap->count = n;
}

void addJoin(miPolyArcRec *p, int end0, int index0, int phase0, int end1, int index1, int phase1)
{
    miArcJoinRec *join = grow(&p->joins, p->njoins);
    if (!join)
        return;
    p->njoins++;
    join->end0 = end0;
    join->arcIndex0 = index0;
    join->phase0 = phase0;
    join->end1 = end1;
    join->arcIndex1 = index1;
    join->phase1 = phase1;
}

void miFreeArcs(miPolyArcRec *arcs, GCPtr pGC)
{
    int nphases = pGC->lineStyle == LineDoubleDash ? 2 : 1;
    for (int i = 0; i < nphases; i++) {
        free(arcs[i].arcs);
        free(arcs[i].caps);
        free(arcs[i].joins);
    }
    free(arcs);
}

// ---- arc length along the ellipse, for dashes ----------------------------------------------

// miDcos and miDsin of every angle unit (1/64 degree) of a turn, made once:
// the dash maps and clip tests of huge dashed arcs ask for the same few
// thousand values arc after arc.
struct UnitTrig {
    double c[FULLCIRCLE + 1], s[FULLCIRCLE + 1];
    UnitTrig()
    {
        for (int t = 0; t <= FULLCIRCLE; t++) {
            c[t] = miDcos(t / 64.0);
            s[t] = miDsin(t / 64.0);
        }
    }
};
const UnitTrig &unitTrig()
{
    static const UnitTrig *table = new UnitTrig;
    return *table;
}

constexpr int DASH_MAP_SIZE = 91;
struct dashMap {
    double map[DASH_MAP_SIZE];
};

void computeDashMap(const xArc *arcp, dashMap *map)
{
    double xs[DASH_MAP_SIZE], ys[DASH_MAP_SIZE];
    const UnitTrig &trig = unitTrig();
    for (int di = 0; di < DASH_MAP_SIZE; di++) {
        xs[di] = arcp->width / 2.0 * trig.c[64 * di];
        ys[di] = arcp->height / 2.0 * trig.s[64 * di];
        if (di == 0) {
            map->map[0] = 0.0;
        } else {
            double dx = xs[di] - xs[di - 1], dy = ys[di] - ys[di - 1];
            map->map[di] = map->map[di - 1] + sqrt(dx * dx + dy * dy);
        }
    }
}

double angleToLength(int angle, const dashMap *map)
{
    const double sidelen = map->map[DASH_MAP_SIZE - 1];
    double totallen = 0;
    bool oddSide = false;
    if (angle >= 0) {
        while (angle >= 90 * 64) {
            angle -= 90 * 64;
            totallen += sidelen;
            oddSide = !oddSide;
        }
    } else {
        while (angle < 0) {
            angle += 90 * 64;
            totallen -= sidelen;
            oddSide = !oddSide;
        }
    }
    if (oddSide)
        angle = 90 * 64 - angle;
    int di = angle / 64, excess = angle - di * 64;
    double len = map->map[di];
    if (excess > 0)
        len += (map->map[di + 1] - map->map[di]) * excess / 64.0;
    return oddSide ? totallen + (sidelen - len) : totallen + len;
}

int lengthToAngle(double len, const dashMap *map)
{
    const double sidelen = map->map[DASH_MAP_SIZE - 1];
    if (sidelen == 0)
        return len < 0 ? -2 * FULLCIRCLE : 2 * FULLCIRCLE;
    int totalangle = 0;
    bool oddSide = false;
    if (len >= 0) {
        while (len >= sidelen) {
            totalangle += 90 * 64;
            len -= sidelen;
            oddSide = !oddSide;
        }
    } else {
        while (len < 0) {
            totalangle -= 90 * 64;
            len += sidelen;
            oddSide = !oddSide;
        }
    }
    if (oddSide)
        len = sidelen - len;
    int a0 = 0, a1 = DASH_MAP_SIZE - 1;
    while (a1 - a0 > 1) {
        int a = (a0 + a1) / 2;
        if (len > map->map[a])
            a0 = a;
        else
            a1 = a;
    }
    double step = map->map[a0 + 1] - map->map[a0];
    int excess = a0 * 64;
    if (step > 0)
        excess = (int)(a0 * 64 + (len - map->map[a0]) / step * 64);
    return oddSide ? totalangle + (90 * 64 - excess) : totalangle + excess;
}

// The angle at which the remaining dash length runs out from start towards
// end, or end when it comes first; *lenp loses the length used.
int computeAngleFromPath(int startAngle, int endAngle, const dashMap *map, int *lenp,
                         bool backwards)
{
    int a0 = startAngle, a1 = endAngle;
    double len = *lenp;
    if (backwards) {
        a0 = FULLCIRCLE - a0;
        a1 = FULLCIRCLE - a1;
    }
    if (a1 < a0)
        a1 += FULLCIRCLE;
    double len0 = angleToLength(a0, map);
    int a = lengthToAngle(len0 + len, map);
    if (a > a1) {
        a = a1;
        len -= angleToLength(a1, map) - len0;
    } else {
        len = 0;
    }
    if (backwards)
        a = FULLCIRCLE - a;
    *lenp = (int)len;
    return a;
}

// ---- which pieces of an arc can land ---------------------------------------------------

// The clip, in the coordinates of the arcs, and how far beyond the path of a
// piece its line, caps and joins can reach (capReach: its line and caps, for
// pieces inside an arc, which have no joins).
struct ArcCull {
    SpanClip clip;
    int reach;
    int capReach;
};

int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int mod360(int b)
{
    const int m = b % 360;
    return m < 0 ? m + 360 : m;
}

// Per whole degree of an arc's ellipse, whether a piece within it may paint
// inside the clip. Within a quadrant the path is monotone in x and y, so the
// box of two points holds the path between them: ranges of degrees whose
// box misses the clip are dismissed whole, and only the degrees near the
// clip have their end points computed.
struct ArcLanding {
    bool every = true;  // the whole arc lies inside the clip
    bool degree[360];
    double w = 0, h = 0, cx = 0, cy = 0;
    const ArcCull *cull = nullptr;
    double px[361], py[361];
    bool known[361];
    mutable uint64_t unitBits[360];
    mutable bool unitsKnown[360];

    // Whether the box of two path points, grown by the reach, meets the clip.
    bool boxMeets(double x0, double y0, double x1, double y1) const
    {
        return boxMeets(x0, y0, x1, y1, cull->reach);
    }
    bool boxMeets(double x0, double y0, double x1, double y1, int r) const
    {
        return cull->clip.meets(
            (long)floor(std::min(x0, x1)) - r, (long)floor(std::min(y0, y1)) - r,
            (long)ceil(std::max(x0, x1)) + r + 1, (long)ceil(std::max(y0, y1)) + r + 1);
    }
    // The path point at whole degree d (0..360).
    void point(int d)
    {
        if (known[d])
            return;
        known[d] = true;
        if (d == 0) {
            px[d] = cx + w;
            py[d] = cy;
        } else {
            px[d] = cx + w * unitTrig().c[64 * d];
            py[d] = cy - h * unitTrig().s[64 * d];
        }
    }
    // Marks the degrees of [d0, d1) (within one quadrant) that may land.
    void mark(int d0, int d1)
    {
        point(d0);
        point(d1);
        if (!boxMeets(px[d0], py[d0], px[d1], py[d1]))
            return;
        if (d1 - d0 == 1) {
            degree[d0] = true;
            return;
        }
        const int m = (d0 + d1) / 2;
        mark(d0, m);
        mark(m, d1);
    }

    void compute(const xArc &arc, const ArcCull &c)
    {
        cull = &c;
        const int r = c.reach;
        const long ax1 = arc.x, ay1 = arc.y, ax2 = (long)arc.x + arc.width,
                   ay2 = (long)arc.y + arc.height;
        every = c.clip.x1 <= ax1 - r && ax2 + r < c.clip.x2 && c.clip.y1 <= ay1 - r &&
                ay2 + r < c.clip.y2;
        if (every)
            return;
        memset(degree, 0, sizeof degree);
        if (!c.clip.meets(ax1 - r, ay1 - r, ax2 + r + 1, ay2 + r + 1))
            return;
        w = arc.width / 2.0;
        h = arc.height / 2.0;
        cx = arc.x + w;
        cy = arc.y + h;
        memset(known, 0, sizeof known);
        memset(unitsKnown, 0, sizeof unitsKnown);
        for (int q = 0; q < 4; q++)
            mark(90 * q, 90 * q + 90);
    }
    // The path point at unit u (1/64 degree) of degree d, 0 <= u <= 64.
    void unitPoint(int d, int u, double *ux, double *uy, bool *uk) const
    {
        if (uk[u])
            return;
        uk[u] = true;
        if (u == 0 || u == 64) {
            const_cast<ArcLanding *>(this)->point(d + u / 64);
            ux[u] = px[d + u / 64];
            uy[u] = py[d + u / 64];
            return;
        }
        ux[u] = cx + w * unitTrig().c[64 * d + u];
        uy[u] = cy - h * unitTrig().s[64 * d + u];
    }
    // Sets the bits of the units [u0, u1) of degree d that may land.
    void markUnits(int d, int u0, int u1, double *ux, double *uy, bool *uk, uint64_t &bits) const
    {
        unitPoint(d, u0, ux, uy, uk);
        unitPoint(d, u1, ux, uy, uk);
        if (!boxMeets(ux[u0], uy[u0], ux[u1], uy[u1], cull->capReach))
            return;
        if (u1 - u0 == 1) {
            bits |= (uint64_t)1 << u0;
            return;
        }
        const int m = (u0 + u1) / 2;
        markUnits(d, u0, m, ux, uy, uk, bits);
        markUnits(d, m, u1, ux, uy, uk, bits);
    }
    // The units of degree d (0..359) whose path, line and caps may land,
    // one bit each: the path lies in the boxes of its units, and a degree
    // holds only the few units near the clip.
    uint64_t unitsOf(int d) const
    {
        if (!unitsKnown[d]) {
            double ux[65], uy[65];
            bool uk[65] = {};
            uint64_t bits = 0;
            markUnits(d, 0, 64, ux, uy, uk, bits);
            unitBits[d] = bits;
            unitsKnown[d] = true;
        }
        return unitBits[d];
    }
    // Whether the piece between the angles a and b (any order, 1/64
    // degree) may land: one of its units may, or, for a piece at an end of
    // its arc (which may have a join), one of its degrees.
    bool pieceLands(int a, int b, bool atEnd) const
    {
        if (every)
            return true;
        if (atEnd)
            return lands(a, b);
        int lo = std::min(a, b), hi = std::max(a, b);
        if (hi == lo)
            hi = lo + 1;
        if (hi - lo >= FULLCIRCLE)
            return lands(lo, hi);
        for (int d = floorDiv(lo, 64); 64 * d < hi; d++) {
            const int dm = mod360(d);
            if (!degree[dm])
                continue;
            const int u0 = std::max(lo - 64 * d, 0), u1 = std::min(hi - 64 * d, 64);
            const uint64_t range = (u1 - u0 == 64 ? ~(uint64_t)0 : (((uint64_t)1 << (u1 - u0)) - 1))
                                   << u0;
            if (unitsOf(dm) & range)
                return true;
        }
        return false;
    }
    // Whether the piece between the angles a and b (any order) may land.
    bool lands(int a, int b) const
    {
        if (every)
            return true;
        int lo = std::min(a, b), hi = std::max(a, b);
        if (hi == lo)
            hi = lo + 1;
        int d0 = floorDiv(lo, 64), d1 = floorDiv(hi - 1, 64);
        if (d1 - d0 >= 359)
            d1 = d0 + 359;
        for (int d = d0; d <= d1; d++)
            if (degree[mod360(d)])
                return true;
        return false;
    }
    // The first angle after a (before it when backwards) that starts another
    // degree: the run of one-unit pieces from a up to it lies in one degree.
    static int degreeEnd(int a, bool backwards)
    {
        int m = ((a % 64) + 64) % 64;
        return backwards ? a - (m ? m : 64) : a + (64 - m);
    }
    bool degreeLands(int a, bool backwards) const
    {
        return every || degree[mod360(floorDiv(backwards ? a - 1 : a, 64))];
    }
};

// Per whole degree of the angles that computeAngleFromPath walks, the path
// length of one unit (1/64 degree) there.
struct UnitLengths {
    double unit[360];

    void compute(const dashMap &map)
    {
        double cells[90];
        for (int c = 0; c < 90; c++)
            cells[c] = (map.map[c + 1] - map.map[c]) / 64.0;
        for (int q = 0; q < 4; q++)
            for (int c = 0; c < 90; c++)
                unit[90 * q + c] = cells[(q & 1) ? 89 - c : c];
    }
    // A dash of len that starts at a, with at least two units left before
    // the end, ends at a + 1 when the unit from a is longer than len (with a
    // margin for rounding): the angle it reaches lies strictly inside that
    // unit, so it is rounded to a or a + 1 and moved on from a.
    bool oneUnit(int a, double len) const { return unit[mod360(floorDiv(a, 64))] > len + 1e-3; }
};

// ---- the pieces, caps and joins of a request ----------------------------------------------

struct arcData {
    double x0, y0, x1, y1;
    int selfJoin;
};

enum arcTypes {
    HORIZONTAL,
    VERTICAL,
    OTHER
};

int clampSweep(int a)
{
    if (a > FULLCIRCLE)
        return FULLCIRCLE;
    if (a < -FULLCIRCLE)
        return -FULLCIRCLE;
    return a;
}

// With cull, dash pieces that cannot land in its clip are not kept: a run of
// them in a phase becomes one record that stands for the last of them (its
// render, cap and join counts), caps at their ends are counted but not kept,
// and runs of one-unit dashes through such parts are stepped over whole.
miPolyArcRec *miComputeArcs(xArc *parcs, int narcs, GCPtr pGC, const ArcCull *cull)
{
    const bool isDashed = pGC->lineStyle != LineSolid;
    const bool isDoubleDash = pGC->lineStyle == LineDoubleDash;
    auto drawn = [&](int phase) { return phase == 0 || isDoubleDash; };
    auto *data = (arcData *)malloc(sizeof(arcData) * (size_t)narcs);
    if (!data)
        return nullptr;
    for (int i = 0; i < narcs; i++) {
        double a0 = parcs[i].angle1 / 64.0;
        int angle2 = clampSweep(parcs[i].angle2);
        data[i].selfJoin = angle2 == FULLCIRCLE || angle2 == -FULLCIRCLE;
        double a1 = (parcs[i].angle1 + angle2) / 64.0;
        data[i].x0 = parcs[i].x + (double)parcs[i].width / 2 * (1 + miDcos(a0));
        data[i].y0 = parcs[i].y + (double)parcs[i].height / 2 * (1 - miDsin(a0));
        data[i].x1 = parcs[i].x + (double)parcs[i].width / 2 * (1 + miDcos(a1));
        data[i].y1 = parcs[i].y + (double)parcs[i].height / 2 * (1 - miDsin(a1));
    }
    const int nphases = isDoubleDash ? 2 : 1;
    auto *arcs = (miPolyArcRec *)calloc((size_t)nphases, sizeof(miPolyArcRec));
    if (!arcs) {
        free(data);
        return nullptr;
    }

    int iphase = 0, iDash = 0, dashRemaining = 0;
    if (isDashed) {
        int dashOffset = pGC->dashOffset;
        dashRemaining = pGC->dash[0];
        while (dashOffset >= dashRemaining) {
            dashOffset -= dashRemaining;
            iphase = !iphase;
            if (++iDash == pGC->numInDashList)
                iDash = 0;
            dashRemaining = pGC->dash[iDash];
        }
        dashRemaining -= dashOffset;
    }
    const int iDashStart = iDash, dashRemainingStart = dashRemaining, iphaseStart = iphase;
    auto resetDash = [&] {
        iDash = iDashStart;
        iphase = iphaseStart;
        dashRemaining = dashRemainingStart;
    };
    auto continues = [&](int i, int j) {
        return fabs(data[i].x1 - data[j].x0) <= 1e-6 && fabs(data[i].y1 - data[j].y0) <= 1e-6;
    };

    // Start after a break in the chain, if there is one.
    int i;
    for (i = narcs - 1; i >= 0; i--) {
        int j = i + 1 == narcs ? 0 : i + 1;
        if (data[i].selfJoin || i == j || !continues(i, j)) {
            if (drawn(iphase))
                addCap(&arcs[iphase], RIGHT_END, 0);
            break;
        }
    }
    const int start = i + 1 == narcs ? 0 : i + 1;
    // The most recently added piece, by phase and index.
    int lastPhase = -1, lastIndex = -1;
    auto lastArc = [&]() -> miArcData * {
        return lastPhase < 0 ? nullptr : &arcs[lastPhase].arcs[lastIndex];
    };
    // A record of a phase may stand for more pieces only until an arc ends,
    // since the next arc's caps and joins name its first piece by index.
    bool mayMerge[2] = {false, false};
    auto add = [&](int phase, const xArc *xarc) -> miArcData * {
        miArcData *arc = addArc(&arcs[phase], xarc);
        if (arc) {
            lastPhase = phase;
            lastIndex = arcs[phase].narcs - 1;
        }
        mayMerge[phase] = true;
        return arc;
    };
    // The record of a piece that cannot land.
    auto addCulled = [&](int phase) -> miArcData * {
        miPolyArcRec &p = arcs[phase];
        if (mayMerge[phase] && p.narcs > 0 && p.arcs[p.narcs - 1].culled &&
            !p.arcs[p.narcs - 1].render) {
            lastPhase = phase;
            lastIndex = p.narcs - 1;
            return &p.arcs[p.narcs - 1];
        }
        const xArc none{};
        miArcData *arc = add(phase, &none);
        if (arc)
            arc->culled = 1;
        return arc;
    };
    int maxDash = 0;
    for (int k = 0; k < pGC->numInDashList; k++)
        maxDash = std::max(maxDash, (int)pGC->dash[k]);
    // n dash pieces from the current state, alternating phases, none of
    // which can land or ends the arc; the first starts the arc when
    // atStart. Returns false when memory runs out.
    auto skipPieces = [&](int n, bool atStart, int &prevphase) -> bool {
        for (int k = 0; k < 2 && k < n; k++) {
            const int phase = k ? !iphase : iphase;
            if (!drawn(phase))
                continue;
            const int count = (n - k + 1) / 2;
            miArcData *arc = addCulled(phase);
            if (!arc)
                return false;
            if (!isDoubleDash)
                addUnseenCaps(&arcs[phase], 2 * count - (k == 0 && atStart ? 1 : 0));
            arc->cap = arcs[phase].ncaps;
            arc->join = arcs[phase].njoins;
            arc->render = 0;
            arc->selfJoin = 0;
        }
        const int lastStep = (n - 1) & 1 ? !iphase : iphase;
        if (drawn(lastStep)) {
            lastPhase = lastStep;
            lastIndex = arcs[lastStep].narcs - 1;
        } else if (n >= 2 && drawn(!lastStep)) {
            lastPhase = !lastStep;
            lastIndex = arcs[!lastStep].narcs - 1;
        }
        prevphase = lastStep;
        iDash = (int)((iDash + (long)n) % pGC->numInDashList);
        if (n & 1)
            iphase = !iphase;
        dashRemaining = pGC->dash[iDash];
        return true;
    };

    i = start;
    for (;;) {
        const int j = i + 1 == narcs ? 0 : i + 1;
        int prevphase = iphase;
        if (!isDashed) {
            miArcData *arc = add(iphase, &parcs[i]);
            if (!arc)
                goto arcfail;
            arc->join = arcs[iphase].njoins;
            arc->cap = arcs[iphase].ncaps;
            arc->selfJoin = data[i].selfJoin;
        } else {
            arcTypes arcType = OTHER;
            dashMap map;
            int startAngle, endAngle;
            bool backwards = false;
            ArcLanding landing;
            UnitLengths units;
            if (parcs[i].height == 0 && (parcs[i].angle1 % FULLCIRCLE) == 180 * 64 &&
                parcs[i].angle2 == 180 * 64) {
                arcType = HORIZONTAL;
                startAngle = parcs[i].x;
                endAngle = parcs[i].x + parcs[i].width;
            } else if (parcs[i].width == 0 && (parcs[i].angle1 % FULLCIRCLE) == 90 * 64 &&
                       parcs[i].angle2 == 180 * 64) {
                arcType = VERTICAL;
                startAngle = parcs[i].y;
                endAngle = parcs[i].y + parcs[i].height;
            } else {
                computeDashMap(&parcs[i], &map);
                if (cull) {
                    landing.compute(parcs[i], *cull);
                    if (!landing.every)
                        units.compute(map);
                }
                startAngle = parcs[i].angle1 % FULLCIRCLE;
                if (startAngle < 0)
                    startAngle += FULLCIRCLE;
                int sweep = clampSweep(parcs[i].angle2);
                endAngle = startAngle + sweep;
                backwards = sweep < 0;
            }
            const int origStart = startAngle;
            if (startAngle == endAngle) {
                int phase = (iphase == 1 && !isDoubleDash) ? 0 : iphase;
                miArcData *arc = add(phase, &parcs[i]);
                if (!arc)
                    goto arcfail;
                arc->join = arcs[phase].njoins;
                arc->cap = arcs[phase].ncaps;
                arc->selfJoin = data[i].selfJoin;
                prevphase = phase;
            }
            // The part of the run of a straight arc whose pieces may land.
            long runLo = LONG_MIN, runHi = LONG_MAX;
            if (cull && arcType != OTHER) {
                const SpanClip &c = cull->clip;
                const int r = cull->reach;
                const long across = arcType == HORIZONTAL ? parcs[i].y : parcs[i].x;
                const long lo = arcType == HORIZONTAL ? c.y1 : c.x1;
                const long hi = arcType == HORIZONTAL ? c.y2 : c.x2;
                if (across + r < lo || across - r >= hi) {
                    runLo = LONG_MAX;
                    runHi = LONG_MIN;
                } else {
                    runLo = (arcType == HORIZONTAL ? c.x1 : c.y1) - (long)r;
                    runHi = (arcType == HORIZONTAL ? c.x2 : c.y2) + (long)r;
                }
            }
            auto straightLands = [&](long a, long b) { return b >= runLo && a < runHi; };
            const bool cullOther = cull && arcType == OTHER && !landing.every;
            while (startAngle != endAngle) {
                prevphase = iphase;
                // Runs of pieces that cannot land, stepped over whole: for an
                // ellipse the one-unit dashes to the end of a degree, for a
                // straight arc whole turns of the dash list.
                // Consecutive such degrees make one run.
                if (cullOther) {
                    const int te = backwards ? FULLCIRCLE - endAngle : endAngle;
                    int a = startAngle, total = 0;
                    bool more = false;
                    if (!landing.degreeLands(a, backwards)) {
                        const int t = backwards ? FULLCIRCLE - a : a;
                        const int toEdge = std::abs(ArcLanding::degreeEnd(a, backwards) - a);
                        const int n = std::min(toEdge, te - 1 - t);
                        if (n >= 2 && units.oneUnit(t, maxDash)) {
                            total = n;
                            a += backwards ? -n : n;
                            more = n == toEdge;
                        }
                    }
                    // Then whole degrees: the degree of the path and that of
                    // the unit lengths step by one each.
                    if (more) {
                        int t = backwards ? FULLCIRCLE - a : a;
                        int da = mod360(floorDiv(backwards ? a - 1 : a, 64));
                        int dt = mod360(floorDiv(t, 64));
                        const double longer = maxDash + 1e-3;
                        while (!landing.degree[da]) {
                            const int n = std::min(64, te - 1 - t);
                            if (n < 2 || !(units.unit[dt] > longer))
                                break;
                            total += n;
                            a += backwards ? -n : n;
                            t += n;
                            if (n < 64)
                                break;
                            da = backwards ? (da == 0 ? 359 : da - 1) : (da == 359 ? 0 : da + 1);
                            dt = dt == 359 ? 0 : dt + 1;
                        }
                    }
                    if (total > 0) {
                        if (!skipPieces(total, startAngle == origStart, prevphase))
                            goto arcfail;
                        startAngle = a;
                        continue;
                    }
                }
                if (arcType != OTHER && cull && dashRemaining == pGC->dash[iDash]) {
                    const int nd = pGC->numInDashList;
                    const int steps = nd & 1 ? 2 * nd : nd;
                    long turn = 0;
                    for (int k = 0; k < steps; k++)
                        turn += pGC->dash[(iDash + k) % nd];
                    // Whole turns that end before the arc does and lie
                    // before or after the part that may land.
                    long turns = 0;
                    if (startAngle >= runHi)
                        turns = ((long)endAngle - 1 - startAngle) / turn;
                    else if (!straightLands(startAngle, startAngle))
                        turns = std::min(((long)endAngle - 1 - startAngle) / turn,
                                         (runLo - 1 - startAngle) / turn);
                    if (turns > 0) {
                        if (!skipPieces((int)(turns * steps), startAngle == origStart, prevphase))
                            goto arcfail;
                        startAngle += (int)(turns * turn);
                        continue;
                    }
                }
                int spanAngle;
                bool lands = true;
                if (arcType == OTHER) {
                    const int t = backwards ? FULLCIRCLE - startAngle : startAngle;
                    const int te = backwards ? FULLCIRCLE - endAngle : endAngle;
                    const int next = backwards ? startAngle - 1 : startAngle + 1;
                    if (cullOther && t + 2 <= te && units.oneUnit(t, dashRemaining) &&
                        !landing.pieceLands(startAngle, next, startAngle == origStart)) {
                        dashRemaining = 0;
                        spanAngle = next;
                        lands = false;
                    } else {
                        spanAngle = computeAngleFromPath(startAngle, endAngle, &map, &dashRemaining,
                                                         backwards);
                        if (spanAngle == startAngle)
                            spanAngle = next;
                        lands = !cullOther || landing.pieceLands(startAngle, spanAngle,
                                                                 startAngle == origStart ||
                                                                     spanAngle == endAngle);
                    }
                } else {
                    int len = endAngle - startAngle;
                    if (dashRemaining < len)
                        len = dashRemaining;
                    dashRemaining -= len;
                    spanAngle = startAngle + len;
                    lands = straightLands(startAngle, spanAngle);
                }
                if (drawn(iphase) && !lands) {
                    miArcData *arc = addCulled(iphase);
                    if (!arc)
                        goto arcfail;
                    if (!isDoubleDash)
                        addUnseenCaps(&arcs[iphase],
                                      (startAngle != origStart) + (spanAngle != endAngle));
                    arc->cap = arcs[iphase].ncaps;
                    arc->join = arcs[iphase].njoins;
                    arc->render = 0;
                    arc->selfJoin = spanAngle == endAngle ? data[i].selfJoin : 0;
                } else if (drawn(iphase)) {
                    xArc xarc = parcs[i];
                    if (arcType == OTHER) {
                        int a1 = startAngle % FULLCIRCLE;
                        if (a1 < 0)
                            a1 += FULLCIRCLE;
                        xarc.angle1 = (INT16)a1;
                        xarc.angle2 = (INT16)clampSweep(spanAngle - startAngle);
                    } else if (arcType == HORIZONTAL) {
                        xarc.angle1 = 180 * 64;
                        xarc.angle2 = 180 * 64;
                        xarc.x = (INT16)startAngle;
                        xarc.width = (CARD16)(spanAngle - startAngle);
                    } else {
                        xarc.angle1 = 90 * 64;
                        xarc.angle2 = 180 * 64;
                        xarc.y = (INT16)startAngle;
                        xarc.height = (CARD16)(spanAngle - startAngle);
                    }
                    miArcData *arc = add(iphase, &xarc);
                    if (!arc)
                        goto arcfail;
                    if (!isDoubleDash) {
                        if (startAngle != origStart)
                            addCap(&arcs[iphase], RIGHT_END, arcs[iphase].narcs - 1);
                        if (spanAngle != endAngle)
                            addCap(&arcs[iphase], LEFT_END, arcs[iphase].narcs - 1);
                    }
                    arc->cap = arcs[iphase].ncaps;
                    arc->join = arcs[iphase].njoins;
                    arc->render = 0;
                    arc->selfJoin = spanAngle == endAngle ? data[i].selfJoin : 0;
                }
                startAngle = spanAngle;
                if (dashRemaining == 0) {
                    if (++iDash == pGC->numInDashList)
                        iDash = 0;
                    iphase = !iphase;
                    dashRemaining = pGC->dash[iDash];
                }
            }
        }

        // Continuity with the next arc.
        const bool joins =
            narcs > 1 && i != j && continues(i, j) && !data[i].selfJoin && !data[j].selfJoin;
        miArcData *arc = lastArc();
        if (arc)
            arc->render = !joins;
        if (j == start && isDashed)
            resetDash();
        mayMerge[0] = mayMerge[1] = false;
        // Only the drawn phases have records.
        auto nextIndex = [&] { return j == start || !drawn(iphase) ? 0 : arcs[iphase].narcs; };
        int nexti = nextIndex();
        if (joins && arc && drawn(prevphase) && drawn(iphase)) {
            int joinphase = iphase;
            if (isDoubleDash) {
                if (j == start)
                    joinphase = iphaseStart;
                else if (iphase != prevphase)
                    joinphase = 0;
            }
            addJoin(&arcs[joinphase], LEFT_END, arcs[prevphase].narcs - 1, prevphase, RIGHT_END,
                    nexti, iphase);
            arc->join = arcs[prevphase].njoins;
        } else {
            if (arc && drawn(prevphase) && lastPhase == prevphase && !arc->selfJoin) {
                addCap(&arcs[prevphase], LEFT_END, arcs[prevphase].narcs - 1);
                arc->cap = arcs[prevphase].ncaps;
            }
            if (!joins && isDashed) {
                resetDash();
                nexti = nextIndex();
            }
            if (drawn(iphase) && (j != start || (joins && isDashed)))
                addCap(&arcs[iphase], RIGHT_END, nexti);
        }
        i = j;
        if (i == start)
            break;
    }
    for (int p = 0; p < nphases; p++) {
        if (arcs[p].narcs > 0) {
            miArcData *last = &arcs[p].arcs[arcs[p].narcs - 1];
            last->render = 1;
            last->join = arcs[p].njoins;
            last->cap = arcs[p].ncaps;
        }
    }
    free(data);
    return arcs;
arcfail:
    miFreeArcs(arcs, pGC);
    free(data);
    return nullptr;
}

// ---- points of an arc as a polygon -------------------------------------------------------

int miGetArcPts(const SppArcRec *parc, int cpt, SppPointPtr *ppPts)
{
    double r = std::max(parc->width, parc->height) / 2.0;
    if (r <= 0)
        return 0;
    if (r < 1)
        r = 1;
    double dt = miDasin(1.0 / r);
    int count = std::abs((int)(-parc->angle2 / dt)) + 1;
    dt = -parc->angle2 / count;
    count++;
    auto *poly = (SppPointPtr)realloc(*ppPts, sizeof(SppPointRec) * (size_t)(cpt + count));
    if (!poly)
        return 0;
    *ppPts = poly;
    const double cdt = 2 * miDcos(dt);
    double xc = parc->width / 2.0, yc = parc->height / 2.0;
    const double st = -parc->angle1;
    double x0 = xc * miDcos(st), y0 = yc * miDsin(st);
    double x1 = xc * miDcos(st + dt), y1 = yc * miDsin(st + dt);
    const double cx = xc + parc->x, cy = yc + parc->y;
    poly[cpt] = {cx + x0, cy + y0};
    poly[cpt + 1] = {cx + x1, cy + y1};
    for (int i = 2; i < count; i++) {
        double x2 = cdt * x1 - x0, y2 = cdt * y1 - y0;
        poly[cpt + i] = {cx + x2, cy + y2};
        x0 = x1;
        y0 = y1;
        x1 = x2;
        y1 = y2;
    }
    if (fabs(parc->angle2) >= 360.0)
        poly[cpt + count - 1] = poly[cpt];
    else
        poly[cpt + count - 1] = {cx + xc * miDcos(st - parc->angle2),
                                 cy + yc * miDsin(st - parc->angle2)};
    return count;
}

void miRoundCap(DrawablePtr pDraw, GCPtr pGC, SppPointRec pCenter, SppPointRec pCorner,
                SppPointRec pOtherCorner, int xOrg, int yOrg, double xFtrans, double yFtrans)
{
    double width = pGC->lineWidth ? pGC->lineWidth : 1;
    SppArcRec arc;
    arc.x = pCenter.x - width / 2;
    arc.y = pCenter.y - width / 2;
    arc.width = width;
    arc.height = width;
    arc.angle1 = -miDatan2(pCorner.y - pCenter.y, pCorner.x - pCenter.x);
    double a2 = -miDatan2(pOtherCorner.y - pCenter.y, pOtherCorner.x - pCenter.x) - arc.angle1;
    if (a2 < 0)
        a2 += 360.0;
    arc.angle2 = a2;
    SppPointPtr pts = nullptr;
    int cpt = miGetArcPts(&arc, 0, &pts);
    if (cpt)
        miFillSppPoly(pDraw, pGC, cpt, pts, xOrg, yOrg, xFtrans, yFtrans);
    free(pts);
}

void miArcCap(DrawablePtr pDraw, GCPtr pGC, const miArcFaceRec *pFace, int, int xOrg, int yOrg,
              double xFtrans, double yFtrans)
{
    const SppPointRec corner = pFace->clock, otherCorner = pFace->counterClock,
                      center = pFace->center;
    switch (pGC->capStyle) {
    case CapProjecting: {
        SppPointRec poly[5];
        poly[0] = otherCorner;
        poly[1] = corner;
        poly[2] = {corner.x - (center.y - corner.y), corner.y + (center.x - corner.x)};
        poly[3] = {otherCorner.x - (otherCorner.y - center.y),
                   otherCorner.y + (otherCorner.x - center.x)};
        poly[4] = otherCorner;
        miFillSppPoly(pDraw, pGC, 5, poly, xOrg, yOrg, xFtrans, yFtrans);
        break;
    }
    case CapRound:
        miRoundCap(pDraw, pGC, center, corner, otherCorner, xOrg, yOrg, xFtrans, yFtrans);
        break;
    default:
        break;
    }
}

double angleBetween(SppPointRec center, SppPointRec point1, SppPointRec point2)
{
    double a1 = miDatan2(-(point1.y - center.y), point1.x - center.x);
    double a2 = miDatan2(-(point2.y - center.y), point2.x - center.x);
    double a = a2 - a1;
    if (a <= -180.0)
        a += 360.0;
    else if (a > 180.0)
        a -= 360.0;
    return a;
}

void translateBounds(miArcFaceRec *b, int x, int y, double fx, double fy)
{
    for (SppPointRec *p : {&b->clock, &b->center, &b->counterClock}) {
        p->x -= x + fx;
        p->y -= y + fy;
    }
}

// Joins the left face of piece A with the right face of piece B.
void miArcJoin(DrawablePtr pDraw, GCPtr pGC, const miArcFaceRec *pLeft, const miArcFaceRec *pRight,
               int xOrgLeft, int yOrgLeft, double xFtransLeft, double yFtransLeft, int xOrgRight,
               int yOrgRight, double xFtransRight, double yFtransRight)
{
    const int xOrg = (xOrgRight + xOrgLeft) / 2, yOrg = (yOrgRight + yOrgLeft) / 2;
    const double xFtrans = (xFtransLeft + xFtransRight) / 2;
    const double yFtrans = (yFtransLeft + yFtransRight) / 2;
    miArcFaceRec right = *pRight, left = *pLeft;
    translateBounds(&right, xOrg - xOrgRight, yOrg - yOrgRight, xFtrans - xFtransRight,
                    yFtrans - yFtransRight);
    translateBounds(&left, xOrg - xOrgLeft, yOrg - yOrgLeft, xFtrans - xFtransLeft,
                    yFtrans - yFtransLeft);
    if (right.clock.x == left.counterClock.x && right.clock.y == left.counterClock.y)
        return;
    const SppPointRec center = right.center;
    SppPointRec corner, otherCorner;
    double a = angleBetween(center, right.clock, left.counterClock);
    if (0 <= a && a <= 180.0) {
        corner = right.clock;
        otherCorner = left.counterClock;
    } else {
        a = angleBetween(center, left.clock, right.counterClock);
        corner = left.clock;
        otherCorner = right.counterClock;
    }
    int joinStyle = pGC->joinStyle;
    switch (joinStyle) {
    case JoinRound: {
        double width = pGC->lineWidth ? pGC->lineWidth : 1;
        SppArcRec arc;
        arc.x = center.x - width / 2;
        arc.y = center.y - width / 2;
        arc.width = width;
        arc.height = width;
        arc.angle1 = -miDatan2(corner.y - center.y, corner.x - center.x);
        arc.angle2 = a;
        auto *pts = (SppPointPtr)malloc(3 * sizeof(SppPointRec));
        if (!pts)
            return;
        pts[0] = otherCorner;
        pts[1] = center;
        pts[2] = corner;
        int cpt = miGetArcPts(&arc, 3, &pts);
        if (cpt)
            miFillSppPoly(pDraw, pGC, cpt + 3, pts, xOrg, yOrg, xFtrans, yFtrans);
        free(pts);
        return;
    }
    case JoinMiter:
        if (a < 169.0) {
            SppPointRec e = {(corner.x + otherCorner.x) / 2, (corner.y + otherCorner.y) / 2};
            double ex = corner.x - otherCorner.x, ey = corner.y - otherCorner.y;
            double ec2 = (ex * ex + ey * ey) / 4;
            double cx = corner.x - center.x, cy = corner.y - center.y;
            double ac2 = cx * cx + cy * cy;
            double ae2 = ac2 - ec2;
            if (ae2 > 0) {
                double ae = sqrt(ae2), de = ec2 / ae;
                SppPointRec poly[5];
                poly[0] = corner;
                poly[1] = center;
                poly[2] = otherCorner;
                poly[3] = {e.x + de * (e.x - center.x) / ae, e.y + de * (e.y - center.y) / ae};
                poly[4] = corner;
                miFillSppPoly(pDraw, pGC, 5, poly, xOrg, yOrg, xFtrans, yFtrans);
                return;
            }
        }
        [[fallthrough]];
    default: {
        SppPointRec poly[4] = {corner, center, otherCorner, corner};
        miFillSppPoly(pDraw, pGC, 4, poly, xOrg, yOrg, xFtrans, yFtrans);
        return;
    }
    }
}

// ---- flat arcs and whole wide ellipses -------------------------------------------------

// An arc of zero width or height is a rectangle along its straight extent.
void drawZeroArc(DrawablePtr pDraw, GCPtr pGC, const xArc *tarc, int lw, miArcFacePtr left,
                 miArcFacePtr right)
{
    const int angle1 = tarc->angle1, angle2 = clampSweep(tarc->angle2);
    const double w = tarc->width / 2.0, h = tarc->height / 2.0, l = lw / 2.0;
    const double s = -angle1 / 64.0, e = -(angle1 + angle2) / 64.0;
    double x = w * miDcos(s), y = h * miDsin(s);
    double minx = x, maxx = x, miny = y, maxy = y;
    const double x0 = x, y0 = y;
    double a = s;
    for (int guard = 0; a != e && guard < 16; guard++) {
        double next;
        if (angle2 < 0) {
            double cell = floor(a / 90);
            next = floor(e / 90) == cell ? e : (cell + 1) * 90;
            if (next > e)
                next = e;
        } else {
            double cell = ceil(a / 90);
            next = ceil(e / 90) == cell ? e : (cell - 1) * 90;
            if (next < e)
                next = e;
        }
        a = next;
        x = w * miDcos(a);
        y = h * miDsin(a);
        minx = std::min(minx, x);
        maxx = std::max(maxx, x);
        miny = std::min(miny, y);
        maxy = std::max(maxy, y);
    }
    const double x1 = x, y1 = y;
    if (right || left) {
        // The faces span the whole line width: l is already half of it.
        double offset = l;
        if ((x1 - x0) + (y1 - y0) < 0)
            offset = -offset;
        double ox = 0, oy = 0;
        if (h != 0)
            ox = -offset;
        else
            oy = offset;
        if (right) {
            right->center = {x0, y0};
            right->clock = {x0 - ox, y0 - oy};
            right->counterClock = {x0 + ox, y0 + oy};
        }
        if (left) {
            left->center = {x1, y1};
            left->clock = {x1 + ox, y1 + oy};
            left->counterClock = {x1 - ox, y1 - oy};
        }
    }
    if (maxy != miny) {
        minx = -l;
        maxx = l;
    } else {
        miny = -l;
        maxy = l;
    }
    if (maxx == minx || maxy == miny)
        return;
    auto iceil = [](double v) { return (int)ceil(v); };
    int rx1 = iceil(minx + w) + tarc->x, rx2 = iceil(maxx + w) + tarc->x;
    int ry1 = iceil(miny + h) + tarc->y, ry2 = iceil(maxy + h) + tarc->y;
    rx1 = std::max(rx1, -32768);
    ry1 = std::max(ry1, -32768);
    rx2 = std::min(rx2, 32767);
    ry2 = std::min(ry2, 32767);
    if (rx2 <= rx1 || ry2 <= ry1)
        return;
    xRectangle rect = {(INT16)rx1, (INT16)ry1, (CARD16)(rx2 - rx1), (CARD16)(ry2 - ry1)};
    pGC->ops->PolyFillRect(pDraw, pGC, 1, &rect);
}

void miFillWideEllipse(DrawablePtr pDraw, GCPtr pGC, const xArc *parc)
{
    // An ellipse wholly outside the clip is skipped; of the others only the
    // spans inside it are kept (at most four a row).
    const SpanClip clip = SpanClip::forDrawable(pDraw, pGC);
    const int reach = pGC->lineWidth / 2 + 2;
    if (!clip.meets((long)parc->x - reach, (long)parc->y - reach,
                    (long)parc->x + parc->width + reach, (long)parc->y + parc->height + reach))
        return;
    const SpanClip spanClip = SpanClip::forSpans(pDraw, pGC);
    int xorg = parc->x + (parc->width >> 1);
    int yorgu = parc->y + (parc->height >> 1);
    int yorgl = yorgu + (parc->height & 1);
    if (pGC->miTranslate) {
        xorg += pDraw->x;
        yorgu += pDraw->y;
        yorgl += pDraw->y;
    }
    // Only the table rows that lie on the clip's rows are made and walked.
    int iLo, iHi;
    miArcSpanRowsIn(pGC->lineWidth, parc, yorgu, yorgl, spanClip.y1, spanClip.y2, &iLo, &iHi);
    if (iHi < iLo)
        return;
    miArcSpanData *spdata = miComputeWideEllipseRows(pGC->lineWidth, parc, iLo, iHi);
    if (!spdata)
        return;
    const int room = std::min(2 * (parc->height + pGC->lineWidth) + 8 + 4 * (spdata->k + 2),
                              4 * std::max(spanClip.y2 - spanClip.y1, 0) + 8);
    auto *points = (DDXPointPtr)malloc(sizeof(DDXPointRec) * (size_t)room);
    auto *widths = (int *)malloc(sizeof(int) * (size_t)room);
    if (!points || !widths) {
        free(points);
        free(widths);
        free(spdata);
        return;
    }
    const int k = spdata->k;
    int n = 0;
    auto put = [&](int x, int y, int w) {
        if (w > 0)
            spanClip.add(points, widths, n, room, x, y, w);
    };
    // Table row i >= top lies at height y = k - (i - top): on rows
    // yorgu - y and yorgl + y.
    const int top = spdata->top ? 1 : 0;
    if (spdata->top && iLo == 0)
        put(xorg, yorgu - k - 1, 1);
    const int c1 = spdata->count1, c2 = spdata->count2;
    const int from = std::max(iLo, top), to = std::min(iHi, top + c1 + c2);
    for (int i = from; i <= to; i++) {
        const miArcSpan *span = &miArcSpanAt(spdata, i);
        const int y = k - (i - top);
        if (i < top + c1) {
            put(xorg + span->lx, yorgu - y, span->lw);
            put(xorg + span->lx, yorgl + y, span->lw);
            continue;
        }
        if (i == top + c1 && spdata->hole)
            put(xorg, yorgl + y, 1);
        if (i < top + c1 + c2) {
            put(xorg + span->lx, yorgu - y, span->lw);
            put(xorg + span->rx, yorgu - y, span->rw);
            put(xorg + span->lx, yorgl + y, span->lw);
            put(xorg + span->rx, yorgl + y, span->rw);
            continue;
        }
        if (spdata->bot) {
            put(xorg + span->lx, yorgu - y, span->lw);
            if (span->rw > 0)
                put(xorg + span->rx, yorgu - y, span->rw);
        }
    }
    free(spdata);
    pGC->ops->FillSpans(pDraw, pGC, n, points, widths, FALSE);
    free(points);
    free(widths);
}

int normaliseStart(int a)
{
    if (a < 0)
        a = FULLCIRCLE - (-a % FULLCIRCLE);
    if (a >= FULLCIRCLE)
        a = a % FULLCIRCLE;
    return a;
}

int normaliseEnd(int a)
{
    if (a < 0)
        a = FULLCIRCLE - (-a % FULLCIRCLE);
    if (a > FULLCIRCLE)
        a = (a - 1) % FULLCIRCLE + 1;
    return a;
}

long piecesDrawn = 0;

}  // namespace

long miArcPiecesDrawn(void) { return piecesDrawn; }

void miArcSegment(DrawablePtr pDraw, GCPtr pGC, xArc tarc, miArcFacePtr right, miArcFacePtr left)
{
    int l = pGC->lineWidth;
    if (l == 0)
        l = 1;
    if (tarc.width == 0 || tarc.height == 0) {
        drawZeroArc(pDraw, pGC, &tarc, l, left, right);
        return;
    }
    int xoff = 0, yoff = 0;
    if (pGC->miTranslate) {
        xoff = pDraw->x;
        yoff = pDraw->y;
    }
    const int a0 = tarc.angle1, a1 = clampSweep(tarc.angle2);
    int startAngle, endAngle;
    if (a1 < 0) {
        startAngle = a0 + a1;
        endAngle = a0;
        std::swap(right, left);
    } else {
        startAngle = a0;
        endAngle = a0 + a1;
    }
    startAngle = normaliseStart(startAngle);
    endAngle = normaliseEnd(endAngle);
    if (startAngle == endAngle && a1) {
        startAngle = 0;
        endAngle = FULLCIRCLE;
    }
    const SpanClip clip = SpanClip::forSpans(pDraw, pGC);
    drawArc(&tarc, l, startAngle, endAngle, right, left, xoff, yoff, &clip);
}

void miPolyArc(DrawablePtr pDraw, GCPtr pGC, int narcs, xArc *parcs)
{
    if (narcs <= 0)
        return;
    if (pGC->lineWidth == 0 && pGC->lineStyle == LineSolid) {
        for (int i = 0; i < narcs; i++)
            miArcSegment(pDraw, pGC, parcs[i], nullptr, nullptr);
        miArcFillSpans(pDraw, pGC);
        miArcReleaseCache();
        return;
    }
    if (pGC->lineStyle == LineSolid) {
        while (narcs && parcs->width && parcs->height &&
               (parcs->angle2 >= FULLCIRCLE || parcs->angle2 <= -FULLCIRCLE)) {
            miFillWideEllipse(pDraw, pGC, parcs);
            narcs--;
            parcs++;
        }
        if (!narcs)
            return;
    }

    DrawablePtr pDrawTo = pDraw;
    GCPtr pGCTo = pGC;
    PixmapPtr pScratch = nullptr;
    int xOrg = 0, yOrg = 0, width = 0, height = 0;
    const bool fTricky = !(pGC->alu == GXclear || pGC->alu == GXcopy ||
                           pGC->alu == GXcopyInverted || pGC->alu == GXset);
    if (fTricky) {
        int xMin = 32767, yMin = 32767, xMax = -32768, yMax = -32768;
        for (int i = 0; i < narcs; i++) {
            xMin = std::min(xMin, (int)parcs[i].x);
            yMin = std::min(yMin, (int)parcs[i].y);
            xMax = std::max(xMax, parcs[i].x + (int)parcs[i].width);
            yMax = std::max(yMax, parcs[i].y + (int)parcs[i].height);
        }
        // Half the line width reaches only the band itself: projecting caps
        // reach out to the line width and miters (bevelled beyond 169
        // degrees) to under six times it.
        int halfWidth = (pGC->lineWidth + 1) / 2;
        if (pGC->capStyle == CapProjecting)
            halfWidth = pGC->lineWidth + 1;
        if (pGC->joinStyle == JoinMiter && narcs > 1)
            halfWidth = 6 * pGC->lineWidth + 1;
        // The scratch bitmap covers no more than the clip's extents: what is
        // drawn beyond them would be dropped, and drawing it would cost
        // what the clip does not bound.
        const SpanClip visible = SpanClip::forDrawable(pDraw, pGC);
        xOrg = std::max({xMin - halfWidth, 0, visible.x1});
        yOrg = std::max({yMin - halfWidth, 0, visible.y1});
        const int xEnd = std::min({xMax + halfWidth, (int)pDraw->width, visible.x2});
        const int yEnd = std::min({yMax + halfWidth, (int)pDraw->height, visible.y2});
        width = xEnd - xOrg;
        height = yEnd - yOrg;
        if (width <= 0 || height <= 0)
            return;
        for (int i = 0; i < narcs; i++) {
            parcs[i].x = (INT16)(parcs[i].x - xOrg);
            parcs[i].y = (INT16)(parcs[i].y - yOrg);
        }
        if (pGC->miTranslate) {
            xOrg += pDraw->x;
            yOrg += pDraw->y;
        }
        ScreenPtr pScreen = pDraw->pScreen;
        pGCTo = GetScratchGC(1, pScreen);
        if (!pGCTo)
            return;
        ChangeGCVal gcvals[6];
        gcvals[0].val = GXcopy;
        gcvals[1].val = 1;
        gcvals[2].val = 0;
        gcvals[3].val = pGC->lineWidth;
        gcvals[4].val = pGC->capStyle;
        gcvals[5].val = pGC->joinStyle;
        ChangeGC(nullptr, pGCTo,
                 GCFunction | GCForeground | GCBackground | GCLineWidth | GCCapStyle | GCJoinStyle,
                 gcvals);
        pScratch = pScreen->CreatePixmap(pScreen, width, height, 1, CREATE_PIXMAP_USAGE_SCRATCH);
        if (!pScratch) {
            FreeScratchGC(pGCTo);
            return;
        }
        pDrawTo = &pScratch->drawable;
        ValidateGC(pDrawTo, pGCTo);
        miClearDrawable(pDrawTo, pGCTo);
    }

    unsigned long fg = pGC->fgPixel, bg = pGC->bgPixel;
    if (pGC->fillStyle == FillTiled || pGC->fillStyle == FillOpaqueStippled)
        bg = fg;
    // Dash pieces are kept only where they may land: the clip in the arcs'
    // coordinates (moved with them onto the scratch bitmap), grown by what
    // a piece, its caps and joins reach beyond its path.
    ArcCull cull{SpanClip::forDrawable(pDraw, pGC), 0, 0};
    if (fTricky) {
        const int dx = xOrg - (pGC->miTranslate ? pDraw->x : 0);
        const int dy = yOrg - (pGC->miTranslate ? pDraw->y : 0);
        cull.clip = {cull.clip.x1 - dx, cull.clip.y1 - dy, cull.clip.x2 - dx, cull.clip.y2 - dy};
    }
    cull.reach = std::max((int)pGC->lineWidth, 1) + 3;
    if (pGC->capStyle == CapProjecting)
        cull.reach = 2 * std::max((int)pGC->lineWidth, 1) + 3;
    cull.capReach = cull.reach;
    if (pGC->joinStyle == JoinMiter)
        cull.reach = 6 * std::max((int)pGC->lineWidth, 1) + 3;
    miPolyArcRec *polyArcs =
        miComputeArcs(parcs, narcs, pGC, pGC->lineStyle == LineSolid ? nullptr : &cull);
    if (polyArcs) {
        const bool isDoubleDash = pGC->lineStyle == LineDoubleDash;
        // The second phase draws pieces of the same arcs: their span tables
        // are kept for it.
        if (isDoubleDash)
            miArcKeepReplacedTables();
        for (int iphase = isDoubleDash ? 1 : 0; iphase >= 0; iphase--) {
            if (iphase == 1 || isDoubleDash) {
                ChangeGCVal v;
                v.val = (CARD32)(iphase == 1 ? bg : fg);
                ChangeGC(nullptr, pGC, GCForeground, &v);
                ValidateGC(pDraw, pGC);
            }
            miPolyArcRec &phase = polyArcs[iphase];
            // Caps are counted one by one; capRec and capIn say where the
            // count stands in the records, runs of unseen caps counting
            // their length.
            int cap = 0, capRec = 0, capIn = 0, join = 0;
            auto passCaps = [&](int n, bool draw) {
                while (n > 0 && capRec < phase.ncapRecs) {
                    const miArcCapRec &c = phase.caps[capRec];
                    const int step = std::min(n, c.count - capIn);
                    if (draw && c.arcIndex >= 0 && c.arcIndex < phase.narcs &&
                        !phase.arcs[c.arcIndex].culled) {
                        const miArcData *a = &phase.arcs[c.arcIndex];
                        miArcCap(pDrawTo, pGCTo, &a->bounds[c.end], c.end, a->arc.x, a->arc.y,
                                 a->arc.width / 2.0, a->arc.height / 2.0);
                    }
                    cap += step;
                    n -= step;
                    capIn += step;
                    if (capIn >= c.count) {
                        capRec++;
                        capIn = 0;
                    }
                }
            };
            for (int i = 0; i < phase.narcs; i++) {
                miArcData *arcData = &phase.arcs[i];
                if (!arcData->culled) {
                    piecesDrawn++;
                    miArcSegment(pDrawTo, pGCTo, arcData->arc, &arcData->bounds[RIGHT_END],
                                 &arcData->bounds[LEFT_END]);
                }
                if (!arcData->render)
                    continue;
                miArcFillSpans(pDrawTo, pGCTo);
                if (arcData->selfJoin && cap < arcData->cap)
                    passCaps(1, false);
                if (cap < arcData->cap)
                    passCaps(arcData->cap - cap, true);
                for (; join < arcData->join && join < phase.njoins; join++) {
                    const miArcJoinRec &jn = phase.joins[join];
                    const miPolyArcRec &p0 = polyArcs[jn.phase0], &p1 = polyArcs[jn.phase1];
                    if (jn.arcIndex0 < 0 || jn.arcIndex0 >= p0.narcs || jn.arcIndex1 < 0 ||
                        jn.arcIndex1 >= p1.narcs || p0.arcs[jn.arcIndex0].culled ||
                        p1.arcs[jn.arcIndex1].culled)
                        continue;
                    const miArcData *a0 = &p0.arcs[jn.arcIndex0], *a1 = &p1.arcs[jn.arcIndex1];
                    miArcJoin(pDrawTo, pGCTo, &a0->bounds[jn.end0], &a1->bounds[jn.end1], a0->arc.x,
                              a0->arc.y, a0->arc.width / 2.0, a0->arc.height / 2.0, a1->arc.x,
                              a1->arc.y, a1->arc.width / 2.0, a1->arc.height / 2.0);
                }
                if (fTricky) {
                    if (pGC->serialNumber != pDraw->serialNumber)
                        ValidateGC(pDraw, pGC);
                    pGC->ops->PushPixels(pGC, pScratch, pDraw, width, height, xOrg, yOrg);
                    miClearDrawable(pDrawTo, pGCTo);
                }
            }
        }
        miFreeArcs(polyArcs, pGC);
    }
    miArcReleaseCache();
    if (fTricky) {
        pDraw->pScreen->DestroyPixmap(pScratch);
        FreeScratchGC(pGCTo);
    }
}
