// XVideo's extension layer: registration, the resource types of ports,
// grabs, encodings and notification entries, the per-screen record with its
// DestroyWindow / DestroyPixmap / CloseScreen wraps, VideoNotify and
// PortNotify, and the generic port operations that the requests call.
#include <cstdlib>
#include <cstring>

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/Xv.h>
#include <X11/extensions/Xvproto.h>

#include "atom.h"
#include "byteorder.h"
#include "dix.h"
#include "dixaccess.h"
#include "dixstruct.h"
#include "extension.h"
#include "extinit.h"
#include "extnsionst.h"
#include "input.h"
#include "opaque.h"
#include "os.h"
#include "panoramiX.h"
#include "swaprep.h"
#include "windowstr.h"
#include "xvdix.h"

int XvReqCode = 0;
int XvEventBase = 0;
int XvErrorBase = 0;
RESTYPE XvRTPort = 0;
RESTYPE XvRTPortNotify = 0;
RESTYPE XvRTVideoNotify = 0;
RESTYPE XvRTVideoNotifyList = 0;
RESTYPE XvRTGrab = 0;
RESTYPE XvRTEncoding = 0;

namespace {

DevPrivateKeyRec XvScreenKeyRec;
unsigned long XvExtensionGeneration = 0;
unsigned long XvResourceGeneration = 0;
bool XvResourceTypesMade = false;

// ---- resource delete functions ------------------------------------------------

// A port goes (the device layer freed it, or the generation ends): the
// grab and notification entries that name it go first, so that no client
// resource is left pointing into it.
int XvdiDestroyPort(void *value, XID)
{
    auto *pPort = static_cast<XvPortPtr>(value);
    if (pPort->grab.client) {
        FreeResource(pPort->grab.id, XvRTGrab);
        pPort->grab.client = nullptr;
    }
    for (XvPortNotifyPtr pn = pPort->pNotify, next; pn; pn = next) {
        next = pn->next;
        if (pn->client)
            FreeResource(pn->id, XvRTPortNotify);
        free(pn);
    }
    pPort->pNotify = nullptr;
    if (pPort->pAdaptor && pPort->pAdaptor->ddFreePort)
        return pPort->pAdaptor->ddFreePort(pPort);
    return Success;
}

int XvdiDestroyGrab(void *value, XID)
{
    static_cast<XvGrabPtr>(value)->client = nullptr;
    return Success;
}

int XvdiDestroyEncoding(void *, XID) { return Success; }

int XvdiDestroyVideoNotify(void *value, XID)
{
    static_cast<XvVideoNotifyPtr>(value)->client = nullptr;
    return Success;
}

// The drawable went: its whole list goes, with each client's resource.
int XvdiDestroyVideoNotifyList(void *value, XID)
{
    for (XvVideoNotifyPtr pn = static_cast<XvVideoNotifyPtr>(value), next; pn; pn = next) {
        next = pn->next;
        if (pn->client)
            FreeResource(pn->id, XvRTVideoNotify);
        free(pn);
    }
    return Success;
}

int XvdiDestroyPortNotify(void *value, XID)
{
    static_cast<XvPortNotifyPtr>(value)->client = nullptr;
    return Success;
}

// Once per generation, in this order; the first that cannot be made stops.
bool CreateResourceTypes()
{
    if (XvResourceGeneration == serverGeneration)
        return XvResourceTypesMade;
    XvResourceGeneration = serverGeneration;
    XvResourceTypesMade = false;
    const struct {
        RESTYPE *type;
        DeleteType destroy;
        const char *name;
        const char *message;
    } types[] = {
        {&XvRTPort, XvdiDestroyPort, "XvRTPort",
         "CreateResourceTypes: failed to allocate port resource.\n"},
        {&XvRTGrab, XvdiDestroyGrab, "XvRTGrab",
         "CreateResourceTypes: failed to allocate grab resource.\n"},
        {&XvRTEncoding, XvdiDestroyEncoding, "XvRTEncoding",
         "CreateResourceTypes: failed to allocate encoding resource.\n"},
        {&XvRTVideoNotify, XvdiDestroyVideoNotify, "XvRTVideoNotify",
         "CreateResourceTypes: failed to allocate video notify resource.\n"},
        {&XvRTVideoNotifyList, XvdiDestroyVideoNotifyList, "XvRTVideoNotifyList",
         "CreateResourceTypes: failed to allocate video notify list resource.\n"},
        {&XvRTPortNotify, XvdiDestroyPortNotify, "XvRTPortNotify",
         "CreateResourceTypes: failed to allocate port notify resource.\n"},
    };
    for (const auto &t : types)
        *t.type = 0;
    for (const auto &t : types) {
        *t.type = CreateNewResourceType(t.destroy, t.name);
        if (!*t.type) {
            ErrorF("%s", t.message);
            return false;
        }
    }
    XvResourceTypesMade = true;
    return true;
}

// XINERAMA runs its callbacks only when it builds its connection block, so
// the callback is left only when the layer runs.
void RegisterXineramify()
{
    if (!noPanoramiXExtension)
        XineramaRegisterConnectionBlockCallback(XineramifyXv);
}

// ---- events ---------------------------------------------------------------

void WriteSwappedVideoNotifyEvent(xEvent *fromEv, xEvent *toEv)
{
    auto *from = reinterpret_cast<xvEvent *>(fromEv);
    auto *to = reinterpret_cast<xvEvent *>(toEv);
    *to = *from;
    to->u.videoNotify.sequenceNumber = ByteSwap16(from->u.videoNotify.sequenceNumber);
    to->u.videoNotify.time = ByteSwap32(from->u.videoNotify.time);
    to->u.videoNotify.drawable = ByteSwap32(from->u.videoNotify.drawable);
    to->u.videoNotify.port = ByteSwap32(from->u.videoNotify.port);
}

void WriteSwappedPortNotifyEvent(xEvent *fromEv, xEvent *toEv)
{
    auto *from = reinterpret_cast<xvEvent *>(fromEv);
    auto *to = reinterpret_cast<xvEvent *>(toEv);
    *to = *from;
    to->u.portNotify.sequenceNumber = ByteSwap16(from->u.portNotify.sequenceNumber);
    to->u.portNotify.time = ByteSwap32(from->u.portNotify.time);
    to->u.portNotify.port = ByteSwap32(from->u.portNotify.port);
    to->u.portNotify.attribute = ByteSwap32(from->u.portNotify.attribute);
    to->u.portNotify.value = (INT32)ByteSwap32((CARD32)from->u.portNotify.value);
}

// VideoNotify to every client on the drawable's list.
void XvdiSendVideoNotify(XvPortPtr pPort, DrawablePtr pDraw, int reason)
{
    void *value = nullptr;
    if (!XvRTVideoNotifyList || dixLookupResourceByType(&value, pDraw->id, XvRTVideoNotifyList,
                                                        serverClient, ACCESS_READ) != Success)
        return;
    for (auto *pn = static_cast<XvVideoNotifyPtr>(value); pn; pn = pn->next) {
        if (!pn->client)
            continue;
        xvEvent event{};
        event.u.videoNotify.type = (BYTE)(XvEventBase + XvVideoNotify);
        event.u.videoNotify.reason = (BYTE)reason;
        event.u.videoNotify.time = currentTime.milliseconds;
        event.u.videoNotify.drawable = pDraw->id;
        event.u.videoNotify.port = pPort->id;
        WriteEventsToClient(pn->client, 1, reinterpret_cast<xEvent *>(&event));
    }
}

// ---- screen wraps -----------------------------------------------------------

// Every port of the screen showing video in the drawable is preempted.
void XvStopAdaptors(DrawablePtr pDraw)
{
    XvScreenPtr pxvs = XvGetScreen(pDraw->pScreen);
    if (!pxvs)
        return;
    for (int na = 0; na < pxvs->nAdaptors; na++) {
        XvAdaptorPtr pa = &pxvs->pAdaptors[na];
        for (int np = 0; np < pa->nPorts; np++) {
            XvPortPtr pPort = &pa->pPorts[np];
            if (pPort->pDraw != pDraw)
                continue;
            XvdiSendVideoNotify(pPort, pDraw, XvPreempted);
            if (pa->ddStopVideo)
                (void)pa->ddStopVideo(nullptr, pPort, pDraw);
            pPort->pDraw = nullptr;
            pPort->client = nullptr;
            pPort->time = currentTime;
        }
    }
}

Bool XvDestroyPixmap(PixmapPtr pPix);
Bool XvDestroyWindow(WindowPtr pWin);

Bool XvDestroyPixmap(PixmapPtr pPix)
{
    ScreenPtr pScreen = pPix->drawable.pScreen;
    XvScreenPtr pxvs = XvGetScreen(pScreen);
    pScreen->DestroyPixmap = pxvs->DestroyPixmap;
    XvStopAdaptors(&pPix->drawable);
    Bool status = pScreen->DestroyPixmap(pPix);
    pScreen->DestroyPixmap = XvDestroyPixmap;
    return status;
}

Bool XvDestroyWindow(WindowPtr pWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    XvScreenPtr pxvs = XvGetScreen(pScreen);
    pScreen->DestroyWindow = pxvs->DestroyWindow;
    XvStopAdaptors(&pWin->drawable);
    Bool status = pScreen->DestroyWindow(pWin);
    pScreen->DestroyWindow = XvDestroyWindow;
    return status;
}

Bool XvCloseScreen(ScreenPtr pScreen)
{
    XvScreenPtr pxvs = XvGetScreen(pScreen);
    pScreen->DestroyPixmap = pxvs->DestroyPixmap;
    pScreen->DestroyWindow = pxvs->DestroyWindow;
    pScreen->CloseScreen = pxvs->CloseScreen;
    if (pxvs->ddCloseScreen)
        (void)pxvs->ddCloseScreen(pScreen);
    free(pxvs);
    dixSetPrivate(&pScreen->devPrivates, &XvScreenKeyRec, nullptr);
    return pScreen->CloseScreen(pScreen);
}

void XvResetProc(ExtensionEntry *) { XvResetProcVector(); }

// The drawable's size checks shared by the video, still and image
// operations: nothing to do for an empty rectangle, Value above 32767.
int CheckSizes(CARD16 vid_w, CARD16 vid_h, CARD16 drw_w, CARD16 drw_h, bool *empty)
{
    *empty = !drw_w || !drw_h || !vid_w || !vid_h;
    if (*empty)
        return Success;
    if (drw_w > 32767 || drw_h > 32767 || vid_w > 32767 || vid_h > 32767)
        return BadValue;
    return Success;
}

bool GrabbedByOther(XvPortPtr pPort, ClientPtr client)
{
    return pPort->grab.client && pPort->grab.client != client;
}

// What every video, still and image operation does first: bad sizes answer
// their error and an empty rectangle does nothing; then the time is taken,
// and a port that another client grabbed is told Busy on the drawable.
// False, with *rc the request's answer, when the operation stops there.
bool PortOperationGoesOn(ClientPtr client, DrawablePtr pDraw, XvPortPtr pPort, CARD16 src_w,
                         CARD16 src_h, CARD16 drw_w, CARD16 drw_h, int *rc)
{
    bool empty;
    *rc = CheckSizes(src_w, src_h, drw_w, drw_h, &empty);
    if (*rc != Success || empty)
        return false;
    UpdateCurrentTime();
    if (GrabbedByOther(pPort, client)) {
        XvdiSendVideoNotify(pPort, pDraw, XvBusy);
        return false;
    }
    return true;
}

}  // namespace

