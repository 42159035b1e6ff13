// SHAPE: the bounding, clip and input shapes of windows (set from
// rectangles, bitmaps, other windows' shapes, or moved), their queries, and
// ShapeNotify to the clients that select it on a window.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/shapeproto.h>

#include "byteorder.h"
#include "dix.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "extension.h"
#include "extinit.h"
#include "extnsionst.h"
#include "gc.h"
#include "input.h"
#include "opaque.h"
#include "os.h"
#include "panoramiX.h"
#include "pixmapstr.h"
#include "resource.h"
#include "shapeext.h"
#include "swaprep.h"
#include "swapreq.h"

namespace {

// One client's selection of ShapeNotify on one window. The record is the
// value of a ClientType resource under clientResource (a server-made id in
// the client's space), so it goes when the client does; the window's list
// is a one-pointer head stored under the window's id as ShapeEventType,
// which goes with the window and takes its records along.
struct ShapeEventRec {
    ShapeEventRec *next;
    ClientPtr client;
    WindowPtr window;
    XID clientResource;
};
using ShapeEventPtr = ShapeEventRec *;

RESTYPE ClientType;
RESTYPE ShapeEventType;
int ShapeEventBase;

// Ends a request with Value and errorValue = value unless ok.
inline int RequireValue(ClientPtr client, bool ok, XID value)
{
    if (ok)
        return Success;
    client->errorValue = value;
    return BadValue;
}

bool KindOK(unsigned kind) { return kind <= ShapeInput; }

// The slot of the window's optional record that holds a shape of kind.
RegionPtr *ShapeSlot(WindowPtr pWin, int kind)
{
    WindowOptPtr opt = pWin->optional;
    switch (kind) {
    case ShapeBounding:
        return &opt->boundingShape;
    case ShapeClip:
        return &opt->clipShape;
    default:
        return &opt->inputShape;
    }
}

RegionPtr WindowShape(WindowPtr pWin, int kind)
{
    switch (kind) {
    case ShapeBounding:
        return wBoundingShape(pWin);
    case ShapeClip:
        return wClipShape(pWin);
    default:
        return wInputShape(pWin);
    }
}

// The default box of kind, in window coordinates.
BoxRec DefaultShapeBox(WindowPtr pWin, int kind)
{
    int bw = kind == ShapeClip ? 0 : (int)pWin->borderWidth;
    auto clampCoord = [](int v) { return (short)std::clamp(v, -32768, 32767); };
    return BoxRec{clampCoord(-bw), clampCoord(-bw), clampCoord((int)pWin->drawable.width + bw),
                  clampCoord((int)pWin->drawable.height + bw)};
}

using CreateDftPtr = RegionPtr (*)(WindowPtr);

// The common change of a window's shape of kind: srcRgn (owned here, may be
// null for "remove the shape") combined into the destination by op.
int RegionOperate(ClientPtr client, WindowPtr pWin, int kind, RegionPtr srcRgn, int op, int xoff,
                  int yoff, CreateDftPtr create)
{
    RegionPtr *destRgnp = ShapeSlot(pWin, kind);
    if (srcRgn && (xoff || yoff))
        RegionTranslate(srcRgn, xoff, yoff);
    if (!pWin->parent) {
        if (srcRgn)
            RegionDestroy(srcRgn);
        return Success;
    }
    if (srcRgn && op > ShapeInvert) {
        RegionDestroy(srcRgn);
        client->errorValue = op;
        return BadValue;
    }
    if (!srcRgn) {
        if (!*destRgnp)
            return Success;
        RegionDestroy(*destRgnp);
        *destRgnp = nullptr;
    } else {
        // The new shape is built beside the old one, which stays when the
        // result cannot be had (out of memory, or more boxes than a region
        // may hold): then the client hears Alloc and nothing changes.
        RegionPtr result = nullptr;
        bool ok = true;
        switch (op) {
        case ShapeSet:
            result = srcRgn;
            srcRgn = nullptr;
            break;
        case ShapeUnion:
            if (*destRgnp) {
                result = RegionCreate(nullptr, 0);
                ok = RegionUnion(result, *destRgnp, srcRgn);
            }
            break;
        case ShapeIntersect:
            if (*destRgnp) {
                result = RegionCreate(nullptr, 0);
                ok = RegionIntersect(result, *destRgnp, srcRgn);
            } else {
                result = srcRgn;
                srcRgn = nullptr;
            }
            break;
        case ShapeSubtract: {
            RegionPtr dflt = *destRgnp ? nullptr : create(pWin);
            result = RegionCreate(nullptr, 0);
            ok = RegionSubtract(result, dflt ? dflt : *destRgnp, srcRgn);
            if (dflt)
                RegionDestroy(dflt);
            break;
        }
        case ShapeInvert:
            result = RegionCreate(nullptr, 0);
            if (*destRgnp)
                ok = RegionSubtract(result, srcRgn, *destRgnp);
            break;
        }
        if (srcRgn)
            RegionDestroy(srcRgn);
        if (!ok || (result && RegionBroken(result))) {
            if (result)
                RegionDestroy(result);
            return BadAlloc;
        }
        // Union on an unshaped window leaves it unshaped.
        if (result) {
            if (*destRgnp)
                RegionDestroy(*destRgnp);
            *destRgnp = result;
        }
    }
    ShapeWindowChanged(pWin, kind);
    return Success;
}

int ProcShapeQueryVersion(ClientPtr client)
{
    if (!RequestSizeMatch<xShapeQueryVersionReq>(client))
        return BadLength;
    xShapeQueryVersionReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.majorVersion = SHAPE_MAJOR_VERSION;
    rep.minorVersion = SHAPE_MINOR_VERSION;
    if (client->swapped) {
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
        rep.majorVersion = ByteSwap16(rep.majorVersion);
        rep.minorVersion = ByteSwap16(rep.minorVersion);
    }
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

// The default maker for destination kind (already checked).
CreateDftPtr DefaultMaker(int kind)
{
    return kind == ShapeClip ? CreateClipShape : CreateBoundingShape;
}

int ProcShapeRectangles(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xShapeRectanglesReq>(client);
    if (!stuff)
        return BadLength;
    UpdateCurrentTime();
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->dest, client, ACCESS_SET_ATTR);
    if (rc != Success)
        return rc;
    if (int rc2 = RequireValue(client, KindOK(stuff->destKind), stuff->destKind))
        return rc2;
    if (int rc2 = RequireValue(client, stuff->ordering <= YXBanded, stuff->ordering))
        return rc2;
    std::span<uint8_t> data = RequestData<xShapeRectanglesReq>(client);
    if (data.size() % sizeof(xRectangle))
        return BadLength;
    int nrects = (int)(data.size() / sizeof(xRectangle));
    auto *prects = reinterpret_cast<xRectangle *>(data.data());
    int ctype = VerifyRectOrder(nrects, prects, stuff->ordering);
    if (ctype < 0)
        return BadMatch;
    // A shape may reach beyond the window (it counts again when the window
    // grows), so it is not clipped; the region layer's box budget bounds it.
    RegionPtr srcRgn = RegionFromRects(nrects, prects, ctype);
    if (RegionBroken(srcRgn)) {
        RegionDestroy(srcRgn);
        return BadAlloc;
    }
    if (!pWin->optional && !MakeWindowOptional(pWin)) {
        RegionDestroy(srcRgn);
        return BadAlloc;
    }
    return RegionOperate(client, pWin, stuff->destKind, srcRgn, stuff->op, stuff->xOff, stuff->yOff,
                         DefaultMaker(stuff->destKind));
}

int ProcShapeMask(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xShapeMaskReq>(client);
    if (!stuff)
        return BadLength;
    UpdateCurrentTime();
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->dest, client, ACCESS_SET_ATTR);
    if (rc != Success)
        return rc;
    if (int rc2 = RequireValue(client, KindOK(stuff->destKind), stuff->destKind))
        return rc2;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    RegionPtr srcRgn = nullptr;
    if (stuff->src != None) {
        void *value;
        rc = dixLookupResourceByType(&value, stuff->src, RT_PIXMAP, client, ACCESS_READ);
        if (rc != Success)
            return rc;
        auto *pPixmap = static_cast<PixmapPtr>(value);
        if (pPixmap->drawable.pScreen != pScreen || pPixmap->drawable.depth != 1)
            return BadMatch;
        srcRgn = pScreen->BitmapToRegion(pPixmap);
        if (!srcRgn)
            return BadAlloc;
        if (RegionBroken(srcRgn)) {
            RegionDestroy(srcRgn);
            return BadAlloc;
        }
    }
    if (!pWin->optional && !MakeWindowOptional(pWin)) {
        if (srcRgn)
            RegionDestroy(srcRgn);
        return BadAlloc;
    }
    return RegionOperate(client, pWin, stuff->destKind, srcRgn, stuff->op, stuff->xOff, stuff->yOff,
                         DefaultMaker(stuff->destKind));
}

