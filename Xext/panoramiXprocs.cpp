// The core requests under XINERAMA: each replacement handler finds the
// shared records of the objects a request names and runs the core handler
// once per screen, with that screen's ids written into the request.
// Creation runs from the last screen down, so that screen 0's object, whose
// id the client knows, is made last; coordinates move by a screen's origin
// only where the logical drawable is the root or screen-saver window.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <cstddef>

#include <X11/Xproto.h>
#include <X11/extensions/shapeproto.h>
#include <X11/extensions/xfixesproto.h>

#include "dixrequest.h"
#include "dixstruct.h"
#include "regionstr.h"
#include "gc.h"
#include "gcstruct.h"
#include "panoramiXh.h"
#include "pixmapstr.h"
#include "windowstr.h"
#include "xfixes.h"

namespace {

char *Buf(ClientPtr client) { return static_cast<char *>(client->requestBuffer); }
CARD32 &U32(ClientPtr client, size_t off) { return *reinterpret_cast<CARD32 *>(Buf(client) + off); }
INT16 &S16(ClientPtr client, size_t off) { return *reinterpret_cast<INT16 *>(Buf(client) + off); }
CARD16 &U16(ClientPtr client, size_t off) { return *reinterpret_cast<CARD16 *>(Buf(client) + off); }

int Lookup(PanoramiXRes **res, XID id, RESTYPE type, ClientPtr client, Mask access)
{
    return dixLookupResourceByType(reinterpret_cast<void **>(res), id, type, client, access);
}

// A drawable record through the drawable class; nothing found is Drawable.
int LookupDrawable(PanoramiXRes **res, XID id, ClientPtr client, Mask access)
{
    int rc =
        dixLookupResourceByClass(reinterpret_cast<void **>(res), id, XRC_DRAWABLE, client, access);
    return rc == BadValue ? BadDrawable : rc;
}

bool IsRootId(XID id)
{
    ScreenPtr s0 = screenInfo.screens[0];
    return id == s0->root->drawable.id || id == s0->screensaver.wid;
}

// One id field of the request rewritten per screen from a record.
struct IdSlot {
    size_t off;
    PanoramiXRes *res;
};

// Runs the saved handler of the request's opcode on every screen, writing
// the slots first and calling perScreen(j) for further rewrites. "stop"
// returns the first error; otherwise the result of the last run (screen 0's
// in a backward loop) is returned.
template <class F>
int FanOut(ClientPtr client, const std::vector<IdSlot> &slots, bool backward, bool stop,
           F perScreen)
{
    ProcFunctionPtr proc = SavedProcVector[static_cast<xReq *>(client->requestBuffer)->reqType];
    int result = Success;
    for (int k = 0; k < PanoramiXNumScreens; k++) {
        int j = backward ? PanoramiXNumScreens - 1 - k : k;
        for (const IdSlot &s : slots)
            U32(client, s.off) = s.res->info[j].id;
        perScreen(j);
        result = proc(client);
        if (stop && result != Success)
            return result;
    }
    return result;
}
int FanOut(ClientPtr client, const std::vector<IdSlot> &slots, bool backward, bool stop)
{
    return FanOut(client, slots, backward, stop, [](int) {});
}

// A value list of `mask` after the fixed part at `base`: the request must
// hold exactly one word per bit.
bool ValueListFits(ClientPtr client, size_t base, Mask mask)
{
    return client->req_len == base / 4 + (CARD32)std::popcount(mask);
}
size_t ValueOffset(size_t base, Mask mask, Mask bit)
{
    return base + 4 * (size_t)std::popcount(mask & (bit - 1));
}

// Looks up the objects that a value list names (pixmaps, colormaps) and
// adds their slots. cond picks which values name an object.
struct ValueRef {
    Mask bit;
    RESTYPE *type;
    CARD32 above;  // values up to this one name no object
};
int LookupValues(ClientPtr client, size_t base, Mask mask, std::initializer_list<ValueRef> refs,
                 std::vector<IdSlot> &slots)
{
    for (const ValueRef &r : refs) {
        if (!(mask & r.bit))
            continue;
        size_t off = ValueOffset(base, mask, r.bit);
        CARD32 value = U32(client, off);
        if (value <= r.above)
            continue;
        PanoramiXRes *res;
        if (int rc = Lookup(&res, value, *r.type, client, ACCESS_READ))
            return rc;
        slots.push_back({off, res});
    }
    return Success;
}

PanoramiXRes *NewRecord(RESTYPE type, XID id, ClientPtr client)
{
    auto *res = static_cast<PanoramiXRes *>(calloc(1, sizeof(PanoramiXRes)));
    if (!res)
        return nullptr;
    res->type = type;
    res->info[0].id = id;
    for (int j = 1; j < PanoramiXNumScreens; j++)
        res->info[j].id = FakeClientID(client->index);
    return res;
}

// Creation: the new record's ids go in at `off`. When one screen fails,
// the copies already made on the screens above it are freed with the
// record, so that a failed creation leaves nothing behind.
template <class F>
int Create(ClientPtr client, PanoramiXRes *res, size_t off, std::vector<IdSlot> slots, F perScreen)
{
    slots.push_back({off, res});
    int current = PanoramiXNumScreens;
    int rc = FanOut(client, slots, true, true, [&](int j) {
        current = j;
        perScreen(j);
    });
    if (rc != Success) {
        for (int j = current + 1; j < PanoramiXNumScreens; j++)
            FreeResource(res->info[j].id, RT_NONE);
        free(res);
        return rc;
    }
    AddResource(res->info[0].id, res->type, res);
    return Success;
}

// ---- windows ------------------------------------------------------------------------------

constexpr Mask kInputOnlyMask =
    CWWinGravity | CWEventMask | CWDontPropagate | CWOverrideRedirect | CWCursor;

int PanoramiXCreateWindow(ClientPtr client)
{
    if (client->req_len < sizeof(xCreateWindowReq) / 4)
        return BadLength;
    auto *stuff = static_cast<xCreateWindowReq *>(client->requestBuffer);
    Mask mask = stuff->mask;
    if (!ValueListFits(client, sizeof(xCreateWindowReq), mask))
        return BadLength;
    PanoramiXRes *parent;
    if (int rc = Lookup(&parent, stuff->parent, XRT_WINDOW, client, ACCESS_WRITE))
        return rc;
    if (stuff->c_class == CopyFromParent)
        stuff->c_class = (CARD16)parent->u.win.c_class;
    if (stuff->c_class == InputOnly && (mask & ~kInputOnlyMask))
        return BadMatch;
    std::vector<IdSlot> slots;
    if (int rc = LookupValues(client, sizeof(xCreateWindowReq), mask,
                              {{CWBackPixmap, &XRT_PIXMAP, ParentRelative},
                               {CWBorderPixmap, &XRT_PIXMAP, CopyFromParent},
                               {CWColormap, &XRT_COLORMAP, None}},
                              slots))
        return rc;
    PanoramiXRes *res = NewRecord(XRT_WINDOW, stuff->wid, client);
    if (!res)
        return BadAlloc;
    res->u.win.visibility = VisibilityNotViewable;
    res->u.win.c_class = (char)stuff->c_class;
    res->u.win.root = FALSE;
    VisualID visual = 0;
    if (stuff->c_class == InputOnly)
        stuff->visual = CopyFromParent;
    else
        visual = stuff->visual;
    bool parentIsRoot = IsRootId(stuff->parent);
    INT16 x = stuff->x, y = stuff->y;
    slots.push_back({offsetof(xCreateWindowReq, parent), parent});
    return Create(client, res, offsetof(xCreateWindowReq, wid), slots, [&](int j) {
        if (parentIsRoot) {
            stuff->x = (INT16)(x - screenInfo.screens[j]->x);
            stuff->y = (INT16)(y - screenInfo.screens[j]->y);
        }
        if (visual)
            stuff->visual = PanoramiXTranslateVisualID(j, visual);
    });
}

int PanoramiXChangeWindowAttributes(ClientPtr client)
{
    if (client->req_len < sizeof(xChangeWindowAttributesReq) / 4)
        return BadLength;
    auto *stuff = static_cast<xChangeWindowAttributesReq *>(client->requestBuffer);
    Mask mask = stuff->valueMask;
    if (!ValueListFits(client, sizeof(xChangeWindowAttributesReq), mask))
        return BadLength;
    PanoramiXRes *win;
    if (int rc = Lookup(&win, stuff->window, XRT_WINDOW, client, ACCESS_WRITE))
        return rc;
    if (win->u.win.c_class == InputOnly && (mask & ~kInputOnlyMask))
        return BadMatch;
    std::vector<IdSlot> slots;
    if (int rc = LookupValues(client, sizeof(xChangeWindowAttributesReq), mask,
                              {{CWBackPixmap, &XRT_PIXMAP, ParentRelative},
                               {CWBorderPixmap, &XRT_PIXMAP, CopyFromParent},
                               {CWColormap, &XRT_COLORMAP, None}},
                              slots))
        return rc;
    slots.push_back({offsetof(xChangeWindowAttributesReq, window), win});
    return FanOut(client, slots, true, false);
}

// The requests of one object id at offset 4 and a fixed length.
template <RESTYPE *Type, Mask Access, bool Backward, bool Stop, size_t Words = 2>
int OneObject(ClientPtr client)
{
    if (client->req_len != Words)
        return BadLength;
    PanoramiXRes *res;
    XID id = U32(client, 4);
    if (int rc = Lookup(&res, id, *Type, client, Access)) {
        client->errorValue = id;
        return rc;
    }
    return FanOut(client, {{4, res}}, Backward, Stop);
}

int PanoramiXReparentWindow(ClientPtr client)
{
    auto *stuff = static_cast<xReparentWindowReq *>(client->requestBuffer);
    if (client->req_len != sizeof(xReparentWindowReq) / 4)
        return BadLength;
    PanoramiXRes *win, *parent;
    if (int rc = Lookup(&win, stuff->window, XRT_WINDOW, client, ACCESS_WRITE))
        return rc;
    if (int rc = Lookup(&parent, stuff->parent, XRT_WINDOW, client, ACCESS_WRITE))
        return rc;
    bool parentIsRoot = IsRootId(stuff->parent);
    INT16 x = stuff->x, y = stuff->y;
    return FanOut(client, {{4, win}, {8, parent}}, true, true, [&](int j) {
        if (parentIsRoot) {
            stuff->x = (INT16)(x - screenInfo.screens[j]->x);
            stuff->y = (INT16)(y - screenInfo.screens[j]->y);
        }
    });
}

int PanoramiXConfigureWindow(ClientPtr client)
{
    if (client->req_len < sizeof(xConfigureWindowReq) / 4)
        return BadLength;
    auto *stuff = static_cast<xConfigureWindowReq *>(client->requestBuffer);
    Mask mask = stuff->mask;
    if (!ValueListFits(client, sizeof(xConfigureWindowReq), mask))
        return BadLength;
    WindowPtr pWin;
    if (int rc = dixLookupResourceByType(reinterpret_cast<void **>(&pWin), stuff->window, RT_WINDOW,
                                         client, ACCESS_WRITE))
        return rc;
    PanoramiXRes *win;
    if (int rc = Lookup(&win, stuff->window, XRT_WINDOW, client, ACCESS_WRITE))
        return rc;
    std::vector<IdSlot> slots = {{offsetof(xConfigureWindowReq, window), win}};
    if (mask & CWSibling) {
        size_t off = ValueOffset(sizeof(xConfigureWindowReq), mask, CWSibling);
        if (XID sib = U32(client, off)) {
            PanoramiXRes *sibling;
            if (int rc = Lookup(&sibling, sib, XRT_WINDOW, client, ACCESS_READ))
                return rc;
            slots.push_back({off, sibling});
        }
    }
    bool parentIsRoot = pWin->parent && IsRootId(pWin->parent->drawable.id);
    size_t xOff = ValueOffset(sizeof(xConfigureWindowReq), mask, CWX);
    size_t yOff = ValueOffset(sizeof(xConfigureWindowReq), mask, CWY);
    CARD32 x = (mask & CWX) ? U32(client, xOff) : 0, y = (mask & CWY) ? U32(client, yOff) : 0;
    return FanOut(client, slots, false, true, [&](int j) {
        if (!parentIsRoot)
            return;
        if (mask & CWX)
            U32(client, xOff) = (CARD32)((INT32)(INT16)x - screenInfo.screens[j]->x);
        if (mask & CWY)
            U32(client, yOff) = (CARD32)((INT32)(INT16)y - screenInfo.screens[j]->y);
    });
}

// ---- geometry -----------------------------------------------------------------------------

bool IsScreen0Root(WindowPtr pWin) { return pWin && IsRootId(pWin->drawable.id); }

// GetGeometry in combined coordinates: the root has the combined size.
int PanoramiXGetGeometry(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;
    DrawablePtr pDraw;
    if (int rc = dixLookupDrawable(&pDraw, stuff->id, client, M_ANY, ACCESS_GET_ATTR))
        return rc;
    ScreenPtr s0 = screenInfo.screens[0];
    xGetGeometryReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.root = s0->root->drawable.id;
    rep.depth = pDraw->depth;
    rep.width = pDraw->width;
    rep.height = pDraw->height;
    if (stuff->id == s0->root->drawable.id) {
        rep.width = (CARD16)PanoramiXPixWidth;
        rep.height = (CARD16)PanoramiXPixHeight;
    } else if (pDraw->type != DRAWABLE_PIXMAP) {
        auto pWin = reinterpret_cast<WindowPtr>(pDraw);
        int x = pWin->origin.x - pWin->borderWidth, y = pWin->origin.y - pWin->borderWidth;
        if (IsScreen0Root(pWin->parent)) {
            x += s0->x;
            y += s0->y;
        }
        rep.x = (INT16)x;
        rep.y = (INT16)y;
        rep.borderWidth = pWin->borderWidth;
    }
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}

int PanoramiXTranslateCoords(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xTranslateCoordsReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin, pDst;
    if (int rc = dixLookupWindow(&pWin, stuff->srcWid, client, ACCESS_READ))
        return rc;
    if (int rc = dixLookupWindow(&pDst, stuff->dstWid, client, ACCESS_READ))
        return rc;
    ScreenPtr s0 = screenInfo.screens[0];
    xTranslateCoordsReply rep{};
    rep.type = X_Reply;
    rep.sameScreen = xTrue;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.child = None;
    int x, y;
    if (IsScreen0Root(pWin)) {
        x = stuff->srcX - s0->x;
        y = stuff->srcY - s0->y;
    } else {
        x = pWin->drawable.x + stuff->srcX;
        y = pWin->drawable.y + stuff->srcY;
    }
    for (WindowPtr pChild = pDst->firstChild; pChild; pChild = pChild->nextSib) {
        int bw = pChild->borderWidth;
        BoxRec box;
        if (pChild->mapped && x >= pChild->drawable.x - bw &&
            x < pChild->drawable.x + (int)pChild->drawable.width + bw &&
            y >= pChild->drawable.y - bw &&
            y < pChild->drawable.y + (int)pChild->drawable.height + bw &&
            (!wBoundingShape(pChild) ||
             RegionContainsPoint(wBoundingShape(pChild), x - pChild->drawable.x,
                                 y - pChild->drawable.y, &box))) {
            rep.child = pChild->drawable.id;
            break;
        }
    }
    x -= pDst->drawable.x;
    y -= pDst->drawable.y;
    if (IsScreen0Root(pDst)) {
        x += s0->x;
        y += s0->y;
    }
    rep.dstX = (INT16)x;
    rep.dstY = (INT16)y;
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}

// ---- pixmaps ------------------------------------------------------------------------------

int PanoramiXCreatePixmap(ClientPtr client)
{
    auto *stuff = static_cast<xCreatePixmapReq *>(client->requestBuffer);
    if (client->req_len != sizeof(xCreatePixmapReq) / 4)
        return BadLength;
    client->errorValue = stuff->pid;
    PanoramiXRes *draw;
    if (int rc = LookupDrawable(&draw, stuff->drawable, client, ACCESS_READ))
        return rc;
    PanoramiXRes *res = NewRecord(XRT_PIXMAP, stuff->pid, client);
    if (!res)
        return BadAlloc;
    res->u.pix.shared = FALSE;
    return Create(client, res, offsetof(xCreatePixmapReq, pid),
                  {{offsetof(xCreatePixmapReq, drawable), draw}}, [](int) {});
}

// ---- GCs ----------------------------------------------------------------------------------

int GCValueObjects(ClientPtr client, size_t base, Mask mask, std::vector<IdSlot> &slots)
{
    return LookupValues(client, base, mask,
                        {{GCTile, &XRT_PIXMAP, None},
                         {GCStipple, &XRT_PIXMAP, None},
                         {GCClipMask, &XRT_PIXMAP, None}},
                        slots);
}

int PanoramiXCreateGC(ClientPtr client)
{
    if (client->req_len < sizeof(xCreateGCReq) / 4)
        return BadLength;
    auto *stuff = static_cast<xCreateGCReq *>(client->requestBuffer);
    if (!ValueListFits(client, sizeof(xCreateGCReq), stuff->mask))
        return BadLength;
    client->errorValue = stuff->gc;
    PanoramiXRes *draw;
    if (int rc = LookupDrawable(&draw, stuff->drawable, client, ACCESS_READ))
        return rc;
    std::vector<IdSlot> slots = {{offsetof(xCreateGCReq, drawable), draw}};
    if (int rc = GCValueObjects(client, sizeof(xCreateGCReq), stuff->mask, slots))
        return rc;
    PanoramiXRes *res = NewRecord(XRT_GC, stuff->gc, client);
    if (!res)
        return BadAlloc;
    return Create(client, res, offsetof(xCreateGCReq, gc), slots, [](int) {});
}

int PanoramiXChangeGC(ClientPtr client)
{
    if (client->req_len < sizeof(xChangeGCReq) / 4)
        return BadLength;
    auto *stuff = static_cast<xChangeGCReq *>(client->requestBuffer);
    if (!ValueListFits(client, sizeof(xChangeGCReq), stuff->mask))
        return BadLength;
    PanoramiXRes *gc;
    if (int rc = Lookup(&gc, stuff->gc, XRT_GC, client, ACCESS_READ))
        return rc;
    std::vector<IdSlot> slots = {{offsetof(xChangeGCReq, gc), gc}};
    if (int rc = GCValueObjects(client, sizeof(xChangeGCReq), stuff->mask, slots))
        return rc;
    return FanOut(client, slots, true, true);
}

int PanoramiXCopyGC(ClientPtr client)
{
    auto *stuff = static_cast<xCopyGCReq *>(client->requestBuffer);
    if (client->req_len != sizeof(xCopyGCReq) / 4)
        return BadLength;
    PanoramiXRes *src, *dst;
    if (int rc = Lookup(&src, stuff->srcGC, XRT_GC, client, ACCESS_READ))
        return rc;
    if (int rc = Lookup(&dst, stuff->dstGC, XRT_GC, client, ACCESS_WRITE))
        return rc;
    return FanOut(client, {{4, src}, {8, dst}}, false, true);
}

// SetDashes and SetClipRectangles: a GC at offset 4, a variable tail that
// the core handler checks further.
template <size_t MinWords>
int GCWithTail(ClientPtr client)
{
    if (client->req_len < MinWords)
        return BadLength;
    if (client->majorOp == X_SetDashes) {
        auto *stuff = static_cast<xSetDashesReq *>(client->requestBuffer);
        if (client->req_len != (sizeof(xSetDashesReq) + (size_t)stuff->nDashes + 3) / 4)
            return BadLength;
    }
    PanoramiXRes *gc;
    if (int rc = Lookup(&gc, U32(client, 4), XRT_GC, client, ACCESS_WRITE))
        return rc;
    return FanOut(client, {{4, gc}}, true, true);
}

int PanoramiXClearToBackground(ClientPtr client)
{
    auto *stuff = static_cast<xClearAreaReq *>(client->requestBuffer);
    if (client->req_len != sizeof(xClearAreaReq) / 4)
        return BadLength;
    PanoramiXRes *win;
    if (int rc = Lookup(&win, stuff->window, XRT_WINDOW, client, ACCESS_WRITE))
        return rc;
    INT16 x = stuff->x, y = stuff->y;
    bool isRoot = win->u.win.root;
    return FanOut(client, {{4, win}}, true, true, [&](int j) {
        if (isRoot) {
            stuff->x = (INT16)(x - screenInfo.screens[j]->x);
            stuff->y = (INT16)(y - screenInfo.screens[j]->y);
        }
    });
}

// ---- colormaps ----------------------------------------------------------------------------

int PanoramiXCreateColormap(ClientPtr client)
{
    auto *stuff = static_cast<xCreateColormapReq *>(client->requestBuffer);
    if (client->req_len != sizeof(xCreateColormapReq) / 4)
        return BadLength;
    PanoramiXRes *win;
    if (int rc = Lookup(&win, stuff->window, XRT_WINDOW, client, ACCESS_READ))
        return rc;
    PanoramiXRes *res = NewRecord(XRT_COLORMAP, stuff->mid, client);
    if (!res)
        return BadAlloc;
    VisualID visual = stuff->visual;
    return Create(client, res, offsetof(xCreateColormapReq, mid),
                  {{offsetof(xCreateColormapReq, window), win}},
                  [&](int j) { stuff->visual = PanoramiXTranslateVisualID(j, visual); });
}

int PanoramiXCopyColormapAndFree(ClientPtr client)
{
    auto *stuff = static_cast<xCopyColormapAndFreeReq *>(client->requestBuffer);
    if (client->req_len != sizeof(xCopyColormapAndFreeReq) / 4)
        return BadLength;
    client->errorValue = stuff->srcCmap;
    PanoramiXRes *src;
    if (int rc = Lookup(&src, stuff->srcCmap, XRT_COLORMAP, client, ACCESS_READ | ACCESS_WRITE))
        return rc;
    PanoramiXRes *res = NewRecord(XRT_COLORMAP, stuff->mid, client);
    if (!res)
        return BadAlloc;
    return Create(client, res, offsetof(xCopyColormapAndFreeReq, mid),
                  {{offsetof(xCopyColormapAndFreeReq, srcCmap), src}}, [](int) {});
}

// Colormap requests of a colormap at offset 4; the core handlers check
// the rest and reply only for screen 0's colormap.
template <size_t MinWords, bool Exact, bool Stop, Mask Access = ACCESS_WRITE>
int ColormapRequest(ClientPtr client)
{
    if (Exact ? client->req_len != MinWords : client->req_len < MinWords)
        return BadLength;
    if (client->majorOp == X_AllocNamedColor || client->majorOp == X_StoreNamedColor) {
        size_t fixed = client->majorOp == X_AllocNamedColor ? sizeof(xAllocNamedColorReq)
                                                            : sizeof(xStoreNamedColorReq);
        size_t n = U16(client, client->majorOp == X_AllocNamedColor ? 8 : 12);
        if (client->req_len != (fixed + n + 3) / 4)
            return BadLength;
    }
    PanoramiXRes *cmap;
    XID id = U32(client, 4);
    if (int rc = Lookup(&cmap, id, XRT_COLORMAP, client, Access)) {
        client->errorValue = id;
        return rc;
    }
    return FanOut(client, {{4, cmap}}, true, Stop);
}

// ---- drawing ------------------------------------------------------------------------------

// The drawable and GC records of a drawing request. A shared pixmap runs
// the core handler once, as the request stands (*once set).
int DrawingRecords(ClientPtr client, size_t drawOff, size_t gcOff, PanoramiXRes **draw,
                   PanoramiXRes **gc, bool *once, bool *isRoot)
{
    if (int rc = LookupDrawable(draw, U32(client, drawOff), client, ACCESS_WRITE))
        return rc;
    *once = (*draw)->type == XRT_PIXMAP && (*draw)->u.pix.shared;
    if (*once)
        return Success;
    if (int rc = Lookup(gc, U32(client, gcOff), XRT_GC, client, ACCESS_READ))
        return rc;
    *isRoot = (*draw)->type == XRT_WINDOW && (*draw)->u.win.root;
    return Success;
}

// The list requests: items of itemBytes after the fixed part of fixedBytes,
// each with its x, y at the start; previousMode shifts the first item only.
int PolyElements(ClientPtr client, size_t fixedBytes, size_t itemBytes, bool points,
                 bool previousMode)
{
    if (client->req_len < fixedBytes / 4)
        return BadLength;
    size_t tail = (size_t)client->req_len * 4 - fixedBytes;
    if (tail % itemBytes)
        return BadLength;
    PanoramiXRes *draw, *gc;
    bool once = false, isRoot = false;
    if (int rc = DrawingRecords(client, 4, 8, &draw, &gc, &once, &isRoot))
        return rc;
    if (once)
        return SavedProcVector[client->majorOp](client);
    size_t count = tail / itemBytes;
    if (!count)
        return Success;
    std::vector<char> saved(Buf(client) + fixedBytes, Buf(client) + fixedBytes + tail);
    size_t shifted = points && previousMode ? 1 : count;
    return FanOut(client, {{4, draw}, {8, gc}}, false, true, [&](int j) {
        memcpy(Buf(client) + fixedBytes, saved.data(), tail);
        ScreenPtr s = screenInfo.screens[j];
        if (!isRoot || (!s->x && !s->y))
            return;
        for (size_t i = 0; i < shifted; i++) {
            size_t off = fixedBytes + i * itemBytes;
            S16(client, off) = (INT16)(S16(client, off) - s->x);
            S16(client, off + 2) = (INT16)(S16(client, off + 2) - s->y);
            if (itemBytes == 8 && !points && client->majorOp == X_PolySegment) {
                S16(client, off + 4) = (INT16)(S16(client, off + 4) - s->x);
                S16(client, off + 6) = (INT16)(S16(client, off + 6) - s->y);
            }
        }
    });
}

int PanoramiXPolyPoint(ClientPtr client)
{
    return PolyElements(client, sizeof(xPolyPointReq), 4, true,
                        Buf(client)[1] == CoordModePrevious);
}
int PanoramiXPolySegmentLike(ClientPtr client)
{
    return PolyElements(client, sizeof(xPolySegmentReq), 8, false, false);
}
int PanoramiXPolyArcLike(ClientPtr client)
{
    return PolyElements(client, sizeof(xPolyArcReq), 12, false, false);
}
int PanoramiXFillPoly(ClientPtr client)
{
    bool previous = client->req_len >= 4 && Buf(client)[13] == CoordModePrevious;
    return PolyElements(client, sizeof(xFillPolyReq), 4, true, previous);
}

// PutImage and the text requests: x, y at xOff, run backward.
int PositionedDrawing(ClientPtr client, size_t minBytes, size_t xOff)
{
    if (client->req_len < minBytes / 4)
        return BadLength;
    if (client->majorOp == X_ImageText8 || client->majorOp == X_ImageText16) {
        size_t chars = (unsigned char)Buf(client)[1];
        size_t bytes = client->majorOp == X_ImageText16 ? 2 * chars : chars;
        if (client->req_len != (sizeof(xImageTextReq) + bytes + 3) / 4)
            return BadLength;
    }
    PanoramiXRes *draw, *gc;
    bool once = false, isRoot = false;
    if (int rc = DrawingRecords(client, 4, 8, &draw, &gc, &once, &isRoot))
        return rc;
    if (once)
        return SavedProcVector[client->majorOp](client);
    INT16 x = S16(client, xOff), y = S16(client, xOff + 2);
    return FanOut(client, {{4, draw}, {8, gc}}, true, true, [&](int j) {
        ScreenPtr s = screenInfo.screens[j];
        S16(client, xOff) = isRoot ? (INT16)(x - s->x) : x;
        S16(client, xOff + 2) = isRoot ? (INT16)(y - s->y) : y;
    });
}

int PanoramiXPutImage(ClientPtr client)
{
    return PositionedDrawing(client, sizeof(xPutImageReq), offsetof(xPutImageReq, dstX));
}
int PanoramiXText(ClientPtr client)
{
    return PositionedDrawing(client, sizeof(xPolyTextReq), offsetof(xPolyTextReq, x));
}

// CopyArea and CopyPlane, run on every screen from the last down. The
// graphics exposures of every screen's copy are gathered (in combined
// coordinates when the source is the root) and reported once, so that the
// client gets one GraphicsExpose or NoExpose sequence. CopyArea from a
// window into a pixmap copies the image gathered across the screens into
// every screen's pixmap.
int PanoramiXCopy(ClientPtr client)
{
    const bool isArea = client->majorOp == X_CopyArea;
    const size_t words = isArea ? sizeof(xCopyAreaReq) / 4 : sizeof(xCopyPlaneReq) / 4;
    if (client->req_len != words)
        return BadLength;
    auto *stuff = static_cast<xCopyAreaReq *>(client->requestBuffer);
    PanoramiXRes *src, *dst, *gc;
    if (int rc = LookupDrawable(&src, stuff->srcDrawable, client, ACCESS_READ))
        return rc;
    if (int rc = LookupDrawable(&dst, stuff->dstDrawable, client, ACCESS_WRITE))
        return rc;
    const bool srcShared = src->type == XRT_PIXMAP && src->u.pix.shared;
    const bool dstShared = dst->type == XRT_PIXMAP && dst->u.pix.shared;
    if (srcShared && dstShared)
        return SavedProcVector[client->majorOp](client);
    if (int rc = Lookup(&gc, stuff->gc, XRT_GC, client, ACCESS_READ))
        return rc;
    const bool srcRoot = src->type == XRT_WINDOW && src->u.win.root;
    const bool dstRoot = dst->type == XRT_WINDOW && dst->u.win.root;
    const INT16 sx = stuff->srcX, sy = stuff->srcY, dx = stuff->dstX, dy = stuff->dstY;
    const CARD16 width = stuff->width, height = stuff->height;
    // A shared destination is drawn through screen 0's copy only, whose id
    // the exposure events name.
    const int last = dstShared ? 0 : PanoramiXNumScreens - 1;

    // The destination and GC of screen j, checked as the core request does.
    auto lookupDst = [&](int j, DrawablePtr *pDst, GCPtr *pGC) -> int {
        if (int rc = dixLookupDrawable(pDst, dst->info[j].id, client, M_ANY, ACCESS_WRITE))
            return rc;
        if (int rc = dixLookupGC(pGC, gc->info[j].id, client, ACCESS_USE))
            return rc;
        if ((*pGC)->depth != (*pDst)->depth || (*pGC)->pScreen != (*pDst)->pScreen)
            return BadMatch;
        if ((*pGC)->serialNumber != (*pDst)->serialNumber)
            ValidateGC(*pDst, *pGC);
        return Success;
    };

    if (isArea && src->type == XRT_WINDOW && dst->type == XRT_PIXMAP) {
        // An InputOnly source has no image: BadMatch, as in the core request.
        DrawablePtr drawables[MAXSCREENS];
        for (int j = 0; j < PanoramiXNumScreens; j++)
            if (int rc = dixLookupDrawable(&drawables[j], src->info[j].id, client, M_DRAWABLE,
                                           ACCESS_GET_ATTR))
                return rc;
        DrawablePtr pDst0;
        if (int rc = dixLookupDrawable(&pDst0, dst->info[0].id, client, M_ANY, ACCESS_WRITE))
            return rc;
        const int depth = drawables[0]->depth;
        // Only the part that lands in the pixmap is gathered (every copy of
        // the pixmap has one size); of the source, what lies off the
        // combined screen stays zero.
        const long cx1 = std::max<long>(dx, 0), cy1 = std::max<long>(dy, 0);
        const long cx2 = std::min<long>((long)dx + width, pDst0->width);
        const long cy2 = std::min<long>((long)dy + height, pDst0->height);
        const long cw = std::max<long>(cx2 - cx1, 0), ch = std::max<long>(cy2 - cy1, 0);
        const size_t rowBytes = (size_t)PixmapBytePad((int)cw, depth);
        auto *data = static_cast<char *>(calloc(rowBytes * (size_t)ch + 1, 1));
        if (!data)
            return BadAlloc;
        // The source rectangle on the combined screen, its left edge moved
        // down to a whole byte of the buffer.
        ScreenPtr s0 = screenInfo.screens[0];
        const long baseX = srcRoot ? 0 : s0->x + drawables[0]->x;
        const long baseY = srcRoot ? 0 : s0->y + drawables[0]->y;
        const long ax1 = baseX + sx + (cx1 - dx), ay1 = baseY + sy + (cy1 - dy);
        const long perByte = std::max(8 / BitsPerPixel(depth), 1);
        const long rx1 = ax1 + (std::max<long>(ax1, 0) - ax1) / perByte * perByte;
        const long ry1 = std::max<long>(ay1, 0);
        const long rx2 = std::min<long>(ax1 + cw, PanoramiXPixWidth);
        const long ry2 = std::min<long>(ay1 + ch, PanoramiXPixHeight);
        if (rx2 > rx1 && ry2 > ry1) {
            const size_t skip = (size_t)(ry1 - ay1) * rowBytes +
                                (size_t)((rx1 - ax1) * BitsPerPixel(depth) / 8);
            XineramaGetImageData(drawables, (int)(rx1 - baseX), (int)(ry1 - baseY),
                                 (int)(rx2 - rx1), (int)(ry2 - ry1), ZPixmap, ~0UL, data + skip,
                                 (int)rowBytes, srcRoot);
        }
        int rc = Success;
        for (int j = last; j >= 0; j--) {
            stuff->gc = gc->info[j].id;
            DrawablePtr pDst;
            GCPtr pGC;
            if ((rc = lookupDst(j, &pDst, &pGC)))
                break;
            if (depth != pDst->depth) {
                client->errorValue = stuff->dstDrawable;
                rc = BadMatch;
                break;
            }
            if (cw && ch)
                pGC->ops->PutImage(pDst, pGC, depth, (int)cx1, (int)cy1, (int)cw, (int)ch, 0,
                                   ZPixmap, data);
        }
        free(data);
        return rc;
    }

    RegionRec total;
    RegionNull(&total);
    GCPtr lastGC = nullptr;
    DrawablePtr lastDst = nullptr;
    int rc = Success;
    for (int j = last; j >= 0; j--) {
        ScreenPtr s = screenInfo.screens[j];
        stuff->dstDrawable = dst->info[j].id;
        stuff->srcDrawable = src->info[j].id;
        stuff->gc = gc->info[j].id;
        stuff->srcX = srcRoot ? (INT16)(sx - s->x) : sx;
        stuff->srcY = srcRoot ? (INT16)(sy - s->y) : sy;
        stuff->dstX = dstRoot ? (INT16)(dx - s->x) : dx;
        stuff->dstY = dstRoot ? (INT16)(dy - s->y) : dy;
        DrawablePtr pDst, pSrc;
        GCPtr pGC;
        if ((rc = lookupDst(j, &pDst, &pGC)))
            break;
        if (stuff->srcDrawable == stuff->dstDrawable) {
            pSrc = pDst;
        } else {
            if ((rc = dixLookupDrawable(&pSrc, stuff->srcDrawable, client, M_DRAWABLE,
                                        ACCESS_READ)))
                break;
            if (pSrc->pScreen != pDst->pScreen || (isArea && pSrc->depth != pDst->depth)) {
                client->errorValue = stuff->dstDrawable;
                rc = BadMatch;
                break;
            }
        }
        RegionPtr pRgn;
        if (isArea) {
            pRgn = pGC->ops->CopyArea(pSrc, pDst, pGC, stuff->srcX, stuff->srcY, width, height,
                                      stuff->dstX, stuff->dstY);
        } else {
            const CARD32 plane = reinterpret_cast<xCopyPlaneReq *>(stuff)->bitPlane;
            if (plane == 0 || (plane & (plane - 1)) ||
                (unsigned long)plane > (1UL << (pSrc->depth - 1))) {
                client->errorValue = plane;
                rc = BadValue;
                break;
            }
            pRgn = pGC->ops->CopyPlane(pSrc, pDst, pGC, stuff->srcX, stuff->srcY, width, height,
                                       stuff->dstX, stuff->dstY, plane);
        }
        lastGC = pGC;
        lastDst = pDst;
        if (pRgn) {
            if (pGC->graphicsExposures) {
                if (isArea && srcRoot)
                    RegionTranslate(pRgn, s->x, s->y);
                RegionAppend(&total, pRgn);
            }
            RegionDestroy(pRgn);
        }
    }
    if (rc == Success && lastGC && lastGC->graphicsExposures) {
        Bool overlap;
        RegionValidate(&total, &overlap);
        lastDst->pScreen->SendGraphicsExpose(client, &total, stuff->dstDrawable,
                                             isArea ? X_CopyArea : X_CopyPlane, 0);
    }
    RegionUninit(&total);
    return rc;
}

// GetImage of a window gathered from the screens that show each part.
int PanoramiXGetImage(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xGetImageReq>(client);
    if (!stuff)
        return BadLength;
    if (stuff->format != XYPixmap && stuff->format != ZPixmap) {
        client->errorValue = stuff->format;
        return BadValue;
    }
    PanoramiXRes *draw;
    if (int rc = LookupDrawable(&draw, stuff->drawable, client, ACCESS_WRITE))
        return rc;
    if (draw->type == XRT_PIXMAP)
        return SavedProcVector[X_GetImage](client);
    WindowPtr pWin;
    if (int rc = dixLookupWindow(&pWin, stuff->drawable, client, ACCESS_READ))
        return rc;
    // An InputOnly window has no image (and no depth to size one by); a
    // window that is not viewable has none to read, as in the core request.
    if (!pWin->viewable || pWin->drawable.c_class == InputOnly)
        return BadMatch;
    const long x = stuff->x, y = stuff->y, w = stuff->width, h = stuff->height;
    const bool isRoot = draw->u.win.root;
    if (isRoot) {
        if (x < 0 || x + w > PanoramiXPixWidth || y < 0 || y + h > PanoramiXPixHeight)
            return BadMatch;
    } else {
        ScreenPtr s0 = screenInfo.screens[0];
        long ax = s0->x + pWin->drawable.x + x, ay = s0->y + pWin->drawable.y + y;
        long bw = pWin->borderWidth;
        if (ax < 0 || ax + w > PanoramiXPixWidth || ay < 0 || ay + h > PanoramiXPixHeight)
            return BadMatch;
        if (x < -bw || x + w > pWin->drawable.width + bw || y < -bw ||
            y + h > pWin->drawable.height + bw)
            return BadMatch;
    }
    DrawablePtr drawables[MAXSCREENS];
    drawables[0] = &pWin->drawable;
    for (int j = 1; j < PanoramiXNumScreens; j++)
        if (int rc =
                dixLookupDrawable(&drawables[j], draw->info[j].id, client, M_ANY, ACCESS_GET_ATTR))
            return rc;

    const int depth = pWin->drawable.depth;
    long rowBytes, length;
    Mask plane = (Mask)1 << (depth - 1);
    if (stuff->format == ZPixmap) {
        rowBytes = PixmapBytePad((int)w, depth);
        length = rowBytes * h;
    } else {
        rowBytes = ((w + 31) >> 5) << 2;
        length = rowBytes * h * std::popcount(stuff->planeMask & (plane | (plane - 1)));
    }
    long linesPerBuf = 0;
    if (h && rowBytes)
        linesPerBuf = rowBytes >= 262144 ? 1 : std::min<long>(h, 262144 / rowBytes);
    auto *buf = static_cast<char *>(malloc(linesPerBuf ? (size_t)(linesPerBuf * rowBytes) : 1));
    if (!buf)
        return BadAlloc;

    xGetImageReply rep{};
    rep.type = X_Reply;
    rep.depth = (CARD8)depth;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.visual = wVisual(pWin);
    rep.length = (CARD32)((length + 3) / 4);
    WriteReplyToClient(client, sizeof(rep), &rep);

    auto send = [&](unsigned long planeMask) {
        for (long done = 0; done < h;) {
            long n = std::min(linesPerBuf, h - done);
            // What no screen's pixmap holds is sent as zero.
            memset(buf, 0, (size_t)(n * rowBytes));
            XineramaGetImageData(drawables, (int)x, (int)(y + done), (int)w, (int)n, stuff->format,
                                 planeMask, buf, (int)rowBytes, isRoot);
            WriteToClient(client, (int)(n * rowBytes), buf);
            done += n;
        }
    };
    if (linesPerBuf) {
        if (stuff->format == ZPixmap) {
            send(stuff->planeMask);
        } else {
            for (; plane; plane >>= 1)
                if (stuff->planeMask & plane)
                    send(plane);
        }
    }
    free(buf);
    return Success;
}

}  // namespace

