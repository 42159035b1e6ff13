// Mapping and unmapping windows and their children: map requests
// redirected to the parent's window manager, the mapped, realized and
// viewable flags of a subtree, the screen's revalidation after each change,
// the structure events, VisibilityNotify, and a few visibility questions.
#include <X11/Xproto.h>

#include "dixaccess.h"
#include "dixstruct.h"
#include "os.h"
#include "resource.h"
#include "scrnintstr.h"
#include "unbuilt.h"
#include "exglobals.h"
#include "windowstr.h"
#include "xace.h"

namespace {

bool RedirectSend(WindowPtr pWin) { return wAllEventMasks(pWin) & SubstructureRedirectMask; }
bool SubSend(WindowPtr pWin) { return wAllEventMasks(pWin) & SubstructureNotifyMask; }
bool StrSend(WindowPtr pWin) { return wAllEventMasks(pWin) & StructureNotifyMask; }
bool SubStrSend(WindowPtr pWin, WindowPtr pParent) { return StrSend(pWin) || SubSend(pParent); }

void DeliverMapNotify(WindowPtr pWin)
{
    xEvent event{};
    event.u.u.type = MapNotify;
    event.u.mapNotify.window = pWin->drawable.id;
    event.u.mapNotify.override = pWin->overrideRedirect;
    DeliverEvents(pWin, &event, 1, nullptr);
}

void DeliverUnmapNotify(WindowPtr pWin, Bool fromConfigure)
{
    xEvent event{};
    event.u.u.type = UnmapNotify;
    event.u.unmapNotify.window = pWin->drawable.id;
    event.u.unmapNotify.fromConfigure = fromConfigure ? xTrue : xFalse;
    DeliverEvents(pWin, &event, 1, nullptr);
}

// Depth-first, each window before its children, entering mapped windows.
void RealizeTree(WindowPtr pWin)
{
    RealizeWindowProcPtr realize = pWin->drawable.pScreen->RealizeWindow;
    WindowPtr pChild = pWin;
    for (;;) {
        if (pChild->mapped) {
            pChild->realized = TRUE;
            pChild->viewable = pChild->drawable.c_class == InputOutput;
            realize(pChild);
            if (pChild->firstChild) {
                pChild = pChild->firstChild;
                continue;
            }
        }
        while (!pChild->nextSib && pChild != pWin)
            pChild = pChild->parent;
        if (pChild == pWin)
            return;
        pChild = pChild->nextSib;
    }
}

// The same walk, entering realized windows.
void UnrealizeTree(WindowPtr pWin, Bool fromConfigure)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    WindowPtr pChild = pWin;
    for (;;) {
        if (pChild->realized) {
            pChild->realized = FALSE;
            pChild->visibility = VisibilityNotViewable;
            pScreen->UnrealizeWindow(pChild);
            DeleteWindowFromAnyEvents(pChild, FALSE);
            if (pChild->viewable) {
                pChild->viewable = FALSE;
                pScreen->MarkUnrealizedWindow(pChild, pWin, fromConfigure);
                pChild->drawable.serialNumber = NextSerialNumber();
            }
            if (pChild->firstChild) {
                pChild = pChild->firstChild;
                continue;
            }
        }
        while (!pChild->nextSib && pChild != pWin)
            pChild = pChild->parent;
        if (pChild == pWin)
            return;
        pChild = pChild->nextSib;
    }
}

void ValidateAndExpose(ScreenPtr pScreen, WindowPtr pParent, WindowPtr pChild, VTKind kind)
{
    pScreen->ValidateTree(pParent, pChild, kind);
    pScreen->HandleExposures(pParent);
    if (pScreen->PostValidateTree)
        pScreen->PostValidateTree(pParent, pChild, kind);
}

}  // namespace

Bool MaybeDeliverMapRequest(WindowPtr pWin, WindowPtr pParent, ClientPtr client)
{
    xEvent event{};
    event.u.u.type = MapRequest;
    event.u.mapRequest.window = pWin->drawable.id;
    event.u.mapRequest.parent = pParent->drawable.id;
    return MaybeDeliverEventsToClient(pParent, &event, 1, SubstructureRedirectMask, client) == 1;
}

