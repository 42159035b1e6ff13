// XVideo's requests: each handler checks the request's length, finds the
// port, drawable and GC it names and hands the work to the Xvdi operations;
// the query replies are built from the adaptor tables. The byte-swapped
// dispatcher is one table of the requests' lengths and multi-byte fields.
// Under XINERAMA six handlers are replaced by forms that repeat the request
// on every screen that has a matching port.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/Xv.h>
#include <X11/extensions/Xvproto.h>

#include "atom.h"
#include "dix.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "gc.h"
#include "input.h"
#include "opaque.h"
#include "os.h"
#include "panoramiX.h"
#include "shmint.h"
#include "swapreq.h"
#include "windowstr.h"
#include "xvdix.h"
#include "xvint.h"
#include "xvmcext.h"

using xv::Reply;
using xv::RequireValue;
using xv::WriteImageFormat;

namespace {

RESTYPE XvXRTPort = 0;

// A port by id: BadPort (errorValue the id) when there is none. With
// allocate, a port whose own id differs is given the id through the
// adaptor's ddAllocatePort.
int LookupPort(ClientPtr client, XID id, XvPortPtr *ppPort, Mask access, bool allocate = true)
{
    void *value = nullptr;
    client->errorValue = id;
    int rc = dixLookupResourceByType(&value, id, XvRTPort, client, access);
    if (rc != Success)
        return rc;
    auto *pPort = static_cast<XvPortPtr>(value);
    if (allocate && pPort->id != id) {
        XvPortPtr pp = nullptr;
        int status = pPort->pAdaptor->ddAllocatePort
                         ? pPort->pAdaptor->ddAllocatePort(id, pPort, &pp)
                         : BadImplementation;
        if (status != Success || !pp) {
            client->errorValue = id;
            return status != Success ? status : BadAlloc;
        }
        pPort = pp;
    }
    *ppPort = pPort;
    return Success;
}

// The drawable (any kind) and GC of a drawing request: same depth and
// screen, the GC validated for the drawable.
int LookupDrawableAndGC(ClientPtr client, XID drawable, XID gc, Mask access, DrawablePtr *ppDraw,
                        GCPtr *ppGC)
{
    if (int rc = dixLookupDrawable(ppDraw, drawable, client, M_ANY, access); rc != Success)
        return rc;
    if (int rc = dixLookupGC(ppGC, gc, client, ACCESS_USE); rc != Success)
        return rc;
    DrawablePtr pDraw = *ppDraw;
    GCPtr pGC = *ppGC;
    if (pGC->depth != pDraw->depth || pGC->pScreen != pDraw->pScreen)
        return BadMatch;
    if (pGC->serialNumber != pDraw->serialNumber)
        ValidateGC(pDraw, pGC);
    return Success;
}

// The adaptor of the port does all of mask.
int RequireType(ClientPtr client, XvPortPtr pPort, unsigned mask, XID id)
{
    return RequireValue(client, (pPort->pAdaptor->type & mask) == mask, id, BadMatch);
}

XvImagePtr FindImage(XvAdaptorPtr pa, CARD32 id)
{
    for (int i = 0; i < pa->nImages; i++)
        if ((CARD32)pa->pImages[i].id == id)
            return &pa->pImages[i];
    return nullptr;
}

size_t NameLength(const char *s) { return s ? strlen(s) : 0; }

int ProcXvQueryExtension(ClientPtr client)
{
    if (!RequestSizeMatch<xvQueryExtensionReq>(client))
        return BadLength;
    Reply r(client);
    r.u16(XvVersion).u16(XvRevision);
    r.Send();
    return Success;
}

int ProcXvQueryAdaptors(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xvQueryAdaptorsReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    if (int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_ATTR); rc != Success)
        return rc;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    XvScreenPtr pxvs = XvGetScreen(pScreen);
    if (!pxvs) {
        Reply r(client);
        r.u16(0);
        r.Send();
        return Success;
    }
    if (pxvs->ddQueryAdaptors)
        (void)pxvs->ddQueryAdaptors(pScreen, &pxvs->pAdaptors, &pxvs->nAdaptors);
    int n = pxvs->nAdaptors > 0 ? pxvs->nAdaptors : 0;
    Reply r(client);
    r.u16((unsigned)n).zeros(22);
    for (int na = 0; na < n; na++) {
        XvAdaptorPtr pa = &pxvs->pAdaptors[na];
        size_t nameSize = NameLength(pa->name) & 0xffff;
        int nFormats = pa->nFormats > 0 ? pa->nFormats & 0xffff : 0;
        r.u32((uint32_t)pa->base_id)
            .u16((unsigned)nameSize)
            .u16((unsigned)pa->nPorts)
            .u16((unsigned)nFormats)
            .u8(pa->type)
            .u8(0)
            .text(pa->name, nameSize);
        for (int nf = 0; nf < nFormats; nf++)
            r.u32((uint32_t)pa->pFormats[nf].visual).u8(pa->pFormats[nf].depth).u8(0).u16(0);
    }
    r.Send();
    return Success;
}

