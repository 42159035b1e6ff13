// Composite under XINERAMA: the requests that name a window run on every
// screen's copy of it; NameWindowPixmap names each screen's pixmap behind
// one shared pixmap record, and the overlay windows of all screens share
// screen 0's overlay id.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <X11/X.h>
#include <X11/extensions/compositeproto.h>

#include "byteorder.h"
#include "compint.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "panoramiX.h"
#include "xace.h"

namespace {

int (*PanoramiXSaveCompositeVector[CompositeNumberRequests])(ClientPtr);

int LookupShared(PanoramiXRes **res, XID id, RESTYPE type, ClientPtr client)
{
    const int rc = dixLookupResourceByType(reinterpret_cast<void **>(res), id, type, client, 0);
    if (rc != Success)
        client->errorValue = id;
    return rc;
}

int LookupScreenWindow(WindowPtr *pWin, XID id, ClientPtr client)
{
    const int rc = dixLookupResourceByType(reinterpret_cast<void **>(pWin), id, RT_WINDOW, client,
                                           ACCESS_GET_ATTR);
    if (rc != Success)
        client->errorValue = id;
    return rc;
}

// Redirect and unredirect, window and subwindows: every screen's copy,
// from screen 0 up, stopping at the first error.
template <typename Req>
int PanoramiXCompositeRedirect(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<Req>(client);
    if (!stuff)
        return BadLength;
    PanoramiXRes *win;
    if (int rc = LookupShared(&win, stuff->window, XRT_WINDOW, client))
        return rc;
    const int op = client->minorOp;
    int j;
    FOR_NSCREENS_FORWARD(j) {
        stuff->window = win->info[j].id;
        if (int rc = PanoramiXSaveCompositeVector[op](client))
            return rc;
    }
    return Success;
}

int PanoramiXCompositeNameWindowPixmap(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xCompositeNameWindowPixmapReq>(client);
    if (!stuff)
        return BadLength;
    PanoramiXRes *win;
    if (int rc = LookupShared(&win, stuff->window, XRT_WINDOW, client))
        return rc;
    if (!LegalNewID(stuff->pixmap, client)) {
        client->errorValue = stuff->pixmap;
        return BadIDChoice;
    }
    auto *newPix = static_cast<PanoramiXRes *>(calloc(1, sizeof(PanoramiXRes)));
    if (!newPix)
        return BadAlloc;
    newPix->type = XRT_PIXMAP;
    newPix->u.pix.shared = FALSE;
    newPix->info[0].id = stuff->pixmap;
    for (int j = 1; j < PanoramiXNumScreens; j++)
        newPix->info[j].id = FakeClientID(client->index);

    // A failure takes back the names given so far, so that the client's id
    // stays free.
    auto fail = [&](int done, int rc) {
        for (int k = 0; k < done; k++)
            FreeResource(newPix->info[k].id, RT_NONE);
        free(newPix);
        return rc;
    };
    for (int i = 0; i < PanoramiXNumScreens; i++) {
        WindowPtr pWin;
        if (int rc = LookupScreenWindow(&pWin, win->info[i].id, client))
            return fail(i, rc);
        if (!pWin->viewable || !GetCompWindow(pWin) || !pWin->redirectDraw)
            return fail(i, BadMatch);
        PixmapPtr pPixmap = pWin->drawable.pScreen->GetWindowPixmap(pWin);
        if (!pPixmap)
            return fail(i, BadMatch);
        ++pPixmap->refcnt;
        if (!AddResource(newPix->info[i].id, RT_PIXMAP, pPixmap))
            return fail(i, BadAlloc);
    }
    // On failure the delete function frees the record.
    if (!AddResource(newPix->info[0].id, XRT_PIXMAP, newPix))
        return BadAlloc;
    return Success;
}

int PanoramiXCompositeGetOverlayWindow(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xCompositeGetOverlayWindowReq>(client);
    if (!stuff)
        return BadLength;
    PanoramiXRes *win;
    if (int rc = LookupShared(&win, stuff->window, XRT_WINDOW, client))
        return rc;

    PanoramiXRes *overlayWin = nullptr;
    if (!compOverlayWindow(screenInfo.screens[0])) {
        overlayWin = static_cast<PanoramiXRes *>(calloc(1, sizeof(PanoramiXRes)));
        if (!overlayWin)
            return BadAlloc;
        overlayWin->type = XRT_WINDOW;
        overlayWin->u.win.visibility = VisibilityNotViewable;
        overlayWin->u.win.c_class = InputOutput;
        overlayWin->u.win.root = FALSE;
    }

    // A failure takes back the holds this request added on other screens.
    std::vector<XID> added;
    auto fail = [&](int rc) {
        for (XID id : added)
            FreeResource(id, RT_NONE);
        free(overlayWin);
        return rc;
    };
    int i;
    FOR_NSCREENS_BACKWARD(i) {
        WindowPtr pWin;
        if (int rc = LookupScreenWindow(&pWin, win->info[i].id, client))
            return fail(rc);
        ScreenPtr pScreen = pWin->drawable.pScreen;
        CompOverlayClientPtr pOc = compCreateOverlayClient(pScreen, client);
        if (!pOc)
            return fail(BadAlloc);
        added.push_back(pOc->resource);
        if (!compOverlayWindow(pScreen) && !compCreateOverlayWindow(pScreen))
            return fail(BadAlloc);
        CompScreenPtr cs = GetCompScreen(pScreen);
        if (int rc = XaceHook(XACE_HOOK_RESOURCE_ACCESS, client, cs->overlayWid, RT_WINDOW,
                              cs->pOverlayWin, RT_NONE, nullptr, ACCESS_GET_ATTR))
            return fail(rc);
    }
    if (overlayWin) {
        FOR_NSCREENS_FORWARD(i)
            overlayWin->info[i].id = GetCompScreen(screenInfo.screens[i])->overlayWid;
        AddResource(overlayWin->info[0].id, XRT_WINDOW, overlayWin);
    }

    xCompositeGetOverlayWindowReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.overlayWin = GetCompScreen(screenInfo.screens[0])->overlayWid;
    if (client->swapped) {
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
        rep.overlayWin = ByteSwap32(rep.overlayWin);
    }
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int PanoramiXCompositeReleaseOverlayWindow(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xCompositeReleaseOverlayWindowReq>(client);
    if (!stuff)
        return BadLength;
    PanoramiXRes *win;
    if (int rc = LookupShared(&win, stuff->window, XRT_WINDOW, client))
        return rc;
    int i;
    FOR_NSCREENS_BACKWARD(i) {
        WindowPtr pWin;
        if (int rc = LookupScreenWindow(&pWin, win->info[i].id, client))
            return rc;
        CompOverlayClientPtr pOc = compFindOverlayClient(pWin->drawable.pScreen, client);
        if (!pOc)
            return BadMatch;
        FreeResource(pOc->resource, RT_NONE);
    }
    return Success;
}

}  // namespace

void PanoramiXCompositeInit(void)
{
    memcpy(PanoramiXSaveCompositeVector, ProcCompositeVector, sizeof(ProcCompositeVector));
    ProcCompositeVector[X_CompositeRedirectWindow] =
        PanoramiXCompositeRedirect<xCompositeRedirectWindowReq>;
    ProcCompositeVector[X_CompositeRedirectSubwindows] =
        PanoramiXCompositeRedirect<xCompositeRedirectSubwindowsReq>;
    ProcCompositeVector[X_CompositeUnredirectWindow] =
        PanoramiXCompositeRedirect<xCompositeUnredirectWindowReq>;
    ProcCompositeVector[X_CompositeUnredirectSubwindows] =
        PanoramiXCompositeRedirect<xCompositeUnredirectSubwindowsReq>;
    ProcCompositeVector[X_CompositeNameWindowPixmap] = PanoramiXCompositeNameWindowPixmap;
    ProcCompositeVector[X_CompositeGetOverlayWindow] = PanoramiXCompositeGetOverlayWindow;
    ProcCompositeVector[X_CompositeReleaseOverlayWindow] = PanoramiXCompositeReleaseOverlayWindow;
}

void PanoramiXCompositeReset(void)
{
    memcpy(ProcCompositeVector, PanoramiXSaveCompositeVector, sizeof(ProcCompositeVector));
}
