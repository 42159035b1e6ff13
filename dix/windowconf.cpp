// Changing where windows are and how they stack: ConfigureWindow with its
// redirection to a window manager, the stacking rules, CirculateWindow,
// ReparentWindow, the save set of a departing client, window gravity, and
// giving the root window the screen or taking it away.
#include <cstdlib>

#include <X11/Xproto.h>

#include "dixaccess.h"
#include "dixstruct.h"
#include "os.h"
#include "regionstr.h"
#include "scrnintstr.h"
#include "windowstr.h"

namespace {

// What a configure request comes down to.
enum class ConfigAction {
    Restack,
    Move,
    Resize,
    Reborder
};

constexpr Mask kGeometryMask = CWX | CWY | CWWidth | CWHeight;

bool RedirectSend(WindowPtr pWin) { return wAllEventMasks(pWin) & SubstructureRedirectMask; }
bool SubStrSend(WindowPtr pWin, WindowPtr pParent)
{
    return (wAllEventMasks(pWin) & StructureNotifyMask) ||
           (wAllEventMasks(pParent) & SubstructureNotifyMask);
}

// The window's outer box in screen coordinates.
BoxRec WindowExtents(WindowPtr pWin)
{
    int bw = pWin->borderWidth;
    return BoxRec{(short)(pWin->drawable.x - bw), (short)(pWin->drawable.y - bw),
                  (short)(pWin->drawable.x + (int)pWin->drawable.width + bw),
                  (short)(pWin->drawable.y + (int)pWin->drawable.height + bw)};
}

bool BoxesOverlap(const BoxRec &a, const BoxRec &b)
{
    return a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2;
}

// The box limited to the window's bounding shape placed on the screen.
RegionPtr MakeBoundingRegion(WindowPtr pWin, BoxPtr pBox)
{
    RegionPtr pRgn = RegionCreate(pBox, 1);
    if (RegionPtr shape = wBoundingShape(pWin)) {
        RegionRec placed;
        RegionNull(&placed);
        RegionCopy(&placed, shape);
        RegionTranslate(&placed, pWin->drawable.x, pWin->drawable.y);
        RegionIntersect(pRgn, pRgn, &placed);
        RegionUninit(&placed);
    }
    return pRgn;
}

bool ShapeOverlap(WindowPtr pWin, BoxPtr pWinBox, WindowPtr pSib, BoxPtr pSibBox)
{
    if (!wBoundingShape(pWin) && !wBoundingShape(pSib))
        return true;
    RegionPtr pWinRgn = MakeBoundingRegion(pWin, pWinBox);
    RegionPtr pSibRgn = MakeBoundingRegion(pSib, pSibBox);
    RegionIntersect(pWinRgn, pWinRgn, pSibRgn);
    bool overlap = RegionNotEmpty(pWinRgn);
    RegionDestroy(pWinRgn);
    RegionDestroy(pSibRgn);
    return overlap;
}

// Above when pSib is higher in the stack than pMe, else Below.
int IsSiblingAboveMe(WindowPtr pMe, WindowPtr pSib)
{
    for (WindowPtr pWin = pMe->parent->firstChild; pWin; pWin = pWin->nextSib) {
        if (pWin == pSib)
            return Above;
        if (pWin == pMe)
            return Below;
    }
    return Below;
}

bool SiblingOverlaps(WindowPtr pSib, BoxPtr box)
{
    return RegionContainsRect(&pSib->borderSize, box) != PIXMAN_REGION_OUT;
}

// The window that is to lie directly below pWin after a restack with the
// given mode and new outer box; null for the bottom.
WindowPtr WhereDoIGoInTheStack(WindowPtr pWin, WindowPtr pSib, short x, short y, unsigned short w,
                               unsigned short h, int smode)
{
    WindowPtr pParent = pWin->parent;
    if (pWin == pParent->firstChild && pWin == pParent->lastChild)
        return nullptr;
    WindowPtr pHead = RealChildHead(pParent);
    WindowPtr pFirst = pHead ? pHead->nextSib : pParent->firstChild;
    BoxRec box = {x, y, (short)(x + (int)w), (short)(y + (int)h)};
    WindowPtr stay = pWin->nextSib;
    bool unmapped = !pWin->mapped || (pSib && !pSib->mapped);

    switch (smode) {
    case Above:
        if (pSib)
            return pSib;
        return pWin == pFirst ? stay : pFirst;
    case Below:
        if (pSib)
            return pSib->nextSib != pWin ? pSib->nextSib : stay;
        return nullptr;
    case TopIf:
        if (unmapped)
            return stay;
        if (pSib)
            return IsSiblingAboveMe(pWin, pSib) == Above && SiblingOverlaps(pSib, &box) ? pFirst
                                                                                        : stay;
        return AnyWindowOverlapsMe(pWin, pHead, &box) ? pFirst : stay;
    case BottomIf:
        if (unmapped)
            return stay;
        if (pSib)
            return IsSiblingAboveMe(pWin, pSib) == Below && SiblingOverlaps(pSib, &box) ? nullptr
                                                                                        : stay;
        return IOverlapAnyWindow(pWin, &box) ? nullptr : stay;
    case Opposite:
        if (unmapped)
            return stay;
        if (pSib) {
            if (!SiblingOverlaps(pSib, &box))
                return stay;
            return IsSiblingAboveMe(pWin, pSib) == Above ? pFirst : nullptr;
        }
        if (AnyWindowOverlapsMe(pWin, pHead, &box))
            return pFirst;
        if (IOverlapAnyWindow(pWin, &box))
            return nullptr;
        return stay;
    default:
        return stay;
    }
}

}  // namespace