// ---- registration ---------------------------------------------------------

XvScreenPtr XvGetScreen(ScreenPtr pScreen)
{
    if (!dixPrivateKeyRegistered(&XvScreenKeyRec))
        return nullptr;
    return static_cast<XvScreenPtr>(dixLookupPrivate(&pScreen->devPrivates, &XvScreenKeyRec));
}

DevPrivateKey XvGetScreenKey(void) { return &XvScreenKeyRec; }

unsigned long XvGetRTPort(void) { return XvRTPort; }

void XvExtensionInit(void)
{
    if (!dixRegisterPrivateKey(&XvScreenKeyRec, PRIVATE_SCREEN, 0))
        return;
    if (XvResourceGeneration != serverGeneration) {
        if (!CreateResourceTypes()) {
            ErrorF("XvExtensionInit: Unable to allocate resource types\n");
            return;
        }
        RegisterXineramify();
    } else if (!XvResourceTypesMade) {
        return;
    }
    if (XvExtensionGeneration == serverGeneration)
        return;
    XvExtensionGeneration = serverGeneration;
    ExtensionEntry *ext = AddExtension(XvName, XvNumEvents, XvNumErrors, ProcXvDispatch,
                                       SProcXvDispatch, XvResetProc, StandardMinorOpcode);
    if (!ext)
        FatalError("XvExtensionInit: AddExtensions failed\n");
    XvReqCode = ext->base;
    XvEventBase = ext->eventBase;
    XvErrorBase = ext->errorBase;
    EventSwapVector[XvEventBase + XvVideoNotify] = WriteSwappedVideoNotifyEvent;
    EventSwapVector[XvEventBase + XvPortNotify] = WriteSwappedPortNotifyEvent;
    SetResourceTypeErrorValue(XvRTPort, XvErrorBase + XvBadPort);
    (void)MakeAtom(XvName, strlen(XvName), xTrue);
}

