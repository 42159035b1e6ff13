// XFIXES regions: region resources built from rectangles, bitmaps, window
// shapes, GC and picture clips, their combinations, and their use as GC
// clips, window shapes and picture clips.
#include <algorithm>
#include <cstdlib>

#include <X11/extensions/shapeconst.h>

#include "dix/unbuilt.h"
#include "gc.h"
#include "gcstruct.h"
#include "pixmapstr.h"
#include "render/picturestr.h"
#include "scrnintstr.h"
#include "shapeext.h"
#include "window.h"
#include "windowstr.h"
#include "xfixes.h"
#include "xfixesint.h"

RESTYPE RegionResType;

namespace {

constexpr int kMinCoord = -32768;
constexpr int kMaxCoord = 32767;

int RegionResFree(void *data, XID)
{
    RegionDestroy(static_cast<RegionPtr>(data));
    return Success;
}

int CheckNewId(ClientPtr client, XID id)
{
    return RequireValue(client, LegalNewID(id, client), id, BadIDChoice);
}

// The region a request reads and the one it writes, in that order.
int LookupSourceAndDestination(ClientPtr client, XID source, XID destination, RegionPtr *src,
                               RegionPtr *dst)
{
    if (int rc = LookupChecked(src, source, RegionResType, client, ACCESS_READ))
        return rc;
    return LookupChecked(dst, destination, RegionResType, client, ACCESS_WRITE);
}

// A region that could not be built (out of memory, or more boxes than a
// region may hold) is refused.
int AddRegion(XID id, RegionPtr region)
{
    if (!region)
        return BadAlloc;
    if (RegionNar(region)) {
        RegionDestroy(region);
        return BadAlloc;
    }
    return AddResource(id, RegionResType, region) ? Success : BadAlloc;
}

// Runs build into a scratch region and, when it succeeds, makes that the
// destination's value; otherwise the destination keeps its old value and
// the answer is BadAlloc.
template <class Build>
int ReplaceRegion(RegionPtr dst, Build build)
{
    RegionRec result;
    RegionNull(&result);
    if (!build(&result) || RegionNar(&result)) {
        RegionUninit(&result);
        return BadAlloc;
    }
    RegionUninit(dst);
    *dst = result;
    return Success;
}

// The rectangle list that follows a request's fixed part: its count, or -1
// when it is not a whole number of rectangles.
template <class T>
int RectCount(ClientPtr client)
{
    const uint64_t bytes = ((uint64_t)client->req_len << 2) - sizeof(T);
    return bytes % sizeof(xRectangle) ? -1 : (int)(bytes / sizeof(xRectangle));
}

template <class T>
xRectangle *Rects(ClientPtr client)
{
    return reinterpret_cast<xRectangle *>(static_cast<uint8_t *>(client->requestBuffer) +
                                          sizeof(T));
}

// The window-relative default shapes of an unshaped window.
RegionPtr DefaultShape(WindowPtr pWin, int kind)
{
    BoxRec box;
    if (kind == ShapeBounding) {
        const int bw = pWin->borderWidth;
        box = {(short)-bw, (short)-bw, (short)(pWin->drawable.width + bw),
               (short)(pWin->drawable.height + bw)};
    } else {
        box = {0, 0, (short)pWin->drawable.width, (short)pWin->drawable.height};
    }
    return RegionCreate(&box, 1);
}

void SwapRects(ClientPtr client, size_t fixed)
{
    auto *p = reinterpret_cast<CARD16 *>(static_cast<uint8_t *>(client->requestBuffer) + fixed);
    const uint64_t n = (((uint64_t)client->req_len << 2) - fixed) / 2;
    for (uint64_t i = 0; i < n; i++)
        SwapField(p[i]);
}

}  // namespace

RegionPtr XFixesRegionCopy(RegionPtr pRegion)
{
    RegionPtr copy = RegionCreate(RegionExtents(pRegion), RegionNumRects(pRegion));
    if (!copy)
        return nullptr;
    if (!RegionCopy(copy, pRegion)) {
        RegionDestroy(copy);
        return nullptr;
    }
    return copy;
}

Bool XFixesRegionInit(void)
{
    RegionResType = CreateNewResourceType(RegionResFree, "XFixesRegion");
    return RegionResType != 0;
}

int ProcXFixesCreateRegion(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xXFixesCreateRegionReq>(client);
    if (!stuff)
        return BadLength;
    if (int rc = CheckNewId(client, stuff->region))
        return rc;
    const int n = RectCount<xXFixesCreateRegionReq>(client);
    if (n < 0)
        return BadLength;
    return AddRegion(stuff->region,
                     RegionFromRects(n, Rects<xXFixesCreateRegionReq>(client), CT_UNSORTED));
}

