// Input event delivery: the per-device filter table, propagation of device
// events up the window tree at the XInput 2, XInput 1 and core levels, the
// last gate before a client (grabs, motion hints, key repeats), implicit
// pointer grabs, focused and grabbed delivery, active and passive grabs
// with the freeze queue and replay, the input focus, event time and the
// client pointer.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <X11/extensions/XI2.h>

#include "cursor.h"
#include "cursorstr.h"
#include "dixaccess.h"
#include "dixevents.h"
#include "dixstruct.h"
#include "eventconvert.h"
#include "inpututils.h"
#include "dix/neighbours.h"
#include "exglobals.h"
#include "mipointer.h"
#include "os.h"
#include "resource.h"
#include "scrnintstr.h"
#include "windowstr.h"
#include "xace.h"

CallbackListPtr DeviceEventCallback = nullptr;
Mask event_filters[MAXDEVICES][128];

namespace {

constexpr Mask kNoSuchEvent = 0x80000000;
constexpr Mask kAllPointerEventMasks = 0x7ffc;

std::array<Mask, 128> DefaultFilterRow()
{
    std::array<Mask, 128> row{};
    row[0] = row[1] = kNoSuchEvent;
    for (int t = 2; t < 128; t++)
        row[t] = GetEventFilter(t);
    return row;
}

bool criticalEvents[256] = {false, false, true,  true,  true,  true,  true,  false,
                            false, false, false, false, true,  true,  false, false,
                            false, false, false, false, false, false, true};

// The freeze queue and replay state.
struct QdEventRec {
    QdEventRec *next;
    DeviceIntPtr device;
    ScreenPtr pScreen;
    unsigned long months;
    InternalEvent *event;
};

struct {
    QdEventRec *pending;
    QdEventRec **pendtail;
    DeviceIntPtr replayDev;
    WindowPtr replayWin;
    Bool playingEvents;
    TimeStamp time;
} syncEvents = {nullptr, &syncEvents.pending, nullptr, nullptr, FALSE, {0, 0}};

ClientPtr ClientOf(XID id) { return clients[CLIENT_ID(id)]; }
ClientPtr wClientOf(WindowPtr w) { return clients[CLIENT_ID(w->drawable.id)]; }

bool IsCoreWire(const xEvent *ev)
{
    int type = ev->u.u.type & 0x7f;
    return type != 0 && type != GenericEvent && !(type & 0x40);
}

bool IsXI2Wire(const xEvent *ev)
{
    return ev->u.u.type == GenericEvent && IReqCode &&
           reinterpret_cast<const xGenericEvent *>(ev)->extension == IReqCode &&
           reinterpret_cast<const xGenericEvent *>(ev)->evtype != 0;
}

int XI2Type(const xEvent *ev) { return reinterpret_cast<const xGenericEvent *>(ev)->evtype; }

SpritePtr SpriteOf(DeviceIntPtr dev)
{
    return dev && dev->spriteInfo ? dev->spriteInfo->sprite : nullptr;
}

bool IsFrozen(DeviceIntPtr dev)
{
    return dev->deviceGrab.sync.other || dev->deviceGrab.sync.state >= GRAB_SYNC_FROZEN;
}

bool SameClientGrab(GrabPtr a, GrabPtr b)
{
    return a && b && CLIENT_BITS(a->resource) == CLIENT_BITS(b->resource);
}

bool IsKeyboardType(InternalEvent *ev)
{
    return ev->any.type == ET_KeyPress || ev->any.type == ET_KeyRelease;
}

WindowPtr FocusWindowOf(DeviceIntPtr dev)
{
    if (!dev->focus)
        return nullptr;
    WindowPtr f = dev->focus->win;
    if (f == FollowKeyboardWin && inputInfo.keyboard && inputInfo.keyboard->focus)
        f = inputInfo.keyboard->focus->win;
    return f == FollowKeyboardWin ? NoneWin : f;
}

}  // namespace

// ---- filters and selections -----------------------------------------------------------------

void InitEventFilters(void)
{
    static const std::array<Mask, 128> row = DefaultFilterRow();
    for (auto &r : event_filters)
        memcpy(r, row.data(), sizeof(r));
}

void SetMaskForEvent(int deviceid, Mask mask, int event)
{
    if (deviceid < 0 || deviceid >= MAXDEVICES)
        FatalError("SetMaskForEvent: bogus device id");
    event_filters[deviceid][event & 0x7f] = mask;
}

void SetCriticalEvent(int event)
{
    if (event >= 128)
        FatalError("SetCriticalEvent: bogus event number");
    criticalEvents[event] = true;
}

Mask GetEventFilter(DeviceIntPtr dev, xEvent *event)
{
    if (event->u.u.type != GenericEvent)
        return event_filters[dev ? dev->id : 0][event->u.u.type & 0x7f];
    if (IsXI2Wire(event))
        return event_get_filter_from_xi2type(XI2Type(event));
    ErrorF("[dix] Unknown event type %d. No filter\n", event->u.u.type);
    return 0;
}

Mask GetXI2MaskByte(XI2Mask *mask, DeviceIntPtr dev, int event_type)
{
    return xi2mask_isset(mask, dev, event_type) ? event_get_filter_from_xi2type(event_type) : 0;
}

Bool WindowXI2MaskIsset(DeviceIntPtr dev, WindowPtr win, xEvent *ev)
{
    OtherInputMasks *inputMasks = wOtherInputMasks(win);
    if (!inputMasks || !IsXI2Wire(ev))
        return FALSE;
    return xi2mask_isset(inputMasks->xi2mask, dev, XI2Type(ev));
}

int XItoCoreType(int xitype)
{
    if (!DeviceKeyPress)
        return 0;
    if (xitype == DeviceMotionNotify)
        return MotionNotify;
    if (xitype == DeviceButtonPress)
        return ButtonPress;
    if (xitype == DeviceButtonRelease)
        return ButtonRelease;
    if (xitype == DeviceKeyPress)
        return KeyPress;
    if (xitype == DeviceKeyRelease)
        return KeyRelease;
    return 0;
}

void DetachFromMaster(DeviceIntPtr dev)
{
    if (IsMaster(dev) || IsFloating(dev))
        return;
    DeviceIntPtr master = GetMaster(dev, PICK_ATTACHED_MASTER);
    dev->saved_master_id = master ? master->id : 0;
    AttachDevice(nullptr, dev, nullptr);
}

void ReattachToOldMaster(DeviceIntPtr dev)
{
    if (IsMaster(dev))
        return;
    DeviceIntPtr master = nullptr;
    dixLookupDevice(&master, dev->saved_master_id, serverClient, ACCESS_USE);
    if (master) {
        AttachDevice(serverClient, dev, master);
        dev->saved_master_id = 0;
    }
}

Bool IsPointerEvent(InternalEvent *event)
{
    switch (event->any.type) {
    case ET_ButtonPress:
    case ET_ButtonRelease:
    case ET_Motion:
        return TRUE;
    default:
        return FALSE;
    }
}

// ---- the last gate and the clients of one window ---------------------------------------

int TryClientEvents(ClientPtr client, DeviceIntPtr dev, xEvent *pEvents, int count, Mask mask,
                    Mask filter, GrabPtr grab)
{
    if (!client || client == serverClient || client->clientGone)
        return 0;
    if (filter != 0 && !(mask & filter))
        return 0;
    if (grab && !SameClient(grab, client))
        return -1;

    int type = pEvents->u.u.type;
    if (type == MotionNotify && dev && dev->valuator) {
        if (mask & PointerMotionHintMask) {
            WindowPtr hint = dev->valuator->motionHintWindow;
            if ((hint ? hint->drawable.id : 0) == pEvents->u.keyButtonPointer.event)
                return 1;
            pEvents->u.u.detail = NotifyHint;
        } else {
            pEvents->u.u.detail = NotifyNormal;
        }
    } else if (DeviceMotionNotify && type == DeviceMotionNotify) {
        if (MaybeSendDeviceMotionNotifyHint(reinterpret_cast<deviceKeyButtonPointer *>(pEvents),
                                            mask))
            return 1;
    }
    if ((type == KeyPress || (DeviceKeyPress && type == DeviceKeyPress)) &&
        EventIsKeyRepeat(pEvents) && !(client->xkbClientFlags & 0x1)) {
        xEvent release = *pEvents;
        release.u.u.type = (BYTE)(type == KeyPress ? KeyRelease : DeviceKeyRelease);
        WriteEventsToClient(client, 1, &release);
    }
    if (criticalEvents[type & 0x7f]) {
        if (client->smart_priority < SMART_MAX_PRIORITY)
            client->smart_priority++;
        SetCriticalOutputPending();
    }
    WriteEventsToClient(client, count, pEvents);
    return 1;
}

Bool GetClientsForDelivery(DeviceIntPtr dev, WindowPtr win, xEvent *events, Mask filter,
                           InputClients **iclients)
{
    if (IsCoreWire(events)) {
        *iclients = reinterpret_cast<InputClients *>(wOtherClients(win));
        return TRUE;
    }
    OtherInputMasks *masks = wOtherInputMasks(win);
    if (IsXI2Wire(events)) {
        if (!WindowXI2MaskIsset(dev, win, events))
            return FALSE;
        *iclients = masks->inputClients;
        return TRUE;
    }
    if (!masks || !(masks->inputEvents[dev->id] & filter))
        return FALSE;
    *iclients = masks->inputClients;
    return TRUE;
}

