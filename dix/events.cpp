// Input core: per-generation event state, the last-event times that the
// screen saver reads, the core event selections on windows (creator masks,
// other clients' records, do-not-propagate masks), the delivery of events
// that come from no device, and the writing of events (and error packets)
// to clients. No input device exists yet, so grabs, focus and touches have
// nothing to release; device records arrive with the input core proper,
// which extends the delivery below with its device stages.
#include <cstdlib>
#include <array>
#include <cstring>

#include <X11/Xproto.h>

#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "input.h"
#include "opaque.h"
#include "os.h"
#include "resource.h"
#include "scrnintstr.h"
#include "swaprep.h"
#include "windowstr.h"
#include "xace.h"

CallbackListPtr EventCallback = nullptr;

// Last activity time of each device id; id 0 stands for all devices.
static TimeStamp lastDeviceEventTime[MAXDEVICES];

// Shared do-not-propagate masks; slot 0 is the empty mask and is never
// counted.
Mask DontPropagateMasks[DNPMCOUNT];
static int DontPropagateRefCnts[DNPMCOUNT];

void InitEvents(void)
{
    for (int i = 0; i < DNPMCOUNT; i++) {
        DontPropagateMasks[i] = 0;
        DontPropagateRefCnts[i] = 0;
    }
    currentTime.months = 0;
    currentTime.milliseconds = GetTimeInMillis();
    for (TimeStamp &t : lastDeviceEventTime)
        t = currentTime;
}

void CloseDownEvents(void) {}

TimeStamp LastEventTime(int deviceid)
{
    if (deviceid < 0 || deviceid >= MAXDEVICES)
        deviceid = 0;
    return lastDeviceEventTime[deviceid];
}

// Restarts the idle time of the device (none: only the all-devices time).
void NoticeTime(DeviceIntPtr, TimeStamp) { lastDeviceEventTime[0] = currentTime; }

int Ones(unsigned long mask) { return __builtin_popcountl(mask); }

void ReleaseActiveGrabs(ClientPtr) {}
void TouchListenerGone(XID) {}

void update_desktop_dimensions(void)
{
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr s = screenInfo.screens[i];
        if (i == 0 || s->x < x1)
            x1 = s->x;
        if (i == 0 || s->y < y1)
            y1 = s->y;
        if (i == 0 || s->x + s->width > x2)
            x2 = s->x + s->width;
        if (i == 0 || s->y + s->height > y2)
            y2 = s->y + s->height;
    }
    screenInfo.x = x1;
    screenInfo.y = y1;
    screenInfo.width = x2 - x1;
    screenInfo.height = y2 - y1;
}

void WriteEventsToClient(ClientPtr client, int count, xEvent *events)
{
    if (!client || client == serverClient || client->clientGone || count <= 0)
        return;

    int generic = 0;
    for (int i = 0; i < count; i++) {
        if (events[i].u.u.type == GenericEvent)
            generic++;
        if (events[i].u.u.type != KeymapNotify)
            events[i].u.u.sequenceNumber = (CARD16)client->sequence;
    }
    if (EventCallback) {
        EventInfoRec info = {client, events, count};
        CallCallbacks(&EventCallback, &info);
    }
    if (generic > 1 || (generic && count > 1)) {
        ErrorF("[dix] TryClientEvents: Only one GenericEvent at a time.\n");
        return;
    }

    for (int i = 0; i < count; i++) {
        const xEvent *ev = &events[i];
        int size = sizeof(xEvent);
        if (ev->u.u.type == GenericEvent)
            size += 4 * (int)reinterpret_cast<const xGenericEvent *>(ev)->length;
        if (client->swapped) {
            // A generic event carries its extra data after the 32 bytes;
            // the swapper of its code sees the whole of it.
            static xEvent *swapBuffer = nullptr;
            static size_t swapBufferSize = 0;
            if ((size_t)size > swapBufferSize) {
                void *grown = realloc(swapBuffer, size);
                if (!grown)
                    FatalError("WriteEventsToClient: Out of memory.\n");
                swapBuffer = static_cast<xEvent *>(grown);
                swapBufferSize = size;
            }
            (*EventSwapVector[ev->u.u.type & 0x7f])(const_cast<xEvent *>(ev), swapBuffer);
            WriteToClient(client, size, swapBuffer);
        } else {
            WriteToClient(client, size, ev);
        }
    }
}

// ---- event filters --------------------------------------------------------------------------