int XvScreenInit(ScreenPtr pScreen)
{
    if (XvResourceGeneration != serverGeneration) {
        if (!CreateResourceTypes()) {
            ErrorF("XvScreenInit: Unable to allocate resource types\n");
            return BadAlloc;
        }
        RegisterXineramify();
    }
    if (!dixRegisterPrivateKey(&XvScreenKeyRec, PRIVATE_SCREEN, 0))
        return BadAlloc;
    if (dixLookupPrivate(&pScreen->devPrivates, &XvScreenKeyRec))
        ErrorF("XvScreenInit: screen devPrivates ptr non-NULL before init\n");
    auto *pxvs = static_cast<XvScreenPtr>(calloc(1, sizeof(XvScreenRec)));
    if (!pxvs) {
        ErrorF("XvScreenInit: Unable to allocate screen private structure\n");
        return BadAlloc;
    }
    dixSetPrivate(&pScreen->devPrivates, &XvScreenKeyRec, pxvs);
    pxvs->DestroyPixmap = pScreen->DestroyPixmap;
    pxvs->DestroyWindow = pScreen->DestroyWindow;
    pxvs->CloseScreen = pScreen->CloseScreen;
    pScreen->DestroyPixmap = XvDestroyPixmap;
    pScreen->DestroyWindow = XvDestroyWindow;
    pScreen->CloseScreen = XvCloseScreen;
    return Success;
}

