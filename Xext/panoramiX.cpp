// XINERAMA: every screen shown to clients as one screen. Start-up and
// consolidation of the screens' depths and visuals, the shared-resource
// types, the rewritten connection block, the GC wrappers that keep each
// screen's copy of a client's GC at the origins the combined screen implies,
// the extension's own requests and the gathering of images across screens.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <span>

#include <X11/Xproto.h>
#include <X11/extensions/panoramiXproto.h>

#include "byteorder.h"
#include "colormapst.h"
#include "compositeext.h"
#include "damageext/damageextint.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "extension.h"
#include "extinit.h"
#include "gcstruct.h"
#include "mi/migetimage.h"
#include "opaque.h"
#include "os.h"
#include "panoramiXh.h"
#include "pixmapstr.h"
#include "privates.h"
#include "regionstr.h"
#include "render/renderproc.h"
#include "swapreq.h"
#include "windowstr.h"

int PanoramiXNumScreens = 0;
int PanoramiXPixWidth = 0, PanoramiXPixHeight = 0;
RESTYPE XRC_DRAWABLE = 0, XRT_WINDOW = 0, XRT_PIXMAP = 0, XRT_GC = 0, XRT_COLORMAP = 0;
RESTYPE XRT_PICTURE = 0;  // made by RENDER's own set-up under the layer
XineramaVisualsEqualProcPtr XineramaVisualsEqualPtr = &VisualsEqual;
ProcFunctionPtr SavedProcVector[256];
RegionRec PanoramiXScreenRegion = {{0, 0, 0, 0}, nullptr};