// CreateRegion and SetRegion share their layout: a region id, then
// rectangles.
int SProcXFixesRegionAndRects(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xXFixesCreateRegionReq>(client);
    if (!stuff)
        return BadLength;
    SwapField(stuff->region);
    SwapRects(client, sizeof(*stuff));
    return XFixesCallNative(client);
}

int ProcXFixesCreateRegionFromBitmap(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXFixesCreateRegionFromBitmapReq>(client);
    if (!stuff)
        return BadLength;
    if (int rc = CheckNewId(client, stuff->region))
        return rc;
    PixmapPtr pPixmap;
    if (int rc = LookupChecked(&pPixmap, stuff->bitmap, RESTYPE_PIXMAP, client, ACCESS_READ))
        return rc;
    if (pPixmap->drawable.depth != 1)
        return BadMatch;
    return AddRegion(stuff->region, pPixmap->drawable.pScreen->BitmapToRegion(pPixmap));
}

int ProcXFixesCreateRegionFromWindow(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXFixesCreateRegionFromWindowReq>(client);
    if (!stuff)
        return BadLength;
    if (int rc = CheckNewId(client, stuff->region))
        return rc;
    WindowPtr pWin;
    if (int rc = LookupChecked(&pWin, stuff->window, RESTYPE_WINDOW, client, ACCESS_GET_ATTR))
        return rc;
    RegionPtr shape;
    switch (stuff->kind) {
    case ShapeBounding:
        shape = wBoundingShape(pWin);
        break;
    case ShapeClip:
        shape = wClipShape(pWin);
        break;
    default:
        client->errorValue = stuff->kind;
        return BadValue;
    }
    return AddRegion(stuff->region,
                     shape ? XFixesRegionCopy(shape) : DefaultShape(pWin, stuff->kind));
}

int ProcXFixesCreateRegionFromGC(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXFixesCreateRegionFromGCReq>(client);
    if (!stuff)
        return BadLength;
    if (int rc = CheckNewId(client, stuff->region))
        return rc;
    GCPtr pGC;
    if (int rc = dixLookupGC(&pGC, stuff->gc, client, ACCESS_GET_ATTR))
        return rc;
    RegionPtr region;
    switch (pGC->clientClipType) {
    case CLIPTYPE_PIXMAP:
        region = pGC->pScreen->BitmapToRegion(static_cast<PixmapPtr>(pGC->clientClip));
        break;
    case CLIPTYPE_REGION:
        region = XFixesRegionCopy(static_cast<RegionPtr>(pGC->clientClip));
        break;
    default:
        return BadImplementation;
    }
    return AddRegion(stuff->region, region);
}

int ProcXFixesCreateRegionFromPicture(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXFixesCreateRegionFromPictureReq>(client);
    if (!stuff)
        return BadLength;
    if (int rc = CheckNewId(client, stuff->region))
        return rc;
    if (!PictureType)
        return BadImplementation;
    PicturePtr pPicture;
    if (int rc = LookupChecked(&pPicture, stuff->picture, PictureType, client, ACCESS_GET_ATTR))
        return rc;
    RegionPtr region;
    switch (pPicture->clientClipType) {
    case CT_PIXMAP:
        if (!pPicture->pDrawable)
            return BadImplementation;
        region = pPicture->pDrawable->pScreen->BitmapToRegion(
            reinterpret_cast<PixmapPtr>(pPicture->clientClip));
        break;
    case CT_REGION:
        region = XFixesRegionCopy(pPicture->clientClip);
        break;
    default:
        return BadImplementation;
    }
    return AddRegion(stuff->region, region);
}

int ProcXFixesDestroyRegion(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXFixesDestroyRegionReq>(client);
    if (!stuff)
        return BadLength;
    RegionPtr region;
    if (int rc = LookupChecked(&region, stuff->region, RegionResType, client, ACCESS_WRITE))
        return rc;
    FreeResource(stuff->region, RESTYPE_NONE);
    return Success;
}

int ProcXFixesSetRegion(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xXFixesSetRegionReq>(client);
    if (!stuff)
        return BadLength;
    RegionPtr region;
    if (int rc = LookupChecked(&region, stuff->region, RegionResType, client, ACCESS_WRITE))
        return rc;
    const int n = RectCount<xXFixesSetRegionReq>(client);
    if (n < 0)
        return BadLength;
    RegionPtr temp = RegionFromRects(n, Rects<xXFixesSetRegionReq>(client), CT_UNSORTED);
    if (!temp)
        return BadAlloc;
    const int rc = ReplaceRegion(
        region, [temp](RegionPtr out) { return !RegionNar(temp) && RegionCopy(out, temp); });
    RegionDestroy(temp);
    return rc;
}

