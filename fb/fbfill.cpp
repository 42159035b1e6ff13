// Solid, tiled and stippled fills: the GC operations PolyFillRect and
// FillSpans clip against the composite clip and hand each visible rectangle
// to fbFill, which picks the kernel by fill style; tiles and stipples whose
// row fits one unit evenly are expanded once per row, others are drawn by
// repeated block transfers. Solid fills that ignore the destination store
// whole units through the C library's wide fill, which runs at memory speed,
// so pixman's fill (same pixels) is not needed.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <utility>

#include "fb/fb.h"
#include "regionstr.h"

static_assert(sizeof(wchar_t) == sizeof(FbBits));

namespace {

inline FbBits StartMask(int x) { return ~(FbBits)0 << (x & FB_MASK); }
inline FbBits EndMask(int x) { return (x & FB_MASK) ? ~(FbBits)0 >> (FB_UNIT - (x & FB_MASK)) : 0; }

// One row of [dstX, dstX + width) bits written as (d & and) ^ xor.
inline void SolidRow(FbBits *dst, int dstX, int width, FbBits and_, FbBits xor_)
{
    dst += dstX >> FB_SHIFT;
    dstX &= FB_MASK;
    FbBits startmask = dstX ? StartMask(dstX) : 0;
    FbBits endmask = EndMask(dstX + width);
    int nmiddle;
    if (startmask) {
        int n = width - (FB_UNIT - dstX);
        if (n < 0) {
            startmask &= endmask;
            endmask = 0;
            nmiddle = 0;
        } else {
            nmiddle = n >> FB_SHIFT;
        }
    } else {
        nmiddle = width >> FB_SHIFT;
    }
    if (startmask) {
        if (!and_)
            fbStoreEdge(dst, xor_, startmask, fbByteAligned(startmask));
        else
            *dst = (*dst & (and_ | ~startmask)) ^ (xor_ & startmask);
        dst++;
    }
    if (!and_) {
        // wchar_t is a 32-bit unit here: the C library's wide fill stores
        // whole units at memory speed.
        if (nmiddle > 0)
            wmemset(reinterpret_cast<wchar_t *>(dst), (wchar_t)xor_, (size_t)nmiddle);
        dst += nmiddle;
    } else {
        // Two units at a time; the compiler keeps this loop in wide registers.
        uint64_t and2 = (uint64_t)and_ << 32 | and_, xor2 = (uint64_t)xor_ << 32 | xor_;
        for (; nmiddle >= 2; nmiddle -= 2, dst += 2) {
            uint64_t d;
            memcpy(&d, dst, sizeof d);
            d = (d & and2) ^ xor2;
            memcpy(dst, &d, sizeof d);
        }
        if (nmiddle) {
            *dst = (*dst & and_) ^ xor_;
            dst++;
        }
    }
    if (endmask) {
        if (!and_)
            fbStoreEdge(dst, xor_, endmask, fbByteAligned(endmask));
        else
            *dst = (*dst & (and_ | ~endmask)) ^ (xor_ & endmask);
    }
}

inline int Mod(int a, int b)
{
    int r = a % b;
    return r < 0 ? r + b : r;
}

inline FbBits RotateUp(FbBits v, int r)
{
    r &= FB_MASK;
    return r ? (v << r) | (v >> (FB_UNIT - r)) : v;
}

void fbEvenTile(FbBits *dst, FbStride dstStride, int dstX, int width, int height, FbBits *tile,
                FbStride tileStride, int tileWidth, int tileHeight, int alu, FbBits pm, int xRot,
                int yRot)
{
    int tileRow = Mod(-yRot, tileHeight);
    for (; height--; dst += dstStride) {
        // The row's pattern replicated across the unit from its first
        // tileWidth bits, so the result does not depend on earlier padding.
        FbBits t = tile[(ptrdiff_t)tileRow * tileStride];
        if (tileWidth < FB_UNIT) {
            t &= FbFullMask(tileWidth);
            for (int w = tileWidth; w < FB_UNIT; w <<= 1)
                t |= t << w;
        }
        t = RotateUp(t, xRot);
        SolidRow(dst, dstX, width, fbAnd(alu, t, pm), fbXor(alu, t, pm));
        if (++tileRow == tileHeight)
            tileRow = 0;
    }
}

void fbOddTile(FbBits *dst, FbStride dstStride, int dstX, int width, int height, FbBits *tile,
               FbStride tileStride, int tileWidth, int tileHeight, int alu, FbBits pm, int bpp,
               int xRot, int yRot)
{
    int tileY = Mod(-yRot, tileHeight);
    while (height) {
        int h = tileHeight - tileY;
        if (h > height)
            h = height;
        height -= h;
        int x = dstX, w = width;
        int tileX = Mod(dstX - xRot, tileWidth);
        while (w) {
            int ww = tileWidth - tileX;
            if (ww > w)
                ww = w;
            fbBlt(tile + (ptrdiff_t)tileY * tileStride, tileStride, tileX, dst, dstStride, x, ww, h,
                  alu, pm, bpp, FALSE, FALSE);
            x += ww;
            w -= ww;
            tileX = 0;
        }
        dst += (ptrdiff_t)h * dstStride;
        tileY = 0;
    }
}

void fbEvenStipple(FbBits *dst, FbStride dstStride, int dstX, int dstBpp, int width, int height,
                   FbStip *stip, FbStride stipStride, int stipHeight, FbBits fgand, FbBits fgxor,
                   FbBits bgand, FbBits bgxor, int xRot, int yRot)
{
    const int n = FB_UNIT / dstBpp;
    const FbBits *table = fbStippleTable[n];
    const bool transparent = bgand == ~(FbBits)0 && !bgxor && !fgand && dstBpp >= 8;
    int stipRow = Mod(-yRot, stipHeight);
    for (; height--; dst += dstStride) {
        FbBits bits = stip[(ptrdiff_t)stipRow * stipStride] & FbFullMask(n);
        FbBits mask = RotateUp(table[bits], dstBpp * xRot);
        if (transparent) {
            FbBits *d = dst + (dstX >> FB_SHIFT);
            int x = dstX & FB_MASK;
            int end = x + width;
            FbBits startmask = StartMask(x);
            if (end <= FB_UNIT) {
                FbBits m = startmask & (end == FB_UNIT ? ~(FbBits)0 : ~StartMask(end));
                fbTransparentSpan(d, m & mask, fgxor, 1);
            } else {
                fbTransparentSpan(d, startmask & mask, fgxor, 1);
                d++;
                int nmiddle = (end - FB_UNIT) >> FB_SHIFT;
                fbTransparentSpan(d, mask, fgxor, nmiddle);
                d += nmiddle;
                if (FbBits em = EndMask(end))
                    fbTransparentSpan(d, em & mask, fgxor, 1);
            }
        } else {
            FbBits x = (mask & fgxor) | (~mask & bgxor);
            FbBits a = (mask & fgand) | (~mask & bgand);
            SolidRow(dst, dstX, width, a, x);
        }
        if (++stipRow == stipHeight)
            stipRow = 0;
    }
}

void fbOddStipple(FbBits *dst, FbStride dstStride, int dstX, int dstBpp, int width, int height,
                  FbStip *stip, FbStride stipStride, int stipWidth, int stipHeight, FbBits fgand,
                  FbBits fgxor, FbBits bgand, FbBits bgxor, int xRot, int yRot)
{
    int stipY = Mod(-yRot, stipHeight);
    while (height) {
        int h = stipHeight - stipY;
        if (h > height)
            h = height;
        height -= h;
        int x = dstX, w = width;
        int stipX = Mod(dstX / dstBpp - xRot, stipWidth);
        while (w) {
            int ww = dstBpp * (stipWidth - stipX);
            if (ww > w)
                ww = w;
            fbBltOne(stip + (ptrdiff_t)stipY * stipStride, stipStride, stipX, dst, dstStride, x,
                     dstBpp, ww, h, fgand, fgxor, bgand, bgxor);
            x += ww;
            w -= ww;
            stipX = 0;
        }
        dst += (ptrdiff_t)h * dstStride;
        stipY = 0;
    }
}

// The clip boxes that rows [y1, y2) can meet: a region's boxes lie in bands
// of increasing y, so the first is found by bisection and the walk stops at
// the first band below. A fill's cost then follows the boxes it meets, not
// every box of the clip.
std::pair<const BoxRec *, const BoxRec *> boxesForRows(RegionPtr pClip, int y1, int y2)
{
    const BoxRec *first = RegionRects(pClip), *end = first + RegionNumRects(pClip);
    first = std::partition_point(first, end, [y1](const BoxRec &b) { return b.y2 <= y1; });
    end = std::partition_point(first, end, [y2](const BoxRec &b) { return b.y1 < y2; });
    return {first, end};
}

}  // namespace