int PanoramiXShapeRequest(ClientPtr client, int (*proc)(ClientPtr))
{
    // The length rule of each request, its destination and its source.
    size_t words = 0, srcOff = 0;
    bool exact = false;
    RESTYPE srcType = 0;
    switch (client->minorOp) {
    case X_ShapeRectangles:
        words = sizeof(xShapeRectanglesReq) / 4;
        break;
    case X_ShapeMask:
        words = sizeof(xShapeMaskReq) / 4;
        exact = true;
        srcOff = offsetof(xShapeMaskReq, src);
        srcType = XRT_PIXMAP;
        break;
    case X_ShapeCombine:
        words = sizeof(xShapeCombineReq) / 4;
        srcOff = offsetof(xShapeCombineReq, src);
        srcType = XRT_WINDOW;
        break;
    case X_ShapeOffset:
        words = sizeof(xShapeOffsetReq) / 4;
        break;
    default:
        return proc(client);
    }
    if (exact ? client->req_len != words : client->req_len < words)
        return BadLength;
    constexpr size_t destOff = offsetof(xShapeRectanglesReq, dest);
    static_assert(destOff == offsetof(xShapeMaskReq, dest) &&
                  destOff == offsetof(xShapeCombineReq, dest) &&
                  destOff == offsetof(xShapeOffsetReq, dest));
    PanoramiXRes *dest, *src = nullptr;
    if (int rc = Lookup(&dest, U32(client, destOff), XRT_WINDOW, client, ACCESS_WRITE))
        return rc;
    if (srcType && U32(client, srcOff) != None)
        if (int rc = Lookup(&src, U32(client, srcOff), srcType, client, ACCESS_READ))
            return rc;
    for (int j = 0; j < PanoramiXNumScreens; j++) {
        U32(client, destOff) = dest->info[j].id;
        if (src)
            U32(client, srcOff) = src->info[j].id;
        if (int rc = proc(client))
            return rc;
    }
    return Success;
}

