// Wide solid lines: each segment a filled parallelogram, with butt, round
// and projecting caps and miter, round and bevel joins, scan-converted
// with integer edge stepping into spans that are filled at once or, for
// raster operations that must touch a pixel once, collected in span groups.
#include "miwideline.h"

#include <X11/X.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "gc.h"
#include "miline.h"
#include "mispanclip.h"

int ICEIL(double x)
{
    int i = (int)x;
    if (x == i)
        return i;
    return x >= 0 ? i + 1 : i;
}

namespace {

void setForeground(DrawablePtr pDrawable, GCPtr pGC, unsigned long pixel)
{
    ChangeGCVal val;
    val.val = (CARD32)pixel;
    ChangeGC(nullptr, pGC, GCForeground, &val);
    ValidateGC(pDrawable, pGC);
}

// Draws (or collects) one span list in the pixel and releases it.
void fillSpansInPixel(DrawablePtr pDrawable, GCPtr pGC, unsigned long pixel, SpanDataPtr spanData,
                      Spans *spans)
{
    if (spanData) {
        SpanGroup *group, *other = nullptr;
        if (pixel == pGC->fgPixel) {
            group = &spanData->fgGroup;
            if (pGC->lineStyle == LineDoubleDash)
                other = &spanData->bgGroup;
        } else {
            group = &spanData->bgGroup;
            other = &spanData->fgGroup;
        }
        miAppendSpans(group, other, spans);
        return;
    }
    if (spans->count > 0) {
        unsigned long oldPixel = pGC->fgPixel;
        if (pixel != oldPixel)
            setForeground(pDrawable, pGC, pixel);
        pGC->ops->FillSpans(pDrawable, pGC, spans->count, spans->points, spans->widths, TRUE);
        if (pixel != oldPixel)
            setForeground(pDrawable, pGC, oldPixel);
    }
    free(spans->points);
    free(spans->widths);
}

bool allocSpans(Spans *spans, int n)
{
    if (n < 1)
        n = 1;
    spans->count = 0;
    spans->points = (DDXPointPtr)malloc(n * sizeof(DDXPointRec));
    spans->widths = (int *)malloc(n * sizeof(int));
    if (spans->points && spans->widths)
        return true;
    free(spans->points);
    free(spans->widths);
    return false;
}

// Gives back the unused end of arrays allocated for more spans than were
// kept, so that a span group holds no more than the spans themselves.
void shrinkSpans(Spans *spans, int room)
{
    if (spans->count >= room || spans->count == 0)
        return;
    if (auto *p = (DDXPointPtr)realloc(spans->points, spans->count * sizeof(DDXPointRec)))
        spans->points = p;
    if (auto *w = (int *)realloc(spans->widths, spans->count * sizeof(int)))
        spans->widths = w;
}

// Steps an edge over rows scanlines at once, as rows single steps would:
// the error term stays in (-dy, 0] and takes at most one extra step a row.
void advanceEdge(int &x, int &e, int stepx, int signdx, int dx, int dy, int rows)
{
    int64_t t = (int64_t)e + (int64_t)rows * dx;
    int64_t extra = 0;
    if (dy > 0 && t > 0)
        extra = (t + dy - 1) / dy;
    x = (int)(x + (int64_t)stepx * rows + (int64_t)signdx * extra);
    e = (int)(t - extra * dy);
}

}  // namespace

bool miPolyMeetsClip(DrawablePtr pDrawable, GCPtr pGC, const PolyVertexRec *vertices, int count,
                     int xi, int yi)
{
    double x1 = vertices[0].x, x2 = x1, y1 = vertices[0].y, y2 = y1;
    for (int i = 1; i < count; i++) {
        x1 = std::min(x1, vertices[i].x);
        x2 = std::max(x2, vertices[i].x);
        y1 = std::min(y1, vertices[i].y);
        y2 = std::max(y2, vertices[i].y);
    }
    // One pixel of margin on every side covers the rounding of the edges.
    SpanClip clip = SpanClip::forDrawable(pDrawable, pGC);
    return x1 + xi - 1 < clip.x2 && clip.x1 < x2 + xi + 2 && y1 + yi - 1 < clip.y2 &&
           clip.y1 < y2 + yi + 2;
}

// ---- span data ---------------------------------------------------------------------

SpanDataPtr miSetupSpanData(GCPtr pGC, SpanDataPtr spanData, int npt)
{
    // Only these raster operations give another result when a pixel is
    // drawn twice.
    bool twiceDiffers = (pGC->alu & 0xc) == 0x8 || (pGC->alu & 0x3) == 0x2;
    if ((npt < 3 && pGC->capStyle != CapRound) || !twiceDiffers)
        return nullptr;
    miInitSpanGroup(&spanData->fgGroup);
    if (pGC->lineStyle == LineDoubleDash)
        miInitSpanGroup(&spanData->bgGroup);
    return spanData;
}

