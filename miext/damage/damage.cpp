// The damage layer: trackers on windows and pixmaps, their lists, the report
// levels and the routine that appends a changed region to every tracker of
// a drawable's storage; and the wrappers around the screen operations and
// every GC function and operation, each of which works out a box covering
// what the drawing can change before calling the real operation.
#include "damagestr.h"

// The font library's headers are C and name a field "private"; its list of
// the old library's server callbacks is left out.
#define _FONTPROTO_H
#define private fpePrivate
extern "C" {
#include <X11/fonts/fontstruct.h>
#include <X11/fonts/libxfont2.h>
}
#undef private

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "dixfont.h"
#include "pixmapstr.h"
#include "window.h"
#include "windowstr.h"

DevPrivateKeyRec damageScrPrivateKeyRec;
DevPrivateKeyRec damageGCPrivateKeyRec;
DevPrivateKeyRec damagePixPrivateKeyRec;
DevPrivateKeyRec damageWinPrivateKeyRec;

namespace {

DamageScrPrivPtr scrPriv(ScreenPtr pScreen)
{
    return static_cast<DamageScrPrivPtr>(
        dixGetPrivate(&pScreen->devPrivates, &damageScrPrivateKeyRec));
}

DamageGCPrivPtr gcPriv(GCPtr pGC)
{
    return static_cast<DamageGCPrivPtr>(
        dixGetPrivateAddr(&pGC->devPrivates, &damageGCPrivateKeyRec));
}

DamagePtr *pixmapDamageRef(PixmapPtr pPixmap)
{
    return reinterpret_cast<DamagePtr *>(
        dixGetPrivateAddr(&pPixmap->devPrivates, &damagePixPrivateKeyRec));
}

DamagePtr *windowDamageRef(WindowPtr pWin)
{
    return reinterpret_cast<DamagePtr *>(
        dixGetPrivateAddr(&pWin->devPrivates, &damageWinPrivateKeyRec));
}

// InputOutput and InputOnly windows alike.
bool isWindowDrawable(DrawablePtr pDrawable)
{
    return pDrawable->type == DRAWABLE_WINDOW || pDrawable->type == UNDRAWABLE_WINDOW;
}

// The head of the storage list: the pixmap's own, or for a window that of
// the pixmap it draws into, or the screen's list when it has none.
DamagePtr *getDrawableDamageRef(DrawablePtr pDrawable)
{
    PixmapPtr pPixmap;
    if (isWindowDrawable(pDrawable)) {
        ScreenPtr pScreen = pDrawable->pScreen;
        pPixmap = pScreen->GetWindowPixmap
                      ? pScreen->GetWindowPixmap(reinterpret_cast<WindowPtr>(pDrawable))
                      : nullptr;
        if (!pPixmap)
            return &scrPriv(pScreen)->pScreenDamage;
    } else {
        pPixmap = reinterpret_cast<PixmapPtr>(pDrawable);
    }
    return pixmapDamageRef(pPixmap);
}

// The list head, or null when the screen has no damage layer.
DamagePtr drawableDamage(DrawablePtr pDrawable)
{
    if (!damageGetScrPriv(pDrawable->pScreen))
        return nullptr;
    return *getDrawableDamageRef(pDrawable);
}

void damageInsertDamage(DamagePtr *pPrev, DamagePtr pDamage)
{
    pDamage->pNext = *pPrev;
    *pPrev = pDamage;
}

void damageRemoveDamage(DamagePtr *pPrev, DamagePtr pDamage)
{
    for (; *pPrev; pPrev = &(*pPrev)->pNext) {
        if (*pPrev == pDamage) {
            *pPrev = pDamage->pNext;
            return;
        }
    }
}

}  // namespace

// ---- reports ----------------------------------------------------------------------

void DamageReportDamage(DamagePtr pDamage, RegionPtr pDamageRegion)
{
    switch (pDamage->damageLevel) {
    case DamageReportRawRegion:
        RegionUnion(&pDamage->damage, &pDamage->damage, pDamageRegion);
        pDamage->damageReport(pDamage, pDamageRegion, pDamage->closure);
        break;
    case DamageReportDeltaRegion: {
        RegionRec tmpRegion;
        RegionNull(&tmpRegion);
        RegionSubtract(&tmpRegion, pDamageRegion, &pDamage->damage);
        if (RegionNotEmpty(&tmpRegion)) {
            RegionUnion(&pDamage->damage, &pDamage->damage, pDamageRegion);
            pDamage->damageReport(pDamage, &tmpRegion, pDamage->closure);
        }
        RegionUninit(&tmpRegion);
        break;
    }
    case DamageReportBoundingBox: {
        BoxRec tmpBox = *RegionExtents(&pDamage->damage);
        RegionUnion(&pDamage->damage, &pDamage->damage, pDamageRegion);
        const BoxRec *now = RegionExtents(&pDamage->damage);
        if (now->x1 != tmpBox.x1 || now->y1 != tmpBox.y1 || now->x2 != tmpBox.x2 ||
            now->y2 != tmpBox.y2)
            pDamage->damageReport(pDamage, &pDamage->damage, pDamage->closure);
        break;
    }
    case DamageReportNonEmpty: {
        bool was_empty = !RegionNotEmpty(&pDamage->damage);
        RegionUnion(&pDamage->damage, &pDamage->damage, pDamageRegion);
        if (was_empty && RegionNotEmpty(&pDamage->damage))
            pDamage->damageReport(pDamage, &pDamage->damage, pDamage->closure);
        break;
    }
    case DamageReportNone:
        RegionUnion(&pDamage->damage, &pDamage->damage, pDamageRegion);
        break;
    }
}

