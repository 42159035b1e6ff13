// The XINERAMA requests answered from RANDR's view of a single screen: each
// CRTC that shows a mode on some output is one head. Registered only when
// the XINERAMA layer is off and the server has one screen.
#include <cstdint>

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/panoramiXproto.h>

#include "byteorder.h"
#include "dix.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "extension.h"
#include "opaque.h"
#include "os.h"
#include "list.h"
#include "randrstr.h"
#include "scrnintstr.h"
#include "window.h"
#include "windowstr.h"

namespace {

// A CRTC counts as a head when it shows a mode on at least one output.
bool CrtcIsHead(RRCrtcPtr crtc) { return crtc->mode && crtc->numOutputs > 0; }

int CountHeads(ScreenPtr pScreen)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    if (!pScrPriv)
        return 0;
    int n = 0;
    for (int i = 0; i < pScrPriv->numCrtcs; i++)
        n += CrtcIsHead(pScrPriv->crtcs[i]);
    for (struct corvid_list *l = pScreen->output_slave_list.next; l != &pScreen->output_slave_list;
         l = l->next) {
        ScreenPtr slave = corvid_container_of(l, ScreenRec, output_head);
        rrScrPrivPtr slavePriv = rrGetScrPriv(slave);
        if (!slavePriv)
            continue;
        for (int i = 0; i < slavePriv->numCrtcs; i++)
            n += CrtcIsHead(slavePriv->crtcs[i]);
    }
    return n;
}

void WriteHead(ClientPtr client, RRCrtcPtr crtc)
{
    if (!CrtcIsHead(crtc))
        return;
    ScreenPtr pScreen = crtc->pScreen;
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    BoxRec panned{}, tracking{};
    INT16 border[4];
    int x = crtc->x, y = crtc->y, width = 0, height = 0;
    if (pScrPriv->rrGetPanning &&
        pScrPriv->rrGetPanning(pScreen, crtc, &panned, &tracking, border) &&
        panned.x2 > panned.x1 && panned.y2 > panned.y1) {
        x = panned.x1;
        y = panned.y1;
        width = panned.x2 - panned.x1;
        height = panned.y2 - panned.y1;
    } else {
        RRCrtcGetScanoutSize(crtc, &width, &height);
    }
    const bool s = client->swapped;
    xXineramaScreenInfo info;
    info.x_org = (INT16)SwapIf16(s, (CARD16)x);
    info.y_org = (INT16)SwapIf16(s, (CARD16)y);
    info.width = SwapIf16(s, (CARD16)width);
    info.height = SwapIf16(s, (CARD16)height);
    WriteToClient(client, sz_XineramaScreenInfo, &info);
}