void miCleanupSpanData(DrawablePtr pDrawable, GCPtr pGC, SpanDataPtr spanData)
{
    if (pGC->lineStyle == LineDoubleDash) {
        unsigned long oldPixel = pGC->fgPixel;
        unsigned long pixel = pGC->bgPixel;
        if (pixel != oldPixel)
            setForeground(pDrawable, pGC, pixel);
        miFillUniqueSpanGroup(pDrawable, pGC, &spanData->bgGroup);
        miFreeSpanGroup(&spanData->bgGroup);
        if (pixel != oldPixel)
            setForeground(pDrawable, pGC, oldPixel);
    }
    miFillUniqueSpanGroup(pDrawable, pGC, &spanData->fgGroup);
    miFreeSpanGroup(&spanData->fgGroup);
}

// ---- edges and polygons ------------------------------------------------------------

// The edge's line is given by k and the direction; y0 only picks its first
// scanline.
int miPolyBuildEdge(double, double y0, double k, int dx, int dy, int xi, int yi, int left,
                    PolyEdgePtr edge)
{
    if (dy < 0) {
        dy = -dy;
        dx = -dx;
        k = -k;
    }
    int y = ICEIL(y0);
    int64_t xady = (int64_t)ICEIL(k) + (int64_t)y * dx;
    int64_t x;
    if (xady <= 0)
        x = -(-xady / dy) - 1;
    else
        x = (xady - 1) / dy;
    int64_t e = xady - x * dy;
    if (dx >= 0) {
        edge->signdx = 1;
        edge->stepx = dx / dy;
        edge->dx = dx % dy;
    } else {
        edge->signdx = -1;
        edge->stepx = -(-dx / dy);
        edge->dx = -dx % dy;
        e = dy - e + 1;
    }
    edge->dy = dy;
    edge->x = (int)(x + left + xi);
    edge->e = (int)(e - dy);
    return y + yi;
}

namespace {

int stepAround(int v, int incr, int max)
{
    return v + incr < 0 ? max - 1 : v + incr == max ? 0 : v + incr;
}

}  // namespace

int miPolyBuildPoly(PolyVertexPtr vertices, PolySlopePtr slopes, int count, int xi, int yi,
                    PolyEdgePtr left, PolyEdgePtr right, int *pnleft, int *pnright, int *h)
{
    int top = 0, bottom = 0;
    double miny = vertices[0].y, maxy = vertices[0].y;
    for (int i = 1; i < count; i++) {
        if (vertices[i].y < miny) {
            top = i;
            miny = vertices[i].y;
        }
        if (vertices[i].y >= maxy) {
            bottom = i;
            maxy = vertices[i].y;
        }
    }
    int clockwise = 1;
    int slopeoff = 0;
    int j = stepAround(top, -1, count);
    if ((int64_t)slopes[j].dy * slopes[top].dx > (int64_t)slopes[top].dy * slopes[j].dx) {
        clockwise = -1;
        slopeoff = -1;
    }
    int bottomy = ICEIL(maxy) + yi;
    int topy = ICEIL(miny) + yi;
    int lasty = 0;

    int nright = 0;
    int s = stepAround(top, slopeoff, count);
    int i = top;
    while (i != bottom) {
        if (slopes[s].dy != 0) {
            int y = miPolyBuildEdge(vertices[i].x, vertices[i].y, slopes[s].k, slopes[s].dx,
                                    slopes[s].dy, xi, yi, 0, &right[nright]);
            if (nright != 0)
                right[nright - 1].height = y - lasty;
            else
                topy = y;
            nright++;
            lasty = y;
        }
        i = stepAround(i, clockwise, count);
        s = stepAround(s, clockwise, count);
    }
    if (nright != 0)
        right[nright - 1].height = bottomy - lasty;

    slopeoff = slopeoff == 0 ? -1 : 0;
    int nleft = 0;
    s = stepAround(top, slopeoff, count);
    i = top;
    while (i != bottom) {
        if (slopes[s].dy != 0) {
            int y = miPolyBuildEdge(vertices[i].x, vertices[i].y, slopes[s].k, slopes[s].dx,
                                    slopes[s].dy, xi, yi, 1, &left[nleft]);
            if (nleft != 0)
                left[nleft - 1].height = y - lasty;
            nleft++;
            lasty = y;
        }
        i = stepAround(i, -clockwise, count);
        s = stepAround(s, -clockwise, count);
    }
    if (nleft != 0)
        left[nleft - 1].height = bottomy - lasty;
    *pnleft = nleft;
    *pnright = nright;
    *h = bottomy - topy;
    return topy;
}

