// Zero-width segments: the Bresenham set-up with the screen's octant bias,
// clipping against every box of the composite clip, and the general
// per-pixel routines (solid, dashed, filled, filled and dashed).
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <X11/X.h>

#include "fbline.h"
#include "mi/mi.h"
#include "mi/miline.h"
#include "regionstr.h"

FbDashWalk::FbDashWalk(GCPtr pGC, int dashOffset)
{
    first = pGC->dash;
    last = pGC->dash + pGC->numInDashList;
    dash = first;
    even = true;
    unsigned int dashLength = fbGetGCPrivate(pGC)->dashLength;
    if (dashLength)
        dashOffset %= (int)dashLength;
    while (dashOffset >= *dash) {
        dashOffset -= *dash;
        if (++dash == last)
            dash = first;
        even = !even;
    }
    left = *dash - dashOffset;
}

namespace {

// A pixel position in a drawable of any pixel size: the row, the unit in it
// and the shift of the pixel in that unit.
struct FbPixelCursor {
    FbBits *unit;
    int shift;
    int bpp;
    FbStride stride;

    FbPixelCursor(DrawablePtr pDrawable, int x, int y)
    {
        FbDrawableBits d = fbGetDrawableBits(pDrawable);
        bpp = d.bpp;
        stride = d.stride;
        int bit = (x + d.xoff) * bpp;
        unit = d.bits + (y + d.yoff) * stride + (bit >> FB_SHIFT);
        shift = bit & FB_MASK;
    }
    FbBits mask() const { return FbFullMask(bpp) << shift; }
    // Moves one pixel along x; true when it left the unit.
    bool stepX(int signdx)
    {
        if (signdx > 0) {
            shift += bpp;
            if (shift == FB_UNIT) {
                shift = 0;
                unit++;
                return true;
            }
        } else {
            if (shift == 0) {
                shift = FB_UNIT - bpp;
                unit--;
                return true;
            }
            shift -= bpp;
        }
        return false;
    }
    void stepY(int signdy) { unit += signdy > 0 ? stride : -stride; }
    void write(FbBits bits, FbBits and_, FbBits xor_) const
    {
        *unit = (*unit & (and_ | ~bits)) ^ (xor_ & bits);
    }
};

}  // namespace

void fbBresSolid(DrawablePtr pDrawable, GCPtr pGC, int, int signdx, int signdy, int axis, int x1,
                 int y1, int e, int e1, int e3, int len)
{
    FbGCPrivPtr pPriv = fbGetGCPrivate(pGC);
    FbBits and_ = pPriv->and_, xor_ = pPriv->xor_;
    FbPixelCursor c(pDrawable, x1, y1);
    if (axis == X_AXIS) {
        // Pixels of one unit on one row are written together.
        FbBits bits = 0;
        while (len--) {
            bits |= c.mask();
            FbBits *unit = c.unit;
            bool left = c.stepX(signdx);
            e += e1;
            bool minor = e >= 0;
            if (left || minor) {
                *unit = (*unit & (and_ | ~bits)) ^ (xor_ & bits);
                bits = 0;
            }
            if (minor) {
                c.stepY(signdy);
                e += e3;
            }
        }
        if (bits)
            c.write(bits, and_, xor_);
    } else {
        while (len--) {
            c.write(c.mask(), and_, xor_);
            c.stepY(signdy);
            e += e1;
            if (e >= 0) {
                c.stepX(signdx);
                e += e3;
            }
        }
    }
}

void fbBresDash(DrawablePtr pDrawable, GCPtr pGC, int dashOffset, int signdx, int signdy, int axis,
                int x1, int y1, int e, int e1, int e3, int len)
{
    FbGCPrivPtr pPriv = fbGetGCPrivate(pGC);
    bool doubleDash = pGC->lineStyle == LineDoubleDash;
    FbDashWalk dash(pGC, dashOffset);
    FbPixelCursor c(pDrawable, x1, y1);
    while (len--) {
        if (dash.even)
            c.write(c.mask(), pPriv->and_, pPriv->xor_);
        else if (doubleDash)
            c.write(c.mask(), pPriv->bgand, pPriv->bgxor);
        if (axis == X_AXIS)
            c.stepX(signdx);
        else
            c.stepY(signdy);
        e += e1;
        if (e >= 0) {
            if (axis == X_AXIS)
                c.stepY(signdy);
            else
                c.stepX(signdx);
            e += e3;
        }
        dash.advance(1);
    }
}

