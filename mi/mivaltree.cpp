// Window clip validation: after a change of the tree, recompute the border
// clip, clip list and visibility of every marked window from the space its
// parent and older siblings leave it, and record what became exposed for
// the exposure pass that follows.
#include "mi/mi.h"

#include "os.h"
#include "pixmap.h"
#include "regionstr.h"
#include "scrnintstr.h"
#include "windowstr.h"

namespace {

SetRedirectBorderClipProcPtr miSetRedirectBorderClipProc = nullptr;
GetRedirectBorderClipProcPtr miGetRedirectBorderClipProc = nullptr;

// A manually redirected window takes no space from siblings or parent.
bool TreatAsTransparent(WindowPtr pWin) { return pWin->redirectDraw == 2; }

void SendVisibilityIfSelected(WindowPtr pWin)
{
    if (wAllEventMasks(pWin) & VisibilityChangeMask)
        SendVisibilityNotify(pWin);
}

// Children are taken in the order their positions suggest, so that the
// appended boxes are more often already in band order.
bool ForwardOrder(WindowPtr pFirst, WindowPtr pLast)
{
    return pFirst->drawable.y < pLast->drawable.y ||
           (pFirst->drawable.y == pLast->drawable.y && pFirst->drawable.x < pLast->drawable.x);
}

// The window's outside; the far edges saturate at 32767.
BoxRec BorderBox(WindowPtr pWin)
{
    int bw = pWin->borderWidth;
    int x2 = (int)pWin->drawable.x + (int)pWin->drawable.width + bw;
    int y2 = (int)pWin->drawable.y + (int)pWin->drawable.height + bw;
    BoxRec box;
    box.x1 = (short)(pWin->drawable.x - bw);
    box.y1 = (short)(pWin->drawable.y - bw);
    box.x2 = (short)(x2 > 32767 ? 32767 : x2);
    box.y2 = (short)(y2 > 32767 ? 32767 : y2);
    return box;
}

// A viewable window that newly became viewable without being marked is
// hidden, and so is its viewable subtree.
void miTreeObscured(WindowPtr pParent)
{
    WindowPtr pChild = pParent;
    for (;;) {
        if (pChild->viewable) {
            unsigned oldVis = pChild->visibility;
            pChild->visibility = VisibilityFullyObscured;
            if (oldVis != VisibilityFullyObscured)
                SendVisibilityIfSelected(pChild);
            if (pChild->firstChild) {
                pChild = pChild->firstChild;
                continue;
            }
        }
        while (!pChild->nextSib && pChild != pParent)
            pChild = pChild->parent;
        if (pChild == pParent)
            break;
        pChild = pChild->nextSib;
    }
}

void miComputeClips(WindowPtr pParent, ScreenPtr pScreen, RegionPtr universe, VTKind kind,
                    RegionPtr exposed)
{
    BoxRec borderBox = BorderBox(pParent);

    if (pParent->redirectDraw) {
        if (miSetRedirectBorderClipProc) {
            if (TreatAsTransparent(pParent))
                RegionEmpty(universe);
            miSetRedirectBorderClipProc(pParent, universe);
        }
        RegionCopy(universe, &pParent->borderSize);
    }

    unsigned oldVis = pParent->visibility;
    unsigned newVis;
    switch (RegionContainsRect(universe, &borderBox)) {
    case PIXMAN_REGION_IN:
        newVis = VisibilityUnobscured;
        break;
    case PIXMAN_REGION_PART:
        newVis = VisibilityPartiallyObscured;
        if (RegionPtr pBounding = wBoundingShape(pParent)) {
            switch (miShapedWindowIn(universe, pBounding, &borderBox, pParent->drawable.x,
                                     pParent->drawable.y)) {
            case PIXMAN_REGION_IN:
                newVis = VisibilityUnobscured;
                break;
            case PIXMAN_REGION_OUT:
                newVis = VisibilityFullyObscured;
                break;
            }
        }
        break;
    default:
        newVis = VisibilityFullyObscured;
        break;
    }
    pParent->visibility = newVis;
    if (oldVis != newVis)
        SendVisibilityIfSelected(pParent);

    // Read before the after regions reuse the storage.
    int dx = pParent->drawable.x - pParent->valdata->before.oldAbsCorner.x;
    int dy = pParent->drawable.y - pParent->valdata->before.oldAbsCorner.y;

    switch (kind) {
    case VTMap:
    case VTStack:
    case VTUnmap:
        break;
    case VTMove:
        if (oldVis == newVis &&
            (oldVis == VisibilityFullyObscured || oldVis == VisibilityUnobscured)) {
            // Wholly visible or wholly hidden before and after: the regions
            // move with the window.
            WindowPtr pChild = pParent;
            for (;;) {
                if (pChild->viewable) {
                    if (pChild->visibility != VisibilityFullyObscured) {
                        RegionTranslate(&pChild->borderClip, dx, dy);
                        RegionTranslate(&pChild->clipList, dx, dy);
                        pChild->drawable.serialNumber = NextSerialNumber();
                        if (pScreen->ClipNotify)
                            pScreen->ClipNotify(pChild, dx, dy);
                    }
                    if (pChild->valdata) {
                        RegionNull(&pChild->valdata->after.borderExposed);
                        if (HasParentRelativeBorder(pChild))
                            RegionSubtract(&pChild->valdata->after.borderExposed,
                                           &pChild->borderClip, &pChild->winSize);
                        RegionNull(&pChild->valdata->after.exposed);
                    }
                    if (pChild->firstChild) {
                        pChild = pChild->firstChild;
                        continue;
                    }
                }
                while (!pChild->nextSib && pChild != pParent)
                    pChild = pChild->parent;
                if (pChild == pParent)
                    break;
                pChild = pChild->nextSib;
            }
            return;
        }
        [[fallthrough]];
    default:
        // The old regions now lie where the window is, for comparison.
        if (dx || dy) {
            RegionTranslate(&pParent->borderClip, dx, dy);
            RegionTranslate(&pParent->clipList, dx, dy);
        }
        break;
    case VTBroken:
        RegionEmpty(&pParent->borderClip);
        RegionEmpty(&pParent->clipList);
        break;
    }

    RegionPtr borderVisible = pParent->valdata->before.borderVisible;
    RegionNull(&pParent->valdata->after.borderExposed);
    RegionNull(&pParent->valdata->after.exposed);

    if (HasBorder(pParent)) {
        if (borderVisible) {
            RegionSubtract(exposed, universe, borderVisible);
            RegionDestroy(borderVisible);
        } else {
            RegionSubtract(exposed, universe, &pParent->borderClip);
        }
        if (HasParentRelativeBorder(pParent) && (dx || dy))
            RegionSubtract(&pParent->valdata->after.borderExposed, universe, &pParent->winSize);
        else
            RegionSubtract(&pParent->valdata->after.borderExposed, exposed, &pParent->winSize);
        RegionCopy(&pParent->borderClip, universe);
        // No child may cover the border.
        RegionIntersect(universe, universe, &pParent->winSize);
    } else {
        RegionCopy(&pParent->borderClip, universe);
    }

    if (pParent->firstChild && pParent->mapped) {
        RegionRec childUniverse, childUnion;
        RegionNull(&childUniverse);
        RegionNull(&childUnion);
        if (ForwardOrder(pParent->firstChild, pParent->lastChild)) {
            for (WindowPtr pChild = pParent->firstChild; pChild; pChild = pChild->nextSib)
                if (pChild->viewable && !TreatAsTransparent(pChild))
                    RegionAppend(&childUnion, &pChild->borderSize);
        } else {
            for (WindowPtr pChild = pParent->lastChild; pChild; pChild = pChild->prevSib)
                if (pChild->viewable && !TreatAsTransparent(pChild))
                    RegionAppend(&childUnion, &pChild->borderSize);
        }
        Bool overlap = FALSE;
        RegionValidate(&childUnion, &overlap);

        for (WindowPtr pChild = pParent->firstChild; pChild; pChild = pChild->nextSib) {
            if (!pChild->viewable)
                continue;
            if (pChild->valdata) {
                RegionIntersect(&childUniverse, universe, &pChild->borderSize);
                miComputeClips(pChild, pScreen, &childUniverse, kind, exposed);
            }
            if (overlap && !TreatAsTransparent(pChild))
                RegionSubtract(universe, universe, &pChild->borderSize);
        }
        if (!overlap)
            RegionSubtract(universe, universe, &childUnion);
        RegionUninit(&childUnion);
        RegionUninit(&childUniverse);
    }

    if (oldVis == VisibilityFullyObscured || oldVis == VisibilityNotViewable)
        RegionCopy(&pParent->valdata->after.exposed, universe);
    else if (newVis != VisibilityFullyObscured && newVis != VisibilityNotViewable)
        RegionSubtract(&pParent->valdata->after.exposed, universe, &pParent->clipList);

    // Hand the new clip list over by exchanging the records; the caller's
    // region takes the old list and frees it.
    RegionRec tmp = pParent->clipList;
    pParent->clipList = *universe;
    *universe = tmp;

    pParent->drawable.serialNumber = NextSerialNumber();
    if (pScreen->ClipNotify)
        pScreen->ClipNotify(pParent, dx, dy);
}

// Appends the border region (or the redirected border clip) of each marked
// window between pChild and the last child, in the walk's direction.
template <class F>
void WalkChildren(WindowPtr pParent, WindowPtr pChild, bool forward, F &&visit)
{
    if (forward) {
        for (WindowPtr pWin = pChild; pWin; pWin = pWin->nextSib)
            visit(pWin);
    } else {
        for (WindowPtr pWin = pParent->lastChild;; pWin = pWin->prevSib) {
            visit(pWin);
            if (pWin == pChild)
                break;
        }
    }
}

}  // namespace

