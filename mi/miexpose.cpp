// Exposures: painting exposed window areas and telling clients about them
// (Expose), the destination areas a copy could not fill (GraphicsExpose or
// NoExpose), and the window painting these use.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include <X11/Xproto.h>

#include "mi/mi.h"

#include "dixstruct.h"
#include "gc.h"
#include "gcstruct.h"
#include "input.h"
#include "opaque.h"
#include "os.h"
#include "regionstr.h"
#include "scrnintstr.h"
#include "windowstr.h"

namespace {

// Regions with more boxes are reported (and painted) as their extents.
constexpr int RECTLIMIT = 25;

}  // namespace

void miSendExposures(WindowPtr pWin, RegionPtr pRgn, int dx, int dy)
{
    int numRects = RegionNumRects(pRgn);
    BoxPtr pBox = RegionRects(pRgn);
    auto *pEvents = static_cast<xEvent *>(calloc(numRects, sizeof(xEvent)));
    if (!pEvents)
        return;
    for (int i = 0; i < numRects; i++, pBox++) {
        xEvent *pe = &pEvents[i];
        pe->u.u.type = Expose;
        pe->u.expose.window = pWin->drawable.id;
        pe->u.expose.x = (CARD16)(pBox->x1 - dx);
        pe->u.expose.y = (CARD16)(pBox->y1 - dy);
        pe->u.expose.width = (CARD16)(pBox->x2 - pBox->x1);
        pe->u.expose.height = (CARD16)(pBox->y2 - pBox->y1);
        pe->u.expose.count = (CARD16)(numRects - 1 - i);
    }
    // With XINERAMA the events of other screens' copies would be moved to
    // screen 0's copy; that layer does not run here, so they go as they are.
    DeliverEvents(pWin, pEvents, numRects, nullptr);
    free(pEvents);
}

void miWindowExposures(WindowPtr pWin, RegionPtr prgn, RegionPtr other_exposed)
{
    if ((!prgn || RegionNil(prgn)) && !other_exposed)
        return;

    bool interested = wAllEventMasks(pWin) & ExposureMask;
    RegionPtr exposures = prgn;
    if (other_exposed) {
        if (prgn)
            RegionUnion(other_exposed, prgn, other_exposed);
        exposures = other_exposed;
    }

    RegionRec expRec;
    bool usedLocal = false;
    if (interested && exposures && RegionNumRects(exposures) > RECTLIMIT) {
        // One event for the bounding box instead of many small ones.
        BoxRec box = *RegionExtents(exposures);
        if (exposures == prgn) {
            exposures = &expRec;
            RegionInit(exposures, &box, 1);
            usedLocal = true;
            RegionReset(prgn, &box);
        } else {
            RegionReset(exposures, &box);
            if (prgn)
                RegionUnion(prgn, prgn, exposures);
        }
        // Painting does not clip.
        if (prgn)
            RegionIntersect(prgn, prgn, &pWin->clipList);
    }
    if (prgn && !RegionNil(prgn))
        miPaintWindow(pWin, prgn, PW_BACKGROUND);
    if (interested && exposures && !RegionNil(exposures))
        miSendExposures(pWin, exposures, pWin->drawable.x, pWin->drawable.y);
    if (usedLocal)
        RegionUninit(exposures);
    if (prgn)
        RegionEmpty(prgn);
}

void miSendGraphicsExpose(ClientPtr client, RegionPtr pRgn, XID drawable, int major, int minor)
{
    if (pRgn && !RegionNil(pRgn)) {
        int numRects = RegionNumRects(pRgn);
        BoxPtr pBox = RegionRects(pRgn);
        auto *pEvents = static_cast<xEvent *>(calloc(numRects, sizeof(xEvent)));
        if (!pEvents)
            return;
        for (int i = 0; i < numRects; i++, pBox++) {
            xEvent *pe = &pEvents[i];
            pe->u.u.type = GraphicsExpose;
            pe->u.graphicsExposure.drawable = drawable;
            pe->u.graphicsExposure.x = (CARD16)pBox->x1;
            pe->u.graphicsExposure.y = (CARD16)pBox->y1;
            pe->u.graphicsExposure.width = (CARD16)(pBox->x2 - pBox->x1);
            pe->u.graphicsExposure.height = (CARD16)(pBox->y2 - pBox->y1);
            pe->u.graphicsExposure.count = (CARD16)(numRects - 1 - i);
            pe->u.graphicsExposure.majorEvent = (CARD8)major;
            pe->u.graphicsExposure.minorEvent = (CARD16)minor;
        }
        TryClientEvents(client, nullptr, pEvents, numRects, 0, 0, nullptr);
        free(pEvents);
    } else {
        xEvent event{};
        event.u.u.type = NoExpose;
        event.u.noExposure.drawable = drawable;
        event.u.noExposure.majorEvent = (CARD8)major;
        event.u.noExposure.minorEvent = (CARD16)minor;
        WriteEventsToClient(client, 1, &event);
    }
}