namespace {

constexpr Mask StructureAndSubMask = StructureNotifyMask | SubstructureNotifyMask;
// Events no mask selects: they go to the window's creator alone.
constexpr Mask CantBeFiltered = NoEventMask;
// Core event bits, the propagatable device events, and the bits that at
// most one client may select on a window.
constexpr Mask AllEventMasks = 0x1ffffff;
constexpr Mask PropagateMask = 0x3f4f;
constexpr Mask AtMostOneClient = SubstructureRedirectMask | ResizeRedirectMask | ButtonPressMask;

// The selection bit of each core event type (the filters of the dummy
// device that stands for all devices).
constexpr std::array<Mask, 128> kCoreFilters = [] {
    std::array<Mask, 128> f{};
    f[KeyPress] = KeyPressMask;
    f[KeyRelease] = KeyReleaseMask;
    f[ButtonPress] = ButtonPressMask;
    f[ButtonRelease] = ButtonReleaseMask;
    f[MotionNotify] = PointerMotionMask;
    f[EnterNotify] = EnterWindowMask;
    f[LeaveNotify] = LeaveWindowMask;
    f[FocusIn] = FocusChangeMask;
    f[FocusOut] = FocusChangeMask;
    f[KeymapNotify] = KeymapStateMask;
    f[Expose] = ExposureMask;
    f[VisibilityNotify] = VisibilityChangeMask;
    f[CreateNotify] = SubstructureNotifyMask;
    for (int t : {DestroyNotify, UnmapNotify, MapNotify, ReparentNotify, ConfigureNotify,
                  GravityNotify, CirculateNotify})
        f[t] = StructureAndSubMask;
    for (int t : {MapRequest, ConfigureRequest, CirculateRequest})
        f[t] = SubstructureRedirectMask;
    f[ResizeRequest] = ResizeRedirectMask;
    f[PropertyNotify] = PropertyChangeMask;
    f[ColormapNotify] = ColormapChangeMask;
    return f;
}();

// Event codes whose delivery raises the receiving client's priority.
constexpr std::array<bool, 128> kCriticalEvents = [] {
    std::array<bool, 128> c{};
    for (int t : {KeyPress, KeyRelease, ButtonPress, ButtonRelease, MotionNotify, Expose,
                  GraphicsExpose, ConfigureNotify})
        c[t] = true;
    return c;
}();

// Core events are those without the extension bit that are not generic.
bool IsCoreEvent(const xEvent *ev)
{
    int type = ev->u.u.type & 0x7f;
    return type != 0 && type != GenericEvent && !(type & 0x40);
}

ClientPtr rClient(OtherClientsPtr other) { return clients[CLIENT_ID(other->resource)]; }
bool SameClient(OtherClientsPtr other, ClientPtr client)
{
    return CLIENT_BITS(other->resource) == client->clientAsMask;
}

}  // namespace

Mask GetEventFilter(int type) { return kCoreFilters[type & 0x7f]; }

ClientPtr wClient(WindowPtr w) { return clients[CLIENT_ID(w->drawable.id)]; }

// ---- writing to one client ------------------------------------------------------------------

int TryClientEvents(ClientPtr client, DeviceIntPtr, xEvent *pEvents, int count, Mask mask,
                    Mask filter, GrabPtr grab)
{
    if (!client || client == serverClient || client->clientGone)
        return 0;
    if (filter != CantBeFiltered && !(mask & filter))
        return 0;
    // Grabs (which refuse events for other clients), motion hints and key
    // repeats are the device stages of this gate; no device exists yet.
    (void)grab;
    if (kCriticalEvents[pEvents->u.u.type & 0x7f]) {
        if (client->smart_priority < SMART_MAX_PRIORITY)
            client->smart_priority++;
        SetCriticalOutputPending();
    }
    WriteEventsToClient(client, count, pEvents);
    return 1;
}

// ---- delivery to the clients of one window --------------------------------------------------

int DeliverEventsToWindow(DeviceIntPtr pDev, WindowPtr pWin, xEvent *pEvents, int count,
                          Mask filter, GrabPtr grab)
{
    int deliveries = 0, rejections = 0;

    // The creator.
    if (filter == CantBeFiltered || IsCoreEvent(pEvents)) {
        if (filter != CantBeFiltered && !(wAllEventMasks(pWin) & filter))
            return 0;
        ClientPtr owner = wClient(pWin);
        if (XaceHook(XACE_HOOK_RECEIVE_ACCESS, owner, pWin, pEvents, count) == Success) {
            int attempt =
                TryClientEvents(owner, pDev, pEvents, count, pWin->eventMask, filter, grab);
            if (attempt > 0)
                deliveries++;
            else if (attempt < 0)
                rejections++;
        }
    }

    // Every other client with a selection on the window.
    if (filter != CantBeFiltered && IsCoreEvent(pEvents)) {
        bool delivered = false, rejected = false;
        for (OtherClientsPtr other = wOtherClients(pWin); other; other = other->next) {
            ClientPtr client = rClient(other);
            if (XaceHook(XACE_HOOK_RECEIVE_ACCESS, client, pWin, pEvents, count) != Success)
                continue;
            int attempt = TryClientEvents(client, pDev, pEvents, count, other->mask, filter, grab);
            if (attempt > 0)
                delivered = true;
            else if (attempt < 0)
                rejected = true;
        }
        if (delivered)
            deliveries++;
        else if (rejected)
            rejections++;
    }

    if (!deliveries)
        return -rejections;
    // Implicit grabs on ButtonPress and motion hints are the device stages
    // of delivery; events without a device need neither.
    return deliveries;
}