namespace {

int PanoramiXNumDepths = 0;
DepthPtr PanoramiXDepths = nullptr;
int PanoramiXNumVisuals = 0;
VisualPtr PanoramiXVisuals = nullptr;
unsigned long panoramiXGeneration = 0;

// Wrapped screen operations of one screen; owned by the screen private,
// freed when the screen closes.
struct PanoramiXScreenRec {
    CreateGCProcPtr CreateGC;
    CloseScreenProcPtr CloseScreen;
};

// The origins of a GC as its client set them, and the function table
// under this layer's.
struct PanoramiXGCRec {
    DDXPointRec clipOrg;
    DDXPointRec patOrg;
    const GCFuncs *wrapFuncs;
};

DevPrivateKeyRec PanoramiXScreenKeyRec;
DevPrivateKeyRec PanoramiXGCKeyRec;

// Functions to call once the connection block exists, newest first.
struct XineramaConnectionCallbackList {
    void (*func)(void);
    XineramaConnectionCallbackList *next;
};
XineramaConnectionCallbackList *ConnectionCallbackList = nullptr;

PanoramiXScreenRec *ScreenPriv(ScreenPtr pScreen)
{
    return static_cast<PanoramiXScreenRec *>(
        dixLookupPrivate(&pScreen->devPrivates, &PanoramiXScreenKeyRec));
}
PanoramiXGCRec *GCPriv(GCPtr pGC)
{
    return static_cast<PanoramiXGCRec *>(dixLookupPrivate(&pGC->devPrivates, &PanoramiXGCKeyRec));
}

// ---- GC wrappers --------------------------------------------------------------------------

void XineramaValidateGC(GCPtr, unsigned long, DrawablePtr);
void XineramaChangeGC(GCPtr, unsigned long);
void XineramaCopyGC(GCPtr, unsigned long, GCPtr);
void XineramaDestroyGC(GCPtr);
void XineramaChangeClip(GCPtr, int, void *, int);
void XineramaDestroyClip(GCPtr);
void XineramaCopyClip(GCPtr, GCPtr);

const GCFuncs XineramaGCFuncs = {XineramaValidateGC, XineramaChangeGC,   XineramaCopyGC,
                                 XineramaDestroyGC,  XineramaChangeClip, XineramaDestroyClip,
                                 XineramaCopyClip};

// Runs one wrapped GC function with the layer's table taken off the GC.
template <class F>
void Unwrapped(GCPtr pGC, F call)
{
    PanoramiXGCRec *priv = GCPriv(pGC);
    pGC->funcs = priv->wrapFuncs;
    call();
    priv->wrapFuncs = pGC->funcs;
    pGC->funcs = &XineramaGCFuncs;
}

Bool XineramaCreateGC(GCPtr pGC)
{
    ScreenPtr pScreen = pGC->pScreen;
    PanoramiXScreenRec *sp = ScreenPriv(pScreen);
    pScreen->CreateGC = sp->CreateGC;
    Bool ret = pScreen->CreateGC(pGC);
    pScreen->CreateGC = XineramaCreateGC;
    if (ret) {
        PanoramiXGCRec *priv = GCPriv(pGC);
        priv->wrapFuncs = pGC->funcs;
        pGC->funcs = &XineramaGCFuncs;
        priv->clipOrg = pGC->clipOrg;
        priv->patOrg = pGC->patOrg;
    }
    return ret;
}

// A GC is drawn through on a root window at the place of that screen in
// the combined screen; elsewhere at the origins the client set.
void XineramaValidateGC(GCPtr pGC, unsigned long changes, DrawablePtr pDraw)
{
    PanoramiXGCRec *priv = GCPriv(pGC);
    int dx = 0, dy = 0;
    if (pDraw->type == DRAWABLE_WINDOW && !reinterpret_cast<WindowPtr>(pDraw)->parent) {
        dx = pGC->pScreen->x;
        dy = pGC->pScreen->y;
    }
    auto set = [&](short &field, int value, unsigned long bit) {
        if (field != (short)value) {
            field = (short)value;
            changes |= bit;
        }
    };
    set(pGC->clipOrg.x, priv->clipOrg.x - dx, GCClipXOrigin);
    set(pGC->clipOrg.y, priv->clipOrg.y - dy, GCClipYOrigin);
    set(pGC->patOrg.x, priv->patOrg.x - dx, GCTileStipXOrigin);
    set(pGC->patOrg.y, priv->patOrg.y - dy, GCTileStipYOrigin);
    Unwrapped(pGC, [&] { pGC->funcs->ValidateGC(pGC, changes, pDraw); });
}

void XineramaChangeGC(GCPtr pGC, unsigned long mask)
{
    PanoramiXGCRec *priv = GCPriv(pGC);
    if (mask & GCTileStipXOrigin)
        priv->patOrg.x = pGC->patOrg.x;
    if (mask & GCTileStipYOrigin)
        priv->patOrg.y = pGC->patOrg.y;
    if (mask & GCClipXOrigin)
        priv->clipOrg.x = pGC->clipOrg.x;
    if (mask & GCClipYOrigin)
        priv->clipOrg.y = pGC->clipOrg.y;
    Unwrapped(pGC, [&] { pGC->funcs->ChangeGC(pGC, mask); });
}

void XineramaCopyGC(GCPtr pGCSrc, unsigned long mask, GCPtr pGCDst)
{
    PanoramiXGCRec *src = GCPriv(pGCSrc), *dst = GCPriv(pGCDst);
    if (mask & GCTileStipXOrigin)
        dst->patOrg.x = src->patOrg.x;
    if (mask & GCTileStipYOrigin)
        dst->patOrg.y = src->patOrg.y;
    if (mask & GCClipXOrigin)
        dst->clipOrg.x = src->clipOrg.x;
    if (mask & GCClipYOrigin)
        dst->clipOrg.y = src->clipOrg.y;
    Unwrapped(pGCDst, [&] { pGCDst->funcs->CopyGC(pGCSrc, mask, pGCDst); });
}

void XineramaDestroyGC(GCPtr pGC)
{
    Unwrapped(pGC, [&] { pGC->funcs->DestroyGC(pGC); });
}
void XineramaChangeClip(GCPtr pGC, int type, void *value, int nrects)
{
    Unwrapped(pGC, [&] { pGC->funcs->ChangeClip(pGC, type, value, nrects); });
}
void XineramaDestroyClip(GCPtr pGC)
{
    Unwrapped(pGC, [&] { pGC->funcs->DestroyClip(pGC); });
}
void XineramaCopyClip(GCPtr pgcDst, GCPtr pgcSrc)
{
    Unwrapped(pgcDst, [&] { pgcDst->funcs->CopyClip(pgcDst, pgcSrc); });
}

Bool XineramaCloseScreen(ScreenPtr pScreen)
{
    PanoramiXScreenRec *sp = ScreenPriv(pScreen);
    pScreen->CloseScreen = sp->CloseScreen;
    pScreen->CreateGC = sp->CreateGC;
    if (pScreen->myNum == 0)
        RegionUninit(&PanoramiXScreenRegion);
    free(sp);
    dixSetPrivate(&pScreen->devPrivates, &PanoramiXScreenKeyRec, nullptr);
    return pScreen->CloseScreen(pScreen);
}

// ---- data of the combined screen -------------------------------------------------------

void XineramaInitData(void)
{
    RegionNull(&PanoramiXScreenRegion);
    PanoramiXPixWidth = PanoramiXPixHeight = 0;
    for (int i = 0; i < PanoramiXNumScreens; i++) {
        ScreenPtr s = screenInfo.screens[i];
        BoxRec box = {s->x, s->y, (short)(s->x + s->width), (short)(s->y + s->height)};
        RegionRec one;
        RegionInit(&one, &box, 1);
        RegionUnion(&PanoramiXScreenRegion, &PanoramiXScreenRegion, &one);
        RegionUninit(&one);
        if (s->x + s->width > PanoramiXPixWidth)
            PanoramiXPixWidth = s->x + s->width;
        if (s->y + s->height > PanoramiXPixHeight)
            PanoramiXPixHeight = s->y + s->height;
    }
}

void PanoramiXResetProc(ExtensionEntry *)
{
    screenInfo.numScreens = PanoramiXNumScreens;
    memcpy(ProcVector, SavedProcVector, sizeof(SavedProcVector));
    PanoramiXRenderReset();
    PanoramiXDamageReset();
    PanoramiXCompositeReset();
}

// ---- the extension's requests --------------------------------------------------------

// Writes a reply record, its multi-byte fields swapped for a client of the
// other byte order.
template <class T>
void WriteReply(ClientPtr client, T *rep, std::span<const WireField> fields)
{
    if (client->swapped)
        SwapWireFields(rep, fields);
    WriteToClient(client, (int)sizeof(T), rep);
}

int ProcPanoramiXQueryVersion(ClientPtr client)
{
    if (!RequestSizeMatch<xPanoramiXQueryVersionReq>(client))
        return BadLength;
    using R = xPanoramiXQueryVersionReply;
    static const WireField kFields[] = {WIRE_FIELD(R, sequenceNumber), WIRE_FIELD(R, length),
                                        WIRE_FIELD(R, majorVersion), WIRE_FIELD(R, minorVersion)};
    R rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.majorVersion = 1;
    rep.minorVersion = 1;
    WriteReply(client, &rep, kFields);
    return Success;
}

int ProcPanoramiXGetState(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xPanoramiXGetStateReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    if (int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_ATTR))
        return rc;
    using R = xPanoramiXGetStateReply;
    static const WireField kFields[] = {WIRE_FIELD(R, sequenceNumber), WIRE_FIELD(R, length),
                                        WIRE_FIELD(R, window)};
    R rep{};
    rep.type = X_Reply;
    rep.state = !noPanoramiXExtension;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.window = stuff->window;
    WriteReply(client, &rep, kFields);
    return Success;
}

