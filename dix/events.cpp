// Input core: per-generation event state, the last-event times that the
// screen saver reads, the core event selections on windows (creator masks,
// other clients' records, do-not-propagate masks), the delivery of events
// that come from no device, the writing of events (and error packets) to
// clients, and the sprite: the pointer's position, limits, the window
// under the hot spot and the cursor it shows. Grabs, focus, crossing
// events and device event delivery come with the delivery code.
#include <algorithm>
#include <cstdlib>
#include <array>
#include <vector>
#include <cstring>

#include <X11/Xproto.h>

#include "cursor.h"
#include "dixevents.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "input.h"
#include "cursor.h"
#include "cursorstr.h"
#include "inputstr.h"
#include "inpututils.h"
#include "dix/neighbours.h"
#include "exglobals.h"
#include "xtest.h"
#include "opaque.h"
#include "os.h"
#include "resource.h"
#include "scrnintstr.h"
#include "swaprep.h"
#include "windowstr.h"
#include "xace.h"

CallbackListPtr EventCallback = nullptr;

// Last activity time of each device id; id 0 stands for all devices. The
// reset flag is set with each noted event and cleared by idle-time readers.
static struct {
    Bool reset;
    TimeStamp time;
} lastDeviceEventTime[MAXDEVICES];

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
    inputInfo.numDevices = 0;
    inputInfo.devices = nullptr;
    inputInfo.off_devices = nullptr;
    inputInfo.keyboard = nullptr;
    inputInfo.pointer = nullptr;
    InitEventFilters();
    for (int i = 0; i < MAXDEVICES; i++) {
        lastDeviceEventTime[i].time = currentTime;
        lastDeviceEventTime[i].reset = FALSE;
    }
    lastDeviceEventTime[0].reset = TRUE;
    ResetSyncEvents();
    currentTime.months = 0;
    currentTime.milliseconds = GetTimeInMillis();
    if (!InputEventList)
        InputEventList = InitEventList(GetMaximumEventsNum());
    if (!InputEventList)
        FatalError("[dix] Failed to allocate input event list.\n");
}

void CloseDownEvents(void)
{
    FreeEventList(InputEventList, GetMaximumEventsNum());
    InputEventList = nullptr;
}

TimeStamp LastEventTime(int deviceid)
{
    if (deviceid < 0 || deviceid >= MAXDEVICES)
        deviceid = 0;
    return lastDeviceEventTime[deviceid].time;
}

Bool LastEventTimeWasReset(int deviceid)
{
    if (deviceid < 0 || deviceid >= MAXDEVICES)
        deviceid = 0;
    return lastDeviceEventTime[deviceid].reset;
}

void LastEventTimeToggleResetFlag(int deviceid, Bool state)
{
    if (deviceid >= 0 && deviceid < MAXDEVICES)
        lastDeviceEventTime[deviceid].reset = state;
}

void LastEventTimeToggleResetAll(Bool)
{
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next)
        lastDeviceEventTime[dev->id].reset = FALSE;
    lastDeviceEventTime[0].reset = FALSE;
    lastDeviceEventTime[1].reset = FALSE;
}

// Restarts the idle time of the device and of all devices.
void NoticeTime(DeviceIntPtr dev, TimeStamp)
{
    if (dev && dev->id > 0 && dev->id < MAXDEVICES) {
        lastDeviceEventTime[dev->id].time = currentTime;
        lastDeviceEventTime[dev->id].reset = TRUE;
    }
    lastDeviceEventTime[0].time = currentTime;
    lastDeviceEventTime[0].reset = TRUE;
}

int Ones(unsigned long mask) { return __builtin_popcountl(mask); }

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

    // The sequence field of a key press carries its repeat flag until the
    // event is written: each client's number goes in for this write alone,
    // so that every later recipient still reads the flag as generated.
    struct SequenceRestore {
        xEvent *events;
        int count;
        CARD16 few[8];
        std::vector<CARD16> many;
        CARD16 *saved;
        SequenceRestore(xEvent *e, int n) : events(e), count(n)
        {
            if (n > 8)
                many.resize((size_t)n);
            saved = n > 8 ? many.data() : few;
        }
        ~SequenceRestore()
        {
            for (int i = 0; i < count; i++)
                events[i].u.u.sequenceNumber = saved[i];
        }
    } restore(events, count);
    int generic = 0;
    for (int i = 0; i < count; i++) {
        restore.saved[i] = events[i].u.u.sequenceNumber;
        if (events[i].u.u.type == GenericEvent)
            generic++;
        if (events[i].u.u.type != KeymapNotify)
            events[i].u.u.sequenceNumber = (CARD16)client->sequence;
    }
    // The keyboard extension rewrites the state of the first event for this
    // client alone: the caller's events go on to other clients unchanged.
    xEvent filtered;
    std::vector<xEvent> copy;
    if (events[0].u.u.type != GenericEvent) {
        filtered = events[0];
        XkbFilterEvents(client, 1, &filtered);
        if (memcmp(&filtered, &events[0], sizeof(xEvent))) {
            if (count == 1) {
                events = &filtered;
            } else {
                copy.assign(events, events + count);
                copy[0] = filtered;
                events = copy.data();
            }
        }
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
        if (ev->u.u.type == (GenericEvent | 0x80)) {
            // Only a 32-byte record can carry the sent flag: its length field
            // names no data, and the generic swapper would copy past it.
            ErrorF("[dix] WriteEventsToClient: dropping a sent GenericEvent.\n");
            continue;
        }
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
            SwapEventInto(EventSwapVector[ev->u.u.type & 0x7f], ev, swapBuffer, (size_t)size);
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

ClientPtr rClient(OtherClientsPtr other) { return clients[CLIENT_ID(other->resource)]; }

}  // namespace

Mask GetEventFilter(int type) { return kCoreFilters[type & 0x7f]; }

