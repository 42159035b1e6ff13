// Glyph blits: PolyGlyphBlt (glyphs in the GC's fill and function) and
// ImageGlyphBlt (a background box, then the glyphs as GXcopy), and the
// glyph writers, one routine per pixel size, that store a solid pixel
// under a glyph's set bits four pixels at a time. Glyphs that are wider
// than a stipple word or not wholly inside the clip take the generic
// bitmap paths.
#include <cstring>

#include "dixfont.h"
#include "fbglyph.h"
#include "regionstr.h"

namespace {

// Stores of one group of four pixels: pattern bit k is pixel k. The widest
// aligned stores are used (the group starts on a 4-pixel boundary of a
// 32-bit aligned row).
template <typename Pixel>
void StoreGroup(Pixel *d, unsigned pattern, FbBits fg);

// Pixels k and k + 1 of a group: both set go out as one store of twice the
// width, one set as a store of one pixel.
template <typename Pixel, typename Pair>
void StorePairs(Pixel *d, unsigned pattern, FbBits fg)
{
    for (int pair = 0; pair < 4; pair += 2) {
        unsigned two = (pattern >> pair) & 3;
        if (two == 3)
            *reinterpret_cast<Pair *>(d + pair) = (Pair)fg;
        else if (two == 1)
            d[pair] = (Pixel)fg;
        else if (two == 2)
            d[pair + 1] = (Pixel)fg;
    }
}

template <>
void StoreGroup<uint8_t>(uint8_t *d, unsigned pattern, FbBits fg)
{
    if (pattern == 0xf)
        *reinterpret_cast<uint32_t *>(d) = (uint32_t)fg;
    else
        StorePairs<uint8_t, uint16_t>(d, pattern, fg);
}

template <>
void StoreGroup<uint16_t>(uint16_t *d, unsigned pattern, FbBits fg)
{
    StorePairs<uint16_t, uint32_t>(d, pattern, fg);
}

template <>
void StoreGroup<uint32_t>(uint32_t *d, unsigned pattern, FbBits fg)
{
    for (int k = 0; k < 4; k++)
        if (pattern & (1u << k))
            d[k] = (uint32_t)fg;
}

template <typename Pixel>
void GlyphRows(FbBits *dstBits, FbStride dstStride, FbStip *stipple, FbBits fg, int x, int height)
{
    // The first group takes the 4 - x % 4 leftmost bits, moved up to the
    // pixel they start at; each further group the next four.
    const int first = 4 - (x & 3);
    Pixel *line = reinterpret_cast<Pixel *>(dstBits) + (x & ~3);
    const ptrdiff_t step = (ptrdiff_t)dstStride * (ptrdiff_t)(sizeof(FbBits) / sizeof(Pixel));
    for (; height > 0; height--, line += step) {
        FbStip bits = *stipple++;
        Pixel *dst = line;
        for (int n = first; bits; n = 4, dst += 4) {
            StoreGroup<Pixel>(dst, (bits & ((1u << n) - 1)) << (4 - n), fg);
            bits >>= n;
        }
    }
}

using GlyphWriter = void (*)(FbBits *, FbStride, int, FbStip *, FbBits, int, int);

GlyphWriter WriterFor(int bpp)
{
    switch (bpp) {
    case 8:
        return fbGlyph8;
    case 16:
        return fbGlyph16;
    case 32:
        return fbGlyph32;
    default:
        return nullptr;
    }
}

// Rows of a glyph's bits, in stipple units.
FbStride GlyphStride(int width) { return (width + FB_MASK) >> FB_SHIFT; }

}  // namespace

void fbGlyph8(FbBits *dstBits, FbStride dstStride, int, FbStip *stipple, FbBits fg, int x,
              int height)
{
    GlyphRows<uint8_t>(dstBits, dstStride, stipple, fg, x, height);
}

void fbGlyph16(FbBits *dstBits, FbStride dstStride, int, FbStip *stipple, FbBits fg, int x,
               int height)
{
    GlyphRows<uint16_t>(dstBits, dstStride, stipple, fg, x, height);
}

void fbGlyph32(FbBits *dstBits, FbStride dstStride, int, FbStip *stipple, FbBits fg, int x,
               int height)
{
    GlyphRows<uint32_t>(dstBits, dstStride, stipple, fg, x, height);
}

Bool fbGlyphIn(RegionPtr region, int x, int y, int width, int height)
{
    BoxPtr ext = RegionExtents(region);
    if (x < ext->x1 || x + width > ext->x2 || y < ext->y1 || y + height > ext->y2)
        return FALSE;
    BoxRec box = {(short)x, (short)y, (short)(x + width), (short)(y + height)};
    return RegionContainsRect(region, &box) == PIXMAN_REGION_IN;
}