Mask GetEventMask(DeviceIntPtr dev, xEvent *event, InputClients *other)
{
    if (IsXI2Wire(event))
        return GetXI2MaskByte(other->xi2mask, dev, XI2Type(event));
    if (IsCoreWire(event))
        return other->mask[0];
    return other->mask[dev->id];
}

Bool IsInterferingGrab(ClientPtr client, DeviceIntPtr dev, xEvent *event)
{
    int type = event->u.u.type;
    if (type < KeyPress || type > LeaveNotify || !dev)
        return FALSE;
    if (dev->deviceGrab.grab && SameClient(dev->deviceGrab.grab, client))
        return FALSE;
    for (DeviceIntPtr it = inputInfo.devices; it; it = it->next) {
        if (it == dev)
            continue;
        GrabPtr g = it->deviceGrab.grab;
        if (!g || !SameClient(g, client) || it->deviceGrab.fromPassiveGrab)
            continue;
        if ((IsPointerDevice(it) && IsPointerDevice(dev)) ||
            (IsKeyboardDevice(it) && IsKeyboardDevice(dev)))
            return TRUE;
    }
    return FALSE;
}

enum EventDeliveryState DeliverEventToInputClients(DeviceIntPtr dev, InputClients *inputclients,
                                                   WindowPtr win, xEvent *events, int count,
                                                   Mask filter, GrabPtr grab,
                                                   ClientPtr *client_return, Mask *mask_return)
{
    enum EventDeliveryState rc = EVENT_NOT_DELIVERED;
    bool button_grab_recorded = false;
    for (InputClients *other = inputclients; other; other = other->next) {
        ClientPtr client = ClientOf(other->resource);
        if (IsInterferingGrab(client, dev, events))
            continue;
        if (IsXI2Wire(events) &&
            (XI2Type(events) == XI_BarrierHit || XI2Type(events) == XI_BarrierLeave)) {
            auto *be = reinterpret_cast<xXIBarrierEvent *>(events);
            if ((unsigned)client->index != (unsigned)CLIENT_ID(be->barrier))
                continue;
        }
        Mask mask = GetEventMask(dev, events, other);
        if (XaceHook(XACE_HOOK_RECEIVE_ACCESS, client, win, events, count) != Success)
            continue;
        int attempt = TryClientEvents(client, dev, events, count, mask, filter, grab);
        if (attempt > 0) {
            if (!button_grab_recorded) {
                rc = EVENT_DELIVERED;
                *client_return = client;
                *mask_return = mask;
                button_grab_recorded = (mask & DeviceButtonGrabMask) != 0;
            }
        } else if (attempt < 0 && rc == EVENT_NOT_DELIVERED) {
            rc = EVENT_REJECTED;
        }
    }
    return rc;
}

namespace {

void ActivateImplicitGrab(DeviceIntPtr dev, ClientPtr client, WindowPtr win, xEvent *event,
                          Mask deliveryMask)
{
    int type = event->u.u.type;
    enum InputLevel level;
    if (type == ButtonPress)
        level = CORE;
    else if (DeviceButtonPress && type == DeviceButtonPress)
        level = XI;
    else if (IsXI2Wire(event) && XI2Type(event) == XI_ButtonPress)
        level = XI2;
    else
        return;
    GrabPtr grab = AllocGrab(nullptr);
    if (!grab)
        return;
    grab->device = dev;
    grab->resource = client->clientAsMask;
    grab->window = win;
    // A device press reads the owner-events choice from the device mask.
    grab->ownerEvents =
        (deliveryMask & (level == XI ? DeviceOwnerGrabButtonMask : OwnerGrabButtonMask)) != 0;
    grab->eventMask = deliveryMask;
    grab->keyboardMode = GrabModeAsync;
    grab->pointerMode = GrabModeAsync;
    grab->confineTo = nullptr;
    grab->cursor = nullptr;
    grab->type = (CARD8)(level == XI2 ? XI_ButtonPress : type);
    grab->grabtype = level;
    OtherInputMasks *masks = wOtherInputMasks(win);
    grab->deviceMask = masks ? masks->inputEvents[dev->id] : 0;
    if (masks && masks->xi2mask)
        xi2mask_merge(grab->xi2mask, masks->xi2mask);
    dev->deviceGrab.ActivateGrab(dev, grab, currentTime, TRUE | GRAB_FLAG_IMPLICIT);
    FreeGrab(grab);
}

}  // namespace

int DeliverEventsToWindow(DeviceIntPtr pDev, WindowPtr pWin, xEvent *pEvents, int count,
                          Mask filter, GrabPtr grab)
{
    int deliveries = 0, nondeliveries = 0;
    ClientPtr client = nullptr;
    Mask deliveryMask = 0;
    int type = pEvents->u.u.type;

    if (filter == 0 || IsCoreWire(pEvents)) {
        if (filter != 0 && !(wAllEventMasks(pWin) & filter))
            return 0;
        ClientPtr owner = wClientOf(pWin);
        if (IsInterferingGrab(owner, pDev, pEvents))
            return 0;
        if (XaceHook(XACE_HOOK_RECEIVE_ACCESS, owner, pWin, pEvents, count) == Success) {
            int attempt =
                TryClientEvents(owner, pDev, pEvents, count, pWin->eventMask, filter, grab);
            if (attempt > 0) {
                deliveries++;
                client = owner;
                deliveryMask = pWin->eventMask;
            } else if (attempt < 0) {
                nondeliveries--;
            }
        }
    }
    if (filter != 0) {
        InputClients *iclients = nullptr;
        if (!GetClientsForDelivery(pDev, pWin, pEvents, filter, &iclients))
            return 0;
        ClientPtr c = nullptr;
        Mask m = 0;
        switch (DeliverEventToInputClients(pDev, iclients, pWin, pEvents, count, filter, grab, &c,
                                           &m)) {
        case EVENT_SKIP:
            return 0;
        case EVENT_REJECTED:
            nondeliveries--;
            break;
        case EVENT_DELIVERED:
            deliveries++;
            client = c;
            deliveryMask = m;
            break;
        case EVENT_NOT_DELIVERED:
            break;
        }
    }
    if (!deliveries)
        return nondeliveries;

    if (!grab && pDev && client &&
        (type == ButtonPress || (DeviceButtonPress && type == DeviceButtonPress) ||
         (IsXI2Wire(pEvents) && XI2Type(pEvents) == XI_ButtonPress))) {
        ActivateImplicitGrab(pDev, client, pWin, pEvents, deliveryMask);
    } else if (type == MotionNotify && pDev && pDev->valuator) {
        pDev->valuator->motionHintWindow = pWin;
    } else if (DeviceMotionNotify && pDev &&
               (type == DeviceMotionNotify || type == DeviceButtonPress)) {
        CheckDeviceGrabAndHintWindow(pWin, type,
                                     reinterpret_cast<deviceKeyButtonPointer *>(pEvents), grab,
                                     client, deliveryMask);
    }
    return deliveries;
}

// ---- window fields and propagation --------------------------------------------------------

void FixUpEventFromWindow(SpritePtr pSprite, xEvent *xE, WindowPtr pWin, Window child,
                          Bool calcChild)
{
    if (calcChild && pSprite) {
        child = None;
        for (int i = pSprite->spriteTraceGood - 1; i >= 0; i--) {
            WindowPtr w = pSprite->spriteTrace[i];
            if (w == pWin)
                break;
            if (w->parent == pWin) {
                child = w->drawable.id;
                break;
            }
        }
    }
    Window root = pSprite && pSprite->spriteTraceGood ? pSprite->spriteTrace[0]->drawable.id : None;
    bool sameScreen = pSprite && pSprite->hot.pScreen == pWin->drawable.pScreen;

    if (xE->u.u.type == GenericEvent) {
        if (!IsXI2Wire(xE))
            return;
        int evtype = XI2Type(xE);
        switch (evtype) {
        case XI_DeviceChanged:
        case XI_HierarchyChanged:
        case XI_PropertyEvent:
        case XI_RawKeyPress:
        case XI_RawKeyRelease:
        case XI_RawButtonPress:
        case XI_RawButtonRelease:
        case XI_RawMotion:
        case XI_RawTouchBegin:
        case XI_RawTouchUpdate:
        case XI_RawTouchEnd:
        case XI_BarrierHit:
        case XI_BarrierLeave:
            return;
        default:
            break;
        }
        auto *ev = reinterpret_cast<xXIDeviceEvent *>(xE);
        ev->root = root;
        ev->event = pWin->drawable.id;
        if (evtype == XI_TouchOwnership) {
            ev->child = child;
            return;
        }
        if (sameScreen) {
            // A window far left of or above the root puts the position past
            // what 16.16 fixed point holds: it is clamped, not wrapped.
            auto relative = [](FP1616 root, int origin) {
                int64_t v = (int64_t)root - (int64_t)origin * 65536;
                return (FP1616)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
            };
            ev->event_x = relative(ev->root_x, pWin->drawable.x);
            ev->event_y = relative(ev->root_y, pWin->drawable.y);
            ev->child = child;
        } else {
            ev->event_x = 0;
            ev->event_y = 0;
            ev->child = None;
        }
        if (evtype >= XI_Enter && evtype <= XI_FocusOut)
            reinterpret_cast<xXIEnterEvent *>(xE)->same_screen = sameScreen;
        return;
    }
    xE->u.keyButtonPointer.root = root;
    xE->u.keyButtonPointer.event = pWin->drawable.id;
    if (sameScreen) {
        xE->u.keyButtonPointer.sameScreen = xTrue;
        xE->u.keyButtonPointer.child = child;
        xE->u.keyButtonPointer.eventX = (INT16)(xE->u.keyButtonPointer.rootX - pWin->drawable.x);
        xE->u.keyButtonPointer.eventY = (INT16)(xE->u.keyButtonPointer.rootY - pWin->drawable.y);
    } else {
        xE->u.keyButtonPointer.sameScreen = xFalse;
        xE->u.keyButtonPointer.child = None;
        xE->u.keyButtonPointer.eventX = 0;
        xE->u.keyButtonPointer.eventY = 0;
    }
}

