// 24-bit packed pixel conversions: a packed pixel is three bytes, low byte
// first; 32-bit pixels are whole words. Each conversion merges through the
// raster operation and plane mask; destination-invariant operations write
// rows without reading them, four packed pixels (three words) at a time.
#include <cstring>

#include "fb/fb24_32.h"
#include "gc.h"
#include "mi/mi.h"
#include "regionstr.h"

namespace {

// The merge words of an operation with the plane mask folded in; the top
// byte of a 32-bit pixel is always written.
struct Merge {
    FbBits ca1, cx1, ca2, cx2;
    Merge(int alu, FbBits pm)
    {
        pm = (pm & 0x00ffffff) | 0xff000000;
        const FbMergeRopRec &r = FbMergeRopBits[alu & 0xf];
        ca1 = r.ca1 & pm;
        cx1 = r.cx1 | ~pm;
        ca2 = r.ca2 & pm;
        cx2 = r.cx2 & pm;
    }
    bool destInvariant() const { return ca1 == 0 && cx1 == 0; }
    FbBits apply(FbBits s, FbBits d) const { return (d & ((s & ca1) ^ cx1)) ^ ((s & ca2) ^ cx2); }
};

inline FbBits get24(const uint8_t *p)
{
    return (FbBits)p[0] | (FbBits)p[1] << 8 | (FbBits)p[2] << 16;
}
inline void put24(uint8_t *p, FbBits v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
}
inline FbBits get32(const uint8_t *p)
{
    FbBits v;
    memcpy(&v, p, 4);
    return v;
}
inline void put32(uint8_t *p, FbBits v) { memcpy(p, &v, 4); }

// The first byte of a drawable pixel in the pixmap that holds it.
uint8_t *pixelAddress(const FbDrawableBits &d, int x, int y)
{
    return reinterpret_cast<uint8_t *>(d.bits) + (ptrdiff_t)(y + d.yoff) * d.stride * 4 +
           (ptrdiff_t)(x + d.xoff) * (d.bpp / 8);
}

}  // namespace

void fb24_32BltDown(uint8_t *srcLine, FbStride srcStride, int srcX, uint8_t *dstLine,
                    FbStride dstStride, int dstX, int width, int height, int alu, FbBits pm)
{
    const Merge m(alu, pm);
    for (; height-- > 0; srcLine += srcStride, dstLine += dstStride) {
        const uint8_t *src = srcLine + (ptrdiff_t)srcX * 4;
        uint8_t *dst = dstLine + (ptrdiff_t)dstX * 3;
        int w = width;
        if (!m.destInvariant()) {
            for (; w-- > 0; src += 4, dst += 3)
                put24(dst, m.apply(get32(src), get24(dst)));
            continue;
        }
        for (; w > 0 && ((uintptr_t)dst & 3); w--, src += 4, dst += 3)
            put24(dst, m.apply(get32(src), 0));
        // Four pixels into three words.
        for (; w >= 4; w -= 4, src += 16, dst += 12) {
            FbBits p0 = m.apply(get32(src), 0) & 0xffffff,
                   p1 = m.apply(get32(src + 4), 0) & 0xffffff;
            FbBits p2 = m.apply(get32(src + 8), 0) & 0xffffff,
                   p3 = m.apply(get32(src + 12), 0) & 0xffffff;
            put32(dst, p0 | p1 << 24);
            put32(dst + 4, p1 >> 8 | p2 << 16);
            put32(dst + 8, p2 >> 16 | p3 << 8);
        }
        for (; w > 0; w--, src += 4, dst += 3)
            put24(dst, m.apply(get32(src), 0));
    }
}

