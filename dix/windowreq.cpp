// The core window requests: creating, destroying, mapping, unmapping,
// configuring, circulating and reparenting windows, their attributes,
// save sets, geometry, the tree and coordinate translation.
#include <cstdlib>

#include <X11/Xproto.h>

#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "input.h"
#include "regionstr.h"
#include "resource.h"
#include "scrnintstr.h"
#include "swaprep.h"
#include "windowstr.h"

namespace {

// The steps of the requests that name one window: the length check, the
// window's lookup for the access the request needs, then op on it.
template <class Op>
int OnWindow(ClientPtr client, Mask access, Op op)
{
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->id, client, access);
    if (rc != Success)
        return rc;
    return op(pWin);
}

}  // namespace

int ProcCreateWindow(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xCreateWindowReq>(client);
    if (!stuff)
        return BadLength;
    client->errorValue = stuff->wid;
    if (!LegalNewID(stuff->wid, client))
        return BadIDChoice;
    WindowPtr pParent;
    int rc = dixLookupWindow(&pParent, stuff->parent, client, ACCESS_ADD);
    if (rc != Success)
        return rc;
    Mask mask = stuff->mask;
    if (client->req_len != bytes_to_int32(sizeof(xCreateWindowReq)) + (CARD32)Ones(mask))
        return BadLength;
    if (!stuff->width || !stuff->height) {
        client->errorValue = 0;
        return BadValue;
    }

    auto *values = reinterpret_cast<XID *>(stuff + 1);
    WindowPtr pWin = CreateWindow(stuff->wid, pParent, stuff->x, stuff->y, stuff->width,
                                  stuff->height, stuff->borderWidth, stuff->c_class, mask, values,
                                  (int)stuff->depth, client, stuff->visual, &rc);
    if (pWin) {
        // Cleared so that a failed AddResource, which destroys the window,
        // sends the creator no DestroyNotify.
        Mask saved = pWin->eventMask;
        pWin->eventMask = 0;
        if (!AddResource(stuff->wid, RESTYPE_WINDOW, pWin))
            return BadAlloc;
        pWin->eventMask = saved;
    }
    return rc;
}

int ProcGetWindowAttributes(ClientPtr client)
{
    return OnWindow(client, ACCESS_GET_ATTR, [&](WindowPtr pWin) {
        xGetWindowAttributesReply wa{};
        GetWindowAttributes(pWin, client, &wa);
        WriteReplyToClient(client, sizeof(wa), &wa);
        return Success;
    });
}

int ProcDestroyWindow(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->id, client, ACCESS_DESTROY);
    if (rc != Success)
        return rc;
    if (pWin->parent) {
        WindowPtr pParent;
        rc = dixLookupWindow(&pParent, pWin->parent->drawable.id, client, ACCESS_REMOVE);
        if (rc != Success)
            return rc;
        FreeResource(stuff->id, RESTYPE_NONE);
    }
    return Success;
}

int ProcDestroySubwindows(ClientPtr client)
{
    return OnWindow(client, ACCESS_REMOVE,
                    [&](WindowPtr pWin) { return DestroySubwindows(pWin, client); });
}

int ProcMapWindow(ClientPtr client)
{
    return OnWindow(client, ACCESS_SHOW, [&](WindowPtr pWin) {
        MapWindow(pWin, client);
        return Success;
    });
}

int ProcMapSubwindows(ClientPtr client)
{
    return OnWindow(client, ACCESS_LIST, [&](WindowPtr pWin) {
        if (int rc = CheckChildrenAccess(pWin, client, ACCESS_SHOW))
            return rc;
        MapSubwindows(pWin, client);
        return Success;
    });
}

int ProcUnmapWindow(ClientPtr client)
{
    return OnWindow(client, ACCESS_HIDE, [&](WindowPtr pWin) {
        UnmapWindow(pWin, FALSE);
        return Success;
    });
}

int ProcUnmapSubwindows(ClientPtr client)
{
    return OnWindow(client, ACCESS_LIST, [&](WindowPtr pWin) {
        if (int rc = CheckChildrenAccess(pWin, client, ACCESS_HIDE))
            return rc;
        UnmapSubwindows(pWin);
        return Success;
    });
}