int DeliverEvents(WindowPtr pWin, xEvent *xE, int count, WindowPtr otherParent)
{
    if (!noPanoramiXExtension && pWin->drawable.pScreen->myNum)
        return count;
    if (!count)
        return 0;

    int type = xE->u.u.type & 0x7f;
    Mask filter = GetEventFilter(type);
    // Structure and redirect events carry the window that got them.
    if ((filter & StructureAndSubMask) == StructureAndSubMask || filter == SubstructureRedirectMask)
        xE->u.destroyNotify.event = pWin->drawable.id;
    if (filter != StructureAndSubMask)
        return DeliverEventsToWindow(nullptr, pWin, xE, count, filter, nullptr);

    int deliveries = DeliverEventsToWindow(nullptr, pWin, xE, count, StructureNotifyMask, nullptr);
    if (pWin->parent) {
        xE->u.destroyNotify.event = pWin->parent->drawable.id;
        deliveries += DeliverEventsToWindow(nullptr, pWin->parent, xE, count,
                                            SubstructureNotifyMask, nullptr);
        if (type == ReparentNotify && otherParent) {
            xE->u.destroyNotify.event = otherParent->drawable.id;
            deliveries += DeliverEventsToWindow(nullptr, otherParent, xE, count,
                                                SubstructureNotifyMask, nullptr);
        }
    }
    return deliveries;
}

int MaybeDeliverEventsToClient(WindowPtr pWin, xEvent *pEvents, int count, Mask filter,
                               ClientPtr dontClient)
{
    ClientPtr candidate = nullptr;
    Mask mask = 0;
    if (pWin->eventMask & filter) {
        candidate = wClient(pWin);
        mask = pWin->eventMask;
    } else {
        for (OtherClientsPtr other = wOtherClients(pWin); other; other = other->next)
            if (other->mask & filter) {
                candidate = rClient(other);
                mask = other->mask;
                break;
            }
    }
    if (!candidate && !(pWin->eventMask & filter))
        return 2;
    if (candidate == dontClient)
        return 0;
    if (!noPanoramiXExtension && pWin->drawable.pScreen->myNum)
        return (candidate && candidate != serverClient && !candidate->clientGone) ? 1 : 0;
    if (XaceHook(XACE_HOOK_RECEIVE_ACCESS, candidate, pWin, pEvents, count) != Success)
        return 1;
    return TryClientEvents(candidate, nullptr, pEvents, count, mask, filter, nullptr);
}

// ---- selections on windows ------------------------------------------------------------------

int EventSelectForWindow(WindowPtr pWin, ClientPtr client, Mask mask)
{
    if (mask & ~AllEventMasks) {
        client->errorValue = mask;
        return BadValue;
    }
    if (mask & (SubstructureRedirectMask | ResizeRedirectMask)) {
        int rc = XaceHook(XACE_HOOK_RESOURCE_ACCESS, client, pWin->drawable.id, RESTYPE_WINDOW,
                          pWin, RESTYPE_NONE, nullptr, ACCESS_MANAGE);
        if (rc != Success)
            return rc;
    }
    Mask check = mask & AtMostOneClient;
    if (check & wAllEventMasks(pWin)) {
        if (wClient(pWin) != client && (check & pWin->eventMask))
            return BadAccess;
        for (OtherClientsPtr other = wOtherClients(pWin); other; other = other->next)
            if (!SameClient(other, client) && (check & other->mask))
                return BadAccess;
    }

    if (wClient(pWin) == client) {
        pWin->eventMask = mask;
    } else {
        OtherClientsPtr other = wOtherClients(pWin);
        while (other && !SameClient(other, client))
            other = other->next;
        if (other) {
            if (mask == 0) {
                FreeResource(other->resource, RESTYPE_NONE);
                return Success;
            }
            other->mask = mask;
        } else {
            if (!MakeWindowOptional(pWin))
                return BadAlloc;
            other = static_cast<OtherClientsPtr>(malloc(sizeof(OtherClients)));
            if (!other)
                return BadAlloc;
            other->mask = mask;
            other->resource = FakeClientID(client->index);
            other->next = pWin->optional->otherClients;
            pWin->optional->otherClients = other;
            if (!AddResource(other->resource, RESTYPE_OTHERCLIENT, pWin))
                return BadAlloc;
        }
    }
    // Motion hints are per device; no device exists yet to clear one on.
    RecalculateDeliverableEvents(pWin);
    return Success;
}

