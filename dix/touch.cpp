// Touch points: on the driver side, slots that map a driver's touch id to
// the touch id clients see, with the pointer-emulation choice and the
// growth of the slot array outside the event path; on the server side, one
// record per touch sequence with its window trace, its listeners (the owner
// first), its event history for replay, acceptance and rejection, and the
// end of touches; and the conversion of an emulating touch event to its
// pointer events.
#include <cstdlib>
#include <cstring>

#include "dixevents.h"
#include "dixstruct.h"
#include <X11/extensions/XI2.h>

#include "dixaccess.h"
#include "eventconvert.h"
#include "exglobals.h"
#include "grabs.h"
#include "inpututils.h"
#include "dix/neighbours.h"
#include "os.h"
#include "windowstr.h"
#include "Xi/xiext.h"

namespace {

uint32_t next_client_id = 1;
uint8_t resize_waiting[(MAXDEVICES + 7) / 8];

uint32_t NextClientId()
{
    uint32_t id = next_client_id++;
    if (next_client_id == 0)
        next_client_id = 1;
    return id;
}

}  // namespace

DDXTouchPointInfoPtr TouchFindByDDXID(DeviceIntPtr dev, uint32_t ddx_id, Bool create)
{
    if (!dev->touch)
        return nullptr;
    for (int i = 0; i < dev->last.num_touches; i++) {
        DDXTouchPointInfoPtr ti = &dev->last.touches[i];
        if (ti->active && ti->ddx_id == ddx_id)
            return ti;
    }
    return create ? TouchBeginDDXTouch(dev, ddx_id) : nullptr;
}

Bool TouchResizeQueue(ClientPtr, void *)
{
    OsBlockSignals();
    for (int id = 2; id < MAXDEVICES; id++) {
        if (!BitIsOn(resize_waiting, id))
            continue;
        ClearBit(resize_waiting, id);
        DeviceIntPtr dev = nullptr;
        if (dixLookupDevice(&dev, id, serverClient, ACCESS_WRITE) != Success || !dev)
            continue;
        int n = dev->last.num_touches;
        int size = n + n / 2 + 1;
        auto *tmp = static_cast<DDXTouchPointInfoPtr>(
            realloc(dev->last.touches, (size_t)size * sizeof(DDXTouchPointInfoRec)));
        if (!tmp)
            continue;
        dev->last.touches = tmp;
        for (int i = n; i < size; i++)
            TouchInitDDXTouchPoint(dev, &dev->last.touches[i]);
        dev->last.num_touches = size;
    }
    OsReleaseSignals();
    return TRUE;
}

DDXTouchPointInfoPtr TouchBeginDDXTouch(DeviceIntPtr dev, uint32_t ddx_id)
{
    TouchClassPtr t = dev->touch;
    if (!t || TouchFindByDDXID(dev, ddx_id, FALSE))
        return nullptr;
    Bool emulate_pointer = t->mode == XIDirectTouch;
    DDXTouchPointInfoPtr slot = nullptr;
    for (int i = 0; i < dev->last.num_touches; i++) {
        DDXTouchPointInfoPtr ti = &dev->last.touches[i];
        if (ti->active)
            emulate_pointer = FALSE;
        else if (!slot)
            slot = ti;
        if (slot && !emulate_pointer)
            break;
    }
    if (slot) {
        slot->active = TRUE;
        slot->ddx_id = ddx_id;
        slot->client_id = NextClientId();
        slot->emulate_pointer = emulate_pointer;
        return slot;
    }
    LogMessageVerbSigSafe(X_INFO, -1,
                          "%s: not enough space for touch events (max %u touchpoints). "
                          "Dropping this event.\n",
                          dev->name, (unsigned)dev->last.num_touches);
    if (!BitIsOn(resize_waiting, dev->id)) {
        SetBit(resize_waiting, dev->id);
        QueueWorkProc(TouchResizeQueue, serverClient, nullptr);
    }
    return nullptr;
}

void TouchEndDDXTouch(DeviceIntPtr dev, DDXTouchPointInfoPtr ti)
{
    if (dev->touch)
        ti->active = FALSE;
}