void miFillPolyHelper(DrawablePtr pDrawable, GCPtr pGC, unsigned long pixel, SpanDataPtr spanData,
                      int y, int overall_height, PolyEdgePtr left, PolyEdgePtr right,
                      int left_count, int right_count)
{
    if (overall_height <= 0)
        return;
    int xorg = 0;
    if (pGC->miTranslate) {
        y += pDrawable->y;
        xorg = pDrawable->x;
    }
    // Only the rows of the clip are walked one by one and kept.
    const SpanClip clip = SpanClip::forSpans(pDrawable, pGC);
    const int top = std::max(y, clip.y1);
    const int bottom = (int)std::min((int64_t)y + overall_height, (int64_t)clip.y2);
    if (top >= bottom)
        return;
    const int room = bottom - top;
    Spans spans;
    if (!allocSpans(&spans, room))
        return;
    int left_x = 0, left_e = 0, left_stepx = 0, left_signdx = 0, left_dy = 0, left_dx = 0;
    int right_x = 0, right_e = 0, right_stepx = 0, right_signdx = 0, right_dy = 0, right_dx = 0;
    int left_height = 0, right_height = 0;
    int n = 0;
    while ((left_count || left_height) && (right_count || right_height) && y < bottom) {
        if (!left_height && left_count) {
            left_height = left->height;
            left_x = left->x;
            left_stepx = left->stepx;
            left_signdx = left->signdx;
            left_e = left->e;
            left_dy = left->dy;
            left_dx = left->dx;
            --left_count;
            ++left;
        }
        if (!right_height && right_count) {
            right_height = right->height;
            right_x = right->x;
            right_stepx = right->stepx;
            right_signdx = right->signdx;
            right_e = right->e;
            right_dy = right->dy;
            right_dx = right->dx;
            --right_count;
            ++right;
        }
        int height = left_height < right_height ? left_height : right_height;
        left_height -= height;
        right_height -= height;
        if (y < top && height > 0) {
            int skip = std::min(height, top - y);
            advanceEdge(left_x, left_e, left_stepx, left_signdx, left_dx, left_dy, skip);
            advanceEdge(right_x, right_e, right_stepx, right_signdx, right_dx, right_dy, skip);
            y += skip;
            height -= skip;
        }
        while (--height >= 0) {
            if (y >= bottom)
                break;
            if (right_x >= left_x)
                clip.add(spans.points, spans.widths, n, room, (int64_t)left_x + xorg, y,
                         (int64_t)right_x - left_x + 1);
            y++;
            left_x += left_stepx;
            left_e += left_dx;
            if (left_e > 0) {
                left_x += left_signdx;
                left_e -= left_dy;
            }
            right_x += right_stepx;
            right_e += right_dx;
            if (right_e > 0) {
                right_x += right_signdx;
                right_e -= right_dy;
            }
        }
    }
    spans.count = n;
    shrinkSpans(&spans, room);
    fillSpansInPixel(pDrawable, pGC, pixel, spanData, &spans);
}

void miFillRectPolyHelper(DrawablePtr pDrawable, GCPtr pGC, unsigned long pixel,
                          SpanDataPtr spanData, int x, int y, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    if (!spanData) {
        // Cut to the clip before the rectangle is narrowed to 16 bits.
        const SpanClip clip = SpanClip::forDrawable(pDrawable, pGC);
        int64_t x1 = std::max((int64_t)x, (int64_t)clip.x1);
        int64_t y1 = std::max((int64_t)y, (int64_t)clip.y1);
        int64_t x2 = std::min((int64_t)x + w, std::min((int64_t)clip.x2, x1 + 65535));
        int64_t y2 = std::min((int64_t)y + h, std::min((int64_t)clip.y2, y1 + 65535));
        if (x1 >= x2 || y1 >= y2)
            return;
        unsigned long oldPixel = pGC->fgPixel;
        if (pixel != oldPixel)
            setForeground(pDrawable, pGC, pixel);
        xRectangle rect = {(INT16)x1, (INT16)y1, (CARD16)(x2 - x1), (CARD16)(y2 - y1)};
        pGC->ops->PolyFillRect(pDrawable, pGC, 1, &rect);
        if (pixel != oldPixel)
            setForeground(pDrawable, pGC, oldPixel);
        return;
    }
    if (pGC->miTranslate) {
        x += pDrawable->x;
        y += pDrawable->y;
    }
    const SpanClip clip = SpanClip::forSpans(pDrawable, pGC);
    const int top = std::max(y, clip.y1);
    const int bottom = (int)std::min((int64_t)y + h, (int64_t)clip.y2);
    if (top >= bottom)
        return;
    Spans spans;
    if (!allocSpans(&spans, bottom - top))
        return;
    int n = 0;
    for (int row = top; row < bottom; row++)
        clip.add(spans.points, spans.widths, n, bottom - top, x, row, w);
    spans.count = n;
    fillSpansInPixel(pDrawable, pGC, pixel, spanData, &spans);
}

void miLineOnePoint(DrawablePtr pDrawable, GCPtr pGC, unsigned long pixel, SpanDataPtr spanData,
                    int x, int y)
{
    if (spanData || pGC->fillStyle != FillSolid) {
        Spans spans;
        if (!allocSpans(&spans, 1))
            return;
        if (pGC->miTranslate) {
            x += pDrawable->x;
            y += pDrawable->y;
        }
        int n = 0;
        SpanClip::forSpans(pDrawable, pGC).add(spans.points, spans.widths, n, 1, x, y, 1);
        spans.count = n;
        fillSpansInPixel(pDrawable, pGC, pixel, spanData, &spans);
        return;
    }
    unsigned long oldPixel = pGC->fgPixel;
    if (pixel != oldPixel)
        setForeground(pDrawable, pGC, pixel);
    DDXPointRec pt = {(short)x, (short)y};
    pGC->ops->PolyPoint(pDrawable, pGC, CoordModeOrigin, 1, &pt);
    if (pixel != oldPixel)
        setForeground(pDrawable, pGC, oldPixel);
}

// ---- joins -------------------------------------------------------------------------

