// XFIXES cursors: notification of cursor changes, the current cursor's image
// and name, cursor names, replacing every use of a cursor, hiding the cursor
// per client and screen, and the decoding of the pointer-barrier requests.
#include <cstdlib>
#include <cstring>

#include "Xi/xibarriers.h"
#include "atom.h"
#include "cursorstr.h"
#include "dixevents.h"
#include "grabs.h"
#include "input.h"
#include "inputstr.h"
#include "opaque.h"
#include "scrnintstr.h"
#include "swapreq.h"
#include "window.h"
#include "windowstr.h"
#include "xace.h"
#include "xfixes.h"
#include "xfixesint.h"

Bool CursorVisible = FALSE;
Bool XFixesCursorWrapped = FALSE;

namespace {

// One client's hiding of the cursor on one screen; owned by its resource.
struct CursorHideCountRec {
    CursorHideCountRec *pNext;
    ClientPtr pClient;
    ScreenPtr pScreen;
    int hideCount;
    XID resource;
};

// A screen's saved operations and its hide records.
struct CursorScreenRec {
    DisplayCursorProcPtr DisplayCursor;
    CloseScreenProcPtr CloseScreen;
    CursorHideCountRec *pCursorHideCounts;
    bool closing;
};

// One client's cursor-notify selection on one window; owned by its resource.
struct CursorEventRec {
    CursorEventRec *next;
    CARD32 eventMask;
    ClientPtr pClient;
    WindowPtr pWindow;
    XID clientResource;
};

DevPrivateKeyRec CursorScreenPrivateKeyRec;
RESTYPE CursorClientType;
RESTYPE CursorHideCountType;
RESTYPE CursorWindowType;
CursorEventRec *cursorEvents;
// The cursor last asked for on each device, shown or not. Each entry holds a
// reference, so that a cursor freed by everyone else (the screen saver's,
// a removed device's) stays readable until the device shows another.
CursorPtr CursorCurrent[MAXDEVICES];

// Drops every entry's reference (at the end of a generation).
void ReleaseCurrentCursors()
{
    for (CursorPtr &c : CursorCurrent) {
        CursorPtr old = c;
        c = nullptr;
        if (old)
            FreeCursor(old, 0);
    }
}

CursorScreenRec *GetCursorScreen(ScreenPtr pScreen)
{
    return static_cast<CursorScreenRec *>(
        dixLookupPrivate(&pScreen->devPrivates, &CursorScreenPrivateKeyRec));
}

// Called through the screen's slot, and directly when the hide list changes:
// the slot gets back what it held on entry, so that a layer wrapped over
// this one (animated cursors) stays in place.
Bool CursorDisplayCursor(DeviceIntPtr pDev, ScreenPtr pScreen, CursorPtr pCursor)
{
    CursorScreenRec *cs = GetCursorScreen(pScreen);
    const DisplayCursorProcPtr entry = pScreen->DisplayCursor;
    pScreen->DisplayCursor = cs->DisplayCursor;
    Bool ret;
    if (CursorVisible && EnableCursor) {
        ret = pScreen->DisplayCursor(pDev, pScreen, cs->pCursorHideCounts ? nullptr : pCursor);
    } else {
        CursorVisible = FALSE;
        ret = pScreen->DisplayCursor(pDev, pScreen, nullptr);
    }
    CursorPtr released = nullptr;
    if (pDev && pDev->id >= 0 && pDev->id < MAXDEVICES && pCursor != CursorCurrent[pDev->id]) {
        released = CursorCurrent[pDev->id];
        CursorCurrent[pDev->id] = pCursor ? RefCursor(pCursor) : nullptr;
        for (CursorEventRec *e = cursorEvents; e; e = e->next) {
            if (!(e->eventMask & XFixesDisplayCursorNotifyMask))
                continue;
            xXFixesCursorNotifyEvent ev{};
            ev.type = XFixesEventBase + XFixesCursorNotify;
            ev.subtype = XFixesDisplayCursorNotify;
            ev.window = e->pWindow->drawable.id;
            ev.cursorSerial = pCursor ? pCursor->serialNumber : 0;
            ev.timestamp = currentTime.milliseconds;
            ev.name = pCursor ? pCursor->name : None;
            WriteEventsToClient(e->pClient, 1, reinterpret_cast<xEvent *>(&ev));
        }
    }
    cs->DisplayCursor = pScreen->DisplayCursor;
    pScreen->DisplayCursor = entry;
    if (released)
        FreeCursor(released, 0);
    return ret;
}

// Shows each master pointer's current cursor on the screen again, after its
// hide list changed.
void RedisplayCursors(ScreenPtr pScreen)
{
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next)
        if (IsMaster(dev) && IsPointerDevice(dev) && dev->id < MAXDEVICES)
            CursorDisplayCursor(dev, pScreen, CursorCurrent[dev->id]);
}

