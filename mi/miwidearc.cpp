// Wide arc spans. The outline is the band within half the line width of
// the ellipse along its normal; each arc piece is computed in the first
// quadrant (y up) and mirrored into the quadrants its sweep covers, cut
// between its two end cross-sections. Spans are merged per scan line in a
// module-wide accumulator so that a chain of pieces paints each pixel once.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>

#include "mi/miarc.h"
#include "mi/miwidearc.h"

namespace {

constexpr double EPSILON = 0.000001;
constexpr double CUBED_ROOT_2 = 1.2599210498948732;
constexpr double CUBED_ROOT_4 = 1.5874010519681994;

// Exact integer ceiling and floor; values far outside the coordinate space
// (or not numbers) are pinned so that the conversion stays defined.
int ICEIL(double x)
{
    if (!(x > -1e8 && x < 1e8))
        return x > 0 ? 100000000 : -100000000;
    int i = (int)x;
    return x > i ? i + 1 : i;
}

int IFLOOR(double x)
{
    if (!(x > -1e8 && x < 1e8))
        return x > 0 ? 100000000 : -100000000;
    int i = (int)x;
    return x < i ? i - 1 : i;
}

// ---- accumulator ---------------------------------------------------------------------------

struct finalSpan {
    finalSpan *next;
    int min, max;
};

constexpr int SPAN_CHUNK_SIZE = 128;
struct finalSpanChunk {
    finalSpan data[SPAN_CHUNK_SIZE];
    finalSpanChunk *next;
};

finalSpan **finalSpans = nullptr;
int finalMiny = 0, finalMaxy = -1, finalSize = 0, nspans = 0;
finalSpan *freeFinalSpans = nullptr;
finalSpanChunk *chunks = nullptr;

finalSpan *realAllocSpan()
{
    auto *chunk = (finalSpanChunk *)malloc(sizeof(finalSpanChunk));
    if (!chunk)
        return nullptr;
    chunk->next = chunks;
    chunks = chunk;
    freeFinalSpans = &chunk->data[1];
    for (int i = 1; i < SPAN_CHUNK_SIZE - 1; i++)
        chunk->data[i].next = &chunk->data[i + 1];
    chunk->data[SPAN_CHUNK_SIZE - 1].next = nullptr;
    return &chunk->data[0];
}

void disposeFinalSpans()
{
    while (chunks) {
        finalSpanChunk *next = chunks->next;
        free(chunks);
        chunks = next;
    }
    freeFinalSpans = nullptr;
    free(finalSpans);
    finalSpans = nullptr;
    finalMiny = 0;
    finalMaxy = -1;
    finalSize = 0;
    nspans = 0;
}

// The row list of y, growing the row array as needed; null when it cannot.
finalSpan **findSpan(int y)
{
    if (y < finalMiny || y > finalMaxy) {
        if (!finalSize) {
            finalMiny = y;
            finalMaxy = y - 1;
        }
        int change = y < finalMiny ? finalMiny - y : y - finalMaxy;
        if (change >= 100)
            change += 100;
        else
            change = 100;
        int newSize = finalSize + change;
        auto **newSpans = (finalSpan **)malloc((size_t)newSize * sizeof(finalSpan *));
        if (!newSpans)
            return nullptr;
        int newMiny = finalMiny, newMaxy = finalMaxy;
        if (y < finalMiny)
            newMiny = finalMiny - change;
        else
            newMaxy = finalMaxy + change;
        if (finalSpans) {
            memset(newSpans, 0, (size_t)newSize * sizeof(finalSpan *));
            memcpy(newSpans + (finalMiny - newMiny), finalSpans,
                   (size_t)finalSize * sizeof(finalSpan *));
            free(finalSpans);
        } else {
            memset(newSpans, 0, (size_t)newSize * sizeof(finalSpan *));
        }
        finalSpans = newSpans;
        finalMiny = newMiny;
        finalMaxy = newMaxy;
        finalSize = newSize;
    }
    return &finalSpans[y - finalMiny];
}

}  // namespace

void newFinalSpan(int y, int xmin, int xmax)
{
    finalSpan **f = findSpan(y);
    if (!f)
        return;
    finalSpan *oldx = nullptr;
    for (;;) {
        finalSpan *prev = nullptr;
        finalSpan *x;
        for (x = *f; x; x = x->next) {
            if (x == oldx) {
                prev = x;
                continue;
            }
            if (x->min <= xmax && xmin <= x->max) {
                if (oldx) {
                    // The span already widened absorbs this one too.
                    oldx->min = std::min(x->min, xmin);
                    oldx->max = std::max(x->max, xmax);
                    if (prev)
                        prev->next = x->next;
                    else
                        *f = x->next;
                    x->next = freeFinalSpans;
                    freeFinalSpans = x;
                    --nspans;
                } else {
                    x->min = std::min(x->min, xmin);
                    x->max = std::max(x->max, xmax);
                    oldx = x;
                }
                xmin = oldx->min;
                xmax = oldx->max;
                break;
            }
            prev = x;
        }
        if (!x)
            break;
    }
    if (!oldx) {
        finalSpan *x = freeFinalSpans;
        if (x)
            freeFinalSpans = x->next;
        else
            x = realAllocSpan();
        if (x) {
            x->min = xmin;
            x->max = xmax;
            x->next = *f;
            *f = x;
            ++nspans;
        }
    }
}

void miArcClearSpans(void) { disposeFinalSpans(); }

void miArcFillSpans(DrawablePtr pDrawable, GCPtr pGC)
{
    if (nspans == 0)
        return;
    auto *points = (DDXPointPtr)malloc((size_t)nspans * sizeof(DDXPointRec));
    auto *widths = (int *)malloc((size_t)nspans * sizeof(int));
    if (points && widths) {
        int n = 0;
        for (int y = finalMiny; y <= finalMaxy; y++) {
            // Rows and columns outside 16-bit coordinates cannot be drawn.
            if (y < -32768 || y > 32767)
                continue;
            for (finalSpan *s = finalSpans[y - finalMiny]; s; s = s->next) {
                int mn = std::max(s->min, -32768), mx = std::min(s->max, 32767);
                if (mn >= mx)
                    continue;
                points[n].x = (short)mn;
                points[n].y = (short)y;
                widths[n++] = mx - mn;
            }
        }
        if (n)
            pGC->ops->FillSpans(pDrawable, pGC, n, points, widths, TRUE);
    }
    free(points);
    free(widths);
    disposeFinalSpans();
}

// ---- the span table of a whole wide ellipse --------------------------------------------------