ClientPtr wClient(WindowPtr w) { return clients[CLIENT_ID(w->drawable.id)]; }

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

    Mask oldMask = 0;
    if (wClient(pWin) == client) {
        oldMask = pWin->eventMask;
        pWin->eventMask = mask;
    } else {
        OtherClientsPtr other = wOtherClients(pWin);
        while (other && !SameClient(other, client))
            other = other->next;
        if (other) {
            oldMask = other->mask;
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
    if ((mask & PointerMotionHintMask) && !(oldMask & PointerMotionHintMask))
        for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next)
            if (dev->valuator && dev->valuator->motionHintWindow == pWin)
                dev->valuator->motionHintWindow = nullptr;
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

// Focus of dev leaves pWin, which goes away, for the target of its revert
// mode; FollowKeyboard is followed only where the caller allows it (the
// input extension's devices), else it reverts as None does.
void RevertFocusFrom(DeviceIntPtr dev, WindowPtr pWin, Bool followKeyboard)
{
    FocusClassPtr focus = dev->focus;
    int mode = dev->deviceGrab.grab ? NotifyWhileGrabbed : NotifyNormal;
    WindowPtr to = NoneWin;
    switch (focus->revert) {
    case RevertToPointerRoot:
        to = PointerRootWin;
        break;
    case RevertToParent: {
        WindowPtr parent = pWin;
        do
            parent = parent->parent;
        while (!parent->realized && parent->parent);
        // The trace keeps the parent's ancestors and the parent itself; it
        // may already be cut shorter where a window above went first.
        int depth = 0;
        for (WindowPtr w = parent; w; w = w->parent)
            depth++;
        if (focus->traceGood > depth)
            focus->traceGood = depth;
        if (!ActivateFocusInGrab(dev, pWin, parent))
            DoFocusEvents(dev, pWin, parent, mode);
        focus->win = parent;
        focus->revert = RevertToNone;
        return;
    }
    case RevertToFollowKeyboard:
        // Only devices other than the core keyboard follow its focus.
        if (followKeyboard && dev != inputInfo.keyboard) {
            DeviceIntPtr kbd = inputInfo.keyboard;
            if (kbd && kbd->focus && kbd->focus->win) {
                if (!ActivateFocusInGrab(dev, pWin, kbd->focus->win))
                    DoFocusEvents(dev, pWin, kbd->focus->win, mode);
                focus->win = FollowKeyboardWin;
                focus->traceGood = 0;
                return;
            }
        }
        break;
    default:
        break;
    }
    if (!ActivateFocusInGrab(dev, pWin, to))
        DoFocusEvents(dev, pWin, to, mode);
    focus->win = to;
    focus->traceGood = 0;
}

void DeleteWindowFromAnyEvents(WindowPtr pWin, Bool freeResources)
{
    DeviceIntPtr mouse = inputInfo.pointer, keybd = inputInfo.keyboard;
    if (mouse && mouse->deviceGrab.grab &&
        (mouse->deviceGrab.grab->window == pWin || mouse->deviceGrab.grab->confineTo == pWin))
        mouse->deviceGrab.DeactivateGrab(mouse);
    if (keybd && keybd->deviceGrab.grab && keybd->deviceGrab.grab->window == pWin)
        keybd->deviceGrab.DeactivateGrab(keybd);
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next) {
        GrabPtr g = dev->deviceGrab.grab;
        if (g && (g->window == pWin || g->confineTo == pWin))
            dev->deviceGrab.DeactivateGrab(dev);
    }
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next)
        // Only the input extension sets revert-to FollowKeyboard, so
        // following it here reverts those devices as the extension does.
        if (IsKeyboardDevice(dev) && dev->focus && dev->focus->win == pWin && pWin->parent)
            RevertFocusFrom(dev, pWin, TRUE);
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next)
        if (IsPointerDevice(dev) && dev->valuator && dev->valuator->motionHintWindow == pWin)
            dev->valuator->motionHintWindow = nullptr;
    if (freeResources) {
        if (pWin->dontPropagate)
            DontPropagateRefCnts[pWin->dontPropagate]--;
        while (OtherClientsPtr other = wOtherClients(pWin))
            FreeResource(other->resource, RESTYPE_NONE);
        while (GrabPtr passive = wPassiveGrabs(pWin))
            FreeResource(passive->resource, RESTYPE_NONE);
    }
    DeleteWindowFromAnyExtEvents(pWin, freeResources);
}

// ---- the sprite: position, limits, the window under the pointer, cursor choice ----------
//
// Every master pointer (and floating pointer) owns a sprite, shared with its
// paired keyboard and attached slaves. The sprite is confined to its screen
// or to the confine window of an active grab; crossing events and
// multi-screen aggregation belong to the crossing and XINERAMA code.

// Shows a cursor only once cursors may be visible (the rule of the XFIXES
// cursor layer, which takes this over when it wraps DisplayCursor).
static Bool DisplayCursorGated(DeviceIntPtr dev, ScreenPtr s, CursorPtr c)
{
    if (XFixesCursorWrapped)
        return s->DisplayCursor(dev, s, c);
    return s->DisplayCursor(dev, s, (CursorVisible && EnableCursor) ? c : nullptr);
}

static SpritePtr DeviceSprite(DeviceIntPtr dev)
{
    return dev && dev->spriteInfo ? dev->spriteInfo->sprite : nullptr;
}

WindowPtr GetCurrentRootWindow(DeviceIntPtr dev)
{
    SpritePtr s = DeviceSprite(dev);
    return (s && s->spriteTraceGood > 0) ? s->spriteTrace[0] : nullptr;
}

WindowPtr GetSpriteWindow(DeviceIntPtr dev)
{
    SpritePtr s = DeviceSprite(dev);
    return s ? s->win : nullptr;
}