Bool CursorCloseScreen(ScreenPtr pScreen)
{
    CursorScreenRec *cs = GetCursorScreen(pScreen);
    pScreen->CloseScreen = cs->CloseScreen;
    pScreen->DisplayCursor = cs->DisplayCursor;
    cs->closing = true;
    // The first screen to close drops the references while every screen
    // can still unrealize the cursors.
    ReleaseCurrentCursors();
    for (CursorHideCountRec *h = cs->pCursorHideCounts, *next; h; h = next) {
        next = h->pNext;
        FreeResource(h->resource, RESTYPE_NONE);
    }
    cs->pCursorHideCounts = nullptr;
    Bool ret = pScreen->CloseScreen(pScreen);
    free(cs);
    dixSetPrivate(&pScreen->devPrivates, &CursorScreenPrivateKeyRec, nullptr);
    XFixesCursorWrapped = FALSE;
    return ret;
}

int CursorFreeClient(void *data, XID)
{
    FreeEventRecord(&cursorEvents, static_cast<CursorEventRec *>(data));
    return 1;
}

int CursorFreeWindow(void *data, XID)
{
    FreeWindowEventRecords(cursorEvents, static_cast<WindowPtr>(data));
    return 1;
}

int CursorFreeHideCount(void *data, XID)
{
    auto *rec = static_cast<CursorHideCountRec *>(data);
    ScreenPtr pScreen = rec->pScreen;
    CursorScreenRec *cs = GetCursorScreen(pScreen);
    for (CursorHideCountRec **prev = &cs->pCursorHideCounts; *prev; prev = &(*prev)->pNext) {
        if (*prev == rec) {
            *prev = rec->pNext;
            break;
        }
    }
    free(rec);
    if (!cs->closing)
        RedisplayCursors(pScreen);
    return 1;
}

CursorHideCountRec *findCursorHideCount(ClientPtr client, ScreenPtr pScreen)
{
    for (CursorHideCountRec *h = GetCursorScreen(pScreen)->pCursorHideCounts; h; h = h->pNext)
        if (h->pClient == client)
            return h;
    return nullptr;
}

// Width × height ARGB pixels of the cursor's image.
void CopyCursorToImage(CursorPtr pCursor, CARD32 *image)
{
    CursorBitsPtr bits = pCursor->bits;
    const int width = bits->width, height = bits->height;
    if (bits->argb) {
        memcpy(image, bits->argb, (size_t)width * height * sizeof(CARD32));
        return;
    }
    const size_t stride = ((width + 31) / 32) * 4;
    const bool msbFirst = screenInfo.bitmapBitOrder == MSBFirst;
    const CARD32 fg = 0xff000000u | (CARD32)(pCursor->foreRed >> 8) << 16 |
                      (CARD32)(pCursor->foreGreen >> 8) << 8 | (pCursor->foreBlue >> 8);
    const CARD32 bg = 0xff000000u | (CARD32)(pCursor->backRed >> 8) << 16 |
                      (CARD32)(pCursor->backGreen >> 8) << 8 | (pCursor->backBlue >> 8);
    for (int y = 0; y < height; y++) {
        const unsigned char *src = bits->source + y * stride;
        const unsigned char *msk = bits->mask + y * stride;
        for (int x = 0; x < width; x++) {
            const int bit = msbFirst ? 7 - (x & 7) : (x & 7);
            const bool m = (msk[x / 8] >> bit) & 1, s = (src[x / 8] >> bit) & 1;
            *image++ = !m ? 0 : s ? fg : bg;
        }
    }
}