RegionPtr miHandleExposures(DrawablePtr pSrcDrawable, DrawablePtr pDstDrawable, GCPtr pGC, int srcx,
                            int srcy, int width, int height, int dstx, int dsty, unsigned long)
{
    // Sources here keep no backing storage.
    if (!pGC->graphicsExposures && pDstDrawable->type == DRAWABLE_PIXMAP)
        return nullptr;

    // A source or destination box may reach past 16-bit coordinates
    // (srcx + width up to 98302): it is kept in int, and only its part in
    // the 16-bit range, where every clip lies, becomes a region. Beyond that
    // range nothing is visible, so no box reaching there is wholly inside.
    auto fits = [](int x1, int y1, int x2, int y2) {
        return x1 >= SHRT_MIN && y1 >= SHRT_MIN && x2 <= SHRT_MAX && y2 <= SHRT_MAX;
    };
    auto clamped = [](int x1, int y1, int x2, int y2) {
        auto c = [](int v) {
            return (short)(v < SHRT_MIN ? SHRT_MIN : v > SHRT_MAX ? SHRT_MAX : v);
        };
        return BoxRec{c(x1), c(y1), c(x2), c(y2)};
    };
    const bool srcFits = fits(srcx, srcy, srcx + width, srcy + height);
    BoxRec srcBox = clamped(srcx, srcy, srcx + width, srcy + height);

    RegionPtr prgnSrcClip = nullptr;
    if (pSrcDrawable->type != DRAWABLE_PIXMAP) {
        auto pSrcWin = reinterpret_cast<WindowPtr>(pSrcDrawable);
        const int tx = srcx + pSrcWin->drawable.x, ty = srcy + pSrcWin->drawable.y;
        const bool tFits = fits(tx, ty, tx + width, ty + height);
        BoxRec TsrcBox = clamped(tx, ty, tx + width, ty + height);
        if (pGC->subWindowMode == IncludeInferiors) {
            prgnSrcClip = NotClippedByChildren(pSrcWin);
            if (tFits && RegionContainsRect(prgnSrcClip, &TsrcBox) == PIXMAN_REGION_IN) {
                RegionDestroy(prgnSrcClip);
                return nullptr;
            }
        } else {
            if (tFits && RegionContainsRect(&pSrcWin->clipList, &TsrcBox) == PIXMAN_REGION_IN)
                return nullptr;
            prgnSrcClip = RegionCreate(nullptr, 0);
            RegionCopy(prgnSrcClip, &pSrcWin->clipList);
        }
        RegionTranslate(prgnSrcClip, -pSrcDrawable->x, -pSrcDrawable->y);
    } else {
        BoxRec box = {0, 0, (short)pSrcDrawable->width, (short)pSrcDrawable->height};
        if (srcx >= 0 && srcy >= 0 && srcx + width <= box.x2 && srcy + height <= box.y2)
            return nullptr;
        prgnSrcClip = RegionCreate(&box, 1);
    }

    RegionPtr prgnDstClip;
    if (pDstDrawable == pSrcDrawable) {
        prgnDstClip = RegionCreate(nullptr, 0);
        RegionCopy(prgnDstClip, prgnSrcClip);
    } else if (pDstDrawable->type != DRAWABLE_PIXMAP) {
        auto pDstWin = reinterpret_cast<WindowPtr>(pDstDrawable);
        if (pGC->subWindowMode == IncludeInferiors) {
            prgnDstClip = NotClippedByChildren(pDstWin);
        } else {
            prgnDstClip = RegionCreate(nullptr, 0);
            RegionCopy(prgnDstClip, &pDstWin->clipList);
        }
        RegionTranslate(prgnDstClip, -pDstDrawable->x, -pDstDrawable->y);
    } else {
        BoxRec box = {0, 0, (short)pDstDrawable->width, (short)pDstDrawable->height};
        prgnDstClip = RegionCreate(&box, 1);
    }

    // The exposures are worked out where they land: the destination box
    // less the source clip moved there (a move clips what leaves the range).
    RegionRec rgnExposed;
    BoxRec dstBox = clamped(dstx, dsty, dstx + width, dsty + height);
    RegionInit(&rgnExposed, &dstBox, 1);
    RegionTranslate(prgnSrcClip, dstx - srcx, dsty - srcy);
    RegionSubtract(&rgnExposed, &rgnExposed, prgnSrcClip);
    RegionIntersect(&rgnExposed, &rgnExposed, prgnDstClip);
    if (pGC->clientClipType == CLIPTYPE_REGION && pGC->clientClip) {
        auto clip = static_cast<RegionPtr>(pGC->clientClip);
        if (pGC->clipOrg.x || pGC->clipOrg.y)
            RegionTranslate(&rgnExposed, -pGC->clipOrg.x, -pGC->clipOrg.y);
        RegionIntersect(&rgnExposed, &rgnExposed, clip);
        if (pGC->clipOrg.x || pGC->clipOrg.y)
            RegionTranslate(&rgnExposed, pGC->clipOrg.x, pGC->clipOrg.y);
    }

    bool extents = pGC->graphicsExposures && RegionNumRects(&rgnExposed) > RECTLIMIT &&
                   pDstDrawable->type != DRAWABLE_PIXMAP;
    if (extents && pSrcDrawable->type == DRAWABLE_WINDOW) {
        // Compacting would expose what the source's shape hides.
        auto pSrcWin = reinterpret_cast<WindowPtr>(pSrcDrawable);
        RegionPtr shape = wClipShape(pSrcWin) ? wClipShape(pSrcWin) : wBoundingShape(pSrcWin);
        if (shape && (!srcFits || RegionContainsRect(shape, &srcBox) != PIXMAN_REGION_IN))
            extents = false;
    }
    if (extents) {
        BoxRec box = *RegionExtents(&rgnExposed);
        RegionReset(&rgnExposed, &box);
    }

    if (pDstDrawable->type != DRAWABLE_PIXMAP) {
        auto pDstWin = reinterpret_cast<WindowPtr>(pDstDrawable);
        if (pDstWin->backgroundState != None_BG) {
            BoxRec expBox = *RegionExtents(&rgnExposed);
            RegionTranslate(&rgnExposed, pDstDrawable->x, pDstDrawable->y);
            if (extents)
                RegionIntersect(&rgnExposed, &rgnExposed, &pDstWin->clipList);
            miPaintWindow(pDstWin, &rgnExposed, PW_BACKGROUND);
            if (extents)
                RegionReset(&rgnExposed, &expBox);
            else
                RegionTranslate(&rgnExposed, -pDstDrawable->x, -pDstDrawable->y);
        }
    }

    RegionDestroy(prgnDstClip);
    RegionDestroy(prgnSrcClip);

    if (pGC->graphicsExposures) {
        RegionPtr exposed = RegionCreate(nullptr, 0);
        RegionCopy(exposed, &rgnExposed);
        RegionUninit(&rgnExposed);
        return exposed;
    }
    RegionUninit(&rgnExposed);
    return nullptr;
}