void miRegisterRedirectBorderClipProc(SetRedirectBorderClipProcPtr setBorderClip,
                                      GetRedirectBorderClipProcPtr getBorderClip)
{
    miSetRedirectBorderClipProc = setBorderClip;
    miGetRedirectBorderClipProc = getBorderClip;
}

int miShapedWindowIn(RegionPtr universe, RegionPtr bounding, BoxPtr rect, int x, int y)
{
    if (RegionNil(bounding))
        return PIXMAN_REGION_OUT;
    bool someIn = false, someOut = false;
    BoxPtr boundBox = RegionRects(bounding);
    for (int n = RegionNumRects(bounding); n > 0; n--, boundBox++) {
        BoxRec box;
        box.x1 = (short)(boundBox->x1 + x);
        box.y1 = (short)(boundBox->y1 + y);
        box.x2 = (short)(boundBox->x2 + x);
        box.y2 = (short)(boundBox->y2 + y);
        if (box.x1 < rect->x1)
            box.x1 = rect->x1;
        if (box.y1 < rect->y1)
            box.y1 = rect->y1;
        if (box.x2 > rect->x2)
            box.x2 = rect->x2;
        if (box.y2 > rect->y2)
            box.y2 = rect->y2;
        if (box.x1 > box.x2)
            box.x2 = box.x1;
        if (box.y1 > box.y2)
            box.y2 = box.y1;
        switch (RegionContainsRect(universe, &box)) {
        case PIXMAN_REGION_IN:
            if (someOut)
                return PIXMAN_REGION_PART;
            someIn = true;
            break;
        case PIXMAN_REGION_OUT:
            if (someIn)
                return PIXMAN_REGION_PART;
            someOut = true;
            break;
        default:
            return PIXMAN_REGION_PART;
        }
    }
    return someIn ? PIXMAN_REGION_IN : PIXMAN_REGION_OUT;
}