namespace {

long rowsComputed = 0;

// The rows next to the middle row that are counted one by one when the line
// is about as wide as the ellipse (there the hole comes and goes within the
// last hundred or so rows, whatever the height).
constexpr int kUnsureRows = 512;

struct CircleEdge {
    int x, y, e, xk, yk, xm, ym;

    void setup(int s, int dy)
    {
        x = 0;
        y = s >> 1;
        yk = y << 3;
        xm = ym = 8;
        if (dy) {
            xk = 0;
            e = (s & 1) ? -1 : -(y << 2) - 2;
        } else {
            y++;
            yk += 4;
            xk = -4;
            e = (s & 1) ? -(y << 2) - 3 : -(y << 3);
        }
    }
    // The state after m steps at once: e gains each row's yk, and x then
    // moves on while e >= 0; as e only grows from row to row, x ends where
    // e first turns negative on the last row.
    void advance(long m)
    {
        if (m <= 0)
            return;
        long E = (long)e + m * yk - (long)ym * (m * (m - 1) / 2);
        auto F = [&](long t) { return E + t * xk - (long)xm * (t * (t + 1) / 2); };
        long lo = 0, hi = 1;
        while (F(hi) >= 0)
            hi *= 2;
        if (F(0) < 0)
            hi = 0;
        while (lo < hi) {
            long mid = lo + (hi - lo) / 2;
            if (F(mid) < 0)
                hi = mid;
            else
                lo = mid + 1;
        }
        e = (int)F(lo);
        x += (int)lo;
        xk -= (int)(lo * xm);
        y -= (int)m;
        yk -= (int)(m * ym);
    }
    int step(int dx)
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

// The root Z of the cubic that a wide ellipse's edges solve at a height
// (N, Nc = N * N * N and Vr taken from it), and flip: which of the two
// further roots, 1 or 2, gives the inner edge (0: neither).
struct CubicRoot {
    double Z;
    int flip;
};

CubicRoot SolveCubic(double N, double Nc, double Vr)
{
    double t = Nc + Vr * Vr, d = Nc + t;
    if (d < 0.0) {
        d = Nc;
        double b = N;
        if ((b < 0.0) == (t < 0.0)) {
            b = -b;
            d = -d;
        }
        double Z = N - 2.0 * b * cos(acos(-t / d) / 3.0);
        return {Z, ((Z < 0.0) == (Vr < 0.0)) ? 2 : 1};
    }
    d = Vr * sqrt(d);
    return {N + cbrt(t + d) + cbrt(t - d), 0};
}

// The table rows [iLo, iHi] of a circle (indices from 0, the first row
// stepped): the edges are moved to the first of them at once.
void computeCircleSpans(int lw, const xArc *parc, miArcSpanData *spdata, int iLo = 0,
                        int iHi = INT_MAX)
{
    const int dy = parc->height & 1, dx = 1 - dy;
    const int room = spdata->k + 2;
    CircleEdge outer, inner{};
    outer.setup(parc->width + lw, dy);
    int inslw = parc->width - lw, doinner;
    if (inslw > 0) {
        inner.setup(inslw, dy);
        spdata->hole = spdata->top;
        doinner = -lw;
    } else {
        spdata->hole = 0;
        doinner = -outer.y;
    }
    spdata->count1 = -doinner - spdata->top;
    spdata->count2 = outer.y + doinner;
    // One row a step while the outer edge lasts; the inner edge steps from
    // the row where doinner turns positive.
    const int rows = std::max(0, std::min(outer.y, room));
    auto at = [&](int i) -> miArcSpan * {
        return i >= spdata->first && i < spdata->first + spdata->len
                   ? &spdata->spans[i - spdata->first]
                   : nullptr;
    };
    const int from = std::max(iLo, 0), to = std::min(iHi, rows - 1);
    if (from <= to) {
        outer.advance(from);
        const long innerSteps = std::max(0L, (long)from + doinner);
        if (innerSteps > 0)
            inner.advance(innerSteps);
        doinner += from;
        for (int i = from; i <= to; i++) {
            rowsComputed++;
            miArcSpan scratch, *span = at(i) ? at(i) : &scratch;
            int slw = outer.step(dx);
            span->lx = dy - outer.x;
            if (++doinner <= 0) {
                span->lw = slw;
                span->rx = 0;
                span->rw = span->lx + slw;
            } else {
                int islw = inner.step(dx);
                span->lw = outer.x - inner.x;
                span->rx = dy - inner.x + islw;
                span->rw = inner.x - outer.x + slw - islw;
            }
        }
    }
    if (spdata->bot) {
        if (spdata->count2 > 0) {
            spdata->count2--;
        } else if (rows > 0) {
            if (miArcSpan *last = at(rows - 1)) {
                if (lw > (int)parc->height)
                    last->rx = last->rw = -((lw - (int)parc->height) >> 1);
                else
                    last->rw = 0;
            }
            spdata->count1--;
        }
    }
}

// The outer and inner x of a wide ellipse on one scan line, from the roots
// of the quartic whose solutions are the ellipse points offset onto it.
// Row j of the table (after the top span) lies at height K = K0 - j.
struct EllipseRows {
    double w, h, r, rs, Hs, WH, Nk, Vk, Fk, hepp, hepm, xorg, K0;
    int rows;  // rows of the loop, without the top and bottom spans

    EllipseRows(int lw, const xArc *parc, const miArcSpanData *spdata)
    {
        w = parc->width / 2.0;
        h = parc->height / 2.0;
        r = lw / 2.0;
        rs = r * r;
        Hs = h * h;
        WH = w * w - Hs;
        Nk = (Hs * Hs - w * w * rs) / WH;
        Vk = (Hs * w * r) / (WH + WH);
        Fk = Hs * Hs / WH;
        hepp = h + EPSILON;
        hepm = h - EPSILON;
        xorg = (parc->width & 1) ? 0.5 : 0.0;
        K0 = h + ((lw - 1) >> 1);
        // K > 0 and room for the row before the last slot of the table.
        const int room = spdata->k + 2, top = spdata->top ? 1 : 0;
        const int byK = K0 > 0.0 ? (int)ceil(K0) : 0;
        rows = std::max(0, std::min(byK, room - 1 - top));
    }

    void offsetX(double y, double K, double *x, double *t) const
    {
        if (y > hepm)
            y = h;
        double q = y / h;
        *x = w * sqrt(1 - q * q);
        double s = K - y;
        s = rs - s * s;
        *t = s > 0.0 ? sqrt(s) : 0.0;
    }