int ProcXFixesCopyRegion(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXFixesCopyRegionReq>(client);
    if (!stuff)
        return BadLength;
    RegionPtr src, dst;
    if (int rc = LookupSourceAndDestination(client, stuff->source, stuff->destination, &src, &dst))
        return rc;
    return RegionCopy(dst, src) ? Success : BadAlloc;
}

int ProcXFixesCombineRegion(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXFixesCombineRegionReq>(client);
    if (!stuff)
        return BadLength;
    RegionPtr src1, src2, dst;
    if (int rc = LookupChecked(&src1, stuff->source1, RegionResType, client, ACCESS_READ))
        return rc;
    if (int rc = LookupChecked(&src2, stuff->source2, RegionResType, client, ACCESS_READ))
        return rc;
    if (int rc = LookupChecked(&dst, stuff->destination, RegionResType, client, ACCESS_WRITE))
        return rc;
    const int minor = client->minorOp;
    return ReplaceRegion(dst, [=](RegionPtr out) {
        switch (minor) {
        case X_XFixesUnionRegion:
            return RegionUnion(out, src1, src2);
        case X_XFixesIntersectRegion:
            return RegionIntersect(out, src1, src2);
        case X_XFixesSubtractRegion:
            return RegionSubtract(out, src1, src2);
        }
        return FALSE;
    });
}

int ProcXFixesInvertRegion(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXFixesInvertRegionReq>(client);
    if (!stuff)
        return BadLength;
    RegionPtr src, dst;
    if (int rc = LookupSourceAndDestination(client, stuff->source, stuff->destination, &src, &dst))
        return rc;
    const int x2 = (int)stuff->x + (int)stuff->width;
    const int y2 = (int)stuff->y + (int)stuff->height;
    BoxRec bounds = {stuff->x, stuff->y, (INT16)(x2 > kMaxCoord ? kMaxCoord : x2),
                     (INT16)(y2 > kMaxCoord ? kMaxCoord : y2)};
    return ReplaceRegion(dst, [&](RegionPtr out) { return RegionInverse(out, src, &bounds); });
}

int ProcXFixesTranslateRegion(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXFixesTranslateRegionReq>(client);
    if (!stuff)
        return BadLength;
    RegionPtr region;
    if (int rc = LookupChecked(&region, stuff->region, RegionResType, client, ACCESS_WRITE))
        return rc;
    RegionTranslate(region, stuff->dx, stuff->dy);
    return Success;
}

int ProcXFixesRegionExtents(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXFixesRegionExtentsReq>(client);
    if (!stuff)
        return BadLength;
    RegionPtr src, dst;
    if (int rc = LookupSourceAndDestination(client, stuff->source, stuff->destination, &src, &dst))
        return rc;
    const BoxRec extents = *RegionExtents(src);
    RegionReset(dst, &extents);
    return Success;
}

int ProcXFixesFetchRegion(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXFixesFetchRegionReq>(client);
    if (!stuff)
        return BadLength;
    RegionPtr region;
    if (int rc = LookupChecked(&region, stuff->region, RegionResType, client, ACCESS_READ))
        return rc;
    const BoxRec ext = *RegionExtents(region);
    const int n = RegionNil(region) ? 0 : RegionNumRects(region);
    const BoxRec *boxes = RegionRects(region);
    auto *rects = static_cast<xRectangle *>(calloc(n ? n : 1, sizeof(xRectangle)));
    if (!rects)
        return BadAlloc;
    for (int i = 0; i < n; i++)
        rects[i] = {boxes[i].x1, boxes[i].y1, (CARD16)(boxes[i].x2 - boxes[i].x1),
                    (CARD16)(boxes[i].y2 - boxes[i].y1)};
    xXFixesFetchRegionReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = (CARD32)n * 2;
    rep.x = ext.x1;
    rep.y = ext.y1;
    rep.width = (CARD16)(ext.x2 - ext.x1);
    rep.height = (CARD16)(ext.y2 - ext.y1);
    if (client->swapped) {
        SwapField(rep.sequenceNumber);
        SwapField(rep.length);
        SwapField(rep.x);
        SwapField(rep.y);
        SwapField(rep.width);
        SwapField(rep.height);
        auto *fields = reinterpret_cast<CARD16 *>(rects);
        for (int i = 0; i < n * 4; i++)
            SwapField(fields[i]);
    }
    WriteToClient(client, sizeof(rep), &rep);
    if (n)
        WriteToClient(client, n * (int)sizeof(xRectangle), rects);
    free(rects);
    return Success;
}

