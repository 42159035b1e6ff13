// RENDER under XINERAMA: every client picture has one picture per screen
// behind a shared record, and the requests that name pictures run their
// ordinary handler once per screen with that screen's ids, moving the
// coordinates of root-window pictures into each screen. Creation, changes
// and freeing run from the last screen down to screen 0; drawing from
// screen 0 up.
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dixrequest.h"
#include "panoramiX.h"
#include "renderproc.h"

namespace {

RenderProc PanoramiXSaveRenderVector[RenderNumberRequests];

uint8_t *Buf(ClientPtr client) { return static_cast<uint8_t *>(client->requestBuffer); }
CARD32 &U32(ClientPtr client, size_t off) { return *reinterpret_cast<CARD32 *>(Buf(client) + off); }
INT16 &S16(ClientPtr client, size_t off) { return *reinterpret_cast<INT16 *>(Buf(client) + off); }
INT32 &S32(ClientPtr client, size_t off) { return *reinterpret_cast<INT32 *>(Buf(client) + off); }

int Saved(ClientPtr client) { return PanoramiXSaveRenderVector[client->minorOp](client); }

bool AtLeast(ClientPtr client, size_t bytes) { return client->req_len >= (bytes >> 2); }

int LookupPicture(ClientPtr client, XID id, Mask access, PanoramiXRes **res)
{
    return dixLookupResourceByType(reinterpret_cast<void **>(res), id, XRT_PICTURE, client, access);
}

bool IsRoot(const PanoramiXRes *res) { return res && res->u.pict.root; }

int OriginX(int j) { return screenInfo.screens[j]->x; }
int OriginY(int j) { return screenInfo.screens[j]->y; }

// The values of CreatePicture and ChangePicture that name pictures or
// pixmaps: each screen's run gets that screen's copy.
struct ValueSlot {
    size_t off;
    PanoramiXRes *res;
};

void ValueSlots(ClientPtr client, size_t base, Mask mask, std::vector<ValueSlot> &slots)
{
    const struct {
        Mask bit;
        RESTYPE type;
    } refs[] = {{CPAlphaMap, XRT_PICTURE}, {CPClipMask, XRT_PIXMAP}};
    if (client->req_len != base / 4 + (CARD32)std::popcount(mask))
        return;
    for (const auto &r : refs) {
        if (!(mask & r.bit))
            continue;
        const size_t off = base + 4 * (size_t)std::popcount(mask & (r.bit - 1));
        PanoramiXRes *res = nullptr;
        if (U32(client, off) != None &&
            dixLookupResourceByType(reinterpret_cast<void **>(&res), U32(client, off), r.type,
                                    client, ACCESS_READ) == Success)
            slots.push_back({off, res});
    }
}

// ---- creation ------------------------------------------------------------------------------

// Runs the saved handler from the last screen down with the new record's
// ids at idOff (and the drawable's at drawOff). A failing screen ends the
// request: the copies made on the screens above it go with the record.
int CreateShared(ClientPtr client, size_t idOff, PanoramiXRes *draw, size_t drawOff, bool root,
                 const std::vector<ValueSlot> &values = {})
{
    auto *res = static_cast<PanoramiXRes *>(calloc(1, sizeof(PanoramiXRes)));
    if (!res)
        return BadAlloc;
    res->type = XRT_PICTURE;
    res->u.pict.root = root;
    res->info[0].id = U32(client, idOff);
    for (int j = 1; j < PanoramiXNumScreens; j++)
        res->info[j].id = FakeClientID(client->index);
    int j;
    FOR_NSCREENS_BACKWARD(j)
    {
        U32(client, idOff) = res->info[j].id;
        if (draw)
            U32(client, drawOff) = draw->info[j].id;
        for (const ValueSlot &v : values)
            U32(client, v.off) = v.res->info[j].id;
        if (int rc = Saved(client)) {
            for (int k = j + 1; k < PanoramiXNumScreens; k++)
                FreeResource(res->info[k].id, RT_NONE);
            free(res);
            return rc;
        }
    }
    if (!AddResource(res->info[0].id, XRT_PICTURE, res)) {
        for (int k = 0; k < PanoramiXNumScreens; k++)
            FreeResource(res->info[k].id, RT_NONE);
        return BadAlloc;
    }
    return Success;
}

int PanoramiXRenderCreatePicture(ClientPtr client)
{
    if (!AtLeast(client, sizeof(xRenderCreatePictureReq)))
        return BadLength;
    auto *stuff = static_cast<xRenderCreatePictureReq *>(client->requestBuffer);
    PanoramiXRes *draw;
    int rc = dixLookupResourceByClass(reinterpret_cast<void **>(&draw), stuff->drawable,
                                      XRC_DRAWABLE, client, ACCESS_WRITE);
    if (rc != Success)
        return rc == BadValue ? BadDrawable : rc;
    const bool root =
        draw->type == XRT_WINDOW && draw->info[0].id == screenInfo.screens[0]->root->drawable.id;
    std::vector<ValueSlot> values;
    ValueSlots(client, sizeof(*stuff), stuff->mask, values);
    return CreateShared(client, offsetof(xRenderCreatePictureReq, pid), draw,
                        offsetof(xRenderCreatePictureReq, drawable), root, values);
}

// CreateSolidFill and the gradients: no drawable, the id first.
template <class T>
int PanoramiXRenderCreateSource(ClientPtr client)
{
    if (!AtLeast(client, sizeof(T)))
        return BadLength;
    return CreateShared(client, offsetof(T, pid), nullptr, 0, false);
}

// ---- attributes and freeing ----------------------------------------------------------------

// ChangePicture, SetPictureClipRectangles, SetPictureTransform and
// SetPictureFilter: the picture at bytes 4 to 7.
template <class T>
int PanoramiXRenderChange(ClientPtr client)
{
    if (!AtLeast(client, sizeof(T)))
        return BadLength;
    PanoramiXRes *pict;
    if (int rc = LookupPicture(client, U32(client, 4), ACCESS_WRITE, &pict))
        return rc;
    std::vector<ValueSlot> values;
    if (client->minorOp == X_RenderChangePicture)
        ValueSlots(client, sizeof(xRenderChangePictureReq),
                   static_cast<xRenderChangePictureReq *>(client->requestBuffer)->mask, values);
    int j;
    FOR_NSCREENS_BACKWARD(j)
    {
        U32(client, 4) = pict->info[j].id;
        for (const ValueSlot &v : values)
            U32(client, v.off) = v.res->info[j].id;
        if (int rc = Saved(client))
            return rc;
    }
    return Success;
}

int PanoramiXRenderFreePicture(ClientPtr client)
{
    if (!AtLeast(client, sizeof(xRenderFreePictureReq)))
        return BadLength;
    auto *stuff = static_cast<xRenderFreePictureReq *>(client->requestBuffer);
    client->errorValue = stuff->picture;
    PanoramiXRes *pict;
    if (int rc = LookupPicture(client, stuff->picture, ACCESS_DESTROY, &pict))
        return rc;
    // Screen 0's pass frees every resource of the client's id, the shared
    // record with it; its ids are read before.
    XID ids[MAXSCREENS];
    for (int j = 0; j < PanoramiXNumScreens; j++)
        ids[j] = pict->info[j].id;
    int j;
    FOR_NSCREENS_BACKWARD(j)
    {
        stuff->picture = ids[j];
        if (int rc = Saved(client))
            return rc;
    }
    return Success;
}

// ---- drawing -------------------------------------------------------------------------------

int PanoramiXRenderComposite(ClientPtr client)
{
    if (!AtLeast(client, sizeof(xRenderCompositeReq)))
        return BadLength;
    auto *stuff = static_cast<xRenderCompositeReq *>(client->requestBuffer);
    PanoramiXRes *src, *msk = nullptr, *dst;
    if (int rc = LookupPicture(client, stuff->src, ACCESS_READ, &src))
        return rc;
    if (stuff->mask)
        if (int rc = LookupPicture(client, stuff->mask, ACCESS_READ, &msk))
            return rc;
    if (int rc = LookupPicture(client, stuff->dst, ACCESS_WRITE, &dst))
        return rc;
    const xRenderCompositeReq orig = *stuff;
    int j;
    FOR_NSCREENS_FORWARD(j)
    {
        stuff->src = src->info[j].id;
        if (IsRoot(src)) {
            stuff->xSrc = (INT16)(orig.xSrc - OriginX(j));
            stuff->ySrc = (INT16)(orig.ySrc - OriginY(j));
        }
        if (msk) {
            stuff->mask = msk->info[j].id;
            if (IsRoot(msk)) {
                stuff->xMask = (INT16)(orig.xMask - OriginX(j));
                stuff->yMask = (INT16)(orig.yMask - OriginY(j));
            }
        }
        stuff->dst = dst->info[j].id;
        if (IsRoot(dst)) {
            stuff->xDst = (INT16)(orig.xDst - OriginX(j));
            stuff->yDst = (INT16)(orig.yDst - OriginY(j));
        }
        if (int rc = Saved(client))
            return rc;
    }
    return Success;
}

int PanoramiXRenderCompositeGlyphs(ClientPtr client)
{
    if (!AtLeast(client, sizeof(xRenderCompositeGlyphsReq)))
        return BadLength;
    auto *stuff = static_cast<xRenderCompositeGlyphsReq *>(client->requestBuffer);
    PanoramiXRes *src, *dst;
    if (int rc = LookupPicture(client, stuff->src, ACCESS_READ, &src))
        return rc;
    if (int rc = LookupPicture(client, stuff->dst, ACCESS_WRITE, &dst))
        return rc;
    // Without one element header there is nothing to draw.
    if (((uint64_t)client->req_len << 2) < sizeof(xRenderCompositeGlyphsReq) + sizeof(xGlyphElt))
        return Success;
    auto *elt = reinterpret_cast<xGlyphElt *>(stuff + 1);
    const INT16 xSrc = stuff->xSrc, ySrc = stuff->ySrc;
    const INT16 dx = elt->deltax, dy = elt->deltay;
    int j;
    FOR_NSCREENS_FORWARD(j)
    {
        stuff->src = src->info[j].id;
        if (IsRoot(src)) {
            stuff->xSrc = (INT16)(xSrc - OriginX(j));
            stuff->ySrc = (INT16)(ySrc - OriginY(j));
        }
        stuff->dst = dst->info[j].id;
        if (IsRoot(dst)) {
            // The pen starts at the first element's move.
            elt->deltax = (INT16)(dx - OriginX(j));
            elt->deltay = (INT16)(dy - OriginY(j));
        }
        if (int rc = Saved(client))
            return rc;
    }
    return Success;
}

// How the shapes after a drawing request's head move into screen j: the
// fixed-point words (x, y alternating from `first`) or the rectangles.
enum class Shapes {
    Rectangles,
    Trapezoids,
    Points,
    Traps
};

void MoveShapes(ClientPtr client, size_t head, size_t bytes, Shapes kind, int ox, int oy)
{
    const INT32 fx = ox * 65536, fy = oy * 65536;
    switch (kind) {
    case Shapes::Rectangles:
        for (size_t off = head; off + 8 <= head + bytes; off += 8) {
            S16(client, off) = (INT16)(S16(client, off) - ox);
            S16(client, off + 2) = (INT16)(S16(client, off + 2) - oy);
        }
        break;
    case Shapes::Trapezoids:
        // top, bottom, then the two edges' four points
        for (size_t off = head; off + sizeof(xTrapezoid) <= head + bytes;
             off += sizeof(xTrapezoid)) {
            S32(client, off) -= fy;
            S32(client, off + 4) -= fy;
            for (size_t p = off + 8; p < off + sizeof(xTrapezoid); p += 8) {
                S32(client, p) -= fx;
                S32(client, p + 4) -= fy;
            }
        }
        break;
    case Shapes::Points:
        for (size_t off = head; off + 8 <= head + bytes; off += 8) {
            S32(client, off) -= fx;
            S32(client, off + 4) -= fy;
        }
        break;
    case Shapes::Traps:
        break;
    }
}

// FillRectangles, Trapezoids, Triangles, TriStrip, TriFan and AddTraps:
// the shapes are kept once and put back for every screen after the first.
// srcOff: the source picture's offset (0: none); dstOff: the destination's.
template <class T, size_t srcOff, size_t dstOff, Shapes kind>
int PanoramiXRenderShapes(ClientPtr client)
{
    if (!AtLeast(client, sizeof(T)))
        return BadLength;
    PanoramiXRes *src = nullptr, *dst;
    if (srcOff)
        if (int rc = LookupPicture(client, U32(client, srcOff), ACCESS_READ, &src))
            return rc;
    if (int rc = LookupPicture(client, U32(client, dstOff), ACCESS_WRITE, &dst))
        return rc;
    const size_t bytes = ((size_t)client->req_len << 2) - sizeof(T);
    if (bytes == 0)
        return Success;
    void *copy = malloc(bytes);
    if (!copy)
        return Success;
    memcpy(copy, Buf(client) + sizeof(T), bytes);
    INT16 xOff = 0, yOff = 0;
    if constexpr (kind == Shapes::Traps) {
        auto *stuff = static_cast<xRenderAddTrapsReq *>(client->requestBuffer);
        xOff = stuff->xOff;
        yOff = stuff->yOff;
    }
    int result = Success;
    int j;
    FOR_NSCREENS_FORWARD(j)
    {
        if (j > 0)
            memcpy(Buf(client) + sizeof(T), copy, bytes);
        if (src)
            U32(client, srcOff) = src->info[j].id;
        U32(client, dstOff) = dst->info[j].id;
        if (IsRoot(dst)) {
            if constexpr (kind == Shapes::Traps) {
                auto *stuff = static_cast<xRenderAddTrapsReq *>(client->requestBuffer);
                stuff->xOff = (INT16)(xOff + OriginX(j));
                stuff->yOff = (INT16)(yOff + OriginY(j));
            } else if (OriginX(j) || OriginY(j)) {
                MoveShapes(client, sizeof(T), bytes, kind, OriginX(j), OriginY(j));
            }
        }
        result = Saved(client);
        if (result != Success)
            break;
    }
    free(copy);
    return result;
}

}  // namespace