// The current cursor of the client's pointer, after the access check.
int CurrentCursor(ClientPtr client, Mask access, DeviceIntPtr *pDevOut, CursorPtr *out)
{
    DeviceIntPtr pDev = PickPointer(client);
    if (!pDev || pDev->id >= MAXDEVICES || !CursorCurrent[pDev->id])
        return BadCursor;
    CursorPtr pCursor = CursorCurrent[pDev->id];
    int rc = XaceHook(XACE_HOOK_RESOURCE_ACCESS, client, pCursor->id, RESTYPE_CURSOR, pCursor,
                      RESTYPE_NONE, nullptr, access);
    if (rc != Success)
        return rc;
    *pDevOut = pDev;
    *out = pCursor;
    return Success;
}

using CursorTest = bool (*)(CursorPtr, void *);

bool TestForCursor(CursorPtr pCursor, void *closure) { return pCursor == closure; }
bool TestForCursorName(CursorPtr pCursor, void *closure)
{
    return pCursor->name == *static_cast<Atom *>(closure);
}

struct ReplaceCursorArgs {
    CursorPtr pNew;
    CursorTest test;
    void *closure;
    RESTYPE type;
};

void ReplaceCursorLookup(void *value, XID id, void *data)
{
    auto *args = static_cast<ReplaceCursorArgs *>(data);
    CursorPtr *slot = nullptr;
    CursorPtr old = nullptr;
    if (args->type == RESTYPE_WINDOW) {
        auto *pWin = static_cast<WindowPtr>(value);
        if (!pWin->optional)
            return;
        slot = &pWin->optional->cursor;
        old = *slot;
    } else if (args->type == RESTYPE_PASSIVEGRAB) {
        auto *grab = static_cast<GrabPtr>(value);
        slot = &grab->cursor;
        old = *slot;
    } else {
        old = static_cast<CursorPtr>(value);
    }
    if (!old || old == args->pNew || !args->test(old, args->closure))
        return;
    RefCursor(args->pNew);
    if (slot)
        *slot = args->pNew;
    else
        ChangeResourceValue(id, RESTYPE_CURSOR, args->pNew);
    FreeCursor(old, slot ? 0 : id);
}

void ReplaceCursor(CursorPtr pNew, CursorTest test, void *closure)
{
    static const RESTYPE CursorRestypes[] = {RESTYPE_WINDOW, RESTYPE_PASSIVEGRAB, RESTYPE_CURSOR};
    for (int i = 0; i < currentMaxClients; i++) {
        if (!clients[i])
            continue;
        for (RESTYPE type : CursorRestypes) {
            ReplaceCursorArgs args = {pNew, test, closure, type};
            FindClientResourcesByType(clients[i], type, ReplaceCursorLookup, &args);
        }
    }
    WindowHasNewCursor(screenInfo.screens[0]->root);
}

// The name that follows a SetCursorName or ChangeCursorByName request, once
// the request is exactly its fixed part and the name.
template <class T>
T *NamedRequest(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<T>(client);
    if (!stuff || !RequestFixedSize<T>(client, stuff->nbytes))
        return nullptr;
    return stuff;
}

template <class T>
const char *RequestName(T *stuff)
{
    return reinterpret_cast<const char *>(stuff + 1);
}

void WriteCursorImage(ClientPtr client, CARD32 *image, size_t npixels)
{
    if (client->swapped)
        for (size_t i = 0; i < npixels; i++)
            image[i] = ByteSwap32(image[i]);
    WriteToClient(client, (int)(npixels * sizeof(CARD32)), image);
}

// What both cursor-image replies hold: the pointer's position, the cursor's
// size, hot spot and serial number, and the reply's length in words.
template <class Reply>
void FillImageReply(ClientPtr client, Reply &rep, DeviceIntPtr pDev, CursorPtr pCursor,
                    size_t length)
{
    int x, y;
    GetSpritePosition(pDev, &x, &y);
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = (CARD32)length;
    rep.x = (INT16)x;
    rep.y = (INT16)y;
    rep.width = pCursor->bits->width;
    rep.height = pCursor->bits->height;
    rep.xhot = pCursor->bits->xhot;
    rep.yhot = pCursor->bits->yhot;
    rep.cursorSerial = pCursor->serialNumber;
}

#define IMAGE_REPLY_FIELDS(T)                                                                      \
    WIRE_FIELD(T, sequenceNumber), WIRE_FIELD(T, length), WIRE_FIELD(T, x), WIRE_FIELD(T, y),      \
        WIRE_FIELD(T, width), WIRE_FIELD(T, height), WIRE_FIELD(T, xhot), WIRE_FIELD(T, yhot),     \
        WIRE_FIELD(T, cursorSerial)