namespace {

// pRegion is in screen coordinates for a window, drawable coordinates for a
// pixmap; it is left as it came. clip asks every tracker to clip to its own
// drawable; subWindowMode −1 skips clipping to the drawn window.
void damageRegionAppend(DrawablePtr pDrawable, RegionPtr pRegion, Bool clip, int subWindowMode)
{
    ScreenPtr pScreen = pDrawable->pScreen;
    DamageScrPrivPtr pScrPriv = damageGetScrPriv(pScreen);
    if (!pScrPriv || !RegionNotEmpty(pRegion))
        return;

    int screen_x = 0, screen_y = 0;
    if (pDrawable->type == DRAWABLE_PIXMAP) {
        auto *pPixmap = reinterpret_cast<PixmapPtr>(pDrawable);
        screen_x = pPixmap->screen_x - pDrawable->x;
        screen_y = pPixmap->screen_y - pDrawable->y;
        if (screen_x || screen_y)
            RegionTranslate(pRegion, screen_x, screen_y);
    }
    RegionPtr pOrig = pRegion;

    RegionRec clipped;
    RegionNull(&clipped);
    RegionPtr pTempRegion = nullptr;
    if (pDrawable->type == DRAWABLE_WINDOW &&
        reinterpret_cast<WindowPtr>(pDrawable)->backingStore == NotUseful) {
        auto *pWin = reinterpret_cast<WindowPtr>(pDrawable);
        if (subWindowMode == ClipByChildren) {
            RegionIntersect(&clipped, pRegion, &pWin->clipList);
            pRegion = &clipped;
        } else if (subWindowMode == IncludeInferiors) {
            pTempRegion = NotClippedByChildren(pWin);
            if (pTempRegion) {
                RegionIntersect(pTempRegion, pTempRegion, pRegion);
                pRegion = pTempRegion;
            }
        }
    }

    RegionRec part;
    RegionNull(&part);
    DamagePtr pNext;
    for (DamagePtr pDamage = *getDrawableDamageRef(pDrawable); pDamage; pDamage = pNext) {
        pNext = pDamage->pNext;
        DrawablePtr pTarget = pDamage->pDrawable;
        if (pScrPriv->internalLevel > 0 && !pDamage->isInternal)
            continue;
        if (pTarget->type == DRAWABLE_WINDOW && !reinterpret_cast<WindowPtr>(pTarget)->realized)
            continue;

        int draw_x = pTarget->x, draw_y = pTarget->y;
        if (pTarget->type == DRAWABLE_PIXMAP) {
            draw_x += reinterpret_cast<PixmapPtr>(pTarget)->screen_x;
            draw_y += reinterpret_cast<PixmapPtr>(pTarget)->screen_y;
        }

        RegionPtr pDamageRegion;
        if (clip || pTarget != pDrawable) {
            pDamageRegion = &part;
            if (pTarget->type == DRAWABLE_WINDOW) {
                RegionIntersect(pDamageRegion, pRegion,
                                &reinterpret_cast<WindowPtr>(pTarget)->borderClip);
            } else {
                BoxRec box = {(short)draw_x, (short)draw_y, (short)(draw_x + pTarget->width),
                              (short)(draw_y + pTarget->height)};
                RegionRec pixClip;
                RegionInit(&pixClip, &box, 1);
                RegionIntersect(pDamageRegion, pRegion, &pixClip);
                RegionUninit(&pixClip);
            }
            if (!RegionNotEmpty(pDamageRegion))
                continue;
        } else {
            pDamageRegion = pRegion;
        }

        if (draw_x || draw_y)
            RegionTranslate(pDamageRegion, -draw_x, -draw_y);

        // A report callback may destroy this tracker: nothing of it is
        // touched after the call.
        if (pDamage->reportAfter)
            RegionUnion(&pDamage->pendingDamage, &pDamage->pendingDamage, pDamageRegion);
        else if (pDamage->damageReport)
            DamageReportDamage(pDamage, pDamageRegion);
        else
            RegionUnion(&pDamage->damage, &pDamage->damage, pDamageRegion);

        if (pDamageRegion == pRegion && (draw_x || draw_y))
            RegionTranslate(pDamageRegion, draw_x, draw_y);
    }

    RegionUninit(&part);
    RegionUninit(&clipped);
    if (pTempRegion)
        RegionDestroy(pTempRegion);
    if (screen_x || screen_y)
        RegionTranslate(pOrig, -screen_x, -screen_y);
}

void damageRegionProcessPending(DrawablePtr pDrawable)
{
    if (!damageGetScrPriv(pDrawable->pScreen))
        return;
    DamagePtr pNext;
    for (DamagePtr pDamage = *getDrawableDamageRef(pDrawable); pDamage; pDamage = pNext) {
        pNext = pDamage->pNext;
        // A tracker the operation did not reach has nothing to report.
        if (!pDamage->reportAfter || !RegionNotEmpty(&pDamage->pendingDamage))
            continue;
        // The pending region leaves the tracker before the report, so a
        // callback that destroys the tracker leaves nothing to touch.
        RegionRec pending = pDamage->pendingDamage;
        RegionNull(&pDamage->pendingDamage);
        if (pDamage->damageReport)
            DamageReportDamage(pDamage, &pending);
        else
            RegionUnion(&pDamage->damage, &pDamage->damage, &pending);
        RegionUninit(&pending);
    }
}

void damageDamageBox(DrawablePtr pDrawable, BoxPtr pBox, int subWindowMode)
{
    RegionRec region;
    RegionInit(&region, pBox, 1);
    damageRegionAppend(pDrawable, &region, TRUE, subWindowMode);
    RegionUninit(&region);
}

int damageRegisterVisit(WindowPtr pWin, void *)
{
    pWin->drawable.serialNumber = NextSerialNumber();
    return VISIT_CHILDREN;
}

}  // namespace

// ---- default screen hooks -----------------------------------------------------------

void miDamageCreate(DamagePtr) {}

void miDamageRegister(DrawablePtr pDrawable, DamagePtr)
{
    if (pDrawable->type == DRAWABLE_WINDOW)
        TraverseTree(reinterpret_cast<WindowPtr>(pDrawable), damageRegisterVisit, nullptr);
    else
        pDrawable->serialNumber = NextSerialNumber();
}

void miDamageUnregister(DrawablePtr pDrawable, DamagePtr)
{
    if (pDrawable->type == DRAWABLE_WINDOW)
        TraverseTree(reinterpret_cast<WindowPtr>(pDrawable), damageRegisterVisit, nullptr);
    else
        pDrawable->serialNumber = NextSerialNumber();
}

void miDamageDestroy(DamagePtr) {}

// ---- GC functions -----------------------------------------------------------------------

namespace {

// Puts the saved tables back for a call into the wrapped layer.
struct GCFuncScope {
    GCPtr pGC;
    DamageGCPrivPtr pPriv;
    explicit GCFuncScope(GCPtr gc) : pGC(gc), pPriv(gcPriv(gc))
    {
        pGC->funcs = pPriv->funcs;
        if (pPriv->ops)
            pGC->ops = pPriv->ops;
    }
    ~GCFuncScope()
    {
        pPriv->funcs = pGC->funcs;
        pGC->funcs = &damageGCFuncs;
        if (pPriv->ops) {
            pPriv->ops = pGC->ops;
            pGC->ops = &damageGCOps;
        }
    }
};

void damageValidateGC(GCPtr pGC, unsigned long changes, DrawablePtr pDrawable)
{
    GCFuncScope scope(pGC);
    pGC->funcs->ValidateGC(pGC, changes, pDrawable);
    // From the first validation on, the operations are wrapped too.
    scope.pPriv->ops = pGC->ops;
}

void damageChangeGC(GCPtr pGC, unsigned long mask)
{
    GCFuncScope scope(pGC);
    pGC->funcs->ChangeGC(pGC, mask);
}

void damageCopyGC(GCPtr pGCSrc, unsigned long mask, GCPtr pGCDst)
{
    GCFuncScope scope(pGCDst);
    pGCDst->funcs->CopyGC(pGCSrc, mask, pGCDst);
}

void damageDestroyGC(GCPtr pGC)
{
    GCFuncScope scope(pGC);
    pGC->funcs->DestroyGC(pGC);
}

void damageChangeClip(GCPtr pGC, int type, void *pvalue, int nrects)
{
    GCFuncScope scope(pGC);
    pGC->funcs->ChangeClip(pGC, type, pvalue, nrects);
}

void damageDestroyClip(GCPtr pGC)
{
    GCFuncScope scope(pGC);
    pGC->funcs->DestroyClip(pGC);
}

void damageCopyClip(GCPtr pgcDst, GCPtr pgcSrc)
{
    GCFuncScope scope(pgcDst);
    pgcDst->funcs->CopyClip(pgcDst, pgcSrc);
}

}  // namespace