void miLineJoin(DrawablePtr pDrawable, GCPtr pGC, unsigned long pixel, SpanDataPtr spanData,
                LineFacePtr pLeftIn, LineFacePtr pRightIn)
{
    int joinStyle = pGC->joinStyle;
    int lw = pGC->lineWidth;
    double denom = 0.0;
    LineFaceRec leftRec = *pLeftIn, rightRec = *pRightIn;
    LineFacePtr pLeft = &leftRec, pRight = &rightRec;

    if (lw == 1 && !spanData) {
        // A segment that runs right or straight down draws this point itself.
        if (pLeft->dx > 0 || (pLeft->dx == 0 && pLeft->dy > 0))
            return;
        if (pRight->dx > 0 || (pRight->dx == 0 && pRight->dy > 0))
            return;
        if (joinStyle != JoinRound) {
            denom = -pLeft->dx * (double)pRight->dy + pRight->dx * (double)pLeft->dy;
            if (denom == 0)
                return;
        }
        if (joinStyle != JoinMiter) {
            miLineOnePoint(pDrawable, pGC, pixel, spanData, pLeft->x, pLeft->y);
            return;
        }
    } else {
        if (joinStyle == JoinRound) {
            miLineArc(pDrawable, pGC, pixel, spanData, pLeft, pRight, 0.0, 0.0, TRUE);
            return;
        }
        denom = -pLeft->dx * (double)pRight->dy + pRight->dx * (double)pLeft->dy;
        if (denom == 0.0)
            return;
    }

    bool swapslopes = false;
    if (denom > 0) {
        pLeft->xa = -pLeft->xa;
        pLeft->ya = -pLeft->ya;
        pLeft->dx = -pLeft->dx;
        pLeft->dy = -pLeft->dy;
    } else {
        swapslopes = true;
        pRight->xa = -pRight->xa;
        pRight->ya = -pRight->ya;
        pRight->dx = -pRight->dx;
        pRight->dy = -pRight->dy;
    }

    PolyVertexRec vertices[4];
    PolySlopeRec slopes[4];
    vertices[0].x = pRight->xa;
    vertices[0].y = pRight->ya;
    slopes[0].dx = -pRight->dy;
    slopes[0].dy = pRight->dx;
    slopes[0].k = 0;
    vertices[1].x = 0;
    vertices[1].y = 0;
    slopes[1].dx = pLeft->dy;
    slopes[1].dy = -pLeft->dx;
    slopes[1].k = 0;
    vertices[2].x = pLeft->xa;
    vertices[2].y = pLeft->ya;

    int edgecount = 0;
    if (joinStyle == JoinMiter) {
        double my = (pLeft->dy * (pRight->xa * pRight->dy - pRight->ya * pRight->dx) -
                     pRight->dy * (pLeft->xa * pLeft->dy - pLeft->ya * pLeft->dx)) /
                    denom;
        double mx;
        if (pLeft->dy != 0)
            mx = pLeft->xa + (my - pLeft->ya) * (double)pLeft->dx / (double)pLeft->dy;
        else
            mx = pRight->xa + (my - pRight->ya) * (double)pRight->dx / (double)pRight->dy;
        // Joins sharper than 11 degrees (1/sin²(5.5°)) are bevelled.
        if ((mx * mx + my * my) * 4 > 108.856472512142 * (double)lw * (double)lw) {
            joinStyle = JoinBevel;
        } else {
            int sign = swapslopes ? -1 : 1;
            slopes[2].dx = pLeft->dx * sign;
            slopes[2].dy = pLeft->dy * sign;
            slopes[2].k = pLeft->k * sign;
            vertices[3].x = mx;
            vertices[3].y = my;
            slopes[3].dx = pRight->dx * sign;
            slopes[3].dy = pRight->dy * sign;
            slopes[3].k = pRight->k * sign;
            edgecount = 4;
        }
    }
    if (joinStyle == JoinBevel) {
        double ddx = pRight->xa - pLeft->xa;
        double ddy = pRight->ya - pLeft->ya;
        double scale = std::fabs(ddx) > std::fabs(ddy) ? std::fabs(ddx) : std::fabs(ddy);
        if (scale == 0.0)
            return;
        slopes[2].dx = (int)(ddx * 65536.0 / scale);
        slopes[2].dy = (int)(ddy * 65536.0 / scale);
        slopes[2].k =
            ((pLeft->xa + pRight->xa) * slopes[2].dy - (pLeft->ya + pRight->ya) * slopes[2].dx) /
            2.0;
        edgecount = 3;
    }

    if (!miPolyMeetsClip(pDrawable, pGC, vertices, edgecount, pLeft->x, pLeft->y))
        return;
    PolyEdgeRec left[4], right[4];
    int nleft, nright, height;
    int y = miPolyBuildPoly(vertices, slopes, edgecount, pLeft->x, pLeft->y, left, right, &nleft,
                            &nright, &height);
    miFillPolyHelper(pDrawable, pGC, pixel, spanData, y, height, left, right, nleft, nright);
}

// ---- round caps and joins ----------------------------------------------------------