constexpr WireField kImageReplyFields[] = {IMAGE_REPLY_FIELDS(xXFixesGetCursorImageReply)};
constexpr WireField kImageAndNameReplyFields[] = {
    IMAGE_REPLY_FIELDS(xXFixesGetCursorImageAndNameReply),
    WIRE_FIELD(xXFixesGetCursorImageAndNameReply, cursorName),
    WIRE_FIELD(xXFixesGetCursorImageAndNameReply, nbytes)};
#undef IMAGE_REPLY_FIELDS

}  // namespace

Bool XFixesCursorInit(void)
{
    if (party_like_its_1989)
        CursorVisible = EnableCursor;
    if (!dixRegisterPrivateKey(&CursorScreenPrivateKeyRec, PRIVATE_SCREEN, 0))
        return FALSE;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr pScreen = screenInfo.screens[i];
        auto *cs = static_cast<CursorScreenRec *>(calloc(1, sizeof(CursorScreenRec)));
        if (!cs)
            return FALSE;
        cs->CloseScreen = pScreen->CloseScreen;
        cs->DisplayCursor = pScreen->DisplayCursor;
        pScreen->CloseScreen = CursorCloseScreen;
        pScreen->DisplayCursor = CursorDisplayCursor;
        dixSetPrivate(&pScreen->devPrivates, &CursorScreenPrivateKeyRec, cs);
    }
    XFixesCursorWrapped = TRUE;
    cursorEvents = nullptr;
    memset(CursorCurrent, 0, sizeof(CursorCurrent));
    CursorClientType = CreateNewResourceType(CursorFreeClient, "XFixesCursorClient");
    CursorHideCountType = CreateNewResourceType(CursorFreeHideCount, "XFixesCursorHideCount");
    CursorWindowType = CreateNewResourceType(CursorFreeWindow, "XFixesCursorWindow");
    return CursorClientType && CursorHideCountType && CursorWindowType;
}

void SXFixesCursorNotifyEvent(xXFixesCursorNotifyEvent *from, xXFixesCursorNotifyEvent *to)
{
    static constexpr WireField fields[] = {
        WIRE_FIELD(xXFixesCursorNotifyEvent, sequenceNumber),
        WIRE_FIELD(xXFixesCursorNotifyEvent, window),
        WIRE_FIELD(xXFixesCursorNotifyEvent, cursorSerial),
        WIRE_FIELD(xXFixesCursorNotifyEvent, timestamp),
        WIRE_FIELD(xXFixesCursorNotifyEvent, name)};
    *to = *from;
    SwapWireFields(to, fields);
}

int ProcXFixesSelectCursorInput(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXFixesSelectCursorInputReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    if (int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_ATTR))
        return rc;
    if (int rc = RequireValue(client, !(stuff->eventMask & ~XFixesDisplayCursorNotifyMask),
                              stuff->eventMask))
        return rc;
    if (UpdateEventRecord(cursorEvents, stuff->eventMask, [&](CursorEventRec *e) {
            return e->pClient == client && e->pWindow == pWin;
        }))
        return Success;
    if (!stuff->eventMask)
        return Success;
    auto *e = static_cast<CursorEventRec *>(calloc(1, sizeof(CursorEventRec)));
    if (!e)
        return BadAlloc;
    e->pClient = client;
    e->pWindow = pWin;
    e->clientResource = FakeClientID(client->index);
    if (int rc = AddEventRecord(&cursorEvents, e, CursorClientType, CursorWindowType))
        return rc;
    e->eventMask = stuff->eventMask;
    return Success;
}

int ProcXFixesGetCursorImage(ClientPtr client)
{
    if (!RequestSizeMatch<xXFixesGetCursorImageReq>(client))
        return BadLength;
    DeviceIntPtr pDev;
    CursorPtr pCursor;
    if (int rc = CurrentCursor(client, ACCESS_READ, &pDev, &pCursor))
        return rc;
    const size_t npixels = (size_t)pCursor->bits->width * pCursor->bits->height;
    auto *image = static_cast<CARD32 *>(calloc(npixels ? npixels : 1, sizeof(CARD32)));
    if (!image)
        return BadAlloc;
    CopyCursorToImage(pCursor, image);
    xXFixesGetCursorImageReply rep{};
    FillImageReply(client, rep, pDev, pCursor, npixels);
    if (client->swapped)
        SwapWireFields(&rep, kImageReplyFields);
    WriteToClient(client, sizeof(rep), &rep);
    WriteCursorImage(client, image, npixels);
    free(image);
    return Success;
}