namespace {

// Steps a position along a Bresenham line.
struct BresStep {
    int x, y, signdx, signdy, axis, e, e1, e3;
    void step()
    {
        if (axis == X_AXIS)
            x += signdx;
        else
            y += signdy;
        e += e1;
        if (e >= 0) {
            if (axis == X_AXIS)
                y += signdy;
            else
                x += signdx;
            e += e3;
        }
    }
};

void setForeground(DrawablePtr pDrawable, GCPtr pGC, unsigned long pixel)
{
    ChangeGCVal val;
    val.val = (CARD32)pixel;
    ChangeGC(nullptr, pGC, GCForeground, &val);
    ValidateGC(pDrawable, pGC);
}

}  // namespace

void fbBresFill(DrawablePtr pDrawable, GCPtr pGC, int, int signdx, int signdy, int axis, int x1,
                int y1, int e, int e1, int e3, int len)
{
    BresStep s{x1, y1, signdx, signdy, axis, e, e1, e3};
    while (len--) {
        fbFill(pDrawable, pGC, s.x, s.y, 1, 1);
        s.step();
    }
}

void fbBresFillDash(DrawablePtr pDrawable, GCPtr pGC, int dashOffset, int signdx, int signdy,
                    int axis, int x1, int y1, int e, int e1, int e3, int len)
{
    bool doubleDash = pGC->lineStyle == LineDoubleDash;
    // Only a transparent stipple needs the foreground switched; tiles and
    // opaque stipples draw both parities with the fill as it is.
    bool switchFg = doubleDash && pGC->fillStyle == FillStippled;
    unsigned long fg = pGC->fgPixel, bg = pGC->bgPixel;
    unsigned long current = fg;
    FbDashWalk dash(pGC, dashOffset);
    BresStep s{x1, y1, signdx, signdy, axis, e, e1, e3};
    while (len--) {
        if (dash.even || doubleDash) {
            if (switchFg) {
                unsigned long want = dash.even ? fg : bg;
                if (want != current) {
                    setForeground(pDrawable, pGC, want);
                    current = want;
                }
            }
            fbFill(pDrawable, pGC, s.x, s.y, 1, 1);
        }
        s.step();
        dash.advance(1);
    }
    if (current != fg)
        setForeground(pDrawable, pGC, fg);
}

FbBres *fbSelectBres(DrawablePtr pDrawable, GCPtr pGC)
{
    FbGCPrivPtr pPriv = fbGetGCPrivate(pGC);
    int bpp = pDrawable->bitsPerPixel;
    if (pGC->lineStyle == LineSolid) {
        if (pGC->fillStyle != FillSolid)
            return fbBresFill;
        if (pPriv->and_ == 0) {
            switch (bpp) {
            case 8:
                return fbBresSolid8;
            case 16:
                return fbBresSolid16;
            case 24:
                return fbBresSolid24;
            case 32:
                return fbBresSolid32;
            }
        }
        return bpp == 24 ? fbBresSolid24RRop : fbBresSolid;
    }
    if (pGC->fillStyle != FillSolid)
        return fbBresFillDash;
    if (pPriv->and_ == 0 && (pGC->lineStyle == LineOnOffDash || pPriv->bgand == 0)) {
        switch (bpp) {
        case 8:
            return fbBresDash8;
        case 16:
            return fbBresDash16;
        case 24:
            return fbBresDash24;
        case 32:
            return fbBresDash32;
        }
    }
    return bpp == 24 ? fbBresDash24RRop : fbBresDash;
}

void fbBres(DrawablePtr pDrawable, GCPtr pGC, int dashOffset, int signdx, int signdy, int axis,
            int x1, int y1, int e, int e1, int e3, int len)
{
    fbSelectBres(pDrawable, pGC)(pDrawable, pGC, dashOffset, signdx, signdy, axis, x1, y1, e, e1,
                                 e3, len);
}

