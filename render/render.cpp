// RENDER: registration, the version each client announced, the queries,
// the picture and drawing requests, and the swapped form of every request.
#include <algorithm>
#include <bit>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

#include "byteorder.h"
#include "callback.h"
#include "dixrequest.h"
#include "extension.h"
#include "extinit.h"
#include "mi/mifillcost.h"
#include "opaque.h"
#include "panoramiX.h"
#include "renderproc.h"
#include "swapreq.h"
#include "xace.h"

int RenderErrBase;

namespace {

// The version a client last announced in QueryVersion; 0.0 until then.
struct RenderClientRec {
    int major_version;
    int minor_version;
};

DevPrivateKeyRec RenderClientPrivateKeyRec;

RenderClientRec *GetRenderClient(ClientPtr client)
{
    return static_cast<RenderClientRec *>(
        dixLookupPrivate(&client->devPrivates, &RenderClientPrivateKeyRec));
}

constexpr CARD32 kServerMajor = RENDER_MAJOR;
constexpr CARD32 kServerMinor = RENDER_MINOR;

}  // namespace

// ---- lookups -------------------------------------------------------------------------------

int RenderLookupPicture(ClientPtr client, XID id, Mask access, PicturePtr *pPicture)
{
    void *value = nullptr;
    int rc = dixLookupResourceByType(&value, id, PictureType, client, access);
    client->errorValue = id;
    *pPicture = static_cast<PicturePtr>(value);
    return rc;
}

int RenderLookupFormat(ClientPtr client, XID id, PictFormatPtr *pFormat)
{
    void *value = nullptr;
    int rc = dixLookupResourceByType(&value, id, PictFormatType, client, ACCESS_READ);
    client->errorValue = id;
    *pFormat = static_cast<PictFormatPtr>(value);
    return rc;
}

// ---- queries -------------------------------------------------------------------------------