int EventIsDeliverable(DeviceIntPtr dev, int evtype, WindowPtr win)
{
    int rc = 0;
    OtherInputMasks *masks = wOtherInputMasks(win);
    int xi2type = GetXI2Type((EventType)evtype);
    if (masks && xi2type && xi2mask_isset(masks->xi2mask, dev, xi2type))
        rc |= DELIVERABLE_XI2;
    int xitype = GetXIType((EventType)evtype);
    if (xitype) {
        Mask filter = event_get_filter_from_type(dev, xitype);
        if (masks) {
            if ((masks->deliverableEvents[dev->id] & filter) &&
                (masks->inputEvents[dev->id] & filter))
                rc |= DELIVERABLE_XI1;
            if (masks->dontPropagateMask[dev->id] & filter)
                rc |= DELIVERABLE_DONT_PROPAGATE;
        }
    }
    int coretype = GetCoreType((EventType)evtype);
    if (coretype) {
        Mask filter = event_get_filter_from_type(dev, coretype);
        if ((win->deliverableEvents & filter) && (wAllEventMasks(win) & filter))
            rc |= DELIVERABLE_CORE;
        if (wDontPropagateMask(win) & filter)
            rc |= DELIVERABLE_DONT_PROPAGATE;
    }
    return rc;
}

int DeliverOneEvent(InternalEvent *event, DeviceIntPtr dev, enum InputLevel level, WindowPtr win,
                    Window child, GrabPtr grab)
{
    xEvent *xE = nullptr;
    int count = 0, rc;
    switch (level) {
    case XI2:
        rc = EventToXI2(event, &xE);
        count = 1;
        break;
    case XI:
        rc = EventToXI(event, &xE, &count);
        break;
    case CORE:
        rc = EventToCore(event, &xE, &count);
        break;
    default:
        rc = BadImplementation;
        break;
    }
    int deliveries = 0;
    if (rc == Success && xE && count > 0) {
        if (XaceHook(XACE_HOOK_SEND_ACCESS, nullptr, dev, win, xE, count) == Success) {
            Mask filter = GetEventFilter(dev, xE);
            FixUpEventFromWindow(SpriteOf(dev), xE, win, child, FALSE);
            deliveries = DeliverEventsToWindow(dev, win, xE, count, filter, grab);
        }
    } else if (rc != Success && rc != BadMatch) {
        BUG_WARN_MSG(rc != BadMatch, "%s: conversion to level %d failed with rc %d\n", dev->name,
                     level, rc);
    }
    free(xE);
    return deliveries;
}

int DeliverDeviceEvents(WindowPtr pWin, InternalEvent *event, GrabPtr grab, WindowPtr stopAt,
                        DeviceIntPtr dev)
{
    verify_internal_event(event);
    Window child = None;
    while (pWin) {
        int flags = EventIsDeliverable(dev, event->any.type, pWin);
        int deliveries = 0;
        if (flags & DELIVERABLE_XI2) {
            deliveries = DeliverOneEvent(event, dev, XI2, pWin, child, grab);
            if (deliveries > 0)
                return deliveries;
        }
        if (flags & DELIVERABLE_XI1) {
            deliveries = DeliverOneEvent(event, dev, XI, pWin, child, grab);
            if (deliveries > 0)
                return deliveries;
        }
        if ((flags & DELIVERABLE_CORE) && IsMaster(dev) && dev->coreEvents) {
            deliveries = DeliverOneEvent(event, dev, CORE, pWin, child, grab);
            if (deliveries > 0)
                return deliveries;
        }
        if (deliveries < 0 || pWin == stopAt || (flags & DELIVERABLE_DONT_PROPAGATE))
            return 0;
        child = pWin->drawable.id;
        pWin = pWin->parent;
    }
    return 0;
}

void DeliverFocusedEvent(DeviceIntPtr keybd, InternalEvent *event, WindowPtr window)
{
    WindowPtr focus = FocusWindowOf(keybd);
    if (focus == NoneWin)
        return;
    if (focus == PointerRootWin) {
        DeliverDeviceEvents(window, event, nullptr, nullptr, keybd);
        return;
    }
    if (focus == window || IsParent(focus, window)) {
        if (DeliverDeviceEvents(window, event, nullptr, focus, keybd))
            return;
    }
    DeviceIntPtr ptr = GetMaster(keybd, PICK_PTR_OR_FLOATING);
    if (!ptr)
        ptr = keybd;
    SpritePtr sprite = SpriteOf(ptr);
    xEvent *xE = nullptr;
    int count = 0;
    int rc = EventToXI2(event, &xE);
    if (rc == Success && xE) {
        Mask filter = GetEventFilter(keybd, xE);
        FixUpEventFromWindow(sprite, xE, focus, None, FALSE);
        int d = DeliverEventsToWindow(keybd, focus, xE, 1, filter, nullptr);
        free(xE);
        if (d > 0)
            return;
    } else if (rc != Success && rc != BadMatch) {
        ErrorF("[dix] %s: XI2 conversion failed in DFE (%d, %d). Skipping delivery.\n", keybd->name,
               event->any.type, rc);
    }
    xE = nullptr;
    rc = EventToXI(event, &xE, &count);
    if (rc == Success && xE && count &&
        XaceHook(XACE_HOOK_SEND_ACCESS, nullptr, keybd, focus, xE, count) == Success) {
        Mask filter = GetEventFilter(keybd, xE);
        FixUpEventFromWindow(sprite, xE, focus, None, FALSE);
        int d = DeliverEventsToWindow(keybd, focus, xE, count, filter, nullptr);
        free(xE);
        if (d > 0)
            return;
    } else {
        if (rc != Success && rc != BadMatch)
            ErrorF("[dix] %s: XI conversion failed in DFE (%d, %d). Skipping delivery.\n",
                   keybd->name, event->any.type, rc);
        free(xE);
    }
    if (IsMaster(keybd) && keybd->coreEvents) {
        xE = nullptr;
        rc = EventToCore(event, &xE, &count);
        if (rc == Success && xE &&
            XaceHook(XACE_HOOK_SEND_ACCESS, nullptr, keybd, focus, xE, count) == Success) {
            Mask filter = GetEventFilter(keybd, xE);
            FixUpEventFromWindow(SpriteOf(keybd), xE, focus, None, FALSE);
            DeliverEventsToWindow(keybd, focus, xE, count, filter, nullptr);
        } else if (rc != Success && rc != BadMatch) {
            ErrorF("[dix] %s: core conversion failed DFE (%d, %d). Skipping delivery.\n",
                   keybd->name, event->any.type, rc);
        }
        free(xE);
    }
}

int DeliverOneGrabbedEvent(InternalEvent *event, DeviceIntPtr dev, enum InputLevel level)
{
    GrabInfoPtr grabinfo = &dev->deviceGrab;
    GrabPtr grab = grabinfo->grab;
    if (grab->grabtype != level)
        return 0;
    xEvent *xE = nullptr;
    int count = 0, rc;
    Mask mask;
    switch (level) {
    case XI2:
        rc = EventToXI2(event, &xE);
        count = 1;
        mask = (rc == Success && xE) ? GetXI2MaskByte(grab->xi2mask, dev, XI2Type(xE)) : 0;
        break;
    case XI:
        rc = EventToXI(event, &xE, &count);
        mask = (grabinfo->fromPassiveGrab && grabinfo->implicitGrab) ? grab->deviceMask
                                                                     : grab->eventMask;
        break;
    case CORE:
        rc = EventToCore(event, &xE, &count);
        mask = grab->eventMask;
        break;
    default:
        BUG_WARN_MSG(1, "Invalid input level %d\n", level);
        return 0;
    }
    int deliveries = 0;
    if (rc != Success) {
        BUG_WARN_MSG(rc != BadMatch, "%s: conversion to mode %d failed on %d with %d\n", dev->name,
                     level, event->any.type, rc);
    } else if (xE && count) {
        Mask filter = GetEventFilter(dev, xE);
        FixUpEventFromWindow(SpriteOf(dev), xE, grab->window, None, TRUE);
        ClientPtr client = ClientOf(grab->resource);
        if (XaceHook(XACE_HOOK_SEND_ACCESS, nullptr, dev, grab->window, xE, count) != Success ||
            XaceHook(XACE_HOOK_RECEIVE_ACCESS, client, grab->window, xE, count) != Success) {
            deliveries = 1;
        } else if (!(level == CORE && IsInterferingGrab(client, dev, xE))) {
            deliveries = TryClientEvents(client, dev, xE, count, mask, filter, grab);
        }
    }
    free(xE);
    return deliveries;
}

