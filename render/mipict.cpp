// The generic picture layer: client clips and composite clips, the region a
// composite changes, glyph runs through a temporary mask, solid rectangles
// through core fills, triangle strips and fans, and colour conversion.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>

#include "dixstruct.h"
#include "gc.h"
#include "mi/mifillcost.h"
#include "mi/migetimage.h"
#include "mipict.h"
#include "pixmap.h"
#include "window.h"

Bool miPictureInit(ScreenPtr pScreen, PictFormatPtr formats, int nformats)
{
    if (!PictureInit(pScreen, formats, nformats))
        return FALSE;
    PictureScreenPtr ps = GetPictureScreen(pScreen);
    ps->CreatePicture = miCreatePicture;
    ps->DestroyPicture = miDestroyPicture;
    ps->ChangePictureClip = miChangePictureClip;
    ps->DestroyPictureClip = miDestroyPictureClip;
    ps->ChangePicture = miChangePicture;
    ps->ValidatePicture = miValidatePicture;
    ps->InitIndexed = miInitIndexed;
    ps->CloseIndexed = miCloseIndexed;
    ps->UpdateIndexed = miUpdateIndexed;
    ps->ChangePictureTransform = miChangePictureTransform;
    ps->ChangePictureFilter = miChangePictureFilter;
    ps->RealizeGlyph = miRealizeGlyph;
    ps->UnrealizeGlyph = miUnrealizeGlyph;
    ps->Composite = nullptr;
    ps->Glyphs = miGlyphs;
    ps->CompositeRects = miCompositeRects;
    ps->Trapezoids = nullptr;
    ps->Triangles = nullptr;
    ps->RasterizeTrapezoid = nullptr;
    ps->AddTraps = nullptr;
    ps->AddTriangles = nullptr;
    ps->TriStrip = miTriStrip;
    ps->TriFan = miTriFan;
    return TRUE;
}

int miCreatePicture(PicturePtr) { return Success; }

void miDestroyPicture(PicturePtr pPicture)
{
    if (pPicture->freeCompClip && pPicture->pCompositeClip)
        RegionDestroy(pPicture->pCompositeClip);
    pPicture->pCompositeClip = nullptr;
    pPicture->freeCompClip = FALSE;
}

void miDestroyPictureClip(PicturePtr pPicture)
{
    switch (pPicture->clientClipType) {
    case CT_NONE:
        return;
    case CT_PIXMAP: {
        auto *pPixmap = static_cast<PixmapPtr>(static_cast<void *>(pPicture->clientClip));
        pPixmap->drawable.pScreen->DestroyPixmap(pPixmap);
        break;
    }
    default:
        RegionDestroy(pPicture->clientClip);
        break;
    }
    pPicture->clientClip = nullptr;
    pPicture->clientClipType = CT_NONE;
}

int miChangePictureClip(PicturePtr pPicture, int type, void *value, int n)
{
    ScreenPtr pScreen = pPicture->pDrawable->pScreen;
    PictureScreenPtr ps = GetPictureScreen(pScreen);
    RegionPtr clip = nullptr;
    switch (type) {
    case CT_PIXMAP: {
        auto *pPixmap = static_cast<PixmapPtr>(value);
        clip = pScreen->BitmapToRegion(pPixmap);
        // The reference the caller took is dropped either way.
        pScreen->DestroyPixmap(pPixmap);
        if (!clip)
            return BadAlloc;
        type = CT_REGION;
        break;
    }
    case CT_REGION:
        clip = static_cast<RegionPtr>(value);
        break;
    case CT_NONE:
        break;
    default:
        clip = RegionFromRects(n, static_cast<xRectangle *>(value), type);
        free(value);
        if (!clip)
            return BadAlloc;
        type = CT_REGION;
        break;
    }
    ps->DestroyPictureClip(pPicture);
    pPicture->clientClip = clip;
    pPicture->clientClipType = (unsigned)type;
    pPicture->stateChanges |= CPClipMask;
    return Success;
}

void miChangePicture(PicturePtr, Mask) {}