namespace {

void markerEdge(PolyEdgePtr edge)
{
    edge->x = -32767;
    edge->stepx = 0;
    edge->signdx = 0;
    edge->e = -1;
    edge->dy = 0;
    edge->dx = 0;
    edge->height = 0;
}

int miRoundJoinFace(LineFacePtr face, PolyEdgePtr edge, Bool *leftEdge)
{
    int dx = -face->dy;
    int dy = face->dx;
    double xa = face->xa;
    double ya = face->ya;
    bool left = false;
    if (ya > 0) {
        ya = 0.0;
        xa = 0.0;
    }
    if (dy < 0 || (dy == 0 && dx > 0)) {
        dx = -dx;
        dy = -dy;
        left = true;
    }
    if (dx == 0 && dy == 0)
        dy = 1;
    int y;
    if (dy == 0) {
        y = ICEIL(face->ya) + face->y;
        markerEdge(edge);
    } else {
        y = miPolyBuildEdge(xa, ya, 0.0, dx, dy, face->x, face->y, left, edge);
        edge->height = 32767;
    }
    *leftEdge = left;
    return y;
}

}  // namespace

void miRoundJoinClip(LineFacePtr pLeftIn, LineFacePtr pRightIn, PolyEdgePtr edge1,
                     PolyEdgePtr edge2, int *y1, int *y2, Bool *left1, Bool *left2)
{
    LineFaceRec leftRec = *pLeftIn, rightRec = *pRightIn;
    double denom = -leftRec.dx * (double)rightRec.dy + rightRec.dx * (double)leftRec.dy;
    if (denom >= 0) {
        leftRec.xa = -leftRec.xa;
        leftRec.ya = -leftRec.ya;
    } else {
        rightRec.xa = -rightRec.xa;
        rightRec.ya = -rightRec.ya;
    }
    *y1 = miRoundJoinFace(&leftRec, edge1, left1);
    *y2 = miRoundJoinFace(&rightRec, edge2, left2);
}

int miRoundCapClip(LineFacePtr face, Bool isInt, PolyEdgePtr edge, Bool *leftEdge)
{
    int dx = -face->dy;
    int dy = face->dx;
    double xa = face->xa;
    double ya = face->ya;
    double k = isInt ? 0.0 : face->k;
    bool left = false;
    if (dy < 0 || (dy == 0 && dx > 0)) {
        dx = -dx;
        dy = -dy;
        xa = -xa;
        ya = -ya;
        left = true;
    }
    if (dx == 0 && dy == 0)
        dy = 1;
    int y;
    if (dy == 0) {
        y = ICEIL(face->ya) + face->y;
        markerEdge(edge);
    } else {
        y = miPolyBuildEdge(xa, ya, k, dx, dy, face->x, face->y, left, edge);
        edge->height = 32767;
    }
    *leftEdge = left;
    return y;
}