int DeliverGrabbedEvent(InternalEvent *event, DeviceIntPtr thisDev, Bool deactivateGrab)
{
    GrabInfoPtr grabinfo = &thisDev->deviceGrab;
    GrabPtr grab = grabinfo->grab;
    int deliveries = 0;
    SpritePtr sprite = SpriteOf(thisDev);

    if (grab->ownerEvents && sprite) {
        if (IsPointerEvent(event) || !thisDev->focus) {
            deliveries = DeliverDeviceEvents(sprite->win, event, grab, nullptr, thisDev);
        } else {
            WindowPtr focus = FocusWindowOf(thisDev);
            if (focus == PointerRootWin)
                deliveries = DeliverDeviceEvents(sprite->win, event, grab, nullptr, thisDev);
            else if (focus && focus != NoneWin &&
                     (sprite->win == focus || IsParent(focus, sprite->win)))
                deliveries = DeliverDeviceEvents(sprite->win, event, grab, focus, thisDev);
            else if (focus && focus != NoneWin)
                deliveries = DeliverDeviceEvents(focus, event, grab, focus, thisDev);
        }
    }
    if (!deliveries) {
        if (!(grab->grabtype == CORE && !(IsMaster(thisDev) && thisDev->coreEvents)))
            deliveries = DeliverOneGrabbedEvent(event, thisDev, grab->grabtype);
        if (deliveries && event->any.type == ET_Motion && thisDev->valuator)
            thisDev->valuator->motionHintWindow = grab->window;
    }
    if (deliveries && !deactivateGrab &&
        (event->any.type == ET_KeyPress || event->any.type == ET_KeyRelease ||
         event->any.type == ET_ButtonPress || event->any.type == ET_ButtonRelease)) {
        switch (grabinfo->sync.state) {
        case GRAB_SYNC_FREEZE_BOTH_NEXT: {
            DeviceIntPtr dev = GetPairedDevice(thisDev);
            if (dev) {
                dev->public_.processInputProc = dev->public_.enqueueInputProc;
                if (dev->deviceGrab.sync.state == GRAB_SYNC_FREEZE_BOTH_NEXT &&
                    SameClientGrab(dev->deviceGrab.grab, grab))
                    dev->deviceGrab.sync.state = GRAB_SYNC_FROZEN;
                else
                    dev->deviceGrab.sync.other = grab;
            }
        }
            [[fallthrough]];
        case GRAB_SYNC_FREEZE_NEXT:
            grabinfo->sync.state = GRAB_SYNC_FROZEN_WITH_EVENT;
            thisDev->public_.processInputProc = thisDev->public_.enqueueInputProc;
            if (!grabinfo->sync.event)
                grabinfo->sync.event = static_cast<DeviceEvent *>(calloc(1, sizeof(DeviceEvent)));
            if (grabinfo->sync.event)
                *grabinfo->sync.event = event->device_event;
            break;
        default:
            break;
        }
    }
    return deliveries;
}

void DeliverRawEvent(RawDeviceEvent *ev, DeviceIntPtr device)
{
    xEvent *xi = nullptr;
    int rc = EventToXI2(reinterpret_cast<InternalEvent *>(ev), &xi);
    if (rc != Success) {
        ErrorF("[Xi] %s: XI2 conversion failed in %s (%d)\n", "DeliverRawEvent", device->name, rc);
        return;
    }
    GrabPtr grab = device->deviceGrab.grab;
    if (grab)
        DeliverGrabbedEvent(reinterpret_cast<InternalEvent *>(ev), device, FALSE);
    Mask filter = GetEventFilter(device, xi);
    for (int i = 0; i < screenInfo.numScreens; i++) {
        WindowPtr root = screenInfo.screens[i]->root;
        InputClients *iclients = nullptr;
        if (!root || !GetClientsForDelivery(device, root, xi, filter, &iclients))
            continue;
        for (InputClients *ic = iclients; ic; ic = ic->next) {
            ClientPtr c = ClientOf(ic->resource);
            if (grab && grab->window == root && SameClient(grab, c))
                continue;
            InputClients one = *ic;
            one.next = nullptr;
            ClientPtr cr;
            Mask mr;
            DeliverEventToInputClients(device, &one, root, xi, 1, filter, nullptr, &cr, &mr);
        }
    }
    free(xi);
}

// ---- active grabs ---------------------------------------------------------------------------

namespace {

void CheckGrabForSyncs(DeviceIntPtr thisDev, Bool thisMode, Bool otherMode)
{
    GrabInfoPtr grabinfo = &thisDev->deviceGrab;
    GrabPtr grab = grabinfo->grab;
    if (thisMode == GrabModeSync) {
        grabinfo->sync.state = GRAB_SYNC_FROZEN;
    } else {
        grabinfo->sync.state = GRAB_SYNC_THAWED;
        if (SameClientGrab(grabinfo->sync.other, grab))
            grabinfo->sync.other = nullptr;
    }
    auto setOther = [&](DeviceIntPtr dev) {
        GrabInfoPtr devgrab = &dev->deviceGrab;
        if (otherMode == GrabModeSync)
            devgrab->sync.other = grab;
        else if (SameClientGrab(devgrab->sync.other, grab))
            devgrab->sync.other = nullptr;
    };
    if (IsMaster(thisDev)) {
        if (DeviceIntPtr dev = GetPairedDevice(thisDev))
            setOther(dev);
    } else if (grab && grab->grabtype == XI) {
        // An input-extension grab of a slave or floating device names the
        // mode of all the other devices.
        for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next)
            if (dev != thisDev)
                setOther(dev);
    }
    ComputeFreezes();
}

void PlayReleasedEvents(void)
{
    for (;;) {
        QdEventRec **prev = &syncEvents.pending;
        QdEventRec *qe = syncEvents.pending;
        while (qe && IsFrozen(qe->device)) {
            prev = &qe->next;
            qe = qe->next;
        }
        if (!qe)
            return;
        *prev = qe->next;
        if (!*prev)
            syncEvents.pendtail = prev;
        DeviceIntPtr pDev = qe->device;
        if (qe->event->any.type == ET_Motion)
            CheckVirtualMotion(pDev, qe->event, &qe->pScreen, nullptr);
        syncEvents.time.months = qe->months;
        syncEvents.time.milliseconds = qe->event->any.time;
        pDev->public_.processInputProc(qe->event, pDev);
        free(qe);
        bool anyThawed = false;
        for (DeviceIntPtr d = inputInfo.devices; d; d = d->next)
            if (!IsFrozen(d))
                anyThawed = true;
        if (!anyThawed)
            return;
    }
}

}  // namespace

Bool SyncPlayingEvents(void) { return syncEvents.playingEvents; }
CARD32 SyncPlayingTime(void) { return syncEvents.time.milliseconds; }

void ResetSyncEvents(void)
{
    syncEvents.replayDev = nullptr;
    syncEvents.replayWin = nullptr;
    while (QdEventRec *qe = syncEvents.pending) {
        syncEvents.pending = qe->next;
        free(qe);
    }
    syncEvents.pendtail = &syncEvents.pending;
    syncEvents.playingEvents = FALSE;
    syncEvents.time = {0, 0};
}

void DropDeviceFromFreezes(DeviceIntPtr dev)
{
    for (QdEventRec **prev = &syncEvents.pending; *prev;) {
        QdEventRec *qe = *prev;
        if (qe->device != dev) {
            prev = &qe->next;
            continue;
        }
        *prev = qe->next;
        free(qe);
    }
    syncEvents.pendtail = &syncEvents.pending;
    while (*syncEvents.pendtail)
        syncEvents.pendtail = &(*syncEvents.pendtail)->next;
    if (syncEvents.replayDev == dev) {
        syncEvents.replayDev = nullptr;
        syncEvents.replayWin = nullptr;
    }
    // Devices frozen by the device's grab thaw with it.
    GrabPtr grab = dev->deviceGrab.grab;
    for (DeviceIntPtr *list : {&inputInfo.devices, &inputInfo.off_devices})
        for (DeviceIntPtr d = *list; d; d = d->next)
            if (grab && d->deviceGrab.sync.other == grab) {
                d->deviceGrab.sync.other = nullptr;
                d->deviceGrab.sync.frozen = IsFrozen(d);
                if (!d->deviceGrab.sync.frozen)
                    d->public_.processInputProc = d->public_.realInputProc;
            }
}

