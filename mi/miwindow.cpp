// Generic window operations of every screen: marking the windows a change
// may touch, the exposure pass after a validation, moving and resizing a
// window with its bit and window gravity, shape and border-width changes,
// emptying the clips of windows that stop being realized, the layer window,
// and clearing an area to the background.
#include "mi/mi.h"

#include <X11/extensions/shapeconst.h>

#include "os.h"
#include "regionstr.h"
#include "scrnintstr.h"
#include "windowstr.h"

void miMarkWindow(WindowPtr pWin)
{
    if (pWin->valdata)
        return;
    auto *val = static_cast<ValidatePtr>(XNFalloc(sizeof(ValidateRec)));
    val->before.oldAbsCorner.x = pWin->drawable.x;
    val->before.oldAbsCorner.y = pWin->drawable.y;
    val->before.borderVisible = nullptr;
    val->before.resized = FALSE;
    pWin->valdata = val;
}

namespace {

void RepairSizes(WindowPtr pWin)
{
    if (RegionBroken(&pWin->winSize))
        SetWinSize(pWin);
    if (RegionBroken(&pWin->borderSize))
        SetBorderSize(pWin);
}

}  // namespace

Bool miMarkOverlappedWindows(WindowPtr pWin, WindowPtr pFirst, WindowPtr *ppLayerWin)
{
    MarkWindowProcPtr markWindow = pWin->drawable.pScreen->MarkWindow;
    Bool anyMarked = FALSE;
    // Every window is its own layer.
    if (ppLayerWin)
        *ppLayerWin = pWin;

    if (pWin == pFirst) {
        // The window and all its viewable inferiors, without testing.
        WindowPtr pChild = pWin;
        for (;;) {
            if (pChild->viewable) {
                RepairSizes(pChild);
                markWindow(pChild);
                if (pChild->firstChild) {
                    pChild = pChild->firstChild;
                    continue;
                }
            }
            while (!pChild->nextSib && pChild != pWin)
                pChild = pChild->parent;
            if (pChild == pWin)
                break;
            pChild = pChild->nextSib;
        }
        anyMarked = TRUE;
        pFirst = pFirst->nextSib;
    }

    if (WindowPtr pChild = pFirst) {
        BoxPtr box = RegionExtents(&pWin->borderSize);
        WindowPtr pLast = pChild->parent->lastChild;
        for (;;) {
            if (pChild->viewable) {
                RepairSizes(pChild);
                if (RegionContainsRect(&pChild->borderSize, box) != PIXMAN_REGION_OUT) {
                    markWindow(pChild);
                    anyMarked = TRUE;
                    if (pChild->firstChild) {
                        pChild = pChild->firstChild;
                        continue;
                    }
                }
            }
            while (!pChild->nextSib && pChild != pLast)
                pChild = pChild->parent;
            if (pChild == pLast)
                break;
            pChild = pChild->nextSib;
        }
    }
    if (anyMarked)
        markWindow(pWin->parent);
    return anyMarked;
}

void miHandleValidateExposures(WindowPtr pWin)
{
    WindowExposuresProcPtr windowExposures = pWin->drawable.pScreen->WindowExposures;
    WindowPtr pChild = pWin;
    for (;;) {
        if (ValidatePtr val = pChild->valdata) {
            if (RegionNotEmpty(&val->after.borderExposed))
                miPaintWindow(pChild, &val->after.borderExposed, PW_BORDER);
            RegionUninit(&val->after.borderExposed);
            windowExposures(pChild, &val->after.exposed, nullptr);
            RegionUninit(&val->after.exposed);
            free(val);
            pChild->valdata = nullptr;
            if (pChild->firstChild) {
                pChild = pChild->firstChild;
                continue;
            }
        }
        while (!pChild->nextSib && pChild != pWin)
            pChild = pChild->parent;
        if (pChild == pWin)
            break;
        pChild = pChild->nextSib;
    }
}

WindowPtr miGetLayerWindow(WindowPtr pWin) { return pWin->firstChild; }