int TouchGetPointerEventType(const InternalEvent *event)
{
    switch (event->any.type) {
    case ET_TouchBegin:
        return ET_ButtonPress;
    case ET_TouchUpdate:
        return ET_Motion;
    case ET_TouchEnd:
        return ET_ButtonRelease;
    default:
        return 0;
    }
}

int TouchConvertToPointerEvent(const InternalEvent *event, InternalEvent *motion_event,
                               InternalEvent *button_event)
{
    BUG_RETURN_VAL(!event, 0);
    BUG_RETURN_VAL(!motion_event, 0);
    int nevents;
    int ptrtype;
    switch (event->any.type) {
    case ET_TouchUpdate:
        nevents = 1;
        break;
    case ET_TouchBegin:
    case ET_TouchEnd:
        nevents = 2;
        break;
    default:
        BUG_WARN_MSG(1, "Invalid event type %d\n", event->any.type);
        return 0;
    }
    BUG_WARN_MSG(!(event->device_event.flags & TOUCHEV_POINTER_EMULATED),
                 "Non-emulating touch event\n");
    *motion_event = *event;
    motion_event->any.type = ET_Motion;
    motion_event->device_event.detail.button = 0;
    motion_event->device_event.flags = XIPointerEmulated;
    if (nevents > 1) {
        BUG_RETURN_VAL(!button_event, 0);
        ptrtype = event->any.type == ET_TouchBegin ? ET_ButtonPress : ET_ButtonRelease;
        *button_event = *event;
        button_event->any.type = ptrtype;
        button_event->device_event.flags = XIPointerEmulated;
    }
    return nevents;
}

// ---- driver-side slot initialisation --------------------------------------------------------

void TouchInitDDXTouchPoint(DeviceIntPtr dev, DDXTouchPointInfoPtr ddxtouch)
{
    memset(ddxtouch, 0, sizeof(*ddxtouch));
    ddxtouch->valuators = valuator_mask_new(dev->valuator ? dev->valuator->numAxes : MAX_VALUATORS);
}

// ---- server-side records ----------------------------------------------------------------------

Bool TouchInitTouchPoint(TouchClassPtr t, ValuatorClassPtr v, int index)
{
    if (index < 0 || index >= t->num_touches)
        return FALSE;
    TouchPointInfoPtr ti = &t->touches[index];
    memset(ti, 0, sizeof(*ti));
    ti->valuators = valuator_mask_new(v ? v->numAxes : MAX_VALUATORS);
    if (!ti->valuators)
        return FALSE;
    ti->sprite.spriteTrace = static_cast<WindowPtr *>(calloc(32, sizeof(WindowPtr)));
    if (!ti->sprite.spriteTrace) {
        valuator_mask_free(&ti->valuators);
        return FALSE;
    }
    ti->sprite.spriteTraceSize = 32;
    if (screenInfo.numScreens > 0) {
        ti->sprite.spriteTrace[0] = screenInfo.screens[0]->root;
        ti->sprite.hot.pScreen = screenInfo.screens[0];
        ti->sprite.hotPhys.pScreen = screenInfo.screens[0];
    }
    ti->client_id = (uint32_t)-1;
    return TRUE;
}

void TouchFreeTouchPoint(DeviceIntPtr dev, int index)
{
    if (!dev->touch || index < 0 || index >= dev->touch->num_touches)
        return;
    TouchPointInfoPtr ti = &dev->touch->touches[index];
    if (ti->active)
        TouchEndTouch(dev, ti);
    while (ti->num_listeners > 0)
        TouchRemoveListener(ti, ti->listeners[0].listener);
    valuator_mask_free(&ti->valuators);
    free(ti->sprite.spriteTrace);
    ti->sprite.spriteTrace = nullptr;
    free(ti->listeners);
    ti->listeners = nullptr;
    TouchEventHistoryFree(ti);
}

TouchPointInfoPtr TouchFindByClientID(DeviceIntPtr dev, uint32_t client_id)
{
    TouchClassPtr t = dev->touch;
    if (!t)
        return nullptr;
    for (int i = 0; i < t->num_touches; i++)
        if (t->touches[i].active && t->touches[i].client_id == client_id)
            return &t->touches[i];
    return nullptr;
}