// ---- notification -----------------------------------------------------------

int XvdiSendPortNotify(XvPortPtr pPort, Atom attribute, INT32 value)
{
    for (XvPortNotifyPtr pn = pPort->pNotify; pn; pn = pn->next) {
        if (!pn->client)
            continue;
        xvEvent event{};
        event.u.portNotify.type = (BYTE)(XvEventBase + XvPortNotify);
        event.u.portNotify.time = currentTime.milliseconds;
        event.u.portNotify.port = pPort->id;
        event.u.portNotify.attribute = attribute;
        event.u.portNotify.value = value;
        WriteEventsToClient(pn->client, 1, reinterpret_cast<xEvent *>(&event));
    }
    return Success;
}

int XvdiSelectVideoNotify(ClientPtr client, DrawablePtr pDraw, BOOL onoff)
{
    void *value = nullptr;
    int rc = dixLookupResourceByType(&value, pDraw->id, XvRTVideoNotifyList, client, ACCESS_WRITE);
    if (rc != Success && rc != BadValue)
        return rc;
    auto *pn = static_cast<XvVideoNotifyPtr>(value);
    if (!onoff && !pn)
        return Success;

    XvVideoNotifyPtr tpn;
    if (!pn) {
        tpn = static_cast<XvVideoNotifyPtr>(calloc(1, sizeof(XvVideoNotifyRec)));
        if (!tpn)
            return BadAlloc;
        // A failed AddResource has already freed the list through its
        // delete function.
        if (!AddResource(pDraw->id, XvRTVideoNotifyList, tpn))
            return BadAlloc;
    } else {
        XvVideoNotifyPtr fpn = nullptr;
        for (tpn = pn; tpn; tpn = tpn->next) {
            if (tpn->client == client) {
                // Turning off also drops the client's resource, so that an
                // entry reused by another client is not cleared, nor a freed
                // entry written, when this client goes.
                if (!onoff) {
                    tpn->client = nullptr;
                    FreeResource(tpn->id, XvRTVideoNotify);
                }
                return Success;
            }
            if (!tpn->client)
                fpn = tpn;
        }
        if (!onoff)
            return Success;
        if (fpn) {
            tpn = fpn;
        } else {
            tpn = static_cast<XvVideoNotifyPtr>(calloc(1, sizeof(XvVideoNotifyRec)));
            if (!tpn)
                return BadAlloc;
            tpn->next = pn->next;
            pn->next = tpn;
        }
    }
    tpn->client = nullptr;
    tpn->id = FakeClientID(client->index);
    if (!AddResource(tpn->id, XvRTVideoNotify, tpn))
        return BadAlloc;
    tpn->client = client;
    return Success;
}