int ProcShapeCombine(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xShapeCombineReq>(client);
    if (!stuff)
        return BadLength;
    UpdateCurrentTime();
    WindowPtr pDestWin, pSrcWin;
    int rc = dixLookupWindow(&pDestWin, stuff->dest, client, ACCESS_SET_ATTR);
    if (rc != Success)
        return rc;
    if (!pDestWin->optional && !MakeWindowOptional(pDestWin))
        return BadAlloc;
    if (int rc2 = RequireValue(client, KindOK(stuff->destKind), stuff->destKind))
        return rc2;
    rc = dixLookupWindow(&pSrcWin, stuff->src, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    if (int rc2 = RequireValue(client, KindOK(stuff->srcKind), stuff->srcKind))
        return rc2;
    if (pSrcWin->drawable.pScreen != pDestWin->drawable.pScreen)
        return BadMatch;
    RegionPtr srcRgn;
    if (RegionPtr shape = WindowShape(pSrcWin, stuff->srcKind)) {
        srcRgn = RegionCreate(nullptr, 0);
        if (!RegionCopy(srcRgn, shape)) {
            RegionDestroy(srcRgn);
            return BadAlloc;
        }
    } else {
        srcRgn = DefaultMaker(stuff->srcKind)(pSrcWin);
    }
    if (RegionBroken(srcRgn)) {
        RegionDestroy(srcRgn);
        return BadAlloc;
    }
    return RegionOperate(client, pDestWin, stuff->destKind, srcRgn, stuff->op, stuff->xOff,
                         stuff->yOff, DefaultMaker(stuff->destKind));
}

int ProcShapeOffset(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xShapeOffsetReq>(client);
    if (!stuff)
        return BadLength;
    UpdateCurrentTime();
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->dest, client, ACCESS_SET_ATTR);
    if (rc != Success)
        return rc;
    if (int rc2 = RequireValue(client, KindOK(stuff->destKind), stuff->destKind))
        return rc2;
    if (RegionPtr shape = WindowShape(pWin, stuff->destKind)) {
        RegionTranslate(shape, stuff->xOff, stuff->yOff);
        pWin->drawable.pScreen->SetShape(pWin, stuff->destKind);
    }
    SendShapeNotify(pWin, stuff->destKind);
    return Success;
}