void miValidatePicture(PicturePtr pPicture, Mask mask)
{
    DrawablePtr pDrawable = pPicture->pDrawable;
    if (!(mask & (CPClipXOrigin | CPClipYOrigin | CPClipMask | CPSubwindowMode)) &&
        (pPicture->serialNumber & ~PICT_CHANGE_BIT) == pDrawable->serialNumber)
        return;

    if (pDrawable->type == DRAWABLE_WINDOW) {
        auto *pWin = reinterpret_cast<WindowPtr>(pDrawable);
        RegionPtr pregWin;
        Bool freeTmpClip;
        if (pPicture->subWindowMode == IncludeInferiors) {
            pregWin = NotClippedByChildren(pWin);
            freeTmpClip = TRUE;
        } else {
            pregWin = &pWin->clipList;
            freeTmpClip = FALSE;
        }
        if (!pregWin) {
            // No memory: draw nothing rather than through a stale clip.
            pregWin = RegionCreate(nullptr, 0);
            freeTmpClip = TRUE;
        }
        Bool freeCompClip = pPicture->freeCompClip;
        if (pPicture->clientClipType == CT_NONE) {
            if (freeCompClip && pPicture->pCompositeClip)
                RegionDestroy(pPicture->pCompositeClip);
            pPicture->pCompositeClip = pregWin;
            pPicture->freeCompClip = freeTmpClip;
        } else {
            int dx = pDrawable->x + pPicture->clipOrigin.x;
            int dy = pDrawable->y + pPicture->clipOrigin.y;
            RegionTranslate(pPicture->clientClip, dx, dy);
            if (freeCompClip && pPicture->pCompositeClip) {
                RegionIntersect(pPicture->pCompositeClip, pregWin, pPicture->clientClip);
                if (freeTmpClip)
                    RegionDestroy(pregWin);
            } else if (freeTmpClip) {
                RegionIntersect(pregWin, pregWin, pPicture->clientClip);
                pPicture->pCompositeClip = pregWin;
            } else {
                pPicture->pCompositeClip = RegionCreate(nullptr, 0);
                if (pPicture->pCompositeClip)
                    RegionIntersect(pPicture->pCompositeClip, pregWin, pPicture->clientClip);
            }
            pPicture->freeCompClip = pPicture->pCompositeClip != nullptr;
            RegionTranslate(pPicture->clientClip, -dx, -dy);
        }
    } else {
        BoxRec box = {pDrawable->x, pDrawable->y, (short)(pDrawable->x + pDrawable->width),
                      (short)(pDrawable->y + pDrawable->height)};
        if (pPicture->freeCompClip && pPicture->pCompositeClip) {
            RegionReset(pPicture->pCompositeClip, &box);
        } else {
            pPicture->pCompositeClip = RegionCreate(&box, 1);
            pPicture->freeCompClip = pPicture->pCompositeClip != nullptr;
        }
        if (pPicture->pCompositeClip && pPicture->clientClipType == CT_REGION) {
            if (pDrawable->x || pDrawable->y) {
                int dx = pDrawable->x + pPicture->clipOrigin.x;
                int dy = pDrawable->y + pPicture->clipOrigin.y;
                RegionTranslate(pPicture->clientClip, dx, dy);
                RegionIntersect(pPicture->pCompositeClip, pPicture->pCompositeClip,
                                pPicture->clientClip);
                RegionTranslate(pPicture->clientClip, -dx, -dy);
            } else {
                RegionTranslate(pPicture->pCompositeClip, -pPicture->clipOrigin.x,
                                -pPicture->clipOrigin.y);
                RegionIntersect(pPicture->pCompositeClip, pPicture->pCompositeClip,
                                pPicture->clientClip);
                RegionTranslate(pPicture->pCompositeClip, pPicture->clipOrigin.x,
                                pPicture->clipOrigin.y);
            }
        }
    }
}

int miChangePictureTransform(PicturePtr, PictTransform *) { return Success; }
int miChangePictureFilter(PicturePtr, int, xFixed *, int) { return Success; }

void miCompositeSourceValidate(PicturePtr pPicture)
{
    for (PicturePtr p : {pPicture, pPicture->alphaMap}) {
        if (!p || !p->pDrawable)
            continue;
        ScreenPtr pScreen = p->pDrawable->pScreen;
        if (pScreen->SourceValidate)
            pScreen->SourceValidate(p->pDrawable, 0, 0, p->pDrawable->width, p->pDrawable->height,
                                    p->subWindowMode);
    }
}

