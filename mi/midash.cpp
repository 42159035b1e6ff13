// Wide dashed lines: the dash pattern runs along the whole polyline, each
// segment is cut into four-sided dash pieces filled with the wide-line
// edge code, with caps per dash (OnOffDash) and joins where the pattern is
// on at both sides of a vertex.
#include <X11/X.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "miline.h"
#include "mispanclip.h"
#include "miwideline.h"

namespace {

enum {
    V_TOP,
    V_RIGHT,
    V_BOTTOM,
    V_LEFT
};

void recomputeK(PolyVertexRec *vertices, PolySlopeRec *slopes, int i)
{
    slopes[i].k = vertices[i].x * slopes[i].dy - vertices[i].y * slopes[i].dx;
}

void moveVertex(PolyVertexRec *v, double dx, double dy)
{
    v->x += dx;
    v->y += dy;
}

// The lengths along the segment from (x1, y1) between which a dash piece,
// its caps or its joins can reach the clip: the centre line inside the
// clip's box grown by the line width (a piece reaches at most half the
// width across and, with its cap, half the width along).
void dashRange(DrawablePtr pDrawable, GCPtr pGC, int x1, int y1, int dx, int dy, double L,
               double *tmin, double *tmax)
{
    const SpanClip clip = SpanClip::forDrawable(pDrawable, pGC);
    const double grow = pGC->lineWidth + 2.0;
    double lo = -grow, hi = L + grow;
    auto cut = [&](double p, int d, double b1, double b2) {
        if (d == 0) {
            if (p < b1 || p > b2)
                lo = hi + 1;
            return;
        }
        double t1 = (b1 - p) * L / d, t2 = (b2 - p) * L / d;
        lo = std::max(lo, std::min(t1, t2));
        hi = std::min(hi, std::max(t1, t2));
    };
    cut(x1, dx, clip.x1 - grow, clip.x2 + grow);
    cut(y1, dy, clip.y1 - grow, clip.y2 + grow);
    if (lo > hi) {
        *tmin = L + grow;  // nothing to see: every whole period can go
        *tmax = -grow;
        return;
    }
    *tmin = lo - grow;
    *tmax = hi + grow;
}

void fillPiece(DrawablePtr pDrawable, GCPtr pGC, unsigned long pixel, SpanDataPtr spanData,
               PolyVertexRec *vertices, PolySlopeRec *slopes, int xi, int yi)
{
    if (!miPolyMeetsClip(pDrawable, pGC, vertices, 4, xi, yi))
        return;
    PolyEdgeRec left[4], right[4];
    int nleft, nright, h;
    int y = miPolyBuildPoly(vertices, slopes, 4, xi, yi, left, right, &nleft, &nright, &h);
    miFillPolyHelper(pDrawable, pGC, pixel, spanData, y, h, left, right, nleft, nright);
}

// The start face of a dash piece, for its round cap.
void startCapFace(LineFacePtr face, int dx, PolyVertexRec *vertices, PolySlopeRec *slopes)
{
    if (dx < 0) {
        face->xa = -vertices[V_LEFT].x;
        face->ya = -vertices[V_LEFT].y;
        face->k = slopes[V_LEFT].k;
    } else {
        face->xa = vertices[V_TOP].x;
        face->ya = vertices[V_TOP].y;
        face->k = -slopes[V_LEFT].k;
    }
}

void miWideDashSegment(DrawablePtr pDrawable, GCPtr pGC, SpanDataPtr spanData, int *pDashOffset,
                       int *pDashIndex, int x1, int y1, int x2, int y2, Bool projectLeft,
                       Bool projectRight, LineFacePtr leftFace, LineFacePtr rightFace)
{
    int dashIndex = *pDashIndex;
    unsigned char *pDash = pGC->dash;
    double dashRemain = pDash[dashIndex] - *pDashOffset;
    unsigned long fgPixel = pGC->fgPixel;
    unsigned long bgPixel = pGC->bgPixel;
    if (pGC->fillStyle == FillOpaqueStippled || pGC->fillStyle == FillTiled)
        bgPixel = fgPixel;
    bool onOff = pGC->lineStyle == LineOnOffDash;
    double l = ((double)pGC->lineWidth) / 2.0;
    int dx = x2 - x1;
    int dy = y2 - y1;
    double L, rdx, rdy;
    if (dx == 0) {
        L = std::abs(dy);
        rdx = 0;
        rdy = dy < 0 ? -l : l;
    } else if (dy == 0) {
        L = std::abs(dx);
        rdx = dx < 0 ? -l : l;
        rdy = 0;
    } else {
        L = std::hypot((double)dx, (double)dy);
        double r = l / L;
        rdx = r * dx;
        rdy = r * dy;
    }
    double k = l * L;
    double LRemain = L;

    PolyVertexRec vertices[4];
    PolySlopeRec slopes[4];
    slopes[V_TOP] = {dx, dy, k};
    slopes[V_RIGHT] = {-dy, dx, 0};
    slopes[V_BOTTOM] = {-dx, -dy, k};
    slopes[V_LEFT] = {dy, -dx, 0};
    vertices[V_TOP] = {rdy, -rdx};
    vertices[V_RIGHT] = {rdy, -rdx};
    vertices[V_BOTTOM] = {-rdy, rdx};
    vertices[V_LEFT] = {-rdy, rdx};
    if (projectLeft) {
        moveVertex(&vertices[V_TOP], -rdx, -rdy);
        moveVertex(&vertices[V_LEFT], -rdx, -rdy);
        slopes[V_LEFT].k = rdx * dx + rdy * dy;
    }

    // Dash ends lie at whole lengths along the segment: positions are
    // computed from the length walked (an exact integer) rather than
    // summed, so that whole periods of the pattern can be stepped over at
    // once where no piece of them can meet the clip.
    auto alongX = [&](double w) { return (w * dx) / L; };
    auto alongY = [&](double w) { return (w * dy) / L; };
    double walked = 0;
    int period = 0;
    for (int i = 0; i < pGC->numInDashList; i++)
        period += pDash[i];
    double tmin = 0, tmax = L;
    dashRange(pDrawable, pGC, x1, y1, dx, dy, L, &tmin, &tmax);

    double lcenterx = x1, lcentery = y1;
    LineFaceRec lcapFace, rcapFace;
    lcapFace.dx = dx;
    lcapFace.dy = dy;
    lcapFace.x = x1;
    lcapFace.y = y1;
    rcapFace.dx = -dx;
    rcapFace.dy = -dy;
    rcapFace.x = x1;
    rcapFace.y = y1;
    bool first = true;

    while (LRemain > dashRemain) {
        if (!first && period > 0 && (walked + period <= tmin || walked >= tmax)) {
            // Whole periods that cannot be seen: the pattern comes back to
            // this dash, so only the length walked changes. The last dash
            // of the segment is never passed.
            double periods = walked >= tmax ? LRemain : std::min(tmin - walked, LRemain);
            double k = std::ceil(periods / period) - 1;
            if (walked < tmax)
                k = std::min(k, std::floor((tmin - walked) / period));
            if (k > 0) {
                walked += k * period;
                LRemain -= k * period;
                lcenterx = x1 + alongX(walked);
                lcentery = y1 + alongY(walked);
                vertices[V_TOP] = {rdy + alongX(walked), -rdx + alongY(walked)};
                vertices[V_LEFT] = {-rdy + alongX(walked), rdx + alongY(walked)};
                slopes[V_LEFT].k = -(vertices[V_TOP].x * dx + vertices[V_TOP].y * dy);
                vertices[V_RIGHT] = vertices[V_TOP];
                vertices[V_BOTTOM] = vertices[V_LEFT];
                if (LRemain <= dashRemain)
                    break;
            }
        }
        walked += dashRemain;
        double rcenterx = x1 + alongX(walked);
        double rcentery = y1 + alongY(walked);
        vertices[V_RIGHT] = {rdy + alongX(walked), -rdx + alongY(walked)};
        vertices[V_BOTTOM] = {-rdy + alongX(walked), rdx + alongY(walked)};
        slopes[V_RIGHT].k = vertices[V_RIGHT].x * dx + vertices[V_RIGHT].y * dy;

        if (!onOff || !(dashIndex & 1)) {
            PolyVertexRec saveRight = vertices[V_RIGHT], saveBottom = vertices[V_BOTTOM];
            double saveK = slopes[V_RIGHT].k;
            if (onOff && pGC->capStyle == CapProjecting) {
                if (!first) {
                    moveVertex(&vertices[V_TOP], -rdx, -rdy);
                    moveVertex(&vertices[V_LEFT], -rdx, -rdy);
                    recomputeK(vertices, slopes, V_LEFT);
                }
                moveVertex(&vertices[V_RIGHT], rdx, rdy);
                moveVertex(&vertices[V_BOTTOM], rdx, rdy);
                recomputeK(vertices, slopes, V_RIGHT);
            }
            unsigned long pixel = (dashIndex & 1) ? bgPixel : fgPixel;
            fillPiece(pDrawable, pGC, pixel, spanData, vertices, slopes, x1, y1);
            if (onOff && pGC->capStyle == CapProjecting) {
                vertices[V_RIGHT] = saveRight;
                vertices[V_BOTTOM] = saveBottom;
                slopes[V_RIGHT].k = saveK;
            } else if (onOff && pGC->capStyle == CapRound) {
                if (!first) {
                    startCapFace(&lcapFace, dx, vertices, slopes);
                    miLineArc(pDrawable, pGC, pixel, spanData, &lcapFace, nullptr, lcenterx,
                              lcentery, FALSE);
                }
                if (dx < 0) {
                    rcapFace.xa = vertices[V_BOTTOM].x;
                    rcapFace.ya = vertices[V_BOTTOM].y;
                    rcapFace.k = slopes[V_RIGHT].k;
                } else {
                    rcapFace.xa = -vertices[V_RIGHT].x;
                    rcapFace.ya = -vertices[V_RIGHT].y;
                    rcapFace.k = -slopes[V_RIGHT].k;
                }
                miLineArc(pDrawable, pGC, pixel, spanData, nullptr, &rcapFace, rcenterx, rcentery,
                          FALSE);
            }
        }
        LRemain -= dashRemain;
        if (++dashIndex == pGC->numInDashList)
            dashIndex = 0;
        dashRemain = pDash[dashIndex];
        lcenterx = rcenterx;
        lcentery = rcentery;
        vertices[V_TOP] = vertices[V_RIGHT];
        vertices[V_LEFT] = vertices[V_BOTTOM];
        slopes[V_LEFT].k = -slopes[V_RIGHT].k;
        first = false;
    }

    if (!onOff || !(dashIndex & 1)) {
        moveVertex(&vertices[V_TOP], -dx, -dy);
        moveVertex(&vertices[V_LEFT], -dx, -dy);
        vertices[V_RIGHT] = {rdy, -rdx};
        vertices[V_BOTTOM] = {-rdy, rdx};
        if (projectRight) {
            moveVertex(&vertices[V_RIGHT], rdx, rdy);
            moveVertex(&vertices[V_BOTTOM], rdx, rdy);
            recomputeK(vertices, slopes, V_RIGHT);
        } else {
            slopes[V_RIGHT].k = 0;
        }
        if (!first && onOff && pGC->capStyle == CapProjecting) {
            moveVertex(&vertices[V_TOP], -rdx, -rdy);
            moveVertex(&vertices[V_LEFT], -rdx, -rdy);
            recomputeK(vertices, slopes, V_LEFT);
        } else {
            slopes[V_LEFT].k += (double)dx * dx + (double)dy * dy;
        }
        unsigned long pixel = (dashIndex & 1) ? pGC->bgPixel : pGC->fgPixel;
        fillPiece(pDrawable, pGC, pixel, spanData, vertices, slopes, x2, y2);
        if (!first && onOff && pGC->capStyle == CapRound) {
            lcapFace.x = x2;
            lcapFace.y = y2;
            startCapFace(&lcapFace, dx, vertices, slopes);
            miLineArc(pDrawable, pGC, pixel, spanData, &lcapFace, nullptr, lcenterx, lcentery,
                      FALSE);
        }
    }
    int remain = (int)(dashRemain - LRemain);
    if (remain == 0) {
        if (++dashIndex == pGC->numInDashList)
            dashIndex = 0;
        remain = pDash[dashIndex];
    }
    *pDashIndex = dashIndex;
    *pDashOffset = pDash[dashIndex] - remain;

    leftFace->x = x1;
    leftFace->y = y1;
    leftFace->dx = dx;
    leftFace->dy = dy;
    leftFace->xa = rdy;
    leftFace->ya = -rdx;
    leftFace->k = k;
    rightFace->x = x2;
    rightFace->y = y2;
    rightFace->dx = -dx;
    rightFace->dy = -dy;
    rightFace->xa = -rdy;
    rightFace->ya = rdx;
    rightFace->k = k;
}

// A lw-wide rectangle reaching half the line width beyond the face.
void miLineProjectingCap(DrawablePtr pDrawable, GCPtr pGC, unsigned long pixel,
                         SpanDataPtr spanData, LineFacePtr face)
{
    int dx = face->dx, dy = face->dy;
    double L = std::hypot((double)dx, (double)dy);
    if (L == 0)
        return;
    double l = ((double)pGC->lineWidth) / 2.0;
    double px = l * dx / L, py = l * dy / L;  // the projection offset
    PolyVertexRec vertices[4] = {{face->xa, face->ya},
                                 {face->xa - px, face->ya - py},
                                 {-face->xa - px, -face->ya - py},
                                 {-face->xa, -face->ya}};
    PolySlopeRec slopes[4] = {{-dx, -dy, 0}, {-dy, dx, 0}, {dx, dy, 0}, {dy, -dx, 0}};
    for (int i = 0; i < 4; i++)
        recomputeK(vertices, slopes, i);
    fillPiece(pDrawable, pGC, pixel, spanData, vertices, slopes, face->x, face->y);
}

}  // namespace