CursorPtr GetSpriteCursor(DeviceIntPtr dev)
{
    SpritePtr s = DeviceSprite(dev);
    return s ? s->current : nullptr;
}

void GetSpritePosition(DeviceIntPtr dev, int *px, int *py)
{
    SpritePtr s = DeviceSprite(dev);
    *px = s ? s->hotPhys.x : 0;
    *py = s ? s->hotPhys.y : 0;
}

Bool PointerConfinedToScreen(DeviceIntPtr pDev)
{
    SpritePtr s = DeviceSprite(pDev);
    return s ? s->confined : FALSE;
}

Bool IsParent(WindowPtr a, WindowPtr b)
{
    for (b = b->parent; b; b = b->parent)
        if (b == a)
            return TRUE;
    return FALSE;
}

// The cursor a window shows: none for a None cursor, else the nearest
// ancestor-or-self's.
static CursorPtr WindowCursor(WindowPtr pWin)
{
    if (pWin->cursorIsNone)
        return nullptr;
    return wCursor(pWin);
}

static void ReplaceCursor(SpritePtr s, CursorPtr c)
{
    CursorPtr old = s->current;
    s->current = RefCursor(c);
    if (old)
        FreeCursor(old, 0);
}

static void ResetTraceToRoot(SpritePtr s, WindowPtr root)
{
    if (!s->spriteTrace) {
        s->spriteTraceSize = 32;
        s->spriteTrace = static_cast<WindowPtr *>(calloc(32, sizeof(WindowPtr)));
        if (!s->spriteTrace)
            FatalError("Failed to allocate spriteTrace");
    }
    s->spriteTrace[0] = root;
    s->spriteTraceGood = 1;
}

// ---- multi-screen aggregation ----
//
// Under XINERAMA the sprite's positions (hot, hotPhys, the limits and the
// confinement regions) are relative to screen 0's origin in the combined
// desktop, hot.pScreen stays screen 0 and the trace's root is screen 0's
// root; `screen` is the screen the cursor is shown on.

static bool Aggregated() { return !noPanoramiXExtension && screenInfo.numScreens > 0; }

static ScreenPtr Screen0() { return screenInfo.screens[0]; }

static bool ScreenShows(ScreenPtr s, int x, int y)
{
    return x >= s->x && x < s->x + s->width && y >= s->y && y < s->y + s->height;
}

// The whole desktop, relative to screen 0; no confine window, no shape.
static void SetDesktopLimits(SpritePtr s)
{
    const int x0 = Screen0()->x, y0 = Screen0()->y;
    s->hotLimits.x1 = (short)-x0;
    s->hotLimits.y1 = (short)-y0;
    s->hotLimits.x2 = (short)(PanoramiXPixWidth - x0);
    s->hotLimits.y2 = (short)(PanoramiXPixHeight - y0);
    s->physLimits = s->hotLimits;
    s->confineWin = nullptr;
    s->hotShape = nullptr;
}

// The screen the cursor is shown on; screen 0 until the sprite has one.
static ScreenPtr SpriteScreen(SpritePtr s) { return s->screen ? s->screen : Screen0(); }

// The limits, in the sprite screen's own coordinates, for the pointer layer.
static void ConstrainOnSpriteScreen(DeviceIntPtr pDev, SpritePtr s)
{
    ScreenPtr pScreen = SpriteScreen(s);
    if (!pScreen || !pScreen->ConstrainCursor)
        return;
    BoxRec box = s->physLimits;
    const int dx = Screen0()->x - pScreen->x, dy = Screen0()->y - pScreen->y;
    box.x1 = (short)(box.x1 + dx);
    box.x2 = (short)(box.x2 + dx);
    box.y1 = (short)(box.y1 + dy);
    box.y2 = (short)(box.y2 + dy);
    pScreen->ConstrainCursor(pDev, pScreen, &box);
}

int XineramaGetCursorScreen(DeviceIntPtr dev)
{
    if (noPanoramiXExtension)
        return 0;
    SpritePtr s = DeviceSprite(dev);
    return s ? SpriteScreen(s)->myNum : 0;
}

Bool XineramaSetCursorPosition(DeviceIntPtr pDev, int x, int y, Bool generateEvent)
{
    SpritePtr s = DeviceSprite(pDev);
    if (!s || !Aggregated())
        return FALSE;
    ScreenPtr pScreen = SpriteScreen(s);
    // Desktop coordinates; a point the sprite's screen does not show moves
    // the cursor to the first other screen that does.
    x += Screen0()->x;
    y += Screen0()->y;
    if (!ScreenShows(pScreen, x, y)) {
        for (int i = 0; i < PanoramiXNumScreens; i++) {
            ScreenPtr other = screenInfo.screens[i];
            if (other != pScreen && ScreenShows(other, x, y)) {
                pScreen = other;
                break;
            }
        }
    }
    s->screen = pScreen;
    s->hotPhys.x = x - Screen0()->x;
    s->hotPhys.y = y - Screen0()->y;
    if (!pScreen->SetCursorPosition)
        return FALSE;
    return pScreen->SetCursorPosition(pDev, pScreen, x - pScreen->x, y - pScreen->y, generateEvent);
}

// Fills the sprite's per-screen windows with the copies of pWin (screen 0's
// root stands for every root). FALSE when a copy is missing.
static Bool XineramaSetWindowPntrs(DeviceIntPtr pDev, WindowPtr pWin)
{
    SpritePtr s = DeviceSprite(pDev);
    if (!s)
        return FALSE;
    if (pWin == Screen0()->root) {
        for (int i = 0; i < PanoramiXNumScreens; i++)
            s->windows[i] = screenInfo.screens[i]->root;
        return TRUE;
    }
    PanoramiXRes *res = nullptr;
    if (dixLookupResourceByType(reinterpret_cast<void **>(&res), pWin->drawable.id, XRT_WINDOW,
                                serverClient, ACCESS_READ) != Success)
        return FALSE;
    for (int i = 0; i < PanoramiXNumScreens; i++) {
        WindowPtr w = nullptr;
        if (dixLookupWindow(&w, res->info[i].id, serverClient, ACCESS_READ) != Success)
            return FALSE;
        s->windows[i] = w;
    }
    return TRUE;
}