const GCFuncs damageGCFuncs = {
    damageValidateGC, damageChangeGC,    damageCopyGC,   damageDestroyGC,
    damageChangeClip, damageDestroyClip, damageCopyClip,
};

// ---- GC operations ------------------------------------------------------------------------

namespace {

// Unwraps the GC for one drawing operation and, when it ends, lets the
// report-after trackers of the destination report and wraps it again.
struct GCOpScope {
    GCPtr pGC;
    DrawablePtr pDst;
    DamageGCPrivPtr pPriv;
    const GCFuncs *oldFuncs;
    GCOpScope(GCPtr gc, DrawablePtr dst)
        : pGC(gc), pDst(dst), pPriv(gcPriv(gc)), oldFuncs(gc->funcs)
    {
        pGC->funcs = pPriv->funcs;
        pGC->ops = pPriv->ops;
    }
    ~GCOpScope()
    {
        damageRegionProcessPending(pDst);
        pPriv->funcs = pGC->funcs;
        pGC->funcs = oldFuncs;
        pPriv->ops = pGC->ops;
        pGC->ops = &damageGCOps;
    }
};

// Whether a drawing operation needs its damage computed: the destination
// has trackers and the GC can draw at all.
bool checkGCDamage(DrawablePtr pDrawable, GCPtr pGC)
{
    return drawableDamage(pDrawable) &&
           (!pGC->pCompositeClip || RegionNotEmpty(pGC->pCompositeClip));
}

short clampShort(int v) { return (short)std::clamp(v, (int)SHRT_MIN, (int)SHRT_MAX); }

// A box computed with int edges; stored into 16-bit edges only at the end,
// clamped, so coordinates near the 16-bit limits cannot wrap into an empty
// or misplaced box.
struct IntBox {
    int x1, y1, x2, y2;