void miMarkUnrealizedWindow(WindowPtr pChild, WindowPtr pWin, Bool fromConfigure)
{
    if (pChild == pWin && !fromConfigure)
        return;
    RegionEmpty(&pChild->clipList);
    if (pChild->drawable.pScreen->ClipNotify)
        pChild->drawable.pScreen->ClipNotify(pChild, 0, 0);
    RegionEmpty(&pChild->borderClip);
}

void miClearToBackground(WindowPtr pWin, int x, int y, int w, int h, Bool generateExposures)
{
    int x1 = pWin->drawable.x + x;
    int y1 = pWin->drawable.y + y;
    int x2 = w ? x1 + w : x1 + (int)pWin->drawable.width - x;
    int y2 = h ? y1 + h : y1 + (int)pWin->drawable.height - y;

    BoxPtr extents = RegionExtents(&pWin->clipList);
    if (x1 < extents->x1)
        x1 = extents->x1;
    if (x2 > extents->x2)
        x2 = extents->x2;
    if (y1 < extents->y1)
        y1 = extents->y1;
    if (y2 > extents->y2)
        y2 = extents->y2;
    BoxRec box{};
    if (x2 > x1 && y2 > y1) {
        box.x1 = (short)x1;
        box.y1 = (short)y1;
        box.x2 = (short)x2;
        box.y2 = (short)y2;
    }

    RegionRec reg;
    RegionInit(&reg, &box, 1);
    RegionIntersect(&reg, &reg, &pWin->clipList);
    if (generateExposures)
        pWin->drawable.pScreen->WindowExposures(pWin, &reg, nullptr);
    else if (pWin->backgroundState != None_BG)
        miPaintWindow(pWin, &reg, PW_BACKGROUND);
    RegionUninit(&reg);
}

// ---- moves, resizes, shapes and borders -------------------------------------------------------

void miMoveWindow(WindowPtr pWin, int x, int y, WindowPtr pNextSib, VTKind kind)
{
    WindowPtr pParent = pWin->parent;
    if (!pParent)
        return;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    Bool wasViewable = pWin->viewable;
    int bw = pWin->borderWidth;
    DDXPointRec oldpt = {pWin->drawable.x, pWin->drawable.y};
    RegionPtr oldRegion = nullptr;
    Bool anyMarked = FALSE;
    WindowPtr pLayerWin = pWin;

    if (wasViewable) {
        oldRegion = RegionCreate(nullptr, 1);
        RegionCopy(oldRegion, &pWin->borderClip);
        anyMarked = pScreen->MarkOverlappedWindows(pWin, pWin, &pLayerWin);
    }
    pWin->origin.x = (short)(x + bw);
    pWin->origin.y = (short)(y + bw);
    pWin->drawable.x = (short)(pParent->drawable.x + x + bw);
    pWin->drawable.y = (short)(pParent->drawable.y + y + bw);
    int newx = pWin->drawable.x, newy = pWin->drawable.y;

    SetWinSize(pWin);
    SetBorderSize(pWin);
    pScreen->PositionWindow(pWin, newx, newy);
    WindowPtr windowToValidate = MoveWindowInStack(pWin, pNextSib);
    ResizeChildrenWinSize(pWin, newx - oldpt.x, newy - oldpt.y, 0, 0);

    if (wasViewable) {
        anyMarked |= pScreen->MarkOverlappedWindows(
            pWin, pLayerWin == pWin ? windowToValidate : pLayerWin, nullptr);
        if (anyMarked) {
            pScreen->ValidateTree(pLayerWin->parent, nullptr, kind);
            // The old visible pixels, window and children, go to the new place.
            pScreen->CopyWindow(pWin, oldpt, oldRegion);
            pScreen->HandleExposures(pLayerWin->parent);
            if (pScreen->PostValidateTree)
                pScreen->PostValidateTree(pLayerWin->parent, nullptr, kind);
        }
        RegionDestroy(oldRegion);
    }
    if (pWin->realized)
        WindowsRestructured();
}