void fbSolid(FbBits *dst, FbStride dstStride, int dstX, int bpp, int width, int height, FbBits and_,
             FbBits xor_)
{
    if (bpp == 24) {
        // Packed pixels: each word takes the operation's pattern rotated to
        // the phase at which it starts (pixels lie on multiples of 24 bits
        // from the row's start).
        if (width <= 0)
            return;
        const int first = dstX >> FB_SHIFT, last = (dstX + width - 1) >> FB_SHIFT;
        for (; height-- > 0; dst += dstStride)
            for (int k = first; k <= last; k++) {
                int lo = std::max(k << FB_SHIFT, dstX);
                int hi = std::min((k + 1) << FB_SHIFT, dstX + width);
                FbBits e = FbFullMask(hi - lo) << (lo - (k << FB_SHIFT));
                int phase = (k << FB_SHIFT) % 24;
                dst[k] = (dst[k] & (fbRot24(and_, phase) | ~e)) ^ (fbRot24(xor_, phase) & e);
            }
        return;
    }
    for (; height-- > 0; dst += dstStride)
        SolidRow(dst, dstX, width, and_, xor_);
}

void fbTransparentSpan(FbBits *dst, FbBits stip, FbBits fgxor, int n)
{
    // stip holds whole bytes: each byte of the unit is written or kept.
    if (!stip)
        return;
    while (n-- > 0) {
        if (stip == ~(FbBits)0)
            *dst = fgxor;
        else
            *dst = (*dst & ~stip) | (fgxor & stip);
        dst++;
    }
}