void miWideDash(DrawablePtr pDrawable, GCPtr pGC, int mode, int npt, DDXPointPtr pPts)
{
    if (pGC->lineStyle == LineDoubleDash &&
        (pGC->fillStyle == FillOpaqueStippled || pGC->fillStyle == FillTiled)) {
        miWideLine(pDrawable, pGC, mode, npt, pPts);
        return;
    }
    if (npt <= 0)
        return;
    SpanDataRec spanDataRec;
    SpanDataPtr spanData = miSetupSpanData(pGC, &spanDataRec, npt);
    bool doubleDash = pGC->lineStyle == LineDoubleDash;
    int capStyle = pGC->capStyle;
    int x2 = pPts->x, y2 = pPts->y;
    bool selfJoin = true;
    if (npt > 1) {
        if (mode == CoordModePrevious) {
            int64_t dx = 0, dy = 0;
            for (int i = 1; i < npt; i++) {
                dx += pPts[i].x;
                dy += pPts[i].y;
            }
            selfJoin = dx == 0 && dy == 0;
        } else {
            selfJoin = x2 == pPts[npt - 1].x && y2 == pPts[npt - 1].y;
        }
    }
    Bool projectLeft = capStyle == CapProjecting && !selfJoin;
    Bool projectRight = FALSE;
    int dashIndex = 0, dashOffset = 0;
    miStepDash((int)pGC->dashOffset, &dashIndex, pGC->dash, (int)pGC->numInDashList, &dashOffset);

    LineFaceRec leftFace, rightFace, prevRightFace, firstFace;
    bool first = true, somethingDrawn = false;
    bool startIsFg = false, endIsFg = false, firstIsFg = false, prevIsFg = false;
    while (--npt) {
        int x1 = x2, y1 = y2;
        ++pPts;
        x2 = pPts->x;
        y2 = pPts->y;
        if (mode == CoordModePrevious) {
            x2 = (INT16)(x2 + x1);
            y2 = (INT16)(y2 + y1);
        }
        if (x1 != x2 || y1 != y2) {
            somethingDrawn = true;
            if (npt == 1 && capStyle == CapProjecting && (!selfJoin || !firstIsFg))
                projectRight = TRUE;
            int prevDashIndex = dashIndex;
            miWideDashSegment(pDrawable, pGC, spanData, &dashOffset, &dashIndex, x1, y1, x2, y2,
                              projectLeft, projectRight, &leftFace, &rightFace);
            startIsFg = !(prevDashIndex & 1);
            endIsFg = (dashIndex & 1) ^ (dashOffset != 0);
            if (doubleDash || startIsFg) {
                unsigned long pixel = startIsFg ? pGC->fgPixel : pGC->bgPixel;
                if (first || (!doubleDash && !prevIsFg)) {
                    if (first && selfJoin) {
                        firstFace = leftFace;
                        firstIsFg = startIsFg;
                    } else if (capStyle == CapRound) {
                        miLineArc(pDrawable, pGC, pixel, spanData, &leftFace, nullptr, 0.0, 0.0,
                                  TRUE);
                    }
                } else {
                    miLineJoin(pDrawable, pGC, pixel, spanData, &leftFace, &prevRightFace);
                }
            }
            prevRightFace = rightFace;
            prevIsFg = endIsFg;
            first = false;
            projectLeft = FALSE;
        }
        if (npt == 1 && somethingDrawn) {
            if (doubleDash || endIsFg) {
                unsigned long pixel = endIsFg ? pGC->fgPixel : pGC->bgPixel;
                if (selfJoin && (doubleDash || firstIsFg))
                    miLineJoin(pDrawable, pGC, pixel, spanData, &firstFace, &rightFace);
                else if (capStyle == CapRound)
                    miLineArc(pDrawable, pGC, pixel, spanData, nullptr, &rightFace, 0.0, 0.0, TRUE);
            } else if (selfJoin && firstIsFg) {
                // The line ends off: its first dash gets the start cap it skipped.
                unsigned long pixel = pGC->fgPixel;
                if (capStyle == CapProjecting)
                    miLineProjectingCap(pDrawable, pGC, pixel, spanData, &firstFace);
                else if (capStyle == CapRound)
                    miLineArc(pDrawable, pGC, pixel, spanData, &firstFace, nullptr, 0.0, 0.0, TRUE);
            }
        }
    }
    if (!somethingDrawn && (doubleDash || !(dashIndex & 1))) {
        unsigned long pixel = (dashIndex & 1) ? pGC->bgPixel : pGC->fgPixel;
        int lw = pGC->lineWidth;
        if (capStyle == CapRound)
            miLineArc(pDrawable, pGC, pixel, spanData, nullptr, nullptr, (double)x2, (double)y2,
                      FALSE);
        else if (capStyle == CapProjecting)
            miFillRectPolyHelper(pDrawable, pGC, pixel, spanData, x2 - (lw >> 1), y2 - (lw >> 1),
                                 lw, lw);
    }
    if (spanData)
        miCleanupSpanData(pDrawable, pGC, spanData);
}