TouchPointInfoPtr TouchBeginTouch(DeviceIntPtr dev, int sourceid, uint32_t touchid,
                                  Bool emulate_pointer)
{
    TouchClassPtr t = dev->touch;
    if (!t || TouchFindByClientID(dev, touchid))
        return nullptr;
    for (;;) {
        for (int i = 0; i < t->num_touches; i++) {
            TouchPointInfoPtr ti = &t->touches[i];
            if (ti->active)
                continue;
            ti->active = TRUE;
            ti->client_id = touchid;
            ti->sourceid = sourceid;
            ti->emulate_pointer = emulate_pointer;
            return ti;
        }
        // Every record is in use: grow by one.
        auto *tmp = static_cast<TouchPointInfoPtr>(
            realloc(t->touches, ((size_t)t->num_touches + 1) * sizeof(TouchPointInfoRec)));
        if (!tmp)
            return nullptr;
        t->touches = tmp;
        t->num_touches++;
        if (!TouchInitTouchPoint(t, dev->valuator, t->num_touches - 1)) {
            t->num_touches--;
            return nullptr;
        }
    }
}

void TouchEndTouch(DeviceIntPtr dev, TouchPointInfoPtr ti)
{
    if (ti->emulate_pointer) {
        GrabPtr grab = dev->deviceGrab.grab;
        if (grab && dev->deviceGrab.fromPassiveGrab &&
            (!dev->button || dev->button->buttonsDown == 0) &&
            (!dev->touch || dev->touch->buttonsDown == 0) && GrabIsPointerGrab(grab))
            dev->deviceGrab.DeactivateGrab(dev);
    }
    while (ti->num_listeners > 0)
        TouchRemoveListener(ti, ti->listeners[0].listener);
    ti->active = FALSE;
    ti->pending_finish = FALSE;
    ti->sprite.spriteTraceGood = 0;
    free(ti->listeners);
    ti->listeners = nullptr;
    ti->num_listeners = 0;
    ti->num_grabs = 0;
    ti->client_id = 0;
    TouchEventHistoryFree(ti);
    if (ti->valuators)
        valuator_mask_zero(ti->valuators);
}

// ---- history ------------------------------------------------------------------------------------

Bool TouchEventHistoryAllocate(TouchPointInfoPtr ti)
{
    if (ti->history)
        return TRUE;
    ti->history = static_cast<DeviceEvent *>(calloc(100, sizeof(DeviceEvent)));
    ti->history_elements = 0;
    if (ti->history)
        ti->history_size = 100;
    return ti->history != nullptr;
}

void TouchEventHistoryFree(TouchPointInfoPtr ti)
{
    free(ti->history);
    ti->history = nullptr;
    ti->history_size = 0;
    ti->history_elements = 0;
}

void TouchEventHistoryPush(TouchPointInfoPtr ti, const DeviceEvent *ev)
{
    if (!ti->history)
        return;
    switch (ev->type) {
    case ET_TouchBegin:
        // Only the first begin is kept.
        if (ti->history_elements > 0)
            return;
        break;
    case ET_TouchUpdate:
        break;
    default:
        return;
    }
    if (ev->flags & (TOUCHEV_CLIENT_ID | TOUCHEV_REPLAYING))
        return;
    if (ti->history_elements == ti->history_size - 1 && ti->history_size * 2 < 10000) {
        size_t size = ti->history_size * 2;
        auto *tmp = static_cast<DeviceEvent *>(realloc(ti->history, size * sizeof(DeviceEvent)));
        if (tmp) {
            memset(tmp + ti->history_size, 0, (size - ti->history_size) * sizeof(DeviceEvent));
            ti->history = tmp;
            ti->history_size = size;
        }
    }
    ti->history[ti->history_elements++] = *ev;
    if (ti->history_elements > ti->history_size - 1) {
        // Full: the next event overwrites the last entry.
        ti->history_elements = ti->history_size - 1;
        ErrorF("source device %d: history size %d overflowing for touch %u\n", ti->sourceid,
               (int)ti->history_size, ti->client_id);
    }
}