// ---- overlap tests and the stacking order ------------------------------------------------------

namespace {

// Whether a mapped sibling of pWin, walked from its neighbour through the
// link step up to pStop (not included), overlaps box, shapes included.
Bool SiblingOverlaps(WindowPtr pWin, BoxPtr box, WindowPtr _Window::*step, WindowPtr pStop)
{
    for (WindowPtr pSib = pWin->*step; pSib && pSib != pStop; pSib = pSib->*step) {
        if (!pSib->mapped)
            continue;
        BoxRec sbox = WindowExtents(pSib);
        if (BoxesOverlap(sbox, *box) && ShapeOverlap(pWin, box, pSib, &sbox))
            return TRUE;
    }
    return FALSE;
}

}  // namespace

Bool AnyWindowOverlapsMe(WindowPtr pWin, WindowPtr pHead, BoxPtr box)
{
    return SiblingOverlaps(pWin, box, &_Window::prevSib, pHead);
}

Bool IOverlapAnyWindow(WindowPtr pWin, BoxPtr box)
{
    return SiblingOverlaps(pWin, box, &_Window::nextSib, nullptr);
}

WindowPtr MoveWindowInStack(WindowPtr pWin, WindowPtr pNextSib)
{
    WindowPtr pOldNext = pWin->nextSib;
    if (pOldNext == pNextSib)
        return pWin;
    WindowPtr pParent = pWin->parent;

    // Down when the new place lies below the old one (the bottom included).
    bool down = !pNextSib;
    for (WindowPtr p = pOldNext; p && !down; p = p->nextSib)
        down = p == pNextSib;

    if (pWin->prevSib)
        pWin->prevSib->nextSib = pOldNext;
    else
        pParent->firstChild = pOldNext;
    if (pOldNext)
        pOldNext->prevSib = pWin->prevSib;
    else
        pParent->lastChild = pWin->prevSib;

    if (pNextSib) {
        pWin->prevSib = pNextSib->prevSib;
        pWin->nextSib = pNextSib;
        if (pNextSib->prevSib)
            pNextSib->prevSib->nextSib = pWin;
        else
            pParent->firstChild = pWin;
        pNextSib->prevSib = pWin;
    } else {
        pWin->prevSib = pParent->lastChild;
        pWin->nextSib = nullptr;
        if (pParent->lastChild)
            pParent->lastChild->nextSib = pWin;
        else
            pParent->firstChild = pWin;
        pParent->lastChild = pWin;
    }

    ScreenPtr pScreen = pWin->drawable.pScreen;
    if (pScreen->RestackWindow)
        pScreen->RestackWindow(pWin, pOldNext);
    return down ? pOldNext : pWin;
}