// Joins the border regions of the sprite's per-screen windows into reg, in
// screen 0's coordinates (from the last screen down to the first).
static void JoinWindowRegions(SpritePtr s, RegionPtr reg)
{
    const int x0 = Screen0()->x, y0 = Screen0()->y;
    int i = PanoramiXNumScreens - 1;
    RegionCopy(reg, &s->windows[i]->borderSize);
    if (int dx = screenInfo.screens[i]->x - x0, dy = screenInfo.screens[i]->y - y0; dx || dy)
        RegionTranslate(reg, dx, dy);
    while (i-- > 0) {
        RegionRec part;
        RegionNull(&part);
        RegionCopy(&part, &s->windows[i]->borderSize);
        if (int dx = screenInfo.screens[i]->x - x0, dy = screenInfo.screens[i]->y - y0; dx || dy)
            RegionTranslate(&part, dx, dy);
        RegionUnion(reg, reg, &part);
        RegionUninit(&part);
    }
}

static void CheckPhysLimits(DeviceIntPtr pDev, CursorPtr cursor, Bool generateEvents,
                            Bool confineToScreen, ScreenPtr pScreen);

static void XineramaConfineCursorToWindow(DeviceIntPtr pDev, WindowPtr pWin, Bool generateEvents)
{
    SpritePtr s = DeviceSprite(pDev);
    if (!s || !XineramaSetWindowPntrs(pDev, pWin))
        return;
    JoinWindowRegions(s, &s->Reg1);
    s->hotLimits = *RegionExtents(&s->Reg1);
    s->hotShape = RegionNumRects(&s->Reg1) > 1 ? &s->Reg1 : nullptr;
    s->confined = FALSE;
    s->confineWin = pWin == Screen0()->root ? nullptr : pWin;
    CheckPhysLimits(pDev, s->current, generateEvents, FALSE, nullptr);
}

void InitializeSprite(DeviceIntPtr pDev, WindowPtr pWin)
{
    SpritePtr pSprite = pDev->spriteInfo->sprite;
    if (!pSprite) {
        pSprite = static_cast<SpritePtr>(calloc(1, sizeof(SpriteRec)));
        if (!pSprite)
            FatalError("InitializeSprite: failed to allocate sprite struct");
        RegionNull(&pSprite->Reg1);
        RegionNull(&pSprite->Reg2);
        pDev->spriteInfo->sprite = pSprite;
        for (DeviceIntPtr it = inputInfo.devices; it; it = it->next)
            if (it->spriteInfo->paired == pDev)
                it->spriteInfo->sprite = pSprite;
        if (inputInfo.keyboard && inputInfo.keyboard->spriteInfo->paired == pDev)
            inputInfo.keyboard->spriteInfo->sprite = pSprite;
    }
    pDev->spriteInfo->spriteOwner = TRUE;

    ScreenPtr pScreen = pWin ? pWin->drawable.pScreen : nullptr;
    CursorPtr pCursor = nullptr;
    if (pWin) {
        pSprite->hot.pScreen = pSprite->hotPhys.pScreen = pScreen;
        pSprite->hotPhys.x = pScreen->width / 2;
        pSprite->hotPhys.y = pScreen->height / 2;
        pSprite->hotLimits.x1 = 0;
        pSprite->hotLimits.y1 = 0;
        pSprite->hotLimits.x2 = pScreen->width;
        pSprite->hotLimits.y2 = pScreen->height;
        pSprite->hot = pSprite->hotPhys;
        pSprite->win = pWin;
        pCursor = WindowCursor(pWin);
        ResetTraceToRoot(pSprite, pWin);
        pSprite->pEnqueueScreen = pSprite->pDequeueScreen = pScreen;
    } else {
        pSprite->hot.pScreen = pSprite->hotPhys.pScreen = nullptr;
        pSprite->win = nullptr;
        free(pSprite->spriteTrace);
        pSprite->spriteTrace = nullptr;
        pSprite->spriteTraceSize = 0;
        pSprite->spriteTraceGood = 0;
        pSprite->pEnqueueScreen = pSprite->pDequeueScreen =
            screenInfo.numScreens ? screenInfo.screens[0] : nullptr;
    }
    ReplaceCursor(pSprite, pCursor);

    if (pScreen) {
        if (pScreen->RealizeCursor && pSprite->current)
            pScreen->RealizeCursor(pDev, pScreen, pSprite->current);
        if (pScreen->CursorLimits)
            pScreen->CursorLimits(pDev, pScreen, pSprite->current, &pSprite->hotLimits,
                                  &pSprite->physLimits);
        else
            pSprite->physLimits = pSprite->hotLimits;
        pSprite->confined = FALSE;
        if (pScreen->ConstrainCursor)
            pScreen->ConstrainCursor(pDev, pScreen, &pSprite->physLimits);
        if (pScreen->SetCursorPosition)
            pScreen->SetCursorPosition(pDev, pScreen, pSprite->hot.x, pSprite->hot.y, FALSE);
        if (pScreen->DisplayCursor)
            DisplayCursorGated(pDev, pScreen, pSprite->current);
    }
    if (pScreen && Aggregated()) {
        SetDesktopLimits(pSprite);
        pSprite->screen = pScreen;
        RegionEmpty(&pSprite->Reg1);
        RegionEmpty(&pSprite->Reg2);
        // The pointer layer holds the pointer in the desktop from the start.
        ConstrainOnSpriteScreen(pDev, pSprite);
    }
}