    // The inner x of row j; the outer x when the row gives one (otherwise
    // the row keeps the one before it).
    bool row(int j, double *outxp, double *inxp) const
    {
        rowsComputed++;
        const double K = K0 - j;
        double N = (K * K + Nk) / 6.0, Nc = N * N * N, Vr = Vk * K;
        const CubicRoot root = SolveCubic(N, Nc, Vr);
        const double Z = root.Z;
        const int flip = root.flip;
        double b, d;
        double A = sqrt((Z + Z) - Nk);
        double T = (Fk - Z) * K / A;
        double inx = 0.0, outx = 0.0;
        bool solution = false, haveOut = false;
        double x, y, tt;
        b = -A + K;
        d = b * b - 4 * (Z + T);
        if (d >= 0) {
            d = sqrt(d);
            y = (b + d) / 2;
            if (y >= 0.0 && y < hepp) {
                solution = true;
                offsetX(y, K, &x, &tt);
                if (flip == 2) {
                    inx = x - tt;
                } else {
                    outx = x + tt;
                    haveOut = true;
                }
            }
        }
        b = A + K;
        d = b * b - 4 * (Z - T);
        if (d < 0 && !solution)
            d = 0.0;
        if (d >= 0) {
            d = sqrt(d);
            y = (b + d) / 2;
            if (y < hepp) {
                double yy = y > hepm ? h : y;
                double q = yy / h;
                x = w * sqrt(1 - q * q);
                double s = K - yy;
                s = rs - s * s;
                inx = s > 0.0 ? x - sqrt(s) : x;
            }
            y = (b - d) / 2;
            if (y >= 0.0) {
                offsetX(y, K, &x, &tt);
                if (flip == 1) {
                    inx = x - tt;
                } else {
                    outx = x + tt;
                    haveOut = true;
                }
            }
        }
        *inxp = inx;
        if (haveOut)
            *outxp = outx;
        return haveOut;
    }

    void store(miArcSpan *span, double outx, double inx) const
    {
        span->lx = ICEIL(xorg - outx);
        if (inx <= 0.0) {
            span->lw = ICEIL(xorg + outx) - span->lx;
            span->rx = ICEIL(xorg + inx);
            span->rw = -ICEIL(xorg - inx);
        } else {
            span->lw = ICEIL(xorg - inx) - span->lx;
            span->rx = ICEIL(xorg + inx);
            span->rw = ICEIL(xorg + outx) - span->rx;
        }
    }

