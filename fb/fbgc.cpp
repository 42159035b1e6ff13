// The renderer's pixel model and GCs: the raster-operation reduction table,
// pixel replication, drawable resolution, the GC operation and function
// tables every GC gets, and validation, which folds function, pixels and
// plane mask into and/xor masks for the drawable's pixel size.
#include "fb/fb.h"
#include "fb/fb24_32.h"
#include "gc.h"
#include "mi/mi.h"

namespace {
constexpr FbBits O = 0, I = ~(FbBits)0;
}  // namespace

const FbMergeRopRec FbMergeRopBits[16] = {
    {O, O, O, O},  // clear
    {I, O, O, O},  // and
    {I, O, I, O},  // andReverse
    {O, O, I, O},  // copy
    {I, I, O, O},  // andInverted
    {O, I, O, O},  // noop
    {O, I, I, O},  // xor
    {I, I, I, O},  // or
    {I, I, I, I},  // nor
    {O, I, I, I},  // equiv
    {O, I, O, I},  // invert
    {I, I, O, I},  // orReverse
    {O, O, I, I},  // copyInverted
    {I, O, I, I},  // orInverted
    {I, O, O, I},  // nand
    {O, O, O, I},  // set
};

FbBits fbReplicatePixel(Pixel p, int bpp)
{
    FbBits b = p;
    b &= FbFullMask(bpp);
    while (bpp < FB_UNIT) {
        b |= b << bpp;
        bpp <<= 1;
    }
    return b;
}

FbDrawableBits fbGetDrawableBits(DrawablePtr pDrawable)
{
    PixmapPtr pPixmap;
    FbDrawableBits r;
    if (pDrawable->type == DRAWABLE_PIXMAP) {
        pPixmap = reinterpret_cast<PixmapPtr>(pDrawable);
        r.xoff = r.yoff = 0;
    } else {
        pPixmap = fbGetWindowPixmap(reinterpret_cast<WindowPtr>(pDrawable));
        r.xoff = -pPixmap->screen_x;
        r.yoff = -pPixmap->screen_y;
    }
    r.bits = static_cast<FbBits *>(pPixmap->devPrivate.ptr);
    r.stride = pPixmap->devKind / (int)sizeof(FbBits);
    r.bpp = pPixmap->drawable.bitsPerPixel;
    return r;
}

const GCOps fbGCOps = {
    fbFillSpans,   fbSetSpans,     fbPutImage,      fbCopyArea,      fbCopyPlane,
    fbPolyPoint,   fbPolyLine,     fbPolySegment,   miPolyRectangle, fbPolyArc,
    miFillPolygon, fbPolyFillRect, miPolyFillArc,   miPolyText8,     miPolyText16,
    miImageText8,  miImageText16,  fbImageGlyphBlt, fbPolyGlyphBlt,  fbPushPixels,
};

const GCFuncs fbGCFuncs = {
    fbValidateGC, miChangeGC, miCopyGC, miDestroyGC, miChangeClip, miDestroyClip, miCopyClip,
};

Bool fbCreateGC(GCPtr pGC)
{
    pGC->ops = &fbGCOps;
    pGC->funcs = &fbGCFuncs;
    pGC->miTranslate = 1;
    pGC->fExpose = 1;
    fbGetGCPrivate(pGC)->bpp = (unsigned char)BitsPerPixel(pGC->depth);
    return TRUE;
}

namespace {

bool PowerOfTwo(int n) { return n > 0 && !(n & (n - 1)); }

}  // namespace

void fbValidateGC(GCPtr pGC, unsigned long changes, DrawablePtr pDrawable)
{
    FbGCPrivPtr pPriv = fbGetGCPrivate(pGC);

    if ((changes & (GCClipXOrigin | GCClipYOrigin | GCClipMask | GCSubwindowMode)) ||
        pDrawable->serialNumber != (pGC->serialNumber & ~GC_CHANGE_SERIAL_BIT))
        miComputeCompositeClip(pGC, pDrawable);

    const int bpp = pDrawable->bitsPerPixel;
    if (pPriv->bpp != bpp) {
        pPriv->bpp = (unsigned char)bpp;
        changes |= GCStipple | GCForeground | GCBackground | GCPlaneMask;
        if (pGC->pRotatedPixmap ||
            (!pGC->tileIsPixel && pGC->tile.pixmap && pGC->tile.pixmap->drawable.bitsPerPixel != bpp))
            changes |= GCTile;
    }

    if ((changes & GCTile) && pGC->pRotatedPixmap) {
        pGC->pScreen->DestroyPixmap(pGC->pRotatedPixmap);
        pGC->pRotatedPixmap = nullptr;
    }
    if ((changes & GCTile) && !pGC->tileIsPixel && pGC->tile.pixmap) {
        PixmapPtr pTile = pGC->tile.pixmap;
        // A tile of another pixel size (packed 24 against 32 bits) is drawn
        // from a converted copy.
        if (pTile->drawable.bitsPerPixel != bpp) {
            pGC->pRotatedPixmap = fb24_32ReformatTile(pTile, bpp);
            pTile = pGC->pRotatedPixmap;
        }
        if (pTile) {
            int w = pTile->drawable.width * bpp;
            if (PowerOfTwo(w) && w <= FB_UNIT)
                fbPadPixmap(pTile);
        }
    }
    if (changes & GCStipple) {
        pPriv->evenStipple = FALSE;
        if (PixmapPtr pStipple = pGC->stipple) {
            int width = pStipple->drawable.width;
            int wb = width * bpp;
            if (wb <= FB_UNIT) {
                if (PowerOfTwo(width) && PowerOfTwo(bpp) && wb == FB_UNIT)
                    pPriv->evenStipple = TRUE;
                if (wb < FB_UNIT)
                    fbPadPixmap(pStipple);
            }
        }
    }
    if (changes & (GCFunction | GCPlaneMask | GCForeground | GCBackground)) {
        FbBits mask = FbFullMask(bpp);
        FbBits depthMask = FbFullMask(pDrawable->depth);
        FbBits fg = (FbBits)pGC->fgPixel & mask;
        FbBits bg = (FbBits)pGC->bgPixel & mask;
        FbBits pm = ((FbBits)pGC->planemask & depthMask) == depthMask
                        ? mask
                        : (FbBits)pGC->planemask & mask;
        if (bpp < FB_UNIT) {
            fg = fbReplicatePixel(fg, bpp);
            bg = fbReplicatePixel(bg, bpp);
            pm = fbReplicatePixel(pm, bpp);
        }
        pPriv->fg = fg;
        pPriv->bg = bg;
        pPriv->pm = pm;
        pPriv->and_ = fbAnd(pGC->alu, fg, pm);
        pPriv->xor_ = fbXor(pGC->alu, fg, pm);
        pPriv->bgand = fbAnd(pGC->alu, bg, pm);
        pPriv->bgxor = fbXor(pGC->alu, bg, pm);
    }
    if (changes & GCDashList) {
        unsigned int len = 0;
        for (int i = 0; i < pGC->numInDashList; i++)
            len += pGC->dash[i];
        pPriv->dashLength = len;
    }
}