// A floating slave's sprite is its own although it does not show a cursor.
static bool OwnsFloatingSprite(DeviceIntPtr dev)
{
    SpritePtr s = dev->spriteInfo->sprite;
    if (!s || IsMaster(dev) || dev->master)
        return false;
    for (DeviceIntPtr *list : {&inputInfo.devices, &inputInfo.off_devices})
        for (DeviceIntPtr d = *list; d; d = d->next)
            if (d != dev && d->spriteInfo->sprite == s)
                return false;
    return true;
}

void FreeSprite(DeviceIntPtr dev)
{
    if ((DevHasCursor(dev) || OwnsFloatingSprite(dev)) && dev->spriteInfo->sprite) {
        SpritePtr s = dev->spriteInfo->sprite;
        if (s->current)
            FreeCursor(s->current, 0);
        free(s->spriteTrace);
        RegionUninit(&s->Reg1);
        RegionUninit(&s->Reg2);
        free(s);
    }
    dev->spriteInfo->sprite = nullptr;
}

void UpdateSpriteForScreen(DeviceIntPtr pDev, ScreenPtr pScreen)
{
    SpritePtr pSprite = DeviceSprite(pDev);
    if (!pScreen || !pSprite)
        return;
    WindowPtr win = pScreen->root;
    // The pointer leaves the old screen's windows as any crossing would, so
    // that no window keeps counting it as inside.
    // A warp may come through the master's XTEST device; the crossing is
    // the master's.
    WindowPtr oldWin = pSprite->win;
    DeviceIntPtr mover = IsFloating(pDev) ? pDev : GetMaster(pDev, PICK_MASTER_PTR);
    if (mover && oldWin && win && oldWin != win && oldWin->drawable.pScreen != pScreen)
        DoEnterLeaveEvents(mover, pDev->id, oldWin, win, NotifyNormal);
    pSprite->hotPhys.pScreen = pScreen;
    pSprite->hot = pSprite->hotPhys;
    pSprite->hotLimits.x2 = pScreen->width;
    pSprite->hotLimits.y2 = pScreen->height;
    pSprite->win = win;
    ReplaceCursor(pSprite, win ? WindowCursor(win) : nullptr);
    ResetTraceToRoot(pSprite, win);
    if (pScreen->CursorLimits)
        pScreen->CursorLimits(pDev, pScreen, pSprite->current, &pSprite->hotLimits,
                              &pSprite->physLimits);
    pSprite->confined = FALSE;
    if (pScreen->ConstrainCursor)
        pScreen->ConstrainCursor(pDev, pScreen, &pSprite->physLimits);
    if (pScreen->DisplayCursor)
        DisplayCursorGated(pDev, pScreen, pSprite->current);
    if (Aggregated()) {
        SetDesktopLimits(pSprite);
        pSprite->screen = pScreen;
    }
}

// Moves a point outside a confinement shape to the first inside point of a
// row scan: rightwards, then leftwards, then the rows below, then above.
void ConfineToShape(RegionPtr shape, int *px, int *py)
{
    BoxRec box;
    int x = *px, y = *py;
    if (RegionContainsPoint(shape, x, y, &box))
        return;
    BoxPtr ext = RegionExtents(shape);
    int incx = 1, incy = 1;
    while (!RegionContainsPoint(shape, x, y, &box)) {
        x += incx;
        if (x >= ext->x2) {
            incx = -1;
            x = *px - 1;
        } else if (x < ext->x1) {
            incx = 1;
            x = *px;
            y += incy;
            if (y >= ext->y2) {
                incy = -1;
                y = *py - 1;
            } else if (y < ext->y1) {
                return;
            }
        }
    }
    *px = x;
    *py = y;
}

// A motion at (x, y) for the event generators, on the sprite's screen, at
// the replay's time while queued events are played.
static void SyntheticMotion(DeviceIntPtr pDev, int x, int y)
{
    PostSyntheticMotion(pDev, x, y, XineramaGetCursorScreen(pDev),
                        SyncPlayingEvents() ? SyncPlayingTime() : GetTimeInMillis());
}

static void CheckPhysLimits(DeviceIntPtr pDev, CursorPtr cursor, Bool generateEvents,
                            Bool confineToScreen, ScreenPtr pScreen)
{
    SpritePtr pSprite = DeviceSprite(pDev);
    if (!pSprite || !cursor)
        return;
    HotSpot new_ = pSprite->hotPhys;
    if (pScreen)
        new_.pScreen = pScreen;
    else
        pScreen = new_.pScreen;
    if (!pScreen)
        return;
    const bool aggregated = Aggregated();
    if (aggregated) {
        pSprite->physLimits = pSprite->hotLimits;
        pSprite->confined = confineToScreen;
    } else {
        if (pScreen->CursorLimits)
            pScreen->CursorLimits(pDev, pScreen, cursor, &pSprite->hotLimits, &pSprite->physLimits);
        pSprite->confined = confineToScreen;
        if (pScreen->ConstrainCursor)
            pScreen->ConstrainCursor(pDev, pScreen, &pSprite->physLimits);
    }
    if (new_.x < pSprite->physLimits.x1)
        new_.x = pSprite->physLimits.x1;
    else if (new_.x >= pSprite->physLimits.x2)
        new_.x = pSprite->physLimits.x2 - 1;
    if (new_.y < pSprite->physLimits.y1)
        new_.y = pSprite->physLimits.y1;
    else if (new_.y >= pSprite->physLimits.y2)
        new_.y = pSprite->physLimits.y2 - 1;
    if (pSprite->hotShape)
        ConfineToShape(pSprite->hotShape, &new_.x, &new_.y);
    if (aggregated) {
        if (new_.x != pSprite->hotPhys.x || new_.y != pSprite->hotPhys.y) {
            XineramaSetCursorPosition(pDev, new_.x, new_.y, generateEvents);
            if (!generateEvents)
                SyntheticMotion(pDev, new_.x, new_.y);
        }
        ConstrainOnSpriteScreen(pDev, pSprite);
        return;
    }
    if (new_.pScreen != pSprite->hotPhys.pScreen || new_.x != pSprite->hotPhys.x ||
        new_.y != pSprite->hotPhys.y) {
        if (new_.pScreen != pSprite->hotPhys.pScreen)
            pSprite->hotPhys = new_;
        if (new_.pScreen->SetCursorPosition)
            new_.pScreen->SetCursorPosition(pDev, new_.pScreen, new_.x, new_.y, generateEvents);
        if (!generateEvents)
            SyntheticMotion(pDev, new_.x, new_.y);
    }
}