    void include(int x, int y)
    {
        x1 = std::min(x1, x);
        x2 = std::max(x2, x);
        y1 = std::min(y1, y);
        y2 = std::max(y2, y);
    }
    void grow(int extra)
    {
        x1 -= extra;
        y1 -= extra;
        x2 += extra;
        y2 += extra;
    }
    void translate(DrawablePtr pDrawable)
    {
        x1 += pDrawable->x;
        x2 += pDrawable->x;
        y1 += pDrawable->y;
        y2 += pDrawable->y;
    }
    void trim(GCPtr pGC)
    {
        if (!pGC->pCompositeClip)
            return;
        const BoxRec *e = RegionExtents(pGC->pCompositeClip);
        x1 = std::max(x1, (int)e->x1);
        y1 = std::max(y1, (int)e->y1);
        x2 = std::min(x2, (int)e->x2);
        y2 = std::min(y2, (int)e->y2);
    }
    BoxRec box() const { return {clampShort(x1), clampShort(y1), clampShort(x2), clampShort(y2)}; }
};

// Translated (when asked), trimmed to the composite clip and appended when
// not empty.
void damageBoxForGC(DrawablePtr pDrawable, GCPtr pGC, IntBox b, bool translate)
{
    if (translate)
        b.translate(pDrawable);
    b.trim(pGC);
    if (b.x2 - b.x1 > 0 && b.y2 - b.y1 > 0) {
        BoxRec box = b.box();
        if (box.x2 - box.x1 > 0 && box.y2 - box.y1 > 0)
            damageDamageBox(pDrawable, &box, pGC->subWindowMode);
    }
}

// The bounding box of points given absolutely or each relative to the one
// before, plus one pixel right and below.
IntBox pointsBox(int mode, int npt, const DDXPointRec *ppt)
{
    int x = ppt->x, y = ppt->y;
    IntBox b{x, y, x, y};
    for (int i = 1; i < npt; i++) {
        if (mode == CoordModePrevious) {
            x += ppt[i].x;
            y += ppt[i].y;
        } else {
            x = ppt[i].x;
            y = ppt[i].y;
        }
        b.include(x, y);
    }
    b.x2++;
    b.y2++;
    return b;
}

IntBox spansBox(int n, const DDXPointRec *ppt, const int *pwidth)
{
    IntBox b{ppt->x, ppt->y, ppt->x + *pwidth, ppt->y};
    for (int i = 1; i < n; i++) {
        b.x1 = std::min(b.x1, (int)ppt[i].x);
        b.x2 = std::max(b.x2, ppt[i].x + pwidth[i]);
        b.y1 = std::min(b.y1, (int)ppt[i].y);
        b.y2 = std::max(b.y2, (int)ppt[i].y);
    }
    b.y2++;
    return b;
}

IntBox arcsBox(int narcs, const xArc *parcs)
{
    IntBox b{parcs->x, parcs->y, parcs->x + parcs->width, parcs->y + parcs->height};
    for (int i = 1; i < narcs; i++) {
        b.include(parcs[i].x, parcs[i].y);
        b.include(parcs[i].x + parcs[i].width, parcs[i].y + parcs[i].height);
    }
    return b;
}

void damageFillSpans(DrawablePtr pDrawable, GCPtr pGC, int npt, DDXPointPtr ppt, int *pwidth,
                     int fSorted)
{
    GCOpScope scope(pGC, pDrawable);
    if (npt > 0 && checkGCDamage(pDrawable, pGC))
        damageBoxForGC(pDrawable, pGC, spansBox(npt, ppt, pwidth), !pGC->miTranslate);
    pGC->ops->FillSpans(pDrawable, pGC, npt, ppt, pwidth, fSorted);
}

void damageSetSpans(DrawablePtr pDrawable, GCPtr pGC, char *pcharsrc, DDXPointPtr ppt, int *pwidth,
                    int npt, int fSorted)
{
    GCOpScope scope(pGC, pDrawable);
    if (npt > 0 && checkGCDamage(pDrawable, pGC))
        damageBoxForGC(pDrawable, pGC, spansBox(npt, ppt, pwidth), !pGC->miTranslate);
    pGC->ops->SetSpans(pDrawable, pGC, pcharsrc, ppt, pwidth, npt, fSorted);
}

void damagePutImage(DrawablePtr pDrawable, GCPtr pGC, int depth, int x, int y, int w, int h,
                    int leftPad, int format, char *pImage)
{
    GCOpScope scope(pGC, pDrawable);
    if (checkGCDamage(pDrawable, pGC))
        damageBoxForGC(pDrawable, pGC, {x, y, x + w, y + h}, true);
    pGC->ops->PutImage(pDrawable, pGC, depth, x, y, w, h, leftPad, format, pImage);
}

RegionPtr damageCopyArea(DrawablePtr pSrc, DrawablePtr pDst, GCPtr pGC, int srcx, int srcy,
                         int width, int height, int dstx, int dsty)
{
    GCOpScope scope(pGC, pDst);
    if (checkGCDamage(pDst, pGC))
        damageBoxForGC(pDst, pGC, {dstx, dsty, dstx + width, dsty + height}, true);
    return pGC->ops->CopyArea(pSrc, pDst, pGC, srcx, srcy, width, height, dstx, dsty);
}

RegionPtr damageCopyPlane(DrawablePtr pSrc, DrawablePtr pDst, GCPtr pGC, int srcx, int srcy,
                          int width, int height, int dstx, int dsty, unsigned long bitPlane)
{
    GCOpScope scope(pGC, pDst);
    if (checkGCDamage(pDst, pGC))
        damageBoxForGC(pDst, pGC, {dstx, dsty, dstx + width, dsty + height}, true);
    return pGC->ops->CopyPlane(pSrc, pDst, pGC, srcx, srcy, width, height, dstx, dsty, bitPlane);
}

void damagePolyPoint(DrawablePtr pDrawable, GCPtr pGC, int mode, int npt, DDXPointPtr ppt)
{
    GCOpScope scope(pGC, pDrawable);
    if (npt > 0 && checkGCDamage(pDrawable, pGC))
        damageBoxForGC(pDrawable, pGC, pointsBox(mode, npt, ppt), true);
    pGC->ops->PolyPoint(pDrawable, pGC, mode, npt, ppt);
}

void damagePolylines(DrawablePtr pDrawable, GCPtr pGC, int mode, int npt, DDXPointPtr ppt)
{
    GCOpScope scope(pGC, pDrawable);
    if (npt > 0 && checkGCDamage(pDrawable, pGC)) {
        IntBox b = pointsBox(mode, npt, ppt);
        // Miter joins can reach far beyond the points; projecting caps
        // reach a whole width past the end points.
        int extra = pGC->lineWidth >> 1;
        if (npt > 1) {
            if (pGC->joinStyle == JoinMiter)
                extra = 6 * pGC->lineWidth;
            else if (pGC->capStyle == CapProjecting)
                extra = pGC->lineWidth;
        }
        b.grow(extra);
        damageBoxForGC(pDrawable, pGC, b, true);
    }
    pGC->ops->Polylines(pDrawable, pGC, mode, npt, ppt);
}

void damagePolySegment(DrawablePtr pDrawable, GCPtr pGC, int nSeg, xSegment *pSeg)
{
    GCOpScope scope(pGC, pDrawable);
    if (nSeg > 0 && checkGCDamage(pDrawable, pGC)) {
        IntBox b{pSeg->x1, pSeg->y1, pSeg->x1, pSeg->y1};
        for (int i = 0; i < nSeg; i++) {
            b.include(pSeg[i].x1, pSeg[i].y1);
            b.include(pSeg[i].x2, pSeg[i].y2);
        }
        b.x2++;
        b.y2++;
        b.grow(pGC->capStyle == CapProjecting ? pGC->lineWidth : pGC->lineWidth >> 1);
        damageBoxForGC(pDrawable, pGC, b, true);
    }
    pGC->ops->PolySegment(pDrawable, pGC, nSeg, pSeg);
}

void damagePolyRectangle(DrawablePtr pDrawable, GCPtr pGC, int nRects, xRectangle *pRects)
{
    GCOpScope scope(pGC, pDrawable);
    if (nRects > 0 && checkGCDamage(pDrawable, pGC)) {
        // Four edge boxes per outline, so the untouched inside is not
        // reported.
        int o2 = pGC->lineWidth ? pGC->lineWidth : 1;
        int o1 = o2 >> 1;
        int o3 = o2 - o1;
        for (int i = 0; i < nRects; i++) {
            int x = pRects[i].x, y = pRects[i].y;
            int w = pRects[i].width, h = pRects[i].height;
            // top, left, right, bottom
            damageBoxForGC(pDrawable, pGC, {x - o1, y - o1, x - o1 + w + o2, y - o1 + o2}, true);
            damageBoxForGC(pDrawable, pGC, {x - o1, y + o3, x - o1 + o2, y + o3 + h - o2}, true);
            damageBoxForGC(pDrawable, pGC, {x + w - o1, y + o3, x + w - o1 + o2, y + o3 + h - o2},
                           true);
            damageBoxForGC(pDrawable, pGC, {x - o1, y + h - o1, x - o1 + w + o2, y + h - o1 + o2},
                           true);
        }
    }
    pGC->ops->PolyRectangle(pDrawable, pGC, nRects, pRects);
}

void damagePolyArc(DrawablePtr pDrawable, GCPtr pGC, int nArcs, xArc *pArcs)
{
    GCOpScope scope(pGC, pDrawable);
    if (nArcs > 0 && checkGCDamage(pDrawable, pGC)) {
        IntBox b = arcsBox(nArcs, pArcs);
        b.grow(pGC->lineWidth >> 1);
        b.x2++;
        b.y2++;
        damageBoxForGC(pDrawable, pGC, b, true);
    }
    pGC->ops->PolyArc(pDrawable, pGC, nArcs, pArcs);
}

void damageFillPolygon(DrawablePtr pDrawable, GCPtr pGC, int shape, int mode, int npt,
                       DDXPointPtr ppt)
{
    GCOpScope scope(pGC, pDrawable);
    if (npt > 2 && checkGCDamage(pDrawable, pGC))
        damageBoxForGC(pDrawable, pGC, pointsBox(mode, npt, ppt), true);
    pGC->ops->FillPolygon(pDrawable, pGC, shape, mode, npt, ppt);
}

void damagePolyFillRect(DrawablePtr pDrawable, GCPtr pGC, int nRects, xRectangle *pRects)
{
    GCOpScope scope(pGC, pDrawable);
    if (nRects > 0 && checkGCDamage(pDrawable, pGC)) {
        IntBox b{pRects->x, pRects->y, pRects->x + pRects->width, pRects->y + pRects->height};
        for (int i = 1; i < nRects; i++) {
            b.include(pRects[i].x, pRects[i].y);
            b.include(pRects[i].x + pRects[i].width, pRects[i].y + pRects[i].height);
        }
        damageBoxForGC(pDrawable, pGC, b, true);
    }
    pGC->ops->PolyFillRect(pDrawable, pGC, nRects, pRects);
}

void damagePolyFillArc(DrawablePtr pDrawable, GCPtr pGC, int nArcs, xArc *pArcs)
{
    GCOpScope scope(pGC, pDrawable);
    if (nArcs > 0 && checkGCDamage(pDrawable, pGC))
        damageBoxForGC(pDrawable, pGC, arcsBox(nArcs, pArcs), true);
    pGC->ops->PolyFillArc(pDrawable, pGC, nArcs, pArcs);
}

// The ink box of glyphs drawn at (x, y) in screen coordinates for a
// window; image text paints the whole font height and the advance.
void damageDamageChars(DrawablePtr pDrawable, FontPtr font, int x, int y, unsigned long n,
                       CharInfoPtr *charinfo, bool imageblt, int subWindowMode)
{
    ExtentInfoRec extents;
    xfont2_query_glyph_extents(font, charinfo, n, &extents);
    if (imageblt) {
        extents.overallRight = std::max(extents.overallRight, extents.overallWidth);
        extents.overallLeft = std::min({extents.overallLeft, extents.overallWidth, 0});
        extents.overallAscent = std::max(extents.overallAscent, extents.fontAscent);
        extents.overallDescent = std::max(extents.overallDescent, extents.fontDescent);
    }
    BoxRec box = {clampShort(x + extents.overallLeft), clampShort(y - extents.overallAscent),
                  clampShort(x + extents.overallRight), clampShort(y + extents.overallDescent)};
    damageDamageBox(pDrawable, &box, subWindowMode);
}

enum TextType {
    TT_POLY8,
    TT_IMAGE8,
    TT_POLY16,
    TT_IMAGE16
};

void damageText(DrawablePtr pDrawable, GCPtr pGC, int x, int y, unsigned long count, char *chars,
                FontEncoding fontEncoding, TextType textType)
{
    if (!count || !pGC->font || !checkGCDamage(pDrawable, pGC))
        return;
    auto *charinfo = static_cast<CharInfoPtr *>(malloc(count * sizeof(CharInfoPtr)));
    if (!charinfo)
        return;
    unsigned long n = 0;
    dixGetGlyphs(pGC->font, count, reinterpret_cast<unsigned char *>(chars), fontEncoding, &n,
                 charinfo);
    if (n > 0)
        damageDamageChars(pDrawable, pGC->font, x + pDrawable->x, y + pDrawable->y, n, charinfo,
                          textType == TT_IMAGE8 || textType == TT_IMAGE16, pGC->subWindowMode);
    free(charinfo);
}

FontEncoding encoding16(GCPtr pGC)
{
    return pGC->font && pGC->font->info.lastRow ? TwoD16Bit : Linear16Bit;
}

int damagePolyText8(DrawablePtr pDrawable, GCPtr pGC, int x, int y, int count, char *chars)
{
    GCOpScope scope(pGC, pDrawable);
    if (count > 0)
        damageText(pDrawable, pGC, x, y, (unsigned long)count, chars, Linear8Bit, TT_POLY8);
    return pGC->ops->PolyText8(pDrawable, pGC, x, y, count, chars);
}

int damagePolyText16(DrawablePtr pDrawable, GCPtr pGC, int x, int y, int count,
                     unsigned short *chars)
{
    GCOpScope scope(pGC, pDrawable);
    if (count > 0)
        damageText(pDrawable, pGC, x, y, (unsigned long)count, reinterpret_cast<char *>(chars),
                   encoding16(pGC), TT_POLY16);
    return pGC->ops->PolyText16(pDrawable, pGC, x, y, count, chars);
}

void damageImageText8(DrawablePtr pDrawable, GCPtr pGC, int x, int y, int count, char *chars)
{
    GCOpScope scope(pGC, pDrawable);
    if (count > 0)
        damageText(pDrawable, pGC, x, y, (unsigned long)count, chars, Linear8Bit, TT_IMAGE8);
    pGC->ops->ImageText8(pDrawable, pGC, x, y, count, chars);
}

void damageImageText16(DrawablePtr pDrawable, GCPtr pGC, int x, int y, int count,
                       unsigned short *chars)
{
    GCOpScope scope(pGC, pDrawable);
    if (count > 0)
        damageText(pDrawable, pGC, x, y, (unsigned long)count, reinterpret_cast<char *>(chars),
                   encoding16(pGC), TT_IMAGE16);
    pGC->ops->ImageText16(pDrawable, pGC, x, y, count, chars);
}

void damageImageGlyphBlt(DrawablePtr pDrawable, GCPtr pGC, int x, int y, unsigned int nglyph,
                         CharInfoPtr *ppci, void *pglyphBase)
{
    GCOpScope scope(pGC, pDrawable);
    if (nglyph && pGC->font)
        damageDamageChars(pDrawable, pGC->font, x + pDrawable->x, y + pDrawable->y, nglyph, ppci,
                          true, pGC->subWindowMode);
    pGC->ops->ImageGlyphBlt(pDrawable, pGC, x, y, nglyph, ppci, pglyphBase);
}

void damagePolyGlyphBlt(DrawablePtr pDrawable, GCPtr pGC, int x, int y, unsigned int nglyph,
                        CharInfoPtr *ppci, void *pglyphBase)
{
    GCOpScope scope(pGC, pDrawable);
    if (nglyph && pGC->font)
        damageDamageChars(pDrawable, pGC->font, x + pDrawable->x, y + pDrawable->y, nglyph, ppci,
                          false, pGC->subWindowMode);
    pGC->ops->PolyGlyphBlt(pDrawable, pGC, x, y, nglyph, ppci, pglyphBase);
}

void damagePushPixels(GCPtr pGC, PixmapPtr pBitMap, DrawablePtr pDrawable, int dx, int dy, int xOrg,
                      int yOrg)
{
    GCOpScope scope(pGC, pDrawable);
    if (checkGCDamage(pDrawable, pGC)) {
        IntBox b{xOrg, yOrg, 0, 0};
        if (!pGC->miTranslate) {
            b.x1 += pDrawable->x;
            b.y1 += pDrawable->y;
        }
        b.x2 = b.x1 + dx;
        b.y2 = b.y1 + dy;
        damageBoxForGC(pDrawable, pGC, b, false);
    }
    pGC->ops->PushPixels(pGC, pBitMap, pDrawable, dx, dy, xOrg, yOrg);
}

}  // namespace