int ProcPanoramiXGetScreenCount(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xPanoramiXGetScreenCountReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    if (int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_ATTR))
        return rc;
    using R = xPanoramiXGetScreenCountReply;
    static const WireField kFields[] = {WIRE_FIELD(R, sequenceNumber), WIRE_FIELD(R, length),
                                        WIRE_FIELD(R, window)};
    R rep{};
    rep.type = X_Reply;
    rep.ScreenCount = (CARD8)PanoramiXNumScreens;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.window = stuff->window;
    WriteReply(client, &rep, kFields);
    return Success;
}

int ProcPanoramiXGetScreenSize(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xPanoramiXGetScreenSizeReq>(client);
    if (!stuff)
        return BadLength;
    if (stuff->screen >= (CARD32)PanoramiXNumScreens)
        return BadMatch;
    WindowPtr pWin;
    if (int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_ATTR))
        return rc;
    ScreenPtr s = screenInfo.screens[stuff->screen];
    using R = xPanoramiXGetScreenSizeReply;
    static const WireField kFields[] = {WIRE_FIELD(R, sequenceNumber), WIRE_FIELD(R, length),
                                        WIRE_FIELD(R, width),          WIRE_FIELD(R, height),
                                        WIRE_FIELD(R, window),         WIRE_FIELD(R, screen)};
    R rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.width = (CARD32)s->width;
    rep.height = (CARD32)s->height;
    rep.window = stuff->window;
    rep.screen = stuff->screen;
    WriteReply(client, &rep, kFields);
    return Success;
}