    // The outer and inner x of the bottom span.
    void bottom(double *outx, double *inx) const
    {
        *outx = w + r;
        if (r >= h && r <= w) {
            *inx = 0.0;
        } else {
            *inx = w - r;
            if (Nk < 0.0 && -Nk < Hs) {
                double alt = w * sqrt(1 + Nk / Hs) - sqrt(rs + Nk);
                if (alt < *inx)
                    *inx = alt;
            }
        }
    }
};

// Marks the top span and whether the line has a hole below it.
void ellipseTop(int lw, const xArc *parc, miArcSpanData *spdata, miArcSpan *topSpan)
{
    if (spdata->top) {
        if (topSpan) {
            topSpan->lx = 0;
            topSpan->lw = 1;
        }
        spdata->hole =
            (char)(spdata->top &&
                   (long long)parc->height * lw <= (long long)parc->width * parc->width &&
                   lw < (int)parc->height);
    } else {
        spdata->hole = 0;
    }
}

void computeEllipseSpans(int lw, const xArc *parc, miArcSpanData *spdata)
{
    const EllipseRows er(lw, parc, spdata);
    const int top = spdata->top ? 1 : 0;
    miArcSpan *span = spdata->spans;
    spdata->count1 = spdata->count2 = 0;
    ellipseTop(lw, parc, spdata, span);
    span += top;
    double outx = 0.0, inx = 0.0;
    for (int j = 0; j < er.rows; j++) {
        er.row(j, &outx, &inx);
        if (inx <= 0.0)
            spdata->count1++;
        else
            spdata->count2++;
        er.store(span++, outx, inx);
    }
    if (spdata->bot) {
        er.bottom(&outx, &inx);
        er.store(span, outx, inx);
    }
    const int room = spdata->k + 2;
    if (spdata->hole && spdata->count1 >= 0 && spdata->count1 < room) {
        span = &spdata->spans[spdata->count1];
        span->lw = -span->lx;
        span->rx = 1;
        span->rw = span->lw;
        spdata->count1--;
        spdata->count2++;
    }
}

// Only the table rows [iLo, iHi] of a large ellipse: the rows without a
// hole come first (the inner curve starts below them), so their count is
// found by bisection, and each kept row is computed alone; a row that gives
// no outer x takes the one of the nearest row above that does.
void computeEllipseRowsOnly(int lw, const xArc *parc, miArcSpanData *spdata, int iLo, int iHi)
{
    const EllipseRows er(lw, parc, spdata);
    const int top = spdata->top ? 1 : 0;
    auto at = [&](int i) -> miArcSpan * {
        return i >= spdata->first && i < spdata->first + spdata->len
                   ? &spdata->spans[i - spdata->first]
                   : nullptr;
    };
    ellipseTop(lw, parc, spdata, at(0));
    auto hasHole = [&](int j) {
        double o = 0.0, in = 0.0;
        er.row(j, &o, &in);
        return in > 0.0;
    };
    // Where the line is about as wide as the ellipse the inner edge is
    // numerically unsure near the ellipse's middle row, and there rows with
    // and without a hole alternate: the rows of that end are counted one by
    // one, the others by bisection.
    const int thin = (int)parc->width - lw;
    const int tail = thin >= -3 && thin <= 3 ? std::min(er.rows, kUnsureRows) : 0;
    const int head = er.rows - tail;
    int lo = 0, hi = head;  // the first row of the head with a hole lies in [lo, hi]
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (hasHole(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    int noHole = lo;
    for (int j = head; j < er.rows; j++)
        noHole += !hasHole(j);
    spdata->count1 = noHole;
    spdata->count2 = er.rows - noHole;
    const int jLo = std::max(iLo - top, 0), jHi = std::min(iHi - top, er.rows - 1);
    if (jLo <= jHi) {
        double outx = 0.0, inx = 0.0;
        for (int j = jLo - 1; j >= 0; j--)
            if (er.row(j, &outx, &inx))
                break;
        for (int j = jLo; j <= jHi; j++) {
            er.row(j, &outx, &inx);
            if (miArcSpan *span = at(top + j))
                er.store(span, outx, inx);
        }
    }
    if (spdata->bot) {
        if (miArcSpan *span = at(top + er.rows)) {
            double outx, inx;
            er.bottom(&outx, &inx);
            er.store(span, outx, inx);
        }
    }
    const int room = spdata->k + 2;
    if (spdata->hole && spdata->count1 >= 0 && spdata->count1 < room) {
        if (miArcSpan *span = at(spdata->count1)) {
            span->lw = -span->lx;
            span->rx = 1;
            span->rw = span->lw;
        }
        spdata->count1--;
        spdata->count2++;
    }
}

}  // namespace

miArcSpanData *miComputeWideEllipse(int lw, const xArc *parc)
{
    return miComputeWideEllipseRows(lw, parc, INT_MIN, INT_MAX);
}

miArcSpanData *miComputeWideEllipseRows(int lw, const xArc *parc, int iLo, int iHi)
{
    if (!lw)
        lw = 1;
    const int k = (parc->height >> 1) + ((lw - 1) >> 1);
    // Small tables cost little: those are made whole.
    iLo = std::max(iLo, 0);
    iHi = std::min(iHi, k + 1);
    const bool rowsOnly = k + 2 > kWholeTableRows && (iHi < iLo || iHi - iLo + 1 < (k + 2) / 2);
    const int first = rowsOnly ? iLo : 0;
    const int len = rowsOnly ? std::max(iHi - iLo + 1, 0) : k + 2;
    auto *spdata = (miArcSpanData *)malloc(sizeof(miArcSpanData) + sizeof(miArcSpan) * (len + 1));
    if (!spdata)
        return nullptr;
    spdata->spans = (miArcSpan *)(spdata + 1);
    memset(spdata->spans, 0, sizeof(miArcSpan) * (len + 1));
    spdata->first = first;
    spdata->len = len;
    spdata->k = k;
    spdata->top = !(lw & 1) && !(parc->width & 1);
    spdata->bot = !(parc->height & 1);
    spdata->hole = 0;
    if (parc->width == parc->height && rowsOnly)
        computeCircleSpans(lw, parc, spdata, iLo, iHi);
    else if (parc->width == parc->height)
        computeCircleSpans(lw, parc, spdata);
    else if (rowsOnly)
        computeEllipseRowsOnly(lw, parc, spdata, iLo, iHi);
    else
        computeEllipseSpans(lw, parc, spdata);
    return spdata;
}

long miWideEllipseRowsComputed(void) { return rowsComputed; }

void miArcSpanRowsIn(int lw, const xArc *parc, int yorgu, int yorgl, int cy1, int cy2, int *iLo,
                     int *iHi)
{
    if (!lw)
        lw = 1;
    const long k = (parc->height >> 1) + ((lw - 1) >> 1);
    const long top = !(lw & 1) && !(parc->width & 1);
    // Heights y: upper rows yorgu - y and lower rows yorgl + y in [cy1, cy2).
    long yA = LONG_MAX, yB = LONG_MIN;
    auto hull = [&](long a, long b) {
        a = std::max(a, -1L);
        b = std::min(b, k + 1);
        if (a > b)
            return;
        yA = std::min(yA, a);
        yB = std::max(yB, b);
    };
    hull((long)yorgu - cy2 + 1, (long)yorgu - cy1);
    hull((long)cy1 - yorgl, (long)cy2 - 1 - yorgl);
    if (yA > yB) {
        *iLo = 1;
        *iHi = 0;
        return;
    }
    // The top span (index 0) lies at height k + 1, row i >= top at k - (i - top).
    *iLo = (int)std::max(0L, top + k - yB);
    *iHi = (int)std::min(k + 1, top + k - yA);
}

// ---- one wide arc piece ------------------------------------------------------------------

namespace {

struct bound {
    double min, max;
};
struct ibound {
    int min, max;
};
struct line {
    double m, b;
    int valid;
};
struct arc_def {
    double w, h, l;
    double a0, a1;
};
struct arc_bound {
    bound ellipse, inner, outer, right, left;
    ibound inneri, outeri;
};
struct accelerators {
    double tail_y, h2, w2, h4, w4, h2mw2, h2l, w2l, fromIntX, fromIntY;
    line left, right;
    int yorgu, yorgl, xorg;
};
struct band {
    int a0, a1, mask;
};

inline bool boundedLe(double v, const bound &b) { return b.min <= v && v <= b.max; }
inline bool boundedLe(int v, const ibound &b) { return b.min <= v && v <= b.max; }
inline double intersectLine(double y, const line &l) { return l.m * y + l.b; }

void computeAcc(const xArc *tarc, int lw, arc_def *def, accelerators *acc, int xoff, int yoff)
{
    def->w = tarc->width / 2.0;
    def->h = tarc->height / 2.0;
    def->l = lw / 2.0;
    acc->h2 = def->h * def->h;
    acc->w2 = def->w * def->w;
    acc->h4 = acc->h2 * acc->h2;
    acc->w4 = acc->w2 * acc->w2;
    acc->h2l = acc->h2 * def->l;
    acc->w2l = acc->w2 * def->l;
    acc->h2mw2 = acc->h2 - acc->w2;
    acc->fromIntX = (tarc->width & 1) ? 0.5 : 0.0;
    acc->fromIntY = (tarc->height & 1) ? 0.5 : 0.0;
    acc->xorg = tarc->x + xoff + (tarc->width >> 1);
    acc->yorgu = tarc->y + yoff + (tarc->height >> 1);
    acc->yorgl = acc->yorgu + (tarc->height & 1);
    acc->left = {0, 0, 0};
    acc->right = {0, 0, 0};
    // The height of the inner curve's cusp region.
    acc->tail_y = 0.0;
    const double w = def->w, h = def->h, l = def->l;
    if (w == h)
        return;
    double t = l * w;
    if (w > h ? t < acc->h2 : t > acc->h2)
        return;
    t = 2.0 * h * t;
    t = (CUBED_ROOT_4 * acc->h2 - cbrt(t * t)) / acc->h2mw2;
    if (t > 0.0)
        acc->tail_y = h / CUBED_ROOT_2 * sqrt(t);
}

void computeBound(const arc_def *def, arc_bound *bnd, accelerators *acc, miArcFacePtr right,
                  miArcFacePtr left)
{
    const double w = def->w, h = def->h;
    auto ySin = [&](double a) {
        if (a == 0)
            return 0.0;
        if (a == 90)
            return h;
        return h * sin(a * M_PI / 180.0);
    };
    auto xCos = [&](double a, double y) {
        if (a == 0)
            return w;
        if (a == 90)
            return 0.0;
        if (w == h && a == 45)
            return y;
        return w * cos(a * M_PI / 180.0);
    };
    const double y0 = ySin(def->a0), y1 = ySin(def->a1);
    const double x0 = xCos(def->a0, y0), x1 = xCos(def->a1, y1);
    bnd->ellipse = {y0, y1};
    auto D = [&](double x, double y) { return sqrt(x * x * acc->h4 + y * y * acc->w4); };
    const double d0 = D(x0, y0), d1 = D(x1, y1);
    const double outy0 = y0 + y0 * acc->w2l / d0, outx0 = x0 + x0 * acc->h2l / d0;
    const double iny0 = y0 - y0 * acc->w2l / d0, inx0 = x0 - x0 * acc->h2l / d0;
    const double outy1 = y1 + y1 * acc->w2l / d1, outx1 = x1 + x1 * acc->h2l / d1;
    const double iny1 = y1 - y1 * acc->w2l / d1, inx1 = x1 - x1 * acc->h2l / d1;
    bnd->outer = {outy0, outy1};
    bnd->inner = {iny0, iny1};
    if (right) {
        right->counterClock = {outx0, outy0};
        right->center = {x0, y0};
        right->clock = {inx0, iny0};
    }
    if (left) {
        left->clock = {outx1, outy1};
        left->center = {x1, y1};
        left->counterClock = {inx1, iny1};
    }
    bnd->left = {iny1, outy1};
    bnd->right = {iny0, outy0};
    if (iny0 != outy0) {
        acc->right.m = (inx0 - outx0) / (iny0 - outy0);
        acc->right.b = inx0 - acc->right.m * iny0;
        acc->right.valid = 1;
    } else {
        acc->right.valid = 0;
    }
    if (iny1 != outy1) {
        acc->left.m = (inx1 - outx1) / (iny1 - outy1);
        acc->left.b = inx1 - acc->left.m * iny1;
        acc->left.valid = 1;
    } else {
        acc->left.valid = 0;
    }
    if (bnd->inner.min > bnd->inner.max)
        std::swap(bnd->inner.min, bnd->inner.max);
    double t = acc->tail_y;
    if (t < bnd->ellipse.min)
        t = bnd->ellipse.min;
    if (t > bnd->ellipse.max)
        t = bnd->ellipse.max;
    double tx = (w / h) * sqrt(std::max(0.0, acc->h2 - t * t));
    double dt = D(tx, t);
    double iny = dt > 0 ? t - t * acc->w2l / dt : t;
    if (iny < bnd->inner.min)
        bnd->inner.min = iny;
    if (iny > bnd->inner.max)
        bnd->inner.max = iny;
    bnd->inneri = {ICEIL(bnd->inner.min - acc->fromIntY), IFLOOR(bnd->inner.max - acc->fromIntY)};
    bnd->outeri = {ICEIL(bnd->outer.min - acc->fromIntY), IFLOOR(bnd->outer.max - acc->fromIntY)};
}

// The x where a scan line meets the end cross-section's curve.
double hookX(double scan_y, const arc_def *def, const arc_bound *bnd, const accelerators *acc,
             bool left)
{
    if (def->w != def->h) {
        double ellipse_y = cbrt(acc->h4 * scan_y / acc->h2mw2);
        if (boundedLe(ellipse_y, bnd->ellipse)) {
            double maxMin = ellipse_y * ellipse_y * ellipse_y * acc->h2mw2 -
                            acc->h2 * scan_y * (3 * ellipse_y * ellipse_y - 2 * acc->h2);
            if ((left && maxMin > 0) || (!left && maxMin < 0)) {
                if (ellipse_y == 0)
                    return def->w + (left ? -def->l : def->l);
                return (acc->h2 * scan_y - ellipse_y * acc->h2mw2) *
                       sqrt(acc->h2 - ellipse_y * ellipse_y) / (def->h * def->w * ellipse_y);
            }
        }
    }
    if (left) {
        if (acc->left.valid && boundedLe(scan_y, bnd->left))
            return intersectLine(scan_y, acc->left);
        if (acc->right.valid)
            return intersectLine(scan_y, acc->right);
        return def->w - def->l;
    }
    if (acc->right.valid && boundedLe(scan_y, bnd->right))
        return intersectLine(scan_y, acc->right);
    if (acc->left.valid)
        return intersectLine(scan_y, acc->left);
    return def->w - def->l;
}

// The x of the inner curve on scan line K near its cusp (ellipses only).
double tailX(double K, const arc_def *def, const arc_bound *bounds, const accelerators *acc)
{
    const double w = def->w, h = def->h, r = def->l, rs = r * r;
    const double Hs = acc->h2, WH = -acc->h2mw2;
    const double Nk = (acc->h4 - (w * r) * (w * r)) / WH;
    const double Vk = (Hs * w * r) / (WH + WH);
    const double Fk = acc->h4 / WH;
    const double hepp = h + EPSILON, hepm = h - EPSILON;
    double xs[3];
    auto pick = [&](double a, double b) {
        if (acc->left.valid && boundedLe(K, bounds->left) && !boundedLe(K, bounds->outer) &&
            a >= 0.0 && b >= 0.0)
            return true;
        if (acc->right.valid && boundedLe(K, bounds->right) && !boundedLe(K, bounds->inner) &&
            a <= 0.0 && b <= 0.0)
            return true;
        return false;
    };
    if (K == 0.0) {
        if (Nk < 0.0 && -Nk < Hs) {
            xs[0] = w * sqrt(1 + Nk / Hs) - sqrt(rs + Nk);
            xs[1] = w - r;
            return pick(xs[0], xs[1]) ? xs[1] : xs[0];
        }
        return w - r;
    }
    double N = (K * K + Nk) / 6.0, Nc = N * N * N, Vr = Vk * K;
    int nx = 0;
    xs[0] = 0.0;
    const CubicRoot root = SolveCubic(N, Nc, Vr);
    const double Z = root.Z;
    const int flip = root.flip;
    double b, d;
    double A = sqrt((Z + Z) - Nk);
    double T = (Fk - Z) * K / A;
    bool solution = false;
    auto xAt = [&](double y) {
        if (y > hepm)
            y = h;
        double q = y / h;
        return std::pair<double, double>(w * sqrt(1 - q * q), K - y);
    };
    b = -A + K;
    d = b * b - 4 * (Z + T);
    if (d >= 0 && flip == 2) {
        d = sqrt(d);
        double y = (b + d) / 2;
        if (y >= 0.0 && y < hepp) {
            solution = true;
            auto [x, s] = xAt(y);
            s = rs - s * s;
            xs[nx++] = x - (s > 0.0 ? sqrt(s) : 0.0);
        }
    }
    b = A + K;
    d = b * b - 4 * (Z - T);
    if (d < 0 && !solution)
        d = 0.0;
    if (d >= 0) {
        d = sqrt(d);
        double y = (b + d) / 2;
        if (y < hepp && nx < 3) {
            auto [x, s] = xAt(y);
            s = rs - s * s;
            xs[nx++] = s > 0.0 ? x - sqrt(s) : x;
        }
        y = (b - d) / 2;
        if (y >= 0.0 && flip == 1 && nx < 3) {
            auto [x, s] = xAt(y);
            s = rs - s * s;
            xs[nx++] = x - (s > 0.0 ? sqrt(s) : 0.0);
        }
    }
    if (nx > 1 && pick(xs[0], xs[1]))
        return xs[1];
    return xs[0];
}

struct Quadrant {
    const arc_def *def;
    const arc_bound *bounds;
    const accelerators *acc;
    const SpanClip *clip;  // spans outside it are dropped as they are made

    void span(int mask, int y, int xl, int xr, bool upperBit, bool lowerBit) const
    {
        if (clip) {
            xl = std::max(xl, clip->x1);
            xr = std::min(xr, clip->x2);
            if (xl >= xr)
                return;
            upperBit = upperBit && clip->rowIn(acc->yorgu - y);
            lowerBit = lowerBit && clip->rowIn(acc->yorgl + y);
        }
        if (upperBit)
            newFinalSpan(acc->yorgu - y, xl, xr);
        if (lowerBit)
            newFinalSpan(acc->yorgl + y, xl, xr);
        (void)mask;
    }

    void arcSpan(int y, int lx, int lw, int rx, int rw, int mask) const
    {
        const double fy = y + acc->fromIntY, fx = acc->fromIntX;
        int linx, rinx, loutx, routx;
        if (boundedLe(y, bounds->inneri)) {
            linx = -(lx + lw);
            rinx = rx;
        } else {
            double x = hookX(fy, def, bounds, acc, true);
            if (acc->right.valid && boundedLe(fy, bounds->right)) {
                double altx = intersectLine(fy, acc->right);
                if (altx < x)
                    x = altx;
            }
            linx = -ICEIL(fx - x);
            rinx = ICEIL(fx + x);
        }
        if (boundedLe(y, bounds->outeri)) {
            loutx = -lx;
            routx = rx + rw;
        } else {
            double x = hookX(fy, def, bounds, acc, false);
            if (acc->left.valid && boundedLe(fy, bounds->left)) {
                double altx = intersectLine(fy, acc->left);
                if (altx > x)
                    x = altx;
            }
            loutx = -ICEIL(fx - x);
            routx = ICEIL(fx + x);
        }
        if (routx > rinx)
            span(mask, y, acc->xorg + rinx, acc->xorg + routx, mask & 1, mask & 8);
        if (loutx > linx)
            span(mask, y, acc->xorg - loutx, acc->xorg - linx, mask & 2, mask & 4);
    }

    void arcSpan0(int lx, int lw, int rx, int rw, int mask) const
    {
        if (boundedLe(0, bounds->inneri) && acc->left.valid && boundedLe(0.0, bounds->left) &&
            acc->left.b > 0) {
            double x = def->w - def->l;
            if (acc->left.b < x)
                x = acc->left.b;
            lw = ICEIL(acc->fromIntX - x) - lx;
            rw += rx;
            rx = ICEIL(acc->fromIntX + x);
            rw -= rx;
        }
        arcSpan(0, lx, lw, rx, rw, mask);
    }

    void tailSpan(int y, int lw, int rw, int mask) const
    {
        if (boundedLe(y, bounds->outeri)) {
            arcSpan(y, 0, lw, -rw, rw, mask);
            return;
        }
        if (def->w == def->h)
            return;
        const double yy = y + acc->fromIntY, fx = acc->fromIntX;
        double x = tailX(yy, def, bounds, acc);
        if (yy == 0.0 && x == -rw - fx)
            return;
        if (acc->right.valid && boundedLe(yy, bounds->right)) {
            double rx = x;
            double t = intersectLine(yy, acc->right);
            if (t >= -rw - fx && t <= rx)
                rx = t;
            int n = ICEIL(fx - x);
            if (lw > n)
                span(mask, y, acc->xorg + n, acc->xorg + lw, mask & 2, mask & 4);
            n = ICEIL(fx + rx);
            if (n > -rw)
                span(mask, y, acc->xorg - rw, acc->xorg + n, mask & 1, mask & 8);
        }
        arcSpan(y, ICEIL(fx - x), 0, ICEIL(fx + x), 0, mask);
    }
};

void drawQuadrant(arc_def *def, accelerators *acc, int a0, int a1, int mask, miArcFacePtr right,
                  miArcFacePtr left, const miArcSpanData *spdata, const SpanClip *clip)
{
    arc_bound bnd;
    def->a0 = a0 / 64.0;
    def->a1 = a1 / 64.0;
    computeBound(def, &bnd, acc, right, left);
    const Quadrant q{def, &bnd, acc, clip};
    double yy = std::min(bnd.inner.min, bnd.outer.min);
    const int miny = ICEIL(yy - acc->fromIntY);
    yy = std::max(bnd.inner.max, bnd.outer.max);
    const int maxy = IFLOOR(yy - acc->fromIntY);
    // Only heights whose rows (above the centre for the upper quadrants,
    // below it for the lower) meet the clip are walked.
    int vminy = miny, vmaxy = maxy, vtop = INT_MAX;
    if (clip) {
        int lo = INT_MAX, hi = INT_MIN;
        if (mask & 3) {
            lo = std::min(lo, acc->yorgu - clip->y2 + 1);
            hi = std::max(hi, acc->yorgu - clip->y1);
        }
        if (mask & 0xc) {
            lo = std::min(lo, clip->y1 - acc->yorgl);
            hi = std::max(hi, clip->y2 - 1 - acc->yorgl);
        }
        vminy = std::max(vminy, lo);
        vmaxy = std::min(vmaxy, hi);
        vtop = hi;
        if (vminy > vtop)
            return;
    }
    int y = spdata->k;
    int si = 0;  // the table row of height y
    auto span = [&] { return &miArcSpanAt(spdata, si); };
    if (spdata->top) {
        if (a1 == 90 * 64 && (mask & 1))
            q.span(mask, y + 1, acc->xorg, acc->xorg + 1, true, false);
        si++;
    }
    // Rows above the sweep's range draw nothing: step over them at once.
    int n1 = spdata->count1;
    if (y > vmaxy && n1 > 0) {
        int skip = std::min(y - vmaxy, n1);
        y -= skip;
        si += skip;
        n1 -= skip;
    }
    for (int n = n1; --n >= 0;) {
        if (y < vminy)
            return;
        if (y <= vmaxy) {
            q.arcSpan(y, span()->lx, -span()->lx, 0, span()->lx + span()->lw, mask);
            if (span()->rw + span()->rx)
                q.tailSpan(y, -span()->rw, -span()->rx, mask);
        }
        y--;
        si++;
    }
    if (y < vminy)
        return;
    if (spdata->hole && y <= vmaxy)
        q.arcSpan(y, 0, 0, 0, 1, mask & 0xc);
    int n2 = spdata->count2;
    if (y > vmaxy && n2 > 0) {
        int skip = std::min(y - vmaxy, n2);
        y -= skip;
        si += skip;
        n2 -= skip;
    }
    for (int n = n2; --n >= 0;) {
        if (y < vminy)
            return;
        if (y <= vmaxy)
            q.arcSpan(y, span()->lx, span()->lw, span()->rx, span()->rw, mask);
        y--;
        si++;
    }
    if (spdata->bot && vminy <= y && y <= vmaxy) {
        int m = mask;
        if (y == miny)
            m &= 0xc;
        if (span()->rw <= 0) {
            q.arcSpan0(span()->lx, -span()->lx, 0, span()->lx + span()->lw, m);
            if (span()->rw + span()->rx)
                q.tailSpan(y, -span()->rw, -span()->rx, m);
        } else {
            q.arcSpan0(span()->lx, span()->lw, span()->rx, span()->rw, m);
        }
        y--;
    }
    if (y > vtop)
        y = vtop;
    while (y >= vminy) {
        const double fy = y + acc->fromIntY;
        double x;
        if (def->w == def->h) {
            double xalt = def->w - def->l;
            double s = xalt * xalt - fy * fy;
            x = -sqrt(s > 0 ? s : 0);
        } else {
            x = tailX(fy, def, &bnd, acc);
            if (acc->left.valid && boundedLe(fy, bnd.left)) {
                double xalt = intersectLine(fy, acc->left);
                if (xalt < x)
                    x = xalt;
            }
            if (acc->right.valid && boundedLe(fy, bnd.right)) {
                double xalt = intersectLine(fy, acc->right);
                if (xalt < x)
                    x = xalt;
            }
        }
        q.arcSpan(y, ICEIL(acc->fromIntX - x), 0, ICEIL(acc->fromIntX + x), 0, mask);
        y--;
    }
}

void mirrorSppPoint(int quadrant, SppPointPtr sppPoint)
{
    switch (quadrant) {
    case 0:
        sppPoint->y = -sppPoint->y;
        break;
    case 1:
        sppPoint->x = -sppPoint->x;
        sppPoint->y = -sppPoint->y;
        break;
    case 2:
        sppPoint->x = -sppPoint->x;
        break;
    }
}

void mirrorFace(int quadrant, miArcFacePtr face, bool flip)
{
    mirrorSppPoint(quadrant, &face->clock);
    mirrorSppPoint(quadrant, &face->center);
    mirrorSppPoint(quadrant, &face->counterClock);
    if (flip)
        std::swap(face->clock, face->counterClock);
}

}  // namespace

// The span table of the last ellipse drawn: the pieces of one dashed arc
// share it. When asked, the tables it replaced are kept too, up to
// kKeptBytes, by their ellipse and rows: the second dash phase of a
// double-dashed request draws the same arcs again. All are released by miArcReleaseCache at the end of
// a request.
namespace {
miArcSpanData *cachedSpans = nullptr;
int cachedWidth = -1, cachedHeight = -1, cachedLw = -1, cachedLo = 0, cachedHi = -1;

struct KeptKey {
    int width, height, lw, lo, hi;
    bool operator==(const KeptKey &o) const
    {
        return width == o.width && height == o.height && lw == o.lw && lo == o.lo && hi == o.hi;
    }
};
struct KeptHash {
    size_t operator()(const KeptKey &k) const
    {
        uint64_t v = (uint64_t)(uint32_t)k.width * 0x9e3779b97f4a7c15ULL;
        v ^= ((uint64_t)(uint32_t)k.height << 16) + (uint64_t)(uint32_t)k.lw;
        v *= 0xbf58476d1ce4e5b9ULL;
        v ^= ((uint64_t)(uint32_t)k.lo << 32) + (uint64_t)(uint32_t)k.hi;
        v *= 0x94d049bb133111ebULL;
        return (size_t)(v ^ (v >> 29));
    }
};
constexpr size_t kKeptBytes = 16u << 20;
std::unordered_map<KeptKey, miArcSpanData *, KeptHash> kept;
size_t keptBytes = 0;
bool keepReplaced = false;

// What a kept table holds, with its entry in the map.
size_t tableBytes(const miArcSpanData *sp)
{
    return sizeof(miArcSpanData) + sizeof(miArcSpan) * ((size_t)sp->len + 1) + 64;
}
void releaseKept()
{
    for (auto &e : kept)
        free(e.second);
    kept.clear();
    keptBytes = 0;
}
// Moves the current table to the kept ones (or frees it when there is no
// room left).
void keepCurrent()
{
    if (!cachedSpans)
        return;
    const KeptKey key{cachedWidth, cachedHeight, cachedLw, cachedLo, cachedHi};
    const size_t bytes = tableBytes(cachedSpans);
    bool stored = false;
    if (keepReplaced && keptBytes + bytes <= kKeptBytes) {
        try {
            stored = kept.try_emplace(key, cachedSpans).second;
            if (stored)
                keptBytes += bytes;
        } catch (const std::bad_alloc &) {
        }
    }
    if (!stored)
        free(cachedSpans);
    cachedSpans = nullptr;
    cachedWidth = cachedHeight = cachedLw = -1;
    cachedLo = 0;
    cachedHi = -1;
}
}  // namespace

void miArcReleaseCache(void)
{
    free(cachedSpans);
    cachedSpans = nullptr;
    cachedWidth = cachedHeight = cachedLw = -1;
    cachedLo = 0;
    cachedHi = -1;
    releaseKept();
    keepReplaced = false;
}

void miArcKeepReplacedTables(void) { keepReplaced = true; }

void drawArc(const xArc *tarc, int l, int a0, int a1, miArcFacePtr right, miArcFacePtr left,
             int xoff, int yoff, const SpanClip *clip)
{
    // With a clip only the table rows it lets be drawn are needed.
    int iLo = INT_MIN, iHi = INT_MAX;
    if (clip) {
        const int yorgu = tarc->y + yoff + (tarc->height >> 1);
        miArcSpanRowsIn(l, tarc, yorgu, yorgu + (tarc->height & 1), clip->y1, clip->y2, &iLo, &iHi);
    }
    const bool covered =
        cachedSpans && (cachedSpans->first == 0 && cachedSpans->len == cachedSpans->k + 2
                            ? true
                            : iHi < iLo || (cachedLo <= iLo && iHi <= cachedHi));
    if (!cachedSpans || cachedWidth != tarc->width || cachedHeight != tarc->height ||
        cachedLw != l || !covered) {
        keepCurrent();
        const KeptKey key{tarc->width, tarc->height, l, iLo, iHi};
        auto found = kept.empty() ? kept.end() : kept.find(key);
        if (found != kept.end()) {
            cachedSpans = found->second;
            keptBytes -= tableBytes(found->second);
            kept.erase(found);
        } else {
            cachedSpans = miComputeWideEllipseRows(l, tarc, iLo, iHi);
        }
        if (!cachedSpans)
            return;
        cachedWidth = tarc->width;
        cachedHeight = tarc->height;
        cachedLw = l;
        cachedLo = iLo;
        cachedHi = iHi;
    }
    const miArcSpanData *spdata = cachedSpans;
    if (a1 < a0)
        a1 += 360 * 64;
    const int startq = a0 / (90 * 64);
    int endq = a0 == a1 ? startq : (a1 - 1) / (90 * 64);
    band bands[5];
    int bandno = 0, curq = startq;
    int rightq = -1, righta = 0, leftq = 0, lefta = 0;
    for (;;) {
        int q0 = 0, q1 = 0;
        switch (curq) {
        case 0:
            q0 = a0 > 90 * 64 ? 0 : a0;
            q1 = std::min(a1, 90 * 64);
            if (rightq < 0 && a0 == q0) {
                righta = q0;
                rightq = curq;
            }
            if (curq == endq && a1 == q1) {
                lefta = q1;
                leftq = curq;
            }
            break;
        case 1:
            q0 = a1 < 90 * 64 ? 0 : 180 * 64 - std::min(a1, 180 * 64);
            q1 = a0 > 180 * 64 ? 90 * 64 : 180 * 64 - std::max(a0, 90 * 64);
            if (rightq < 0 && 180 * 64 - a0 == q1) {
                righta = q1;
                rightq = curq;
            }
            if (curq == endq && 180 * 64 - a1 == q0) {
                lefta = q0;
                leftq = curq;
            }
            break;
        case 2:
            q0 = (180 * 64 <= a0 && a0 <= 270 * 64) ? a0 - 180 * 64 : 0;
            q1 = (180 * 64 <= a1 && a1 <= 270 * 64) ? a1 - 180 * 64 : 90 * 64;
            if (rightq < 0 && a0 - 180 * 64 == q0) {
                righta = q0;
                rightq = curq;
            }
            if (curq == endq && a1 - 180 * 64 == q1) {
                lefta = q1;
                leftq = curq;
            }
            break;
        case 3:
            q0 = a1 < 270 * 64 ? 0 : 360 * 64 - std::min(a1, 360 * 64);
            q1 = 360 * 64 - std::max(a0, 270 * 64);
            if (rightq < 0 && 360 * 64 - a0 == q1) {
                righta = q1;
                rightq = curq;
            }
            if (curq == endq && 360 * 64 - a1 == q0) {
                lefta = q0;
                leftq = curq;
            }
            break;
        }
        bands[bandno++] = {q0, q1, 1 << curq};
        if (curq == endq || bandno == 5)
            break;
        curq++;
        if (curq == 4) {
            a0 = 0;
            a1 -= 360 * 64;
            endq -= 4;
            curq = 0;
        }
    }
    band sweeps[10];
    int sweepno = 0;
    while (sweepno < 10) {
        int q0 = 90 * 64 + 1, q1 = 0, mask = 0, j = -1;
        for (int i = 0; i < bandno; i++)
            if (bands[i].a0 <= q0) {
                q0 = bands[i].a0;
                q1 = bands[i].a1;
                mask = bands[i].mask;
                j = i;
            }
        if (j < 0 || q0 == 90 * 64 + 1)
            break;
        for (int i = 0; i < bandno; i++) {
            if (i == j)
                continue;
            if (bands[i].a0 == q0) {
                mask |= bands[i].mask;
                if (bands[i].a1 < q1)
                    q1 = bands[i].a1;
            } else if (bands[i].a0 < q1) {
                q1 = bands[i].a0;
            }
        }
        sweeps[sweepno++] = {q0, q1, mask};
        for (int i = 0; i < bandno; i++)
            if (bands[i].a0 == q0) {
                bands[i].a0 = q1;
                if (bands[i].a0 == bands[i].a1)
                    bands[i].a1 = bands[i].a0 = 90 * 64 + 1;
            }
    }
    arc_def def;
    accelerators acc;
    computeAcc(tarc, l, &def, &acc, xoff, yoff);
    bool copyEnd = false, flipRight = false, flipLeft = false;
    for (int j = 0; j < sweepno; j++) {
        const int mask = sweeps[j].mask;
        miArcFacePtr passRight = nullptr, passLeft = nullptr;
        if (right && rightq >= 0 && (mask & (1 << rightq))) {
            if (sweeps[j].a0 == righta) {
                passRight = right;
            } else if (sweeps[j].a1 == righta) {
                passLeft = right;
                flipRight = true;
            }
        }
        if (left && (mask & (1 << leftq))) {
            if (sweeps[j].a1 == lefta) {
                if (passLeft)
                    copyEnd = true;
                passLeft = left;
            } else if (sweeps[j].a0 == lefta) {
                if (passRight)
                    copyEnd = true;
                passRight = left;
                flipLeft = true;
            }
        }
        drawQuadrant(&def, &acc, sweeps[j].a0, sweeps[j].a1, mask, passRight, passLeft, spdata,
                     clip);
    }
    if (copyEnd && right && left)
        *right = *left;
    if (right && rightq >= 0)
        mirrorFace(rightq, right, flipRight);
    if (left)
        mirrorFace(leftq, left, flipLeft);
}