const GCOps damageGCOps = {
    damageFillSpans,     damageSetSpans,      damagePutImage,     damageCopyArea,
    damageCopyPlane,     damagePolyPoint,     damagePolylines,    damagePolySegment,
    damagePolyRectangle, damagePolyArc,       damageFillPolygon,  damagePolyFillRect,
    damagePolyFillArc,   damagePolyText8,     damagePolyText16,   damageImageText8,
    damageImageText16,   damageImageGlyphBlt, damagePolyGlyphBlt, damagePushPixels,
};

// ---- screen wrappers --------------------------------------------------------------------

namespace {

Bool damageCreateGC(GCPtr pGC)
{
    ScreenPtr pScreen = pGC->pScreen;
    DamageScrPrivPtr pScrPriv = scrPriv(pScreen);
    pScreen->CreateGC = pScrPriv->CreateGC;
    Bool ret = pScreen->CreateGC(pGC);
    pScrPriv->CreateGC = pScreen->CreateGC;
    pScreen->CreateGC = damageCreateGC;
    if (ret) {
        DamageGCPrivPtr pGCPriv = gcPriv(pGC);
        pGCPriv->ops = nullptr;
        pGCPriv->funcs = pGC->funcs;
        pGC->funcs = &damageGCFuncs;
    }
    return ret;
}

void damageCopyWindow(WindowPtr pWindow, DDXPointRec ptOldOrg, RegionPtr prgnSrc)
{
    ScreenPtr pScreen = pWindow->drawable.pScreen;
    DamageScrPrivPtr pScrPriv = scrPriv(pScreen);
    if (*getDrawableDamageRef(&pWindow->drawable)) {
        // Where the pixels land; exactly what is copied, so no clipping.
        int dx = pWindow->drawable.x - ptOldOrg.x;
        int dy = pWindow->drawable.y - ptOldOrg.y;
        RegionTranslate(prgnSrc, dx, dy);
        damageRegionAppend(&pWindow->drawable, prgnSrc, FALSE, -1);
        RegionTranslate(prgnSrc, -dx, -dy);
    }
    pScreen->CopyWindow = pScrPriv->CopyWindow;
    pScreen->CopyWindow(pWindow, ptOldOrg, prgnSrc);
    pScrPriv->CopyWindow = pScreen->CopyWindow;
    pScreen->CopyWindow = damageCopyWindow;
    damageRegionProcessPending(&pWindow->drawable);
}

Bool damageDestroyPixmap(PixmapPtr pPixmap)
{
    ScreenPtr pScreen = pPixmap->drawable.pScreen;
    DamageScrPrivPtr pScrPriv = scrPriv(pScreen);
    if (pPixmap->refcnt == 1) {
        // Trackers of the pixmap itself go with it; window trackers on its
        // list belong to their windows.
        DamagePtr *pPrev = pixmapDamageRef(pPixmap);
        while (DamagePtr pDamage = *pPrev) {
            *pPrev = pDamage->pNext;
            if (!pDamage->isWindow)
                DamageDestroy(pDamage);
        }
    }
    pScreen->DestroyPixmap = pScrPriv->DestroyPixmap;
    pScreen->DestroyPixmap(pPixmap);
    pScrPriv->DestroyPixmap = pScreen->DestroyPixmap;
    pScreen->DestroyPixmap = damageDestroyPixmap;
    return TRUE;
}

void damageSetWindowPixmap(WindowPtr pWindow, PixmapPtr pPixmap)
{
    ScreenPtr pScreen = pWindow->drawable.pScreen;
    DamageScrPrivPtr pScrPriv = scrPriv(pScreen);
    DamagePtr pDamage = *windowDamageRef(pWindow);
    if (pDamage) {
        DamagePtr *pPrev = getDrawableDamageRef(&pWindow->drawable);
        for (; pDamage; pDamage = pDamage->pNextWin)
            damageRemoveDamage(pPrev, pDamage);
    }
    pScreen->SetWindowPixmap = pScrPriv->SetWindowPixmap;
    pScreen->SetWindowPixmap(pWindow, pPixmap);
    pScrPriv->SetWindowPixmap = pScreen->SetWindowPixmap;
    pScreen->SetWindowPixmap = damageSetWindowPixmap;
    pDamage = *windowDamageRef(pWindow);
    if (pDamage) {
        DamagePtr *pPrev = getDrawableDamageRef(&pWindow->drawable);
        for (; pDamage; pDamage = pDamage->pNextWin)
            damageInsertDamage(pPrev, pDamage);
    }
}

Bool damageDestroyWindow(WindowPtr pWindow)
{
    ScreenPtr pScreen = pWindow->drawable.pScreen;
    DamageScrPrivPtr pScrPriv = scrPriv(pScreen);
    while (DamagePtr pDamage = *windowDamageRef(pWindow))
        DamageDestroy(pDamage);
    pScreen->DestroyWindow = pScrPriv->DestroyWindow;
    Bool ret = pScreen->DestroyWindow(pWindow);
    pScrPriv->DestroyWindow = pScreen->DestroyWindow;
    pScreen->DestroyWindow = damageDestroyWindow;
    return ret;
}

// ---- picture operations -------------------------------------------------------------------

// The box (screen coordinates for a window) clipped to the destination's
// composite clip goes to the trackers before the operation.
void damagePictureBox(PicturePtr pDst, BoxRec box)
{
    DrawablePtr pDrawable = pDst->pDrawable;
    if (!*getDrawableDamageRef(pDrawable) || !pDst->pCompositeClip ||
        !RegionNotEmpty(pDst->pCompositeClip))
        return;
    BoxPtr extents = RegionExtents(pDst->pCompositeClip);
    box.x1 = std::max(box.x1, extents->x1);
    box.y1 = std::max(box.y1, extents->y1);
    box.x2 = std::min(box.x2, extents->x2);
    box.y2 = std::min(box.y2, extents->y2);
    if (box.x2 > box.x1 && box.y2 > box.y1)
        damageDamageBox(pDrawable, &box, pDst->subWindowMode);
}

void damageComposite(CARD8 op, PicturePtr pSrc, PicturePtr pMask, PicturePtr pDst, INT16 xSrc,
                     INT16 ySrc, INT16 xMask, INT16 yMask, INT16 xDst, INT16 yDst, CARD16 width,
                     CARD16 height)
{
    ScreenPtr pScreen = pDst->pDrawable->pScreen;
    PictureScreenPtr ps = GetPictureScreen(pScreen);
    DamageScrPrivPtr pScrPriv = scrPriv(pScreen);
    int x = xDst + pDst->pDrawable->x, y = yDst + pDst->pDrawable->y;
    damagePictureBox(pDst,
                     {clampShort(x), clampShort(y), clampShort(x + width), clampShort(y + height)});
    ps->Composite = pScrPriv->Composite;
    ps->Composite(op, pSrc, pMask, pDst, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height);
    damageRegionProcessPending(pDst->pDrawable);
    pScrPriv->Composite = ps->Composite;
    ps->Composite = damageComposite;
}

void damageGlyphs(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat, INT16 xSrc,
                  INT16 ySrc, int nlist, GlyphListPtr list, GlyphPtr *glyphs)
{
    ScreenPtr pScreen = pDst->pDrawable->pScreen;
    PictureScreenPtr ps = GetPictureScreen(pScreen);
    DamageScrPrivPtr pScrPriv = scrPriv(pScreen);
    if (*getDrawableDamageRef(pDst->pDrawable) && pDst->pCompositeClip &&
        RegionNotEmpty(pDst->pCompositeClip)) {
        // What the drawing changes: through a mask, the glyphs' extents cut
        // to the clip; without one, each glyph cut to the clip. Glyphs of no
        // size draw nothing. A 64-bit pen: 65,540 advances of 32767 pass
        // INT_MAX.
        const BoxRec *c = RegionExtents(pDst->pCompositeClip);
        int64_t x1 = INT64_MAX, y1 = INT64_MAX, x2 = INT64_MIN, y2 = INT64_MIN;
        int64_t x = pDst->pDrawable->x, y = pDst->pDrawable->y;
        GlyphPtr *g = glyphs;
        for (int l = 0; l < nlist; l++) {
            x += list[l].xOff;
            y += list[l].yOff;
            for (int n = 0; n < list[l].len; n++, g++) {
                const xGlyphInfo &info = (*g)->info;
                int64_t gx1 = x - info.x, gy1 = y - info.y;
                int64_t gx2 = gx1 + info.width, gy2 = gy1 + info.height;
                if (!maskFormat) {
                    gx1 = std::max<int64_t>(gx1, c->x1);
                    gy1 = std::max<int64_t>(gy1, c->y1);
                    gx2 = std::min<int64_t>(gx2, c->x2);
                    gy2 = std::min<int64_t>(gy2, c->y2);
                }
                if (gx2 > gx1 && gy2 > gy1) {
                    x1 = std::min(x1, gx1);
                    y1 = std::min(y1, gy1);
                    x2 = std::max(x2, gx2);
                    y2 = std::max(y2, gy2);
                }
                x += info.xOff;
                y += info.yOff;
            }
        }
        auto clamp = [](int64_t v) { return (short)std::clamp<int64_t>(v, -32768, 32767); };
        if (x2 > x1 && y2 > y1)
            damagePictureBox(pDst, {clamp(x1), clamp(y1), clamp(x2), clamp(y2)});
    }
    ps->Glyphs = pScrPriv->Glyphs;
    ps->Glyphs(op, pSrc, pDst, maskFormat, xSrc, ySrc, nlist, list, glyphs);
    damageRegionProcessPending(pDst->pDrawable);
    pScrPriv->Glyphs = ps->Glyphs;
    ps->Glyphs = damageGlyphs;
}

void damageAddTraps(PicturePtr pPicture, INT16 xOff, INT16 yOff, int ntrap, xTrap *traps)
{
    ScreenPtr pScreen = pPicture->pDrawable->pScreen;
    PictureScreenPtr ps = GetPictureScreen(pScreen);
    DamageScrPrivPtr pScrPriv = scrPriv(pScreen);
    if (*getDrawableDamageRef(pPicture->pDrawable) && ntrap > 0) {
        int ox = pPicture->pDrawable->x + xOff, oy = pPicture->pDrawable->y + yOff;
        int x1 = 32767, y1 = 32767, x2 = -32767, y2 = -32767;
        auto floorFixed = [](xFixed f) { return (int)(f >> 16); };
        auto ceilFixed = [](xFixed f) { return (int)(((int64_t)f + 0xffff) >> 16); };
        for (int i = 0; i < ntrap; i++) {
            const xTrap &t = traps[i];
            x1 = std::min(x1, ox + floorFixed(std::min(t.top.l, t.bot.l)));
            x2 = std::max(x2, ox + ceilFixed(std::max(t.top.r, t.bot.r)));
            y1 = std::min(y1, oy + floorFixed(t.top.y));
            y2 = std::max(y2, oy + ceilFixed(t.bot.y));
        }
        if (x2 > x1 && y2 > y1)
            damagePictureBox(pPicture,
                             {clampShort(x1), clampShort(y1), clampShort(x2), clampShort(y2)});
    }
    ps->AddTraps = pScrPriv->AddTraps;
    ps->AddTraps(pPicture, xOff, yOff, ntrap, traps);
    damageRegionProcessPending(pPicture->pDrawable);
    pScrPriv->AddTraps = ps->AddTraps;
    ps->AddTraps = damageAddTraps;
}

// DestroyWindow and SetWindowPixmap stay wrapped: every window is gone
// before the screens close.
Bool damageCloseScreen(ScreenPtr pScreen)
{
    DamageScrPrivPtr pScrPriv = scrPriv(pScreen);
    pScreen->DestroyPixmap = pScrPriv->DestroyPixmap;
    pScreen->CreateGC = pScrPriv->CreateGC;
    pScreen->CopyWindow = pScrPriv->CopyWindow;
    pScreen->CloseScreen = pScrPriv->CloseScreen;
    free(pScrPriv);
    dixSetPrivate(&pScreen->devPrivates, &damageScrPrivateKeyRec, nullptr);
    return pScreen->CloseScreen(pScreen);
}

}  // namespace