// x, y, width, height of the extents of a shape of kind, or of its default.
void ShapeExtents(WindowPtr pWin, int kind, INT16 *x, INT16 *y, CARD16 *w, CARD16 *h)
{
    BoxRec box;
    if (RegionPtr shape = WindowShape(pWin, kind))
        box = *RegionExtents(shape);
    else
        box = DefaultShapeBox(pWin, kind);
    *x = box.x1;
    *y = box.y1;
    *w = (CARD16)(box.x2 - box.x1);
    *h = (CARD16)(box.y2 - box.y1);
}

int ProcShapeQueryExtents(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xShapeQueryExtentsReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    xShapeQueryExtentsReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.boundingShaped = wBoundingShape(pWin) != nullptr;
    rep.clipShaped = wClipShape(pWin) != nullptr;
    ShapeExtents(pWin, ShapeBounding, &rep.xBoundingShape, &rep.yBoundingShape,
                 &rep.widthBoundingShape, &rep.heightBoundingShape);
    ShapeExtents(pWin, ShapeClip, &rep.xClipShape, &rep.yClipShape, &rep.widthClipShape,
                 &rep.heightClipShape);
    if (client->swapped) {
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
        for (CARD16 *f :
             {(CARD16 *)&rep.xBoundingShape, (CARD16 *)&rep.yBoundingShape, &rep.widthBoundingShape,
              &rep.heightBoundingShape, (CARD16 *)&rep.xClipShape, (CARD16 *)&rep.yClipShape,
              &rep.widthClipShape, &rep.heightClipShape})
            *f = ByteSwap16(*f);
    }
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

// The window's list head, looked up with access; a window without a head
// has an empty list (*head null, Success).
int LookupShapeEvents(ShapeEventPtr **head, WindowPtr pWin, ClientPtr client, Mask access)
{
    void *value;
    int rc = dixLookupResourceByType(&value, pWin->drawable.id, ShapeEventType, client, access);
    *head = static_cast<ShapeEventPtr *>(value);
    return rc == BadValue ? Success : rc;
}

// The client's selection in a window's list, or null.
ShapeEventPtr FindShapeEvent(ShapeEventPtr *pHead, ClientPtr client)
{
    for (ShapeEventPtr p = pHead ? *pHead : nullptr; p; p = p->next)
        if (p->client == client)
            return p;
    return nullptr;
}

int ProcShapeSelectInput(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xShapeSelectInputReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    if (int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_RECEIVE))
        return rc;
    ShapeEventPtr *pHead;
    if (int rc = LookupShapeEvents(&pHead, pWin, client, ACCESS_WRITE))
        return rc;
    ShapeEventPtr existing = FindShapeEvent(pHead, client);
    switch (stuff->enable) {
    case xTrue: {
        if (existing)
            return Success;
        auto *pNew = static_cast<ShapeEventPtr>(malloc(sizeof(ShapeEventRec)));
        if (!pNew)
            return BadAlloc;
        *pNew = ShapeEventRec{nullptr, client, pWin, FakeClientID(client->index)};
        if (!AddResource(pNew->clientResource, ClientType, pNew))
            return BadAlloc;  // the delete function freed pNew
        if (!pHead) {
            pHead = static_cast<ShapeEventPtr *>(malloc(sizeof(ShapeEventPtr)));
            if (pHead)
                *pHead = nullptr;
            // A failing AddResource has freed the (empty) head already.
            if (!pHead || !AddResource(pWin->drawable.id, ShapeEventType, pHead)) {
                FreeResource(pNew->clientResource, RT_NONE);
                return BadAlloc;
            }
        }
        pNew->next = *pHead;
        *pHead = pNew;
        return Success;
    }
    case xFalse:
        if (existing) {
            FreeResource(existing->clientResource, ClientType);
            for (ShapeEventPtr *pp = pHead; *pp; pp = &(*pp)->next)
                if (*pp == existing) {
                    *pp = existing->next;
                    break;
                }
            free(existing);
        }
        return Success;
    default:
        client->errorValue = stuff->enable;
        return BadValue;
    }
}