int XvdiSelectPortNotify(ClientPtr client, XvPortPtr pPort, BOOL onoff)
{
    XvPortNotifyPtr fpn = nullptr, pn;
    for (pn = pPort->pNotify; pn; pn = pn->next) {
        if (pn->client == client)
            break;
        if (!pn->client)
            fpn = pn;
    }
    if (pn) {
        if (!onoff) {
            pn->client = nullptr;
            FreeResource(pn->id, XvRTPortNotify);
        }
        return Success;
    }
    if (!onoff)
        return Success;
    XvPortNotifyPtr tpn = fpn;
    if (!tpn) {
        tpn = static_cast<XvPortNotifyPtr>(calloc(1, sizeof(XvPortNotifyRec)));
        if (!tpn)
            return BadAlloc;
        tpn->next = pPort->pNotify;
        pPort->pNotify = tpn;
    }
    tpn->client = nullptr;
    tpn->id = FakeClientID(client->index);
    if (!AddResource(tpn->id, XvRTPortNotify, tpn))
        return BadAlloc;
    tpn->client = client;
    return Success;
}

// ---- port operations ----------------------------------------------------------

namespace {

// An adaptor's PutVideo, GetVideo, PutStill or GetStill.
using PortOp = int (*)(ClientPtr, DrawablePtr, XvPortPtr, GCPtr, INT16, INT16, CARD16, CARD16,
                       INT16, INT16, CARD16, CARD16);

// PutVideo and GetVideo: the port's previous drawable is told Preempted
// and a drawable the adaptor starts on is told Started.
int VideoOperation(PortOp op, ClientPtr client, DrawablePtr pDraw, XvPortPtr pPort, GCPtr pGC,
                   INT16 vid_x, INT16 vid_y, CARD16 vid_w, CARD16 vid_h, INT16 drw_x, INT16 drw_y,
                   CARD16 drw_w, CARD16 drw_h)
{
    int rc = Success;
    if (!PortOperationGoesOn(client, pDraw, pPort, vid_w, vid_h, drw_w, drw_h, &rc))
        return rc;
    DrawablePtr pOldDraw = pPort->pDraw;
    if (pOldDraw && pOldDraw != pDraw)
        XvdiSendVideoNotify(pPort, pOldDraw, XvPreempted);
    if (op)
        (void)op(client, pDraw, pPort, pGC, vid_x, vid_y, vid_w, vid_h, drw_x, drw_y, drw_w, drw_h);
    if (pPort->pDraw && pOldDraw != pPort->pDraw) {
        pPort->client = client;
        XvdiSendVideoNotify(pPort, pPort->pDraw, XvStarted);
    }
    pPort->time = currentTime;
    return Success;
}

}  // namespace

