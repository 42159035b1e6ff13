// Touch points on the driver side: slots that map a driver's touch id to
// the touch id clients see, with the pointer-emulation choice and the
// growth of the slot array outside the event path; and the conversion of
// an emulating touch event to its pointer events.
#include <cstdlib>
#include <cstring>

#include "dixevents.h"
#include "dixstruct.h"
#include <X11/extensions/XI2.h>

#include "dixaccess.h"
#include "inpututils.h"
#include "dix/unbuilt.h"
#include "os.h"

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