void fbTile(FbBits *dst, FbStride dstStride, int dstX, int width, int height, FbBits *tile,
            FbStride tileStride, int tileWidth, int tileHeight, int alu, FbBits pm, int bpp,
            int xRot, int yRot)
{
    if (tileWidth <= FB_UNIT && !(tileWidth & (tileWidth - 1)))
        fbEvenTile(dst, dstStride, dstX, width, height, tile, tileStride, tileWidth, tileHeight,
                   alu, pm, xRot, yRot);
    else
        fbOddTile(dst, dstStride, dstX, width, height, tile, tileStride, tileWidth, tileHeight, alu,
                  pm, bpp, xRot, yRot);
}

void fbStipple(FbBits *dst, FbStride dstStride, int dstX, int dstBpp, int width, int height,
               FbStip *stip, FbStride stipStride, int stipWidth, int stipHeight, Bool even,
               FbBits fgand, FbBits fgxor, FbBits bgand, FbBits bgxor, int xRot, int yRot)
{
    if (even && dstBpp >= 4 && stipWidth == FB_UNIT / dstBpp)
        fbEvenStipple(dst, dstStride, dstX, dstBpp, width, height, stip, stipStride, stipHeight,
                      fgand, fgxor, bgand, bgxor, xRot, yRot);
    else
        fbOddStipple(dst, dstStride, dstX, dstBpp, width, height, stip, stipStride, stipWidth,
                     stipHeight, fgand, fgxor, bgand, bgxor, xRot, yRot);
}

void fbFill(DrawablePtr pDrawable, GCPtr pGC, int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    FbGCPrivPtr pPriv = fbGetGCPrivate(pGC);
    FbDrawableBits d = fbGetDrawableBits(pDrawable);
    FbBits *dst = d.bits + (ptrdiff_t)(y + d.yoff) * d.stride;
    const int dstX = (x + d.xoff) * d.bpp;
    const int orgX = pGC->patOrg.x + pDrawable->x;
    const int orgY = pGC->patOrg.y + pDrawable->y;

    switch (pGC->fillStyle) {
    case FillSolid:
        fbSolid(dst, d.stride, dstX, d.bpp, width * d.bpp, height, pPriv->and_, pPriv->xor_);
        break;
    case FillTiled: {
        // A tile converted to the drawable's pixel size is kept by validation.
        PixmapPtr pTile = pGC->pRotatedPixmap ? pGC->pRotatedPixmap : pGC->tile.pixmap;
        if (pGC->tileIsPixel || !pTile)
            break;
        FbDrawableBits t = fbGetDrawableBits(&pTile->drawable);
        fbTile(dst, d.stride, dstX, width * d.bpp, height, t.bits, t.stride,
               pTile->drawable.width * t.bpp, pTile->drawable.height, pGC->alu, pPriv->pm, d.bpp,
               (orgX + d.xoff) * d.bpp, orgY - y);
        break;
    }
    case FillStippled:
    case FillOpaqueStippled: {
        PixmapPtr pStip = pGC->stipple;
        if (!pStip)
            break;
        FbDrawableBits s = fbGetDrawableBits(&pStip->drawable);
        if (d.bpp == 1) {
            int alu = fbStipple1Rop(pGC->alu, pGC->fgPixel, pGC->bgPixel,
                                    pGC->fillStyle == FillOpaqueStippled);
            fbTile(dst, d.stride, dstX, width, height, s.bits, s.stride, pStip->drawable.width,
                   pStip->drawable.height, alu, pPriv->pm, 1, orgX + d.xoff, orgY - y);
        } else {
            FbBits bgand, bgxor;
            if (pGC->fillStyle == FillStippled) {
                bgand = ~(FbBits)0;
                bgxor = 0;
            } else {
                bgand = pPriv->bgand;
                bgxor = pPriv->bgxor;
            }
            fbStipple(dst, d.stride, dstX, d.bpp, width * d.bpp, height, s.bits, s.stride,
                      pStip->drawable.width, pStip->drawable.height, pPriv->evenStipple,
                      pPriv->and_, pPriv->xor_, bgand, bgxor, orgX + d.xoff, orgY - y);
        }
        break;
    }
    }
}