int ProcXFixesSetCursorName(ClientPtr client)
{
    auto *stuff = NamedRequest<xXFixesSetCursorNameReq>(client);
    if (!stuff)
        return BadLength;
    CursorPtr pCursor;
    if (int rc = LookupChecked(&pCursor, stuff->cursor, RESTYPE_CURSOR, client, ACCESS_SET_ATTR))
        return rc;
    Atom atom = MakeAtom(RequestName(stuff), stuff->nbytes, TRUE);
    if (atom == BAD_RESOURCE || atom == None)
        return BadAlloc;
    pCursor->name = atom;
    return Success;
}

int ProcXFixesGetCursorName(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXFixesGetCursorNameReq>(client);
    if (!stuff)
        return BadLength;
    CursorPtr pCursor;
    if (int rc = LookupChecked(&pCursor, stuff->cursor, RESTYPE_CURSOR, client, ACCESS_GET_ATTR))
        return rc;
    const char *name = pCursor->name ? NameForAtom(pCursor->name) : nullptr;
    if (!name)
        name = "";
    const size_t len = strlen(name);
    xXFixesGetCursorNameReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = bytes_to_int32(len);
    rep.atom = pCursor->name;
    rep.nbytes = (CARD16)len;
    if (client->swapped) {
        SwapField(rep.sequenceNumber);
        SwapField(rep.length);
        SwapField(rep.atom);
        SwapField(rep.nbytes);
    }
    WriteToClient(client, sizeof(rep), &rep);
    WriteToClient(client, (int)len, name);
    return Success;
}

int ProcXFixesGetCursorImageAndName(ClientPtr client)
{
    if (!RequestSizeMatch<xXFixesGetCursorImageAndNameReq>(client))
        return BadLength;
    DeviceIntPtr pDev;
    CursorPtr pCursor;
    if (int rc = CurrentCursor(client, ACCESS_READ | ACCESS_GET_ATTR, &pDev, &pCursor))
        return rc;
    const char *name = pCursor->name ? NameForAtom(pCursor->name) : nullptr;
    if (!name)
        name = "";
    const size_t nbytes = strlen(name);
    const size_t npixels = (size_t)pCursor->bits->width * pCursor->bits->height;
    const size_t nameWords = bytes_to_int32(nbytes);
    auto *image = static_cast<CARD32 *>(calloc(npixels + nameWords + 1, sizeof(CARD32)));
    if (!image)
        return BadAlloc;
    CopyCursorToImage(pCursor, image);
    xXFixesGetCursorImageAndNameReply rep{};
    FillImageReply(client, rep, pDev, pCursor, npixels + nameWords);
    rep.cursorName = pCursor->name;
    rep.nbytes = (CARD16)nbytes;
    if (client->swapped)
        SwapWireFields(&rep, kImageAndNameReplyFields);
    WriteToClient(client, sizeof(rep), &rep);
    // The name follows the pixels, zero-padded to a word.
    memcpy(image + npixels, name, nbytes);
    WriteCursorImage(client, image, npixels);
    if (nameWords)
        WriteToClient(client, (int)(nameWords * sizeof(CARD32)), image + npixels);
    free(image);
    return Success;
}

int ProcXFixesChangeCursor(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXFixesChangeCursorReq>(client);
    if (!stuff)
        return BadLength;
    CursorPtr pSource, pDestination;
    if (int rc = LookupChecked(&pSource, stuff->source, RESTYPE_CURSOR, client,
                               ACCESS_READ | ACCESS_GET_ATTR))
        return rc;
    if (int rc = LookupChecked(&pDestination, stuff->destination, RESTYPE_CURSOR, client,
                               ACCESS_WRITE | ACCESS_SET_ATTR))
        return rc;
    ReplaceCursor(pSource, TestForCursor, pDestination);
    return Success;
}