void ReflectStackChange(WindowPtr pWin, WindowPtr pSib, VTKind kind)
{
    if (!pWin->parent)
        return;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    Bool wasViewable = pWin->viewable;
    WindowPtr pFirstChange = MoveWindowInStack(pWin, pSib);
    if (wasViewable) {
        WindowPtr pLayerWin;
        Bool anyMarked = pScreen->MarkOverlappedWindows(pWin, pFirstChange, &pLayerWin);
        if (pLayerWin != pWin)
            pFirstChange = pLayerWin;
        if (anyMarked) {
            pScreen->ValidateTree(pLayerWin->parent, pFirstChange, kind);
            pScreen->HandleExposures(pLayerWin->parent);
            if (pScreen->PostValidateTree)
                pScreen->PostValidateTree(pLayerWin->parent, pFirstChange, kind);
        }
    }
    if (pWin->realized)
        WindowsRestructured();
}

// ---- gravity -----------------------------------------------------------------------------------

void GravityTranslate(int x, int y, int oldx, int oldy, int dw, int dh, unsigned gravity,
                      int *destx, int *desty)
{
    switch (gravity) {
    case NorthGravity:
        *destx = x + dw / 2;
        *desty = y;
        break;
    case NorthEastGravity:
        *destx = x + dw;
        *desty = y;
        break;
    case WestGravity:
        *destx = x;
        *desty = y + dh / 2;
        break;
    case CenterGravity:
        *destx = x + dw / 2;
        *desty = y + dh / 2;
        break;
    case EastGravity:
        *destx = x + dw;
        *desty = y + dh / 2;
        break;
    case SouthWestGravity:
        *destx = x;
        *desty = y + dh;
        break;
    case SouthGravity:
        *destx = x + dw / 2;
        *desty = y + dh;
        break;
    case SouthEastGravity:
        *destx = x + dw;
        *desty = y + dh;
        break;
    case StaticGravity:
        *destx = oldx;
        *desty = oldy;
        break;
    default:  // Unmap, NorthWest and values that no window can hold
        *destx = x;
        *desty = y;
        break;
    }
}

namespace {

// A window's screen position from its parent's, and the sizes that follow.
void Reposition(WindowPtr pWin)
{
    pWin->drawable.x = (short)(pWin->parent->drawable.x + pWin->origin.x);
    pWin->drawable.y = (short)(pWin->parent->drawable.y + pWin->origin.y);
    SetWinSize(pWin);
    SetBorderSize(pWin);
    pWin->drawable.pScreen->PositionWindow(pWin, pWin->drawable.x, pWin->drawable.y);
}

}  // namespace

void ResizeChildrenWinSize(WindowPtr pWin, int dx, int dy, int dw, int dh)
{
    bool resized = dw || dh;
    for (WindowPtr pSib = pWin->firstChild; pSib; pSib = pSib->nextSib) {
        if (resized && pSib->winGravity > NorthWestGravity) {
            int cwsx = pSib->origin.x, cwsy = pSib->origin.y;
            GravityTranslate(cwsx, cwsy, cwsx - dx, cwsy - dy, dw, dh, pSib->winGravity, &cwsx,
                             &cwsy);
            if (cwsx != pSib->origin.x || cwsy != pSib->origin.y) {
                xEvent event{};
                event.u.u.type = GravityNotify;
                event.u.gravity.window = pSib->drawable.id;
                event.u.gravity.x = (INT16)(cwsx - pSib->borderWidth);
                event.u.gravity.y = (INT16)(cwsy - pSib->borderWidth);
                DeliverEvents(pSib, &event, 1, nullptr);
                pSib->origin.x = (short)cwsx;
                pSib->origin.y = (short)cwsy;
            }
        }
        Reposition(pSib);
        // Every descendant after its parent.
        WindowPtr pChild = pSib->firstChild;
        while (pChild) {
            Reposition(pChild);
            if (pChild->firstChild) {
                pChild = pChild->firstChild;
                continue;
            }
            while (!pChild->nextSib && pChild->parent != pSib)
                pChild = pChild->parent;
            pChild = pChild->nextSib;
        }
    }
}