int ProcXineramaIsActive(ClientPtr client)
{
    if (!RequestSizeMatch<xXineramaIsActiveReq>(client))
        return BadLength;
    using R = xXineramaIsActiveReply;
    static const WireField kFields[] = {WIRE_FIELD(R, sequenceNumber), WIRE_FIELD(R, length),
                                        WIRE_FIELD(R, state)};
    R rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.state = (!noPanoramiXExtension && !PanoramiXExtensionDisabledHack) ? 1 : 0;
    WriteReply(client, &rep, kFields);
    return Success;
}

int ProcXineramaQueryScreens(ClientPtr client)
{
    if (!RequestSizeMatch<xXineramaQueryScreensReq>(client))
        return BadLength;
    CARD32 number = noPanoramiXExtension ? 0 : (CARD32)PanoramiXNumScreens;
    using R = xXineramaQueryScreensReply;
    static const WireField kFields[] = {WIRE_FIELD(R, sequenceNumber), WIRE_FIELD(R, length),
                                        WIRE_FIELD(R, number)};
    R rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = number * sz_XineramaScreenInfo / 4;
    rep.number = number;
    WriteReply(client, &rep, kFields);
    using I = xXineramaScreenInfo;
    static const WireField kInfo[] = {WIRE_FIELD(I, x_org), WIRE_FIELD(I, y_org),
                                      WIRE_FIELD(I, width), WIRE_FIELD(I, height)};
    for (CARD32 i = 0; i < number; i++) {
        ScreenPtr s = screenInfo.screens[i];
        I info;
        info.x_org = (INT16)s->x;
        info.y_org = (INT16)s->y;
        info.width = (CARD16)s->width;
        info.height = (CARD16)s->height;
        WriteReply(client, &info, kInfo);
    }
    return Success;
}

int ProcPanoramiXDispatch(ClientPtr client)
{
    switch (client->minorOp) {
    case X_PanoramiXQueryVersion:
        return ProcPanoramiXQueryVersion(client);
    case X_PanoramiXGetState:
        return ProcPanoramiXGetState(client);
    case X_PanoramiXGetScreenCount:
        return ProcPanoramiXGetScreenCount(client);
    case X_PanoramiXGetScreenSize:
        return ProcPanoramiXGetScreenSize(client);
    case X_XineramaIsActive:
        return ProcXineramaIsActive(client);
    case X_XineramaQueryScreens:
        return ProcXineramaQueryScreens(client);
    default:
        return BadRequest;
    }
}

constexpr WireField kWindowFields[] = {WIRE_FIELD(xPanoramiXGetStateReq, window)};
constexpr WireField kScreenSizeFields[] = {WIRE_FIELD(xPanoramiXGetScreenSizeReq, window),
                                           WIRE_FIELD(xPanoramiXGetScreenSizeReq, screen)};

// Swaps the length and the ids of each request after checking its exact
// length, then runs the native handler.
int SProcPanoramiXDispatch(ClientPtr client)
{
    if (client->minorOp > X_XineramaQueryScreens)
        return BadRequest;
    auto *req = static_cast<xReq *>(client->requestBuffer);
    req->length = ByteSwap16(req->length);
    switch (client->minorOp) {
    case X_PanoramiXGetState:
    case X_PanoramiXGetScreenCount:
        return SwapFixed<xPanoramiXGetStateReq>(client, kWindowFields, ProcPanoramiXDispatch);
    case X_PanoramiXGetScreenSize:
        return SwapFixed<xPanoramiXGetScreenSizeReq>(client, kScreenSizeFields,
                                                     ProcPanoramiXDispatch);
    default:
        break;
    }
    return ProcPanoramiXDispatch(client);
}

}  // namespace

// ---- start-up ------------------------------------------------------------------------

Bool VisualsEqual(VisualPtr a, ScreenPtr, VisualPtr b)
{
    return a->c_class == b->c_class && a->ColormapEntries == b->ColormapEntries &&
           a->nplanes == b->nplanes && a->redMask == b->redMask && a->greenMask == b->greenMask &&
           a->blueMask == b->blueMask && a->offsetRed == b->offsetRed &&
           a->offsetGreen == b->offsetGreen && a->offsetBlue == b->offsetBlue;
}

int XineramaDeleteResource(void *value, XID)
{
    free(value);
    return 1;
}