namespace {

// The disc of diameter lw around an integer centre; always lw spans.
int miLineArcI(DrawablePtr pDraw, GCPtr pGC, int xorg, int yorg, DDXPointPtr points, int *widths)
{
    if (pGC->miTranslate) {
        xorg += pDraw->x;
        yorg += pDraw->y;
    }
    const SpanClip clip = SpanClip::forSpans(pDraw, pGC);
    int lw = pGC->lineWidth;
    if (lw == 1) {
        int n = 0;
        clip.add(points, widths, n, 1, xorg, yorg, 1);
        return n;
    }
    int nt = 0;
    int nb = lw;
    int y = (lw >> 1) + 1;
    int e = (lw & 1) ? -((y << 2) + 3) : -(y << 3);
    int ex = -4;
    int x = 0;
    while (y) {
        e += (y << 3) - 4;
        while (e >= 0) {
            x++;
            ex = -((x << 3) + 4);
            e += ex;
        }
        y--;
        int slw = (x << 1) + 1;
        if (e == ex && slw > 1)
            slw--;
        if (nt < nb)
            clip.add(points, widths, nt, nb, xorg - x, yorg - y, slw);
        if (y && (slw > 1 || e != ex) && nb > nt) {
            // The lower half fills the arrays from the end, row by row upwards.
            int one = 0;
            DDXPointRec pt;
            int w;
            clip.add(&pt, &w, one, 1, xorg - x, yorg + y, slw);
            if (one) {
                --nb;
                points[nb] = pt;
                widths[nb] = w;
            }
        }
    }
    // The two halves meet exactly unless rows were clipped; a gap is closed up.
    if (nt < nb) {
        for (int i = nb; i < lw; i++) {
            points[nt] = points[i];
            widths[nt++] = widths[i];
        }
        return nt;
    }
    return lw;
}

struct ClipEdge {
    PolyEdgePtr edge;
    int y;
    bool left;
};

void clipStepEdge(ClipEdge &c, int ybase, int &xcl, int &xcr)
{
    if (ybase != c.y)
        return;
    if (c.left) {
        if (c.edge->x > xcl)
            xcl = c.edge->x;
    } else {
        if (c.edge->x < xcr)
            xcr = c.edge->x;
    }
    c.y++;
    c.edge->x += c.edge->stepx;
    c.edge->e += c.edge->dx;
    if (c.edge->e > 0) {
        c.edge->x += c.edge->signdx;
        c.edge->e -= c.edge->dy;
    }
}

// The disc of diameter lw around a real centre, cut by up to two edges.
int miLineArcD(DrawablePtr pDraw, GCPtr pGC, double xorg, double yorg, DDXPointPtr points,
               int *widths, int maxSpans, PolyEdgePtr edge1, int edgey1, Bool edgeleft1,
               PolyEdgePtr edge2, int edgey2, Bool edgeleft2)
{
    int n = 0;
    int xbase = (int)std::floor(xorg);
    double x0 = xorg - xbase;
    int ybase = ICEIL(yorg);
    double y0 = yorg - ybase;
    if (pGC->miTranslate) {
        xbase += pDraw->x;
        ybase += pDraw->y;
        edge1->x += pDraw->x;
        edge2->x += pDraw->x;
        edgey1 += pDraw->y;
        edgey2 += pDraw->y;
    }
    const SpanClip clip = SpanClip::forSpans(pDraw, pGC);
    double xlk = x0 + x0 + 1.0;
    double xrk = x0 + x0 - 1.0;
    double yk = y0 + y0 - 1.0;
    double radius = ((double)pGC->lineWidth) / 2.0;
    int y = (int)std::floor(radius - y0 + 1.0);
    ybase -= y;
    int ymin = ybase;
    int ymax = 65536;

    bool edge1IsMin = false, edge2IsMin = false;
    int ymin1 = edgey1, ymin2 = edgey2;
    if (edge1->dy >= 0) {
        if (!edge1->dy) {
            if (edgeleft1)
                edge1IsMin = true;
            else
                ymax = edgey1;
            edgey1 = 65536;
        } else if ((edge1->signdx < 0) == (bool)edgeleft1) {
            edge1IsMin = true;
        }
    }
    if (edge2->dy >= 0) {
        if (!edge2->dy) {
            if (edgeleft2)
                edge2IsMin = true;
            else
                ymax = edgey2;
            edgey2 = 65536;
        } else if ((edge2->signdx < 0) == (bool)edgeleft2) {
            edge2IsMin = true;
        }
    }
    if (edge1IsMin) {
        ymin = ymin1;
        if (edge2IsMin && ymin1 > ymin2)
            ymin = ymin2;
    } else if (edge2IsMin) {
        ymin = ymin2;
    }
    ClipEdge c1{edge1, edgey1, (bool)edgeleft1};
    ClipEdge c2{edge2, edgey2, (bool)edgeleft2};

    double el = radius * radius - ((y + y0) * (y + y0)) - (x0 * x0);
    double er = el + xrk;
    int xl = 1, xr = 0;
    if (x0 < 0.5) {
        xl = 0;
        el -= xlk;
    }
    // The row's span between the two edges, clipped by both step edges;
    // kept when it is not empty and there is room.
    auto addSpan = [&] {
        int xcl = xl + xbase;
        int xcr = xr + xbase;
        clipStepEdge(c1, ybase, xcl, xcr);
        clipStepEdge(c2, ybase, xcl, xcr);
        if (xcr >= xcl)
            clip.add(points, widths, n, maxSpans, xcl, ybase, (int64_t)xcr - xcl + 1);
    };
    int boty = (y0 < -0.5) ? 1 : 0;
    if (ybase + y - boty > ymax)
        boty = ybase + y - ymax;
    while (y > boty) {
        double k = (y << 1) + yk;
        er += k;
        while (er > 0.0) {
            xr++;
            er += xrk - (xr << 1);
        }
        el += k;
        while (el >= 0.0) {
            xl--;
            el += (xl << 1) - xlk;
        }
        y--;
        ybase++;
        if (ybase < ymin)
            continue;
        addSpan();
    }
    er = xrk - (xr << 1) - er;
    el = (xl << 1) - xlk - el;
    boty = (int)std::floor(-y0 - radius + 1.0);
    if (ybase + y - boty > ymax)
        boty = ybase + y - ymax;
    while (y > boty) {
        double k = (y << 1) + yk;
        er -= k;
        while (er >= 0.0 && xr >= 0) {
            xr--;
            er += xrk - (xr << 1);
        }
        el -= k;
        while (el > 0.0 && xl <= 0) {
            xl++;
            el += (xl << 1) - xlk;
        }
        y--;
        ybase++;
        if (ybase < ymin)
            continue;
        addSpan();
    }
    return n;
}

}  // namespace

void miLineArc(DrawablePtr pDraw, GCPtr pGC, unsigned long pixel, SpanDataPtr spanData,
               LineFacePtr leftFace, LineFacePtr rightFace, double xorg, double yorg, Bool isInt)
{
    int xorgi = 0, yorgi = 0;
    if (isInt) {
        LineFacePtr f = leftFace ? leftFace : rightFace;
        xorgi = f->x;
        yorgi = f->y;
    }
    PolyEdgeRec edge1, edge2;
    int edgey1 = 65536, edgey2 = 65536;
    Bool edgeleft1 = FALSE, edgeleft2 = FALSE;
    edge1.x = 0;
    edge1.dy = -1;
    edge2.x = 0;
    edge2.dy = -1;
    if ((pGC->lineStyle != LineSolid || pGC->lineWidth > 2) &&
        ((pGC->capStyle == CapRound && pGC->joinStyle != JoinRound) ||
         (pGC->joinStyle == JoinRound && pGC->capStyle == CapButt))) {
        if (isInt) {
            xorg = (double)xorgi;
            yorg = (double)yorgi;
        }
        if (leftFace && rightFace)
            miRoundJoinClip(leftFace, rightFace, &edge1, &edge2, &edgey1, &edgey2, &edgeleft1,
                            &edgeleft2);
        else if (leftFace)
            edgey1 = miRoundCapClip(leftFace, isInt, &edge1, &edgeleft1);
        else if (rightFace)
            edgey2 = miRoundCapClip(rightFace, isInt, &edge2, &edgeleft2);
        isInt = FALSE;
    }
    Spans spans;
    int lw = pGC->lineWidth;
    // A disc wholly outside the clip is skipped.
    double cx = isInt ? xorgi : xorg, cy = isInt ? yorgi : yorg, r = lw / 2.0 + 2;
    PolyVertexRec box[2] = {{cx - r, cy - r}, {cx + r, cy + r}};
    if (!miPolyMeetsClip(pDraw, pGC, box, 2, 0, 0))
        return;
    if (!allocSpans(&spans, lw))
        return;
    if (isInt)
        spans.count = miLineArcI(pDraw, pGC, xorgi, yorgi, spans.points, spans.widths);
    else
        spans.count = miLineArcD(pDraw, pGC, xorg, yorg, spans.points, spans.widths, lw, &edge1,
                                 edgey1, edgeleft1, &edge2, edgey2, edgeleft2);
    shrinkSpans(&spans, lw);
    fillSpansInPixel(pDraw, pGC, pixel, spanData, &spans);
}