void fb24_32BltUp(uint8_t *srcLine, FbStride srcStride, int srcX, uint8_t *dstLine,
                  FbStride dstStride, int dstX, int width, int height, int alu, FbBits pm)
{
    const Merge m(alu, pm);
    for (; height-- > 0; srcLine += srcStride, dstLine += dstStride) {
        const uint8_t *src = srcLine + (ptrdiff_t)srcX * 3;
        uint8_t *dst = dstLine + (ptrdiff_t)dstX * 4;
        int w = width;
        if (!m.destInvariant()) {
            for (; w-- > 0; src += 3, dst += 4)
                put32(dst, m.apply(get24(src), get32(dst)));
            continue;
        }
        for (; w > 0 && ((uintptr_t)src & 3); w--, src += 3, dst += 4)
            put32(dst, m.apply(get24(src), 0));
        // Three words into four pixels.
        for (; w >= 4; w -= 4, src += 12, dst += 16) {
            FbBits s0 = get32(src), s1 = get32(src + 4), s2 = get32(src + 8);
            put32(dst, m.apply(s0 & 0xffffff, 0));
            put32(dst + 4, m.apply((s0 >> 24 | s1 << 8) & 0xffffff, 0));
            put32(dst + 8, m.apply((s1 >> 16 | s2 << 16) & 0xffffff, 0));
            put32(dst + 12, m.apply(s2 >> 8, 0));
        }
        for (; w > 0; w--, src += 3, dst += 4)
            put32(dst, m.apply(get24(src), 0));
    }
}

void fb24_32GetSpans(DrawablePtr pDrawable, int, DDXPointPtr ppt, int *pwidth, int nspans,
                     char *pchardstStart)
{
    FbDrawableBits d = fbGetDrawableBits(pDrawable);
    auto *dst = reinterpret_cast<uint8_t *>(pchardstStart);
    for (int i = 0; i < nspans; i++) {
        fb24_32BltUp(pixelAddress(d, ppt[i].x, ppt[i].y), 0, 0, dst, 0, 0, pwidth[i], 1, GXcopy,
                     ~(FbBits)0);
        dst += PixmapBytePad(pwidth[i], pDrawable->depth);
    }
}

void fb24_32SetSpans(DrawablePtr pDrawable, GCPtr pGC, char *src, DDXPointPtr ppt, int *pwidth,
                     int nspans, int)
{
    FbDrawableBits d = fbGetDrawableBits(pDrawable);
    FbGCPrivPtr pPriv = fbGetGCPrivate(pGC);
    RegionPtr pClip = pGC->pCompositeClip;
    auto *s = reinterpret_cast<uint8_t *>(src);
    for (int i = 0; i < nspans; i++) {
        int x1 = ppt[i].x, x2 = x1 + pwidth[i], y = ppt[i].y;
        int nbox = RegionNumRects(pClip);
        for (BoxPtr pbox = RegionRects(pClip); nbox--; pbox++) {
            if (y < pbox->y1 || y >= pbox->y2)
                continue;
            int l = x1 > pbox->x1 ? x1 : pbox->x1, r = x2 < pbox->x2 ? x2 : pbox->x2;
            if (l < r)
                fb24_32BltDown(s, 0, l - x1, pixelAddress(d, l, y), 0, 0, r - l, 1, pGC->alu,
                               pPriv->pm);
        }
        s += PixmapBytePad(pwidth[i], pDrawable->depth);
    }
}

void fb24_32PutZImage(DrawablePtr pDrawable, RegionPtr pClip, int alu, FbBits pm, int x, int y,
                      int width, int height, uint8_t *src, FbStride srcStride)
{
    FbDrawableBits d = fbGetDrawableBits(pDrawable);
    int nbox = RegionNumRects(pClip);
    for (BoxPtr pbox = RegionRects(pClip); nbox--; pbox++) {
        int x1 = x > pbox->x1 ? x : pbox->x1, x2 = x + width < pbox->x2 ? x + width : pbox->x2;
        int y1 = y > pbox->y1 ? y : pbox->y1, y2 = y + height < pbox->y2 ? y + height : pbox->y2;
        if (x1 >= x2 || y1 >= y2)
            continue;
        fb24_32BltDown(src + (ptrdiff_t)(y1 - y) * srcStride, srcStride, x1 - x,
                       pixelAddress(d, x1, y1), d.stride * 4, 0, x2 - x1, y2 - y1, alu, pm);
    }
}