void PanoramiXExtensionInit(void)
{
    if (noPanoramiXExtension)
        return;
    if (!dixRegisterPrivateKey(&PanoramiXScreenKeyRec, PRIVATE_SCREEN, 0) ||
        !dixRegisterPrivateKey(&PanoramiXGCKeyRec, PRIVATE_GC, sizeof(PanoramiXGCRec))) {
        noPanoramiXExtension = TRUE;
        return;
    }
    PanoramiXNumScreens = screenInfo.numScreens;
    if (PanoramiXNumScreens == 1) {
        noPanoramiXExtension = TRUE;
        return;
    }

    if (panoramiXGeneration != serverGeneration) {
        ExtensionEntry *ext =
            AddExtension(PANORAMIX_PROTOCOL_NAME, 0, 0, ProcPanoramiXDispatch,
                         SProcPanoramiXDispatch, PanoramiXResetProc, StandardMinorOpcode);
        if (ext) {
            for (int i = 0; i < PanoramiXNumScreens; i++) {
                ScreenPtr pScreen = screenInfo.screens[i];
                auto *sp = static_cast<PanoramiXScreenRec *>(malloc(sizeof(PanoramiXScreenRec)));
                if (!sp) {
                    noPanoramiXExtension = TRUE;
                    return;
                }
                dixSetPrivate(&pScreen->devPrivates, &PanoramiXScreenKeyRec, sp);
                sp->CreateGC = pScreen->CreateGC;
                sp->CloseScreen = pScreen->CloseScreen;
                pScreen->CreateGC = XineramaCreateGC;
                pScreen->CloseScreen = XineramaCloseScreen;
            }
            XRC_DRAWABLE = CreateNewResourceClass();
            XRT_WINDOW = CreateNewResourceType(XineramaDeleteResource, "XineramaWindow");
            if (XRT_WINDOW)
                XRT_WINDOW |= XRC_DRAWABLE;
            XRT_PIXMAP = CreateNewResourceType(XineramaDeleteResource, "XineramaPixmap");
            if (XRT_PIXMAP)
                XRT_PIXMAP |= XRC_DRAWABLE;
            XRT_GC = CreateNewResourceType(XineramaDeleteResource, "XineramaGC");
            XRT_COLORMAP = CreateNewResourceType(XineramaDeleteResource, "XineramaColormap");
        }
        if (!ext || !XRT_WINDOW || !XRT_PIXMAP || !XRT_GC || !XRT_COLORMAP) {
            noPanoramiXExtension = TRUE;
            ErrorF("XINERAMA extension failed to initialize\n");
            return;
        }
        SetResourceTypeErrorValue(XRT_WINDOW, BadWindow);
        SetResourceTypeErrorValue(XRT_PIXMAP, BadPixmap);
        SetResourceTypeErrorValue(XRT_GC, BadGC);
        SetResourceTypeErrorValue(XRT_COLORMAP, BadColor);
        panoramiXGeneration = serverGeneration;
    }

    XineramaInitData();
    memcpy(SavedProcVector, ProcVector, sizeof(SavedProcVector));
    XineramaInstallCoreHandlers();
    PanoramiXRenderInit();
    PanoramiXDamageInit();
    PanoramiXCompositeInit();
}

void XineramaReinitData(void)
{
    RegionUninit(&PanoramiXScreenRegion);
    XineramaInitData();
}

namespace {

// A shared record of the per-screen objects named by id(i); added under
// screen 0's id. A record that cannot be made leaves that object per
// screen only, as the set-up has no way to fail here.
void AddSharedRecord(RESTYPE type, XID (*id)(ScreenPtr), bool window)
{
    auto *res = static_cast<PanoramiXRes *>(calloc(1, sizeof(PanoramiXRes)));
    if (!res) {
        ErrorF("XINERAMA: no memory for a shared record\n");
        return;
    }
    res->type = type;
    for (int i = 0; i < PanoramiXNumScreens; i++)
        res->info[i].id = id(screenInfo.screens[i]);
    if (window) {
        res->u.win.visibility = VisibilityNotViewable;
        res->u.win.c_class = InputOutput;
        res->u.win.root = TRUE;
    }
    AddResource(res->info[0].id, type, res);
}

}  // namespace

