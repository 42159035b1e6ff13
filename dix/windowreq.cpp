// The core window requests that create, destroy, map, unmap and describe
// windows.
#include <cstdlib>

#include <X11/Xproto.h>

#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "input.h"
#include "resource.h"
#include "scrnintstr.h"
#include "swaprep.h"
#include "windowstr.h"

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
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->id, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    xGetWindowAttributesReply wa{};
    GetWindowAttributes(pWin, client, &wa);
    WriteReplyToClient(client, sizeof(wa), &wa);
    return Success;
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
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->id, client, ACCESS_REMOVE);
    if (rc != Success)
        return rc;
    DestroySubwindows(pWin, client);
    return Success;
}

int ProcMapWindow(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->id, client, ACCESS_SHOW);
    if (rc != Success)
        return rc;
    MapWindow(pWin, client);
    return Success;
}

int ProcMapSubwindows(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->id, client, ACCESS_LIST);
    if (rc != Success)
        return rc;
    MapSubwindows(pWin, client);
    return Success;
}

int ProcUnmapWindow(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->id, client, ACCESS_HIDE);
    if (rc != Success)
        return rc;
    UnmapWindow(pWin, FALSE);
    return Success;
}

int ProcUnmapSubwindows(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->id, client, ACCESS_LIST);
    if (rc != Success)
        return rc;
    UnmapSubwindows(pWin);
    return Success;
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