int ProcShapeInputSelected(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xShapeInputSelectedReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    if (int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_ATTR))
        return rc;
    ShapeEventPtr *pHead;
    if (int rc = LookupShapeEvents(&pHead, pWin, client, ACCESS_READ))
        return rc;
    xShapeInputSelectedReply rep{};
    rep.type = X_Reply;
    rep.enabled = FindShapeEvent(pHead, client) != nullptr;
    rep.sequenceNumber = SwapIf16(client->swapped, (CARD16)client->sequence);
    rep.length = 0;
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcShapeGetRectangles(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xShapeGetRectanglesReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    if (int rc2 = RequireValue(client, KindOK(stuff->kind), stuff->kind))
        return rc2;
    RegionPtr shape = WindowShape(pWin, stuff->kind);
    BoxRec dft = DefaultShapeBox(pWin, stuff->kind);
    int nrects = shape ? RegionNumRects(shape) : 1;
    BoxPtr boxes = shape ? RegionRects(shape) : &dft;
    auto *rects =
        static_cast<xRectangle *>(malloc((size_t)(nrects ? nrects : 1) * sizeof(xRectangle)));
    if (!rects)
        return BadAlloc;
    bool swap = client->swapped;
    for (int i = 0; i < nrects; i++) {
        const BoxRec &b = boxes[i];
        rects[i].x = (INT16)SwapIf16(swap, (uint16_t)b.x1);
        rects[i].y = (INT16)SwapIf16(swap, (uint16_t)b.y1);
        rects[i].width = SwapIf16(swap, (uint16_t)(b.x2 - b.x1));
        rects[i].height = SwapIf16(swap, (uint16_t)(b.y2 - b.y1));
    }
    xShapeGetRectanglesReply rep{};
    rep.type = X_Reply;
    rep.ordering = YXBanded;
    rep.sequenceNumber = SwapIf16(swap, (CARD16)client->sequence);
    rep.length = SwapIf32(swap, (CARD32)nrects * 2);
    rep.nrects = SwapIf32(swap, (CARD32)nrects);
    WriteToClient(client, sizeof(rep), &rep);
    if (nrects)
        WriteToClient(client, nrects * (int)sizeof(xRectangle), rects);
    free(rects);
    return Success;
}

