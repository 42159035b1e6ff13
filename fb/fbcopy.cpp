// CopyArea and CopyPlane: the copy procedures that move the pixels of each
// destination box for the machine-independent clipped copy (same-size
// pixels, one plane of a deep source, a bitmap expanded to pixels), and
// window moves.
#include <cstdlib>

#include <pixman.h>

#include "fb/fb.h"
#include "fb/fb24_32.h"
#include "mi/mi.h"
#include "regionstr.h"

void fbCopyNtoN(DrawablePtr pSrcDrawable, DrawablePtr pDstDrawable, GCPtr pGC, BoxPtr pbox,
                int nbox, int dx, int dy, Bool reverse, Bool upsidedown, Pixel, void *)
{
    int alu = pGC ? pGC->alu : GXcopy;
    FbBits pm = pGC ? fbGetGCPrivate(pGC)->pm : ~(FbBits)0;
    FbDrawableBits s = fbGetDrawableBits(pSrcDrawable);
    FbDrawableBits d = fbGetDrawableBits(pDstDrawable);
    // pixman's blit is only given copies between distinct buffers, where
    // its row order cannot matter.
    const bool pixmanOk = alu == GXcopy && pm == ~(FbBits)0 && !reverse && !upsidedown &&
                          s.bits != d.bits && s.bpp >= 8;
    for (; nbox--; pbox++) {
        int w = pbox->x2 - pbox->x1, h = pbox->y2 - pbox->y1;
        if (pixmanOk &&
            pixman_blt(s.bits, d.bits, s.stride, d.stride, s.bpp, d.bpp, pbox->x1 + dx + s.xoff,
                       pbox->y1 + dy + s.yoff, pbox->x1 + d.xoff, pbox->y1 + d.yoff, w, h))
            continue;
        fbBlt(s.bits + (ptrdiff_t)(pbox->y1 + dy + s.yoff) * s.stride, s.stride,
              (pbox->x1 + dx + s.xoff) * s.bpp, d.bits + (ptrdiff_t)(pbox->y1 + d.yoff) * d.stride,
              d.stride, (pbox->x1 + d.xoff) * d.bpp, w * d.bpp, h, alu, pm, d.bpp, reverse,
              upsidedown);
    }
}

void fbCopyNto1(DrawablePtr pSrcDrawable, DrawablePtr pDstDrawable, GCPtr pGC, BoxPtr pbox,
                int nbox, int dx, int dy, Bool, Bool, Pixel bitplane, void *)
{
    FbGCPrivPtr pPriv = fbGetGCPrivate(pGC);
    FbDrawableBits s = fbGetDrawableBits(pSrcDrawable);
    FbDrawableBits d = fbGetDrawableBits(pDstDrawable);
    for (; nbox--; pbox++) {
        int w = pbox->x2 - pbox->x1, h = pbox->y2 - pbox->y1;
        FbBits *src = s.bits + (ptrdiff_t)(pbox->y1 + dy + s.yoff) * s.stride;
        int srcX = (pbox->x1 + dx + s.xoff) * s.bpp;
        if (d.bpp == 1) {
            fbBltPlane(src, s.stride, srcX, s.bpp,
                       d.bits + (ptrdiff_t)(pbox->y1 + d.yoff) * d.stride, d.stride,
                       pbox->x1 + d.xoff, w * s.bpp, h, pPriv->and_, pPriv->xor_, pPriv->bgand,
                       pPriv->bgxor, bitplane);
            continue;
        }
        // The plane goes through a bitmap of the box, then is expanded.
        FbStride tmpStride = (w + FB_MASK) >> FB_SHIFT;
        auto *tmp = static_cast<FbStip *>(malloc((size_t)tmpStride * (size_t)h * sizeof(FbStip)));
        if (!tmp)
            return;
        fbBltPlane(src, s.stride, srcX, s.bpp, tmp, tmpStride, 0, w * s.bpp, h, 0, ~(FbStip)0, 0, 0,
                   bitplane);
        fbBltOne(tmp, tmpStride, 0, d.bits + (ptrdiff_t)(pbox->y1 + d.yoff) * d.stride, d.stride,
                 (pbox->x1 + d.xoff) * d.bpp, d.bpp, w * d.bpp, h, pPriv->and_, pPriv->xor_,
                 pPriv->bgand, pPriv->bgxor);
        free(tmp);
    }
}