int ProcRRXineramaQueryVersion(ClientPtr client)
{
    if (!RequestSizeMatch<xPanoramiXQueryVersionReq>(client))
        return BadLength;
    const bool s = client->swapped;
    xPanoramiXQueryVersionReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = SwapIf16(s, (CARD16)client->sequence);
    rep.majorVersion = SwapIf16(s, 1);
    rep.minorVersion = SwapIf16(s, 1);
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcRRXineramaGetState(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xPanoramiXGetStateReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    if (int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_ATTR))
        return rc;
    const bool s = client->swapped;
    xPanoramiXGetStateReply rep{};
    rep.type = X_Reply;
    rep.state = rrGetScrPriv(pWin->drawable.pScreen) != nullptr;
    rep.sequenceNumber = SwapIf16(s, (CARD16)client->sequence);
    rep.window = SwapIf32(s, stuff->window);
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcRRXineramaGetScreenCount(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xPanoramiXGetScreenCountReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    if (int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_ATTR))
        return rc;
    const bool s = client->swapped;
    xPanoramiXGetScreenCountReply rep{};
    rep.type = X_Reply;
    rep.ScreenCount = (CARD8)CountHeads(pWin->drawable.pScreen);
    rep.sequenceNumber = SwapIf16(s, (CARD16)client->sequence);
    rep.window = SwapIf32(s, stuff->window);
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcRRXineramaGetScreenSize(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xPanoramiXGetScreenSizeReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    if (int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_ATTR))
        return rc;
    // The whole root, whichever head the client asks about.
    WindowPtr pRoot = pWin->drawable.pScreen->root;
    const bool s = client->swapped;
    xPanoramiXGetScreenSizeReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = SwapIf16(s, (CARD16)client->sequence);
    rep.width = SwapIf32(s, pRoot->drawable.width);
    rep.height = SwapIf32(s, pRoot->drawable.height);
    rep.window = SwapIf32(s, stuff->window);
    rep.screen = SwapIf32(s, stuff->screen);
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcRRXineramaIsActive(ClientPtr client)
{
    if (!RequestSizeMatch<xXineramaIsActiveReq>(client))
        return BadLength;
    const bool s = client->swapped;
    xXineramaIsActiveReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = SwapIf16(s, (CARD16)client->sequence);
    rep.state = SwapIf32(s, CountHeads(screenInfo.screens[0]) > 0);
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcRRXineramaQueryScreens(ClientPtr client)
{
    if (!RequestSizeMatch<xXineramaQueryScreensReq>(client))
        return BadLength;
    ScreenPtr pScreen = screenInfo.screens[0];
    int n = CountHeads(pScreen);
    if (n > 0) {
        RRGetInfo(pScreen, FALSE);
        n = CountHeads(pScreen);
    }
    const bool s = client->swapped;
    xXineramaQueryScreensReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = SwapIf16(s, (CARD16)client->sequence);
    rep.length = SwapIf32(s, (CARD32)n * sz_XineramaScreenInfo / 4);
    rep.number = SwapIf32(s, (CARD32)n);
    WriteToClient(client, sizeof(rep), &rep);
    if (n == 0)
        return Success;
    // The primary output's CRTC first, then the others in list order.
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    RRCrtcPtr primary = pScrPriv->primaryOutput ? pScrPriv->primaryOutput->crtc : nullptr;
    if (primary)
        WriteHead(client, primary);
    for (int i = 0; i < pScrPriv->numCrtcs; i++)
        if (pScrPriv->crtcs[i] != primary)
            WriteHead(client, pScrPriv->crtcs[i]);
    for (struct corvid_list *l = pScreen->output_slave_list.next; l != &pScreen->output_slave_list;
         l = l->next) {
        ScreenPtr slave = corvid_container_of(l, ScreenRec, output_head);
        rrScrPrivPtr slavePriv = rrGetScrPriv(slave);
        if (!slavePriv)
            continue;
        for (int i = 0; i < slavePriv->numCrtcs; i++)
            WriteHead(client, slavePriv->crtcs[i]);
    }
    return Success;
}

int ProcRRXineramaDispatch(ClientPtr client)
{
    switch (client->minorOp) {
    case X_PanoramiXQueryVersion:
        return ProcRRXineramaQueryVersion(client);
    case X_PanoramiXGetState:
        return ProcRRXineramaGetState(client);
    case X_PanoramiXGetScreenCount:
        return ProcRRXineramaGetScreenCount(client);
    case X_PanoramiXGetScreenSize:
        return ProcRRXineramaGetScreenSize(client);
    case X_XineramaIsActive:
        return ProcRRXineramaIsActive(client);
    case X_XineramaQueryScreens:
        return ProcRRXineramaQueryScreens(client);
    default:
        return BadRequest;
    }
}

// Swaps the length, checks the exact length, swaps the window and the
// screen number, then runs the native handler.
int SProcRRXineramaDispatch(ClientPtr client)
{
    if (client->minorOp > X_XineramaQueryScreens)
        return BadRequest;
    auto *req = static_cast<xReq *>(client->requestBuffer);
    req->length = ByteSwap16(req->length);
    switch (client->minorOp) {
    case X_PanoramiXGetState:
    case X_PanoramiXGetScreenCount: {
        auto *stuff = RequestSizeMatch<xPanoramiXGetStateReq>(client);
        if (!stuff)
            return BadLength;
        stuff->window = ByteSwap32(stuff->window);
        break;
    }
    case X_PanoramiXGetScreenSize: {
        auto *stuff = RequestSizeMatch<xPanoramiXGetScreenSizeReq>(client);
        if (!stuff)
            return BadLength;
        stuff->window = ByteSwap32(stuff->window);
        stuff->screen = ByteSwap32(stuff->screen);
        break;
    }
    default:
        break;
    }
    return ProcRRXineramaDispatch(client);
}

}  // namespace

void RRXineramaExtensionInit(void)
{
    if (!noPanoramiXExtension || screenInfo.numScreens > 1)
        return;
    // Without the extension the requests simply stay unanswered.
    (void)AddExtension(PANORAMIX_PROTOCOL_NAME, 0, 0, ProcRRXineramaDispatch,
                       SProcRRXineramaDispatch, nullptr, StandardMinorOpcode);
}