int ProcXFixesSetGCClipRegion(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXFixesSetGCClipRegionReq>(client);
    if (!stuff)
        return BadLength;
    GCPtr pGC;
    if (int rc = dixLookupGC(&pGC, stuff->gc, client, ACCESS_SET_ATTR))
        return rc;
    RegionPtr region;
    if (int rc = LookupCheckedOrNone(&region, stuff->region, RegionResType, client, ACCESS_READ))
        return rc;
    if (region && !(region = XFixesRegionCopy(region)))
        return BadAlloc;
    ChangeGCVal vals[2];
    vals[0].val = stuff->xOrigin;
    vals[1].val = stuff->yOrigin;
    ChangeGC(nullptr, pGC, GCClipXOrigin | GCClipYOrigin, vals);
    pGC->funcs->ChangeClip(pGC, region ? CLIPTYPE_REGION : CLIPTYPE_NONE, region, 0);
    return Success;
}

int ProcXFixesSetWindowShapeRegion(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXFixesSetWindowShapeRegionReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    if (int rc = LookupChecked(&pWin, stuff->dest, RESTYPE_WINDOW, client, ACCESS_SET_ATTR))
        return rc;
    RegionPtr region;
    if (int rc = LookupCheckedOrNone(&region, stuff->region, RegionResType, client, ACCESS_WRITE))
        return rc;
    if (int rc = RequireValue(client, stuff->destKind <= ShapeInput, stuff->destKind))
        return rc;

    RegionPtr *slot = nullptr;
    if (region) {
        region = XFixesRegionCopy(region);
        if (!region)
            return BadAlloc;
        if (!pWin->optional && !MakeWindowOptional(pWin)) {
            RegionDestroy(region);
            return BadAlloc;
        }
        if (stuff->xOff || stuff->yOff)
            RegionTranslate(region, stuff->xOff, stuff->yOff);
    }
    if (pWin->optional) {
        switch (stuff->destKind) {
        case ShapeBounding:
            slot = &pWin->optional->boundingShape;
            break;
        case ShapeClip:
            slot = &pWin->optional->clipShape;
            break;
        default:
            slot = &pWin->optional->inputShape;
            break;
        }
    }
    if (slot) {
        if (*slot)
            RegionDestroy(*slot);
        *slot = region;
    }
    pWin->drawable.pScreen->SetShape(pWin, stuff->destKind);
    SendShapeNotify(pWin, stuff->destKind);
    return Success;
}

int ProcXFixesSetPictureClipRegion(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXFixesSetPictureClipRegionReq>(client);
    if (!stuff)
        return BadLength;
    if (!PictureType)
        return BadImplementation;
    PicturePtr pPicture;
    if (int rc = LookupChecked(&pPicture, stuff->picture, PictureType, client, ACCESS_SET_ATTR))
        return rc;
    RegionPtr region;
    if (int rc = LookupCheckedOrNone(&region, stuff->region, RegionResType, client, ACCESS_READ))
        return rc;
    return SetPictureClipRegion(pPicture, stuff->xOrigin, stuff->yOrigin, region);
}

int ProcXFixesExpandRegion(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXFixesExpandRegionReq>(client);
    if (!stuff)
        return BadLength;
    RegionPtr src, dst;
    if (int rc = LookupSourceAndDestination(client, stuff->source, stuff->destination, &src, &dst))
        return rc;
    const int n = RegionNil(src) ? 0 : RegionNumRects(src);
    if (!n)
        return Success;
    // The grown boxes overlap in any order: they are gathered into one list
    // and made a region in a single sort-and-merge pass.
    RegionRec grown;
    RegionInit(&grown, nullptr, std::max(n, 2));
    if (RegionSize(&grown) < n)
        return BadAlloc;
    // Grown edges are kept inside the 16-bit coordinate range.
    auto clamp = [](int v) -> INT16 {
        return (INT16)(v < kMinCoord ? kMinCoord : v > kMaxCoord ? kMaxCoord : v);
    };
    const BoxRec *boxes = RegionRects(src);
    BoxPtr out = RegionBoxptr(&grown);
    for (int i = 0; i < n; i++)
        out[i] =
            BoxRec{clamp(boxes[i].x1 - (int)stuff->left), clamp(boxes[i].y1 - (int)stuff->top),
                   clamp(boxes[i].x2 + (int)stuff->right), clamp(boxes[i].y2 + (int)stuff->bottom)};
    grown.data->numRects = n;
    // Extents with x1 == x2 mark the list as unordered.
    grown.extents = RegionEmptyBox;
    return ReplaceRegion(dst, [&grown](RegionPtr result) {
        Bool overlap;
        *result = grown;
        return RegionValidate(result, &overlap);
    });
}