void fbCopy1toN(DrawablePtr pSrcDrawable, DrawablePtr pDstDrawable, GCPtr pGC, BoxPtr pbox,
                int nbox, int dx, int dy, Bool reverse, Bool upsidedown, Pixel, void *)
{
    FbGCPrivPtr pPriv = fbGetGCPrivate(pGC);
    FbDrawableBits s = fbGetDrawableBits(pSrcDrawable);
    FbDrawableBits d = fbGetDrawableBits(pDstDrawable);
    for (; nbox--; pbox++) {
        int w = pbox->x2 - pbox->x1, h = pbox->y2 - pbox->y1;
        FbBits *src = s.bits + (ptrdiff_t)(pbox->y1 + dy + s.yoff) * s.stride;
        int srcX = (pbox->x1 + dx + s.xoff) * s.bpp;
        FbBits *dst = d.bits + (ptrdiff_t)(pbox->y1 + d.yoff) * d.stride;
        if (d.bpp == 1)
            fbBlt(src, s.stride, srcX, dst, d.stride, pbox->x1 + d.xoff, w, h,
                  fbStipple1Rop(pGC->alu, pGC->fgPixel, pGC->bgPixel, true), pPriv->pm, 1, reverse,
                  upsidedown);
        else
            fbBltOne(src, s.stride, srcX, dst, d.stride, (pbox->x1 + d.xoff) * d.bpp, d.bpp,
                     w * d.bpp, h, pPriv->and_, pPriv->xor_, pPriv->bgand, pPriv->bgxor);
    }
}

RegionPtr fbCopyArea(DrawablePtr pSrcDrawable, DrawablePtr pDstDrawable, GCPtr pGC, int xIn,
                     int yIn, int width, int height, int xOut, int yOut)
{
    // Pixels of different sizes (packed 24 against 32 bits) are converted.
    miCopyProc copy =
        pSrcDrawable->bitsPerPixel != pDstDrawable->bitsPerPixel ? fb24_32CopyMtoN : fbCopyNtoN;
    return miDoCopy(pSrcDrawable, pDstDrawable, pGC, xIn, yIn, width, height, xOut, yOut, copy, 0,
                    nullptr);
}

RegionPtr fbCopyPlane(DrawablePtr pSrcDrawable, DrawablePtr pDstDrawable, GCPtr pGC, int xIn,
                      int yIn, int width, int height, int xOut, int yOut, unsigned long bitplane)
{
    if (pSrcDrawable->bitsPerPixel > 1)
        return miDoCopy(pSrcDrawable, pDstDrawable, pGC, xIn, yIn, width, height, xOut, yOut,
                        fbCopyNto1, (Pixel)bitplane, nullptr);
    if (bitplane & 1)
        return miDoCopy(pSrcDrawable, pDstDrawable, pGC, xIn, yIn, width, height, xOut, yOut,
                        fbCopy1toN, (Pixel)bitplane, nullptr);
    return miHandleExposures(pSrcDrawable, pDstDrawable, pGC, xIn, yIn, width, height, xOut, yOut,
                             bitplane);
}

namespace {

void fbCopyWindowProc(DrawablePtr pSrcDrawable, DrawablePtr pDstDrawable, GCPtr, BoxPtr pbox,
                      int nbox, int dx, int dy, Bool reverse, Bool upsidedown, Pixel, void *)
{
    FbDrawableBits s = fbGetDrawableBits(pSrcDrawable);
    FbDrawableBits d = fbGetDrawableBits(pDstDrawable);
    for (; nbox--; pbox++)
        fbBlt(s.bits + (ptrdiff_t)(pbox->y1 + dy + s.yoff) * s.stride, s.stride,
              (pbox->x1 + dx + s.xoff) * s.bpp, d.bits + (ptrdiff_t)(pbox->y1 + d.yoff) * d.stride,
              d.stride, (pbox->x1 + d.xoff) * d.bpp, (pbox->x2 - pbox->x1) * d.bpp,
              pbox->y2 - pbox->y1, GXcopy, ~(FbBits)0, d.bpp, reverse, upsidedown);
}

}  // namespace

void fbCopyWindow(WindowPtr pWin, DDXPointRec ptOldOrg, RegionPtr prgnSrc)
{
    PixmapPtr pPixmap = fbGetWindowPixmap(pWin);
    DrawablePtr pDrawable = &pPixmap->drawable;
    int dx = ptOldOrg.x - pWin->drawable.x;
    int dy = ptOldOrg.y - pWin->drawable.y;
    RegionTranslate(prgnSrc, -dx, -dy);
    RegionRec rgnDst;
    RegionNull(&rgnDst);
    RegionIntersect(&rgnDst, &pWin->borderClip, prgnSrc);
    if (pPixmap->screen_x || pPixmap->screen_y)
        RegionTranslate(&rgnDst, -pPixmap->screen_x, -pPixmap->screen_y);
    miCopyRegion(pDrawable, pDrawable, nullptr, &rgnDst, dx, dy, fbCopyWindowProc, 0, nullptr);
    RegionUninit(&rgnDst);
}