// The requests that change a shape reach every screen's copy of the window
// while the XINERAMA layer runs.
template <int (*Proc)(ClientPtr)>
int OnEveryScreen(ClientPtr client)
{
    return noPanoramiXExtension ? Proc(client) : PanoramiXShapeRequest(client, Proc);
}

int ProcShapeDispatch(ClientPtr client)
{
    switch (client->minorOp) {
    case X_ShapeQueryVersion:
        return ProcShapeQueryVersion(client);
    case X_ShapeRectangles:
        return OnEveryScreen<ProcShapeRectangles>(client);
    case X_ShapeMask:
        return OnEveryScreen<ProcShapeMask>(client);
    case X_ShapeCombine:
        return OnEveryScreen<ProcShapeCombine>(client);
    case X_ShapeOffset:
        return OnEveryScreen<ProcShapeOffset>(client);
    case X_ShapeQueryExtents:
        return ProcShapeQueryExtents(client);
    case X_ShapeSelectInput:
        return ProcShapeSelectInput(client);
    case X_ShapeInputSelected:
        return ProcShapeInputSelected(client);
    case X_ShapeGetRectangles:
        return ProcShapeGetRectangles(client);
    default:
        return BadRequest;
    }
}

inline void Swap16(CARD16 &v) { v = ByteSwap16(v); }
inline void Swap16(INT16 &v) { v = (INT16)ByteSwap16((uint16_t)v); }
inline void Swap32(CARD32 &v) { v = ByteSwap32(v); }

// The multi-byte fields of the fixed-size requests.
constexpr WireField kMaskFields[] = {
    WIRE_FIELD(xShapeMaskReq, dest), WIRE_FIELD(xShapeMaskReq, xOff),
    WIRE_FIELD(xShapeMaskReq, yOff), WIRE_FIELD(xShapeMaskReq, src)};
constexpr WireField kCombineFields[] = {
    WIRE_FIELD(xShapeCombineReq, dest), WIRE_FIELD(xShapeCombineReq, xOff),
    WIRE_FIELD(xShapeCombineReq, yOff), WIRE_FIELD(xShapeCombineReq, src)};
constexpr WireField kOffsetFields[] = {WIRE_FIELD(xShapeOffsetReq, dest),
                                       WIRE_FIELD(xShapeOffsetReq, xOff),
                                       WIRE_FIELD(xShapeOffsetReq, yOff)};
constexpr WireField kQueryExtentsFields[] = {WIRE_FIELD(xShapeQueryExtentsReq, window)};
constexpr WireField kSelectInputFields[] = {WIRE_FIELD(xShapeSelectInputReq, window)};
constexpr WireField kInputSelectedFields[] = {WIRE_FIELD(xShapeInputSelectedReq, window)};
constexpr WireField kGetRectanglesFields[] = {WIRE_FIELD(xShapeGetRectanglesReq, window)};

// Swaps the length, checks it as strictly as the native handler, swaps the
// fields and runs the native handler.
int SProcShapeDispatch(ClientPtr client)
{
    auto *req = static_cast<xReq *>(client->requestBuffer);
    req->length = ByteSwap16(req->length);
    switch (client->minorOp) {
    case X_ShapeQueryVersion:
        if (!RequestSizeMatch<xShapeQueryVersionReq>(client))
            return BadLength;
        return ProcShapeQueryVersion(client);
    case X_ShapeRectangles: {
        auto *stuff = RequestAtLeastSize<xShapeRectanglesReq>(client);
        if (!stuff)
            return BadLength;
        Swap32(stuff->dest);
        Swap16(stuff->xOff);
        Swap16(stuff->yOff);
        std::span<uint8_t> data = RequestData<xShapeRectanglesReq>(client);
        for (size_t i = 0; i + 1 < data.size(); i += 2)
            std::swap(data[i], data[i + 1]);
        return OnEveryScreen<ProcShapeRectangles>(client);
    }
    case X_ShapeMask:
        return SwapFixed<xShapeMaskReq>(client, kMaskFields, OnEveryScreen<ProcShapeMask>);
    case X_ShapeCombine:
        return SwapFixed<xShapeCombineReq>(client, kCombineFields, OnEveryScreen<ProcShapeCombine>);
    case X_ShapeOffset:
        return SwapFixed<xShapeOffsetReq>(client, kOffsetFields, OnEveryScreen<ProcShapeOffset>);
    case X_ShapeQueryExtents:
        return SwapFixed<xShapeQueryExtentsReq>(client, kQueryExtentsFields, ProcShapeQueryExtents);
    case X_ShapeSelectInput:
        return SwapFixed<xShapeSelectInputReq>(client, kSelectInputFields, ProcShapeSelectInput);
    case X_ShapeInputSelected:
        return SwapFixed<xShapeInputSelectedReq>(client, kInputSelectedFields,
                                                 ProcShapeInputSelected);
    case X_ShapeGetRectangles:
        return SwapFixed<xShapeGetRectanglesReq>(client, kGetRectanglesFields,
                                                 ProcShapeGetRectangles);
    default:
        return BadRequest;
    }
}