void ComputeFreezes(void)
{
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next) {
        dev->deviceGrab.sync.frozen = IsFrozen(dev);
        dev->public_.processInputProc =
            IsFrozen(dev) ? dev->public_.enqueueInputProc : dev->public_.realInputProc;
    }
    if (syncEvents.playingEvents || (!syncEvents.replayDev && !syncEvents.pending))
        return;
    syncEvents.playingEvents = TRUE;
    if (DeviceIntPtr replayDev = syncEvents.replayDev) {
        syncEvents.replayDev = nullptr;
        DeviceEvent *event = replayDev->deviceGrab.sync.event;
        SpritePtr sprite = SpriteOf(replayDev);
        if (event && sprite) {
            WindowPtr w = XYToWindow(sprite, event->root_x, event->root_y);
            if (!CheckDeviceGrabs(replayDev, event, syncEvents.replayWin)) {
                auto *ie = reinterpret_cast<InternalEvent *>(event);
                if (event->type >= ET_TouchBegin && event->type <= ET_TouchEnd) {
                    // A replayed touch passes to its next listener.
                    TouchPointInfoPtr ti = TouchFindByClientID(replayDev, event->touchid);
                    BUG_WARN(!ti);
                    if (ti)
                        TouchListenerAcceptReject(replayDev, ti, 0, XIRejectTouch);
                } else if (IsKeyboardType(ie) && replayDev->focus)
                    DeliverFocusedEvent(replayDev, ie, w);
                else
                    DeliverDeviceEvents(w, ie, nullptr, nullptr, replayDev);
            }
        }
    }
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next) {
        if (!IsFrozen(dev)) {
            PlayReleasedEvents();
            break;
        }
    }
    syncEvents.playingEvents = FALSE;
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next) {
        if (!DevHasCursor(dev))
            continue;
        SpritePtr s = SpriteOf(dev);
        if (!s || !s->hotPhys.pScreen)
            continue;
        GrabPtr g = dev->deviceGrab.grab;
        if (g && g->confineTo) {
            if (g->confineTo->drawable.pScreen != s->hotPhys.pScreen)
                s->hotPhys.x = s->hotPhys.y = 0;
            ConfineCursorToWindow(dev, g->confineTo, TRUE, TRUE);
        } else {
            ConfineCursorToWindow(dev, s->hotPhys.pScreen->root, TRUE, FALSE);
        }
        PostNewCursor(dev);
    }
}

namespace {

// An explicit pointer grab takes over the touches its client owns.
void TouchesToPointerGrab(DeviceIntPtr mouse, GrabPtr grab)
{
    TouchClassPtr t = mouse->touch;
    for (int i = 0; t && i < t->num_touches; i++) {
        TouchPointInfoPtr ti = &t->touches[i];
        if (!ti->active || ti->num_listeners <= 0 || !ti->listeners)
            continue;
        TouchListener *l = &ti->listeners[0];
        if (CLIENT_BITS(l->listener) != CLIENT_BITS(grab->resource))
            continue;
        GrabPtr copy = AllocGrab(grab);
        if (!copy)
            continue;
        if (l->grab)
            FreeGrab(l->grab);
        else
            ti->num_grabs++;
        l->listener = grab->resource;
        l->resource_type = RESTYPE_NONE;
        l->level = grab->grabtype;
        l->state = LISTENER_IS_OWNER;
        l->window = grab->window;
        l->type = (grab->grabtype == XI2 && xi2mask_isset(grab->xi2mask, mouse, XI_TouchBegin))
                      ? LISTENER_GRAB
                      : LISTENER_POINTER_GRAB;
        l->grab = copy;
    }
}

// Before an explicit pointer grab ends, the touches its client owns are
// settled: pointer grabs accept them, touch grabs reject them.
void TouchesFromPointerGrab(DeviceIntPtr mouse, GrabPtr grab)
{
    TouchClassPtr t = mouse->touch;
    for (int i = 0; t && i < t->num_touches; i++) {
        TouchPointInfoPtr ti = &t->touches[i];
        if (!ti->active || ti->num_listeners <= 0 || !ti->listeners)
            continue;
        TouchListener *l = &ti->listeners[0];
        if (CLIENT_BITS(l->listener) != CLIENT_BITS(grab->resource))
            continue;
        if (grab->grabtype == CORE || grab->grabtype == XI ||
            !xi2mask_isset(grab->xi2mask, mouse, XI_TouchBegin)) {
            l->state = LISTENER_HAS_END;
            TouchListenerAcceptReject(mouse, ti, 0, XIAcceptTouch);
        } else {
            TouchListenerAcceptReject(mouse, ti, 0, XIRejectTouch);
        }
    }
    TouchRemovePointerGrab(mouse);
}

}  // namespace

void ActivatePointerGrab(DeviceIntPtr mouse, GrabPtr grab, TimeStamp time, Bool autoGrab)
{
    GrabInfoPtr grabinfo = &mouse->deviceGrab;
    SpritePtr sprite = SpriteOf(mouse);
    WindowPtr oldWin = grabinfo->grab ? grabinfo->grab->window : (sprite ? sprite->win : nullptr);
    Bool isPassive = autoGrab & ~GRAB_FLAG_IMPLICIT;

    if (grab->grabtype == XI2 && !(autoGrab & GRAB_FLAG_IMPLICIT) && !IsMaster(mouse))
        DetachFromMaster(mouse);
    if (grab->confineTo && sprite) {
        if (grab->confineTo->drawable.pScreen != sprite->hotPhys.pScreen)
            sprite->hotPhys.x = sprite->hotPhys.y = 0;
        ConfineCursorToWindow(mouse, grab->confineTo, FALSE, TRUE);
    }
    if (oldWin)
        DoEnterLeaveEvents(mouse, mouse->id, oldWin, grab->window, NotifyGrab);
    if (mouse->valuator)
        mouse->valuator->motionHintWindow = nullptr;
    grabinfo->grabTime = syncEvents.playingEvents ? syncEvents.time : time;
    GrabPtr old = grabinfo->grab;
    grabinfo->grab = AllocGrab(grab);
    grabinfo->fromPassiveGrab = isPassive;
    grabinfo->implicitGrab = autoGrab & GRAB_FLAG_IMPLICIT;
    PostNewCursor(mouse);
    if (!isPassive && grabinfo->grab)
        TouchesToPointerGrab(mouse, grabinfo->grab);
    // An input-extension grab keeps the grabbed device's own mode in
    // keyboardMode whatever the device is.
    if (grab->grabtype == XI)
        CheckGrabForSyncs(mouse, (Bool)grab->keyboardMode, (Bool)grab->pointerMode);
    else
        CheckGrabForSyncs(mouse, (Bool)grab->pointerMode, (Bool)grab->keyboardMode);
    if (old)
        FreeGrab(old);
}

void DeactivatePointerGrab(DeviceIntPtr mouse)
{
    GrabInfoPtr grabinfo = &mouse->deviceGrab;
    GrabPtr grab = grabinfo->grab;
    if (!grab)
        return;
    bool wasImplicit = grabinfo->fromPassiveGrab && grabinfo->implicitGrab;
    if (!grabinfo->fromPassiveGrab)
        TouchesFromPointerGrab(mouse, grab);
    if (grabinfo->grab != grab)
        return;  // settling the touches already ended this grab
    if (mouse->valuator)
        mouse->valuator->motionHintWindow = nullptr;
    grabinfo->grab = nullptr;
    grabinfo->sync.state = GRAB_SYNC_NONE;
    grabinfo->fromPassiveGrab = FALSE;
    // Disabled devices too: a grab may have frozen them before they went.
    for (DeviceIntPtr *list : {&inputInfo.devices, &inputInfo.off_devices})
        for (DeviceIntPtr dev = *list; dev; dev = dev->next)
            if (dev->deviceGrab.sync.other == grab)
                dev->deviceGrab.sync.other = nullptr;
    SpritePtr sprite = SpriteOf(mouse);
    if (sprite && sprite->win)
        DoEnterLeaveEvents(mouse, mouse->id, grab->window, sprite->win, NotifyUngrab);
    if (grab->confineTo && sprite && sprite->spriteTraceGood)
        ConfineCursorToWindow(mouse, sprite->spriteTrace[0], FALSE, FALSE);
    PostNewCursor(mouse);
    if (!wasImplicit && grab->grabtype == XI2)
        ReattachToOldMaster(mouse);
    ComputeFreezes();
    FreeGrab(grab);
}

void ActivateKeyboardGrab(DeviceIntPtr keybd, GrabPtr grab, TimeStamp time, Bool passive)
{
    GrabInfoPtr grabinfo = &keybd->deviceGrab;
    if (grab->grabtype == XI2 && keybd->enabled && !IsMaster(keybd) &&
        !(passive & GRAB_FLAG_IMPLICIT))
        DetachFromMaster(keybd);
    WindowPtr oldWin = nullptr;
    if (keybd->enabled) {
        if (grabinfo->grab)
            oldWin = grabinfo->grab->window;
        else if (keybd->focus)
            oldWin = FocusWindowOf(keybd);
        else
            oldWin = GetSpriteWindow(keybd);
    }
    if (oldWin == FollowKeyboardWin)
        oldWin = inputInfo.keyboard->focus->win;
    if (keybd->valuator)
        keybd->valuator->motionHintWindow = nullptr;
    if (oldWin)
        DoFocusEvents(keybd, oldWin, grab->window, NotifyGrab);
    grabinfo->grabTime = syncEvents.playingEvents ? syncEvents.time : time;
    GrabPtr old = grabinfo->grab;
    grabinfo->grab = AllocGrab(grab);
    grabinfo->fromPassiveGrab = passive;
    grabinfo->implicitGrab = passive & GRAB_FLAG_IMPLICIT;
    CheckGrabForSyncs(keybd, (Bool)grab->keyboardMode, (Bool)grab->pointerMode);
    if (old)
        FreeGrab(old);
}

