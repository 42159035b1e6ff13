// Touch processing and delivery of the input extension.
//
// A touch sequence has an ordered list of listeners (touch and pointer
// grabs from the root down, then one selection); the first is the owner.
// Listeners that selected ownership events see the sequence before they own
// it; rejection passes ownership to the next listener, which gets the
// history replayed. Pointer listeners get emulated button and motion events
// instead, and only for the oldest pointer-emulating touch.
#include "Xi/xitouch.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include <X11/extensions/XI2.h>

#include "dix/neighbours.h"
#include "dixaccess.h"
#include "dixevents.h"
#include "dixstruct.h"
#include "eventconvert.h"
#include "exglobals.h"
#include "grabs.h"
#include "inpututils.h"
#include "resource.h"
#include "windowstr.h"
#include "xace.h"
#include "Xi/exevents.h"
#include "Xi/xiext.h"

namespace {

bool IsPointerListener(const TouchListener &l)
{
    return l.type == LISTENER_POINTER_GRAB || l.type == LISTENER_POINTER_REGULAR;
}

ClientPtr ClientOfId(XID id)
{
    int i = (int)CLIENT_ID(id);
    return (i >= 0 && i < MAXCLIENTS) ? clients[i] : nullptr;
}

// The listener with this id, or null once it is gone (delivery may end the
// touch or remove listeners underneath).
TouchListener *FindListener(TouchPointInfoPtr ti, XID id)
{
    if (!ti->active || !ti->listeners)
        return nullptr;
    for (int i = 0; i < ti->num_listeners; i++)
        if (ti->listeners[i].listener == id)
            return &ti->listeners[i];
    return nullptr;
}

void TouchPuntToNextOwner(DeviceIntPtr dev, TouchPointInfoPtr ti, TouchOwnershipEvent *ev);

// Among the active pointer-emulating touches with a pointer listener, the
// one whose client id comes first in wrapping order.
TouchPointInfoPtr FindOldestPointerEmulatedTouch(DeviceIntPtr dev)
{
    TouchPointInfoPtr oldest = nullptr;
    if (!dev->touch)
        return nullptr;
    for (int i = 0; i < dev->touch->num_touches; i++) {
        TouchPointInfoPtr ti = &dev->touch->touches[i];
        if (!ti->active || !ti->emulate_pointer)
            continue;
        bool pointer = false;
        for (int j = 0; j < ti->num_listeners && !pointer; j++)
            pointer = IsPointerListener(ti->listeners[j]);
        if (!pointer)
            continue;
        if (!oldest || (uint32_t)(oldest->client_id - ti->client_id) < UINT_MAX / 2)
            oldest = ti;
    }
    return oldest;
}

// An oldest touch whose owner has seen nothing yet gets its history now.
void CheckOldestTouch(DeviceIntPtr dev)
{
    TouchPointInfoPtr oldest = FindOldestPointerEmulatedTouch(dev);
    if (oldest && oldest->num_listeners > 0 &&
        oldest->listeners[0].state == LISTENER_AWAITING_BEGIN)
        TouchPuntToNextOwner(dev, oldest, nullptr);
}

// A grab owner that accepted before it owned the touch accepts it now.
void ActivateEarlyAccept(DeviceIntPtr dev, TouchPointInfoPtr ti)
{
    BUG_RETURN(ti->num_listeners <= 0);
    TouchListener *listener = &ti->listeners[0];
    BUG_RETURN(listener->type != LISTENER_GRAB && listener->type != LISTENER_POINTER_GRAB);
    BUG_RETURN(!listener->grab);
    ClientPtr client = ClientOfId(listener->grab->resource);
    XID error = 0;
    if (!client || TouchAcceptReject(client, dev, XIAcceptTouch, ti->client_id,
                                     listener->grab->window->drawable.id, &error) != Success)
        ErrorF("[Xi] Failed to accept touch grab after early acceptance.\n");
}

// Generates an ownership event for the listener and processes it at once.
void TouchSendOwnershipEvent(DeviceIntPtr dev, TouchPointInfoPtr ti, int reason, XID resource)
{
    InternalEvent *events = InitEventList(GetMaximumEventsNum());
    if (!events)
        return;
    int nev = GetTouchOwnershipEvents(events, dev, ti, (uint8_t)reason, resource, 0);
    for (int i = 0; i < nev; i++)
        mieqProcessDeviceEvent(dev, &events[i], nullptr);
    FreeEventList(events, GetMaximumEventsNum());
}

// Client, window, grab and XI2 mask that one listener's delivery uses.
bool RetrieveTouchDeliveryData(DeviceIntPtr dev, TouchPointInfoPtr ti, InternalEvent *ev,
                               const TouchListener *listener, ClientPtr *client, WindowPtr *win,
                               GrabPtr *grab, XI2Mask **mask)
{
    *grab = nullptr;
    *mask = nullptr;
    *client = nullptr;
    *win = nullptr;
    if (listener->type == LISTENER_GRAB || listener->type == LISTENER_POINTER_GRAB) {
        *grab = listener->grab;
        BUG_RETURN_VAL(!*grab, false);
        *client = ClientOfId((*grab)->resource);
        *win = (*grab)->window;
        *mask = (*grab)->xi2mask;
        return *client && *win;
    }
    // Selection listeners are stored under their window.
    void *res = nullptr;
    if (dixLookupResourceByType(&res, listener->listener, (RESTYPE)listener->resource_type,
                                serverClient, ACCESS_SEND) != Success ||
        !res)
        return false;
    *win = static_cast<WindowPtr>(res);
    int evtype = ev->any.type;
    if (ti->emulate_pointer && listener->type == LISTENER_POINTER_REGULAR)
        evtype = TouchGetPointerEventType(ev);
    if (listener->level == XI2) {
        int xi2type = GetXI2Type((enum EventType)evtype);
        OtherInputMasks *masks = wOtherInputMasks(*win);
        for (InputClientsPtr ic = masks ? masks->inputClients : nullptr; ic; ic = ic->next) {
            if (xi2mask_isset(ic->xi2mask, dev, xi2type)) {
                *client = ClientOfId(ic->resource);
                *mask = ic->xi2mask;
                break;
            }
        }
        BUG_RETURN_VAL(!*client, false);
    } else if (listener->level == XI) {
        int xitype = GetXIType((enum EventType)TouchGetPointerEventType(ev));
        Mask filter = event_get_filter_from_type(dev, xitype);
        OtherInputMasks *masks = wOtherInputMasks(*win);
        for (InputClientsPtr ic = masks ? masks->inputClients : nullptr; ic; ic = ic->next) {
            if (ic->mask[dev->id] & filter) {
                *client = ClientOfId(ic->resource);
                break;
            }
        }
        BUG_RETURN_VAL(!*client, false);
    } else {
        int coretype = GetCoreType((enum EventType)TouchGetPointerEventType(ev));
        Mask filter = event_get_filter_from_type(dev, coretype);
        *client = ClientOfId((*win)->drawable.id);
        if (listener->resource_type != RESTYPE_WINDOW) {
            for (OtherClientsPtr oc = wOtherClients(*win); oc; oc = oc->next) {
                if (oc->mask & filter) {
                    *client = ClientOfId(oc->resource);
                    break;
                }
            }
        }
    }
    return *client != nullptr;
}

// One touch event (or ownership event) to one client.
bool DeliverOneTouchEvent(ClientPtr client, DeviceIntPtr dev, TouchPointInfoPtr ti, GrabPtr grab,
                          WindowPtr win, XI2Mask *mask, InternalEvent *ev)
{
    // While grabs still decide, a selection that does not take ownership
    // events waits for its replay.
    if (!grab && ti->num_grabs != 0 && !(mask && xi2mask_isset(mask, dev, XI_TouchOwnership)))
        return true;
    xEvent *xi2 = nullptr;
    int rc = EventToXI2(ev, &xi2);
    if (rc != Success || !xi2)
        FatalError("[Xi] %s: XI2 conversion failed in %s (%d)\n", dev->name, "DeliverOneTouchEvent",
                   rc);
    FixUpEventFromWindow(&ti->sprite, xi2, win, None, TRUE);
    bool delivered = false;
    if (XaceHook(XACE_HOOK_RECEIVE_ACCESS, client, win, xi2, 1) == Success) {
        Mask filter = GetEventFilter(dev, xi2);
        TryClientEvents(client, dev, xi2, 1, filter, filter, nullptr);
        delivered = true;
    }
    free(xi2);
    return delivered;
}

// The emulated pointer events of a touch event for its owner.
int DeliverTouchEmulatedEvent(DeviceIntPtr dev, TouchPointInfoPtr ti, InternalEvent *ev,
                              XID listener_id, WindowPtr win, GrabPtr grab)
{
    if (!TouchResourceIsOwner(ti, listener_id))
        return !Success;
    InternalEvent motion, button;
    memset(&motion, 0, sizeof(motion));
    memset(&button, 0, sizeof(button));
    int nevents = TouchConvertToPointerEvent(ev, &motion, &button);
    BUG_RETURN_VAL(nevents == 0, BadValue);
    InternalEvent *ptrev = nevents > 1 ? &button : &motion;
    DeviceIntPtr kbd = GetMaster(dev, PICK_KBD_OR_FLOATING);
    event_set_state(nullptr, kbd, &ptrev->device_event);
    ptrev->device_event.corestate = event_get_corestate(nullptr, kbd);
    int type = ev->any.type;

    if (grab) {
        if (type == ET_TouchBegin && !dev->deviceGrab.grab) {
            // The passive grab activates with the button press, which it
            // also delivers.
            ActivatePassiveGrab(dev, grab, ptrev, ev);
        } else {
            GrabPtr active = dev->deviceGrab.grab;
            if (!active)
                return !Success;
            int deliveries = 0;
            if (active->ownerEvents)
                deliveries = DeliverDeviceEvents(GetSpriteWindow(dev), ptrev, active, nullptr, dev);
            if (!deliveries)
                deliveries = DeliverOneGrabbedEvent(ptrev, dev, active->grabtype);
            // A pointer listener that has an event past the press owns the
            // touch for good.
            if (deliveries && type != ET_TouchBegin &&
                !(ev->device_event.flags & TOUCHEV_CLIENT_ID))
                TouchListenerAcceptReject(dev, ti, 0, XIAcceptTouch);
            if (type == ET_TouchEnd && ti->active && ti->num_listeners == 1 &&
                (!dev->button || !dev->button->buttonsDown) && dev->deviceGrab.grab &&
                dev->deviceGrab.fromPassiveGrab && GrabIsPointerGrab(dev->deviceGrab.grab)) {
                dev->deviceGrab.DeactivateGrab(dev);
                CheckOldestTouch(dev);
                return Success;
            }
        }
    } else {
        GrabPtr before = dev->deviceGrab.grab;
        DeliverDeviceEvents(win, ptrev, nullptr, win, dev);
        // The press activated an implicit grab: the selection listener
        // becomes a grab listener holding a copy of it.
        GrabPtr now = dev->deviceGrab.grab;
        if (!before && now && dev->deviceGrab.implicitGrab && ti->active && ti->num_listeners > 0) {
            GrabPtr copy = AllocGrab(now);
            if (copy) {
                if (!dev->deviceGrab.sync.event)
                    dev->deviceGrab.sync.event =
                        static_cast<DeviceEvent *>(calloc(1, sizeof(DeviceEvent)));
                if (dev->deviceGrab.sync.event)
                    *dev->deviceGrab.sync.event = ev->device_event;
                TouchListener *l = &ti->listeners[ti->num_listeners - 1];
                if (l->grab)
                    FreeGrab(l->grab);
                else
                    ti->num_grabs++;
                l->listener = copy->resource;
                l->grab = copy;
                l->resource_type = RESTYPE_NONE;
                l->type = (now->grabtype == XI2 && xi2mask_isset(now->xi2mask, dev, XI_TouchBegin))
                              ? LISTENER_GRAB
                              : LISTENER_POINTER_GRAB;
                listener_id = copy->resource;
            }
        }
    }
    if (TouchListener *l = FindListener(ti, listener_id)) {
        if (type == ET_TouchBegin)
            l->state = LISTENER_IS_OWNER;
        else if (type == ET_TouchEnd)
            l->state = LISTENER_HAS_END;
    }
    return Success;
}

// Before a pointer-emulating begin or end, the motion to its position.
void DeliverEmulatedMotionEvent(DeviceIntPtr dev, TouchPointInfoPtr ti, InternalEvent *ev)
{
    InternalEvent motion;
    if (ti->num_listeners > 0) {
        if (!IsPointerListener(ti->listeners[0]))
            return;
        motion = *ev;
        motion.any.type = ET_TouchUpdate;
        motion.device_event.detail.button = 0;
        ClientPtr client;
        WindowPtr win;
        GrabPtr grab;
        XI2Mask *mask;
        if (!RetrieveTouchDeliveryData(dev, ti, &motion, &ti->listeners[0], &client, &win, &grab,
                                       &mask))
            return;
        // The device may hold a pointer grab of its own.
        if (!grab && dev->deviceGrab.grab) {
            grab = dev->deviceGrab.grab;
            win = grab->window;
        }
        DeliverTouchEmulatedEvent(dev, ti, &motion, ti->listeners[0].listener, win, grab);
        return;
    }
    InternalEvent button;
    int converted = TouchConvertToPointerEvent(ev, &motion, &button);
    BUG_WARN(converted == 0);
    if (converted)
        ProcessOtherEvent(&motion, dev);
}

void DeliverTouchBeginEvent(DeviceIntPtr dev, TouchPointInfoPtr ti, InternalEvent *ev,
                            TouchListener *listener, ClientPtr client, WindowPtr win, GrabPtr grab,
                            XI2Mask *mask)
{
    XID id = listener->listener;
    if (IsPointerListener(*listener)) {
        enum TouchListenerType type = listener->type;
        if (DeliverTouchEmulatedEvent(dev, ti, ev, id, win, grab) == Success) {
            TouchListener *l = FindListener(ti, id);
            if (!l)
                return;
            l->state = LISTENER_IS_OWNER;
            // An asynchronous passive grab cannot replay: it accepts at once.
            if (type == LISTENER_POINTER_GRAB && dev->deviceGrab.grab &&
                dev->deviceGrab.fromPassiveGrab &&
                dev->deviceGrab.grab->pointerMode == GrabModeAsync)
                ActivateEarlyAccept(dev, ti);
        }
        return;
    }
    bool has_ownership = mask && xi2mask_isset(mask, dev, XI_TouchOwnership);
    bool owner = TouchResourceIsOwner(ti, id);
    if (owner || has_ownership)
        DeliverOneTouchEvent(client, dev, ti, grab, win, mask, ev);
    TouchListener *l = FindListener(ti, id);
    if (!l)
        return;
    if (!owner) {
        l->state = has_ownership ? LISTENER_AWAITING_OWNER : LISTENER_AWAITING_BEGIN;
        return;
    }
    enum TouchListenerType type = l->type;
    if (has_ownership)
        TouchSendOwnershipEvent(dev, ti, 0, id);
    if ((l = FindListener(ti, id)))
        l->state = type == LISTENER_REGULAR ? LISTENER_HAS_ACCEPTED : LISTENER_IS_OWNER;
}

void DeliverTouchEndEvent(DeviceIntPtr dev, TouchPointInfoPtr ti, InternalEvent *ev,
                          TouchListener *listener, ClientPtr client, WindowPtr win, GrabPtr grab,
                          XI2Mask *mask)
{
    XID id = listener->listener;
    uint32_t flags = ev->device_event.flags;
    if (IsPointerListener(*listener)) {
        // An ungrab may already have marked the end as seen.
        if (listener->state != LISTENER_HAS_END &&
            DeliverTouchEmulatedEvent(dev, ti, ev, id, win, grab) == Success) {
            if (TouchListener *l = FindListener(ti, id))
                l->state = LISTENER_HAS_END;
        }
        return;
    }
    // A listener waiting for the begin gets no end.
    if (listener->state == LISTENER_AWAITING_BEGIN) {
        listener->state = LISTENER_HAS_END;
        return;
    }
    bool owner = TouchResourceIsOwner(ti, id);
    if ((flags & TOUCH_REJECT) || ((flags & TOUCH_ACCEPT) && !owner)) {
        if (listener->state != LISTENER_HAS_END)
            DeliverOneTouchEvent(client, dev, ti, grab, win, mask, ev);
        if (TouchListener *l = FindListener(ti, id))
            l->state = LISTENER_HAS_END;
        return;
    }
    if (!owner)
        return;
    bool normal_end = !(flags & TOUCH_ACCEPT);
    // Later listeners still decide: the owner sees an update with the
    // pending-end flag now and its end once the touch is settled.
    if ((ti->num_listeners > 1 ||
         (ti->num_grabs > 0 && listener->state != LISTENER_HAS_ACCEPTED)) &&
        !(flags & (TOUCH_ACCEPT | TOUCH_REJECT))) {
        ev->any.type = ET_TouchUpdate;
        ev->device_event.flags |= TOUCH_PENDING_END;
        ti->pending_finish = TRUE;
        if (listener->state != LISTENER_HAS_END)
            DeliverOneTouchEvent(client, dev, ti, grab, win, mask, ev);
        return;
    }
    if (normal_end && listener->state != LISTENER_HAS_END)
        DeliverOneTouchEvent(client, dev, ti, grab, win, mask, ev);
    if (normal_end)
        if (TouchListener *l = FindListener(ti, id))
            l->state = LISTENER_HAS_END;
}

// The new listener 0 takes over: an ownership event, or its history.
void TouchPuntToNextOwner(DeviceIntPtr dev, TouchPointInfoPtr ti, TouchOwnershipEvent *ev)
{
    if (!ti->active || ti->num_listeners <= 0)
        return;
    TouchListener *listener = &ti->listeners[0];
    XID id = listener->listener;
    bool accepted_early = listener->state == LISTENER_EARLY_ACCEPT;
    if (listener->state == LISTENER_AWAITING_OWNER || accepted_early) {
        if (ev) {
            InternalEvent copy;
            memset(&copy, 0, sizeof(copy));
            copy.touch_ownership_event = *ev;
            DeliverTouchEvents(dev, ti, &copy, id);
        }
    } else if (listener->state == LISTENER_AWAITING_BEGIN) {
        // A pointer listener waits until older emulating touches are done.
        if (IsPointerListener(*listener) && ti != FindOldestPointerEmulatedTouch(dev))
            return;
        TouchEventHistoryReplay(ti, dev, id);
    }
    if (!ti->active || ti->num_listeners <= 0)
        return;
    if (ti->pending_finish) {
        TouchEmitTouchEnd(dev, ti, 0, 0);
        if (!ti->active || ti->num_listeners <= 0)
            return;
        // A last listener that is not a touch grab hears nothing more.
        const TouchListener &last = ti->listeners[0];
        if (ti->num_listeners == 1 &&
            (ti->num_grabs == 0 || !last.grab || last.grab->grabtype != XI2 ||
             !xi2mask_isset(last.grab->xi2mask, dev, XI_TouchBegin))) {
            TouchEndTouch(dev, ti);
            return;
        }
    }
    if (accepted_early && FindListener(ti, id) == &ti->listeners[0])
        ActivateEarlyAccept(dev, ti);
}

void TouchCopyValuatorData(const DeviceEvent *ev, TouchPointInfoPtr ti)
{
    if (!ti->valuators)
        return;
    for (int i = 0; i < MAX_VALUATORS; i++)
        if (BitIsOn(ev->valuators.mask, i))
            valuator_mask_set_double(ti->valuators, i, ev->valuators.data[i]);
}

}  // namespace