int ProcXFixesChangeCursorByName(ClientPtr client)
{
    auto *stuff = NamedRequest<xXFixesChangeCursorByNameReq>(client);
    if (!stuff)
        return BadLength;
    CursorPtr pSource;
    if (int rc = LookupChecked(&pSource, stuff->source, RESTYPE_CURSOR, client,
                               ACCESS_READ | ACCESS_GET_ATTR))
        return rc;
    Atom name = MakeAtom(RequestName(stuff), stuff->nbytes, FALSE);
    if (name != None && name != BAD_RESOURCE)
        ReplaceCursor(pSource, TestForCursorName, &name);
    return Success;
}

int ProcXFixesHideCursor(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXFixesHideCursorReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    if (int rc = LookupChecked(&pWin, stuff->window, RESTYPE_WINDOW, client, ACCESS_GET_ATTR))
        return rc;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    if (CursorHideCountRec *h = findCursorHideCount(client, pScreen)) {
        h->hideCount++;
        return Success;
    }
    if (int rc = XaceHook(XACE_HOOK_SCREEN_ACCESS, client, pScreen, ACCESS_HIDE))
        return rc;
    auto *h = static_cast<CursorHideCountRec *>(calloc(1, sizeof(CursorHideCountRec)));
    if (!h)
        return BadAlloc;
    CursorScreenRec *cs = GetCursorScreen(pScreen);
    h->pClient = client;
    h->pScreen = pScreen;
    h->hideCount = 1;
    h->resource = FakeClientID(client->index);
    h->pNext = cs->pCursorHideCounts;
    cs->pCursorHideCounts = h;
    // On failure the delete function has unlinked and freed the record.
    if (!AddResource(h->resource, CursorHideCountType, h))
        return BadAlloc;
    RedisplayCursors(pScreen);
    return Success;
}

int ProcXFixesShowCursor(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXFixesShowCursorReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    if (int rc = LookupChecked(&pWin, stuff->window, RESTYPE_WINDOW, client, ACCESS_GET_ATTR))
        return rc;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    CursorHideCountRec *h = findCursorHideCount(client, pScreen);
    if (!h)
        return BadMatch;
    if (int rc = XaceHook(XACE_HOOK_SCREEN_ACCESS, client, pScreen, ACCESS_SHOW))
        return rc;
    if (--h->hideCount <= 0)
        FreeResource(h->resource, RESTYPE_NONE);
    return Success;
}

int ProcXFixesCreatePointerBarrier(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xXFixesCreatePointerBarrierReq>(client);
    if (!stuff || !RequestFixedSize<xXFixesCreatePointerBarrierReq>(
                      client, pad_to_int32((uint64_t)stuff->num_devices * sizeof(CARD16))))
        return BadLength;
    if (int rc = RequireValue(client, LegalNewID(stuff->barrier, client), stuff->barrier,
                              BadIDChoice))
        return rc;
    return XICreatePointerBarrier(client, stuff);
}

int SProcXFixesCreatePointerBarrier(ClientPtr client)
{
    static constexpr WireField fields[] = {
        WIRE_FIELD(xXFixesCreatePointerBarrierReq, barrier),
        WIRE_FIELD(xXFixesCreatePointerBarrierReq, window),
        WIRE_FIELD(xXFixesCreatePointerBarrierReq, x1),
        WIRE_FIELD(xXFixesCreatePointerBarrierReq, y1),
        WIRE_FIELD(xXFixesCreatePointerBarrierReq, x2),
        WIRE_FIELD(xXFixesCreatePointerBarrierReq, y2),
        WIRE_FIELD(xXFixesCreatePointerBarrierReq, directions)};
    auto *stuff = RequestAtLeastSize<xXFixesCreatePointerBarrierReq>(client);
    if (!stuff)
        return BadLength;
    // The device count decides the length, so it is swapped first.
    SwapField(stuff->num_devices);
    if (!RequestFixedSize<xXFixesCreatePointerBarrierReq>(
            client, pad_to_int32((uint64_t)stuff->num_devices * sizeof(CARD16))))
        return BadLength;
    SwapWireFields(stuff, fields);
    SwapShorts(reinterpret_cast<short *>(stuff + 1), stuff->num_devices);
    return XFixesCallNative(client);
}

int ProcXFixesDestroyPointerBarrier(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXFixesDestroyPointerBarrierReq>(client);
    if (!stuff)
        return BadLength;
    return XIDestroyPointerBarrier(client, stuff);
}