// ---- segments and polylines --------------------------------------------------------

namespace {

void miWideSegment(DrawablePtr pDrawable, GCPtr pGC, unsigned long pixel, SpanDataPtr spanData,
                   int x1, int y1, int x2, int y2, Bool projectLeft, Bool projectRight,
                   LineFacePtr leftFace, LineFacePtr rightFace)
{
    int lw = pGC->lineWidth;
    if (y2 < y1 || (y2 == y1 && x2 < x1)) {
        std::swap(x1, x2);
        std::swap(y1, y2);
        std::swap(projectLeft, projectRight);
        std::swap(leftFace, rightFace);
    }
    int dx = x2 - x1;
    int dy = y2 - y1;
    leftFace->x = x1;
    leftFace->y = y1;
    leftFace->dx = dx;
    leftFace->dy = dy;
    rightFace->x = x2;
    rightFace->y = y2;
    rightFace->dx = -dx;
    rightFace->dy = -dy;
    // A segment wholly outside the clip only gives its faces to the joins.
    PolyVertexRec box[2] = {{(double)std::min(x1, x2) - lw, (double)y1 - lw},
                            {(double)std::max(x1, x2) + lw, (double)y2 + lw}};
    const bool visible = miPolyMeetsClip(pDrawable, pGC, box, 2, 0, 0);

    if (dy == 0) {
        rightFace->xa = 0;
        rightFace->ya = (double)lw / 2.0;
        rightFace->k = -(double)lw * dx / 2.0;
        leftFace->xa = 0;
        leftFace->ya = -rightFace->ya;
        leftFace->k = rightFace->k;
        int x = x1;
        if (projectLeft)
            x -= (lw >> 1);
        int y = y1 - (lw >> 1);
        int w = x2 - x;
        if (projectRight)
            w += (lw + 1) >> 1;
        if (visible)
            miFillRectPolyHelper(pDrawable, pGC, pixel, spanData, x, y, w, lw);
        return;
    }
    if (dx == 0) {
        leftFace->xa = (double)lw / 2.0;
        leftFace->ya = 0;
        leftFace->k = (double)lw * dy / 2.0;
        rightFace->xa = -leftFace->xa;
        rightFace->ya = 0;
        rightFace->k = leftFace->k;
        int y = y1;
        if (projectLeft)
            y -= lw >> 1;
        int x = x1 - (lw >> 1);
        int h = y2 - y;
        if (projectRight)
            h += (lw + 1) >> 1;
        if (visible)
            miFillRectPolyHelper(pDrawable, pGC, pixel, spanData, x, y, lw, h);
        return;
    }

    double l = ((double)lw) / 2.0;
    double L = std::hypot((double)dx, (double)dy);
    double r = l / L;
    double xa = r * dy, ya = -r * dx;  // the upper corner offset
    double projectXoff = -ya, projectYoff = xa;
    double k = l * L;
    leftFace->xa = xa;
    leftFace->ya = ya;
    leftFace->k = k;
    rightFace->xa = -xa;
    rightFace->ya = -ya;
    rightFace->k = k;

    PolyEdgeRec lefts[2], rights[2];
    PolyEdgeRec rightEdge, leftEdge, topEdge, bottomEdge;
    int righty, lefty, topy, bottomy;
    double px = projectLeft ? projectXoff : 0.0, py = projectLeft ? projectYoff : 0.0;
    righty = miPolyBuildEdge(xa - px, ya - py, k, dx, dy, x1, y1, 0, &rightEdge);
    lefty = miPolyBuildEdge(-xa - px, -ya - py, -k, dx, dy, x1, y1, 1, &leftEdge);
    double xc = dx < 0 ? -xa : xa;
    double yc = dx < 0 ? -ya : ya;
    if (projectLeft) {
        double tx = xc - projectXoff, ty = yc - projectYoff;
        topy = miPolyBuildEdge(tx, ty, tx * dx + ty * dy, -dy, dx, x1, y1, dx > 0, &topEdge);
    } else {
        topy = miPolyBuildEdge(xc, yc, 0.0, -dy, dx, x1, y1, dx > 0, &topEdge);
    }
    double maxy = -yc;
    if (projectRight) {
        double bx = xc + projectXoff, by = yc + projectYoff;
        bottomy = miPolyBuildEdge(bx, by, bx * dx + by * dy, -dy, dx, x2, y2, dx < 0, &bottomEdge);
        maxy = -yc + projectYoff;
    } else {
        bottomy = miPolyBuildEdge(xc, yc, 0.0, -dy, dx, x2, y2, dx < 0, &bottomEdge);
    }
    int finaly = ICEIL(maxy) + y2;
    bottomEdge.height = finaly - bottomy;
    if (dx < 0) {
        leftEdge.height = bottomy - lefty;
        rightEdge.height = finaly - righty;
        topEdge.height = righty - topy;
        rights[0] = topEdge;
        rights[1] = rightEdge;
        lefts[0] = leftEdge;
        lefts[1] = bottomEdge;
    } else {
        rightEdge.height = bottomy - righty;
        leftEdge.height = finaly - lefty;
        topEdge.height = lefty - topy;
        lefts[0] = topEdge;
        lefts[1] = leftEdge;
        rights[0] = rightEdge;
        rights[1] = bottomEdge;
    }
    if (visible)
        miFillPolyHelper(pDrawable, pGC, pixel, spanData, topy, finaly - topy, lefts, rights, 2, 2);
}

bool selfJoins(int mode, int npt, DDXPointPtr pPts)
{
    if (npt <= 1)
        return false;
    if (mode == CoordModePrevious) {
        int64_t dx = 0, dy = 0;
        for (int i = 1; i < npt; i++) {
            dx += pPts[i].x;
            dy += pPts[i].y;
        }
        return dx == 0 && dy == 0;
    }
    return pPts[0].x == pPts[npt - 1].x && pPts[0].y == pPts[npt - 1].y;
}

}  // namespace