int ProcXvQueryEncodings(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xvQueryEncodingsReq>(client);
    if (!stuff)
        return BadLength;
    XvPortPtr pPort;
    if (int rc = LookupPort(client, stuff->port, &pPort, ACCESS_READ))
        return rc;
    XvAdaptorPtr pa = pPort->pAdaptor;
    int n = pa->nEncodings > 0 ? pa->nEncodings & 0xffff : 0;
    Reply r(client);
    r.u16((unsigned)n).zeros(22);
    for (int i = 0; i < n; i++) {
        XvEncodingPtr pe = &pa->pEncodings[i];
        size_t nameSize = NameLength(pe->name) & 0xffff;
        r.u32((uint32_t)pe->id)
            .u16((unsigned)nameSize)
            .u16(pe->width)
            .u16(pe->height)
            .u16(0)
            .u32((uint32_t)pe->rate.numerator)
            .u32((uint32_t)pe->rate.denominator)
            .text(pe->name, nameSize);
    }
    r.Send();
    return Success;
}

int ProcXvGrabPort(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xvGrabPortReq>(client);
    if (!stuff)
        return BadLength;
    XvPortPtr pPort;
    if (int rc = LookupPort(client, stuff->port, &pPort, ACCESS_READ))
        return rc;
    int result = Success;
    if (int rc = XvdiGrabPort(client, pPort, stuff->time, &result); rc != Success)
        return rc;
    Reply r(client, (uint8_t)result);
    r.Send();
    return Success;
}

int ProcXvUngrabPort(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xvUngrabPortReq>(client);
    if (!stuff)
        return BadLength;
    XvPortPtr pPort;
    if (int rc = LookupPort(client, stuff->port, &pPort, ACCESS_READ))
        return rc;
    return XvdiUngrabPort(client, pPort, stuff->time);
}

using VideoOp = int (*)(ClientPtr, DrawablePtr, XvPortPtr, GCPtr, INT16, INT16, CARD16, CARD16,
                        INT16, INT16, CARD16, CARD16);

// PutVideo, PutStill, GetVideo and GetStill share one layout and one order
// of checks; they differ in the drawable's access, the adaptor type and the
// operation.
template <class Req>
int VideoRequest(ClientPtr client, Mask access, unsigned type, VideoOp op)
{
    auto *stuff = RequestSizeMatch<Req>(client);
    if (!stuff)
        return BadLength;
    DrawablePtr pDraw;
    GCPtr pGC;
    if (int rc = LookupDrawableAndGC(client, stuff->drawable, stuff->gc, access, &pDraw, &pGC))
        return rc;
    XvPortPtr pPort;
    if (int rc = LookupPort(client, stuff->port, &pPort, ACCESS_READ))
        return rc;
    if (int rc = RequireType(client, pPort, type, stuff->port))
        return rc;
    if (int rc = XvdiMatchPort(pPort, pDraw))
        return rc;
    return op(client, pDraw, pPort, pGC, stuff->vid_x, stuff->vid_y, stuff->vid_w, stuff->vid_h,
              stuff->drw_x, stuff->drw_y, stuff->drw_w, stuff->drw_h);
}

int ProcXvPutVideo(ClientPtr client)
{
    return VideoRequest<xvPutVideoReq>(client, ACCESS_WRITE, XvInputMask | XvVideoMask,
                                       XvdiPutVideo);
}

int ProcXvPutStill(ClientPtr client)
{
    return VideoRequest<xvPutStillReq>(client, ACCESS_WRITE, XvInputMask | XvStillMask,
                                       XvdiPutStill);
}

int ProcXvGetVideo(ClientPtr client)
{
    return VideoRequest<xvGetVideoReq>(client, ACCESS_READ, XvOutputMask | XvVideoMask,
                                       XvdiGetVideo);
}

int ProcXvGetStill(ClientPtr client)
{
    return VideoRequest<xvGetStillReq>(client, ACCESS_READ, XvOutputMask | XvStillMask,
                                       XvdiGetStill);
}