int ProcGetGeometry(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;
    DrawablePtr pDraw;
    int rc = dixLookupDrawable(&pDraw, stuff->id, client, M_ANY, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    xGetGeometryReply rep{};
    rep.type = X_Reply;
    rep.length = 0;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.root = pDraw->pScreen->root->drawable.id;
    rep.depth = pDraw->depth;
    rep.width = pDraw->width;
    rep.height = pDraw->height;
    if (pDraw->type == DRAWABLE_PIXMAP) {
        rep.x = rep.y = 0;
        rep.borderWidth = 0;
    } else {
        auto pWin = reinterpret_cast<WindowPtr>(pDraw);
        rep.x = (INT16)(pWin->origin.x - pWin->borderWidth);
        rep.y = (INT16)(pWin->origin.y - pWin->borderWidth);
        rep.borderWidth = pWin->borderWidth;
    }
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcQueryTree(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->id, client, ACCESS_LIST);
    if (rc != Success)
        return rc;

    // Bottom of the stack up, leaving out what stays above the real children.
    WindowPtr pHead = RealChildHead(pWin);
    int numChildren = 0;
    for (WindowPtr pChild = pWin->lastChild; pChild != pHead; pChild = pChild->prevSib)
        numChildren++;
    Window *childIDs = nullptr;
    if (numChildren) {
        childIDs = static_cast<Window *>(malloc(numChildren * sizeof(Window)));
        if (!childIDs)
            return BadAlloc;
        int i = 0;
        for (WindowPtr pChild = pWin->lastChild; pChild != pHead; pChild = pChild->prevSib)
            childIDs[i++] = pChild->drawable.id;
    }

    xQueryTreeReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = (CARD16)client->sequence;
    reply.root = pWin->drawable.pScreen->root->drawable.id;
    reply.parent = pWin->parent ? pWin->parent->drawable.id : (Window)None;
    reply.nChildren = (CARD16)numChildren;
    reply.length = (CARD32)numChildren;
    WriteReplyToClient(client, sizeof(xQueryTreeReply), &reply);
    if (numChildren) {
        client->pSwapReplyFunc = Swap32Write;
        WriteSwappedDataToClient(client, numChildren * (int)sizeof(Window), childIDs);
        free(childIDs);
    }
    return Success;
}

int ProcChangeWindowAttributes(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xChangeWindowAttributesReq>(client);
    if (!stuff)
        return BadLength;
    Mask vmask = stuff->valueMask;
    if (client->req_len != bytes_to_int32(sizeof(xChangeWindowAttributesReq)) + (CARD32)Ones(vmask))
        return BadLength;
    Mask access = 0;
    if (vmask & CWEventMask)
        access |= ACCESS_RECEIVE;
    if (vmask & ~(Mask)CWEventMask)
        access |= ACCESS_SET_ATTR;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->window, client, access);
    if (rc != Success)
        return rc;
    return ChangeWindowAttributes(pWin, vmask, reinterpret_cast<XID *>(stuff + 1), client);
}

int ProcChangeSaveSet(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xChangeSaveSetReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_MANAGE);
    if (rc != Success)
        return rc;
    // A client cannot save its own windows.
    if (client->clientAsMask == CLIENT_BITS(pWin->drawable.id))
        return BadMatch;
    if (stuff->mode != SetModeInsert && stuff->mode != SetModeDelete) {
        client->errorValue = stuff->mode;
        return BadValue;
    }
    return AlterSaveSetForClient(client, pWin, stuff->mode, FALSE, TRUE);
}

int ProcReparentWindow(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xReparentWindowReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin, pParent;
    int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_MANAGE);
    if (rc != Success)
        return rc;
    rc = dixLookupWindow(&pParent, stuff->parent, client, ACCESS_ADD);
    if (rc != Success)
        return rc;
    if (pWin->drawable.pScreen != pParent->drawable.pScreen)
        return BadMatch;
    if (pWin->backgroundState == ParentRelative_BG &&
        pParent->drawable.depth != pWin->drawable.depth)
        return BadMatch;
    if (pWin->drawable.c_class != InputOnly && pParent->drawable.c_class == InputOnly)
        return BadMatch;
    return ReparentWindow(pWin, pParent, (short)stuff->x, (short)stuff->y, client);
}

int ProcConfigureWindow(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xConfigureWindowReq>(client);
    if (!stuff)
        return BadLength;
    Mask vmask = stuff->mask;
    if (client->req_len != bytes_to_int32(sizeof(xConfigureWindowReq)) + (CARD32)Ones(vmask))
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_MANAGE | ACCESS_SET_ATTR);
    if (rc != Success)
        return rc;
    return ConfigureWindow(pWin, vmask, reinterpret_cast<XID *>(stuff + 1), client);
}

int ProcCirculateWindow(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xCirculateWindowReq>(client);
    if (!stuff)
        return BadLength;
    if (stuff->direction != RaiseLowest && stuff->direction != LowerHighest) {
        client->errorValue = stuff->direction;
        return BadValue;
    }
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_MANAGE);
    if (rc != Success)
        return rc;
    CirculateWindow(pWin, stuff->direction, client);
    return Success;
}

int ProcTranslateCoords(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xTranslateCoordsReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin, pDst;
    int rc = dixLookupWindow(&pWin, stuff->srcWid, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    rc = dixLookupWindow(&pDst, stuff->dstWid, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;

    xTranslateCoordsReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.child = None;
    if (pWin->drawable.pScreen != pDst->drawable.pScreen) {
        rep.sameScreen = xFalse;
    } else {
        rep.sameScreen = xTrue;
        // Screen coordinates, in the protocol's 16 bits.
        INT16 x = (INT16)(pWin->drawable.x + stuff->srcX);
        INT16 y = (INT16)(pWin->drawable.y + stuff->srcY);
        for (WindowPtr pChild = pDst->firstChild; pChild; pChild = pChild->nextSib) {
            int bw = pChild->borderWidth;
            BoxRec box;
            if (pChild->mapped && x >= pChild->drawable.x - bw &&
                x < pChild->drawable.x + (int)pChild->drawable.width + bw &&
                y >= pChild->drawable.y - bw &&
                y < pChild->drawable.y + (int)pChild->drawable.height + bw &&
                (!wBoundingShape(pChild) || RegionContainsPoint(&pChild->borderSize, x, y, &box)) &&
                (!wInputShape(pChild) ||
                 RegionContainsPoint(wInputShape(pChild), x - pChild->drawable.x,
                                     y - pChild->drawable.y, &box))) {
                rep.child = pChild->drawable.id;
                break;
            }
        }
        rep.dstX = (INT16)(x - pDst->drawable.x);
        rep.dstY = (INT16)(y - pDst->drawable.y);
    }
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}