namespace {

// A slave that is not its master's last one first announces its classes.
void TouchDeliverDeviceClassesChangedEvent(TouchPointInfoPtr ti, Time time, XID)
{
    DeviceIntPtr dev = nullptr;
    if (dixLookupDevice(&dev, ti->sourceid, serverClient, ACCESS_WRITE) != Success || !dev)
        return;
    InternalEvent dcce;
    memset(&dcce, 0, sizeof(dcce));
    int num_events = 0;
    UpdateFromMaster(&dcce, dev, CLASSCHG_POINTER_EVENT, &num_events);
    BUG_WARN(num_events > 1);
    if (num_events == 1) {
        dcce.changed_event.time = time;
        dev->public_.processInputProc(&dcce, dev);
    }
}

}  // namespace

void TouchEventHistoryReplay(TouchPointInfoPtr ti, DeviceIntPtr dev, XID resource)
{
    if (!ti->history)
        return;
    TouchDeliverDeviceClassesChangedEvent(ti, ti->history[0].time, resource);
    for (size_t i = 0; i < ti->history_elements; i++) {
        DeviceEvent *ev = &ti->history[i];
        ev->flags |= TOUCHEV_REPLAYING;
        ev->resource = (uint32_t)resource;
        // Processing may read a whole internal event: hand over a full copy.
        InternalEvent copy;
        memset(&copy, 0, sizeof(copy));
        copy.device_event = *ev;
        dev->public_.processInputProc(&copy, dev);
    }
}

// ---- window trace and listeners ------------------------------------------------------------

Bool TouchBuildDependentSpriteTrace(DeviceIntPtr dev, SpritePtr sprite)
{
    TouchClassPtr t = dev->touch;
    SpritePtr src = nullptr;
    for (int i = 0; t && i < t->num_touches; i++) {
        TouchPointInfoPtr ti = &t->touches[i];
        if (!ti->pending_finish && ti->sprite.spriteTraceGood > 0 && &ti->sprite != sprite) {
            src = &ti->sprite;
            break;
        }
    }
    if (!src) {
        if (!dev->spriteInfo || !dev->spriteInfo->sprite)
            return FALSE;
        src = dev->spriteInfo->sprite;
    }
    if (src->spriteTraceGood > sprite->spriteTraceSize) {
        auto *trace = static_cast<WindowPtr *>(
            realloc(sprite->spriteTrace, (size_t)src->spriteTraceSize * sizeof(WindowPtr)));
        if (!trace) {
            sprite->spriteTraceGood = 0;
            return FALSE;
        }
        sprite->spriteTrace = trace;
        sprite->spriteTraceSize = src->spriteTraceSize;
    }
    if (src->spriteTraceGood > 0)
        memcpy(sprite->spriteTrace, src->spriteTrace,
               (size_t)src->spriteTraceGood * sizeof(WindowPtr));
    sprite->spriteTraceGood = src->spriteTraceGood;
    return TRUE;
}

Bool TouchBuildSprite(DeviceIntPtr sourcedev, TouchPointInfoPtr ti, InternalEvent *ev)
{
    TouchClassPtr t = sourcedev->touch;
    SpritePtr sprite = &ti->sprite;
    if (!t || !sprite->spriteTrace)
        return FALSE;
    if (t->mode == XIDirectTouch) {
        if (!sourcedev->spriteInfo || !sourcedev->spriteInfo->sprite ||
            !sourcedev->spriteInfo->sprite->hotPhys.pScreen)
            return FALSE;
        sprite->spriteTrace[0] = sourcedev->spriteInfo->sprite->hotPhys.pScreen->root;
        XYToWindow(sprite, ev->device_event.root_x, ev->device_event.root_y);
    } else if (!TouchBuildDependentSpriteTrace(sourcedev, sprite)) {
        return FALSE;
    }
    if (sprite->spriteTraceGood <= 0)
        return FALSE;
    free(ti->listeners);
    ti->listeners = static_cast<TouchListener *>(
        calloc((size_t)sprite->spriteTraceGood + 2, sizeof(TouchListener)));
    if (!ti->listeners) {
        sprite->spriteTraceGood = 0;
        return FALSE;
    }
    ti->num_listeners = 0;
    ti->num_grabs = 0;
    return TRUE;
}