int miRecomputeExposures(WindowPtr pWin, void *value)
{
    auto pValid = static_cast<RegionPtr>(value);
    if (!pWin->valdata)
        return VISIT_NO_MATCH;
    // A redirected window is not moved by its parent's gravity.
    if (pWin->redirectDraw)
        return VISIT_SKIP_CHILDREN;
    RegionSubtract(&pWin->valdata->after.exposed, &pWin->clipList, pValid);
    RegionSubtract(&pWin->valdata->after.borderExposed, &pWin->borderClip, &pWin->winSize);
    RegionSubtract(&pWin->valdata->after.borderExposed, &pWin->valdata->after.borderExposed,
                   pValid);
    return VISIT_CHILDREN;
}

void miSlideAndSizeWindow(WindowPtr pWin, int x, int y, unsigned int w, unsigned int h,
                          WindowPtr pSib)
{
    WindowPtr pParent = pWin->parent;
    if (!pParent)
        return;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    Bool wasViewable = pWin->viewable;
    const int oldWidth = pWin->drawable.width, oldHeight = pWin->drawable.height;
    const int oldx = pWin->drawable.x, oldy = pWin->drawable.y;
    const int bw = pWin->borderWidth;
    const int newx = pParent->drawable.x + x + bw, newy = pParent->drawable.y + y + bw;

    // Regions in the old screen position, one per gravity: what the
    // window's own contents (its bit gravity) and the children of each
    // window gravity can keep.
    RegionPtr gravitate[StaticGravity + 1] = {};
    RegionPtr oldRegion = nullptr, oldWinClip = nullptr, borderVisible = nullptr;
    Bool anyMarked = FALSE;
    WindowPtr pLayerWin = pWin;

    if (wasViewable) {
        oldRegion = RegionCreate(nullptr, 1);
        RegionCopy(oldRegion, &pWin->winSize);
        for (WindowPtr pChild = pWin->firstChild; pChild; pChild = pChild->nextSib) {
            unsigned g = pChild->winGravity;
            if (g != UnmapGravity) {
                if (!gravitate[g])
                    gravitate[g] = RegionCreate(nullptr, 1);
                RegionUnion(gravitate[g], gravitate[g], &pChild->borderClip);
            } else {
                UnmapWindow(pChild, TRUE);
                anyMarked = TRUE;
            }
        }
        anyMarked |= pScreen->MarkOverlappedWindows(pWin, pWin, &pLayerWin);
        if (pWin->bitGravity != ForgetGravity) {
            oldWinClip = RegionCreate(nullptr, 1);
            RegionCopy(oldWinClip, &pWin->clipList);
        }
        bool shrunk = oldHeight > (int)h || oldWidth > (int)w;
        bool moved = newx != oldx || newy != oldy;
        if ((oldHeight != (int)h || oldWidth != (int)w) && HasBorder(pWin)) {
            borderVisible = RegionCreate(nullptr, 1);
            // A tiled border that moves is repainted whole.
            if (pWin->borderIsPixel || !moved) {
                if (shrunk || moved)
                    RegionSubtract(borderVisible, &pWin->borderClip, &pWin->winSize);
                else
                    RegionCopy(borderVisible, &pWin->borderClip);
            }
        }
    }

    pWin->origin.x = (short)(x + bw);
    pWin->origin.y = (short)(y + bw);
    pWin->drawable.width = (unsigned short)w;
    pWin->drawable.height = (unsigned short)h;
    pWin->drawable.x = (short)newx;
    pWin->drawable.y = (short)newy;
    SetWinSize(pWin);
    SetBorderSize(pWin);
    const int dw = (short)((int)w - oldWidth), dh = (short)((int)h - oldHeight);
    ResizeChildrenWinSize(pWin, newx - oldx, newy - oldy, dw, dh);
    pScreen->PositionWindow(pWin, newx, newy);
    WindowPtr pFirstChange = MoveWindowInStack(pWin, pSib);

    if (wasViewable) {
        RegionPtr pRegion = RegionCreate(nullptr, 1);
        anyMarked |= pScreen->MarkOverlappedWindows(
            pWin, pLayerWin == pWin ? pFirstChange : pLayerWin, nullptr);
        if (pWin->valdata) {
            pWin->valdata->before.resized = TRUE;
            pWin->valdata->before.borderVisible = borderVisible;
            borderVisible = nullptr;
        }
        if (anyMarked)
            pScreen->ValidateTree(pLayerWin->parent, pFirstChange, VTOther);
        // The whole inside counts as trashed unless bit gravity keeps parts.
        if (pWin->valdata)
            RegionCopy(&pWin->valdata->after.exposed, &pWin->clipList);

        int nx, ny;
        GravityTranslate(newx, newy, oldx, oldy, dw, dh, pWin->bitGravity, &nx, &ny);

        if (HasBorder(pWin)) {
            // Keep the children's bits out of the border: clip each bucket
            // to the new inside placed where that gravity's pixels come from.
            int offx = 0, offy = 0;
            for (unsigned g = 0; g <= StaticGravity; g++) {
                if (!gravitate[g])
                    continue;
                int gx, gy;
                GravityTranslate(newx, newy, oldx, oldy, dw, dh, g, &gx, &gy);
                int dx = (oldx - gx) - offx, dy = (oldy - gy) - offy;
                if (dx || dy) {
                    RegionTranslate(&pWin->winSize, dx, dy);
                    offx += dx;
                    offy += dy;
                }
                RegionIntersect(gravitate[g], gravitate[g], &pWin->winSize);
            }
            if (offx || offy)
                RegionTranslate(&pWin->winSize, -offx, -offy);
        }

        if (oldWinClip) {
            RegionCopy(pRegion, oldWinClip);
            RegionTranslate(pRegion, nx - oldx, ny - oldy);
            RegionIntersect(oldWinClip, pRegion, &pWin->clipList);
            // Buckets copied later must not be stepped on.
            for (unsigned g = pWin->bitGravity + 1; g <= StaticGravity; g++)
                if (gravitate[g])
                    RegionSubtract(oldWinClip, oldWinClip, gravitate[g]);
            RegionTranslate(oldWinClip, oldx - nx, oldy - ny);
            unsigned g = pWin->bitGravity;
            if (!gravitate[g]) {
                gravitate[g] = oldWinClip;
            } else {
                RegionUnion(gravitate[g], gravitate[g], oldWinClip);
                RegionDestroy(oldWinClip);
            }
            oldWinClip = nullptr;
        }

        // Copy bucket by bucket in increasing gravity, never over what an
        // earlier bucket wrote.
        RegionPtr destClip = nullptr;
        for (unsigned g = 0; g <= StaticGravity; g++) {
            if (!gravitate[g])
                continue;
            int gx, gy;
            GravityTranslate(newx, newy, oldx, oldy, dw, dh, g, &gx, &gy);
            DDXPointRec oldpt = {(short)(oldx + newx - gx), (short)(oldy + newy - gy)};
            RegionIntersect(gravitate[g], gravitate[g], oldRegion);
            if (destClip) {
                RegionTranslate(destClip, oldpt.x - newx, oldpt.y - newy);
                RegionSubtract(gravitate[g], gravitate[g], destClip);
                RegionTranslate(destClip, newx - oldpt.x, newy - oldpt.y);
            }
            // CopyWindow leaves the bucket where the pixels landed.
            if (oldpt.x != newx || oldpt.y != newy || pWin->redirectDraw)
                pScreen->CopyWindow(pWin, oldpt, gravitate[g]);
            RegionSubtract(oldRegion, oldRegion, gravitate[g]);
            for (WindowPtr pChild = pWin->firstChild; pChild; pChild = pChild->nextSib) {
                if (pChild->winGravity != g)
                    continue;
                RegionIntersect(pRegion, &pChild->borderClip, gravitate[g]);
                TraverseTree(pChild, miRecomputeExposures, pRegion);
            }
            if (g == pWin->bitGravity && pWin->valdata)
                RegionSubtract(&pWin->valdata->after.exposed, &pWin->valdata->after.exposed,
                               gravitate[g]);
            if (!destClip) {
                destClip = gravitate[g];
            } else {
                RegionUnion(destClip, destClip, gravitate[g]);
                RegionDestroy(gravitate[g]);
            }
            gravitate[g] = nullptr;
        }
        RegionDestroy(oldRegion);
        RegionDestroy(pRegion);
        if (destClip)
            RegionDestroy(destClip);
        if (anyMarked) {
            pScreen->HandleExposures(pLayerWin->parent);
            if (pScreen->PostValidateTree)
                pScreen->PostValidateTree(pLayerWin->parent, pFirstChange, VTOther);
        }
    }
    // Only left over when the window was not marked.
    if (borderVisible)
        RegionDestroy(borderVisible);
    if (pWin->realized)
        WindowsRestructured();
}