int ProcXvStopVideo(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xvStopVideoReq>(client);
    if (!stuff)
        return BadLength;
    XvPortPtr pPort;
    if (int rc = LookupPort(client, stuff->port, &pPort, ACCESS_READ))
        return rc;
    DrawablePtr pDraw;
    if (int rc = dixLookupDrawable(&pDraw, stuff->drawable, client, M_ANY, ACCESS_WRITE))
        return rc;
    return XvdiStopVideo(client, pPort, pDraw);
}

int ProcXvSelectVideoNotify(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xvSelectVideoNotifyReq>(client);
    if (!stuff)
        return BadLength;
    DrawablePtr pDraw;
    if (int rc = dixLookupDrawable(&pDraw, stuff->drawable, client, M_ANY, ACCESS_RECEIVE))
        return rc;
    return XvdiSelectVideoNotify(client, pDraw, stuff->onoff);
}

int ProcXvSelectPortNotify(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xvSelectPortNotifyReq>(client);
    if (!stuff)
        return BadLength;
    XvPortPtr pPort;
    if (int rc = LookupPort(client, stuff->port, &pPort, ACCESS_READ))
        return rc;
    return XvdiSelectPortNotify(client, pPort, stuff->onoff);
}

int ProcXvQueryBestSize(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xvQueryBestSizeReq>(client);
    if (!stuff)
        return BadLength;
    XvPortPtr pPort;
    if (int rc = LookupPort(client, stuff->port, &pPort, ACCESS_READ))
        return rc;
    unsigned int w = 0, h = 0;
    if (pPort->pAdaptor->ddQueryBestSize)
        (void)pPort->pAdaptor->ddQueryBestSize(client, pPort, stuff->motion, stuff->vid_w,
                                               stuff->vid_h, stuff->drw_w, stuff->drw_h, &w, &h);
    Reply r(client);
    r.u16(w).u16(h);
    r.Send();
    return Success;
}

int ProcXvSetPortAttribute(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xvSetPortAttributeReq>(client);
    if (!stuff)
        return BadLength;
    XvPortPtr pPort;
    if (int rc = LookupPort(client, stuff->port, &pPort, ACCESS_SET_ATTR))
        return rc;
    if (int rc = RequireValue(client, ValidAtom(stuff->attribute), stuff->attribute, BadAtom))
        return rc;
    int status = XvdiSetPortAttribute(client, pPort, stuff->attribute, stuff->value);
    if (status == BadMatch)
        client->errorValue = stuff->attribute;
    else
        client->errorValue = (XID)stuff->value;
    return status;
}

int ProcXvGetPortAttribute(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xvGetPortAttributeReq>(client);
    if (!stuff)
        return BadLength;
    XvPortPtr pPort;
    if (int rc = LookupPort(client, stuff->port, &pPort, ACCESS_GET_ATTR))
        return rc;
    if (int rc = RequireValue(client, ValidAtom(stuff->attribute), stuff->attribute, BadAtom))
        return rc;
    INT32 value = 0;
    if (int status = XvdiGetPortAttribute(client, pPort, stuff->attribute, &value)) {
        client->errorValue = stuff->attribute;
        return status;
    }
    Reply r(client);
    r.u32((uint32_t)value);
    r.Send();
    return Success;
}

int ProcXvQueryPortAttributes(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xvQueryPortAttributesReq>(client);
    if (!stuff)
        return BadLength;
    XvPortPtr pPort;
    if (int rc = LookupPort(client, stuff->port, &pPort, ACCESS_GET_ATTR))
        return rc;
    XvAdaptorPtr pa = pPort->pAdaptor;
    int n = pa->nAttributes > 0 ? pa->nAttributes : 0;
    size_t textSize = 0;
    for (int i = 0; i < n; i++)
        textSize += pad_to_int32(NameLength(pa->pAttributes[i].name) + 1);
    Reply r(client);
    r.u32((uint32_t)n).u32((uint32_t)textSize).zeros(16);
    for (int i = 0; i < n; i++) {
        XvAttributePtr pat = &pa->pAttributes[i];
        size_t size = pad_to_int32(NameLength(pat->name) + 1);
        r.u32((uint32_t)pat->flags)
            .u32((uint32_t)pat->min_value)
            .u32((uint32_t)pat->max_value)
            .u32((uint32_t)size);
        if (pat->name)
            r.raw(pat->name, strlen(pat->name));
        r.u8(0).pad();
    }
    r.Send();
    return Success;
}