// Moves the logical position into pWin while queued events are played: from
// a queued event's root position (the event gets the adjusted position
// back) or, without event, from the present one; pWin defaults to the
// confine window of the device's active grab.
void CheckVirtualMotion(DeviceIntPtr pDev, InternalEvent *qe, ScreenPtr *qeScreen, WindowPtr pWin)
{
    SpritePtr pSprite = DeviceSprite(pDev);
    if (!pSprite)
        return;
    DeviceEvent *ev = nullptr;
    if (qe) {
        switch (qe->any.type) {
        case ET_Motion:
        case ET_ButtonPress:
        case ET_ButtonRelease:
        case ET_KeyPress:
        case ET_KeyRelease:
        case ET_ProximityIn:
        case ET_ProximityOut:
            ev = &qe->device_event;
            break;
        default:
            break;
        }
    }
    if (ev) {
        pSprite->hot.pScreen = qeScreen && *qeScreen ? *qeScreen : pSprite->hot.pScreen;
        pSprite->hot.x = ev->root_x;
        pSprite->hot.y = ev->root_y;
        GrabPtr grab = pDev->deviceGrab.grab;
        pWin = grab ? grab->confineTo : nullptr;
    }
    const bool aggregated = Aggregated();
    if (pWin && aggregated) {
        // The confine window over every screen, in screen 0's coordinates.
        if (!XineramaSetWindowPntrs(pDev, pWin))
            return;
        JoinWindowRegions(pSprite, &pSprite->Reg2);
        const BoxRec lims = *RegionExtents(&pSprite->Reg2);
        pSprite->hot.x =
            std::clamp<int>(pSprite->hot.x, lims.x1, std::max<int>(lims.x1, lims.x2 - 1));
        pSprite->hot.y =
            std::clamp<int>(pSprite->hot.y, lims.y1, std::max<int>(lims.y1, lims.y2 - 1));
        if (RegionNumRects(&pSprite->Reg2) > 1)
            ConfineToShape(&pSprite->Reg2, &pSprite->hot.x, &pSprite->hot.y);
        if (ev) {
            if (qeScreen)
                *qeScreen = pSprite->hot.pScreen;
            ev->root_x = (int16_t)pSprite->hot.x;
            ev->root_y = (int16_t)pSprite->hot.y;
        }
    } else if (pWin) {
        if (pWin->drawable.pScreen != pSprite->hot.pScreen) {
            pSprite->hot.pScreen = pWin->drawable.pScreen;
            pSprite->hot.x = pSprite->hot.y = 0;
        }
        const BoxRec lims = *RegionExtents(&pWin->borderSize);
        if (pSprite->hot.x < lims.x1)
            pSprite->hot.x = lims.x1;
        else if (pSprite->hot.x >= lims.x2)
            pSprite->hot.x = lims.x2 - 1;
        if (pSprite->hot.y < lims.y1)
            pSprite->hot.y = lims.y1;
        else if (pSprite->hot.y >= lims.y2)
            pSprite->hot.y = lims.y2 - 1;
        if (wBoundingShape(pWin))
            ConfineToShape(&pWin->borderSize, &pSprite->hot.x, &pSprite->hot.y);
        if (ev) {
            if (qeScreen)
                *qeScreen = pSprite->hot.pScreen;
            ev->root_x = (int16_t)pSprite->hot.x;
            ev->root_y = (int16_t)pSprite->hot.y;
        }
    }
    if (!aggregated && pSprite->hot.pScreen && pSprite->spriteTraceGood)
        pSprite->spriteTrace[0] = pSprite->hot.pScreen->root;
}

void ConfineCursorToWindow(DeviceIntPtr pDev, WindowPtr pWin, Bool generateEvents,
                           Bool confineToScreen)
{
    SpritePtr pSprite = DeviceSprite(pDev);
    if (!pSprite)
        return;
    // While queued events are played only the logical position follows;
    // the physical limits are set again when the replay ends.
    if (SyncPlayingEvents()) {
        CheckVirtualMotion(pDev, nullptr, nullptr, pWin);
        SyntheticMotion(pDev, pSprite->hot.x, pSprite->hot.y);
        return;
    }
    if (Aggregated()) {
        XineramaConfineCursorToWindow(pDev, pWin, generateEvents);
        return;
    }
    pSprite->hotLimits = *RegionExtents(&pWin->borderSize);
    pSprite->hotShape = wBoundingShape(pWin) ? &pWin->borderSize : nullptr;
    CheckPhysLimits(pDev, pSprite->current, generateEvents, confineToScreen,
                    pWin->drawable.pScreen);
}