void miSetShape(WindowPtr pWin, int kind)
{
    // The root's size does not come from a parent: its shape is only recorded.
    if (kind != ShapeInput && pWin->parent) {
        ScreenPtr pScreen = pWin->drawable.pScreen;
        Bool wasViewable = pWin->viewable;
        Bool anyMarked = FALSE;
        WindowPtr pLayerWin = pWin;
        if (wasViewable) {
            anyMarked = pScreen->MarkOverlappedWindows(pWin, pWin, &pLayerWin);
            if (pWin->valdata) {
                if (HasBorder(pWin)) {
                    RegionPtr borderVisible = RegionCreate(nullptr, 1);
                    RegionSubtract(borderVisible, &pWin->borderClip, &pWin->winSize);
                    pWin->valdata->before.borderVisible = borderVisible;
                }
                pWin->valdata->before.resized = TRUE;
            }
        }
        SetWinSize(pWin);
        SetBorderSize(pWin);
        ResizeChildrenWinSize(pWin, 0, 0, 0, 0);
        if (wasViewable) {
            anyMarked |= pScreen->MarkOverlappedWindows(pWin, pWin, nullptr);
            if (anyMarked) {
                pScreen->ValidateTree(pLayerWin->parent, nullptr, VTOther);
                pScreen->HandleExposures(pLayerWin->parent);
                if (pScreen->PostValidateTree)
                    pScreen->PostValidateTree(pLayerWin->parent, nullptr, VTOther);
            }
        }
    }
    if (pWin->realized)
        WindowsRestructured();
    CheckCursorConfinement(pWin);
}

