// GC clipping: the generic GC functions that keep a GC's client clip as a
// region, and the composite clip that combines a drawable's visible area
// with the client clip at the clip origin.
#include "gcstruct.h"
#include "mi/mi.h"
#include "pixmapstr.h"
#include "regionstr.h"
#include "scrnintstr.h"
#include "window.h"
#include "windowstr.h"

void miChangeGC(GCPtr, unsigned long) {}

void miCopyGC(GCPtr, unsigned long, GCPtr) {}

void miDestroyGC(GCPtr pGC)
{
    if (pGC->pRotatedPixmap)
        pGC->pScreen->DestroyPixmap(pGC->pRotatedPixmap);
    pGC->pRotatedPixmap = nullptr;
    if (pGC->freeCompClip)
        RegionDestroy(pGC->pCompositeClip);
    pGC->pCompositeClip = nullptr;
    pGC->freeCompClip = FALSE;
}

void miDestroyClip(GCPtr pGC)
{
    if (pGC->clientClip)
        RegionDestroy(static_cast<RegionPtr>(pGC->clientClip));
    pGC->clientClip = nullptr;
    pGC->clientClipType = CLIPTYPE_NONE;
}

void miChangeClip(GCPtr pGC, int type, void *pvalue, int nrects)
{
    pGC->funcs->DestroyClip(pGC);
    if (type == CLIPTYPE_PIXMAP) {
        auto pPixmap = static_cast<PixmapPtr>(pvalue);
        pGC->clientClip = pGC->pScreen->BitmapToRegion(pPixmap);
        pGC->pScreen->DestroyPixmap(pPixmap);
    } else if (type == CLIPTYPE_REGION) {
        pGC->clientClip = pvalue;
    } else if (type != CLIPTYPE_NONE) {
        pGC->clientClip = RegionFromRects(nrects, static_cast<xRectangle *>(pvalue), type);
        free(pvalue);
    }
    pGC->clientClipType =
        (type != CLIPTYPE_NONE && pGC->clientClip) ? CLIPTYPE_REGION : CLIPTYPE_NONE;
    pGC->stateChanges |= GCClipMask;
}

void miCopyClip(GCPtr pgcDst, GCPtr pgcSrc)
{
    if (pgcSrc->clientClip) {
        RegionPtr prgnNew = RegionCreate(nullptr, 1);
        RegionCopy(prgnNew, static_cast<RegionPtr>(pgcSrc->clientClip));
        pgcDst->funcs->ChangeClip(pgcDst, CLIPTYPE_REGION, prgnNew, 0);
    } else {
        pgcDst->funcs->ChangeClip(pgcDst, CLIPTYPE_NONE, nullptr, 0);
    }
}

void miComputeCompositeClip(GCPtr pGC, DrawablePtr pDrawable)
{
    auto clientClip = static_cast<RegionPtr>(pGC->clientClip);
    if (pDrawable->type == DRAWABLE_WINDOW) {
        auto pWin = reinterpret_cast<WindowPtr>(pDrawable);
        Bool freeTmpClip;
        RegionPtr pregWin;
        if (pGC->subWindowMode == IncludeInferiors) {
            pregWin = NotClippedByChildren(pWin);
            freeTmpClip = TRUE;
        } else {
            pregWin = &pWin->clipList;
            freeTmpClip = FALSE;
        }
        Bool freeCompClip = pGC->freeCompClip;

        if (!clientClip) {
            // ClipByChildren borrows the window's clip list and sees its
            // every later change.
            if (freeCompClip)
                RegionDestroy(pGC->pCompositeClip);
            pGC->pCompositeClip = pregWin;
            pGC->freeCompClip = freeTmpClip;
        } else {
            RegionTranslate(clientClip, pDrawable->x + pGC->clipOrg.x,
                            pDrawable->y + pGC->clipOrg.y);
            if (freeCompClip) {
                RegionIntersect(pGC->pCompositeClip, pregWin, clientClip);
                if (freeTmpClip)
                    RegionDestroy(pregWin);
            } else if (freeTmpClip) {
                RegionIntersect(pregWin, pregWin, clientClip);
                pGC->pCompositeClip = pregWin;
            } else {
                pGC->pCompositeClip = RegionCreate(nullptr, 0);
                RegionIntersect(pGC->pCompositeClip, pregWin, clientClip);
            }
            pGC->freeCompClip = TRUE;
            RegionTranslate(clientClip, -(pDrawable->x + pGC->clipOrg.x),
                            -(pDrawable->y + pGC->clipOrg.y));
        }
        return;
    }

    BoxRec pixbounds;
    pixbounds.x1 = pDrawable->x;
    pixbounds.y1 = pDrawable->y;
    pixbounds.x2 = (short)(pDrawable->x + pDrawable->width);
    pixbounds.y2 = (short)(pDrawable->y + pDrawable->height);
    if (pGC->freeCompClip) {
        RegionReset(pGC->pCompositeClip, &pixbounds);
    } else {
        pGC->freeCompClip = TRUE;
        pGC->pCompositeClip = RegionCreate(&pixbounds, 1);
    }
    if (clientClip) {
        if (pDrawable->x || pDrawable->y) {
            RegionTranslate(clientClip, pDrawable->x + pGC->clipOrg.x,
                            pDrawable->y + pGC->clipOrg.y);
            RegionIntersect(pGC->pCompositeClip, pGC->pCompositeClip, clientClip);
            RegionTranslate(clientClip, -(pDrawable->x + pGC->clipOrg.x),
                            -(pDrawable->y + pGC->clipOrg.y));
        } else {
            RegionTranslate(pGC->pCompositeClip, -pGC->clipOrg.x, -pGC->clipOrg.y);
            RegionIntersect(pGC->pCompositeClip, pGC->pCompositeClip, clientClip);
            RegionTranslate(pGC->pCompositeClip, pGC->clipOrg.x, pGC->clipOrg.y);
        }
    }
}