int ProcXvListImageFormats(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xvListImageFormatsReq>(client);
    if (!stuff)
        return BadLength;
    XvPortPtr pPort;
    if (int rc = LookupPort(client, stuff->port, &pPort, ACCESS_READ, false))
        return rc;
    XvAdaptorPtr pa = pPort->pAdaptor;
    int n = pa->nImages > 0 ? pa->nImages : 0;
    Reply r(client);
    r.u32((uint32_t)n).zeros(20);
    for (int i = 0; i < n; i++)
        WriteImageFormat(r, pa->pImages[i]);
    r.Send();
    return Success;
}

int ProcXvQueryImageAttributes(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xvQueryImageAttributesReq>(client);
    if (!stuff)
        return BadLength;
    XvPortPtr pPort;
    if (int rc = LookupPort(client, stuff->port, &pPort, ACCESS_READ, false))
        return rc;
    XvImagePtr pImage = FindImage(pPort->pAdaptor, stuff->id);
    if (!pImage)
        pImage = XvMCFindXvImage(pPort, stuff->id);
    if (!pImage)
        return BadMatch;
    int planes = pImage->num_planes > 0 ? pImage->num_planes : 0;
    std::vector<int> offsetsAndPitches((size_t)planes * 2 + 1, 0);
    CARD16 width = stuff->width, height = stuff->height;
    int size = 0;
    if (pPort->pAdaptor->ddQueryImageAttributes)
        size = pPort->pAdaptor->ddQueryImageAttributes(client, pPort, pImage, &width, &height,
                                                       offsetsAndPitches.data(),
                                                       offsetsAndPitches.data() + planes);
    Reply r(client);
    r.u32((uint32_t)planes).u32((uint32_t)size).u16(width).u16(height).zeros(12);
    for (int i = 0; i < 2 * planes; i++)
        r.u32((uint32_t)offsetsAndPitches[(size_t)i]);
    r.Send();
    return Success;
}

// The checks PutImage and ShmPutImage share, up to the image's size.
template <class Req>
int ImageChecks(ClientPtr client, Req *stuff, DrawablePtr *ppDraw, GCPtr *ppGC, XvPortPtr *ppPort,
                XvImagePtr *ppImage, uint64_t *size, CARD16 *width, CARD16 *height)
{
    if (int rc =
            LookupDrawableAndGC(client, stuff->drawable, stuff->gc, ACCESS_WRITE, ppDraw, ppGC))
        return rc;
    if (int rc = LookupPort(client, stuff->port, ppPort, ACCESS_READ))
        return rc;
    XvPortPtr pPort = *ppPort;
    if (int rc = RequireType(client, pPort, XvInputMask | XvImageMask, stuff->port))
        return rc;
    if (int rc = XvdiMatchPort(pPort, *ppDraw))
        return rc;
    *ppImage = FindImage(pPort->pAdaptor, stuff->id);
    if (!*ppImage)
        return BadMatch;
    *width = stuff->width;
    *height = stuff->height;
    int bytes = pPort->pAdaptor->ddQueryImageAttributes
                    ? pPort->pAdaptor->ddQueryImageAttributes(client, pPort, *ppImage, width,
                                                              height, nullptr, nullptr)
                    : 0;
    // A negative size from the device layer can never fit.
    *size = bytes < 0 ? UINT64_MAX / 2 : (uint64_t)bytes;
    return Success;
}

int ProcXvPutImage(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xvPutImageReq>(client);
    if (!stuff)
        return BadLength;
    DrawablePtr pDraw;
    GCPtr pGC;
    XvPortPtr pPort;
    XvImagePtr pImage;
    uint64_t size;
    CARD16 width, height;
    if (int rc = ImageChecks(client, stuff, &pDraw, &pGC, &pPort, &pImage, &size, &width, &height))
        return rc;
    if (width < stuff->width || height < stuff->height)
        return BadValue;
    if ((uint64_t)client->req_len * 4 < pad_to_int32(sizeof(xvPutImageReq)) + pad_to_int32(size))
        return BadLength;
    return XvdiPutImage(client, pDraw, pPort, pGC, stuff->src_x, stuff->src_y, stuff->src_w,
                        stuff->src_h, stuff->drw_x, stuff->drw_y, stuff->drw_w, stuff->drw_h,
                        pImage, reinterpret_cast<unsigned char *>(stuff + 1), FALSE, width, height);
}