int XvdiPutVideo(ClientPtr client, DrawablePtr pDraw, XvPortPtr pPort, GCPtr pGC, INT16 vid_x,
                 INT16 vid_y, CARD16 vid_w, CARD16 vid_h, INT16 drw_x, INT16 drw_y, CARD16 drw_w,
                 CARD16 drw_h)
{
    return VideoOperation(pPort->pAdaptor->ddPutVideo, client, pDraw, pPort, pGC, vid_x, vid_y,
                          vid_w, vid_h, drw_x, drw_y, drw_w, drw_h);
}

int XvdiGetVideo(ClientPtr client, DrawablePtr pDraw, XvPortPtr pPort, GCPtr pGC, INT16 vid_x,
                 INT16 vid_y, CARD16 vid_w, CARD16 vid_h, INT16 drw_x, INT16 drw_y, CARD16 drw_w,
                 CARD16 drw_h)
{
    return VideoOperation(pPort->pAdaptor->ddGetVideo, client, pDraw, pPort, pGC, vid_x, vid_y,
                          vid_w, vid_h, drw_x, drw_y, drw_w, drw_h);
}

namespace {

// PutStill and GetStill: no Preempted or Started events.
int StillOperation(PortOp op, ClientPtr client, DrawablePtr pDraw, XvPortPtr pPort, GCPtr pGC,
                   INT16 vid_x, INT16 vid_y, CARD16 vid_w, CARD16 vid_h, INT16 drw_x, INT16 drw_y,
                   CARD16 drw_w, CARD16 drw_h)
{
    int rc = Success;
    if (!PortOperationGoesOn(client, pDraw, pPort, vid_w, vid_h, drw_w, drw_h, &rc))
        return rc;
    pPort->time = currentTime;
    if (!op)
        return BadImplementation;
    return op(client, pDraw, pPort, pGC, vid_x, vid_y, vid_w, vid_h, drw_x, drw_y, drw_w, drw_h);
}

}  // namespace

int XvdiPutStill(ClientPtr client, DrawablePtr pDraw, XvPortPtr pPort, GCPtr pGC, INT16 vid_x,
                 INT16 vid_y, CARD16 vid_w, CARD16 vid_h, INT16 drw_x, INT16 drw_y, CARD16 drw_w,
                 CARD16 drw_h)
{
    return StillOperation(pPort->pAdaptor->ddPutStill, client, pDraw, pPort, pGC, vid_x, vid_y,
                          vid_w, vid_h, drw_x, drw_y, drw_w, drw_h);
}

int XvdiGetStill(ClientPtr client, DrawablePtr pDraw, XvPortPtr pPort, GCPtr pGC, INT16 vid_x,
                 INT16 vid_y, CARD16 vid_w, CARD16 vid_h, INT16 drw_x, INT16 drw_y, CARD16 drw_w,
                 CARD16 drw_h)
{
    return StillOperation(pPort->pAdaptor->ddGetStill, client, pDraw, pPort, pGC, vid_x, vid_y,
                          vid_w, vid_h, drw_x, drw_y, drw_w, drw_h);
}

int XvdiPutImage(ClientPtr client, DrawablePtr pDraw, XvPortPtr pPort, GCPtr pGC, INT16 src_x,
                 INT16 src_y, CARD16 src_w, CARD16 src_h, INT16 drw_x, INT16 drw_y, CARD16 drw_w,
                 CARD16 drw_h, XvImagePtr image, unsigned char *data, Bool sync, CARD16 width,
                 CARD16 height)
{
    int rc = Success;
    if (!PortOperationGoesOn(client, pDraw, pPort, src_w, src_h, drw_w, drw_h, &rc))
        return rc;
    pPort->time = currentTime;
    if (!pPort->pAdaptor->ddPutImage)
        return BadImplementation;
    return pPort->pAdaptor->ddPutImage(client, pDraw, pPort, pGC, src_x, src_y, src_w, src_h, drw_x,
                                       drw_y, drw_w, drw_h, image, data, sync, width, height);
}