void ProcessTouchEvent(InternalEvent *ev, DeviceIntPtr dev)
{
    if (!dev->touch)
        return;
    int type = ev->any.type;
    uint32_t flags = ev->device_event.flags;
    Bool emulate = (flags & TOUCHEV_POINTER_EMULATED) ? TRUE : FALSE;
    uint32_t touchid = ev->device_event.touchid;
    TouchPointInfoPtr ti;
    bool begun = false;
    if (type == ET_TouchBegin && !(flags & TOUCHEV_REPLAYING)) {
        ti = TouchBeginTouch(dev, ev->device_event.sourceid, touchid, emulate);
        begun = ti != nullptr;
    } else {
        ti = TouchFindByClientID(dev, touchid);
    }

    // An explicit grab that takes pointer events of this touch.
    GrabPtr grab = dev->deviceGrab.grab;
    if (emulate && grab && !dev->deviceGrab.fromPassiveGrab &&
        (grab->grabtype == CORE || grab->grabtype == XI ||
         !xi2mask_isset(grab->xi2mask, dev, XI_TouchBegin))) {
        if (ti && type == ET_TouchEnd) {
            TouchListenerAcceptReject(dev, ti, 0, XIAcceptTouch);
        } else if (!ti && type != ET_TouchBegin) {
            // The touch began before the grab: the grab gets its pointer
            // events from here on.
            ti = TouchBeginTouch(dev, ev->device_event.sourceid, touchid, emulate);
            if (ti) {
                if (TouchBuildSprite(dev, ti, ev))
                    TouchSetupListeners(dev, ti, ev);
                else {
                    TouchEndTouch(dev, ti);
                    ti = nullptr;
                }
            }
        }
    }
    if (!ti || !ti->active)
        return;

    if (emulate && type != ET_TouchUpdate)
        DeliverEmulatedMotionEvent(dev, ti, ev);
    if (!ti->active)
        return;
    if (emulate && IsMaster(dev))
        CheckMotion(&ev->device_event, dev);

    DeviceIntPtr kbd = GetMaster(dev, PICK_KBD_OR_FLOATING);
    event_set_state(nullptr, kbd, &ev->device_event);
    ev->device_event.corestate = event_get_corestate(nullptr, kbd);

    // Delivery needs the touch's window trace; an end always passes, to
    // end the record.
    if (begun && !TouchBuildSprite(dev, ti, ev)) {
        // A begin without a trace reaches no one: its record goes too.
        TouchEndTouch(dev, ti);
        return;
    }
    if (type != ET_TouchEnd && ti->sprite.spriteTraceGood == 0)
        return;

    TouchCopyValuatorData(&ev->device_event, ti);
    // Delivery may turn an end into an update while listeners decide.
    DeliverTouchEvents(dev, ti, ev, ev->device_event.resource);
    if (ev->any.type == ET_TouchEnd && ti->active) {
        TouchEndTouch(dev, ti);
        // A younger emulating touch may have waited for this one.
        if (emulate)
            CheckOldestTouch(dev);
    }
    if (emulate)
        UpdateDeviceState(dev, &ev->device_event);
}