int EventSuppressForWindow(WindowPtr pWin, ClientPtr client, Mask mask, Bool *checkOptional)
{
    if (mask & ~PropagateMask) {
        client->errorValue = mask;
        return BadValue;
    }
    int old = pWin->dontPropagate;
    if (old)
        DontPropagateRefCnts[old]--;
    int slot = 0, freeSlot = 0;
    if (mask) {
        for (int i = DNPMCOUNT - 1; i > 0; i--) {
            if (DontPropagateRefCnts[i] == 0)
                freeSlot = i;
            else if (DontPropagateMasks[i] == mask) {
                slot = i;
                break;
            }
        }
        if (!slot && freeSlot) {
            slot = freeSlot;
            DontPropagateMasks[slot] = mask;
        }
    }
    if (slot || !mask) {
        pWin->dontPropagate = slot;
        if (slot)
            DontPropagateRefCnts[slot]++;
        if (pWin->optional) {
            pWin->optional->dontPropagateMask = mask;
            *checkOptional = TRUE;
        }
    } else {
        if (!pWin->optional && !MakeWindowOptional(pWin)) {
            if (old)
                DontPropagateRefCnts[old]++;
            return BadAlloc;
        }
        pWin->dontPropagate = 0;
        pWin->optional->dontPropagateMask = mask;
    }
    RecalculateDeliverableEvents(pWin);
    return Success;
}

namespace {

int RecalculateOne(WindowPtr pWin, void *)
{
    if (pWin->optional) {
        Mask others = 0;
        for (OtherClientsPtr other = pWin->optional->otherClients; other; other = other->next)
            others |= other->mask;
        pWin->optional->otherEventMasks = others;
    }
    pWin->deliverableEvents = (unsigned short)(pWin->eventMask | wOtherEventMasks(pWin));
    if (pWin->parent)
        pWin->deliverableEvents |=
            pWin->parent->deliverableEvents & ~wDontPropagateMask(pWin) & PropagateMask;
    return VISIT_CHILDREN;
}

}  // namespace

void RecalculateDeliverableEvents(WindowPtr pWin) { TraverseTree(pWin, RecalculateOne, nullptr); }

Mask EventMaskForClient(WindowPtr pWin, ClientPtr client)
{
    if (wClient(pWin) == client)
        return pWin->eventMask;
    for (OtherClientsPtr other = wOtherClients(pWin); other; other = other->next)
        if (SameClient(other, client))
            return other->mask;
    return 0;
}

int OtherClientGone(void *value, XID id)
{
    auto pWin = static_cast<WindowPtr>(value);
    OtherClientsPtr prev = nullptr;
    for (OtherClientsPtr other = wOtherClients(pWin); other; other = other->next) {
        if (other->resource == id) {
            if (prev)
                prev->next = other->next;
            else
                pWin->optional->otherClients = other->next;
            free(other);
            CheckWindowOptionalNeed(pWin);
            RecalculateDeliverableEvents(pWin);
            return Success;
        }
        prev = other;
    }
    FatalError("client not on event list");
    return BadValue;
}

// No device exists yet, so no grab, focus or motion-hint window can name
// the window, and no passive grab can be set on it; its selections and its
// do-not-propagate reference go with it.
void DeleteWindowFromAnyEvents(WindowPtr pWin, Bool freeResources)
{
    if (!freeResources)
        return;
    if (pWin->dontPropagate)
        DontPropagateRefCnts[pWin->dontPropagate]--;
    while (OtherClientsPtr other = wOtherClients(pWin))
        FreeResource(other->resource, RESTYPE_NONE);
}

// No passive grab record exists yet.
int DeletePassiveGrab(void *, XID) { return Success; }

// With no pointer device there is no sprite to re-evaluate or confine.
void WindowsRestructured(void) {}
void WindowHasNewCursor(WindowPtr) {}
void CheckCursorConfinement(WindowPtr) {}

// ---- GetInputFocus --------------------------------------------------------------------------

// Until a keyboard exists the focus is PointerRoot and reverts to None.
int ProcGetInputFocus(ClientPtr client)
{
    if (!RequestSizeMatch<xReq>(client))
        return BadLength;
    xGetInputFocusReply rep{};
    rep.type = X_Reply;
    rep.length = 0;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.focus = PointerRoot;
    rep.revertTo = RevertToNone;
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}