int ProcXvShmPutImage(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xvShmPutImageReq>(client);
    if (!stuff)
        return BadLength;
    DrawablePtr pDraw;
    GCPtr pGC;
    XvPortPtr pPort;
    XvImagePtr pImage;
    uint64_t size;
    CARD16 width, height;
    if (int rc = ImageChecks(client, stuff, &pDraw, &pGC, &pPort, &pImage, &size, &width, &height))
        return rc;
    char *addr = nullptr;
    unsigned long segSize = 0;
    if (int rc = ShmLookupSegmentBytes(client, stuff->shmseg, ACCESS_READ, &addr, &segSize))
        return rc;
    // In 64 bits: an offset near 2^32 cannot wrap around past the check.
    if (size + stuff->offset > segSize)
        return BadAccess;
    if (width < stuff->width || height < stuff->height)
        return BadValue;
    int status = XvdiPutImage(client, pDraw, pPort, pGC, stuff->src_x, stuff->src_y, stuff->src_w,
                              stuff->src_h, stuff->drw_x, stuff->drw_y, stuff->drw_w, stuff->drw_h,
                              pImage, reinterpret_cast<unsigned char *>(addr) + stuff->offset,
                              stuff->send_event, width, height);
    if (status == Success && stuff->send_event)
        ShmSendCompletion(client, stuff->drawable, (CARD8)XvReqCode, xv_ShmPutImage, stuff->shmseg,
                          stuff->offset);
    return status;
}

// ---- XINERAMA forms -----------------------------------------------------------

int LookupShared(ClientPtr client, PanoramiXRes **draw, XID drawable, PanoramiXRes **gc, XID gcId,
                 PanoramiXRes **port, XID portId)
{
    if (draw) {
        int rc = dixLookupResourceByClass(reinterpret_cast<void **>(draw), drawable, XRC_DRAWABLE,
                                          client, ACCESS_WRITE);
        if (rc != Success)
            return rc == BadValue ? BadDrawable : rc;
    }
    if (gc) {
        int rc = dixLookupResourceByType(reinterpret_cast<void **>(gc), gcId, XRT_GC, client,
                                         ACCESS_READ);
        if (rc != Success)
            return rc;
    }
    client->errorValue = portId;
    return dixLookupResourceByType(reinterpret_cast<void **>(port), portId, XvXRTPort, client,
                                   ACCESS_READ);
}

bool IsRoot(const PanoramiXRes *draw) { return draw->type == XRT_WINDOW && draw->u.win.root; }

// PutVideo and PutStill on every screen with a matching port, last first.
template <class Req>
int XineramaVideo(ClientPtr client, ProcFunctionPtr proc)
{
    auto *stuff = RequestAtLeastSize<Req>(client);
    if (!stuff)
        return BadLength;
    PanoramiXRes *draw, *gc, *port;
    if (int rc = LookupShared(client, &draw, stuff->drawable, &gc, stuff->gc, &port, stuff->port))
        return rc;
    bool isRoot = IsRoot(draw);
    INT16 x = stuff->drw_x, y = stuff->drw_y;
    int result = Success;
    for (int i = PanoramiXNumScreens - 1; i >= 0; i--) {
        if (!port->info[i].id)
            continue;
        stuff->drawable = draw->info[i].id;
        stuff->port = port->info[i].id;
        stuff->gc = gc->info[i].id;
        stuff->drw_x = isRoot ? (INT16)(x - screenInfo.screens[i]->x) : x;
        stuff->drw_y = isRoot ? (INT16)(y - screenInfo.screens[i]->y) : y;
        result = proc(client);
    }
    return result;
}

int XineramaXvPutVideo(ClientPtr client)
{
    return XineramaVideo<xvPutVideoReq>(client, ProcXvPutVideo);
}

int XineramaXvPutStill(ClientPtr client)
{
    return XineramaVideo<xvPutStillReq>(client, ProcXvPutStill);
}

int XineramaXvStopVideo(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xvStopVideoReq>(client);
    if (!stuff)
        return BadLength;
    PanoramiXRes *draw, *port;
    if (int rc = LookupShared(client, &draw, stuff->drawable, nullptr, 0, &port, stuff->port))
        return rc;
    int result = Success;
    for (int i = PanoramiXNumScreens - 1; i >= 0; i--) {
        if (!port->info[i].id)
            continue;
        stuff->drawable = draw->info[i].id;
        stuff->port = port->info[i].id;
        result = ProcXvStopVideo(client);
    }
    return result;
}

int XineramaXvSetPortAttribute(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xvSetPortAttributeReq>(client);
    if (!stuff)
        return BadLength;
    PanoramiXRes *port;
    if (int rc = LookupShared(client, nullptr, 0, nullptr, 0, &port, stuff->port))
        return rc;
    int result = Success;
    for (int i = PanoramiXNumScreens - 1; i >= 0; i--) {
        if (!port->info[i].id)
            continue;
        stuff->port = port->info[i].id;
        result = ProcXvSetPortAttribute(client);
    }
    return result;
}

