// Push pixels: a one-bit image decides where the GC's fill is applied (1
// bits) and where the destination stays (0 bits). Solid fills expand each
// visible rectangle at once; other fills paint runs of set bits.
#include "fbglyph.h"
#include "regionstr.h"

void fbPushPattern(DrawablePtr pDrawable, GCPtr pGC, FbStip *src, FbStride srcStride, int srcX,
                   int x, int y, int width, int height)
{
    for (int row = 0; row < height; row++, src += srcStride) {
        int col = 0;
        while (col < width) {
            auto bitAt = [&](int c) {
                int b = srcX + c;
                return (src[b >> FB_SHIFT] >> (b & FB_MASK)) & 1;
            };
            if (!bitAt(col)) {
                col++;
                continue;
            }
            int start = col;
            while (col < width && bitAt(col))
                col++;
            fbFill(pDrawable, pGC, x + start, y + row, col - start, 1);
        }
    }
}

void fbPushFill(DrawablePtr pDrawable, GCPtr pGC, FbStip *src, FbStride srcStride, int srcX, int x,
                int y, int width, int height)
{
    if (pGC->fillStyle != FillSolid) {
        fbPushPattern(pDrawable, pGC, src, srcStride, srcX, x, y, width, height);
        return;
    }
    FbGCPrivPtr pPriv = fbGetGCPrivate(pGC);
    FbDrawableBits d = fbGetDrawableBits(pDrawable);
    FbBits *dst = d.bits + (ptrdiff_t)(y + d.yoff) * d.stride;
    if (d.bpp == 1) {
        // A 0 bit is GXnoop, a 1 bit the GC function with the foreground bit.
        int rop = fbStipple1Rop(pGC->alu, pGC->fgPixel, 0, false);
        fbBltStip(src, srcStride, srcX, dst, d.stride, x + d.xoff, width, height, rop, pPriv->pm,
                  1);
    } else {
        fbBltOne(src, srcStride, srcX, dst, d.stride, (x + d.xoff) * d.bpp, d.bpp, width * d.bpp,
                 height, pPriv->and_, pPriv->xor_, ~(FbBits)0, 0);
    }
}

void fbPushImage(DrawablePtr pDrawable, GCPtr pGC, FbStip *src, FbStride srcStride, int srcX, int x,
                 int y, int width, int height)
{
    RegionPtr pClip = pGC->pCompositeClip;
    RegionForEachBoxIn(pClip, x, y, x + width, y + height, [&](BoxRec &box) {
        int x1 = x > box.x1 ? x : box.x1;
        int x2 = x + width < box.x2 ? x + width : box.x2;
        int y1 = y > box.y1 ? y : box.y1;
        int y2 = y + height < box.y2 ? y + height : box.y2;
        if (x1 < x2 && y1 < y2)
            fbPushFill(pDrawable, pGC, src + (ptrdiff_t)(y1 - y) * srcStride, srcStride,
                       srcX + (x1 - x), x1, y1, x2 - x1, y2 - y1);
        return true;
    });
}

void fbPushPixels(GCPtr pGC, PixmapPtr pBitmap, DrawablePtr pDrawable, int dx, int dy, int xOrg,
                  int yOrg)
{
    FbDrawableBits s = fbGetDrawableBits(&pBitmap->drawable);
    fbPushImage(pDrawable, pGC, reinterpret_cast<FbStip *>(s.bits), s.stride, 0, xOrg, yOrg, dx,
                dy);
}