// ---- public interface ------------------------------------------------------------------

Bool DamageSetup(ScreenPtr pScreen)
{
    if (!dixRegisterPrivateKey(&damageScrPrivateKeyRec, PRIVATE_SCREEN, 0))
        return FALSE;
    if (scrPriv(pScreen))
        return TRUE;
    if (!dixRegisterPrivateKey(&damageGCPrivateKeyRec, PRIVATE_GC, sizeof(DamageGCPrivRec)) ||
        !dixRegisterPrivateKey(&damagePixPrivateKeyRec, PRIVATE_PIXMAP, 0) ||
        !dixRegisterPrivateKey(&damageWinPrivateKeyRec, PRIVATE_WINDOW, 0))
        return FALSE;
    auto *pScrPriv = static_cast<DamageScrPrivPtr>(calloc(1, sizeof(DamageScrPrivRec)));
    if (!pScrPriv)
        return FALSE;
    pScrPriv->internalLevel = 0;
    pScrPriv->pScreenDamage = nullptr;

    pScrPriv->DestroyPixmap = pScreen->DestroyPixmap;
    pScreen->DestroyPixmap = damageDestroyPixmap;
    pScrPriv->CreateGC = pScreen->CreateGC;
    pScreen->CreateGC = damageCreateGC;
    pScrPriv->DestroyWindow = pScreen->DestroyWindow;
    pScreen->DestroyWindow = damageDestroyWindow;
    pScrPriv->SetWindowPixmap = pScreen->SetWindowPixmap;
    pScreen->SetWindowPixmap = damageSetWindowPixmap;
    pScrPriv->CopyWindow = pScreen->CopyWindow;
    pScreen->CopyWindow = damageCopyWindow;
    pScrPriv->CloseScreen = pScreen->CloseScreen;
    pScreen->CloseScreen = damageCloseScreen;

    if (PictureScreenPtr ps = GetPictureScreenIfSet(pScreen)) {
        pScrPriv->Glyphs = ps->Glyphs;
        ps->Glyphs = damageGlyphs;
        pScrPriv->Composite = ps->Composite;
        ps->Composite = damageComposite;
        pScrPriv->AddTraps = ps->AddTraps;
        ps->AddTraps = damageAddTraps;
    }

    pScrPriv->funcs = {miDamageCreate, miDamageRegister, miDamageUnregister, miDamageDestroy};
    dixSetPrivate(&pScreen->devPrivates, &damageScrPrivateKeyRec, pScrPriv);
    return TRUE;
}