template <class Req>
int XineramaImage(ClientPtr client, Req *stuff, ProcFunctionPtr proc, CARD8 *sendEvent)
{
    PanoramiXRes *draw, *gc, *port;
    if (int rc = LookupShared(client, &draw, stuff->drawable, &gc, stuff->gc, &port, stuff->port))
        return rc;
    bool isRoot = IsRoot(draw);
    INT16 x = stuff->drw_x, y = stuff->drw_y;
    CARD8 send = sendEvent ? *sendEvent : 0;
    int result = Success;
    for (int i = PanoramiXNumScreens - 1; i >= 0; i--) {
        if (!port->info[i].id)
            continue;
        stuff->drawable = draw->info[i].id;
        stuff->port = port->info[i].id;
        stuff->gc = gc->info[i].id;
        stuff->drw_x = isRoot ? (INT16)(x - screenInfo.screens[i]->x) : x;
        stuff->drw_y = isRoot ? (INT16)(y - screenInfo.screens[i]->y) : y;
        // One completion event: only screen 0's pass asks for it.
        if (sendEvent)
            *sendEvent = i ? 0 : send;
        result = proc(client);
    }
    return result;
}

int XineramaXvPutImage(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xvPutImageReq>(client);
    if (!stuff)
        return BadLength;
    return XineramaImage(client, stuff, ProcXvPutImage, nullptr);
}

int XineramaXvShmPutImage(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xvShmPutImageReq>(client);
    if (!stuff)
        return BadLength;
    return XineramaImage(client, stuff, ProcXvShmPutImage, &stuff->send_event);
}

// ---- dispatch -------------------------------------------------------------------

ProcFunctionPtr XvProcVector[xv_LastRequest + 1] = {
    ProcXvQueryExtension,    ProcXvQueryAdaptors,
    ProcXvQueryEncodings,    ProcXvGrabPort,
    ProcXvUngrabPort,        ProcXvPutVideo,
    ProcXvPutStill,          ProcXvGetVideo,
    ProcXvGetStill,          ProcXvStopVideo,
    ProcXvSelectVideoNotify, ProcXvSelectPortNotify,
    ProcXvQueryBestSize,     ProcXvSetPortAttribute,
    ProcXvGetPortAttribute,  ProcXvQueryPortAttributes,
    ProcXvListImageFormats,  ProcXvQueryImageAttributes,
    ProcXvPutImage,          ProcXvShmPutImage,
};

// The byte-swapped form of each request: its fixed size, whether more may
// follow, and its 16- and 32-bit fields.
#define F(T, m) WIRE_FIELD(T, m)
constexpr WireField kQueryAdaptors[] = {F(xvQueryAdaptorsReq, window)};
constexpr WireField kQueryEncodings[] = {F(xvQueryEncodingsReq, port)};
constexpr WireField kGrabPort[] = {F(xvGrabPortReq, port), F(xvGrabPortReq, time)};
constexpr WireField kUngrabPort[] = {F(xvUngrabPortReq, port), F(xvUngrabPortReq, time)};
// PutVideo, PutStill, GetVideo and GetStill share this layout.
constexpr WireField kVideo[] = {
    F(xvPutVideoReq, port),  F(xvPutVideoReq, drawable), F(xvPutVideoReq, gc),
    F(xvPutVideoReq, vid_x), F(xvPutVideoReq, vid_y),    F(xvPutVideoReq, vid_w),
    F(xvPutVideoReq, vid_h), F(xvPutVideoReq, drw_x),    F(xvPutVideoReq, drw_y),
    F(xvPutVideoReq, drw_w), F(xvPutVideoReq, drw_h)};
constexpr WireField kStopVideo[] = {F(xvStopVideoReq, port), F(xvStopVideoReq, drawable)};
constexpr WireField kSelectVideoNotify[] = {F(xvSelectVideoNotifyReq, drawable)};
constexpr WireField kSelectPortNotify[] = {F(xvSelectPortNotifyReq, port)};
constexpr WireField kQueryBestSize[] = {F(xvQueryBestSizeReq, port), F(xvQueryBestSizeReq, vid_w),
                                        F(xvQueryBestSizeReq, vid_h), F(xvQueryBestSizeReq, drw_w),
                                        F(xvQueryBestSizeReq, drw_h)};