int MapWindow(WindowPtr pWin, ClientPtr client)
{
    if (pWin->mapped)
        return Success;
    if (XaceHook(XACE_HOOK_RESOURCE_ACCESS, client, pWin->drawable.id, RESTYPE_WINDOW, pWin,
                 RESTYPE_NONE, nullptr, ACCESS_SHOW) != Success)
        return Success;

    ScreenPtr pScreen = pWin->drawable.pScreen;
    if (WindowPtr pParent = pWin->parent) {
        if (!pWin->overrideRedirect && RedirectSend(pParent) &&
            MaybeDeliverMapRequest(pWin, pParent, client))
            return Success;
        pWin->mapped = TRUE;
        if (SubStrSend(pWin, pParent))
            DeliverMapNotify(pWin);
        if (!pParent->realized)
            return Success;
        RealizeTree(pWin);
        if (pWin->viewable) {
            WindowPtr pLayerWin;
            if (pScreen->MarkOverlappedWindows(pWin, pWin, &pLayerWin))
                ValidateAndExpose(pScreen, pLayerWin->parent, pLayerWin, VTMap);
        }
        WindowsRestructured();
        return Success;
    }

    pWin->mapped = TRUE;
    pWin->realized = TRUE;
    pWin->viewable = pWin->drawable.c_class == InputOutput;
    pScreen->RealizeWindow(pWin);
    if (pScreen->ClipNotify)
        pScreen->ClipNotify(pWin, 0, 0);
    if (pScreen->PostValidateTree)
        pScreen->PostValidateTree(nullptr, pWin, VTMap);
    RegionRec temp;
    RegionNull(&temp);
    RegionCopy(&temp, &pWin->clipList);
    pScreen->WindowExposures(pWin, &temp, nullptr);
    RegionUninit(&temp);
    return Success;
}

void MapSubwindows(WindowPtr pParent, ClientPtr client)
{
    ScreenPtr pScreen = pParent->drawable.pScreen;
    bool parentRedirect = RedirectSend(pParent);
    bool parentNotify = SubSend(pParent);
    bool anyMarked = false;
    WindowPtr pFirstMapped = nullptr;

    for (WindowPtr pWin = pParent->firstChild; pWin; pWin = pWin->nextSib) {
        if (pWin->mapped)
            continue;
        if (parentRedirect && !pWin->overrideRedirect &&
            MaybeDeliverMapRequest(pWin, pParent, client))
            continue;
        pWin->mapped = TRUE;
        if (parentNotify || StrSend(pWin))
            DeliverMapNotify(pWin);
        if (!pFirstMapped)
            pFirstMapped = pWin;
        if (pParent->realized) {
            RealizeTree(pWin);
            if (pWin->viewable)
                anyMarked |= pScreen->MarkOverlappedWindows(pWin, pWin, nullptr);
        }
    }

    if (pFirstMapped) {
        WindowPtr pLayerWin = pScreen->GetLayerWindow(pParent);
        if (pLayerWin->parent != pParent) {
            anyMarked |= pScreen->MarkOverlappedWindows(pLayerWin, pLayerWin, nullptr);
            pFirstMapped = pLayerWin;
        }
        if (anyMarked)
            ValidateAndExpose(pScreen, pLayerWin->parent, pFirstMapped, VTMap);
        WindowsRestructured();
    }
}

int UnmapWindow(WindowPtr pWin, Bool fromConfigure)
{
    WindowPtr pParent = pWin->parent;
    if (!pWin->mapped || !pParent)
        return Success;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    Bool wasRealized = pWin->realized;
    Bool wasViewable = pWin->viewable;
    WindowPtr pLayerWin = pWin;

    if (SubStrSend(pWin, pParent))
        DeliverUnmapNotify(pWin, fromConfigure);
    if (wasViewable && !fromConfigure) {
        pWin->valdata = UnmapValData;
        pScreen->MarkOverlappedWindows(pWin, pWin->nextSib, &pLayerWin);
        pScreen->MarkWindow(pLayerWin->parent);
    }
    pWin->mapped = FALSE;
    if (wasRealized)
        UnrealizeTree(pWin, fromConfigure);
    if (wasViewable && !fromConfigure)
        ValidateAndExpose(pScreen, pLayerWin->parent, pWin, VTUnmap);
    if (wasRealized && !fromConfigure) {
        WindowsRestructured();
        WindowGone(pWin);
    }
    return Success;
}