namespace {

short Bound(int v) { return (short)std::clamp(v, -32768, 32767); }

// Clips against a composite clip moved by (dx, dy); FALSE when nothing is
// left.
Bool ClipPictureReg(RegionPtr pRegion, RegionPtr pClip, int dx, int dy)
{
    if (!pClip)
        return FALSE;
    if (RegionNumRects(pRegion) == 1 && RegionNumRects(pClip) == 1) {
        BoxPtr r = RegionRects(pRegion);
        BoxPtr c = RegionRects(pClip);
        int v;
        if (r->x1 < (v = c->x1 + dx))
            r->x1 = Bound(v);
        if (r->x2 > (v = c->x2 + dx))
            r->x2 = Bound(v);
        if (r->y1 < (v = c->y1 + dy))
            r->y1 = Bound(v);
        if (r->y2 > (v = c->y2 + dy))
            r->y2 = Bound(v);
        if (r->x1 >= r->x2 || r->y1 >= r->y2) {
            RegionEmpty(pRegion);
            return FALSE;
        }
        return TRUE;
    }
    if (!RegionNotEmpty(pClip))
        return FALSE;
    if (dx || dy)
        RegionTranslate(pRegion, -dx, -dy);
    if (!RegionIntersect(pRegion, pRegion, pClip))
        return FALSE;
    if (dx || dy)
        RegionTranslate(pRegion, dx, dy);
    return RegionNotEmpty(pRegion);
}

// Clips against a picture's client clip; fails only when the intersection
// cannot be computed.
Bool ClipPictureSrc(RegionPtr pRegion, PicturePtr pPicture, int dx, int dy)
{
    if (pPicture->clientClipType != CT_REGION || !pPicture->clientClip)
        return TRUE;
    int ox = dx + pPicture->clipOrigin.x, oy = dy + pPicture->clipOrigin.y;
    RegionTranslate(pPicture->clientClip, ox, oy);
    Bool result = RegionIntersect(pRegion, pRegion, pPicture->clientClip);
    RegionTranslate(pPicture->clientClip, -ox, -oy);
    return result;
}

}  // namespace

Bool miComputeCompositeRegion(RegionPtr pRegion, PicturePtr pSrc, PicturePtr pMask, PicturePtr pDst,
                              INT16 xSrc, INT16 ySrc, INT16 xMask, INT16 yMask, INT16 xDst,
                              INT16 yDst, CARD16 width, CARD16 height)
{
    BoxRec box = {xDst, yDst, (short)std::min(xDst + (int)width, 32767),
                  (short)std::min(yDst + (int)height, 32767)};
    if (box.x1 >= box.x2 || box.y1 >= box.y2) {
        RegionNull(pRegion);
        return FALSE;
    }
    RegionInit(pRegion, &box, 1);
    auto fail = [&]() {
        RegionUninit(pRegion);
        RegionNull(pRegion);
        return FALSE;
    };
    if (!ClipPictureReg(pRegion, pDst->pCompositeClip, 0, 0))
        return fail();
    if (pDst->alphaMap && !ClipPictureReg(pRegion, pDst->alphaMap->pCompositeClip,
                                          -pDst->alphaOrigin.x, -pDst->alphaOrigin.y))
        return fail();
    if (!ClipPictureSrc(pRegion, pSrc, xDst - xSrc, yDst - ySrc))
        return fail();
    if (pSrc->alphaMap &&
        !ClipPictureSrc(pRegion, pSrc->alphaMap, xDst - xSrc + pSrc->alphaOrigin.x,
                        yDst - ySrc + pSrc->alphaOrigin.y))
        return fail();
    if (pMask) {
        if (!ClipPictureSrc(pRegion, pMask, xDst - xMask, yDst - yMask))
            return fail();
        if (pMask->alphaMap &&
            !ClipPictureSrc(pRegion, pMask->alphaMap, xDst - xMask + pMask->alphaOrigin.x,
                            yDst - yMask + pMask->alphaOrigin.y))
            return fail();
    }
    miCompositeSourceValidate(pSrc);
    if (pMask)
        miCompositeSourceValidate(pMask);
    return TRUE;
}