DamagePtr DamageCreate(DamageReportFunc damageReport, DamageDestroyFunc damageDestroy,
                       DamageReportLevel damageLevel, Bool isInternal, ScreenPtr pScreen,
                       void *closure)
{
    DamageScrPrivPtr pScrPriv = damageGetScrPriv(pScreen);
    if (!pScrPriv)
        return nullptr;
    DamagePtr pDamage = dixAllocateObjectWithPrivates(DamageRec, PRIVATE_DAMAGE);
    if (!pDamage)
        return nullptr;
    pDamage->pNext = nullptr;
    pDamage->pNextWin = nullptr;
    RegionNull(&pDamage->damage);
    RegionNull(&pDamage->pendingDamage);
    pDamage->damageLevel = damageLevel;
    pDamage->isInternal = isInternal;
    pDamage->closure = closure;
    pDamage->isWindow = FALSE;
    pDamage->pDrawable = nullptr;
    pDamage->reportAfter = FALSE;
    pDamage->damageReport = damageReport;
    pDamage->damageDestroy = damageDestroy;
    pDamage->pScreen = pScreen;
    pScrPriv->funcs.Create(pDamage);
    return pDamage;
}

void DamageRegister(DrawablePtr pDrawable, DamagePtr pDamage)
{
    ScreenPtr pScreen = pDrawable->pScreen;
    DamageScrPrivPtr pScrPriv = damageGetScrPriv(pScreen);
    if (!pScrPriv || pDamage->pDrawable)
        return;
    // An InputOnly window's trackers are on its list too, so that they go
    // when it is destroyed and move with its storage.
    if (isWindowDrawable(pDrawable)) {
        DamagePtr *pHead = windowDamageRef(reinterpret_cast<WindowPtr>(pDrawable));
        pDamage->pNextWin = *pHead;
        *pHead = pDamage;
        pDamage->isWindow = TRUE;
    } else {
        pDamage->isWindow = FALSE;
    }
    pDamage->pDrawable = pDrawable;
    damageInsertDamage(getDrawableDamageRef(pDrawable), pDamage);
    pScrPriv->funcs.Register(pDrawable, pDamage);
}