int miValidateTree(WindowPtr pParent, WindowPtr pChild, VTKind kind)
{
    ScreenPtr pScreen = pParent->drawable.pScreen;
    if (!pChild)
        pChild = pParent->firstChild;

    RegionRec totalClip, childClip, exposed, childUnion;
    RegionNull(&totalClip);
    RegionNull(&childClip);
    RegionNull(&exposed);
    RegionNull(&childUnion);
    int viewvals = 0;
    bool forward = true;

    if (RegionBroken(&pParent->clipList) && !RegionBroken(&pParent->borderClip)) {
        // Rebuild the parent's clip from scratch.
        kind = VTBroken;
        RegionIntersect(&totalClip, &pParent->borderClip, &pParent->winSize);
        for (WindowPtr pWin = pParent->firstChild; pWin != pChild; pWin = pWin->nextSib)
            if (pWin->viewable && !TreatAsTransparent(pWin))
                RegionSubtract(&totalClip, &totalClip, &pWin->borderSize);
        // Children below that are not marked keep their clips; their space
        // is not the parent's either.
        for (WindowPtr pWin = pChild; pWin; pWin = pWin->nextSib) {
            if (pWin->valdata && pWin->viewable)
                viewvals++;
            else if (pWin->viewable && !TreatAsTransparent(pWin))
                RegionSubtract(&totalClip, &totalClip, &pWin->borderSize);
        }
        RegionEmpty(&pParent->clipList);
    } else if (pChild) {
        forward = ForwardOrder(pChild, pParent->lastChild);
        WalkChildren(pParent, pChild, forward, [&](WindowPtr pWin) {
            if (!pWin->valdata)
                return;
            RegionPtr pBorderClip = &pWin->borderClip;
            if (pWin->redirectDraw && miGetRedirectBorderClipProc)
                pBorderClip = miGetRedirectBorderClipProc(pWin);
            RegionAppend(&totalClip, pBorderClip);
            if (pWin->viewable)
                viewvals++;
        });
        Bool unused;
        RegionValidate(&totalClip, &unused);
    }

    // When the re-clipped children do not overlap, their union is taken
    // from the space in one subtraction instead of one per child.
    Bool overlap = TRUE;
    bool haveUnion = false;
    if (kind != VTStack) {
        RegionUnion(&totalClip, &totalClip, &pParent->clipList);
        if (viewvals > 1) {
            WalkChildren(pParent, pChild, forward, [&](WindowPtr pWin) {
                if (pWin->valdata && pWin->viewable && !TreatAsTransparent(pWin))
                    RegionAppend(&childUnion, &pWin->borderSize);
            });
            RegionValidate(&childUnion, &overlap);
            if (overlap)
                RegionEmpty(&childUnion);
            else
                haveUnion = true;
        }
    }

    for (WindowPtr pWin = pChild; pWin; pWin = pWin->nextSib) {
        if (pWin->viewable) {
            if (pWin->valdata) {
                RegionIntersect(&childClip, &totalClip, &pWin->borderSize);
                miComputeClips(pWin, pScreen, &childClip, kind, &exposed);
                if (overlap && !TreatAsTransparent(pWin))
                    RegionSubtract(&totalClip, &totalClip, &pWin->borderSize);
            } else if (pWin->visibility == VisibilityNotViewable) {
                miTreeObscured(pWin);
            }
        } else if (pWin->valdata) {
            RegionEmpty(&pWin->clipList);
            if (pScreen->ClipNotify)
                pScreen->ClipNotify(pWin, 0, 0);
            RegionEmpty(&pWin->borderClip);
            pWin->valdata = nullptr;
        }
    }

    RegionUninit(&childClip);
    if (haveUnion)
        RegionSubtract(&totalClip, &totalClip, &childUnion);
    RegionUninit(&childUnion);

    RegionNull(&pParent->valdata->after.exposed);
    RegionNull(&pParent->valdata->after.borderExposed);

    switch (kind) {
    case VTStack:
        break;
    case VTMap:
        // A map exposes nothing of the parent.
        RegionCopy(&pParent->clipList, &totalClip);
        pParent->drawable.serialNumber = NextSerialNumber();
        break;
    default:
        RegionSubtract(&pParent->valdata->after.exposed, &totalClip, &pParent->clipList);
        RegionCopy(&pParent->clipList, &totalClip);
        pParent->drawable.serialNumber = NextSerialNumber();
        break;
    }

    RegionUninit(&totalClip);
    RegionUninit(&exposed);
    if (pScreen->ClipNotify)
        pScreen->ClipNotify(pParent, 0, 0);
    return 1;
}