constexpr WireField kSetPortAttribute[] = {F(xvSetPortAttributeReq, port),
                                           F(xvSetPortAttributeReq, attribute),
                                           F(xvSetPortAttributeReq, value)};
constexpr WireField kGetPortAttribute[] = {F(xvGetPortAttributeReq, port),
                                           F(xvGetPortAttributeReq, attribute)};
constexpr WireField kQueryPortAttributes[] = {F(xvQueryPortAttributesReq, port)};
constexpr WireField kListImageFormats[] = {F(xvListImageFormatsReq, port)};
constexpr WireField kQueryImageAttributes[] = {
    F(xvQueryImageAttributesReq, port), F(xvQueryImageAttributesReq, id),
    F(xvQueryImageAttributesReq, width), F(xvQueryImageAttributesReq, height)};
constexpr WireField kPutImage[] = {
    F(xvPutImageReq, port),  F(xvPutImageReq, drawable), F(xvPutImageReq, gc),
    F(xvPutImageReq, id),    F(xvPutImageReq, src_x),    F(xvPutImageReq, src_y),
    F(xvPutImageReq, src_w), F(xvPutImageReq, src_h),    F(xvPutImageReq, drw_x),
    F(xvPutImageReq, drw_y), F(xvPutImageReq, drw_w),    F(xvPutImageReq, drw_h),
    F(xvPutImageReq, width), F(xvPutImageReq, height)};
constexpr WireField kShmPutImage[] = {
    F(xvShmPutImageReq, port),   F(xvShmPutImageReq, drawable), F(xvShmPutImageReq, gc),
    F(xvShmPutImageReq, shmseg), F(xvShmPutImageReq, id),       F(xvShmPutImageReq, offset),
    F(xvShmPutImageReq, src_x),  F(xvShmPutImageReq, src_y),    F(xvShmPutImageReq, src_w),
    F(xvShmPutImageReq, src_h),  F(xvShmPutImageReq, drw_x),    F(xvShmPutImageReq, drw_y),
    F(xvShmPutImageReq, drw_w),  F(xvShmPutImageReq, drw_h),    F(xvShmPutImageReq, width),
    F(xvShmPutImageReq, height)};
#undef F

struct SwappedForm {
    size_t size;   // bytes of the fixed part
    bool atLeast;  // more may follow (not swapped)
    std::span<const WireField> fields;
};

const SwappedForm kSwapped[xv_LastRequest + 1] = {
    {sizeof(xvQueryExtensionReq), false, {}},
    {sizeof(xvQueryAdaptorsReq), false, kQueryAdaptors},
    {sizeof(xvQueryEncodingsReq), false, kQueryEncodings},
    {sizeof(xvGrabPortReq), false, kGrabPort},
    {sizeof(xvUngrabPortReq), false, kUngrabPort},
    {sizeof(xvPutVideoReq), false, kVideo},
    {sizeof(xvPutStillReq), false, kVideo},
    {sizeof(xvGetVideoReq), false, kVideo},
    {sizeof(xvGetStillReq), false, kVideo},
    {sizeof(xvStopVideoReq), false, kStopVideo},
    {sizeof(xvSelectVideoNotifyReq), false, kSelectVideoNotify},
    {sizeof(xvSelectPortNotifyReq), false, kSelectPortNotify},
    {sizeof(xvQueryBestSizeReq), false, kQueryBestSize},
    {sizeof(xvSetPortAttributeReq), false, kSetPortAttribute},
    {sizeof(xvGetPortAttributeReq), false, kGetPortAttribute},
    {sizeof(xvQueryPortAttributesReq), false, kQueryPortAttributes},
    {sizeof(xvListImageFormatsReq), false, kListImageFormats},
    {sizeof(xvQueryImageAttributesReq), false, kQueryImageAttributes},
    {sizeof(xvPutImageReq), true, kPutImage},
    {sizeof(xvShmPutImageReq), false, kShmPutImage},
};

static_assert(sizeof(xvPutVideoReq) == sizeof(xvPutStillReq) &&
              sizeof(xvPutVideoReq) == sizeof(xvGetVideoReq) &&
              sizeof(xvPutVideoReq) == sizeof(xvGetStillReq));

}  // namespace

int ProcXvDispatch(ClientPtr client)
{
    UpdateCurrentTime();
    if (client->minorOp > xv_LastRequest)
        return BadRequest;
    return XvProcVector[client->minorOp](client);
}