void DamageUnregister(DamagePtr pDamage)
{
    DrawablePtr pDrawable = pDamage->pDrawable;
    if (!pDrawable)
        return;
    ScreenPtr pScreen = pDrawable->pScreen;
    DamageScrPrivPtr pScrPriv = scrPriv(pScreen);
    pScrPriv->funcs.Unregister(pDrawable, pDamage);
    if (isWindowDrawable(pDrawable)) {
        for (DamagePtr *pPrev = windowDamageRef(reinterpret_cast<WindowPtr>(pDrawable)); *pPrev;
             pPrev = &(*pPrev)->pNextWin) {
            if (*pPrev == pDamage) {
                *pPrev = pDamage->pNextWin;
                break;
            }
        }
    }
    pDamage->pDrawable = nullptr;
    damageRemoveDamage(getDrawableDamageRef(pDrawable), pDamage);
}

void DamageDestroy(DamagePtr pDamage)
{
    ScreenPtr pScreen = pDamage->pScreen;
    if (pDamage->pDrawable)
        DamageUnregister(pDamage);
    if (pDamage->damageDestroy)
        pDamage->damageDestroy(pDamage, pDamage->closure);
    scrPriv(pScreen)->funcs.Destroy(pDamage);
    RegionUninit(&pDamage->damage);
    RegionUninit(&pDamage->pendingDamage);
    dixFreeObjectWithPrivates(pDamage, PRIVATE_DAMAGE);
}

Bool DamageSubtract(DamagePtr pDamage, const RegionPtr pRegion)
{
    RegionSubtract(&pDamage->damage, &pDamage->damage, pRegion);
    if (DrawablePtr pDrawable = pDamage->pDrawable) {
        RegionRec pixmapClip;
        RegionPtr pClip;
        if (pDrawable->type == DRAWABLE_WINDOW) {
            pClip = &reinterpret_cast<WindowPtr>(pDrawable)->borderClip;
        } else {
            BoxRec box = {pDrawable->x, pDrawable->y, (short)(pDrawable->x + pDrawable->width),
                          (short)(pDrawable->y + pDrawable->height)};
            RegionInit(&pixmapClip, &box, 1);
            pClip = &pixmapClip;
        }
        RegionTranslate(&pDamage->damage, pDrawable->x, pDrawable->y);
        RegionIntersect(&pDamage->damage, &pDamage->damage, pClip);
        RegionTranslate(&pDamage->damage, -pDrawable->x, -pDrawable->y);
        if (pDrawable->type != DRAWABLE_WINDOW)
            RegionUninit(&pixmapClip);
    }
    return RegionNotEmpty(&pDamage->damage);
}

void DamageEmpty(DamagePtr pDamage) { RegionEmpty(&pDamage->damage); }

RegionPtr DamageRegion(DamagePtr pDamage) { return &pDamage->damage; }

RegionPtr DamagePendingRegion(DamagePtr pDamage) { return &pDamage->pendingDamage; }

void DamageSetReportAfterOp(DamagePtr pDamage, Bool reportAfter)
{
    pDamage->reportAfter = reportAfter;
}

void DamageDrawInternal(ScreenPtr pScreen, Bool enable)
{
    DamageScrPrivPtr pScrPriv = damageGetScrPriv(pScreen);
    if (pScrPriv)
        pScrPriv->internalLevel += enable ? 1 : -1;
}

DamageScreenFuncsPtr DamageGetScreenFuncs(ScreenPtr pScreen)
{
    DamageScrPrivPtr pScrPriv = damageGetScrPriv(pScreen);
    return pScrPriv ? &pScrPriv->funcs : nullptr;
}

void DamageRegionAppend(DrawablePtr pDrawable, RegionPtr pRegion)
{
    damageRegionAppend(pDrawable, pRegion, FALSE, -1);
}

void DamageRegionProcessPending(DrawablePtr pDrawable) { damageRegionProcessPending(pDrawable); }

void DamageDamageRegion(DrawablePtr pDrawable, RegionPtr pRegion)
{
    damageRegionAppend(pDrawable, pRegion, FALSE, -1);
    damageRegionProcessPending(pDrawable);
}