void UnmapSubwindows(WindowPtr pWin)
{
    if (!pWin->firstChild)
        return;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    Bool wasRealized = pWin->realized;
    Bool wasViewable = pWin->viewable;
    bool parentNotify = SubSend(pWin);
    bool anyMarked = false;
    WindowPtr pHead = RealChildHead(pWin);
    WindowPtr pLayerWin = wasViewable ? pScreen->GetLayerWindow(pWin) : nullptr;

    // From the bottom up; a root's screen-saver window stays mapped.
    for (WindowPtr pChild = pWin->lastChild; pChild != pHead; pChild = pChild->prevSib) {
        if (!pChild->mapped)
            continue;
        if (parentNotify || StrSend(pChild))
            DeliverUnmapNotify(pChild, FALSE);
        if (pChild->viewable) {
            pChild->valdata = UnmapValData;
            anyMarked = true;
        }
        pChild->mapped = FALSE;
        if (pChild->realized)
            UnrealizeTree(pChild, FALSE);
    }

    if (wasViewable && anyMarked) {
        if (pLayerWin->parent == pWin) {
            pScreen->MarkWindow(pWin);
        } else {
            pScreen->MarkOverlappedWindows(pWin, pLayerWin, nullptr);
            pScreen->MarkWindow(pLayerWin->parent);
            // Windows between pWin and the layer's parent may be unmarked.
            for (WindowPtr p = pWin; p != pLayerWin->parent; p = p->parent)
                pScreen->MarkWindow(p);
            pHead = pWin->firstChild;
        }
        ValidateAndExpose(pScreen, pLayerWin->parent, pHead, VTUnmap);
    }
    if (wasRealized) {
        WindowsRestructured();
        WindowGone(pWin);
    }
}

int CheckChildrenAccess(WindowPtr pParent, ClientPtr client, Mask access)
{
    WindowPtr pHead = access == ACCESS_HIDE ? RealChildHead(pParent) : nullptr;
    for (WindowPtr pChild = pParent->lastChild; pChild != pHead; pChild = pChild->prevSib) {
        if ((access == ACCESS_SHOW && pChild->mapped) || (access == ACCESS_HIDE && !pChild->mapped))
            continue;
        int rc = XaceHook(XACE_HOOK_RESOURCE_ACCESS, client, pChild->drawable.id, RESTYPE_WINDOW,
                          pChild, RESTYPE_NONE, nullptr, access);
        if (rc != Success)
            return rc;
    }
    return Success;
}

void SendVisibilityNotify(WindowPtr pWin)
{
    xEvent event{};
    event.u.u.type = VisibilityNotify;
    event.u.visibility.window = pWin->drawable.id;
    event.u.visibility.state = (CARD8)pWin->visibility;
    DeliverEvents(pWin, &event, 1, nullptr);
}

Bool PointInWindowIsVisible(WindowPtr pWin, int x, int y)
{
    if (!pWin->realized)
        return FALSE;
    if (!RegionContainsPoint(&pWin->borderClip, x, y, nullptr))
        return FALSE;
    if (RegionPtr input = wInputShape(pWin))
        return RegionContainsPoint(input, x - pWin->drawable.x, y - pWin->drawable.y, nullptr);
    return TRUE;
}

RegionPtr NotClippedByChildren(WindowPtr pWin)
{
    RegionPtr pReg = RegionCreate(nullptr, 1);
    ScreenPtr pScreen = pWin->drawable.pScreen;
    if (pWin->parent || screenIsSaved != SAVER_ON || !pScreen->screensaver.pWindow)
        RegionIntersect(pReg, &pWin->borderClip, &pWin->winSize);
    return pReg;
}