void miWideLine(DrawablePtr pDrawable, GCPtr pGC, int mode, int npt, DDXPointPtr pPts)
{
    if (npt <= 0)
        return;
    SpanDataRec spanDataRec;
    SpanDataPtr spanData = miSetupSpanData(pGC, &spanDataRec, npt);
    unsigned long pixel = pGC->fgPixel;
    int lw = pGC->lineWidth;
    bool selfJoin = selfJoins(mode, npt, pPts);
    Bool projectLeft = pGC->capStyle == CapProjecting && !selfJoin;
    Bool projectRight = FALSE;
    bool somethingDrawn = false;
    bool first = true;
    LineFaceRec leftFace, rightFace, prevRightFace, firstFace;
    int x2 = pPts->x, y2 = pPts->y;

    while (--npt) {
        int x1 = x2, y1 = y2;
        ++pPts;
        x2 = pPts->x;
        y2 = pPts->y;
        if (mode == CoordModePrevious) {
            // Positions stay protocol coordinates (16 bits) however many
            // relative steps are summed.
            x2 = (INT16)(x2 + x1);
            y2 = (INT16)(y2 + y1);
        }
        if (x1 != x2 || y1 != y2) {
            somethingDrawn = true;
            if (npt == 1 && pGC->capStyle == CapProjecting && !selfJoin)
                projectRight = TRUE;
            miWideSegment(pDrawable, pGC, pixel, spanData, x1, y1, x2, y2, projectLeft,
                          projectRight, &leftFace, &rightFace);
            if (first) {
                if (selfJoin) {
                    firstFace = leftFace;
                } else if (pGC->capStyle == CapRound) {
                    if (lw == 1 && !spanData)
                        miLineOnePoint(pDrawable, pGC, pixel, spanData, x1, y1);
                    else
                        miLineArc(pDrawable, pGC, pixel, spanData, &leftFace, nullptr, 0.0, 0.0,
                                  TRUE);
                }
            } else {
                miLineJoin(pDrawable, pGC, pixel, spanData, &leftFace, &prevRightFace);
            }
            prevRightFace = rightFace;
            first = false;
            projectLeft = FALSE;
        }
        if (npt == 1 && somethingDrawn) {
            if (selfJoin) {
                miLineJoin(pDrawable, pGC, pixel, spanData, &firstFace, &rightFace);
            } else if (pGC->capStyle == CapRound) {
                if (lw == 1 && !spanData)
                    miLineOnePoint(pDrawable, pGC, pixel, spanData, x2, y2);
                else
                    miLineArc(pDrawable, pGC, pixel, spanData, nullptr, &rightFace, 0.0, 0.0, TRUE);
            }
        }
    }
    if (!somethingDrawn) {
        // Every point is the same one.
        projectLeft = pGC->capStyle == CapProjecting;
        miWideSegment(pDrawable, pGC, pixel, spanData, x2, y2, x2, y2, projectLeft, projectLeft,
                      &leftFace, &rightFace);
        if (pGC->capStyle == CapRound) {
            miLineArc(pDrawable, pGC, pixel, spanData, &leftFace, nullptr, 0.0, 0.0, TRUE);
            rightFace.dx = -1;
            miLineArc(pDrawable, pGC, pixel, spanData, nullptr, &rightFace, 0.0, 0.0, TRUE);
        }
    }
    if (spanData)
        miCleanupSpanData(pDrawable, pGC, spanData);
}