void PanoramiXConsolidate(void)
{
    PanoramiXNumDepths = 0;
    PanoramiXNumVisuals = 0;
    ScreenPtr s0 = screenInfo.screens[0];
    free(PanoramiXDepths);
    free(PanoramiXVisuals);
    PanoramiXDepths =
        static_cast<DepthPtr>(calloc(s0->numDepths ? s0->numDepths : 1, sizeof(DepthRec)));
    PanoramiXVisuals =
        static_cast<VisualPtr>(calloc(s0->numVisuals ? s0->numVisuals : 1, sizeof(VisualRec)));
    if (PanoramiXDepths && PanoramiXVisuals) {
        for (int d = 0; d < s0->numDepths; d++) {
            DepthPtr pDepth = &s0->allowedDepths[d];
            bool found = false;
            for (int j = 1; j < PanoramiXNumScreens && !found; j++) {
                ScreenPtr s = screenInfo.screens[j];
                for (int k = 0; k < s->numDepths; k++)
                    if (s->allowedDepths[k].depth == pDepth->depth) {
                        found = true;
                        break;
                    }
            }
            if (!found)
                continue;
            DepthRec &out = PanoramiXDepths[PanoramiXNumDepths++];
            out.depth = pDepth->depth;
            out.numVids = 0;
            out.vids = pDepth->numVids
                           ? static_cast<VisualID *>(malloc(pDepth->numVids * sizeof(VisualID)))
                           : nullptr;
        }
        for (int v = 0; v < s0->numVisuals; v++) {
            VisualPtr pVisual = &s0->visuals[v];
            bool everywhere = true;
            for (int j = 1; j < PanoramiXNumScreens && everywhere; j++) {
                ScreenPtr s = screenInfo.screens[j];
                bool equal = false;
                for (int k = 0; k < s->numVisuals && !equal; k++)
                    equal = XineramaVisualsEqualPtr(pVisual, s, &s->visuals[k]);
                everywhere = equal;
            }
            if (!everywhere)
                continue;
            PanoramiXVisuals[PanoramiXNumVisuals++] = *pVisual;
            for (int d = 0; d < PanoramiXNumDepths; d++) {
                DepthRec &depth = PanoramiXDepths[d];
                if (depth.depth != pVisual->nplanes)
                    continue;
                // Room is screen 0's count of that depth's visuals.
                if (depth.vids)
                    depth.vids[depth.numVids++] = pVisual->vid;
                break;
            }
        }
    }

    AddSharedRecord(
        XRT_WINDOW, [](ScreenPtr s) { return (XID)s->root->drawable.id; }, true);
    AddSharedRecord(
        XRT_WINDOW, [](ScreenPtr s) { return s->screensaver.wid; }, true);
    AddSharedRecord(
        XRT_COLORMAP, [](ScreenPtr s) { return (XID)s->defColormap; }, false);
}

VisualID PanoramiXTranslateVisualID(int screen, VisualID orig)
{
    VisualPtr pVisual = nullptr;
    for (int i = 0; i < PanoramiXNumVisuals; i++)
        if (PanoramiXVisuals[i].vid == orig) {
            pVisual = &PanoramiXVisuals[i];
            break;
        }
    if (!pVisual)
        return 0;
    if (screen == 0)
        return orig;
    if (screen < 0 || screen >= PanoramiXNumScreens)
        return 0;
    ScreenPtr s = screenInfo.screens[screen];
    for (int i = 0; i < s->numVisuals; i++)
        if (XineramaVisualsEqualPtr(pVisual, s, &s->visuals[i]))
            return s->visuals[i].vid;
    return 0;
}