void ProcessTouchOwnershipEvent(TouchOwnershipEvent *ev, DeviceIntPtr dev)
{
    if (!dev->touch)
        return;
    TouchPointInfoPtr ti = TouchFindByClientID(dev, ev->touchid);
    if (!ti || ti->num_listeners <= 0)
        return;
    if (ev->reason == XIRejectTouch) {
        TouchRejected(dev, ti, ev->resource, ev);
        return;
    }
    if (ev->reason == XIAcceptTouch) {
        if (ti->listeners[0].state == LISTENER_HAS_END)
            TouchEmitTouchEnd(dev, ti, TOUCH_ACCEPT, ti->listeners[0].listener);
        if (!ti->active || ti->num_listeners <= 0)
            return;
        // Everyone but the owner hears the end and goes.
        while (ti->active && ti->num_listeners > 1) {
            XID other = ti->listeners[1].listener;
            TouchEmitTouchEnd(dev, ti, TOUCH_ACCEPT, other);
            TouchRemoveListener(ti, other);
        }
        if (!ti->active || ti->num_listeners <= 0)
            return;
        if (ti->listeners[0].state != LISTENER_HAS_END) {
            ti->listeners[0].state = LISTENER_HAS_ACCEPTED;
            // An end held back while others decided reaches the owner now.
            if (ti->pending_finish)
                TouchEmitTouchEnd(dev, ti, 0, ti->listeners[0].listener);
        }
        if (ti->active && ti->num_listeners > 0 && ti->listeners[0].state == LISTENER_HAS_END)
            TouchEndTouch(dev, ti);
        return;
    }
    // The first ownership notice to a new owner.
    InternalEvent copy;
    memset(&copy, 0, sizeof(copy));
    copy.touch_ownership_event = *ev;
    DeliverTouchEvents(dev, ti, &copy, ev->resource);
}