void TouchAddListener(TouchPointInfoPtr ti, XID resource, int resource_type, enum InputLevel level,
                      enum TouchListenerType type, enum TouchListenerState state, WindowPtr window,
                      const GrabPtr grab)
{
    // The array holds an active grab, a passive grab per trace window and
    // one selection; nothing is added beyond that.
    if (!ti->listeners || ti->num_listeners >= ti->sprite.spriteTraceGood + 2)
        return;
    GrabPtr copy = nullptr;
    if (grab) {
        copy = AllocGrab(grab);
        if (!copy)
            return;
        ti->num_grabs++;
    }
    TouchListener *l = &ti->listeners[ti->num_listeners++];
    l->listener = resource;
    l->resource_type = resource_type;
    l->level = level;
    l->type = type;
    l->state = state;
    l->window = window;
    l->grab = copy;
}

Bool TouchRemoveListener(TouchPointInfoPtr ti, XID resource)
{
    for (int i = 0; i < ti->num_listeners; i++) {
        if (ti->listeners[i].listener != resource)
            continue;
        if (ti->listeners[i].grab) {
            FreeGrab(ti->listeners[i].grab);
            ti->num_grabs--;
        }
        for (int j = i; j < ti->num_listeners - 1; j++)
            ti->listeners[j] = ti->listeners[j + 1];
        ti->num_listeners--;
        TouchListener *last = &ti->listeners[ti->num_listeners];
        memset(last, 0, sizeof(*last));
        last->listener = 0;
        last->state = LISTENER_AWAITING_BEGIN;
        return TRUE;
    }
    return FALSE;
}

Bool TouchResourceIsOwner(TouchPointInfoPtr ti, XID resource)
{
    return ti->num_listeners > 0 && ti->listeners[0].listener == resource;
}