void miPaintWindow(WindowPtr pWin, RegionPtr prgn, int what)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    DrawablePtr drawable;
    int draw_x_off, draw_y_off, tile_x_off, tile_y_off;
    bool solid;
    PixUnion fill;

    if (what == PW_BACKGROUND) {
        WindowPtr pBgWin = pWin;
        while (pBgWin->backgroundState == ParentRelative_BG)
            pBgWin = pBgWin->parent;
        if (pBgWin->inhibitBGPaint || pBgWin->backgroundState == None_BG)
            return;
        drawable = &pWin->drawable;
        draw_x_off = pWin->drawable.x;
        draw_y_off = pWin->drawable.y;
        // A parent-relative background keeps the owner's tile origin.
        tile_x_off = pBgWin->drawable.x - pWin->drawable.x;
        tile_y_off = pBgWin->drawable.y - pWin->drawable.y;
        fill = pBgWin->background;
        solid = pBgWin->backgroundState == BackgroundPixel;
    } else {
        if (!pScreen->GetWindowPixmap)
            return;
        PixmapPtr pixmap = pScreen->GetWindowPixmap(pWin);
        drawable = &pixmap->drawable;
        draw_x_off = pixmap->screen_x;
        draw_y_off = pixmap->screen_y;
        // A border tile shares the background's origin: the window's inside,
        // or for a parent-relative background that of the ancestor whose
        // background shows through.
        WindowPtr pOrgWin = pWin;
        while (pOrgWin->backgroundState == ParentRelative_BG && pOrgWin->parent)
            pOrgWin = pOrgWin->parent;
        tile_x_off = pOrgWin->drawable.x - draw_x_off;
        tile_y_off = pOrgWin->drawable.y - draw_y_off;
        fill = pWin->border;
        solid = pWin->borderIsPixel;
    }

    ChangeGCVal gcval[5];
    BITS32 gcmask;
    gcval[0].val = GXcopy;
    if (solid) {
        gcval[1].val = (CARD32)fill.pixel;
        gcval[2].val = FillSolid;
        gcmask = GCFunction | GCForeground | GCFillStyle;
    } else {
        gcval[1].val = FillTiled;
        gcval[2].ptr = fill.pixmap;
        gcval[3].val = (CARD32)tile_x_off;
        gcval[4].val = (CARD32)tile_y_off;
        gcmask = GCFunction | GCFillStyle | GCTile | GCTileStipXOrigin | GCTileStipYOrigin;
    }

    // A redirected window's background lands in its own pixmap; only the
    // part of the region inside that pixmap is painted, whatever the
    // window's position did to the clip.
    RegionRec inPixmap;
    RegionNull(&inPixmap);
    if (what == PW_BACKGROUND && pScreen->GetWindowPixmap) {
        PixmapPtr pixmap = pScreen->GetWindowPixmap(pWin);
        if (pixmap && (!pScreen->GetScreenPixmap || pixmap != pScreen->GetScreenPixmap(pScreen))) {
            int x1 = pixmap->screen_x, y1 = pixmap->screen_y;
            int x2 = std::min(x1 + (int)pixmap->drawable.width, (int)INT16_MAX);
            int y2 = std::min(y1 + (int)pixmap->drawable.height, (int)INT16_MAX);
            BoxRec box = {(short)x1, (short)y1, (short)x2, (short)y2};
            RegionReset(&inPixmap, &box);
            RegionIntersect(&inPixmap, &inPixmap, prgn);
            prgn = &inPixmap;
        }
    }

    int numRects = RegionNumRects(prgn);
    auto *prect = static_cast<xRectangle *>(malloc(numRects * sizeof(xRectangle)));
    GCPtr pGC = prect ? GetScratchGC(drawable->depth, drawable->pScreen) : nullptr;
    if (!pGC) {
        free(prect);
        RegionUninit(&inPixmap);
        return;
    }
    ChangeGC(nullptr, pGC, gcmask, gcval);
    ValidateGC(drawable, pGC);

    BoxPtr pbox = RegionRects(prgn);
    for (int i = 0; i < numRects; i++, pbox++) {
        prect[i].x = (INT16)(pbox->x1 - draw_x_off);
        prect[i].y = (INT16)(pbox->y1 - draw_y_off);
        prect[i].width = (CARD16)(pbox->x2 - pbox->x1);
        prect[i].height = (CARD16)(pbox->y2 - pbox->y1);
    }
    pGC->ops->PolyFillRect(drawable, pGC, numRects, prect);
    free(prect);
    FreeScratchGC(pGC);
    RegionUninit(&inPixmap);
}

void miClearDrawable(DrawablePtr pDraw, GCPtr pGC)
{
    ChangeGCVal fg, bg;
    fg.val = (CARD32)pGC->fgPixel;
    bg.val = (CARD32)pGC->bgPixel;
    ChangeGC(nullptr, pGC, GCForeground, &bg);
    ValidateGC(pDraw, pGC);
    xRectangle rect = {0, 0, pDraw->width, pDraw->height};
    pGC->ops->PolyFillRect(pDraw, pGC, 1, &rect);
    ChangeGC(nullptr, pGC, GCForeground, &fg);
    ValidateGC(pDraw, pGC);
}