void fbPolyGlyphBlt(DrawablePtr pDrawable, GCPtr pGC, int x, int y, unsigned int nglyph,
                    CharInfoPtr *ppci, void *)
{
    FbGCPrivPtr pPriv = fbGetGCPrivate(pGC);
    GlyphWriter glyph = nullptr;
    FbDrawableBits d = {};
    // The writer stores a pixel that does not depend on the destination.
    if (pGC->fillStyle == FillSolid && pPriv->and_ == 0) {
        d = fbGetDrawableBits(pDrawable);
        glyph = WriterFor(d.bpp);
    }
    x += pDrawable->x;
    y += pDrawable->y;
    while (nglyph--) {
        CharInfoPtr pci = *ppci++;
        auto *bits = reinterpret_cast<FbStip *>(pci->bits);
        int gWidth = GLYPHWIDTHPIXELS(pci);
        int gHeight = GLYPHHEIGHTPIXELS(pci);
        if (gWidth > 0 && gHeight > 0) {
            int gx = x + pci->metrics.leftSideBearing;
            int gy = y - pci->metrics.ascent;
            if (glyph && gWidth <= FB_UNIT &&
                fbGlyphIn(pGC->pCompositeClip, gx, gy, gWidth, gHeight))
                glyph(d.bits + (ptrdiff_t)(gy + d.yoff) * d.stride, d.stride, d.bpp, bits,
                      pPriv->xor_, gx + d.xoff, gHeight);
            else
                fbPushImage(pDrawable, pGC, bits, GlyphStride(gWidth), 0, gx, gy, gWidth, gHeight);
        }
        x += pci->metrics.characterWidth;
    }
}

void fbImageGlyphBlt(DrawablePtr pDrawable, GCPtr pGC, int x, int y, unsigned int nglyph,
                     CharInfoPtr *ppciInit, void *)
{
    FbGCPrivPtr pPriv = fbGetGCPrivate(pGC);
    GlyphWriter glyph = nullptr;
    FbDrawableBits d = {};
    if (pPriv->and_ == 0) {
        d = fbGetDrawableBits(pDrawable);
        glyph = WriterFor(d.bpp);
    }
    x += pDrawable->x;
    y += pDrawable->y;

    Bool opaque;
    FontPtr pFont = pGC->font;
    if (pFont->info.terminalFont && !glyph) {
        // Every glyph fills its cell: the glyphs themselves paint the box.
        opaque = TRUE;
    } else {
        int widthBack = 0;
        for (unsigned i = 0; i < nglyph; i++)
            widthBack += ppciInit[i]->metrics.characterWidth;
        int xBack = x;
        if (widthBack < 0) {
            xBack += widthBack;
            widthBack = -widthBack;
        }
        int yBack = y - pFont->info.fontAscent;
        int heightBack = pFont->info.fontAscent + pFont->info.fontDescent;
        fbSolidBoxClipped(pDrawable, pGC->pCompositeClip, xBack, yBack, xBack + widthBack,
                          yBack + heightBack, fbAnd(GXcopy, pPriv->bg, pPriv->pm),
                          fbXor(GXcopy, pPriv->bg, pPriv->pm));
        opaque = FALSE;
    }

    for (CharInfoPtr *ppci = ppciInit; nglyph--;) {
        CharInfoPtr pci = *ppci++;
        auto *bits = reinterpret_cast<FbStip *>(pci->bits);
        int gWidth = GLYPHWIDTHPIXELS(pci);
        int gHeight = GLYPHHEIGHTPIXELS(pci);
        if (gWidth > 0 && gHeight > 0) {
            int gx = x + pci->metrics.leftSideBearing;
            int gy = y - pci->metrics.ascent;
            if (glyph && gWidth <= FB_UNIT &&
                fbGlyphIn(pGC->pCompositeClip, gx, gy, gWidth, gHeight))
                glyph(d.bits + (ptrdiff_t)(gy + d.yoff) * d.stride, d.stride, d.bpp, bits,
                      pPriv->fg, gx + d.xoff, gHeight);
            else
                fbPutXYImage(pDrawable, pGC->pCompositeClip, pPriv->fg, pPriv->bg, pPriv->pm,
                             GXcopy, opaque, gx, gy, gWidth, gHeight, bits, GlyphStride(gWidth), 0);
        }
        x += pci->metrics.characterWidth;
    }
}