Bool PanoramiXCreateConnectionBlock(void)
{
    if (!PanoramiXNumDepths) {
        ErrorF("Xinerama error: No common visuals\n");
        return FALSE;
    }
    ScreenPtr s0 = screenInfo.screens[0];
    for (int i = 1; i < screenInfo.numScreens; i++) {
        if (screenInfo.screens[i]->rootDepth != s0->rootDepth) {
            ErrorF("Xinerama error: Root window depths differ\n");
            return FALSE;
        }
    }
    bool sameBacking = true;
    for (int i = 1; i < screenInfo.numScreens; i++)
        sameBacking &= screenInfo.screens[i]->backingStoreSupport == s0->backingStoreSupport;
    if (!sameBacking)
        for (int i = 0; i < screenInfo.numScreens; i++)
            screenInfo.screens[i]->backingStoreSupport = NotUseful;

    int saved = screenInfo.numScreens;
    screenInfo.numScreens = 1;
    Bool built = CreateConnectionBlock();
    screenInfo.numScreens = saved;
    if (!built)
        return FALSE;

    // The common depths and visuals are a part of screen 0's own, so the
    // rewritten list fits in the space the block gave them.
    auto *root = reinterpret_cast<xWindowRoot *>(ConnectionInfo + connBlockScreenStart);
    root->nDepths = (CARD8)PanoramiXNumDepths;
    char *p = reinterpret_cast<char *>(root) + sizeof(xWindowRoot);
    for (int d = 0; d < PanoramiXNumDepths; d++) {
        DepthRec &depth = PanoramiXDepths[d];
        auto *out = reinterpret_cast<xDepth *>(p);
        memset(out, 0, sizeof(xDepth));
        out->depth = depth.depth;
        out->nVisuals = (CARD16)depth.numVids;
        p += sizeof(xDepth);
        for (int v = 0; v < depth.numVids; v++) {
            const VisualRec *pVisual = nullptr;
            for (int k = 0; k < PanoramiXNumVisuals; k++)
                if (PanoramiXVisuals[k].vid == depth.vids[v])
                    pVisual = &PanoramiXVisuals[k];
            auto *visual = reinterpret_cast<xVisualType *>(p);
            memset(visual, 0, sizeof(xVisualType));
            visual->visualID = pVisual->vid;
            visual->c_class = (CARD8)pVisual->c_class;
            visual->bitsPerRGB = (CARD8)pVisual->bitsPerRGBValue;
            visual->colormapEntries = (CARD16)pVisual->ColormapEntries;
            visual->redMask = (CARD32)pVisual->redMask;
            visual->greenMask = (CARD32)pVisual->greenMask;
            visual->blueMask = (CARD32)pVisual->blueMask;
            p += sizeof(xVisualType);
        }
        free(depth.vids);
        depth.vids = nullptr;
    }
    connSetupPrefix.length = (CARD16)((p - ConnectionInfo + 3) / 4);
    free(PanoramiXDepths);
    PanoramiXDepths = nullptr;

    int oldWidth = root->pixWidth, oldHeight = root->pixHeight;
    root->pixWidth = (CARD16)PanoramiXPixWidth;
    root->pixHeight = (CARD16)PanoramiXPixHeight;
    float wRatio = (float)((double)PanoramiXPixWidth / (double)oldWidth);
    float hRatio = (float)((double)PanoramiXPixHeight / (double)oldHeight);
    root->mmWidth = (CARD16)(float)(root->mmWidth * wRatio);
    root->mmHeight = (CARD16)(float)(root->mmHeight * hRatio);

    while (ConnectionCallbackList) {
        XineramaConnectionCallbackList *head = ConnectionCallbackList;
        ConnectionCallbackList = head->next;
        head->func();
        free(head);
    }
    return TRUE;
}

Bool XineramaRegisterConnectionBlockCallback(void (*func)(void))
{
    auto *rec = static_cast<XineramaConnectionCallbackList *>(
        malloc(sizeof(XineramaConnectionCallbackList)));
    if (!rec)
        return FALSE;
    rec->func = func;
    rec->next = ConnectionCallbackList;
    ConnectionCallbackList = rec;
    return TRUE;
}

namespace {

struct PanoramiXSearchData {
    int screen;
    XID id;
};

Bool XineramaFindIDByScrnum(void *resource, XID, void *privdata)
{
    auto *res = static_cast<PanoramiXRes *>(resource);
    auto *data = static_cast<PanoramiXSearchData *>(privdata);
    return res->info[data->screen].id == data->id;
}

}  // namespace

PanoramiXRes *PanoramiXFindIDByScrnum(RESTYPE type, XID id, int screen)
{
    void *val = nullptr;
    if (screen == 0) {
        dixLookupResourceByType(&val, id, type, serverClient, ACCESS_READ);
        return static_cast<PanoramiXRes *>(val);
    }
    if (screen < 0 || screen >= PanoramiXNumScreens)
        return nullptr;
    int index = CLIENT_ID(id);
    if (index < 0 || index >= currentMaxClients || !clients[index])
        return nullptr;
    PanoramiXSearchData data = {screen, id};
    return static_cast<PanoramiXRes *>(
        LookupClientResourceComplex(clients[index], type, XineramaFindIDByScrnum, &data));
}

// ---- images across screens -----------------------------------------------------------