void miChangeBorderWidth(WindowPtr pWin, unsigned int width)
{
    unsigned oldwidth = pWin->borderWidth;
    if (oldwidth == width)
        return;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    bool hadBorder = HasBorder(pWin);
    Bool wasViewable = pWin->viewable;
    Bool anyMarked = FALSE;
    WindowPtr pLayerWin = pWin;

    // A shrinking border is marked with the old size, a growing one with
    // the new.
    if (wasViewable && width < oldwidth)
        anyMarked = pScreen->MarkOverlappedWindows(pWin, pWin, &pLayerWin);
    pWin->borderWidth = (unsigned short)width;
    SetBorderSize(pWin);
    if (wasViewable) {
        if (width > oldwidth) {
            anyMarked = pScreen->MarkOverlappedWindows(pWin, pWin, &pLayerWin);
            if (pWin->valdata && hadBorder) {
                RegionPtr borderVisible = RegionCreate(nullptr, 1);
                RegionSubtract(borderVisible, &pWin->borderClip, &pWin->winSize);
                pWin->valdata->before.borderVisible = borderVisible;
            }
        }
        if (anyMarked) {
            pScreen->ValidateTree(pLayerWin->parent, pLayerWin, VTOther);
            pScreen->HandleExposures(pLayerWin->parent);
            if (pScreen->PostValidateTree)
                pScreen->PostValidateTree(pLayerWin->parent, pLayerWin, VTOther);
        }
    }
    if (pWin->realized)
        WindowsRestructured();
}

void miSegregateChildren(WindowPtr pWin, RegionPtr pReg, int depth)
{
    for (WindowPtr pChild = pWin->firstChild; pChild; pChild = pChild->nextSib) {
        if (pChild->drawable.depth == depth)
            RegionUnion(pReg, pReg, &pChild->borderClip);
        if (pChild->firstChild)
            miSegregateChildren(pChild, pReg, depth);
    }
}
