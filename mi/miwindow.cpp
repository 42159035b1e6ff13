// Generic window operations of every screen: marking the windows a change
// may touch, the exposure pass after a validation, emptying the clips of
// windows that stop being realized, the layer window, and clearing an area
// to the background.
#include "mi/mi.h"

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
