// Composite's requests: version, redirection and unredirection of windows
// and subwindows, the border clip as a region, naming a window's pixmap,
// and the overlay window's holds; in both byte orders.
#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/compositeproto.h>

#include "byteorder.h"
#include "compint.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "swaprep.h"
#include "swapreq.h"
#include "xace.h"
#include "xfixes.h"

namespace {

// One check that ends a request when it fails: error with errorValue value.
int Require(ClientPtr client, bool ok, int error, XID value)
{
    if (ok)
        return Success;
    client->errorValue = value;
    return error;
}

constexpr Mask kRedirectAccess = ACCESS_SET_ATTR | ACCESS_MANAGE | ACCESS_BLEND;

int ProcCompositeQueryVersion(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xCompositeQueryVersionReq>(client);
    if (!stuff)
        return BadLength;
    CompositeSetClientVersion(client, stuff->majorVersion, stuff->minorVersion);
    // Whatever the client asks for, this server speaks 0.4.
    return SendVersionReply<xCompositeQueryVersionReply>(client, COMPOSITE_MAJOR, COMPOSITE_MINOR);
}

// The four redirection requests share their layout.
template <typename Req, int (*Apply)(ClientPtr, WindowPtr, int)>
int ProcRedirect(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<Req>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    if (int rc = LookupChecked(&pWin, stuff->window, RT_WINDOW, client, kRedirectAccess))
        return rc;
    // Any update value other than Manual is stored and behaves as automatic.
    return Apply(client, pWin, stuff->update);
}

int ProcCompositeCreateRegionFromBorderClip(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xCompositeCreateRegionFromBorderClipReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    if (int rc = LookupChecked(&pWin, stuff->window, RT_WINDOW, client, ACCESS_GET_ATTR))
        return rc;
    if (int rc = Require(client, LegalNewID(stuff->region, client), BadIDChoice, stuff->region))
        return rc;
    // With XFIXES switched off there is no region type to hold the answer.
    if (!RegionResType)
        return BadImplementation;
    // The clip the window would have unredirected.
    CompWindowPtr cw = GetCompWindow(pWin);
    RegionPtr pRegion = XFixesRegionCopy(cw ? &cw->borderClip : &pWin->borderClip);
    if (!pRegion)
        return BadAlloc;
    RegionTranslate(pRegion, -pWin->drawable.x, -pWin->drawable.y);
    if (!AddResource(stuff->region, RegionResType, pRegion))
        return BadAlloc;
    return Success;
}

int ProcCompositeNameWindowPixmap(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xCompositeNameWindowPixmapReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    if (int rc = LookupChecked(&pWin, stuff->window, RT_WINDOW, client, ACCESS_GET_ATTR))
        return rc;
    if (!pWin->viewable)
        return BadMatch;
    if (int rc = Require(client, LegalNewID(stuff->pixmap, client), BadIDChoice, stuff->pixmap))
        return rc;
    // A window whose pixmap could not be made is drawn in its parent's:
    // that one is not the window's to name.
    if (!GetCompWindow(pWin) || !pWin->redirectDraw)
        return BadMatch;
    PixmapPtr pPixmap = pWin->drawable.pScreen->GetWindowPixmap(pWin);
    if (!pPixmap)
        return BadMatch;
    if (int rc = XaceHook(XACE_HOOK_RESOURCE_ACCESS, client, stuff->pixmap, RT_PIXMAP, pPixmap,
                          RT_WINDOW, pWin, ACCESS_CREATE))
        return rc;
    // The new name holds a reference; its delete function drops it, also
    // when the registration fails.
    ++pPixmap->refcnt;
    if (!AddResource(stuff->pixmap, RT_PIXMAP, pPixmap))
        return BadAlloc;
    return Success;
}

int ProcCompositeGetOverlayWindow(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xCompositeGetOverlayWindowReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    if (int rc = LookupChecked(&pWin, stuff->window, RT_WINDOW, client, ACCESS_GET_ATTR))
        return rc;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    CompScreenPtr cs = GetCompScreen(pScreen);

    // Every request adds a hold, also for a client that has one.
    CompOverlayClientPtr pOc = compCreateOverlayClient(pScreen, client);
    if (!pOc)
        return BadAlloc;
    if (!compOverlayWindow(pScreen) && !compCreateOverlayWindow(pScreen)) {
        FreeResource(pOc->resource, RT_NONE);
        return BadAlloc;
    }
    if (int rc = XaceHook(XACE_HOOK_RESOURCE_ACCESS, client, cs->overlayWid, RT_WINDOW,
                          cs->pOverlayWin, RT_NONE, nullptr, ACCESS_GET_ATTR)) {
        FreeResource(pOc->resource, RT_NONE);
        return rc;
    }

    xCompositeGetOverlayWindowReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.overlayWin = cs->overlayWid;
    if (client->swapped) {
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
        rep.overlayWin = ByteSwap32(rep.overlayWin);
    }
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcCompositeReleaseOverlayWindow(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xCompositeReleaseOverlayWindowReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    if (int rc = LookupChecked(&pWin, stuff->window, RT_WINDOW, client, ACCESS_GET_ATTR))
        return rc;
    CompOverlayClientPtr pOc = compFindOverlayClient(pWin->drawable.pScreen, client);
    if (!pOc)
        return BadMatch;
    FreeResource(pOc->resource, RT_NONE);
    return Success;
}

// ---- byte-swapped requests: the same length check, the length and every
// 32-bit field swapped, then the handler of the (possibly patched) vector ----

int CallVector(ClientPtr client) { return ProcCompositeVector[client->minorOp](client); }

template <typename Req, const auto &Fields>
int SwapThen(ClientPtr client)
{
    return SwapFixed<Req>(client, Fields, CallVector);
}

constexpr WireField kQueryVersionFields[] = {
    WIRE_FIELD(xCompositeQueryVersionReq, majorVersion),
    WIRE_FIELD(xCompositeQueryVersionReq, minorVersion)};
constexpr WireField kRedirectWindowFields[] = {WIRE_FIELD(xCompositeRedirectWindowReq, window)};
constexpr WireField kRegionFields[] = {
    WIRE_FIELD(xCompositeCreateRegionFromBorderClipReq, region),
    WIRE_FIELD(xCompositeCreateRegionFromBorderClipReq, window)};
constexpr WireField kNamePixmapFields[] = {WIRE_FIELD(xCompositeNameWindowPixmapReq, window),
                                           WIRE_FIELD(xCompositeNameWindowPixmapReq, pixmap)};
constexpr WireField kOverlayFields[] = {WIRE_FIELD(xCompositeGetOverlayWindowReq, window)};

constexpr int (*SProcCompositeVector[CompositeNumberRequests])(ClientPtr) = {
    SwapThen<xCompositeQueryVersionReq, kQueryVersionFields>,
    SwapThen<xCompositeRedirectWindowReq, kRedirectWindowFields>,
    SwapThen<xCompositeRedirectSubwindowsReq, kRedirectWindowFields>,
    SwapThen<xCompositeUnredirectWindowReq, kRedirectWindowFields>,
    SwapThen<xCompositeUnredirectSubwindowsReq, kRedirectWindowFields>,
    SwapThen<xCompositeCreateRegionFromBorderClipReq, kRegionFields>,
    SwapThen<xCompositeNameWindowPixmapReq, kNamePixmapFields>,
    SwapThen<xCompositeGetOverlayWindowReq, kOverlayFields>,
    SwapThen<xCompositeReleaseOverlayWindowReq, kOverlayFields>,
};

static_assert(sizeof(xCompositeRedirectWindowReq) == sizeof(xCompositeRedirectSubwindowsReq) &&
              sizeof(xCompositeRedirectWindowReq) == sizeof(xCompositeUnredirectWindowReq) &&
              sizeof(xCompositeRedirectWindowReq) == sizeof(xCompositeUnredirectSubwindowsReq) &&
              sizeof(xCompositeGetOverlayWindowReq) == sizeof(xCompositeReleaseOverlayWindowReq));

}  // namespace

int (*ProcCompositeVector[CompositeNumberRequests])(ClientPtr) = {
    ProcCompositeQueryVersion,
    ProcRedirect<xCompositeRedirectWindowReq, compRedirectWindow>,
    ProcRedirect<xCompositeRedirectSubwindowsReq, compRedirectSubwindows>,
    ProcRedirect<xCompositeUnredirectWindowReq, compUnredirectWindow>,
    ProcRedirect<xCompositeUnredirectSubwindowsReq, compUnredirectSubwindows>,
    ProcCompositeCreateRegionFromBorderClip,
    ProcCompositeNameWindowPixmap,
    ProcCompositeGetOverlayWindow,
    ProcCompositeReleaseOverlayWindow,
};

int ProcCompositeDispatch(ClientPtr client)
{
    if (client->minorOp >= CompositeNumberRequests)
        return BadRequest;
    return ProcCompositeVector[client->minorOp](client);
}

int SProcCompositeDispatch(ClientPtr client)
{
    if (client->minorOp >= CompositeNumberRequests)
        return BadRequest;
    auto *req = static_cast<xReq *>(client->requestBuffer);
    req->length = ByteSwap16(req->length);
    return SProcCompositeVector[client->minorOp](client);
}