namespace {

void TouchAddGrabListener(DeviceIntPtr dev, TouchPointInfoPtr ti, GrabPtr grab)
{
    enum TouchListenerType type = LISTENER_GRAB;
    if (grab->grabtype == XI2) {
        if (!xi2mask_isset(grab->xi2mask, dev, XI_TouchOwnership))
            TouchEventHistoryAllocate(ti);
        if (!xi2mask_isset(grab->xi2mask, dev, XI_TouchBegin))
            type = LISTENER_POINTER_GRAB;
    } else {
        type = LISTENER_POINTER_GRAB;
        TouchEventHistoryAllocate(ti);
    }
    TouchAddListener(ti, grab->resource, RESTYPE_NONE, grab->grabtype, type,
                     LISTENER_AWAITING_BEGIN, grab->window, grab);
}

void TouchAddActiveGrabListener(DeviceIntPtr dev, TouchPointInfoPtr ti, GrabPtr grab)
{
    // Core and XInput 1 grabs only see emulated pointer events.
    if (!ti->emulate_pointer &&
        (grab->grabtype != XI2 || !xi2mask_isset(grab->xi2mask, dev, XI_TouchBegin)))
        return;
    TouchAddGrabListener(dev, ti, grab);
}

void TouchAddPassiveGrabListener(DeviceIntPtr dev, TouchPointInfoPtr ti, InternalEvent *ev)
{
    Bool check_core = IsMaster(dev) && ti->emulate_pointer;
    for (int i = 0; i < ti->sprite.spriteTraceGood; i++) {
        GrabPtr grab =
            CheckPassiveGrabsOnWindow(ti->sprite.spriteTrace[i], dev, ev, check_core, FALSE);
        if (grab)
            TouchAddGrabListener(dev, ti, grab);
    }
}

// The one selection that may receive the sequence: the deepest window of the
// trace with an applicable selection.
void TouchAddRegularListener(DeviceIntPtr dev, TouchPointInfoPtr ti, InternalEvent *ev)
{
    int ptrtype = TouchGetPointerEventType(ev);
    for (int i = ti->sprite.spriteTraceGood - 1; i >= 0; i--) {
        WindowPtr win = ti->sprite.spriteTrace[i];
        enum TouchListenerType type = LISTENER_REGULAR;
        int evtype = ev->any.type;
        int mask = EventIsDeliverable(dev, evtype, win);
        if (!mask && ti->emulate_pointer) {
            evtype = ptrtype;
            mask = EventIsDeliverable(dev, evtype, win);
            type = LISTENER_POINTER_REGULAR;
        }
        if (!mask)
            continue;
        OtherInputMasks *inputMasks = wOtherInputMasks(win);
        if ((mask & DELIVERABLE_XI2) && inputMasks) {
            int xi2type = GetXI2Type((enum EventType)evtype);
            for (InputClientsPtr ic = inputMasks->inputClients; ic; ic = ic->next) {
                if (!xi2mask_isset(ic->xi2mask, dev, xi2type))
                    continue;
                if (!xi2mask_isset(ic->xi2mask, dev, XI_TouchOwnership))
                    TouchEventHistoryAllocate(ti);
                TouchAddListener(ti, ic->resource, RT_INPUTCLIENT, XI2, type,
                                 LISTENER_AWAITING_BEGIN, win, nullptr);
                return;
            }
        }
        if ((mask & DELIVERABLE_XI1) && inputMasks) {
            Mask filter = event_get_filter_from_type(dev, GetXIType((enum EventType)ptrtype));
            for (InputClientsPtr ic = inputMasks->inputClients; ic; ic = ic->next) {
                if (!(ic->mask[dev->id] & filter))
                    continue;
                TouchEventHistoryAllocate(ti);
                TouchAddListener(ti, ic->resource, RT_INPUTCLIENT, XI, LISTENER_POINTER_REGULAR,
                                 LISTENER_AWAITING_BEGIN, win, nullptr);
                return;
            }
        }
        if (mask & DELIVERABLE_CORE) {
            Mask filter = event_get_filter_from_type(dev, GetCoreType((enum EventType)ptrtype));
            if (IsMaster(dev) && (win->eventMask & filter)) {
                TouchEventHistoryAllocate(ti);
                TouchAddListener(ti, win->drawable.id, RESTYPE_WINDOW, CORE,
                                 LISTENER_POINTER_REGULAR, LISTENER_AWAITING_BEGIN, win, nullptr);
                return;
            }
            for (OtherClientsPtr oc = wOtherClients(win); oc; oc = oc->next) {
                if (!(oc->mask & filter))
                    continue;
                TouchEventHistoryAllocate(ti);
                TouchAddListener(ti, oc->resource, RESTYPE_OTHERCLIENT, CORE, type,
                                 LISTENER_AWAITING_BEGIN, win, nullptr);
                return;
            }
        }
    }
}

}  // namespace

void TouchSetupListeners(DeviceIntPtr dev, TouchPointInfoPtr ti, InternalEvent *ev)
{
    GrabPtr grab = dev->deviceGrab.grab;
    if (grab && !dev->deviceGrab.fromPassiveGrab)
        TouchAddActiveGrabListener(dev, ti, grab);
    if (ev->any.type != ET_TouchBegin)
        return;
    TouchAddPassiveGrabListener(dev, ti, ev);
    TouchAddRegularListener(dev, ti, ev);
}

// ---- accepting, rejecting and ending ------------------------------------------------------------

int TouchListenerAcceptReject(DeviceIntPtr dev, TouchPointInfoPtr ti, int listener, int mode)
{
    BUG_RETURN_VAL(listener < 0, BadMatch);
    BUG_RETURN_VAL(listener >= ti->num_listeners, BadMatch);
    if (listener > 0) {
        if (mode == XIRejectTouch)
            TouchRejected(dev, ti, ti->listeners[listener].listener, nullptr);
        else
            ti->listeners[listener].state = LISTENER_EARLY_ACCEPT;
        return Success;
    }
    InternalEvent *events = InitEventList(GetMaximumEventsNum());
    BUG_RETURN_VAL_MSG(!events, BadAlloc, "Failed to allocate touch ownership events\n");
    int nev = GetTouchOwnershipEvents(events, dev, ti, (uint8_t)mode, ti->listeners[0].listener, 0);
    BUG_WARN_MSG(nev == 0, "Failed to get touch ownership events\n");
    for (int i = 0; i < nev; i++)
        mieqProcessDeviceEvent(dev, &events[i], nullptr);
    FreeEventList(events, GetMaximumEventsNum());
    return nev ? Success : BadMatch;
}