// Runs an XFIXES request that names one shared window, picture or GC (its
// id in `id`) on every screen's copy, in the order the core gives that kind.
// A region given for a root window or root picture is moved into each
// screen's coordinates for its run and back after it.
static int FixesOnEveryScreen(ClientPtr client, int (*proc)(ClientPtr), CARD32 &id, RESTYPE type,
                              CARD32 regionId, bool lastFirst)
{
    PanoramiXRes *res;
    if (int rc = Lookup(&res, id, type, client, ACCESS_WRITE)) {
        client->errorValue = id;
        return rc;
    }
    bool root = (type == XRT_WINDOW && res->u.win.root) || (type == XRT_PICTURE && res->u.pict.root);
    RegionPtr region = nullptr;
    if (root && regionId) {
        if (int rc = dixLookupResourceByType(reinterpret_cast<void **>(&region), regionId,
                                             RegionResType, client, ACCESS_READ)) {
            client->errorValue = regionId;
            return rc;
        }
    }
    for (int k = 0; k < PanoramiXNumScreens; k++) {
        int j = lastFirst ? PanoramiXNumScreens - 1 - k : k;
        ScreenPtr s = screenInfo.screens[j];
        id = res->info[j].id;
        if (region)
            RegionTranslate(region, -s->x, -s->y);
        int rc = proc(client);
        if (region)
            RegionTranslate(region, s->x, s->y);
        if (rc != Success)
            return rc;
    }
    return Success;
}