int SProcXvDispatch(ClientPtr client)
{
    UpdateCurrentTime();
    if (client->minorOp > xv_LastRequest)
        return BadRequest;
    auto *req = static_cast<xReq *>(client->requestBuffer);
    req->length = ByteSwap16(req->length);
    const SwappedForm &form = kSwapped[client->minorOp];
    uint64_t total = (uint64_t)client->req_len * 4;
    if (form.atLeast ? total < form.size : client->req_len != bytes_to_int32(form.size))
        return BadLength;
    SwapWireFields(client->requestBuffer, form.fields);
    return XvProcVector[client->minorOp](client);
}

void XvResetProcVector(void)
{
    XvProcVector[xv_PutVideo] = ProcXvPutVideo;
    XvProcVector[xv_PutStill] = ProcXvPutStill;
    XvProcVector[xv_StopVideo] = ProcXvStopVideo;
    XvProcVector[xv_SetPortAttribute] = ProcXvSetPortAttribute;
    XvProcVector[xv_PutImage] = ProcXvPutImage;
    XvProcVector[xv_ShmPutImage] = ProcXvShmPutImage;
}

namespace {

bool HasColorKey(XvAdaptorPtr pa)
{
    for (int i = 0; i < pa->nAttributes; i++)
        if (pa->pAttributes[i].name && !strcmp(pa->pAttributes[i].name, "XV_COLORKEY"))
            return true;
    return false;
}

// The adaptor of another screen that stands for the reference adaptor of
// screen 0: one of the same name; else, for an image adaptor with images,
// the first image adaptor with images and the same colour-key overlay, else
// the first image adaptor with images.
XvAdaptorPtr MatchingAdaptor(XvAdaptorPtr refAdapt, XvScreenPtr xvsp)
{
    for (int k = 0; k < xvsp->nAdaptors; k++) {
        XvAdaptorPtr pa = &xvsp->pAdaptors[k];
        if (pa->name && refAdapt->name && !strcmp(refAdapt->name, pa->name))
            return pa;
    }
    if (!(refAdapt->type & XvImageMask) || refAdapt->nImages <= 0)
        return nullptr;
    bool refKey = HasColorKey(refAdapt);
    for (int k = 0; k < xvsp->nAdaptors; k++) {
        XvAdaptorPtr pa = &xvsp->pAdaptors[k];
        if ((pa->type & XvImageMask) && pa->nImages > 0 && HasColorKey(pa) == refKey)
            return pa;
    }
    for (int k = 0; k < xvsp->nAdaptors; k++) {
        XvAdaptorPtr pa = &xvsp->pAdaptors[k];
        if ((pa->type & XvImageMask) && pa->nImages > 0)
            return pa;
    }
    return nullptr;
}

}  // namespace

void XineramifyXv(void)
{
    XvXRTPort = CreateNewResourceType(XineramaDeleteResource, "XvXRTPort");
    XvScreenPtr xvsp0 = XvGetScreen(screenInfo.screens[0]);
    if (!xvsp0 || !XvXRTPort)
        return;
    SetResourceTypeErrorValue(XvXRTPort, XvErrorBase + XvBadPort);

    for (int i = 0; i < xvsp0->nAdaptors; i++) {
        XvAdaptorPtr refAdapt = &xvsp0->pAdaptors[i];
        if (!(refAdapt->type & XvInputMask))
            continue;
        XvAdaptorPtr matching[MAXSCREENS] = {};
        matching[0] = refAdapt;
        for (int j = 1; j < PanoramiXNumScreens; j++) {
            XvScreenPtr xvsp = XvGetScreen(screenInfo.screens[j]);
            if (xvsp)
                matching[j] = MatchingAdaptor(refAdapt, xvsp);
        }
        for (int j = 0; j < refAdapt->nPorts; j++) {
            auto *port = static_cast<PanoramiXRes *>(calloc(1, sizeof(PanoramiXRes)));
            if (!port)
                break;
            for (int k = 0; k < PanoramiXNumScreens; k++) {
                if (matching[k] && matching[k]->nPorts > j)
                    port->info[k].id = matching[k]->base_id + (XID)j;
                else
                    port->info[k].id = 0;
            }
            port->type = XvXRTPort;
            (void)AddResource(port->info[0].id, XvXRTPort, port);
        }
    }
    XvProcVector[xv_PutVideo] = XineramaXvPutVideo;
    XvProcVector[xv_PutStill] = XineramaXvPutStill;
    XvProcVector[xv_StopVideo] = XineramaXvStopVideo;
    XvProcVector[xv_SetPortAttribute] = XineramaXvSetPortAttribute;
    XvProcVector[xv_PutImage] = XineramaXvPutImage;
    XvProcVector[xv_ShmPutImage] = XineramaXvShmPutImage;
}