int ProcRenderQueryVersion(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRenderQueryVersionReq>(client);
    if (!stuff)
        return BadLength;
    RenderClientRec *priv = GetRenderClient(client);
    priv->major_version = (int)stuff->majorVersion;
    priv->minor_version = (int)stuff->minorVersion;

    xRenderQueryVersionReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = SwapIf16(client->swapped, (CARD16)client->sequence);
    // Wraps like the packed version it stands for: 4294967.296 counts as 0.
    const bool older = (CARD32)(stuff->majorVersion * 1000u + stuff->minorVersion) <
                       kServerMajor * 1000u + kServerMinor;
    rep.majorVersion = SwapIf32(client->swapped, older ? stuff->majorVersion : kServerMajor);
    rep.minorVersion = SwapIf32(client->swapped, older ? stuff->minorVersion : kServerMinor);
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

namespace {

// A reply body of a size known in advance, filled in order with numbers in
// the client's byte order; the bytes not written stay 0 (the padding), and
// nothing is written past the size.
class ReplyBody {
  public:
    ReplyBody(bool swap, size_t size)
        : swap_(swap), data_(static_cast<uint8_t *>(calloc(1, size ? size : 1))), size_(size)
    {}
    ~ReplyBody() { free(data_); }
    ReplyBody(const ReplyBody &) = delete;
    ReplyBody &operator=(const ReplyBody &) = delete;

    bool ok() const { return data_ != nullptr; }
    size_t size() const { return size_; }
    const uint8_t *data() const { return data_; }

    void u8(uint8_t v) { put(&v, 1); }
    void u16(uint16_t v)
    {
        v = SwapIf16(swap_, v);
        put(&v, 2);
    }
    void u32(uint32_t v)
    {
        v = SwapIf32(swap_, v);
        put(&v, 4);
    }
    void put(const void *p, size_t n)
    {
        if (data_ && used_ + n <= size_)
            memcpy(data_ + used_, p, n);
        used_ += n;
    }

  private:
    bool swap_;
    uint8_t *data_;
    size_t size_;
    size_t used_ = 0;
};

VisualPtr FindVisual(ScreenPtr pScreen, VisualID vid)
{
    for (int v = 0; v < pScreen->numVisuals; v++)
        if (pScreen->visuals[v].vid == vid)
            return &pScreen->visuals[v];
    return nullptr;
}

// The format that a depth's visual is offered through, or null.
PictFormatPtr VisualFormat(ScreenPtr pScreen, const DepthRec &depth, VisualID vid)
{
    VisualPtr pVisual = FindVisual(pScreen, vid);
    return pVisual ? PictureMatchVisual(pScreen, depth.depth, pVisual) : nullptr;
}

// Screens a client sees: one logical screen under XINERAMA.
int ReportedScreens()
{
    if (!noPanoramiXExtension && ConnectionInfo)
        return reinterpret_cast<xConnSetup *>(ConnectionInfo)->numRoots;
    return screenInfo.numScreens;
}

}  // namespace

int ProcRenderQueryPictFormats(ClientPtr client)
{
    if (!RequestSizeMatch<xRenderQueryPictFormatsReq>(client))
        return BadLength;
    const int nscreens = std::min(ReportedScreens(), screenInfo.numScreens);
    const RenderClientRec *priv = GetRenderClient(client);
    const bool withSubpixel = !(priv->major_version == 0 && (CARD32)priv->minor_version < 6);

    CARD32 nformats = 0, ndepths = 0, nvisuals = 0;
    for (int s = 0; s < nscreens; s++) {
        ScreenPtr pScreen = screenInfo.screens[s];
        if (PictureScreenPtr ps = GetPictureScreenIfSet(pScreen))
            nformats += ps->nformats;
        ndepths += pScreen->numDepths;
        for (int d = 0; d < pScreen->numDepths; d++) {
            const DepthRec &depth = pScreen->allowedDepths[d];
            for (int v = 0; v < depth.numVids; v++)
                if (VisualFormat(pScreen, depth, depth.vids[v]))
                    nvisuals++;
        }
    }
    const CARD32 nsubpixel = withSubpixel ? nscreens : 0;

    ReplyBody body(client->swapped != 0, 28 * (size_t)nformats + 8 * (size_t)nscreens +
                                             8 * (size_t)ndepths + 8 * (size_t)nvisuals +
                                             4 * (size_t)nsubpixel);
    if (!body.ok())
        return BadAlloc;
    for (int s = 0; s < nscreens; s++) {
        PictureScreenPtr ps = GetPictureScreenIfSet(screenInfo.screens[s]);
        for (int n = 0; ps && n < ps->nformats; n++) {
            const PictFormatRec &f = ps->formats[n];
            body.u32(f.id);
            body.u8(f.type);
            body.u8(f.depth);
            body.u16(0);
            for (CARD16 c : {f.direct.red, f.direct.redMask, f.direct.green, f.direct.greenMask,
                             f.direct.blue, f.direct.blueMask, f.direct.alpha, f.direct.alphaMask})
                body.u16(c);
            const bool cmap = f.type == PictTypeIndexed && f.index.pColormap;
            body.u32(cmap ? f.index.pColormap->mid : 0);
        }
    }
    for (int s = 0; s < nscreens; s++) {
        ScreenPtr pScreen = screenInfo.screens[s];
        PictureScreenPtr ps = GetPictureScreenIfSet(pScreen);
        body.u32((CARD32)pScreen->numDepths);
        body.u32(ps && ps->fallback ? ps->fallback->id : 0);
        for (int d = 0; d < pScreen->numDepths; d++) {
            const DepthRec &depth = pScreen->allowedDepths[d];
            CARD16 matching = 0;
            for (int v = 0; v < depth.numVids; v++)
                if (VisualFormat(pScreen, depth, depth.vids[v]))
                    matching++;
            body.u8(depth.depth);
            body.u8(0);
            body.u16(matching);
            body.u32(0);
            for (int v = 0; v < depth.numVids; v++)
                if (PictFormatPtr f = VisualFormat(pScreen, depth, depth.vids[v])) {
                    body.u32(depth.vids[v]);
                    body.u32(f->id);
                }
        }
    }
    for (CARD32 s = 0; s < nsubpixel; s++) {
        PictureScreenPtr ps = GetPictureScreenIfSet(screenInfo.screens[s]);
        body.u32(ps ? (CARD32)ps->subpixel : SubPixelUnknown);
    }

    xRenderQueryPictFormatsReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = SwapIf16(client->swapped, (CARD16)client->sequence);
    rep.length = SwapIf32(client->swapped, (CARD32)(body.size() / 4));
    rep.numFormats = SwapIf32(client->swapped, nformats);
    rep.numScreens = SwapIf32(client->swapped, (CARD32)nscreens);
    rep.numDepths = SwapIf32(client->swapped, ndepths);
    rep.numVisuals = SwapIf32(client->swapped, nvisuals);
    rep.numSubpixel = SwapIf32(client->swapped, nsubpixel);
    WriteToClient(client, sizeof(rep), &rep);
    WriteToClient(client, (int)body.size(), body.data());
    return Success;
}

int ProcRenderQueryPictIndexValues(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRenderQueryPictIndexValuesReq>(client);
    if (!stuff)
        return BadLength;
    PictFormatPtr pFormat;
    if (int rc = RenderLookupFormat(client, stuff->format, &pFormat))
        return rc;
    if (pFormat->type != PictTypeIndexed) {
        client->errorValue = stuff->format;
        return BadMatch;
    }
    const int n = pFormat->index.nvalues;
    ReplyBody body(client->swapped != 0, 12 * (size_t)n);
    if (!body.ok())
        return BadAlloc;
    for (int i = 0; i < n; i++) {
        const xIndexValue &v = pFormat->index.pValues[i];
        body.u32(v.pixel);
        body.u16(v.red);
        body.u16(v.green);
        body.u16(v.blue);
        body.u16(v.alpha);
    }
    xRenderQueryPictIndexValuesReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = SwapIf16(client->swapped, (CARD16)client->sequence);
    rep.length = SwapIf32(client->swapped, (CARD32)(3 * n));
    rep.numIndexValues = SwapIf32(client->swapped, (CARD32)n);
    WriteToClient(client, sizeof(rep), &rep);
    WriteToClient(client, (int)body.size(), body.data());
    return Success;
}

int ProcRenderQueryFilters(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRenderQueryFiltersReq>(client);
    if (!stuff)
        return BadLength;
    DrawablePtr pDrawable;
    if (int rc = dixLookupDrawable(&pDrawable, stuff->drawable, client, 0, ACCESS_GET_ATTR))
        return rc;
    PictureScreenPtr ps = GetPictureScreenIfSet(pDrawable->pScreen);
    const int nfilters = ps ? ps->nfilters : 0;
    const int naliases = ps ? ps->nfilterAliases : 0;
    const int n = nfilters + naliases;

    auto nameOf = [&](int i) {
        return i < nfilters ? ps->filters[i].name : ps->filterAliases[i - nfilters].alias;
    };
    auto lengthOf = [&](int i) { return std::min<size_t>(strlen(nameOf(i)), 255); };
    size_t nameBytes = 0;
    for (int i = 0; i < n; i++)
        nameBytes += 1 + lengthOf(i);
    ReplyBody body(client->swapped != 0, 2 * (size_t)(n + n % 2) + pad_to_int32(nameBytes));
    if (!body.ok())
        return BadAlloc;
    // Each alias's value: the index of the filter it names, or past the
    // filters the index of the alias it names, or -1.
    for (int i = 0; i < nfilters; i++)
        body.u16((uint16_t)-1);
    for (int i = 0; i < naliases; i++) {
        const int target = ps->filterAliases[i].filter_id;
        int value = -1;
        for (int j = 0; j < nfilters && value < 0; j++)
            if (ps->filters[j].id == target)
                value = j;
        for (int j = 0; j < naliases && value < 0; j++)
            if (ps->filterAliases[j].alias_id == target)
                value = nfilters + j;
        body.u16((uint16_t)value);
    }
    if (n % 2)
        body.u16(0);
    // Names, each a length byte and its bytes: the filters, then the aliases.
    for (int i = 0; i < n; i++) {
        body.u8((uint8_t)lengthOf(i));
        body.put(nameOf(i), lengthOf(i));
    }

    xRenderQueryFiltersReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = SwapIf16(client->swapped, (CARD16)client->sequence);
    rep.length = SwapIf32(client->swapped, (CARD32)(body.size() / 4));
    rep.numAliases = SwapIf32(client->swapped, (CARD32)n);
    rep.numFilters = SwapIf32(client->swapped, (CARD32)n);
    WriteToClient(client, sizeof(rep), &rep);
    WriteToClient(client, (int)body.size(), body.data());
    return Success;
}

// ---- pictures and drawing ------------------------------------------------------------------

namespace {

// A check that ends the request: status with value in errorValue.
int Require(ClientPtr client, bool ok, XID value, int status)
{
    if (ok)
        return Success;
    client->errorValue = value;
    return status;
}

bool ValidOperator(CARD8 op)
{
    return op <= PictOpSaturate || (op >= PictOpDisjointMinimum && op <= PictOpDisjointMaximum) ||
           (op >= PictOpConjointMinimum && op <= PictOpConjointMaximum) ||
           (op >= PictOpBlendMinimum && op <= PictOpBlendMaximum);
}

int RequireOperator(ClientPtr client, CARD8 op)
{
    return Require(client, ValidOperator(op), op, BadValue);
}

int RequireNewId(ClientPtr client, XID id)
{
    return Require(client, LegalNewID(id, client), id, BadIDChoice);
}

// The picture as a drawing destination: it must have a drawable.
int LookupDrawnPicture(ClientPtr client, XID id, Mask access, PicturePtr *pPicture)
{
    if (int rc = RenderLookupPicture(client, id, access, pPicture))
        return rc;
    return (*pPicture)->pDrawable ? Success : BadDrawable;
}

// A source or mask whose drawable lies on another screen than the
// destination's.
bool OtherScreen(PicturePtr p, PicturePtr pDst)
{
    return p && p->pDrawable && p->pDrawable->pScreen != pDst->pDrawable->pScreen;
}

// Bytes of the request after its head T.
uint64_t Remaining(ClientPtr client, size_t head)
{
    return ((uint64_t)client->req_len << 2) - head;
}

template <class T>
auto *After(T *stuff)
{
    return reinterpret_cast<uint8_t *>(stuff + 1);
}

// The resource of a new source picture, after the access hook agreed.
int AddSourcePicture(ClientPtr client, XID id, PicturePtr pPicture, int error)
{
    if (!pPicture)
        return error;
    int rc = XaceHook(XACE_HOOK_RESOURCE_ACCESS, client, id, PictureType, (void *)pPicture, RT_NONE,
                      (void *)nullptr, ACCESS_CREATE);
    if (rc != Success) {
        FreePicture(pPicture, 0);
        return rc;
    }
    return AddResource(id, PictureType, pPicture) ? Success : BadAlloc;
}

}  // namespace

int ProcRenderCreatePicture(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRenderCreatePictureReq>(client);
    if (!stuff)
        return BadLength;
    if (int rc = RequireNewId(client, stuff->pid))
        return rc;
    DrawablePtr pDrawable;
    if (int rc =
            dixLookupDrawable(&pDrawable, stuff->drawable, client, 0, ACCESS_READ | ACCESS_ADD))
        return rc;
    PictFormatPtr pFormat;
    if (int rc = RenderLookupFormat(client, stuff->format, &pFormat))
        return rc;
    if (pFormat->depth != pDrawable->depth)
        return BadMatch;
    if (client->req_len != bytes_to_int32(sizeof(*stuff)) + std::popcount(stuff->mask))
        return BadLength;
    int error = Success;
    PicturePtr pPicture = CreatePicture(stuff->pid, pDrawable, pFormat, stuff->mask,
                                        reinterpret_cast<XID *>(After(stuff)), client, &error);
    if (!pPicture)
        return error;
    return AddResource(stuff->pid, PictureType, pPicture) ? Success : BadAlloc;
}

int ProcRenderChangePicture(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRenderChangePictureReq>(client);
    if (!stuff)
        return BadLength;
    PicturePtr pPicture;
    if (int rc = RenderLookupPicture(client, stuff->picture, ACCESS_SET_ATTR, &pPicture))
        return rc;
    if (client->req_len != bytes_to_int32(sizeof(*stuff)) + std::popcount(stuff->mask))
        return BadLength;
    return ChangePicture(pPicture, stuff->mask, reinterpret_cast<XID *>(After(stuff)), nullptr,
                         client);
}

int ProcRenderSetPictureClipRectangles(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRenderSetPictureClipRectanglesReq>(client);
    if (!stuff)
        return BadLength;
    PicturePtr pPicture;
    if (int rc = LookupDrawnPicture(client, stuff->picture, ACCESS_SET_ATTR, &pPicture))
        return rc;
    const uint64_t bytes = Remaining(client, sizeof(*stuff));
    if (bytes % sizeof(xRectangle))
        return BadLength;
    return SetPictureClipRects(pPicture, stuff->xOrigin, stuff->yOrigin,
                               (int)(bytes / sizeof(xRectangle)),
                               reinterpret_cast<xRectangle *>(After(stuff)));
}

int ProcRenderFreePicture(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRenderFreePictureReq>(client);
    if (!stuff)
        return BadLength;
    PicturePtr pPicture;
    if (int rc = RenderLookupPicture(client, stuff->picture, ACCESS_DESTROY, &pPicture))
        return rc;
    FreeResource(stuff->picture, RT_NONE);
    return Success;
}

std::optional<MiFillBox> PictureClipBox(PicturePtr pDst)
{
    ValidatePicture(pDst);
    if (!pDst->pCompositeClip)
        return std::nullopt;
    const BoxRec &e = *RegionExtents(pDst->pCompositeClip);
    const int dx = pDst->pDrawable->x, dy = pDst->pDrawable->y;
    return MiFillBox{e.x1 - dx, e.y1 - dy, e.x2 - dx, e.y2 - dy};
}

int ProcRenderComposite(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRenderCompositeReq>(client);
    if (!stuff)
        return BadLength;
    if (int rc = RequireOperator(client, stuff->op))
        return rc;
    PicturePtr pDst, pSrc, pMask = nullptr;
    if (int rc = LookupDrawnPicture(client, stuff->dst, ACCESS_WRITE, &pDst))
        return rc;
    if (int rc = RenderLookupPicture(client, stuff->src, ACCESS_READ, &pSrc))
        return rc;
    if (stuff->mask)
        if (int rc = RenderLookupPicture(client, stuff->mask, ACCESS_READ, &pMask))
            return rc;
    if (OtherScreen(pSrc, pDst) || OtherScreen(pMask, pDst))
        return BadMatch;
    // A convolution reads its kernel's size of pixels for each pixel drawn:
    // a whole destination through a large kernel is refused.
    const uint64_t taps = PictureSourceTaps(pSrc) + (pMask ? PictureSourceTaps(pMask) : 0);
    if (taps > 2)
        if (const auto clip = PictureClipBox(pDst)) {
            uint64_t area = 0;
            miAddClippedArea(area, *clip, stuff->xDst, stuff->yDst,
                             (int64_t)stuff->xDst + stuff->width,
                             (int64_t)stuff->yDst + stuff->height);
            if (!miFillAreaWithin(*clip, area * taps))
                return BadAlloc;
        }
    CompositePicture(stuff->op, pSrc, pMask, pDst, stuff->xSrc, stuff->ySrc, stuff->xMask,
                     stuff->yMask, stuff->xDst, stuff->yDst, stuff->width, stuff->height);
    return Success;
}

namespace {

// The shape requests' common head (Trapezoids, Triangles, TriStrip, TriFan)
// checked in order; the number of whole shapes of `size` bytes after it.
int CheckShapes(ClientPtr client, size_t size, PicturePtr *pSrc, PicturePtr *pDst,
                PictFormatPtr *pFormat, int *count)
{
    auto *stuff = RequestAtLeastSize<xRenderTrapezoidsReq>(client);
    if (!stuff)
        return BadLength;
    if (int rc = RequireOperator(client, stuff->op))
        return rc;
    if (int rc = RenderLookupPicture(client, stuff->src, ACCESS_READ, pSrc))
        return rc;
    if (int rc = LookupDrawnPicture(client, stuff->dst, ACCESS_WRITE, pDst))
        return rc;
    if (OtherScreen(*pSrc, *pDst))
        return BadMatch;
    *pFormat = nullptr;
    if (stuff->maskFormat)
        if (int rc = RenderLookupFormat(client, stuff->maskFormat, pFormat))
            return rc;
    const uint64_t bytes = Remaining(client, sizeof(*stuff));
    if (bytes % size)
        return BadLength;
    *count = (int)(bytes / size);
    return Success;
}

// Pixel bounds of shapes given in 16.16 fixed point: each shape is
// rasterised and composited over about its bounding box, so n shapes that
// overlap cost n times the destination. The sums below bound that work.
struct FixedBounds {
    double x1 = 1e300, y1 = 1e300, x2 = -1e300, y2 = -1e300;
    void add(double x, double y)
    {
        x1 = std::min(x1, x);
        x2 = std::max(x2, x);
        y1 = std::min(y1, y);
        y2 = std::max(y2, y);
    }
    void addFixed(xFixed x, xFixed y) { add(x / 65536.0, y / 65536.0); }
    void addTo(uint64_t &total, const MiFillBox &clip) const
    {
        if (x1 > x2 || y1 > y2)
            return;
        auto lo = [](double v) { return (int64_t)std::floor(std::clamp(v, -1e12, 1e12)); };
        auto hi = [](double v) { return (int64_t)std::ceil(std::clamp(v, -1e12, 1e12)); };
        miAddClippedArea(total, clip, lo(x1), lo(y1), hi(x2) + 1, hi(y2) + 1);
    }
};

// x of the line through a and b on row y (the line is extended past its
// points, as a trapezoid's edge is); a's x for a horizontal line.
double LineX(const xPointFixed &a, const xPointFixed &b, xFixed y)
{
    if (a.y == b.y)
        return a.x / 65536.0;
    return (a.x + ((double)y - a.y) * ((double)b.x - a.x) / ((double)b.y - a.y)) / 65536.0;
}

uint64_t ShapesArea(const MiFillBox &clip, int n, const xTrapezoid *t, bool)
{
    uint64_t total = 0;
    for (int i = 0; i < n; i++) {
        if (t[i].top >= t[i].bottom)
            continue;
        FixedBounds b;
        for (xFixed y : {t[i].top, t[i].bottom}) {
            b.add(LineX(t[i].left.p1, t[i].left.p2, y), y / 65536.0);
            b.add(LineX(t[i].right.p1, t[i].right.p2, y), y / 65536.0);
        }
        b.addTo(total, clip);
    }
    return total;
}

uint64_t ShapesArea(const MiFillBox &clip, int n, const xTriangle *t, bool)
{
    uint64_t total = 0;
    for (int i = 0; i < n; i++) {
        FixedBounds b;
        b.addFixed(t[i].p1.x, t[i].p1.y);
        b.addFixed(t[i].p2.x, t[i].p2.y);
        b.addFixed(t[i].p3.x, t[i].p3.y);
        b.addTo(total, clip);
    }
    return total;
}

// A strip's triangles are points (i, i + 1, i + 2), a fan's (0, i + 1, i + 2).
uint64_t ShapesArea(const MiFillBox &clip, int n, const xPointFixed *p, bool fan)
{
    uint64_t total = 0;
    for (int i = 0; i + 2 < n; i++) {
        FixedBounds b;
        const xPointFixed &first = fan ? p[0] : p[i];
        b.addFixed(first.x, first.y);
        b.addFixed(p[i + 1].x, p[i + 1].y);
        b.addFixed(p[i + 2].x, p[i + 2].y);
        b.addTo(total, clip);
    }
    return total;
}

// How many composites a request of n shapes makes without a mask format:
// one for each trapezoid or triangle, and for each triangle of a strip or fan.
template <class Shape>
int ShapeComposites(int n)
{
    if constexpr (std::is_same_v<Shape, xPointFixed>)
        return n - 2;
    return n;
}

template <class Shape, size_t size, int minimum,
          void (*draw)(CARD8, PicturePtr, PicturePtr, PictFormatPtr, INT16, INT16, int, Shape *)>
int DrawShapes(ClientPtr client)
{
    PicturePtr pSrc, pDst;
    PictFormatPtr pFormat;
    int n = 0;
    if (int rc = CheckShapes(client, size, &pSrc, &pDst, &pFormat, &n))
        return rc;
    auto *stuff = static_cast<xRenderTrapezoidsReq *>(client->requestBuffer);
    if (n < minimum)
        return Success;
    auto *shapes = reinterpret_cast<Shape *>(After(stuff));
    // Every shape is rasterised and blended over its own area: the total
    // is bounded by the destination, as for FillRectangles.
    bool fan = false;
    if constexpr (std::is_same_v<Shape, xPointFixed>)
        fan = draw == CompositeTriFan;
    if (const auto clip = PictureClipBox(pDst)) {
        uint64_t area = ShapesArea(*clip, n, shapes, fan);
        // Other operators change the destination where the mask is zero
        // too: each shape is composited over the whole clip, or all of them
        // once through a mask format.
        if (!ZeroSourceKeepsDestination(stuff->op)) {
            uint64_t composites = pFormat ? 1 : (uint64_t)ShapeComposites<Shape>(n);
            area += composites * clip->area();
        }
        if (!miFillAreaWithin(*clip, area * PictureSourceTaps(pSrc)))
            return BadAlloc;
    }
    draw(stuff->op, pSrc, pDst, pFormat, stuff->xSrc, stuff->ySrc, n, shapes);
    return Success;
}

}  // namespace

int ProcRenderTrapezoids(ClientPtr client)
{
    return DrawShapes<xTrapezoid, sizeof(xTrapezoid), 1, CompositeTrapezoids>(client);
}

int ProcRenderTriangles(ClientPtr client)
{
    return DrawShapes<xTriangle, sizeof(xTriangle), 1, CompositeTriangles>(client);
}

int ProcRenderTriStrip(ClientPtr client)
{
    return DrawShapes<xPointFixed, sizeof(xPointFixed), 3, CompositeTriStrip>(client);
}

int ProcRenderTriFan(ClientPtr client)
{
    return DrawShapes<xPointFixed, sizeof(xPointFixed), 3, CompositeTriFan>(client);
}

int ProcRenderFillRectangles(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRenderFillRectanglesReq>(client);
    if (!stuff)
        return BadLength;
    if (int rc = RequireOperator(client, stuff->op))
        return rc;
    PicturePtr pDst;
    if (int rc = LookupDrawnPicture(client, stuff->dst, ACCESS_WRITE, &pDst))
        return rc;
    const uint64_t bytes = Remaining(client, sizeof(*stuff));
    if (bytes % sizeof(xRectangle))
        return BadLength;
    const int n = (int)(bytes / sizeof(xRectangle));
    auto *rects = reinterpret_cast<xRectangle *>(After(stuff));
    // Clear, Src and an opaque Over give one fill of the union however the
    // rectangles overlap. Any other operator blends every overlap, so the
    // total area it may cover is bounded by the destination.
    const bool once = stuff->op == PictOpClear || stuff->op == PictOpSrc ||
                      (stuff->op == PictOpOver && stuff->color.alpha == 0xffff);
    if (!once)
        if (const auto clip = PictureClipBox(pDst))
            if (!miFillAreaAllowed(*clip, n, rects))
                return BadAlloc;
    CompositeRects(stuff->op, pDst, &stuff->color, n, rects);
    return Success;
}

int ProcRenderAddTraps(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRenderAddTrapsReq>(client);
    if (!stuff)
        return BadLength;
    PicturePtr pPicture;
    if (int rc = LookupDrawnPicture(client, stuff->picture, ACCESS_WRITE, &pPicture))
        return rc;
    const uint64_t bytes = Remaining(client, sizeof(*stuff));
    if (bytes % sizeof(xTrap))
        return BadLength;
    const int n = (int)(bytes / sizeof(xTrap));
    if (!n)
        return Success;
    auto *traps = reinterpret_cast<xTrap *>(After(stuff));
    // Each trap is rasterised over its own area, offset by (xOff, yOff).
    if (const auto clip = PictureClipBox(pPicture)) {
        uint64_t total = 0;
        for (int i = 0; i < n; i++) {
            if (traps[i].top.y >= traps[i].bot.y)
                continue;
            FixedBounds b;
            b.addFixed(std::min(traps[i].top.l, traps[i].bot.l), traps[i].top.y);
            b.addFixed(std::max(traps[i].top.r, traps[i].bot.r), traps[i].bot.y);
            b.x1 += stuff->xOff;
            b.x2 += stuff->xOff;
            b.y1 += stuff->yOff;
            b.y2 += stuff->yOff;
            b.addTo(total, *clip);
        }
        if (!miFillAreaWithin(*clip, total))
            return BadAlloc;
    }
    AddTraps(pPicture, stuff->xOff, stuff->yOff, n, traps);
    return Success;
}

int ProcRenderSetPictureTransform(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRenderSetPictureTransformReq>(client);
    if (!stuff)
        return BadLength;
    PicturePtr pPicture;
    if (int rc = RenderLookupPicture(client, stuff->picture, ACCESS_SET_ATTR, &pPicture))
        return rc;
    PictTransform transform;
    PictTransform_from_xRenderTransform(&transform, &stuff->transform);
    return SetPictureTransform(pPicture, &transform);
}

int ProcRenderSetPictureFilter(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRenderSetPictureFilterReq>(client);
    if (!stuff)
        return BadLength;
    PicturePtr pPicture;
    if (int rc = RenderLookupPicture(client, stuff->picture, ACCESS_SET_ATTR, &pPicture))
        return rc;
    const uint64_t bytes = Remaining(client, sizeof(*stuff));
    const uint64_t padded = pad_to_int32(stuff->nbytes);
    if (padded > bytes)
        return BadLength;
    auto *name = reinterpret_cast<const char *>(After(stuff));
    auto *params = reinterpret_cast<xFixed *>(After(stuff) + padded);
    const int nparams = (int)((bytes - padded) / 4);
    const int rc = SetPictureFilter(pPicture, name, stuff->nbytes, params, nparams);
    if (rc == BadValue) {
        // The filter was found; the kernel size was out of range.
        CARD32 bad = 0;
        if (PictFilterPtr f = PictureFindFilter(pPicture->pDrawable ? pPicture->pDrawable->pScreen
                                                                    : screenInfo.screens[0],
                                                name, stuff->nbytes))
            CheckConvolutionSize(f, params, nparams, &bad);
        client->errorValue = bad;
    }
    return rc;
}

int ProcRenderCreateSolidFill(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRenderCreateSolidFillReq>(client);
    if (!stuff)
        return BadLength;
    if (int rc = RequireNewId(client, stuff->pid))
        return rc;
    int error = Success;
    PicturePtr pPicture = CreateSolidPicture(stuff->pid, &stuff->color, &error);
    return AddSourcePicture(client, stuff->pid, pPicture, error);
}

namespace {

// The most stops whose 12 bytes each still fit a 32-bit byte count.
constexpr CARD32 kMaxStops = UINT32_MAX / 12;

// The gradients: a new id, then nStops positions and their colours making
// up exactly the rest of the request; make() builds the picture from them.
template <class T, class Make>
int CreateGradient(ClientPtr client, bool capStops, Make make)
{
    auto *stuff = RequestAtLeastSize<T>(client);
    if (!stuff)
        return BadLength;
    if (int rc = RequireNewId(client, stuff->pid))
        return rc;
    if (capStops && stuff->nStops > kMaxStops)
        return BadLength;
    const uint64_t n = stuff->nStops;
    if (Remaining(client, sizeof(*stuff)) != n * (sizeof(xFixed) + sizeof(xRenderColor)))
        return BadLength;
    auto *stops = reinterpret_cast<xFixed *>(After(stuff));
    auto *colors = reinterpret_cast<xRenderColor *>(After(stuff) + n * sizeof(xFixed));
    int error = Success;
    PicturePtr pPicture = make(stuff, (int)n, stops, colors, &error);
    return AddSourcePicture(client, stuff->pid, pPicture, error);
}

}  // namespace

int ProcRenderCreateLinearGradient(ClientPtr client)
{
    return CreateGradient<xRenderCreateLinearGradientReq>(
        client, true, [](auto *req, int n, xFixed *stops, xRenderColor *colors, int *error) {
            return CreateLinearGradientPicture(req->pid, &req->p1, &req->p2, n, stops, colors,
                                               error);
        });
}

int ProcRenderCreateRadialGradient(ClientPtr client)
{
    return CreateGradient<xRenderCreateRadialGradientReq>(
        client, false, [](auto *req, int n, xFixed *stops, xRenderColor *colors, int *error) {
            return CreateRadialGradientPicture(req->pid, &req->inner, &req->outer,
                                               req->inner_radius, req->outer_radius, n, stops,
                                               colors, error);
        });
}

int ProcRenderCreateConicalGradient(ClientPtr client)
{
    return CreateGradient<xRenderCreateConicalGradientReq>(
        client, false, [](auto *req, int n, xFixed *stops, xRenderColor *colors, int *error) {
            return CreateConicalGradientPicture(req->pid, &req->center, req->angle, n, stops,
                                                colors, error);
        });
}

// Requests this server does not implement: answered without reading them.
int ProcRenderQueryDithers(ClientPtr) { return BadImplementation; }
int ProcRenderScale(ClientPtr) { return BadImplementation; }
int ProcRenderColorTrapezoids(ClientPtr) { return BadImplementation; }
int ProcRenderColorTriangles(ClientPtr) { return BadImplementation; }
int ProcRenderTransform(ClientPtr) { return BadImplementation; }
int ProcRenderAddGlyphsFromPicture(ClientPtr) { return BadImplementation; }

RenderProc ProcRenderVector[RenderNumberRequests] = {
    ProcRenderQueryVersion,
    ProcRenderQueryPictFormats,
    ProcRenderQueryPictIndexValues,
    ProcRenderQueryDithers,
    ProcRenderCreatePicture,
    ProcRenderChangePicture,
    ProcRenderSetPictureClipRectangles,
    ProcRenderFreePicture,
    ProcRenderComposite,
    ProcRenderScale,
    ProcRenderTrapezoids,
    ProcRenderTriangles,
    ProcRenderTriStrip,
    ProcRenderTriFan,
    ProcRenderColorTrapezoids,
    ProcRenderColorTriangles,
    ProcRenderTransform,
    ProcRenderCreateGlyphSet,
    ProcRenderReferenceGlyphSet,
    ProcRenderFreeGlyphSet,
    ProcRenderAddGlyphs,
    ProcRenderAddGlyphsFromPicture,
    ProcRenderFreeGlyphs,
    ProcRenderCompositeGlyphs,
    ProcRenderCompositeGlyphs,
    ProcRenderCompositeGlyphs,
    ProcRenderFillRectangles,
    ProcRenderCreateCursor,
    ProcRenderSetPictureTransform,
    ProcRenderQueryFilters,
    ProcRenderSetPictureFilter,
    ProcRenderCreateAnimCursor,
    ProcRenderAddTraps,
    ProcRenderCreateSolidFill,
    ProcRenderCreateLinearGradient,
    ProcRenderCreateRadialGradient,
    ProcRenderCreateConicalGradient,
};

// ---- swapped requests ----------------------------------------------------------------------

namespace {

inline void SwapField(CARD16 &v) { v = ByteSwap16(v); }
inline void SwapField(INT16 &v) { v = (INT16)ByteSwap16((CARD16)v); }
inline void SwapField(CARD32 &v) { v = ByteSwap32(v); }

int CallNative(ClientPtr client) { return ProcRenderVector[client->minorOp](client); }

void SwapTail32(ClientPtr client, size_t from)
{
    const size_t total = (size_t)client->req_len << 2;
    if (total > from)
        SwapLongs(reinterpret_cast<CARD32 *>(static_cast<uint8_t *>(client->requestBuffer) + from),
                  (total - from) / 4);
}

void SwapTail16(ClientPtr client, size_t from)
{
    const size_t total = (size_t)client->req_len << 2;
    if (total > from)
        SwapShorts(reinterpret_cast<short *>(static_cast<uint8_t *>(client->requestBuffer) + from),
                   (total - from) / 2);
}

// How a request's swapped form is checked and swapped: its length in words
// (exactly, or at least), the fields of its head, and the list after the
// head swapped as 32- or 16-bit words.
enum class Tail : uint8_t {
    Bare,
    Longs,
    Shorts
};
struct SwapRule {
    uint8_t words;
    bool exact;
    std::span<const WireField> fields;
    Tail tail;
};

#define F(T, m) WIRE_FIELD(T, m)
constexpr std::array<WireField, 0> kNone{};
constexpr WireField kQueryVersion[] = {F(xRenderQueryVersionReq, majorVersion),
                                       F(xRenderQueryVersionReq, minorVersion)};
constexpr WireField kQueryPictIndexValues[] = {F(xRenderQueryPictIndexValuesReq, format)};
constexpr WireField kCreatePicture[] = {
    F(xRenderCreatePictureReq, pid), F(xRenderCreatePictureReq, drawable),
    F(xRenderCreatePictureReq, format), F(xRenderCreatePictureReq, mask)};
constexpr WireField kChangePicture[] = {F(xRenderChangePictureReq, picture),
                                        F(xRenderChangePictureReq, mask)};
constexpr WireField kSetPictureClipRectangles[] = {F(xRenderSetPictureClipRectanglesReq, picture),
                                                   F(xRenderSetPictureClipRectanglesReq, xOrigin),
                                                   F(xRenderSetPictureClipRectanglesReq, yOrigin)};
constexpr WireField kFreePicture[] = {F(xRenderFreePictureReq, picture)};
constexpr WireField kComposite[] = {
    F(xRenderCompositeReq, src),   F(xRenderCompositeReq, mask),  F(xRenderCompositeReq, dst),
    F(xRenderCompositeReq, xSrc),  F(xRenderCompositeReq, ySrc),  F(xRenderCompositeReq, xMask),
    F(xRenderCompositeReq, yMask), F(xRenderCompositeReq, xDst),  F(xRenderCompositeReq, yDst),
    F(xRenderCompositeReq, width), F(xRenderCompositeReq, height)};
// Trapezoids, Triangles, TriStrip and TriFan share one head.
constexpr WireField kShapes[] = {F(xRenderTrapezoidsReq, src), F(xRenderTrapezoidsReq, dst),
                                 F(xRenderTrapezoidsReq, maskFormat), F(xRenderTrapezoidsReq, xSrc),
                                 F(xRenderTrapezoidsReq, ySrc)};
constexpr WireField kCreateGlyphSet[] = {F(xRenderCreateGlyphSetReq, gsid),
                                         F(xRenderCreateGlyphSetReq, format)};
constexpr WireField kReferenceGlyphSet[] = {F(xRenderReferenceGlyphSetReq, gsid),
                                            F(xRenderReferenceGlyphSetReq, existing)};
constexpr WireField kFreeGlyphSet[] = {F(xRenderFreeGlyphSetReq, glyphset)};
constexpr WireField kFreeGlyphs[] = {F(xRenderFreeGlyphsReq, glyphset)};
constexpr WireField kFillRectangles[] = {
    F(xRenderFillRectanglesReq, dst), F(xRenderFillRectanglesReq, color.red),
    F(xRenderFillRectanglesReq, color.green), F(xRenderFillRectanglesReq, color.blue),
    F(xRenderFillRectanglesReq, color.alpha)};
constexpr WireField kCreateCursor[] = {F(xRenderCreateCursorReq, cid),
                                       F(xRenderCreateCursorReq, src), F(xRenderCreateCursorReq, x),
                                       F(xRenderCreateCursorReq, y)};
constexpr WireField kSetPictureTransform[] = {F(xRenderSetPictureTransformReq, picture),
                                              F(xRenderSetPictureTransformReq, transform.matrix11),
                                              F(xRenderSetPictureTransformReq, transform.matrix12),
                                              F(xRenderSetPictureTransformReq, transform.matrix13),
                                              F(xRenderSetPictureTransformReq, transform.matrix21),
                                              F(xRenderSetPictureTransformReq, transform.matrix22),
                                              F(xRenderSetPictureTransformReq, transform.matrix23),
                                              F(xRenderSetPictureTransformReq, transform.matrix31),
                                              F(xRenderSetPictureTransformReq, transform.matrix32),
                                              F(xRenderSetPictureTransformReq, transform.matrix33)};
constexpr WireField kQueryFilters[] = {F(xRenderQueryFiltersReq, drawable)};
constexpr WireField kCreateAnimCursor[] = {F(xRenderCreateAnimCursorReq, cid)};
constexpr WireField kAddTraps[] = {F(xRenderAddTrapsReq, picture), F(xRenderAddTrapsReq, xOff),
                                   F(xRenderAddTrapsReq, yOff)};
constexpr WireField kCreateSolidFill[] = {
    F(xRenderCreateSolidFillReq, pid), F(xRenderCreateSolidFillReq, color.red),
    F(xRenderCreateSolidFillReq, color.green), F(xRenderCreateSolidFillReq, color.blue),
    F(xRenderCreateSolidFillReq, color.alpha)};
#undef F

// The plain swappers: length rule, head fields, trailing list.
int SwapByRule(ClientPtr client, const SwapRule &rule)
{
    const bool ok = rule.exact ? client->req_len == rule.words : client->req_len >= rule.words;
    if (!ok)
        return BadLength;
    SwapWireFields(client->requestBuffer, rule.fields);
    if (rule.tail == Tail::Longs)
        SwapTail32(client, (size_t)rule.words * 4);
    else if (rule.tail == Tail::Shorts)
        SwapTail16(client, (size_t)rule.words * 4);
    return CallNative(client);
}

template <uint8_t words, bool exact, const auto &fields, Tail tail = Tail::Bare>
int SProcRule(ClientPtr client)
{
    static constexpr SwapRule rule{words, exact, fields, tail};
    return SwapByRule(client, rule);
}

int SProcNotImplemented(ClientPtr) { return BadImplementation; }

// Scale: checked for its length before it is refused.
int SProcRenderScale(ClientPtr client)
{
    return client->req_len == bytes_to_int32(sizeof(xRenderScaleReq)) ? BadImplementation
                                                                      : BadLength;
}

uint8_t *RequestBytes(ClientPtr client) { return static_cast<uint8_t *>(client->requestBuffer); }

// The filter parameters run from the end of the padded name to the end of
// the request; a name that reaches past the end leaves none to swap (the
// handler then answers BadLength).
int SProcRenderSetPictureFilter(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRenderSetPictureFilterReq>(client);
    if (!stuff)
        return BadLength;
    SwapField(stuff->picture);
    SwapField(stuff->nbytes);
    SwapTail32(client, sizeof(*stuff) + pad_to_int32(stuff->nbytes));
    return CallNative(client);
}

// The element stream of CompositeGlyphs: each element's pen move, then
// either a glyph-set switch or its glyph ids (1, 2 or 4 bytes by opcode),
// swapped only where they lie wholly inside the request.
int SProcRenderCompositeGlyphs(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRenderCompositeGlyphsReq>(client);
    if (!stuff)
        return BadLength;
    SwapField(stuff->src);
    SwapField(stuff->dst);
    SwapField(stuff->maskFormat);
    SwapField(stuff->glyphset);
    SwapField(stuff->xSrc);
    SwapField(stuff->ySrc);
    const size_t size = client->minorOp == X_RenderCompositeGlyphs8    ? 1
                        : client->minorOp == X_RenderCompositeGlyphs16 ? 2
                                                                       : 4;
    const size_t total = (size_t)client->req_len << 2;
    uint8_t *buffer = RequestBytes(client);
    size_t pos = sizeof(xRenderCompositeGlyphsReq);
    while (pos + sizeof(xGlyphElt) < total) {
        auto *elt = reinterpret_cast<xGlyphElt *>(buffer + pos);
        SwapField(elt->deltax);
        SwapField(elt->deltay);
        pos += sizeof(xGlyphElt);
        if (elt->len == 0xff) {
            if (pos + 4 <= total)
                SwapLongs(reinterpret_cast<CARD32 *>(buffer + pos), 1);
            pos += 4;
            continue;
        }
        const size_t fit = std::min<size_t>(elt->len, (total - pos) / size);
        if (size == 2)
            SwapShorts(reinterpret_cast<short *>(buffer + pos), fit);
        else if (size == 4)
            SwapLongs(reinterpret_cast<CARD32 *>(buffer + pos), fit);
        pos += pad_to_int32(elt->len * size);
    }
    return CallNative(client);
}

// AddGlyphs: the ids and glyph infos must lie inside the request; the image
// bytes after them are left as they are.
int SProcRenderAddGlyphs(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRenderAddGlyphsReq>(client);
    if (!stuff)
        return BadLength;
    SwapField(stuff->glyphset);
    SwapField(stuff->nglyphs);
    if (stuff->nglyphs & 0xe0000000u)
        return BadLength;
    const uint64_t n = stuff->nglyphs;
    if (sizeof(*stuff) + n * (4 + sizeof(xGlyphInfo)) > ((uint64_t)client->req_len << 2))
        return BadLength;
    uint8_t *ids = RequestBytes(client) + sizeof(*stuff);
    SwapLongs(reinterpret_cast<CARD32 *>(ids), n);
    SwapShorts(reinterpret_cast<short *>(ids + 4 * n), n * sizeof(xGlyphInfo) / 2);
    return CallNative(client);
}

// The gradients: head fields, then nStops positions and their colours.
template <class T, size_t words, const auto &fields>
int SProcGradient(ClientPtr client)
{
    if (client->req_len < words)
        return BadLength;
    auto *stuff = static_cast<T *>(client->requestBuffer);
    SwapWireFields(stuff, fields);
    const uint64_t n = stuff->nStops;
    if (n > kMaxStops || ((uint64_t)client->req_len << 2) - sizeof(T) != n * 12)
        return BadLength;
    uint8_t *stops = RequestBytes(client) + sizeof(T);
    SwapLongs(reinterpret_cast<CARD32 *>(stops), n);
    SwapShorts(reinterpret_cast<short *>(stops + 4 * n), 4 * n);
    return CallNative(client);
}

#define F(T, m) WIRE_FIELD(T, m)
constexpr WireField kLinear[] = {
    F(xRenderCreateLinearGradientReq, pid),  F(xRenderCreateLinearGradientReq, p1.x),
    F(xRenderCreateLinearGradientReq, p1.y), F(xRenderCreateLinearGradientReq, p2.x),
    F(xRenderCreateLinearGradientReq, p2.y), F(xRenderCreateLinearGradientReq, nStops)};
constexpr WireField kRadial[] = {F(xRenderCreateRadialGradientReq, pid),
                                 F(xRenderCreateRadialGradientReq, inner.x),
                                 F(xRenderCreateRadialGradientReq, inner.y),
                                 F(xRenderCreateRadialGradientReq, outer.x),
                                 F(xRenderCreateRadialGradientReq, outer.y),
                                 F(xRenderCreateRadialGradientReq, inner_radius),
                                 F(xRenderCreateRadialGradientReq, outer_radius),
                                 F(xRenderCreateRadialGradientReq, nStops)};
constexpr WireField kConical[] = {
    F(xRenderCreateConicalGradientReq, pid), F(xRenderCreateConicalGradientReq, center.x),
    F(xRenderCreateConicalGradientReq, center.y), F(xRenderCreateConicalGradientReq, angle),
    F(xRenderCreateConicalGradientReq, nStops)};
#undef F

using SProc = int (*)(ClientPtr);
const SProc SProcRenderVector[RenderNumberRequests] = {
    SProcRule<3, true, kQueryVersion>,
    SProcRule<1, true, kNone>,
    SProcRule<2, false, kQueryPictIndexValues>,
    SProcNotImplemented,
    SProcRule<5, false, kCreatePicture, Tail::Longs>,
    SProcRule<3, false, kChangePicture, Tail::Longs>,
    SProcRule<3, false, kSetPictureClipRectangles, Tail::Shorts>,
    SProcRule<2, true, kFreePicture>,
    SProcRule<9, true, kComposite>,
    SProcRenderScale,
    SProcRule<6, false, kShapes, Tail::Longs>,
    SProcRule<6, false, kShapes, Tail::Longs>,
    SProcRule<6, false, kShapes, Tail::Longs>,
    SProcRule<6, false, kShapes, Tail::Longs>,
    SProcNotImplemented,
    SProcNotImplemented,
    SProcNotImplemented,
    SProcRule<3, true, kCreateGlyphSet>,
    SProcRule<3, true, kReferenceGlyphSet>,
    SProcRule<2, true, kFreeGlyphSet>,
    SProcRenderAddGlyphs,
    SProcNotImplemented,
    SProcRule<2, false, kFreeGlyphs, Tail::Longs>,
    SProcRenderCompositeGlyphs,
    SProcRenderCompositeGlyphs,
    SProcRenderCompositeGlyphs,
    SProcRule<5, false, kFillRectangles, Tail::Shorts>,
    SProcRule<4, true, kCreateCursor>,
    SProcRule<11, true, kSetPictureTransform>,
    SProcRule<2, true, kQueryFilters>,
    SProcRenderSetPictureFilter,
    SProcRule<2, false, kCreateAnimCursor, Tail::Longs>,
    SProcRule<3, false, kAddTraps, Tail::Longs>,
    SProcRule<4, false, kCreateSolidFill>,
    SProcGradient<xRenderCreateLinearGradientReq, 7, kLinear>,
    SProcGradient<xRenderCreateRadialGradientReq, 9, kRadial>,
    SProcGradient<xRenderCreateConicalGradientReq, 6, kConical>,
};

// ---- dispatch and registration -------------------------------------------------------------

int ProcRenderDispatch(ClientPtr client)
{
    if (client->minorOp >= RenderNumberRequests)
        return BadRequest;
    return ProcRenderVector[client->minorOp](client);
}

int SProcRenderDispatch(ClientPtr client)
{
    if (client->minorOp >= RenderNumberRequests)
        return BadRequest;
    auto *req = static_cast<xReq *>(client->requestBuffer);
    req->length = ByteSwap16(req->length);
    return SProcRenderVector[client->minorOp](client);
}

void RenderClientCallback(CallbackListPtr *, void *, void *data)
{
    auto *info = static_cast<NewClientInfoRec *>(data);
    RenderClientRec *priv = GetRenderClient(info->client);
    priv->major_version = 0;
    priv->minor_version = 0;
}

}  // namespace

void RenderExtensionInit(void)
{
    if (!PictureType)
        return;
    if (!PictureFinishInit())
        return;
    if (!dixRegisterPrivateKey(&RenderClientPrivateKeyRec, PRIVATE_CLIENT, sizeof(RenderClientRec)))
        return;
    if (!AddCallback(&ClientStateCallback, RenderClientCallback, nullptr))
        return;
    ExtensionEntry *ext = AddExtension(RENDER_NAME, 0, RenderNumberErrors, ProcRenderDispatch,
                                       SProcRenderDispatch, nullptr, StandardMinorOpcode);
    if (!ext)
        return;
    RenderErrBase = ext->errorBase;
    if (XRT_PICTURE)
        SetResourceTypeErrorValue(XRT_PICTURE, RenderErrBase + BadPicture);
    SetResourceTypeErrorValue(PictureType, RenderErrBase + BadPicture);
    SetResourceTypeErrorValue(PictFormatType, RenderErrBase + BadPictFormat);
    SetResourceTypeErrorValue(GlyphSetType, RenderErrBase + BadGlyphSet);
}