int PanoramiXFixesRequest(ClientPtr client, int (*proc)(ClientPtr))
{
    switch (client->minorOp) {
    case X_XFixesSetGCClipRegion: {
        auto *stuff = RequestSizeMatch<xXFixesSetGCClipRegionReq>(client);
        return stuff ? FixesOnEveryScreen(client, proc, stuff->gc, XRT_GC, None, true) : BadLength;
    }
    case X_XFixesSetPictureClipRegion: {
        auto *stuff = RequestSizeMatch<xXFixesSetPictureClipRegionReq>(client);
        return stuff ? FixesOnEveryScreen(client, proc, stuff->picture, XRT_PICTURE, stuff->region, true)
                     : BadLength;
    }
    case X_XFixesSetWindowShapeRegion: {
        auto *stuff = RequestSizeMatch<xXFixesSetWindowShapeRegionReq>(client);
        return stuff ? FixesOnEveryScreen(client, proc, stuff->dest, XRT_WINDOW, stuff->region, false)
                     : BadLength;
    }
    default:
        return proc(client);
    }
}

void XineramaInstallDrawingHandlers(void)
{
    ProcVector[X_PolyPoint] = PanoramiXPolyPoint;
    ProcVector[X_PolyLine] = PanoramiXPolyPoint;
    ProcVector[X_PolySegment] = PanoramiXPolySegmentLike;
    ProcVector[X_PolyRectangle] = PanoramiXPolySegmentLike;
    ProcVector[X_PolyArc] = PanoramiXPolyArcLike;
    ProcVector[X_FillPoly] = PanoramiXFillPoly;
    ProcVector[X_PolyFillRectangle] = PanoramiXPolySegmentLike;
    ProcVector[X_PolyFillArc] = PanoramiXPolyArcLike;
    ProcVector[X_PutImage] = PanoramiXPutImage;
    ProcVector[X_PolyText8] = PanoramiXText;
    ProcVector[X_PolyText16] = PanoramiXText;
    ProcVector[X_ImageText8] = PanoramiXText;
    ProcVector[X_ImageText16] = PanoramiXText;
    ProcVector[X_GetImage] = PanoramiXGetImage;
    ProcVector[X_CopyArea] = PanoramiXCopy;
    ProcVector[X_CopyPlane] = PanoramiXCopy;
}