void NewCurrentScreen(DeviceIntPtr pDev, ScreenPtr newScreen, int x, int y)
{
    DeviceIntPtr ptr = IsFloating(pDev) ? pDev : GetXTestDevice(GetMaster(pDev, PICK_MASTER_PTR));
    if (!ptr)
        ptr = pDev;
    SpritePtr pSprite = DeviceSprite(ptr);
    if (!pSprite)
        return;
    if (Aggregated()) {
        // (x, y) are newScreen's coordinates: the sprite's are screen 0's.
        pSprite->hotPhys.x = x + newScreen->x - Screen0()->x;
        pSprite->hotPhys.y = y + newScreen->y - Screen0()->y;
        if (newScreen != SpriteScreen(pSprite)) {
            pSprite->screen = newScreen;
            WindowPtr confineTo = pSprite->confineWin ? pSprite->confineWin : Screen0()->root;
            ConfineCursorToWindow(ptr, confineTo, TRUE, FALSE);
            if (!SyncPlayingEvents() && newScreen->SetCursorPosition)
                newScreen->SetCursorPosition(ptr, newScreen, x, y, FALSE);
        }
        return;
    }
    pSprite->hotPhys.x = x;
    pSprite->hotPhys.y = y;
    if (newScreen != pSprite->hotPhys.pScreen && newScreen->root)
        ConfineCursorToWindow(ptr, newScreen->root, TRUE, FALSE);
}

WindowPtr XYToWindow(SpritePtr pSprite, int x, int y)
{
    pSprite->spriteTraceGood = 1;
    WindowPtr pWin = pSprite->spriteTrace[0]->firstChild;
    while (pWin) {
        BoxRec box;
        if (pWin->mapped && x >= pWin->drawable.x - (int)pWin->borderWidth &&
            x < pWin->drawable.x + (int)pWin->drawable.width + (int)pWin->borderWidth &&
            y >= pWin->drawable.y - (int)pWin->borderWidth &&
            y < pWin->drawable.y + (int)pWin->drawable.height + (int)pWin->borderWidth &&
            (!wBoundingShape(pWin) || RegionContainsPoint(&pWin->borderSize, x, y, &box)) &&
            (!wInputShape(pWin) || RegionContainsPoint(wInputShape(pWin), x - pWin->drawable.x,
                                                       y - pWin->drawable.y, &box))) {
            if (pSprite->spriteTraceGood >= pSprite->spriteTraceSize) {
                int size = pSprite->spriteTraceSize + 10;
                auto *trace = static_cast<WindowPtr *>(
                    realloc(pSprite->spriteTrace, (size_t)size * sizeof(WindowPtr)));
                if (!trace)
                    break;
                pSprite->spriteTrace = trace;
                pSprite->spriteTraceSize = size;
            }
            pSprite->spriteTrace[pSprite->spriteTraceGood++] = pWin;
            pWin = pWin->firstChild;
        } else {
            pWin = pWin->nextSib;
        }
    }
    return pSprite->spriteTrace[pSprite->spriteTraceGood - 1];
}

// The cursor to show: an active grab's own cursor, else the first cursor
// found walking up from the sprite window, or from the grab window when the
// sprite is not inside it. While queued events are played the choice waits
// for the end of the replay, which calls this again.
void PostNewCursor(DeviceIntPtr pDev)
{
    if (SyncPlayingEvents())
        return;
    SpritePtr pSprite = DeviceSprite(pDev);
    if (!pSprite || !pSprite->win)
        return;
    GrabPtr grab = pDev->deviceGrab.grab;
    CursorPtr pCursor = grab ? grab->cursor : nullptr;
    WindowPtr start = pSprite->win;
    if (grab && !IsParent(grab->window, pSprite->win))
        start = grab->window;
    for (WindowPtr win = pCursor ? nullptr : start; win; win = win->parent) {
        if (win->optional) {
            CursorPtr c = nullptr;
            for (DevCursNodePtr n = win->optional->deviceCursors; n; n = n->next)
                if (n->dev == pDev)
                    c = n->cursor;
            if (!c && win->optional->cursor)
                c = win->optional->cursor;
            if (c) {
                pCursor = c;
                break;
            }
        }
    }
    if (pCursor == pSprite->current)
        return;
    // A new hot spot changes where the image may go: recompute the limits.
    CursorPtr old = pSprite->current;
    if (pCursor && old &&
        (pCursor->bits->xhot != old->bits->xhot || pCursor->bits->yhot != old->bits->yhot))
        CheckPhysLimits(pDev, pCursor, FALSE, pSprite->confined, nullptr);
    ScreenPtr pScreen = Aggregated() ? SpriteScreen(pSprite) : pSprite->hotPhys.pScreen;
    if (pScreen && pScreen->DisplayCursor)
        DisplayCursorGated(pDev, pScreen, pCursor);
    ReplaceCursor(pSprite, pCursor);
}

