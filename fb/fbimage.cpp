// Images and spans: PutImage in its three formats, the screen's GetImage,
// and the span reads and writes of the machine-independent code. Image data
// is in the server's format: least significant byte and bit first, bitmap
// rows padded to 32 bits, ZPixmap rows as the depth's pixmap format says.
#include <cstdint>
#include <cstring>

#include "fb/fb.h"
#include "fb/fb24_32.h"
#include "regionstr.h"

namespace {

// Walks the clip's boxes intersected with [x1, x2) x [y1, y2).
template <class F>
void ForClipBoxes(RegionPtr pClip, int x1, int y1, int x2, int y2, F &&f)
{
    int nbox = RegionNumRects(pClip);
    BoxPtr pbox = RegionRects(pClip);
    for (; nbox--; pbox++) {
        int bx1 = pbox->x1 > x1 ? pbox->x1 : x1;
        int by1 = pbox->y1 > y1 ? pbox->y1 : y1;
        int bx2 = pbox->x2 < x2 ? pbox->x2 : x2;
        int by2 = pbox->y2 < y2 ? pbox->y2 : y2;
        if (bx1 < bx2 && by1 < by2)
            f(bx1, by1, bx2, by2);
    }
}

// A buffer that need not be aligned, seen as units plus a bit offset.
inline FbBits *AlignedUnits(char *p, int *bitOffset)
{
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    *bitOffset = (int)(a & 3) * 8;
    return reinterpret_cast<FbBits *>(a & ~(uintptr_t)3);
}

bool RootClipOff(DrawablePtr pDrawable)
{
    if (pDrawable->type != DRAWABLE_WINDOW)
        return false;
    WindowPtr root = pDrawable->pScreen->root;
    return root && RegionNil(&root->borderClip);
}

}  // namespace

void fbPutZImage(DrawablePtr pDrawable, RegionPtr pClip, int alu, FbBits pm, int x, int y,
                 int width, int height, FbStip *src, FbStride srcStride)
{
    FbDrawableBits d = fbGetDrawableBits(pDrawable);
    ForClipBoxes(pClip, x, y, x + width, y + height, [&](int x1, int y1, int x2, int y2) {
        fbBltStip(src + (ptrdiff_t)(y1 - y) * srcStride, srcStride, (x1 - x) * d.bpp,
                  d.bits + (ptrdiff_t)(y1 + d.yoff) * d.stride, d.stride, (x1 + d.xoff) * d.bpp,
                  (x2 - x1) * d.bpp, y2 - y1, alu, pm, d.bpp);
    });
}

void fbPutXYImage(DrawablePtr pDrawable, RegionPtr pClip, FbBits fg, FbBits bg, FbBits pm, int alu,
                  Bool opaque, int x, int y, int width, int height, FbStip *src, FbStride srcStride,
                  int srcX)
{
    FbDrawableBits d = fbGetDrawableBits(pDrawable);
    if (d.bpp == 1) {
        int rop = fbStipple1Rop(alu, fg, bg, opaque);
        ForClipBoxes(pClip, x, y, x + width, y + height, [&](int x1, int y1, int x2, int y2) {
            fbBltStip(src + (ptrdiff_t)(y1 - y) * srcStride, srcStride, srcX + (x1 - x),
                      d.bits + (ptrdiff_t)(y1 + d.yoff) * d.stride, d.stride, x1 + d.xoff, x2 - x1,
                      y2 - y1, rop, pm, 1);
        });
        return;
    }
    FbBits fgand = fbAnd(alu, fg, pm), fgxor = fbXor(alu, fg, pm);
    FbBits bgand = ~(FbBits)0, bgxor = 0;
    if (opaque) {
        bgand = fbAnd(alu, bg, pm);
        bgxor = fbXor(alu, bg, pm);
    }
    ForClipBoxes(pClip, x, y, x + width, y + height, [&](int x1, int y1, int x2, int y2) {
        fbBltOne(src + (ptrdiff_t)(y1 - y) * srcStride, srcStride, srcX + (x1 - x),
                 d.bits + (ptrdiff_t)(y1 + d.yoff) * d.stride, d.stride, (x1 + d.xoff) * d.bpp,
                 d.bpp, (x2 - x1) * d.bpp, y2 - y1, fgand, fgxor, bgand, bgxor);
    });
}