void DeactivateKeyboardGrab(DeviceIntPtr keybd)
{
    GrabInfoPtr grabinfo = &keybd->deviceGrab;
    GrabPtr grab = grabinfo->grab;
    if (!grab)
        return;
    bool wasImplicit = grabinfo->fromPassiveGrab && grabinfo->implicitGrab;
    if (keybd->valuator)
        keybd->valuator->motionHintWindow = nullptr;
    grabinfo->grab = nullptr;
    grabinfo->sync.state = GRAB_SYNC_NONE;
    grabinfo->fromPassiveGrab = FALSE;
    // Disabled devices too: a grab may have frozen them before they went.
    for (DeviceIntPtr *list : {&inputInfo.devices, &inputInfo.off_devices})
        for (DeviceIntPtr dev = *list; dev; dev = dev->next)
            if (dev->deviceGrab.sync.other == grab)
                dev->deviceGrab.sync.other = nullptr;
    WindowPtr focusWin = keybd->focus ? FocusWindowOf(keybd) : GetSpriteWindow(keybd);
    if (focusWin == FollowKeyboardWin)
        focusWin = nullptr;
    DoFocusEvents(keybd, grab->window, focusWin, NotifyUngrab);
    if (!wasImplicit && grab->grabtype == XI2)
        ReattachToOldMaster(keybd);
    ComputeFreezes();
    FreeGrab(grab);
}

void ReleaseActiveGrabs(ClientPtr client)
{
    bool done;
    do {
        done = true;
        for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next) {
            GrabPtr g = dev->deviceGrab.grab;
            if (g && SameClient(g, client)) {
                dev->deviceGrab.DeactivateGrab(dev);
                done = false;
            }
        }
    } while (!done);
}

int GrabDevice(ClientPtr client, DeviceIntPtr dev, unsigned pointer_mode, unsigned keyboard_mode,
               Window grabWindow, unsigned ownerEvents, Time ctime, GrabMask *mask, int grabtype,
               Cursor curs, Window confineToWin, CARD8 *status)
{
    UpdateCurrentTime();
    if (keyboard_mode != GrabModeSync && keyboard_mode != GrabModeAsync) {
        client->errorValue = keyboard_mode;
        return BadValue;
    }
    if (pointer_mode != GrabModeSync && pointer_mode != GrabModeAsync) {
        client->errorValue = pointer_mode;
        return BadValue;
    }
    if (ownerEvents != xFalse && ownerEvents != xTrue) {
        client->errorValue = ownerEvents;
        return BadValue;
    }
    WindowPtr pWin = nullptr, confineTo = nullptr;
    int rc = dixLookupWindow(&pWin, grabWindow, client, ACCESS_SET_ATTR);
    if (rc != Success)
        return rc;
    if (confineToWin != None) {
        rc = dixLookupWindow(&confineTo, confineToWin, client, ACCESS_SET_ATTR);
        if (rc != Success)
            return rc;
    }
    CursorPtr cursor = nullptr;
    if (curs != None) {
        rc = dixLookupResourceByType(reinterpret_cast<void **>(&cursor), curs, RT_CURSOR, client,
                                     ACCESS_USE);
        if (rc != Success) {
            client->errorValue = curs;
            return rc;
        }
    }
    Mask access_mode = ACCESS_GRAB;
    if (cursor)
        access_mode |= ACCESS_FORCE_CURSOR;
    if (keyboard_mode == GrabModeSync || pointer_mode == GrabModeSync)
        access_mode |= ACCESS_FREEZE;
    rc = XaceHook(XACE_HOOK_DEVICE_ACCESS, client, dev, access_mode);
    if (rc != Success)
        return rc;

    TimeStamp time = ClientTimeToServerTime(ctime);
    GrabInfoPtr grabInfo = &dev->deviceGrab;
    GrabPtr cur = grabInfo->grab;
    if (cur && (cur->grabtype != grabtype || !SameClient(cur, client))) {
        *status = AlreadyGrabbed;
    } else if (!pWin->realized ||
               (confineTo && !(confineTo->realized && BorderSizeNotEmpty(dev, confineTo)))) {
        *status = GrabNotViewable;
    } else if (CompareTimeStamps(time, currentTime) == LATER ||
               CompareTimeStamps(time, grabInfo->grabTime) == EARLIER) {
        *status = GrabInvalidTime;
    } else if (grabInfo->sync.frozen && grabInfo->sync.other &&
               !SameClient(grabInfo->sync.other, client)) {
        *status = GrabFrozen;
    } else {
        GrabPtr tempGrab = AllocGrab(nullptr);
        if (!tempGrab)
            return BadAlloc;
        tempGrab->next = nullptr;
        tempGrab->window = pWin;
        tempGrab->resource = client->clientAsMask;
        tempGrab->ownerEvents = ownerEvents;
        tempGrab->keyboardMode = keyboard_mode;
        tempGrab->pointerMode = pointer_mode;
        if (grabtype == CORE || grabtype == XI)
            tempGrab->eventMask = mask->core;
        else if (mask->xi2mask)
            xi2mask_merge(tempGrab->xi2mask, mask->xi2mask);
        tempGrab->device = dev;
        tempGrab->cursor = RefCursor(cursor);
        tempGrab->confineTo = confineTo;
        tempGrab->grabtype = (enum InputLevel)grabtype;
        grabInfo->ActivateGrab(dev, tempGrab, time, FALSE);
        FreeGrab(tempGrab);
        *status = GrabSuccess;
    }
    return Success;
}

// ---- passive grabs --------------------------------------------------------------------------

namespace {

int XkbGrabState(DeviceIntPtr kbd)
{
    const XkbStateRec *s = kbd && kbd->key ? XkbKeyboardState(kbd) : nullptr;
    return s ? s->grab_mods : 0;
}

bool MatchForType(GrabPtr tempGrab, GrabPtr grab, enum InputLevel level, int evtype)
{
    int t;
    if (level == XI2)
        t = GetXI2Type((EventType)evtype);
    else if (level == XI)
        t = GetXIType((EventType)evtype);
    else
        t = GetCoreType((EventType)evtype);
    if (!t)
        return false;
    tempGrab->grabtype = level;
    tempGrab->type = (CARD8)t;
    return GrabMatchesSecond(tempGrab, grab, level == CORE);
}

}  // namespace

Bool ActivatePassiveGrab(DeviceIntPtr device, GrabPtr grab, InternalEvent *event,
                         InternalEvent *real_event)
{
    if (grab->grabtype == CORE || grab->grabtype == XI) {
        DeviceIntPtr kbd =
            grab->grabtype == CORE ? GetMaster(device, PICK_MASTER_KBD) : grab->modifierDevice;
        event->device_event.corestate &= 0x1f00;
        event->device_event.corestate |= XkbGrabState(kbd);
    }
    xEvent *xE = nullptr;
    int count = 0, rc;
    if (grab->grabtype == CORE)
        rc = EventToCore(event, &xE, &count);
    else if (grab->grabtype == XI2) {
        rc = EventToXI2(event, &xE);
        count = 1;
    } else
        rc = EventToXI(event, &xE, &count);
    if (rc != Success) {
        const char *what = grab->grabtype == CORE ? "core" : grab->grabtype == XI2 ? "XI2" : "XI";
        if (rc != BadMatch) {
            BUG_WARN_MSG(rc != BadMatch, "[dix] %s: %s conversion failed(%d, %d).\n", device->name,
                         what, event->any.type, rc);
        }
        return FALSE;
    }
    device->deviceGrab.ActivateGrab(device, grab, ClientTimeToServerTime(event->any.time), TRUE);
    if (xE && count) {
        Mask filter = GetEventFilter(device, xE);
        FixUpEventFromWindow(SpriteOf(device), xE, grab->window, None, TRUE);
        TryClientEvents(ClientOf(grab->resource), device, xE, count, filter, filter, grab);
    }
    GrabInfoPtr gi = &device->deviceGrab;
    if (gi->sync.state == GRAB_SYNC_FROZEN) {
        gi->sync.state = GRAB_SYNC_FROZEN_WITH_EVENT;
        if (!gi->sync.event)
            gi->sync.event = static_cast<DeviceEvent *>(calloc(1, sizeof(DeviceEvent)));
        if (gi->sync.event)
            *gi->sync.event = real_event->device_event;
    }
    free(xE);
    return TRUE;
}