void XineramaInstallCoreHandlers(void)
{
    ProcVector[X_CreateWindow] = PanoramiXCreateWindow;
    ProcVector[X_ChangeWindowAttributes] = PanoramiXChangeWindowAttributes;
    ProcVector[X_DestroyWindow] = OneObject<&XRT_WINDOW, ACCESS_DESTROY, true, true>;
    ProcVector[X_DestroySubwindows] = OneObject<&XRT_WINDOW, ACCESS_DESTROY, true, true>;
    ProcVector[X_ChangeSaveSet] = OneObject<&XRT_WINDOW, ACCESS_READ, true, true>;
    ProcVector[X_ReparentWindow] = PanoramiXReparentWindow;
    ProcVector[X_MapWindow] = OneObject<&XRT_WINDOW, ACCESS_READ, false, true>;
    ProcVector[X_MapSubwindows] = OneObject<&XRT_WINDOW, ACCESS_READ, false, true>;
    ProcVector[X_UnmapWindow] = OneObject<&XRT_WINDOW, ACCESS_READ, false, true>;
    ProcVector[X_UnmapSubwindows] = OneObject<&XRT_WINDOW, ACCESS_READ, false, true>;
    ProcVector[X_ConfigureWindow] = PanoramiXConfigureWindow;
    ProcVector[X_CirculateWindow] = OneObject<&XRT_WINDOW, ACCESS_WRITE, false, true>;
    ProcVector[X_GetGeometry] = PanoramiXGetGeometry;
    ProcVector[X_TranslateCoords] = PanoramiXTranslateCoords;
    ProcVector[X_CreatePixmap] = PanoramiXCreatePixmap;
    ProcVector[X_FreePixmap] = OneObject<&XRT_PIXMAP, ACCESS_DESTROY, true, true>;
    ProcVector[X_CreateGC] = PanoramiXCreateGC;
    ProcVector[X_ChangeGC] = PanoramiXChangeGC;
    ProcVector[X_CopyGC] = PanoramiXCopyGC;
    ProcVector[X_SetDashes] = GCWithTail<3>;
    ProcVector[X_SetClipRectangles] = GCWithTail<3>;
    ProcVector[X_FreeGC] = OneObject<&XRT_GC, ACCESS_DESTROY, true, true>;
    ProcVector[X_ClearArea] = PanoramiXClearToBackground;
    ProcVector[X_CreateColormap] = PanoramiXCreateColormap;
    ProcVector[X_FreeColormap] = OneObject<&XRT_COLORMAP, ACCESS_DESTROY, true, true>;
    ProcVector[X_CopyColormapAndFree] = PanoramiXCopyColormapAndFree;
    ProcVector[X_InstallColormap] = OneObject<&XRT_COLORMAP, ACCESS_READ, true, true>;
    ProcVector[X_UninstallColormap] = OneObject<&XRT_COLORMAP, ACCESS_READ, true, true>;
    ProcVector[X_AllocColor] = ColormapRequest<4, true, true>;
    ProcVector[X_AllocNamedColor] = ColormapRequest<3, false, true>;
    ProcVector[X_AllocColorCells] = ColormapRequest<3, true, true>;
    ProcVector[X_AllocColorPlanes] = ColormapRequest<4, true, true>;
    ProcVector[X_FreeColors] = ColormapRequest<3, false, false>;
    ProcVector[X_StoreColors] = ColormapRequest<2, false, true>;
    ProcVector[X_StoreNamedColor] = ColormapRequest<4, false, true>;
    XineramaInstallDrawingHandlers();
}