void fbSolidBoxClipped(DrawablePtr pDrawable, RegionPtr pClip, int xa, int ya, int xb, int yb,
                       FbBits and_, FbBits xor_)
{
    FbDrawableBits d = fbGetDrawableBits(pDrawable);
    RegionForEachBoxIn(pClip, xa, ya, xb, yb, [&](BoxRec &box) {
        int x1 = box.x1 > xa ? box.x1 : xa;
        int y1 = box.y1 > ya ? box.y1 : ya;
        int x2 = box.x2 < xb ? box.x2 : xb;
        int y2 = box.y2 < yb ? box.y2 : yb;
        if (x1 < x2 && y1 < y2)
            fbSolid(d.bits + (ptrdiff_t)(y1 + d.yoff) * d.stride, d.stride, (x1 + d.xoff) * d.bpp,
                    d.bpp, (x2 - x1) * d.bpp, y2 - y1, and_, xor_);
        return true;
    });
}

void fbPolyFillRect(DrawablePtr pDrawable, GCPtr pGC, int nrect, xRectangle *prect)
{
    RegionPtr pClip = pGC->pCompositeClip;
    const BoxRec ext = *RegionExtents(pClip);
    const int xorg = pDrawable->x, yorg = pDrawable->y;
    const int nClip = RegionNumRects(pClip);
    for (; nrect--; prect++) {
        int fx1 = prect->x + xorg, fy1 = prect->y + yorg;
        int fx2 = fx1 + (int)prect->width, fy2 = fy1 + (int)prect->height;
        if (fx1 < ext.x1)
            fx1 = ext.x1;
        if (fy1 < ext.y1)
            fy1 = ext.y1;
        if (fx2 > ext.x2)
            fx2 = ext.x2;
        if (fy2 > ext.y2)
            fy2 = ext.y2;
        if (fx1 >= fx2 || fy1 >= fy2)
            continue;
        if (nClip == 1) {
            fbFill(pDrawable, pGC, fx1, fy1, fx2 - fx1, fy2 - fy1);
            continue;
        }
        const auto [firstBox, endBox] = boxesForRows(pClip, fy1, fy2);
        for (const BoxRec *pbox = firstBox; pbox != endBox; pbox++) {
            int x1 = fx1 > pbox->x1 ? fx1 : pbox->x1;
            int y1 = fy1 > pbox->y1 ? fy1 : pbox->y1;
            int x2 = fx2 < pbox->x2 ? fx2 : pbox->x2;
            int y2 = fy2 < pbox->y2 ? fy2 : pbox->y2;
            if (x1 < x2 && y1 < y2)
                fbFill(pDrawable, pGC, x1, y1, x2 - x1, y2 - y1);
        }
    }
}

void fbFillSpans(DrawablePtr pDrawable, GCPtr pGC, int n, DDXPointPtr ppt, int *pwidth, int)
{
    RegionPtr pClip = pGC->pCompositeClip;
    const BoxRec ext = *RegionExtents(pClip);
    const int nClip = RegionNumRects(pClip);
    for (; n-- > 0; ppt++, pwidth++) {
        int y = ppt->y;
        if (y < ext.y1 || y >= ext.y2)
            continue;
        int x1 = ppt->x, x2 = x1 + *pwidth;
        if (x1 < ext.x1)
            x1 = ext.x1;
        if (x2 > ext.x2)
            x2 = ext.x2;
        if (x1 >= x2)
            continue;
        if (nClip == 1) {
            fbFill(pDrawable, pGC, x1, y, x2 - x1, 1);
            continue;
        }
        const auto [firstBox, endBox] = boxesForRows(pClip, y, y + 1);
        for (const BoxRec *pbox = firstBox; pbox != endBox; pbox++) {
            int bx1 = x1 > pbox->x1 ? x1 : pbox->x1;
            int bx2 = x2 < pbox->x2 ? x2 : pbox->x2;
            if (bx1 < bx2)
                fbFill(pDrawable, pGC, bx1, y, bx2 - bx1, 1);
        }
    }
}