void fb24_32GetImage(DrawablePtr pDrawable, int x, int y, int w, int h, unsigned int format,
                     unsigned long planeMask, char *d)
{
    if (format != ZPixmap) {
        fbGetImage(pDrawable, x, y, w, h, format, planeMask, d);
        return;
    }
    FbDrawableBits s = fbGetDrawableBits(pDrawable);
    FbBits pm = fbReplicatePixel(planeMask, 32);
    FbStride dstStride = PixmapBytePad(w, pDrawable->depth);
    if ((pm & 0xffffff) != 0xffffff)
        memset(d, 0, (size_t)dstStride * h);
    fb24_32BltUp(pixelAddress(s, x + pDrawable->x, y + pDrawable->y), s.stride * 4, 0,
                 reinterpret_cast<uint8_t *>(d), dstStride, 0, w, h, GXcopy, pm);
}

void fb24_32CopyMtoN(DrawablePtr pSrcDrawable, DrawablePtr pDstDrawable, GCPtr pGC, BoxPtr pbox,
                     int nbox, int dx, int dy, Bool, Bool, Pixel, void *)
{
    FbDrawableBits s = fbGetDrawableBits(pSrcDrawable), d = fbGetDrawableBits(pDstDrawable);
    FbGCPrivPtr pPriv = fbGetGCPrivate(pGC);
    for (; nbox--; pbox++) {
        uint8_t *src = pixelAddress(s, pbox->x1 + dx, pbox->y1 + dy);
        uint8_t *dst = pixelAddress(d, pbox->x1, pbox->y1);
        int w = pbox->x2 - pbox->x1, h = pbox->y2 - pbox->y1;
        if (s.bpp == 24)
            fb24_32BltUp(src, s.stride * 4, 0, dst, d.stride * 4, 0, w, h, pGC->alu, pPriv->pm);
        else
            fb24_32BltDown(src, s.stride * 4, 0, dst, d.stride * 4, 0, w, h, pGC->alu, pPriv->pm);
    }
}

PixmapPtr fb24_32ReformatTile(PixmapPtr pOldTile, int bitsPerPixel)
{
    // Made at the pixel size asked for: the depth's own format would give the
    // old tile's size again.
    ScreenPtr pScreen = pOldTile->drawable.pScreen;
    PixmapPtr pNewTile =
        fbCreatePixmapBpp(pScreen, pOldTile->drawable.width, pOldTile->drawable.height,
                          pOldTile->drawable.depth, bitsPerPixel, pOldTile->usage_hint);
    if (!pNewTile)
        return nullptr;
    FbDrawableBits s = fbGetDrawableBits(&pOldTile->drawable);
    FbDrawableBits d = fbGetDrawableBits(&pNewTile->drawable);
    auto *src = reinterpret_cast<uint8_t *>(s.bits), *dst = reinterpret_cast<uint8_t *>(d.bits);
    int w = pOldTile->drawable.width, h = pOldTile->drawable.height;
    if (s.bpp == 24)
        fb24_32BltUp(src, s.stride * 4, 0, dst, d.stride * 4, 0, w, h, GXcopy, ~(FbBits)0);
    else
        fb24_32BltDown(src, s.stride * 4, 0, dst, d.stride * 4, 0, w, h, GXcopy, ~(FbBits)0);
    return pNewTile;
}

Bool fb24_32CreateScreenResources(ScreenPtr pScreen)
{
    if (!miCreateScreenResources(pScreen))
        return FALSE;
    PixmapPtr pPixmap = fbGetScreenPixmap(pScreen);
    if (pPixmap) {
        pPixmap->drawable.bitsPerPixel = 24;
        pPixmap->devKind = ((pPixmap->drawable.width * 24 + 31) / 32) * 4;
    }
    return TRUE;
}

Bool fb24_32ModifyPixmapHeader(PixmapPtr pPixmap, int width, int height, int depth,
                               int bitsPerPixel, int devKind, void *pPixData)
{
    if (!pPixmap)
        return FALSE;
    int bpp = bitsPerPixel > 0 ? bitsPerPixel : pPixmap->drawable.bitsPerPixel;
    if (bpp == 24 && devKind < 0) {
        int w = width > 0 ? width : pPixmap->drawable.width;
        devKind = ((w * 24 + 31) / 32) * 4;
    }
    return miModifyPixmapHeader(pPixmap, width, height, depth, bitsPerPixel, devKind, pPixData);
}