void fbPutImage(DrawablePtr pDrawable, GCPtr pGC, int depth, int x, int y, int w, int h,
                int leftPad, int format, char *pImage)
{
    FbGCPrivPtr pPriv = fbGetGCPrivate(pGC);
    auto *src = reinterpret_cast<FbStip *>(pImage);
    FbStride srcStride = (w + leftPad + FB_MASK) >> FB_SHIFT;
    x += pDrawable->x;
    y += pDrawable->y;
    switch (format) {
    case XYBitmap:
        fbPutXYImage(pDrawable, pGC->pCompositeClip, pPriv->fg, pPriv->bg, pPriv->pm, pGC->alu,
                     TRUE, x, y, w, h, src, srcStride, leftPad);
        break;
    case XYPixmap: {
        int bpp = pDrawable->bitsPerPixel;
        for (unsigned long i = 1UL << (depth - 1); i; i >>= 1) {
            if (i & pGC->planemask)
                fbPutXYImage(pDrawable, pGC->pCompositeClip, ~(FbBits)0, 0,
                             fbReplicatePixel((Pixel)i, bpp), pGC->alu, TRUE, x, y, w, h, src,
                             srcStride, leftPad);
            src += (ptrdiff_t)srcStride * h;
        }
        break;
    }
    case ZPixmap:
        if (fbDrawableIs24_32(pDrawable)) {
            fb24_32PutZImage(pDrawable, pGC->pCompositeClip, pGC->alu, pPriv->pm, x, y, w, h,
                             reinterpret_cast<uint8_t *>(pImage),
                             PixmapBytePad(w, pDrawable->depth));
            break;
        }
        fbPutZImage(pDrawable, pGC->pCompositeClip, pGC->alu, pPriv->pm, x, y, w, h, src,
                    PixmapBytePad(w, pDrawable->depth) / (int)sizeof(FbStip));
        break;
    default:
        break;
    }
}

void fbGetImage(DrawablePtr pDrawable, int x, int y, int w, int h, unsigned int format,
                unsigned long planeMask, char *d)
{
    if (RootClipOff(pDrawable))
        return;
    if (format == ZPixmap && fbDrawableIs24_32(pDrawable)) {
        fb24_32GetImage(pDrawable, x, y, w, h, format, planeMask, d);
        return;
    }
    FbDrawableBits s = fbGetDrawableBits(pDrawable);
    FbBits *src = s.bits + (ptrdiff_t)(y + pDrawable->y + s.yoff) * s.stride;
    int srcX = (x + pDrawable->x + s.xoff) * s.bpp;
    auto *dst = reinterpret_cast<FbStip *>(d);
    if (format == XYPixmap && s.bpp > 1) {
        FbStride dstStride = (w + FB_MASK) >> FB_SHIFT;
        fbBltPlane(src, s.stride, srcX, s.bpp, dst, dstStride, 0, w * s.bpp, h, 0, ~(FbStip)0, 0, 0,
                   (Pixel)planeMask);
        return;
    }
    FbBits pm = fbReplicatePixel((Pixel)planeMask, s.bpp);
    FbStride dstStride = PixmapBytePad(w, pDrawable->depth) / (int)sizeof(FbStip);
    if (pm != ~(FbBits)0)
        memset(d, 0, (size_t)dstStride * sizeof(FbStip) * (size_t)h);
    fbBltStip(src, s.stride, srcX, dst, dstStride, 0, w * s.bpp, h, GXcopy, pm, s.bpp);
}

void fbGetSpans(DrawablePtr pDrawable, int, DDXPointPtr ppt, int *pwidth, int nspans, char *dst)
{
    if (RootClipOff(pDrawable))
        return;
    if (fbDrawableIs24_32(pDrawable)) {
        fb24_32GetSpans(pDrawable, 0, ppt, pwidth, nspans, dst);
        return;
    }
    FbDrawableBits s = fbGetDrawableBits(pDrawable);
    for (; nspans-- > 0; ppt++, pwidth++) {
        int off;
        FbBits *d = AlignedUnits(dst, &off);
        fbBlt(s.bits + (ptrdiff_t)(ppt->y + s.yoff) * s.stride, s.stride, (ppt->x + s.xoff) * s.bpp,
              d, 1, off, *pwidth * s.bpp, 1, GXcopy, ~(FbBits)0, s.bpp, FALSE, FALSE);
        dst += PixmapBytePad(*pwidth, pDrawable->depth);
    }
}

void fbSetSpans(DrawablePtr pDrawable, GCPtr pGC, char *src, DDXPointPtr ppt, int *pwidth,
                int nspans, int fSorted)
{
    if (fbDrawableIs24_32(pDrawable)) {
        fb24_32SetSpans(pDrawable, pGC, src, ppt, pwidth, nspans, fSorted);
        return;
    }
    FbGCPrivPtr pPriv = fbGetGCPrivate(pGC);
    FbDrawableBits d = fbGetDrawableBits(pDrawable);
    RegionPtr pClip = pGC->pCompositeClip;
    for (; nspans-- > 0; ppt++, pwidth++) {
        int off;
        FbBits *s = AlignedUnits(src, &off);
        int x = ppt->x, y = ppt->y, xEnd = x + *pwidth;
        int nbox = RegionNumRects(pClip);
        BoxPtr pbox = RegionRects(pClip);
        for (; nbox--; pbox++) {
            if (pbox->y1 > y)
                break;
            if (pbox->y2 <= y)
                continue;
            int x1 = pbox->x1 > x ? pbox->x1 : x;
            int x2 = pbox->x2 < xEnd ? pbox->x2 : xEnd;
            if (x1 < x2)
                fbBlt(s, 1, off + (x1 - x) * d.bpp, d.bits + (ptrdiff_t)(y + d.yoff) * d.stride,
                      d.stride, (x1 + d.xoff) * d.bpp, (x2 - x1) * d.bpp, 1, pGC->alu, pPriv->pm,
                      d.bpp, FALSE, FALSE);
        }
        src += PixmapBytePad(*pwidth, pDrawable->depth);
    }
}