int XvdiStopVideo(ClientPtr client, XvPortPtr pPort, DrawablePtr pDraw)
{
    if (!pPort->pDraw || pPort->pDraw != pDraw) {
        XvdiSendVideoNotify(pPort, pDraw, XvStopped);
        return Success;
    }
    if (client && GrabbedByOther(pPort, client)) {
        XvdiSendVideoNotify(pPort, pDraw, XvBusy);
        return Success;
    }
    XvdiSendVideoNotify(pPort, pDraw, XvStopped);
    int status =
        pPort->pAdaptor->ddStopVideo ? pPort->pAdaptor->ddStopVideo(client, pPort, pDraw) : Success;
    pPort->pDraw = nullptr;
    pPort->client = client;
    pPort->time = currentTime;
    return status;
}

int XvdiPreemptVideo(ClientPtr client, XvPortPtr pPort, DrawablePtr pDraw)
{
    if (!pPort->pDraw || pPort->pDraw != pDraw)
        return Success;
    XvdiSendVideoNotify(pPort, pPort->pDraw, XvPreempted);
    int status = pPort->pAdaptor->ddStopVideo
                     ? pPort->pAdaptor->ddStopVideo(client, pPort, pPort->pDraw)
                     : Success;
    pPort->pDraw = nullptr;
    pPort->client = client;
    pPort->time = currentTime;
    return status;
}

int XvdiVideoStopped(XvPortPtr pPort, int reason)
{
    if (!pPort->pDraw)
        return Success;
    XvdiSendVideoNotify(pPort, pPort->pDraw, reason);
    pPort->pDraw = nullptr;
    pPort->client = nullptr;
    pPort->time = currentTime;
    return Success;
}

int XvdiMatchPort(XvPortPtr pPort, DrawablePtr pDraw)
{
    XvAdaptorPtr pa = pPort->pAdaptor;
    if (pa->pScreen == pDraw->pScreen)
        for (int i = 0; i < pa->nFormats; i++)
            if (pa->pFormats[i].depth == pDraw->depth)
                return Success;
    return BadMatch;
}

int XvdiSetPortAttribute(ClientPtr client, XvPortPtr pPort, Atom attribute, INT32 value)
{
    if (!pPort->pAdaptor->ddSetPortAttribute)
        return BadMatch;
    int status = pPort->pAdaptor->ddSetPortAttribute(client, pPort, attribute, value);
    if (status == Success)
        XvdiSendPortNotify(pPort, attribute, value);
    return status;
}

int XvdiGetPortAttribute(ClientPtr client, XvPortPtr pPort, Atom attribute, INT32 *p_value)
{
    if (!pPort->pAdaptor->ddGetPortAttribute)
        return BadMatch;
    return pPort->pAdaptor->ddGetPortAttribute(client, pPort, attribute, p_value);
}

int XvdiGrabPort(ClientPtr client, XvPortPtr pPort, Time ctime, int *p_result)
{
    UpdateCurrentTime();
    TimeStamp time = ClientTimeToServerTime(ctime);
    if (GrabbedByOther(pPort, client)) {
        *p_result = XvAlreadyGrabbed;
        return Success;
    }
    if (CompareTimeStamps(time, currentTime) == LATER ||
        CompareTimeStamps(time, pPort->time) == EARLIER) {
        *p_result = XvInvalidTime;
        return Success;
    }
    if (client == pPort->grab.client) {
        *p_result = Success;
        return Success;
    }
    XID id = FakeClientID(client->index);
    if (!AddResource(id, XvRTGrab, &pPort->grab))
        return BadAlloc;
    // Video that another client started stops.
    if (pPort->pDraw && client != pPort->client)
        (void)XvdiStopVideo(nullptr, pPort, pPort->pDraw);
    pPort->grab.client = client;
    pPort->grab.id = id;
    pPort->time = currentTime;
    *p_result = Success;
    return Success;
}

int XvdiUngrabPort(ClientPtr client, XvPortPtr pPort, Time ctime)
{
    TimeStamp time = ClientTimeToServerTime(ctime);
    if (!pPort->grab.client || client != pPort->grab.client)
        return Success;
    if (CompareTimeStamps(time, currentTime) == LATER ||
        CompareTimeStamps(time, pPort->time) == EARLIER)
        return Success;
    FreeResource(pPort->grab.id, XvRTGrab);
    pPort->grab.client = nullptr;
    pPort->time = currentTime;
    return Success;
}