namespace {

int fbOutcode(int x, int y, const BoxRec *box)
{
    int oc = 0;
    if (x < box->x1)
        oc |= OUT_LEFT;
    else if (x >= box->x2)
        oc |= OUT_RIGHT;
    if (y < box->y1)
        oc |= OUT_ABOVE;
    else if (y >= box->y2)
        oc |= OUT_BELOW;
    return oc;
}

}  // namespace

void fbSegment(DrawablePtr pDrawable, GCPtr pGC, int x1, int y1, int x2, int y2, Bool drawLast,
               int *dashOffset)
{
    FbBres *bres = fbSelectBres(pDrawable, pGC);
    RegionPtr pClip = pGC->pCompositeClip;
    unsigned int bias = miGetZeroLineBias(pDrawable->pScreen);

    int adx = x2 - x1, ady = y2 - y1;
    int signdx = 1, signdy = 1, octant = 0;
    if (adx < 0) {
        adx = -adx;
        signdx = -1;
        octant |= XDECREASING;
    }
    if (ady < 0) {
        ady = -ady;
        signdy = -1;
        octant |= YDECREASING;
    }
    int axis, e, e1, e2, len;
    if (adx > ady) {
        axis = X_AXIS;
        e1 = ady << 1;
        e2 = e1 - (adx << 1);
        e = e1 - adx;
        len = adx;
    } else {
        axis = Y_AXIS;
        e1 = adx << 1;
        e2 = e1 - (ady << 1);
        e = e1 - ady;
        len = ady;
        octant |= YMAJOR;
    }
    e -= (bias >> octant) & 1;
    int e3 = e2 - e1;
    e = e - e1;
    if (drawLast)
        len++;
    int dashoff = *dashOffset;
    // The position only matters modulo the pattern; keeping it reduced
    // keeps it from overflowing over very long polylines.
    unsigned int dashLength = fbGetGCPrivate(pGC)->dashLength;
    *dashOffset = dashLength ? (int)(((int64_t)dashoff + len) % dashLength) : dashoff + len;

    // Only the clip boxes near the segment can take any of its pixels; the
    // others are passed over without being looked at.
    RegionForEachBoxNearLine(
        pClip, x1, y1, x2, y2, [&](BoxRec &box) {
            BoxPtr pBox = &box;
            int oc1 = fbOutcode(x1, y1, pBox);
            int oc2 = fbOutcode(x2, y2, pBox);
            if ((oc1 | oc2) == 0) {
                bres(pDrawable, pGC, dashoff, signdx, signdy, axis, x1, y1, e, e1, e3, len);
                return false;
            }
            if (oc1 & oc2)
                return true;
            int new_x1 = x1, new_y1 = y1, new_x2 = x2, new_y2 = y2;
            int clip1 = 0, clip2 = 0;
            if (miZeroClipLine(pBox->x1, pBox->y1, pBox->x2 - 1, pBox->y2 - 1, &new_x1, &new_y1,
                               &new_x2, &new_y2, adx, ady, &clip1, &clip2, octant, bias, oc1,
                               oc2) == -1)
                return true;
            int clipLen = axis == X_AXIS ? std::abs(new_x2 - new_x1) : std::abs(new_y2 - new_y1);
            if (clip2 != 0 || drawLast)
                clipLen++;
            if (!clipLen)
                return true;
            int err = e;
            int doff = 0;
            if (clip1) {
                int64_t clipdx = std::abs(new_x1 - x1);
                int64_t clipdy = std::abs(new_y1 - y1);
                if (axis == X_AXIS) {
                    doff = (int)clipdx;
                    err = (int)(e + e3 * clipdy + e1 * clipdx);
                } else {
                    doff = (int)clipdy;
                    err = (int)(e + e3 * clipdx + e1 * clipdy);
                }
            }
            bres(pDrawable, pGC, dashoff + doff, signdx, signdy, axis, new_x1, new_y1, err, e1, e3,
                 clipLen);
            return true;
        });
}