Bool CheckMotion(DeviceEvent *ev, DeviceIntPtr pDev)
{
    SpritePtr pSprite = DeviceSprite(pDev);
    if (!pSprite || !pSprite->spriteTraceGood)
        return FALSE;
    // Played events have moved the sprite already (CheckVirtualMotion).
    if (ev && !SyncPlayingEvents()) {
        switch (ev->type) {
        case ET_ButtonPress:
        case ET_ButtonRelease:
        case ET_Motion:
        case ET_TouchBegin:
        case ET_TouchUpdate:
        case ET_TouchEnd:
            break;
        default:
            return FALSE;
        }
        const bool aggregated = Aggregated();
        if (aggregated) {
            // The event is in the sprite screen's coordinates.
            ev->root_x = (int16_t)(ev->root_x + SpriteScreen(pSprite)->x - Screen0()->x);
            ev->root_y = (int16_t)(ev->root_y + SpriteScreen(pSprite)->y - Screen0()->y);
        } else if (pSprite->hot.pScreen != pSprite->hotPhys.pScreen) {
            pSprite->hot.pScreen = pSprite->hotPhys.pScreen;
            pSprite->spriteTrace[0] = pSprite->hot.pScreen->root;
        }
        pSprite->hot.x = ev->root_x;
        pSprite->hot.y = ev->root_y;
        if (pSprite->hot.x < pSprite->physLimits.x1)
            pSprite->hot.x = pSprite->physLimits.x1;
        else if (pSprite->hot.x >= pSprite->physLimits.x2)
            pSprite->hot.x = pSprite->physLimits.x2 - 1;
        if (pSprite->hot.y < pSprite->physLimits.y1)
            pSprite->hot.y = pSprite->physLimits.y1;
        else if (pSprite->hot.y >= pSprite->physLimits.y2)
            pSprite->hot.y = pSprite->physLimits.y2 - 1;
        if (pSprite->hotShape)
            ConfineToShape(pSprite->hotShape, &pSprite->hot.x, &pSprite->hot.y);
        pSprite->hotPhys = pSprite->hot;
        if (pSprite->hot.x != ev->root_x || pSprite->hot.y != ev->root_y) {
            ScreenPtr s = pSprite->hotPhys.pScreen;
            if (aggregated)
                XineramaSetCursorPosition(pDev, pSprite->hot.x, pSprite->hot.y, FALSE);
            else if (s && s->SetCursorPosition)
                s->SetCursorPosition(pDev, s, pSprite->hot.x, pSprite->hot.y, FALSE);
            ev->root_x = (int16_t)pSprite->hot.x;
            ev->root_y = (int16_t)pSprite->hot.y;
        }
    }
    WindowPtr prevSpriteWin = pSprite->win;
    WindowPtr newSpriteWin = XYToWindow(pSprite, pSprite->hot.x, pSprite->hot.y);
    if (newSpriteWin == prevSpriteWin)
        return TRUE;
    if (!ev)
        UpdateCurrentTimeIf();
    if (prevSpriteWin)
        DoEnterLeaveEvents(pDev, ev ? ev->sourceid : pDev->id, prevSpriteWin, newSpriteWin,
                           NotifyNormal);
    pSprite->win = newSpriteWin;
    PostNewCursor(pDev);
    return FALSE;
}

void WindowsRestructured(void)
{
    for (DeviceIntPtr pDev = inputInfo.devices; pDev; pDev = pDev->next)
        if (IsMaster(pDev) || IsFloating(pDev))
            CheckMotion(nullptr, pDev);
}

void WindowHasNewCursor(WindowPtr)
{
    for (DeviceIntPtr pDev = inputInfo.devices; pDev; pDev = pDev->next)
        if (DevHasCursor(pDev))
            PostNewCursor(pDev);
}

Bool BorderSizeNotEmpty(DeviceIntPtr pDev, WindowPtr pWin)
{
    if (RegionNotEmpty(&pWin->borderSize))
        return TRUE;
    // Aggregated, a copy on any screen counts.
    if (Aggregated() && pDev && XineramaSetWindowPntrs(pDev, pWin)) {
        SpritePtr s = DeviceSprite(pDev);
        for (int i = 1; i < PanoramiXNumScreens; i++)
            if (RegionNotEmpty(&s->windows[i]->borderSize))
                return TRUE;
    }
    return FALSE;
}

// Confines the pointer again after its screen changed: to an active grab's
// confine window (the pointer jumps to (0, 0) of that window's screen when it
// lies on another), else to the root of the physical screen.
static void RestoreConfinement(DeviceIntPtr pDev)
{
    SpritePtr s = DeviceSprite(pDev);
    if (!s)
        return;
    GrabPtr grab = pDev->deviceGrab.grab;
    WindowPtr confineTo = grab ? grab->confineTo : nullptr;
    if (confineTo) {
        if (s->hotPhys.pScreen != confineTo->drawable.pScreen)
            s->hotPhys.x = s->hotPhys.y = 0;
        ConfineCursorToWindow(pDev, confineTo, TRUE, TRUE);
    } else if (s->hotPhys.pScreen && s->hotPhys.pScreen->root) {
        ConfineCursorToWindow(pDev, s->hotPhys.pScreen->root, TRUE, FALSE);
    }
}

// After a screen's size changed: every floating device and sprite owner is
// confined again.
void ScreenRestructured(ScreenPtr)
{
    for (DeviceIntPtr pDev = inputInfo.devices; pDev; pDev = pDev->next)
        if (IsFloating(pDev) || DevHasCursor(pDev))
            RestoreConfinement(pDev);
}

void ReinitializeRootWindow(WindowPtr, int xoff, int yoff)
{
    if (!Aggregated())
        return;
    for (DeviceIntPtr pDev = inputInfo.devices; pDev; pDev = pDev->next) {
        if (!DevHasCursor(pDev))
            continue;
        SpritePtr s = DeviceSprite(pDev);
        if (!s)
            continue;
        s->hot.x -= xoff;
        s->hot.y -= yoff;
        s->hotPhys.x -= xoff;
        s->hotPhys.y -= yoff;
        s->hotLimits.x1 = (short)(s->hotLimits.x1 - xoff);
        s->hotLimits.y1 = (short)(s->hotLimits.y1 - yoff);
        s->hotLimits.x2 = (short)(s->hotLimits.x2 - xoff);
        s->hotLimits.y2 = (short)(s->hotLimits.y2 - yoff);
        RestoreConfinement(pDev);
    }
}

// After pWin changed: every grab confined to pWin or to a window inside it
// moves the pointer into the confine window again, and a grab whose confine
// window no longer shows any of itself ends.
void CheckCursorConfinement(WindowPtr pWin)
{
    // Aggregated, the copies on other screens follow screen 0's.
    if (Aggregated() && pWin->drawable.pScreen->myNum)
        return;
    for (DeviceIntPtr pDev = inputInfo.devices; pDev; pDev = pDev->next) {
        if (!DevHasCursor(pDev))
            continue;
        GrabPtr grab = pDev->deviceGrab.grab;
        WindowPtr confineTo = grab ? grab->confineTo : nullptr;
        if (!confineTo)
            continue;
        if (!BorderSizeNotEmpty(pDev, confineTo))
            pDev->deviceGrab.DeactivateGrab(pDev);
        else if (confineTo == pWin || IsParent(pWin, confineTo))
            ConfineCursorToWindow(pDev, confineTo, TRUE, TRUE);
    }
}