Bool miRealizeGlyph(ScreenPtr, GlyphPtr) { return TRUE; }
void miUnrealizeGlyph(ScreenPtr, GlyphPtr) {}

void miGlyphs(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat, INT16 xSrc,
              INT16 ySrc, int nlist, GlyphListPtr list, GlyphPtr *glyphs)
{
    if (nlist <= 0)
        return;
    // The clip bounds what is drawn below (the entry point has validated the
    // picture already; a direct caller may not have).
    ValidatePicture(pDst);
    if (!pDst->pCompositeClip || !RegionNotEmpty(pDst->pCompositeClip))
        return;
    ScreenPtr pScreen = pDst->pDrawable->pScreen;
    INT16 xDst = list->xOff, yDst = list->yOff;
    PixmapPtr pMaskPixmap = nullptr;
    PicturePtr pMask = nullptr;

    // What the run can change: the destination's composite clip, in picture
    // coordinates. Pens and glyph boxes are 64-bit (65,540 advances of 32767
    // pass INT_MAX); only boxes cut to the clip are narrowed.
    struct Box64 {
        int64_t x1, y1, x2, y2;
    };
    const BoxRec *c = RegionExtents(pDst->pCompositeClip);
    Box64 target = {c->x1 - pDst->pDrawable->x, c->y1 - pDst->pDrawable->y,
                    c->x2 - pDst->pDrawable->x, c->y2 - pDst->pDrawable->y};
    auto glyphBox = [](int64_t px, int64_t py, GlyphPtr glyph) {
        return Box64{px - glyph->info.x, py - glyph->info.y, px - glyph->info.x + glyph->info.width,
                     py - glyph->info.y + glyph->info.height};
    };

    if (maskFormat) {
        Box64 extents = {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
        int64_t px = 0, py = 0;
        int g = 0;
        for (int l = 0; l < nlist; l++) {
            px += list[l].xOff;
            py += list[l].yOff;
            for (int n = 0; n < list[l].len; n++, g++) {
                GlyphPtr glyph = glyphs[g];
                const Box64 b = glyphBox(px, py, glyph);
                if (b.x2 > b.x1 && b.y2 > b.y1) {
                    extents.x1 = std::min(extents.x1, b.x1);
                    extents.y1 = std::min(extents.y1, b.y1);
                    extents.x2 = std::max(extents.x2, b.x2);
                    extents.y2 = std::max(extents.y2, b.y2);
                }
                px += glyph->info.xOff;
                py += glyph->info.yOff;
            }
        }
        target = {std::max(target.x1, extents.x1), std::max(target.y1, extents.y1),
                  std::min(target.x2, extents.x2), std::min(target.y2, extents.y2)};
        if (target.x2 <= target.x1 || target.y2 <= target.y1)
            return;
        const int width = (int)(target.x2 - target.x1), height = (int)(target.y2 - target.y1);
        pMaskPixmap = pScreen->CreatePixmap(pScreen, width, height, maskFormat->depth,
                                            CREATE_PIXMAP_USAGE_SCRATCH);
        if (!pMaskPixmap)
            return;
        CARD32 componentAlpha =
            PICT_FORMAT_A(maskFormat->format) != 0 && PICT_FORMAT_RGB(maskFormat->format) != 0;
        int error;
        pMask = CreatePicture(0, &pMaskPixmap->drawable, maskFormat, CPComponentAlpha,
                              &componentAlpha, serverClient, &error);
        if (!pMask) {
            pScreen->DestroyPixmap(pMaskPixmap);
            return;
        }
        GCPtr pGC = GetScratchGC(pMaskPixmap->drawable.depth, pScreen);
        if (!pGC) {
            FreePicture(pMask, 0);
            pScreen->DestroyPixmap(pMaskPixmap);
            return;
        }
        ChangeGCVal zero;
        zero.val = 0;
        ChangeGC(nullptr, pGC, GCForeground, &zero);
        ValidateGC(&pMaskPixmap->drawable, pGC);
        xRectangle rect = {0, 0, (CARD16)width, (CARD16)height};
        pGC->ops->PolyFillRect(&pMaskPixmap->drawable, pGC, 1, &rect);
        FreeScratchGC(pGC);
    }

    // Each glyph is drawn only where it meets the target, so every position
    // handed on lies inside the clip. The source's positions are computed
    // in 64 bits and moved inside 16 bits where they read the same pixels
    // (a pixmap's picture coordinates are its image's).
    const bool srcPixmap = pSrc->pDrawable && pSrc->pDrawable->type == DRAWABLE_PIXMAP;
    const int64_t srcWidth = srcPixmap ? pSrc->pDrawable->width : 0;
    const int64_t srcHeight = srcPixmap ? pSrc->pDrawable->height : 0;
    auto sourceAt = [&](int64_t x1, int64_t y1, int64_t width, int64_t height, INT16 *sx,
                        INT16 *sy) {
        int px, py;
        GlyphSourcePosition(pSrc, xSrc + x1 - xDst, width, srcWidth, &px);
        GlyphSourcePosition(pSrc, ySrc + y1 - yDst, height, srcHeight, &py);
        *sx = (INT16)px;
        *sy = (INT16)py;
    };
    int64_t x = 0, y = 0;
    int g = 0;
    for (int l = 0; l < nlist; l++) {
        x += list[l].xOff;
        y += list[l].yOff;
        for (int n = 0; n < list[l].len; n++, g++) {
            GlyphPtr glyph = glyphs[g];
            PicturePtr pPicture = GetGlyphPicture(glyph, pScreen);
            const Box64 b = glyphBox(x, y, glyph);
            const Box64 i = {std::max(b.x1, target.x1), std::max(b.y1, target.y1),
                             std::min(b.x2, target.x2), std::min(b.y2, target.y2)};
            if (pPicture && i.x1 < i.x2 && i.y1 < i.y2) {
                const INT16 gx = (INT16)(i.x1 - b.x1), gy = (INT16)(i.y1 - b.y1);
                const CARD16 w = (CARD16)(i.x2 - i.x1), h = (CARD16)(i.y2 - i.y1);
                if (pMask)
                    CompositePicture(PictOpAdd, pPicture, nullptr, pMask, gx, gy, 0, 0,
                                     (INT16)(i.x1 - target.x1), (INT16)(i.y1 - target.y1), w, h);
                else {
                    INT16 sx, sy;
                    sourceAt(i.x1, i.y1, w, h, &sx, &sy);
                    CompositePicture(op, pSrc, pPicture, pDst, sx, sy, gx, gy, (INT16)i.x1,
                                     (INT16)i.y1, w, h);
                }
            }
            x += glyph->info.xOff;
            y += glyph->info.yOff;
        }
    }

    if (pMask) {
        INT16 sx, sy;
        sourceAt(target.x1, target.y1, target.x2 - target.x1, target.y2 - target.y1, &sx, &sy);
        CompositePicture(op, pSrc, pMask, pDst, sx, sy, 0, 0, (INT16)target.x1, (INT16)target.y1,
                         (CARD16)(target.x2 - target.x1), (CARD16)(target.y2 - target.y1));
        FreePicture(pMask, 0);
        pScreen->DestroyPixmap(pMaskPixmap);
    }
}

namespace {

// Fills rectangles of P with a pixel through a core GC, clipped by C's
// client clip; the rectangles are moved by (-ox, -oy) for the fill.
void DirectFill(PicturePtr P, PicturePtr C, int ox, int oy, xRenderColor *color, int nRect,
                xRectangle *rects)
{
    CARD32 pixel;
    miRenderColorToPixel(P->pFormat, color, &pixel);
    ScreenPtr pScreen = P->pDrawable->pScreen;
    GCPtr pGC = GetScratchGC(P->pDrawable->depth, pScreen);
    if (!pGC)
        return;
    ChangeGCVal vals[3];
    vals[0].val = GXcopy;
    vals[1].val = pixel;
    vals[2].val = P->subWindowMode;
    ChangeGC(nullptr, pGC, GCFunction | GCForeground | GCSubwindowMode, vals);
    if (C->clientClipType == CT_REGION && C->clientClip) {
        RegionPtr clip = RegionCreate(nullptr, 0);
        if (clip && RegionCopy(clip, C->clientClip)) {
            pGC->funcs->ChangeClip(pGC, CLIPTYPE_REGION, clip, 0);
            ChangeGCVal org[2];
            org[0].val = (CARD32)(INT32)(P->clipOrigin.x - ox);
            org[1].val = (CARD32)(INT32)(P->clipOrigin.y - oy);
            ChangeGC(nullptr, pGC, GCClipXOrigin | GCClipYOrigin, org);
        } else if (clip) {
            RegionDestroy(clip);
        }
    }
    ValidateGC(P->pDrawable, pGC);
    if (ox || oy)
        for (int i = 0; i < nRect; i++) {
            rects[i].x = (INT16)(rects[i].x - ox);
            rects[i].y = (INT16)(rects[i].y - oy);
        }
    // Overlapping fills of one colour become their union, drawn once.
    miPolyFillRectBounded(P->pDrawable, pGC, nRect, rects);
    if (ox || oy)
        for (int i = 0; i < nRect; i++) {
            rects[i].x = (INT16)(rects[i].x + ox);
            rects[i].y = (INT16)(rects[i].y + oy);
        }
    FreeScratchGC(pGC);
}

}  // namespace

void miCompositeRects(CARD8 op, PicturePtr pDst, xRenderColor *color, int nRect, xRectangle *rects)
{
    ScreenPtr pScreen = pDst->pDrawable->pScreen;
    xRenderColor c = *color;
    if (c.alpha == 0xffff && op == PictOpOver)
        op = PictOpSrc;
    if (op == PictOpClear)
        c.red = c.green = c.blue = c.alpha = 0;
    if (op == PictOpSrc || op == PictOpClear) {
        DirectFill(pDst, pDst, 0, 0, &c, nRect, rects);
        if (pDst->alphaMap && pDst->alphaMap->pDrawable)
            DirectFill(pDst->alphaMap, pDst, pDst->alphaOrigin.x, pDst->alphaOrigin.y, &c, nRect,
                       rects);
        return;
    }
    PictFormatPtr rgbaFormat = PictureMatchFormat(pScreen, 32, PICT_a8r8g8b8);
    if (!rgbaFormat)
        return;
    PixmapPtr pPixmap =
        pScreen->CreatePixmap(pScreen, 1, 1, rgbaFormat->depth, CREATE_PIXMAP_USAGE_SCRATCH);
    if (!pPixmap)
        return;
    GCPtr pGC = GetScratchGC(rgbaFormat->depth, pScreen);
    if (!pGC) {
        pScreen->DestroyPixmap(pPixmap);
        return;
    }
    CARD32 pixel;
    miRenderColorToPixel(rgbaFormat, &c, &pixel);
    ChangeGCVal vals[2];
    vals[0].val = GXcopy;
    vals[1].val = pixel;
    ChangeGC(nullptr, pGC, GCFunction | GCForeground, vals);
    ValidateGC(&pPixmap->drawable, pGC);
    xRectangle one = {0, 0, 1, 1};
    pGC->ops->PolyFillRect(&pPixmap->drawable, pGC, 1, &one);
    XID repeat = xTrue;
    int error;
    PicturePtr pSrc =
        CreatePicture(0, &pPixmap->drawable, rgbaFormat, CPRepeat, &repeat, serverClient, &error);
    if (pSrc) {
        for (int i = 0; i < nRect; i++)
            CompositePicture(op, pSrc, nullptr, pDst, 0, 0, 0, 0, rects[i].x, rects[i].y,
                             rects[i].width, rects[i].height);
        FreePicture(pSrc, 0);
    }
    FreeScratchGC(pGC);
    pScreen->DestroyPixmap(pPixmap);
}

namespace {

void TrianglesFrom(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat, INT16 xSrc,
                   INT16 ySrc, int npoints, xPointFixed *points, bool fan)
{
    if (npoints < 3)
        return;
    int ntri = npoints - 2;
    auto *tris = static_cast<xTriangle *>(malloc((size_t)ntri * sizeof(xTriangle)));
    if (!tris)
        return;
    for (int i = 0; i < ntri; i++) {
        tris[i].p1 = fan ? points[0] : points[i];
        tris[i].p2 = points[i + 1];
        tris[i].p3 = points[i + 2];
    }
    CompositeTriangles(op, pSrc, pDst, maskFormat, xSrc, ySrc, ntri, tris);
    free(tris);
}

}  // namespace

void miTriStrip(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat, INT16 xSrc,
                INT16 ySrc, int npoints, xPointFixed *points)
{
    TrianglesFrom(op, pSrc, pDst, maskFormat, xSrc, ySrc, npoints, points, false);
}

void miTriFan(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat, INT16 xSrc,
              INT16 ySrc, int npoints, xPointFixed *points)
{
    TrianglesFrom(op, pSrc, pDst, maskFormat, xSrc, ySrc, npoints, points, true);
}

void miRenderColorToPixel(PictFormatPtr format, xRenderColor *color, CARD32 *pixel)
{
    if (format->type == PictTypeDirect) {
        const DirectFormatRec &d = format->direct;
        auto channel = [](CARD16 value, CARD16 mask, CARD16 shift) -> CARD32 {
            if (!mask)
                return 0;
            int bits = std::popcount(mask);
            return ((CARD32)value >> (16 - bits)) << shift;
        };
        *pixel =
            channel(color->red, d.redMask, d.red) | channel(color->green, d.greenMask, d.green) |
            channel(color->blue, d.blueMask, d.blue) | channel(color->alpha, d.alphaMask, d.alpha);
        return;
    }
    auto *pIndexed = static_cast<miIndexedPtr>(format->index.devPrivate);
    if (!pIndexed) {
        *pixel = 0;
        return;
    }
    if (pIndexed->color) {
        *pixel =
            pIndexed
                ->ent[(color->red >> 11) << 10 | (color->green >> 11) << 5 | (color->blue >> 11)];
    } else {
        *pixel = pIndexed->ent[((color->red >> 8) * 153 + (color->green >> 8) * 301 +
                                (color->blue >> 8) * 58) >>
                               2];
    }
}

void miRenderPixelToColor(PictFormatPtr format, CARD32 pixel, xRenderColor *color)
{
    if (format->type == PictTypeDirect) {
        const DirectFormatRec &d = format->direct;
        auto widen = [pixel](CARD16 shift, CARD16 mask) -> CARD16 {
            if (!mask)
                return 0;
            CARD32 v = (pixel >> shift) & mask;
            int bits = std::popcount(mask);
            while (bits < 16) {
                v |= v << bits;
                bits <<= 1;
            }
            return (CARD16)(v >> (bits - 16));
        };
        color->red = widen(d.red, d.redMask);
        color->green = widen(d.green, d.greenMask);
        color->blue = widen(d.blue, d.blueMask);
        color->alpha = widen(d.alpha, d.alphaMask);
        return;
    }
    auto *pIndexed = static_cast<miIndexedPtr>(format->index.devPrivate);
    CARD32 rgba = pIndexed ? pIndexed->rgba[pixel & 0xff] : 0;
    color->red = (CARD16)(((rgba >> 16) & 0xff) * 257);
    color->green = (CARD16)(((rgba >> 8) & 0xff) * 257);
    color->blue = (CARD16)((rgba & 0xff) * 257);
    color->alpha = 0xffff;
}

Bool miIsSolidAlpha(PicturePtr pSrc)
{
    if (!pSrc->pDrawable || PICT_FORMAT_TYPE(pSrc->format) != PICT_TYPE_A || !pSrc->repeat ||
        pSrc->pDrawable->width != 1 || pSrc->pDrawable->height != 1)
        return FALSE;
    unsigned char line[4] = {0, 0, 0, 0};
    // A window picture's pixel may lie outside the pixmap that holds it.
    miGetImageInsidePixmap(pSrc->pDrawable, 0, 0, 1, 1, ZPixmap, ~0ul, (char *)line);
    switch (pSrc->pDrawable->bitsPerPixel) {
    case 1:
        return line[0] == 0x01 || line[0] == 0x80;
    case 4:
        return line[0] == 0x0f || line[0] == 0xf0;
    case 8:
        return line[0] == 0xff;
    default:
        return FALSE;
    }
}