GrabPtr CheckPassiveGrabsOnWindow(WindowPtr pWin, DeviceIntPtr device, InternalEvent *event,
                                  BOOL checkCore, BOOL activate)
{
    GrabPtr grab = wPassiveGrabs(pWin);
    if (!grab)
        return nullptr;
    GrabPtr tempGrab = AllocGrab(nullptr);
    if (!tempGrab)
        return nullptr;
    int t = event->any.type;
    tempGrab->detail.exact = (t == ET_KeyPress || t == ET_KeyRelease || t == ET_ButtonPress ||
                              t == ET_ButtonRelease || t == ET_TouchBegin || t == ET_TouchEnd)
                                 ? event->device_event.detail.key
                                 : 0;
    tempGrab->window = pWin;
    tempGrab->device = device;
    tempGrab->detail.pMask = nullptr;
    tempGrab->modifiersDetail.pMask = nullptr;
    tempGrab->next = nullptr;
    int emulated = 0;
    if (t >= ET_TouchBegin && t <= ET_TouchEnd &&
        (event->device_event.flags & TOUCHEV_POINTER_EMULATED))
        emulated = t == ET_TouchBegin ? ET_ButtonPress
                                      : (t == ET_TouchUpdate ? ET_Motion : ET_ButtonRelease);

    GrabPtr found = nullptr;
    for (; grab; grab = grab->next) {
        DeviceIntPtr gdev;
        if (grab->grabtype == CORE) {
            gdev = GetMaster(device, PICK_MASTER_KBD);
            if (!gdev)
                gdev = device;
        } else if (grab->grabtype == XI2 && !IsMaster(grab->device) && !IsFloating(device)) {
            gdev = GetMaster(device, PICK_MASTER_KBD);
        } else {
            gdev = grab->modifierDevice;
        }
        tempGrab->modifierDevice = grab->modifierDevice;
        tempGrab->modifiersDetail.exact = (unsigned)XkbGrabState(gdev);

        bool match = MatchForType(tempGrab, grab, XI2, t) ||
                     (emulated && MatchForType(tempGrab, grab, XI2, emulated)) ||
                     MatchForType(tempGrab, grab, XI, t) ||
                     (emulated && MatchForType(tempGrab, grab, XI, emulated)) ||
                     (checkCore && (MatchForType(tempGrab, grab, CORE, t) ||
                                    (emulated && MatchForType(tempGrab, grab, CORE, emulated))));
        if (!match)
            continue;
        if (grab->confineTo &&
            !(grab->confineTo->realized && BorderSizeNotEmpty(device, grab->confineTo)))
            continue;
        if (grab->grabtype == CORE && grab->type < GenericEvent) {
            grab->device = device;
            grab->modifierDevice = GetMaster(device, PICK_MASTER_KBD);
            bool busy = false;
            for (DeviceIntPtr other = inputInfo.devices; other; other = other->next) {
                GrabPtr og = other->deviceGrab.grab;
                if (other != device && og && og->grabtype == CORE &&
                    CLIENT_BITS(og->resource) == CLIENT_BITS(grab->resource) &&
                    ((IsPointerDevice(other) && IsPointerDevice(device)) ||
                     (IsKeyboardDevice(other) && IsKeyboardDevice(device))))
                    busy = true;
            }
            if (busy)
                continue;
        }
        if (!activate) {
            found = grab;
            break;
        }
        InternalEvent copy = *event;
        if (ActivatePassiveGrab(device, grab, &copy, event)) {
            found = grab;
            break;
        }
    }
    FreeGrab(tempGrab);
    return found;
}

Bool CheckDeviceGrabs(DeviceIntPtr device, DeviceEvent *event, WindowPtr ancestor)
{
    if (device->deviceGrab.grab)
        return FALSE;
    if (event->type == ET_ButtonPress) {
        if (!device->button || device->button->buttonsDown != 1)
            return FALSE;
    } else if (event->type != ET_KeyPress) {
        return FALSE;
    }
    auto *ie = reinterpret_cast<InternalEvent *>(event);
    FocusClassPtr focus = IsPointerEvent(ie) ? nullptr : device->focus;
    // Following the core keyboard: its focus, as it is now, is this one's.
    if (focus && focus->win == FollowKeyboardWin && inputInfo.keyboard &&
        inputInfo.keyboard->focus && inputInfo.keyboard != device)
        focus = inputInfo.keyboard->focus;
    BOOL sendCore = IsMaster(device) && device->coreEvents;
    SpritePtr sprite = SpriteOf(device);
    if (!sprite)
        return FALSE;
    int i = 0;
    if (ancestor) {
        while (i < sprite->spriteTraceGood)
            if (sprite->spriteTrace[i++] == ancestor)
                break;
        if (i == sprite->spriteTraceGood)
            return FALSE;
    }
    WindowPtr pWin = nullptr;
    if (focus) {
        for (; i < focus->traceGood; i++) {
            pWin = focus->trace[i];
            if (CheckPassiveGrabsOnWindow(pWin, device, ie, sendCore, TRUE))
                goto activated;
        }
        if (focus->win == NoneWin || i >= sprite->spriteTraceGood ||
            (pWin && pWin != sprite->spriteTrace[i - 1]))
            return FALSE;
    }
    for (; i < sprite->spriteTraceGood; i++) {
        pWin = sprite->spriteTrace[i];
        if (CheckPassiveGrabsOnWindow(pWin, device, ie, sendCore, TRUE))
            goto activated;
    }
    return FALSE;
activated:
    if (event->type == ET_KeyPress)
        device->deviceGrab.activatingKey = (CARD8)event->detail.key;
    return TRUE;
}

namespace {

Bool ActivateCrossingGrab(DeviceIntPtr dev, WindowPtr old, WindowPtr win, int evtype, int xi2type,
                          bool focus)
{
    GrabInfoPtr gi = &dev->deviceGrab;
    if (gi->grab) {
        GrabPtr g = gi->grab;
        if (!gi->fromPassiveGrab || g->grabtype != XI2 || g->type != xi2type || g->window == win ||
            IsParent(g->window, win))
            return FALSE;
        DoEnterLeaveEvents(dev, dev->id, old, win, XINotifyPassiveUngrab);
        gi->DeactivateGrab(dev);
    }
    if (focus && (win == NoneWin || win == PointerRootWin))
        return FALSE;
    InternalEvent event;
    memset(&event, 0, sizeof(event));
    event.device_event.header = ET_Internal;
    event.device_event.type = evtype;
    event.device_event.length = sizeof(DeviceEvent);
    event.device_event.time = GetTimeInMillis();
    event.device_event.deviceid = dev->id;
    event.device_event.sourceid = dev->id;
    if (!CheckPassiveGrabsOnWindow(win, dev, &event, FALSE, TRUE))
        return FALSE;
    DoEnterLeaveEvents(dev, dev->id, old, win, XINotifyPassiveGrab);
    return TRUE;
}

}  // namespace

Bool ActivateEnterGrab(DeviceIntPtr dev, WindowPtr old, WindowPtr win)
{
    return ActivateCrossingGrab(dev, old, win, ET_Enter, XI_Enter, false);
}

Bool ActivateFocusInGrab(DeviceIntPtr dev, WindowPtr old, WindowPtr win)
{
    return ActivateCrossingGrab(dev, old, win, ET_FocusIn, XI_FocusIn, true);
}

// ---- freezing -------------------------------------------------------------------------------

void EnqueueEvent(InternalEvent *ev, DeviceIntPtr device)
{
    QdEventRec *tail = nullptr;
    for (QdEventRec *q = syncEvents.pending; q; q = q->next)
        tail = q;
    NoticeTimeMillis(device, &ev->any.time);
    SpritePtr sprite = SpriteOf(device);
    if (DeviceEventCallback) {
        if (ev->any.type == ET_Motion && sprite && sprite->hotPhys.pScreen)
            ev->device_event.root = sprite->hotPhys.pScreen->root->drawable.id;
        DeviceEventInfoRec info = {ev, device};
        CallCallbacks(&DeviceEventCallback, &info);
    }
    if (ev->any.type == ET_Motion && sprite) {
        sprite->hotPhys.x = ev->device_event.root_x;
        sprite->hotPhys.y = ev->device_event.root_y;
        if (tail && tail->device == device && tail->event->any.type == ET_Motion &&
            tail->pScreen == sprite->hotPhys.pScreen) {
            tail->event->device_event.root_x = ev->device_event.root_x;
            tail->event->device_event.root_y = ev->device_event.root_y;
            tail->event->any.time = ev->any.time;
            tail->months = currentTime.months;
            return;
        }
    }
    size_t len = (size_t)ev->any.length;
    if (len < sizeof(InternalEvent))
        len = sizeof(InternalEvent);
    auto *qe = static_cast<QdEventRec *>(malloc(sizeof(QdEventRec) + len));
    if (!qe)
        return;
    qe->next = nullptr;
    qe->device = device;
    qe->pScreen = sprite ? sprite->hotPhys.pScreen : nullptr;
    qe->months = currentTime.months;
    qe->event = reinterpret_cast<InternalEvent *>(qe + 1);
    memcpy(qe->event, ev, (size_t)ev->any.length);
    *syncEvents.pendtail = qe;
    syncEvents.pendtail = &qe->next;
}