// ---- ConfigureWindow ---------------------------------------------------------------------------

int ConfigureWindow(WindowPtr pWin, Mask mask, XID *vlist, ClientPtr client)
{
    WindowPtr pParent = pWin->parent;
    ScreenPtr pScreen = pWin->drawable.pScreen;

    if (pWin->drawable.c_class == InputOnly && (mask & CWBorderWidth))
        return BadMatch;
    if ((mask & CWSibling) && !(mask & CWStackMode))
        return BadMatch;

    unsigned short bw = pWin->borderWidth;
    unsigned short w = pWin->drawable.width, h = pWin->drawable.height;
    short x, y;
    if (pParent) {
        x = (short)(pWin->drawable.x - pParent->drawable.x - bw);
        y = (short)(pWin->drawable.y - pParent->drawable.y - bw);
    } else {
        x = pWin->drawable.x;
        y = pWin->drawable.y;
    }
    const short beforeX = x, beforeY = y;

    XID *pVlist = vlist;
    ConfigAction action = ConfigAction::Restack;
    if ((mask & (CWX | CWY)) && !(mask & (CWWidth | CWHeight))) {
        if (mask & CWX)
            x = (short)*pVlist++;
        if (mask & CWY)
            y = (short)*pVlist++;
        action = ConfigAction::Move;
    } else if (mask & kGeometryMask) {
        if (mask & CWX)
            x = (short)*pVlist++;
        if (mask & CWY)
            y = (short)*pVlist++;
        if (mask & CWWidth)
            w = (unsigned short)*pVlist++;
        if (mask & CWHeight)
            h = (unsigned short)*pVlist++;
        if (!w || !h) {
            client->errorValue = 0;
            return BadValue;
        }
        action = ConfigAction::Resize;
    }

    WindowPtr pSib = nullptr;
    Window sibwid = None;
    int smode = Above;
    for (Mask tmask = mask & ~kGeometryMask; tmask;) {
        Mask bit = (Mask)1 << __builtin_ctzl(tmask);
        tmask &= ~bit;
        switch (bit) {
        case CWBorderWidth:
            bw = (unsigned short)*pVlist++;
            break;
        case CWSibling: {
            sibwid = (Window)*pVlist++;
            int rc = dixLookupWindow(&pSib, sibwid, client, ACCESS_GET_ATTR);
            if (rc != Success) {
                client->errorValue = sibwid;
                return rc;
            }
            if (pSib->parent != pParent || pSib == pWin)
                return BadMatch;
            break;
        }
        case CWStackMode:
            smode = (CARD8)*pVlist++;
            if (smode > Opposite) {
                client->errorValue = (XID)smode;
                return BadValue;
            }
            break;
        default:
            client->errorValue = mask;
            return BadValue;
        }
    }

    // A root window is never configured.
    if (!pParent)
        return Success;

    if (mask & CWStackMode)
        pSib = WhereDoIGoInTheStack(pWin, pSib, (short)(pParent->drawable.x + x),
                                    (short)(pParent->drawable.y + y), (unsigned short)(w + 2 * bw),
                                    (unsigned short)(h + 2 * bw), smode);
    else
        pSib = pWin->nextSib;

    if (!pWin->overrideRedirect && RedirectSend(pParent)) {
        xEvent event{};
        event.u.u.type = ConfigureRequest;
        event.u.u.detail = (mask & CWStackMode) ? (CARD8)smode : (CARD8)Above;
        event.u.configureRequest.window = pWin->drawable.id;
        event.u.configureRequest.parent = pParent->drawable.id;
        event.u.configureRequest.sibling = (mask & CWSibling) ? sibwid : (Window)None;
        event.u.configureRequest.x = x;
        event.u.configureRequest.y = y;
        event.u.configureRequest.width = w;
        event.u.configureRequest.height = h;
        event.u.configureRequest.borderWidth = bw;
        event.u.configureRequest.valueMask = (CARD16)mask;
        if (MaybeDeliverEventsToClient(pParent, &event, 1, SubstructureRedirectMask, client) == 1)
            return Success;
    }

    if (action == ConfigAction::Resize) {
        bool sizeChange = w != pWin->drawable.width || h != pWin->drawable.height;
        if (sizeChange && (wAllEventMasks(pWin) & ResizeRedirectMask)) {
            xEvent event{};
            event.u.u.type = ResizeRequest;
            event.u.resizeRequest.window = pWin->drawable.id;
            event.u.resizeRequest.width = w;
            event.u.resizeRequest.height = h;
            if (MaybeDeliverEventsToClient(pWin, &event, 1, ResizeRedirectMask, client) == 1) {
                w = pWin->drawable.width;
                h = pWin->drawable.height;
                sizeChange = false;
            }
        }
        if (!sizeChange) {
            if (mask & (CWX | CWY))
                action = ConfigAction::Move;
            else if (mask & (CWStackMode | CWBorderWidth))
                action = ConfigAction::Restack;
            else
                return Success;
        }
    }

    if (action != ConfigAction::Resize) {
        bool changes = ((mask & CWX) && x != beforeX) || ((mask & CWY) && y != beforeY) ||
                       ((mask & CWBorderWidth) && bw != pWin->borderWidth) ||
                       ((mask & CWStackMode) && pWin->nextSib != pSib);
        if (!changes)
            return Success;
    }

    if (pScreen->ConfigNotify) {
        int ret = pScreen->ConfigNotify(pWin, x, y, w, h, bw, pSib);
        if (ret) {
            client->errorValue = 0;
            return ret;
        }
    }

    if (SubStrSend(pWin, pParent)) {
        xEvent event{};
        event.u.u.type = ConfigureNotify;
        event.u.configureNotify.window = pWin->drawable.id;
        event.u.configureNotify.aboveSibling = pSib ? pSib->drawable.id : (Window)None;
        event.u.configureNotify.x = x;
        event.u.configureNotify.y = y;
        event.u.configureNotify.width = w;
        event.u.configureNotify.height = h;
        event.u.configureNotify.borderWidth = bw;
        event.u.configureNotify.override = pWin->overrideRedirect;
        DeliverEvents(pWin, &event, 1, nullptr);
    }

    if (mask & CWBorderWidth) {
        int oldbw = pWin->borderWidth;
        if (action == ConfigAction::Restack) {
            action = ConfigAction::Move;
            pWin->borderWidth = bw;
        } else if (action == ConfigAction::Move && beforeX + oldbw == x + (int)bw &&
                   beforeY + oldbw == y + (int)bw) {
            // The inside stays where it is: only the border changes.
            action = ConfigAction::Reborder;
            pScreen->ChangeBorderWidth(pWin, bw);
        } else {
            pWin->borderWidth = bw;
        }
    }

    switch (action) {
    case ConfigAction::Move:
        pScreen->MoveWindow(pWin, x, y, pSib, (mask & CWBorderWidth) ? VTOther : VTMove);
        break;
    case ConfigAction::Resize:
        pScreen->ResizeWindow(pWin, x, y, w, h, pSib);
        break;
    case ConfigAction::Restack:
        if (mask & CWStackMode)
            ReflectStackChange(pWin, pSib, VTOther);
        break;
    case ConfigAction::Reborder:
        break;
    }
    if (action != ConfigAction::Restack)
        CheckCursorConfinement(pWin);
    return Success;
}