namespace {

// Copies a w x h block of scratch rows into data at pixel column dx of
// each row. Depth 1 goes bit by bit, OR-ed, LSB first.
void PlaceBlock(const char *src, int srcPitch, char *data, int pitch, int dx, int w, int h,
                int depth)
{
    if (depth == 1) {
        for (int row = 0; row < h; row++) {
            auto *s = reinterpret_cast<const unsigned char *>(src + (size_t)row * srcPitch);
            auto *d = reinterpret_cast<unsigned char *>(data + (size_t)row * pitch);
            for (int k = 0; k < w; k++)
                if (s[k >> 3] & (1u << (k & 7)))
                    d[(dx + k) >> 3] |= (unsigned char)(1u << ((dx + k) & 7));
        }
        return;
    }
    int bytes = BitsPerPixel(depth) / 8;
    for (int row = 0; row < h; row++)
        memcpy(data + (size_t)row * pitch + (size_t)dx * bytes, src + (size_t)row * srcPitch,
               (size_t)w * bytes);
}

}  // namespace

void XineramaGetImageData(DrawablePtr *pDrawables, int left, int top, int width, int height,
                          unsigned int format, unsigned long planemask, char *data, int pitch,
                          Bool isRoot)
{
    DrawablePtr pDraw = pDrawables[0];
    ScreenPtr s0 = screenInfo.screens[0];
    int x1 = left, y1 = top;
    if (!isRoot) {
        x1 += s0->x + pDraw->x;
        y1 += s0->y + pDraw->y;
    }
    BoxRec srcBox = {(short)x1, (short)y1, (short)(x1 + width), (short)(y1 + height)};
    RegionRec missing, grab;
    RegionInit(&missing, &srcBox, 1);
    RegionNull(&grab);
    const int depth = format == XYPixmap ? 1 : pDraw->depth;
    char *scratch = nullptr;
    size_t scratchSize = 0;

    for (int i = 0; i < PanoramiXNumScreens; i++) {
        ScreenPtr s = screenInfo.screens[i];
        DrawablePtr pD = pDrawables[i];
        // What screen i can give: its part of the combined screen, within
        // the pixmap that holds the drawable's pixels there (a redirected
        // window's pixmap covers only the window); the rest stays zero.
        const miPixmapBounds pb = miGetPixmapBounds(pD);
        const long gx = (long)s->x + pD->x, gy = (long)s->y + pD->y;
        BoxRec screenBox;
        screenBox.x1 = (short)std::max<long>(s->x, gx + pb.x1);
        screenBox.y1 = (short)std::max<long>(s->y, gy + pb.y1);
        screenBox.x2 =
            (short)std::max<long>(screenBox.x1, std::min<long>((long)s->x + s->width, gx + pb.x2));
        screenBox.y2 =
            (short)std::max<long>(screenBox.y1, std::min<long>((long)s->y + s->height, gy + pb.y2));
        if (screenBox.x1 >= screenBox.x2 || screenBox.y1 >= screenBox.y2)
            continue;
        RegionRec screenRgn;
        RegionInit(&screenRgn, &screenBox, 1);
        int inside = RegionContainsRect(&screenRgn, &srcBox);
        // GetImage writes rows of its own pitch: straight into the buffer
        // only when the buffer's is the same.
        if (inside == PIXMAN_REGION_IN && pitch == PixmapBytePad(width, depth)) {
            s->GetImage(pD, srcBox.x1 - pD->x - s->x, srcBox.y1 - pD->y - s->y, width, height,
                        format, planemask, data);
            RegionUninit(&screenRgn);
            break;
        }
        if (inside == PIXMAN_REGION_OUT) {
            RegionUninit(&screenRgn);
            continue;
        }
        RegionIntersect(&grab, &missing, &screenRgn);
        RegionUninit(&screenRgn);
        int n = RegionNumRects(&grab);
        BoxPtr box = RegionRects(&grab);
        for (int r = 0; r < n; r++, box++) {
            int w = box->x2 - box->x1, h = box->y2 - box->y1;
            int srcPitch = PixmapBytePad(w, depth);
            size_t need = (size_t)srcPitch * h;
            if (need > scratchSize) {
                char *grown = static_cast<char *>(realloc(scratch, need));
                if (!grown)
                    break;
                scratch = grown;
                scratchSize = need;
            }
            memset(scratch, 0, need);
            s->GetImage(pD, box->x1 - pD->x - s->x, box->y1 - pD->y - s->y, w, h, format, planemask,
                        scratch);
            PlaceBlock(scratch, srcPitch, data + (size_t)(box->y1 - srcBox.y1) * pitch, pitch,
                       box->x1 - srcBox.x1, w, h, depth);
        }
        RegionSubtract(&missing, &missing, &grab);
        if (!RegionNotEmpty(&missing))
            break;
    }
    free(scratch);
    RegionUninit(&missing);
    RegionUninit(&grab);
}