void SShapeNotifyEvent(xEvent *fromEv, xEvent *toEv)
{
    auto *from = reinterpret_cast<xShapeNotifyEvent *>(fromEv);
    auto *to = reinterpret_cast<xShapeNotifyEvent *>(toEv);
    *to = *from;
    to->sequenceNumber = ByteSwap16(from->sequenceNumber);
    to->window = ByteSwap32(from->window);
    Swap16(to->x);
    Swap16(to->y);
    Swap16(to->width);
    Swap16(to->height);
    to->time = ByteSwap32(from->time);
}

// A client's selection went with its resource: unlink it from the window.
int ShapeFreeClient(void *data, XID)
{
    auto *pShapeEvent = static_cast<ShapeEventPtr>(data);
    void *value;
    if (dixLookupResourceByType(&value, pShapeEvent->window->drawable.id, ShapeEventType,
                                serverClient, ACCESS_READ) == Success) {
        for (ShapeEventPtr *pp = static_cast<ShapeEventPtr *>(value); *pp; pp = &(*pp)->next)
            if (*pp == pShapeEvent) {
                *pp = pShapeEvent->next;
                break;
            }
    }
    free(pShapeEvent);
    return 1;
}

// The window's id went: every selection on it goes too.
int ShapeFreeEvents(void *data, XID)
{
    auto *pHead = static_cast<ShapeEventPtr *>(data);
    for (ShapeEventPtr p = *pHead, next; p; p = next) {
        next = p->next;
        FreeResource(p->clientResource, ClientType);
        free(p);
    }
    free(pHead);
    return 1;
}

}  // namespace

RegionPtr CreateBoundingShape(WindowPtr pWin)
{
    BoxRec box = DefaultShapeBox(pWin, ShapeBounding);
    return RegionCreate(&box, 1);
}

RegionPtr CreateClipShape(WindowPtr pWin)
{
    BoxRec box = DefaultShapeBox(pWin, ShapeClip);
    return RegionCreate(&box, 1);
}

void SendShapeNotify(WindowPtr pWin, int kind)
{
    if (!KindOK((unsigned)kind) || !ShapeEventType)
        return;
    void *value;
    if (dixLookupResourceByType(&value, pWin->drawable.id, ShapeEventType, serverClient,
                                ACCESS_READ) != Success)
        return;
    xShapeNotifyEvent se{};
    se.type = (BYTE)ShapeEventBase;
    se.kind = (BYTE)kind;
    se.window = pWin->drawable.id;
    ShapeExtents(pWin, kind, &se.x, &se.y, &se.width, &se.height);
    se.time = currentTime.milliseconds;
    se.shaped = WindowShape(pWin, kind) != nullptr;
    for (ShapeEventPtr p = *static_cast<ShapeEventPtr *>(value); p; p = p->next) {
        xShapeNotifyEvent copy = se;
        WriteEventsToClient(p->client, 1, reinterpret_cast<xEvent *>(&copy));
    }
}

void ShapeWindowChanged(WindowPtr pWin, int kind)
{
    pWin->drawable.pScreen->SetShape(pWin, kind);
    SendShapeNotify(pWin, kind);
}

void ShapeExtensionInit(void)
{
    ClientType = CreateNewResourceType(ShapeFreeClient, "ShapeClient");
    ShapeEventType = CreateNewResourceType(ShapeFreeEvents, "ShapeEvent");
    if (!ClientType || !ShapeEventType)
        return;
    ExtensionEntry *ext = AddExtension(SHAPENAME, ShapeNumberEvents, 0, ProcShapeDispatch,
                                       SProcShapeDispatch, nullptr, StandardMinorOpcode);
    if (!ext)
        return;
    ShapeEventBase = ext->eventBase;
    EventSwapVector[ShapeEventBase] = SShapeNotifyEvent;
}
