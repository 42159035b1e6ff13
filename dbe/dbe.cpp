// DOUBLE-BUFFER's protocol layer: the requests in both byte orders, the
// per-window record of back-buffer ids, the two resource types every
// buffer id is stored under, the screens' DestroyWindow wrap and the
// background painter. The screen implementation (midbe.cpp) keeps the
// pixmaps and performs the swaps.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include <X11/Xproto.h>
#include <X11/extensions/dbeproto.h>

#include "byteorder.h"
#include "dbestruct.h"
#include "dix.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "extension.h"
#include "extinit.h"
#include "gc.h"
#include "gcstruct.h"
#include "opaque.h"
#include "os.h"
#include "pixmapstr.h"
#include "resource.h"
#include "scrnintstr.h"
#include "windowstr.h"
#include "xace.h"

DevPrivateKeyRec dbeScreenPrivKeyRec;
DevPrivateKeyRec dbeWindowPrivKeyRec;
RESTYPE dbeDrawableResType;
RESTYPE dbeWindowPrivResType;

namespace {

int dbeErrorBase = 0;

int RequireValue(ClientPtr client, bool ok, XID value, int status = BadValue)
{
    if (ok)
        return Success;
    client->errorValue = value;
    return status;
}

void SetScreenPriv(ScreenPtr pScreen, DbeScreenPrivPtr priv)
{
    dixSetPrivate(&pScreen->devPrivates, &dbeScreenPrivKeyRec, priv);
}

void SetWindowPriv(WindowPtr pWin, DbeWindowPrivPtr priv)
{
    dixSetPrivate(&pWin->devPrivates, &dbeWindowPrivKeyRec, priv);
}

// The "dbeDrawable" entry only names the back pixmap, which the window
// record owns.
int DbeDrawableDelete(void *, XID) { return Success; }

int DbeWindowPrivDelete(void *value, XID id)
{
    auto *pPriv = static_cast<DbeWindowPrivPtr>(value);
    int i = 0;
    while (i < pPriv->nBufferIDs && pPriv->IDs[i] != id)
        i++;
    if (i == pPriv->nBufferIDs)
        return BadValue;
    memmove(&pPriv->IDs[i], &pPriv->IDs[i + 1], (pPriv->nBufferIDs - i - 1) * sizeof(XID));
    pPriv->IDs[pPriv->nBufferIDs - 1] = 0;
    pPriv->nBufferIDs--;
    if (pPriv->nBufferIDs == DBE_INIT_MAX_IDS && pPriv->maxAvailableIDs > DBE_INIT_MAX_IDS) {
        memcpy(pPriv->initIDs, pPriv->IDs, DBE_INIT_MAX_IDS * sizeof(XID));
        free(pPriv->IDs);
        pPriv->IDs = pPriv->initIDs;
        pPriv->maxAvailableIDs = DBE_INIT_MAX_IDS;
    }
    WindowPtr pWin = pPriv->pWindow;
    DbeScreenPrivPtr pScreenPriv = DBE_SCREEN_PRIV(pWin->drawable.pScreen);
    if (pScreenPriv && pScreenPriv->WinPrivDelete)
        pScreenPriv->WinPrivDelete(pPriv, id);
    if (pPriv->nBufferIDs == 0) {
        SetWindowPriv(pWin, nullptr);
        free(pPriv);
    }
    return Success;
}

Bool DbeDestroyWindow(WindowPtr pWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    DbeScreenPrivPtr pScreenPriv = DBE_SCREEN_PRIV(pScreen);
    // The buffers go first, one id after the other, until the record does.
    while (DbeWindowPrivPtr pPriv = DBE_WINDOW_PRIV(pWin))
        FreeResource(pPriv->IDs[0], RT_NONE);
    pScreen->DestroyWindow = pScreenPriv->DestroyWindow;
    Bool ret = pScreen->DestroyWindow ? (*pScreen->DestroyWindow)(pWin) : TRUE;
    pScreenPriv->DestroyWindow = pScreen->DestroyWindow;
    pScreen->DestroyWindow = DbeDestroyWindow;
    return ret;
}

// The wraps come off when the screen closes, after the generation's windows
// (and their buffers) are gone, so that the screen's operation chains unwind
// in the order they were made.
void DbeUnwrapScreen(ScreenPtr pScreen)
{
    DbeScreenPrivPtr pScreenPriv = DBE_SCREEN_PRIV(pScreen);
    if (!pScreenPriv)
        return;
    if (pScreenPriv->GetVisualInfo) {
        pScreen->DestroyWindow = pScreenPriv->DestroyWindow;
        pScreen->PositionWindow = pScreenPriv->PositionWindow;
    }
    pScreen->CloseScreen = pScreenPriv->CloseScreen;
    free(pScreenPriv);
    SetScreenPriv(pScreen, nullptr);
}

Bool DbeCloseScreen(ScreenPtr pScreen)
{
    DbeUnwrapScreen(pScreen);
    return pScreen->CloseScreen(pScreen);
}

// ---- requests -----------------------------------------------------------------------------

int ProcDbeGetVersion(ClientPtr client)
{
    if (!RequestSizeMatch<xDbeGetVersionReq>(client))
        return BadLength;
    xDbeGetVersionReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = SwapIf16(client->swapped, (CARD16)client->sequence);
    rep.majorVersion = DBE_MAJOR_VERSION;
    rep.minorVersion = DBE_MINOR_VERSION;
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

// Whether the screen's implementation can double-buffer the visual.
int CheckVisual(ScreenPtr pScreen, VisualID visual)
{
    XdbeScreenVisualInfo info;
    if (!DBE_SCREEN_PRIV(pScreen)->GetVisualInfo(pScreen, &info))
        return BadAlloc;
    bool found = false;
    for (int i = 0; i < info.count && !found; i++)
        found = info.visinfo[i].visual == visual;
    free(info.visinfo);
    return found ? Success : BadMatch;
}

int ProcDbeAllocateBackBufferName(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xDbeAllocateBackBufferNameReq>(client);
    if (!stuff)
        return BadLength;
    DrawablePtr pDraw;
    int rc = dixLookupDrawable(&pDraw, stuff->window, client, M_WINDOW | M_DRAWABLE_PIXMAP,
                               ACCESS_MANAGE);
    if (rc != Success)
        return rc == BadDrawable ? BadWindow : rc;
    // Only an InputOutput window has buffers: a pixmap or an InputOnly
    // window does not match.
    if (pDraw->type != DRAWABLE_WINDOW || pDraw->c_class != InputOutput)
        return BadMatch;
    auto *pWin = reinterpret_cast<WindowPtr>(pDraw);
    if (int rc2 = RequireValue(client, stuff->swapAction <= XdbeCopied, stuff->swapAction))
        return rc2;
    if (int rc2 =
            RequireValue(client, LegalNewID(stuff->buffer, client), stuff->buffer, BadIDChoice))
        return rc2;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    DbeScreenPrivPtr pScreenPriv = DBE_SCREEN_PRIV(pScreen);
    if (!pScreenPriv || !pScreenPriv->GetVisualInfo)
        return BadMatch;
    if (int rc2 = CheckVisual(pScreen, wVisual(pWin)))
        return rc2;

    DbeWindowPrivPtr pPriv = DBE_WINDOW_PRIV(pWin);
    if (!pPriv) {
        pPriv = static_cast<DbeWindowPrivPtr>(calloc(1, sizeof(DbeWindowPrivRec)));
        if (!pPriv)
            return BadAlloc;
        pPriv->pWindow = pWin;
        pPriv->width = pWin->drawable.width;
        pPriv->height = pWin->drawable.height;
        pPriv->x = pWin->drawable.x;
        pPriv->y = pWin->drawable.y;
        pPriv->IDs = pPriv->initIDs;
        pPriv->maxAvailableIDs = DBE_INIT_MAX_IDS;
        SetWindowPriv(pWin, pPriv);
    } else if (pPriv->nBufferIDs == pPriv->maxAvailableIDs) {
        int room = pPriv->maxAvailableIDs + DBE_INCR_MAX_IDS;
        XID *ids;
        if (pPriv->IDs == pPriv->initIDs) {
            ids = static_cast<XID *>(calloc((size_t)room, sizeof(XID)));
            if (ids)
                memcpy(ids, pPriv->initIDs, DBE_INIT_MAX_IDS * sizeof(XID));
        } else {
            ids = static_cast<XID *>(realloc(pPriv->IDs, (size_t)room * sizeof(XID)));
            if (ids)
                memset(&ids[pPriv->maxAvailableIDs], 0, DBE_INCR_MAX_IDS * sizeof(XID));
        }
        if (!ids)
            return BadAlloc;
        pPriv->IDs = ids;
        pPriv->maxAvailableIDs = room;
    }

    rc = pScreenPriv->AllocBackBufferName(pWin, stuff->buffer, stuff->swapAction);
    if (rc != Success) {
        if (pPriv->nBufferIDs == 0) {
            SetWindowPriv(pWin, nullptr);
            free(pPriv);
        }
        return rc;
    }
    pPriv->IDs[pPriv->nBufferIDs++] = stuff->buffer;
    // A failure runs the record's delete function, which takes the id out
    // again (and the record with its pixmaps, when it was the only one).
    if (!AddResource(stuff->buffer, dbeWindowPrivResType, pPriv)) {
        FreeResourceByType(stuff->buffer, dbeDrawableResType, TRUE);
        return BadAlloc;
    }
    pPriv->swapAction = stuff->swapAction;
    return Success;
}

int ProcDbeDeallocateBackBufferName(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xDbeDeallocateBackBufferNameReq>(client);
    if (!stuff)
        return BadLength;
    // A failed lookup names the buffer as the bad value.
    client->errorValue = stuff->buffer;
    void *value;
    int rc = dixLookupResourceByType(&value, stuff->buffer, dbeWindowPrivResType, client,
                                     ACCESS_DESTROY);
    if (rc != Success)
        return rc;
    auto *pPriv = static_cast<DbeWindowPrivPtr>(value);
    void *back;
    rc = dixLookupResourceByType(&back, stuff->buffer, dbeDrawableResType, client, ACCESS_DESTROY);
    if (rc != Success)
        return rc;
    bool found = false;
    for (int i = 0; i < pPriv->nBufferIDs && !found; i++)
        found = pPriv->IDs[i] == stuff->buffer;
    if (int rc2 = RequireValue(client, found, stuff->buffer, dbeErrorBase + DbeBadBuffer))
        return rc2;
    FreeResource(stuff->buffer, RT_NONE);
    return Success;
}

int ProcDbeSwapBuffers(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xDbeSwapBuffersReq>(client);
    if (!stuff)
        return BadLength;
    CARD32 n = stuff->n;
    if (n == 0)
        return client->req_len == (sizeof(xDbeSwapBuffersReq) >> 2) ? Success : BadLength;
    if (n > UINT32_MAX / sizeof(DbeSwapInfoRec))
        return BadAlloc;
    if ((uint64_t)client->req_len != (sizeof(xDbeSwapBuffersReq) >> 2) + 2 * (uint64_t)n)
        return BadLength;
    auto *entries = reinterpret_cast<const xDbeSwapInfo *>(stuff + 1);

    // The last entry naming each window, so that a window named twice is
    // found in one pass.
    std::unordered_map<CARD32, CARD32> last;
    last.reserve(n);
    for (CARD32 i = 0; i < n; i++)
        last[entries[i].window] = i;

    auto *swapInfo = static_cast<DbeSwapInfoPtr>(calloc(n, sizeof(DbeSwapInfoRec)));
    if (!swapInfo)
        return BadAlloc;
    for (CARD32 i = 0; i < n; i++) {
        WindowPtr pWin;
        int rc = dixLookupWindow(&pWin, entries[i].window, client, ACCESS_WRITE);
        if (rc == Success && !DBE_WINDOW_PRIV(pWin))
            rc = BadMatch;
        if (rc == Success && last[entries[i].window] != i)
            rc = BadMatch;
        if (rc == Success)
            rc = RequireValue(client, entries[i].swapAction <= XdbeCopied, entries[i].swapAction);
        if (rc != Success) {
            free(swapInfo);
            return rc;
        }
        swapInfo[i] = {pWin, entries[i].swapAction};
    }

    int nStuff = (int)n;
    while (nStuff > 0) {
        DbeScreenPrivPtr pScreenPriv = DBE_SCREEN_PRIV(swapInfo[0].pWindow->drawable.pScreen);
        int rc = pScreenPriv->SwapBuffers(client, &nStuff, swapInfo);
        if (rc != Success) {
            free(swapInfo);
            return rc;
        }
    }
    free(swapInfo);
    return Success;
}

// The largest GetVisualInfo reply after its header, in 4-byte words (4 MiB):
// far beyond a list of every screen, which is all a client needs.
constexpr uint64_t kMaxVisualInfoWords = (uint64_t)1 << 20;

int ProcDbeGetVisualInfo(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xDbeGetVisualInfoReq>(client);
    if (!stuff)
        return BadLength;
    CARD32 n = stuff->n;
    if (n >= 0x20000000)
        return BadAlloc;
    if ((uint64_t)client->req_len != (sizeof(xDbeGetVisualInfoReq) >> 2) + (uint64_t)n)
        return BadLength;
    auto *drawables = reinterpret_cast<const CARD32 *>(stuff + 1);
    CARD32 count = n ? n : (CARD32)screenInfo.numScreens;

    // Each screen's list is made once, however many drawables name it.
    XdbeScreenVisualInfo perScreen[MAXSCREENS] = {};
    bool made[MAXSCREENS] = {};
    auto *screenOf = static_cast<int *>(calloc(count, sizeof(int)));
    int rc = screenOf ? Success : BadAlloc;
    uint64_t words = 0;
    for (CARD32 i = 0; i < count && rc == Success; i++) {
        ScreenPtr pScreen;
        if (n) {
            DrawablePtr pDraw;
            rc = dixLookupDrawable(&pDraw, drawables[i], client, 0, ACCESS_GET_ATTR);
            if (rc != Success)
                break;
            pScreen = pDraw->pScreen;
        } else {
            pScreen = screenInfo.screens[i];
        }
        rc = XaceHook(XACE_HOOK_SCREEN_ACCESS, client, pScreen, (Mask)ACCESS_GET_ATTR);
        if (rc != Success)
            break;
        int s = pScreen->myNum;
        if (!made[s]) {
            DbeScreenPrivPtr pScreenPriv = DBE_SCREEN_PRIV(pScreen);
            // A screen the implementation does not serve lists no visuals.
            if (pScreenPriv && pScreenPriv->GetVisualInfo &&
                !pScreenPriv->GetVisualInfo(pScreen, &perScreen[s])) {
                rc = BadAlloc;
                break;
            }
            made[s] = true;
        }
        screenOf[i] = s;
        words += 1 + 2 * (uint64_t)perScreen[s].count;
        // Drawables may repeat: the reply is bounded, not the list.
        if (words > kMaxVisualInfoWords) {
            rc = BadAlloc;
            break;
        }
    }
    if (rc == Success) {
        xDbeGetVisualInfoReply rep{};
        rep.type = X_Reply;
        rep.sequenceNumber = SwapIf16(client->swapped, (CARD16)client->sequence);
        rep.length = SwapIf32(client->swapped, (CARD32)words);
        rep.m = SwapIf32(client->swapped, count);
        WriteToClient(client, sizeof(rep), &rep);
        for (CARD32 i = 0; i < count; i++) {
            const XdbeScreenVisualInfo &info = perScreen[screenOf[i]];
            CARD32 nvis = SwapIf32(client->swapped, (CARD32)info.count);
            WriteToClient(client, sizeof(nvis), &nvis);
            for (int j = 0; j < info.count; j++) {
                xDbeVisInfo vis{};
                vis.visualID = SwapIf32(client->swapped, (CARD32)info.visinfo[j].visual);
                vis.depth = (CARD8)info.visinfo[j].depth;
                vis.perfLevel = (CARD8)info.visinfo[j].perflevel;
                WriteToClient(client, sizeof(vis), &vis);
            }
        }
    }
    for (int s = 0; s < MAXSCREENS; s++)
        free(perScreen[s].visinfo);
    free(screenOf);
    return rc;
}

int ProcDbeGetBackBufferAttributes(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xDbeGetBackBufferAttributesReq>(client);
    if (!stuff)
        return BadLength;
    void *value;
    xDbeGetBackBufferAttributesReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = SwapIf16(client->swapped, (CARD16)client->sequence);
    // An id that names no buffer answers None, not an error.
    if (dixLookupResourceByType(&value, stuff->buffer, dbeWindowPrivResType, client,
                                ACCESS_GET_ATTR) == Success)
        rep.attributes =
            SwapIf32(client->swapped, static_cast<DbeWindowPrivPtr>(value)->pWindow->drawable.id);
    else
        rep.attributes = None;
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcDbeDispatch(ClientPtr client)
{
    switch (client->minorOp) {
    case X_DbeGetVersion:
        return ProcDbeGetVersion(client);
    case X_DbeAllocateBackBufferName:
        return ProcDbeAllocateBackBufferName(client);
    case X_DbeDeallocateBackBufferName:
        return ProcDbeDeallocateBackBufferName(client);
    case X_DbeSwapBuffers:
        return ProcDbeSwapBuffers(client);
    case X_DbeBeginIdiom:
    case X_DbeEndIdiom:
        return Success;
    case X_DbeGetVisualInfo:
        return ProcDbeGetVisualInfo(client);
    case X_DbeGetBackBufferAttributes:
        return ProcDbeGetBackBufferAttributes(client);
    default:
        return BadRequest;
    }
}

// Swaps the length, checks it, swaps the fields and runs the native
// handler, which checks the rest.
int SProcDbeDispatch(ClientPtr client)
{
    auto *req = static_cast<xReq *>(client->requestBuffer);
    req->length = ByteSwap16(req->length);
    switch (client->minorOp) {
    case X_DbeGetVersion:
        if (!RequestSizeMatch<xDbeGetVersionReq>(client))
            return BadLength;
        break;
    case X_DbeAllocateBackBufferName: {
        auto *stuff = RequestSizeMatch<xDbeAllocateBackBufferNameReq>(client);
        if (!stuff)
            return BadLength;
        stuff->window = ByteSwap32(stuff->window);
        stuff->buffer = ByteSwap32(stuff->buffer);
        break;
    }
    case X_DbeDeallocateBackBufferName: {
        auto *stuff = RequestSizeMatch<xDbeDeallocateBackBufferNameReq>(client);
        if (!stuff)
            return BadLength;
        stuff->buffer = ByteSwap32(stuff->buffer);
        break;
    }
    case X_DbeGetBackBufferAttributes: {
        auto *stuff = RequestSizeMatch<xDbeGetBackBufferAttributesReq>(client);
        if (!stuff)
            return BadLength;
        stuff->buffer = ByteSwap32(stuff->buffer);
        break;
    }
    case X_DbeSwapBuffers: {
        auto *stuff = RequestAtLeastSize<xDbeSwapBuffersReq>(client);
        if (!stuff)
            return BadLength;
        stuff->n = ByteSwap32(stuff->n);
        CARD32 n = stuff->n;
        if (n == 0)
            break;
        if (n > UINT32_MAX / sizeof(DbeSwapInfoRec))
            return BadAlloc;
        if ((uint64_t)client->req_len != (sizeof(xDbeSwapBuffersReq) >> 2) + 2 * (uint64_t)n)
            return BadLength;
        auto *entries = reinterpret_cast<xDbeSwapInfo *>(stuff + 1);
        for (CARD32 i = 0; i < n; i++)
            entries[i].window = ByteSwap32(entries[i].window);
        break;
    }
    case X_DbeGetVisualInfo: {
        auto *stuff = RequestAtLeastSize<xDbeGetVisualInfoReq>(client);
        if (!stuff)
            return BadLength;
        stuff->n = ByteSwap32(stuff->n);
        auto data = RequestData<xDbeGetVisualInfoReq>(client);
        auto *words = reinterpret_cast<CARD32 *>(data.data());
        for (size_t i = 0; i < data.size() / 4; i++)
            words[i] = ByteSwap32(words[i]);
        break;
    }
    default:
        break;
    }
    return ProcDbeDispatch(client);
}

}  // namespace

Bool DbeSetupBackgroundPainter(WindowPtr pWin, GCPtr pGC)
{
    // A ParentRelative background is the first ancestor's that is not,
    // with the tile origin moved by the windows walked through.
    int tsx = 0, tsy = 0;
    while (pWin->backgroundState == ParentRelative_BG && pWin->parent) {
        tsx -= pWin->origin.x;
        tsy -= pWin->origin.y;
        pWin = pWin->parent;
    }
    ChangeGCVal values[4];
    BITS32 mask;
    switch (pWin->backgroundState) {
    case BackgroundPixel:
        values[0].val = (CARD32)pWin->background.pixel;
        values[1].val = FillSolid;
        mask = GCForeground | GCFillStyle;
        break;
    case BackgroundPixmap:
        values[0].val = FillTiled;
        values[1].ptr = pWin->background.pixmap;
        values[2].val = (CARD32)tsx;
        values[3].val = (CARD32)tsy;
        mask = GCFillStyle | GCTile | GCTileStipXOrigin | GCTileStipYOrigin;
        break;
    default:
        return FALSE;
    }
    return ChangeGC(nullptr, pGC, mask, values) == Success;
}

void DbeExtensionInit(void)
{
    if (!noPanoramiXExtension)
        return;
    dbeDrawableResType = CreateNewResourceType(DbeDrawableDelete, "dbeDrawable");
    if (!dbeDrawableResType)
        return;
    dbeDrawableResType |= RC_DRAWABLE;
    dbeWindowPrivResType = CreateNewResourceType(DbeWindowPrivDelete, "dbeWindow");
    if (!dbeWindowPrivResType)
        return;
    if (!dixRegisterPrivateKey(&dbeScreenPrivKeyRec, PRIVATE_SCREEN, 0) ||
        !dixRegisterPrivateKey(&dbeWindowPrivKeyRec, PRIVATE_WINDOW, 0))
        return;

    int served = 0;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr pScreen = screenInfo.screens[i];
        auto *priv = static_cast<DbeScreenPrivPtr>(calloc(1, sizeof(DbeScreenPrivRec)));
        if (!priv) {
            for (int j = 0; j < i; j++)
                DbeUnwrapScreen(screenInfo.screens[j]);
            return;
        }
        SetScreenPriv(pScreen, priv);
        priv->CloseScreen = pScreen->CloseScreen;
        pScreen->CloseScreen = DbeCloseScreen;
        priv->SetupBackgroundPainter = DbeSetupBackgroundPainter;
        if (miDbeInit(pScreen, priv)) {
            priv->DestroyWindow = pScreen->DestroyWindow;
            pScreen->DestroyWindow = DbeDestroyWindow;
            served++;
        } else {
            priv->GetVisualInfo = nullptr;
            priv->AllocBackBufferName = nullptr;
            priv->SwapBuffers = nullptr;
            priv->WinPrivDelete = nullptr;
        }
    }
    if (!served) {
        for (int i = 0; i < screenInfo.numScreens; i++)
            DbeUnwrapScreen(screenInfo.screens[i]);
        return;
    }
    ExtensionEntry *extEntry =
        AddExtension(DBE_PROTOCOL_NAME, DbeNumberEvents, DbeNumberErrors, ProcDbeDispatch,
                     SProcDbeDispatch, nullptr, StandardMinorOpcode);
    if (!extEntry)
        return;
    dbeErrorBase = extEntry->errorBase;
    SetResourceTypeErrorValue(dbeWindowPrivResType, dbeErrorBase + DbeBadBuffer);
    SetResourceTypeErrorValue(dbeDrawableResType, dbeErrorBase + DbeBadBuffer);
}