int TouchAcceptReject(ClientPtr client, DeviceIntPtr dev, int mode, uint32_t touchid,
                      Window grab_window, XID *error)
{
    if (!dev->touch) {
        *error = (XID)dev->id;
        return BadDevice;
    }
    TouchPointInfoPtr ti = TouchFindByClientID(dev, touchid);
    if (!ti) {
        *error = touchid;
        return BadValue;
    }
    for (int i = 0; i < ti->num_listeners; i++) {
        const TouchListener &l = ti->listeners[i];
        if ((int)CLIENT_ID(l.listener) == client->index && l.window &&
            l.window->drawable.id == grab_window)
            return TouchListenerAcceptReject(dev, ti, i, mode);
    }
    return BadAccess;
}

void TouchEmitTouchEnd(DeviceIntPtr dev, TouchPointInfoPtr ti, int flags, XID resource)
{
    if (dev->deviceGrab.sync.frozen)
        return;
    flags |= TOUCHEV_CLIENT_ID;
    if (ti->emulate_pointer)
        flags |= TOUCHEV_POINTER_EMULATED;
    TouchDeliverDeviceClassesChangedEvent(ti, GetTimeInMillis(), resource);
    InternalEvent event;
    memset(&event, 0, sizeof(event));
    GetDixTouchEnd(&event, dev, ti, (uint32_t)flags);
    DeliverTouchEvents(dev, ti, &event, resource);
    if (ti->num_grabs == 0)
        UpdateDeviceState(dev, &event.device_event);
}

void TouchAcceptAndEnd(DeviceIntPtr dev, int touchid)
{
    TouchPointInfoPtr ti = TouchFindByClientID(dev, (uint32_t)touchid);
    if (!ti)
        return;
    TouchListenerAcceptReject(dev, ti, 0, XIAcceptTouch);
    if (ti->pending_finish)
        TouchEmitTouchEnd(dev, ti, 0, 0);
    if (ti->num_listeners <= 1)
        TouchEndTouch(dev, ti);
}

void TouchListenerGone(XID resource)
{
    InternalEvent *events = InitEventList(GetMaximumEventsNum());
    if (!events)
        FatalError("TouchListenerGone: couldn't allocate events\n");
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next) {
        if (!dev->touch)
            continue;
        for (int i = 0; i < dev->touch->num_touches; i++) {
            TouchPointInfoPtr ti = &dev->touch->touches[i];
            if (!ti->active)
                continue;
            for (int j = 0; j < ti->num_listeners; j++) {
                if (CLIENT_BITS(ti->listeners[j].listener) != resource)
                    continue;
                int nev = GetTouchOwnershipEvents(events, dev, ti, XIRejectTouch,
                                                  ti->listeners[j].listener, 0);
                for (int k = 0; k < nev; k++)
                    mieqProcessDeviceEvent(dev, &events[k], nullptr);
                break;
            }
        }
    }
    FreeEventList(events, GetMaximumEventsNum());
}

void TouchEndPhysicallyActiveTouches(DeviceIntPtr dev)
{
    InternalEvent *events = InitEventList(GetMaximumEventsNum());
    if (!events)
        return;
    OsBlockSignals();
    mieqProcessInputEvents();
    for (int i = 0; i < dev->last.num_touches; i++) {
        DDXTouchPointInfoPtr ddxti = &dev->last.touches[i];
        if (!ddxti->active)
            continue;
        int nev = GetTouchEvents(events, dev, ddxti->ddx_id, XI_TouchEnd, 0, nullptr);
        for (int j = 0; j < nev; j++)
            mieqProcessDeviceEvent(dev, &events[j], nullptr);
    }
    OsReleaseSignals();
    FreeEventList(events, GetMaximumEventsNum());
}

void TouchRemovePointerGrab(DeviceIntPtr) {}