// ---- CirculateWindow ---------------------------------------------------------------------------

int CirculateWindow(WindowPtr pParent, int direction, ClientPtr client)
{
    WindowPtr pHead = RealChildHead(pParent);
    WindowPtr pFirst = pHead ? pHead->nextSib : pParent->firstChild;
    WindowPtr pWin = nullptr;
    if (direction == RaiseLowest) {
        for (WindowPtr p = pParent->lastChild; p && p != pHead; p = p->prevSib) {
            BoxRec box = WindowExtents(p);
            if (p->mapped && AnyWindowOverlapsMe(p, pHead, &box)) {
                pWin = p;
                break;
            }
        }
    } else {
        for (WindowPtr p = pFirst; p; p = p->nextSib) {
            BoxRec box = WindowExtents(p);
            if (p->mapped && IOverlapAnyWindow(p, &box)) {
                pWin = p;
                break;
            }
        }
    }
    if (!pWin)
        return Success;

    xEvent event{};
    event.u.circulate.window = pWin->drawable.id;
    event.u.circulate.parent = pParent->drawable.id;
    event.u.circulate.event = pParent->drawable.id;
    event.u.circulate.place = direction == RaiseLowest ? PlaceOnTop : PlaceOnBottom;
    if (RedirectSend(pParent)) {
        event.u.u.type = CirculateRequest;
        if (MaybeDeliverEventsToClient(pParent, &event, 1, SubstructureRedirectMask, client) == 1)
            return Success;
    }
    event.u.u.type = CirculateNotify;
    DeliverEvents(pWin, &event, 1, nullptr);
    ReflectStackChange(pWin, direction == RaiseLowest ? pFirst : nullptr, VTStack);
    return Success;
}