void AllowSome(ClientPtr client, TimeStamp time, DeviceIntPtr thisDev, int newState)
{
    GrabInfoPtr devgrabinfo, grabinfo = &thisDev->deviceGrab;
    bool thisGrabbed = grabinfo->grab && SameClient(grabinfo->grab, client);
    bool thisSynced = false, othersFrozen = false;
    TimeStamp grabTime = grabinfo->grabTime;
    bool first = true;
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next) {
        devgrabinfo = &dev->deviceGrab;
        if (dev == thisDev)
            continue;
        if (devgrabinfo->grab && SameClient(devgrabinfo->grab, client)) {
            if ((first && !thisGrabbed) ||
                CompareTimeStamps(devgrabinfo->grabTime, grabTime) == LATER)
                grabTime = devgrabinfo->grabTime;
            first = false;
            if (grabinfo->sync.other == devgrabinfo->grab)
                thisSynced = true;
            if (devgrabinfo->sync.state >= GRAB_SYNC_FROZEN)
                othersFrozen = true;
        }
    }
    if (!((thisGrabbed && grabinfo->sync.state >= GRAB_SYNC_FROZEN) || thisSynced))
        return;
    if (CompareTimeStamps(time, currentTime) == LATER ||
        CompareTimeStamps(time, grabTime) == EARLIER)
        return;
    switch (newState) {
    case GRAB_SYNC_THAWED:
        if (thisGrabbed)
            grabinfo->sync.state = GRAB_SYNC_THAWED;
        if (thisSynced)
            grabinfo->sync.other = nullptr;
        ComputeFreezes();
        break;
    case GRAB_SYNC_FREEZE_NEXT:
        if (thisGrabbed) {
            grabinfo->sync.state = GRAB_SYNC_FREEZE_NEXT;
            if (thisSynced)
                grabinfo->sync.other = nullptr;
            ComputeFreezes();
        }
        break;
    case GRAB_SYNC_THAWED_BOTH:
    case GRAB_SYNC_FREEZE_BOTH_NEXT:
    case GRAB_SYNC_THAW_OTHERS:
        if (othersFrozen) {
            for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next) {
                if (newState == GRAB_SYNC_THAW_OTHERS && dev == thisDev)
                    continue;
                devgrabinfo = &dev->deviceGrab;
                if (devgrabinfo->grab && SameClient(devgrabinfo->grab, client))
                    devgrabinfo->sync.state = newState == GRAB_SYNC_FREEZE_BOTH_NEXT
                                                  ? GRAB_SYNC_FREEZE_BOTH_NEXT
                                                  : GRAB_SYNC_THAWED;
                if (devgrabinfo->sync.other && SameClient(devgrabinfo->sync.other, client))
                    devgrabinfo->sync.other = nullptr;
            }
            ComputeFreezes();
        }
        break;
    case GRAB_SYNC_NONE:
        if (thisGrabbed && grabinfo->sync.state == GRAB_SYNC_FROZEN_WITH_EVENT) {
            if (thisSynced)
                grabinfo->sync.other = nullptr;
            syncEvents.replayDev = thisDev;
            syncEvents.replayWin = grabinfo->grab->window;
            grabinfo->DeactivateGrab(thisDev);
            syncEvents.replayDev = nullptr;
        }
        return;
    default:
        break;
    }
    // A frozen touch event is accepted and ended once the grab lets go.
    DeviceEvent *frozen = grabinfo->sync.event;
    if (frozen && frozen->type >= ET_TouchBegin && frozen->type <= ET_TouchEnd)
        TouchAcceptAndEnd(thisDev, (int)frozen->touchid);
}

// ---- focus ----------------------------------------------------------------------------------

int SetInputFocus(ClientPtr client, DeviceIntPtr dev, Window focusID, CARD8 revertTo, Time ctime,
                  Bool followOK)
{
    UpdateCurrentTime();
    if (revertTo != RevertToParent && revertTo != RevertToPointerRoot && revertTo != RevertToNone &&
        (revertTo != RevertToFollowKeyboard || !followOK)) {
        client->errorValue = revertTo;
        return BadValue;
    }
    TimeStamp time = ClientTimeToServerTime(ctime);
    // FollowKeyboard follows the core keyboard, whose own focus therefore
    // never follows: that keeps every such chain one step long.
    DeviceIntPtr keybd = inputInfo.keyboard;
    WindowPtr focusWin;
    if (focusID == None || focusID == PointerRoot) {
        focusWin = (WindowPtr)(uintptr_t)focusID;
    } else if (focusID == FollowKeyboard && followOK) {
        if (dev == keybd)
            return BadMatch;
        focusWin = keybd && keybd->focus ? keybd->focus->win : NoneWin;
    } else {
        int rc = dixLookupWindow(&focusWin, focusID, client, ACCESS_SET_ATTR);
        if (rc != Success)
            return rc;
        if (!focusWin->realized)
            return BadMatch;
    }
    if (XaceHook(XACE_HOOK_DEVICE_ACCESS, client, dev, ACCESS_SET_FOCUS) != Success)
        return Success;
    FocusClassPtr focus = dev->focus;
    if (!focus)
        return Success;
    if (CompareTimeStamps(time, currentTime) == LATER ||
        CompareTimeStamps(time, focus->time) == EARLIER)
        return Success;
    int mode = dev->deviceGrab.grab ? NotifyWhileGrabbed : NotifyNormal;
    WindowPtr oldWin = focus->win;
    if (oldWin == FollowKeyboardWin)
        oldWin = keybd && keybd->focus ? keybd->focus->win : NoneWin;
    if (!ActivateFocusInGrab(dev, oldWin, focusWin))
        DoFocusEvents(dev, oldWin, focusWin, mode);
    focus->time = time;
    focus->revert = revertTo;
    focus->win = (focusID == FollowKeyboard && followOK) ? FollowKeyboardWin : focusWin;
    // A device that follows the core keyboard keeps no trace of its own: the
    // keyboard's focus window, looked up when it is used, is the one that
    // counts, and a copy of its ancestors would outlive them once it goes.
    if (focusWin == NoneWin || focusWin == PointerRootWin || focusWin == FollowKeyboardWin ||
        focus->win == FollowKeyboardWin) {
        focus->traceGood = 0;
    } else {
        int depth = 0;
        for (WindowPtr w = focusWin; w; w = w->parent)
            depth++;
        if (depth > focus->traceSize) {
            auto *trace = static_cast<WindowPtr *>(
                realloc(focus->trace, (size_t)(depth + 1) * sizeof(WindowPtr)));
            if (!trace) {
                focus->traceGood = 0;
                return Success;
            }
            focus->trace = trace;
            focus->traceSize = depth + 1;
        }
        focus->traceGood = depth;
        WindowPtr w = focusWin;
        for (int i = depth - 1; i >= 0; i--, w = w->parent)
            focus->trace[i] = w;
    }
    return Success;
}

// ---- event time -----------------------------------------------------------------------------

void NoticeTimeMillis(const DeviceIntPtr dev, CARD32 *ms)
{
    if (*ms < currentTime.milliseconds) {
        if (currentTime.milliseconds - *ms > 300000)
            currentTime.months++;
        else
            *ms = currentTime.milliseconds;
    }
    NoticeTime(dev, currentTime);
}

void NoticeEventTime(InternalEvent *ev, DeviceIntPtr dev)
{
    if (!syncEvents.playingEvents)
        NoticeTimeMillis(dev, &ev->any.time);
}

// ---- client pointer -------------------------------------------------------------------------

DeviceIntPtr PickPointer(ClientPtr client)
{
    for (DeviceIntPtr it = inputInfo.devices; it; it = it->next) {
        GrabPtr grab = it->deviceGrab.grab;
        if (grab && grab->grabtype == CORE && SameClient(grab, client)) {
            DeviceIntPtr m = GetMaster(it, PICK_MASTER_PTR);
            if (m)
                return m;
        }
    }
    if (!client->clientPtr) {
        for (DeviceIntPtr it = inputInfo.devices; it; it = it->next) {
            if (IsMaster(it) && it->spriteInfo->spriteOwner) {
                client->clientPtr = it;
                break;
            }
        }
    }
    return client->clientPtr;
}

DeviceIntPtr PickKeyboard(ClientPtr client)
{
    DeviceIntPtr ptr = PickPointer(client);
    DeviceIntPtr kbd = ptr ? GetMaster(ptr, PICK_MASTER_KBD) : nullptr;
    if (!kbd)
        ErrorF("[dix] ClientPointer not paired with a keyboard. This is a bug.\n");
    return kbd;
}

int SetClientPointer(ClientPtr client, DeviceIntPtr device)
{
    int rc = XaceHook(XACE_HOOK_DEVICE_ACCESS, client, device, ACCESS_USE);
    if (rc != Success)
        return rc;
    if (!IsMaster(device)) {
        ErrorF("[dix] Need master device for ClientPointer. This is a bug.\n");
        return BadDevice;
    }
    // A disabled master pointer owns no sprite until it is enabled.
    if (!device->spriteInfo->spriteOwner || !device->spriteInfo->sprite) {
        ErrorF("[dix] Device %d does not have a sprite. Cannot be ClientPointer\n", device->id);
        return BadDevice;
    }
    client->clientPtr = device;
    return Success;
}

void FixKeyState(DeviceEvent *event, DeviceIntPtr keybd)
{
    if (event->type == ET_KeyPress)
        set_key_down(keybd, (int)event->detail.key, STATE_PROCESSED);
    else if (event->type == ET_KeyRelease)
        set_key_up(keybd, (int)event->detail.key, STATE_PROCESSED);
    else
        FatalError("Impossible keyboard event");
}