void DeliverTouchEvents(DeviceIntPtr dev, TouchPointInfoPtr ti, InternalEvent *ev, XID resource)
{
    int type = ev->any.type;
    if (type == ET_TouchBegin &&
        !(ev->device_event.flags & (TOUCHEV_CLIENT_ID | TOUCHEV_REPLAYING)))
        TouchSetupListeners(dev, ti, ev);
    if (type != ET_TouchOwnership)
        TouchEventHistoryPush(ti, &ev->device_event);

    // Delivery may remove listeners (early acceptance, rejection): walk by
    // id so that each listener present at the start is served once.
    XID local[16];
    XID *ids = local;
    if (ti->num_listeners > (int)(sizeof(local) / sizeof(local[0]))) {
        ids = static_cast<XID *>(malloc((size_t)ti->num_listeners * sizeof(XID)));
        if (!ids)
            return;
    }
    int n = 0;
    for (int i = 0; i < ti->num_listeners; i++)
        if (!resource || ti->listeners[i].listener == resource)
            ids[n++] = ti->listeners[i].listener;
    for (int k = 0; k < n; k++) {
        TouchListener *listener = FindListener(ti, ids[k]);
        if (!listener)
            continue;
        ClientPtr client;
        WindowPtr win;
        GrabPtr grab;
        XI2Mask *mask;
        if (!RetrieveTouchDeliveryData(dev, ti, ev, listener, &client, &win, &grab, &mask))
            continue;
        if (type == ET_TouchOwnership) {
            ev->touch_ownership_event.deviceid = dev->id;
            if (!TouchResourceIsOwner(ti, listener->listener))
                continue;
            DeliverOneTouchEvent(client, dev, ti, grab, win, mask, ev);
            if ((listener = FindListener(ti, ids[k])))
                listener->state = LISTENER_IS_OWNER;
            continue;
        }
        ev->device_event.deviceid = dev->id;
        if (ev->any.type == ET_TouchBegin) {
            DeliverTouchBeginEvent(dev, ti, ev, listener, client, win, grab, mask);
        } else if (ev->any.type == ET_TouchUpdate) {
            if (IsPointerListener(*listener)) {
                DeliverTouchEmulatedEvent(dev, ti, ev, listener->listener, win, grab);
            } else if (TouchResourceIsOwner(ti, listener->listener) ||
                       (mask && xi2mask_isset(mask, dev, XI_TouchOwnership))) {
                DeliverOneTouchEvent(client, dev, ti, grab, win, mask, ev);
            }
        } else if (ev->any.type == ET_TouchEnd) {
            DeliverTouchEndEvent(dev, ti, ev, listener, client, win, grab, mask);
        }
    }
    if (ids != local)
        free(ids);
}

void TouchRejected(DeviceIntPtr sourcedev, TouchPointInfoPtr ti, XID resource,
                   TouchOwnershipEvent *ev)
{
    if (!ti->active || ti->num_listeners <= 0)
        return;
    bool was_owner = ti->listeners[0].listener == resource;
    for (int i = 0; i < ti->num_listeners; i++) {
        if (ti->listeners[i].listener != resource)
            continue;
        if (ti->listeners[i].state != LISTENER_HAS_END)
            TouchEmitTouchEnd(sourcedev, ti, TOUCH_REJECT, resource);
        break;
    }
    if (!ti->active)
        return;
    TouchRemoveListener(ti, resource);
    if (ev && ti->num_listeners > 0 && was_owner)
        TouchPuntToNextOwner(sourcedev, ti, ev);
    else if (ti->num_listeners == 0)
        TouchEndTouch(sourcedev, ti);
    CheckOldestTouch(sourcedev);
}