// ---- ReparentWindow ----------------------------------------------------------------------------

int ReparentWindow(WindowPtr pWin, WindowPtr pParent, int x, int y, ClientPtr client)
{
    XID parentId = pParent->drawable.id;
    if (TraverseTree(pWin, CompareWIDs, &parentId) == VISIT_STOP)
        return BadMatch;
    // The redirected windows that move along keep their pixmaps in 16-bit
    // screen coordinates.
    int bw = pWin->borderWidth;
    if (!RedirectedPixmapsFit(pWin, (short)(x + bw + pParent->drawable.x) - pWin->drawable.x,
                              (short)(y + bw + pParent->drawable.y) - pWin->drawable.y))
        return BadAlloc;
    // Visual, colormap and cursor stay what they were under the old parent.
    if (!MakeWindowOptional(pWin))
        return BadAlloc;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    Bool wasMapped = pWin->mapped;

    if (wasMapped)
        UnmapWindow(pWin, FALSE);

    xEvent event{};
    event.u.u.type = ReparentNotify;
    event.u.reparent.window = pWin->drawable.id;
    event.u.reparent.parent = pParent->drawable.id;
    event.u.reparent.x = (INT16)x;
    event.u.reparent.y = (INT16)y;
    event.u.reparent.override = pWin->overrideRedirect;
    DeliverEvents(pWin, &event, 1, pParent);

    WindowPtr pPriorParent = pWin->parent;
    if (pPriorParent->firstChild == pWin)
        pPriorParent->firstChild = pWin->nextSib;
    if (pPriorParent->lastChild == pWin)
        pPriorParent->lastChild = pWin->prevSib;
    if (pWin->nextSib)
        pWin->nextSib->prevSib = pWin->prevSib;
    if (pWin->prevSib)
        pWin->prevSib->nextSib = pWin->nextSib;

    pWin->parent = pParent;
    if (WindowPtr pHead = RealChildHead(pParent)) {
        pWin->nextSib = pHead->nextSib;
        if (pHead->nextSib)
            pHead->nextSib->prevSib = pWin;
        else
            pParent->lastChild = pWin;
        pHead->nextSib = pWin;
        pWin->prevSib = pHead;
    } else {
        pWin->nextSib = pParent->firstChild;
        pWin->prevSib = nullptr;
        if (pParent->firstChild)
            pParent->firstChild->prevSib = pWin;
        else
            pParent->lastChild = pWin;
        pParent->firstChild = pWin;
    }

    pWin->origin.x = (short)(x + bw);
    pWin->origin.y = (short)(y + bw);
    pWin->drawable.x = (short)(x + bw + pParent->drawable.x);
    pWin->drawable.y = (short)(y + bw + pParent->drawable.y);
    SetWinSize(pWin);
    SetBorderSize(pWin);
    if (pScreen->ReparentWindow)
        pScreen->ReparentWindow(pWin, pPriorParent);
    pScreen->PositionWindow(pWin, pWin->drawable.x, pWin->drawable.y);
    ResizeChildrenWinSize(pWin, 0, 0, 0, 0);
    CheckWindowOptionalNeed(pWin);

    if (wasMapped)
        MapWindow(pWin, client);
    RecalculateDeliverableEvents(pWin);
    return Success;
}