void PanoramiXRenderInit(void)
{
    XRT_PICTURE = CreateNewResourceType(XineramaDeleteResource, "XineramaPicture");
    if (XRT_PICTURE && RenderErrBase)
        SetResourceTypeErrorValue(XRT_PICTURE, RenderErrBase + BadPicture);
    memcpy(PanoramiXSaveRenderVector, ProcRenderVector, sizeof(PanoramiXSaveRenderVector));
    RenderProc *v = ProcRenderVector;
    v[X_RenderCreatePicture] = PanoramiXRenderCreatePicture;
    v[X_RenderChangePicture] = PanoramiXRenderChange<xRenderChangePictureReq>;
    v[X_RenderSetPictureClipRectangles] = PanoramiXRenderChange<xRenderSetPictureClipRectanglesReq>;
    v[X_RenderSetPictureTransform] = PanoramiXRenderChange<xRenderSetPictureTransformReq>;
    v[X_RenderSetPictureFilter] = PanoramiXRenderChange<xRenderSetPictureFilterReq>;
    v[X_RenderFreePicture] = PanoramiXRenderFreePicture;
    v[X_RenderComposite] = PanoramiXRenderComposite;
    v[X_RenderCompositeGlyphs8] = PanoramiXRenderCompositeGlyphs;
    v[X_RenderCompositeGlyphs16] = PanoramiXRenderCompositeGlyphs;
    v[X_RenderCompositeGlyphs32] = PanoramiXRenderCompositeGlyphs;
    v[X_RenderFillRectangles] =
        PanoramiXRenderShapes<xRenderFillRectanglesReq, 0, offsetof(xRenderFillRectanglesReq, dst),
                              Shapes::Rectangles>;
    v[X_RenderTrapezoids] =
        PanoramiXRenderShapes<xRenderTrapezoidsReq, offsetof(xRenderTrapezoidsReq, src),
                              offsetof(xRenderTrapezoidsReq, dst), Shapes::Trapezoids>;
    v[X_RenderTriangles] =
        PanoramiXRenderShapes<xRenderTrianglesReq, offsetof(xRenderTrianglesReq, src),
                              offsetof(xRenderTrianglesReq, dst), Shapes::Points>;
    v[X_RenderTriStrip] =
        PanoramiXRenderShapes<xRenderTriStripReq, offsetof(xRenderTriStripReq, src),
                              offsetof(xRenderTriStripReq, dst), Shapes::Points>;
    v[X_RenderTriFan] = PanoramiXRenderShapes<xRenderTriFanReq, offsetof(xRenderTriFanReq, src),
                                              offsetof(xRenderTriFanReq, dst), Shapes::Points>;
    v[X_RenderAddTraps] =
        PanoramiXRenderShapes<xRenderAddTrapsReq, 0, offsetof(xRenderAddTrapsReq, picture),
                              Shapes::Traps>;
    v[X_RenderCreateSolidFill] = PanoramiXRenderCreateSource<xRenderCreateSolidFillReq>;
    v[X_RenderCreateLinearGradient] = PanoramiXRenderCreateSource<xRenderCreateLinearGradientReq>;
    v[X_RenderCreateRadialGradient] = PanoramiXRenderCreateSource<xRenderCreateRadialGradientReq>;
    v[X_RenderCreateConicalGradient] = PanoramiXRenderCreateSource<xRenderCreateConicalGradientReq>;
}

void PanoramiXRenderReset(void)
{
    memcpy(ProcRenderVector, PanoramiXSaveRenderVector, sizeof(PanoramiXSaveRenderVector));
    RenderErrBase = 0;
}