// ---- save sets ---------------------------------------------------------------------------------

void HandleSaveSet(ClientPtr client)
{
    for (int j = 0; j < client->numSaved; j++) {
        const SaveSetElt &elt = client->saveSet[j];
        WindowPtr pWin = elt.windowPtr;
        WindowPtr pParent;
        if (elt.toRoot) {
            pParent = pWin->drawable.pScreen->root;
        } else {
            pParent = pWin->parent;
            while (pParent && CLIENT_ID(pParent->drawable.id) == client->index)
                pParent = pParent->parent;
        }
        if (!pParent)
            continue;
        if (pParent != pWin->parent) {
            if (!elt.map)
                UnmapWindow(pWin, FALSE);
            // The window keeps its place on the screen.
            ReparentWindow(pWin, pParent,
                           pWin->drawable.x - pWin->borderWidth - pParent->drawable.x,
                           pWin->drawable.y - pWin->borderWidth - pParent->drawable.y, client);
            if (!pWin->realized && pWin->mapped)
                pWin->mapped = FALSE;
        }
        if (elt.map)
            MapWindow(pWin, client);
    }
    free(client->saveSet);
    client->saveSet = nullptr;
    client->numSaved = 0;
}

// ---- the root window's clip --------------------------------------------------------------------

void SetRootClip(ScreenPtr pScreen, Bool enable)
{
    WindowPtr pWin = pScreen->root;
    if (!pWin)
        return;
    Bool wasViewable = pWin->viewable;
    if (wasViewable) {
        for (WindowPtr pChild = pWin->firstChild; pChild; pChild = pChild->nextSib) {
            WindowPtr pLayerWin;
            pScreen->MarkOverlappedWindows(pChild, pChild, &pLayerWin);
        }
        pScreen->MarkWindow(pWin);
        if (pWin->valdata) {
            if (HasBorder(pWin)) {
                RegionPtr borderVisible = RegionCreate(nullptr, 1);
                RegionSubtract(borderVisible, &pWin->borderClip, &pWin->winSize);
                pWin->valdata->before.borderVisible = borderVisible;
            }
            pWin->valdata->before.resized = TRUE;
        }
    }

    if (enable) {
        BoxRec box = {0, 0, pScreen->width, pScreen->height};
        RegionReset(&pWin->winSize, &box);
        RegionReset(&pWin->borderSize, &box);
        if (wasViewable)
            RegionReset(&pWin->borderClip, &box);
        pWin->drawable.width = (unsigned short)pScreen->width;
        pWin->drawable.height = (unsigned short)pScreen->height;
    } else {
        RegionEmpty(&pWin->borderClip);
    }
    // Forces the validation to recompute the root's clip list.
    RegionBreak(&pWin->clipList);

    ResizeChildrenWinSize(pWin, 0, 0, 0, 0);

    if (wasViewable) {
        if (pWin->firstChild)
            pScreen->MarkOverlappedWindows(pWin->firstChild, pWin->firstChild, nullptr);
        else
            pScreen->MarkWindow(pWin);
        pScreen->ValidateTree(pWin, nullptr, VTOther);
        pScreen->HandleExposures(pWin);
        if (pScreen->PostValidateTree)
            pScreen->PostValidateTree(pWin, nullptr, VTOther);
    }
    if (pWin->realized)
        WindowsRestructured();
    FlushAllOutput();
}
