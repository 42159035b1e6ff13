// The input event queue: producers append internal events (mieqEnqueue);
// the dispatcher, seeing head and tail differ, has the device layer drain
// it in order (mieqProcessInputEvents). Consecutive motion of one device
// collapses into one slot; the last 64 slots are kept for releases; the
// drain grows the queue before it fills. mieqProcessDeviceEvent processes
// one event at once for the device and then for its master.
#include <cstdlib>
#include <cstring>

#include "dix/neighbours.h"
#include "inpututils.h"
#include "mipointer.h"
#include "os.h"
#include "scrnintstr.h"

#define QUEUE_INITIAL_SIZE             512
#define QUEUE_RESERVED_SIZE            64
#define QUEUE_MAXIMUM_SIZE             4096
#define QUEUE_DROP_BACKTRACE_FREQUENCY 100
#define QUEUE_DROP_BACKTRACE_MAX       10

typedef struct _Event {
    InternalEvent *events;  // this slot's own one-event buffer
    ScreenPtr pScreen;
    DeviceIntPtr pDev;
} EventRec, *EventPtr;

typedef struct _EventQueue {
    int head, tail;  // int: they are the dispatcher's input-pending counters
    CARD32 lastEventTime;
    int lastMotion;
    EventRec *events;
    size_t nevents;
    size_t dropped;
    mieqHandler handlers[128];
} EventQueueRec, *EventQueuePtr;

static EventQueueRec miEventQueue;

static size_t mieqNumEnqueuedLocked(const EventQueueRec *q)
{
    if (q->tail >= q->head)
        return (size_t)(q->tail - q->head);
    return q->nevents - (size_t)(q->head - q->tail);
}

size_t mieqNumEnqueued(void) { return mieqNumEnqueuedLocked(&miEventQueue); }

size_t mieqQueueSize(void) { return miEventQueue.nevents; }

Bool mieqGrowQueue(size_t new_nevents)
{
    EventQueuePtr eventQueue = &miEventQueue;
    if (new_nevents <= eventQueue->nevents)
        return FALSE;
    auto *new_events = static_cast<EventRec *>(calloc(new_nevents, sizeof(EventRec)));
    if (!new_events) {
        ErrorF("[mi] mieqGrowQueue memory allocation error.\n");
        return FALSE;
    }
    // Buffers for the added slots first, so that a failure leaves the old
    // queue as it was.
    size_t n_enqueued = mieqNumEnqueuedLocked(eventQueue);
    for (size_t i = eventQueue->nevents; i < new_nevents; i++) {
        new_events[i].events = InitEventList(1);
        if (!new_events[i].events) {
            for (size_t j = eventQueue->nevents; j < i; j++)
                FreeEventList(new_events[j].events, 1);
            free(new_events);
            ErrorF("[mi] mieqGrowQueue memory allocation error.\n");
            return FALSE;
        }
    }
    OsBlockSignals();
    // Queued slots move, in order, to the start of the new array.
    size_t first_hunk = eventQueue->nevents - (size_t)eventQueue->head;
    if (eventQueue->nevents) {
        memcpy(new_events, &eventQueue->events[eventQueue->head], first_hunk * sizeof(EventRec));
        memcpy(&new_events[first_hunk], eventQueue->events,
               (size_t)eventQueue->head * sizeof(EventRec));
    }
    free(eventQueue->events);
    eventQueue->events = new_events;
    eventQueue->head = 0;
    eventQueue->tail = (int)n_enqueued;
    eventQueue->nevents = new_nevents;
    OsReleaseSignals();
    return TRUE;
}

Bool mieqInit(void)
{
    memset(&miEventQueue, 0, sizeof(miEventQueue));
    miEventQueue.lastEventTime = GetTimeInMillis();
    if (!mieqGrowQueue(QUEUE_INITIAL_SIZE))
        FatalError("Could not allocate event queue.\n");
    SetInputCheck(&miEventQueue.head, &miEventQueue.tail);
    return TRUE;
}

void mieqFini(void)
{
    for (size_t i = 0; i < miEventQueue.nevents; i++)
        FreeEventList(miEventQueue.events[i].events, 1);
    free(miEventQueue.events);
    miEventQueue.events = nullptr;
    miEventQueue.nevents = 0;
    miEventQueue.head = miEventQueue.tail = 0;
}

static bool IsReleaseType(int type)
{
    switch (type) {
    case ET_KeyRelease:
    case ET_ButtonRelease:
    case ET_DGAEvent:
    case ET_RawKeyRelease:
    case ET_RawButtonRelease:
    case ET_Marlow:
        return true;
    default:
        return false;
    }
}

void mieqEnqueue(DeviceIntPtr pDev, InternalEvent *e)
{
    EventQueuePtr q = &miEventQueue;
    verify_internal_event(e);
    if (!q->nevents)
        return;
    size_t n_enqueued = mieqNumEnqueuedLocked(q);
    int isMotion = e->any.type == ET_Motion ? pDev->id : 0;
    int evlen;
    int oldtail;

    if (isMotion && isMotion == q->lastMotion && q->tail != q->head) {
        // Consecutive motion of one device overwrites the last slot.
        oldtail = (q->tail - 1 + (int)q->nevents) % (int)q->nevents;
    } else {
        if ((n_enqueued + 1 == q->nevents) ||
            (n_enqueued + 1 >= q->nevents - QUEUE_RESERVED_SIZE && !IsReleaseType(e->any.type))) {
            q->dropped++;
            if (q->dropped == 1) {
                ErrorFSigSafe("[mi] EQ overflowing.  Additional events will be discarded until "
                              "existing events are processed.\n");
                corvid_backtrace();
                ErrorFSigSafe("[mi] These backtraces from mieqEnqueue may point to a culprit "
                              "higher up the stack.\n");
                ErrorFSigSafe("[mi] mieq is *NOT* the cause.  It is a victim.\n");
            } else if (q->dropped % QUEUE_DROP_BACKTRACE_FREQUENCY == 0 &&
                       q->dropped / QUEUE_DROP_BACKTRACE_FREQUENCY <= QUEUE_DROP_BACKTRACE_MAX) {
                ErrorFSigSafe("[mi] EQ overflow continuing.  %u events have been dropped.\n",
                              (unsigned)q->dropped);
                if (q->dropped / QUEUE_DROP_BACKTRACE_FREQUENCY == QUEUE_DROP_BACKTRACE_MAX)
                    ErrorFSigSafe("[mi] No further overflow reports will be reported until the "
                                  "clog is cleared.\n");
                corvid_backtrace();
            }
            return;
        }
        oldtail = q->tail;
    }

    evlen = e->any.length;
    if (evlen < 0 || (size_t)evlen > sizeof(InternalEvent))
        evlen = sizeof(InternalEvent);
    EventRec *slot = &q->events[oldtail];
    memcpy(slot->events, e, (size_t)evlen);
    // Small steps backwards in time are smoothed over; big ones are kept.
    if (slot->events->any.time < q->lastEventTime &&
        q->lastEventTime - slot->events->any.time < 10000)
        slot->events->any.time = q->lastEventTime;
    q->lastEventTime = slot->events->any.time;
    slot->pScreen = (pDev && pDev->spriteInfo && pDev->spriteInfo->sprite)
                        ? pDev->spriteInfo->sprite->pEnqueueScreen
                        : nullptr;
    slot->pDev = pDev;
    q->lastMotion = isMotion;
    q->tail = (oldtail + 1) % (int)q->nevents;
}

void mieqSwitchScreen(DeviceIntPtr pDev, ScreenPtr pScreen, Bool set_dequeue_screen)
{
    if (!pDev->spriteInfo->sprite)
        return;
    pDev->spriteInfo->sprite->pEnqueueScreen = pScreen;
    if (set_dequeue_screen)
        pDev->spriteInfo->sprite->pDequeueScreen = pScreen;
}

void mieqSetHandler(int event, mieqHandler handler)
{
    if (event < 0 || event >= 128)
        return;
    if (handler && miEventQueue.handlers[event] && miEventQueue.handlers[event] != handler)
        ErrorF("[mi] mieq: warning: overriding existing handler %p with %p for event %d\n",
               (void *)miEventQueue.handlers[event], (void *)handler, event);
    miEventQueue.handlers[event] = handler;
}

static void ChangeDeviceID(DeviceIntPtr dev, InternalEvent *event)
{
    switch (event->any.type) {
    case ET_Motion:
    case ET_KeyPress:
    case ET_KeyRelease:
    case ET_ButtonPress:
    case ET_ButtonRelease:
    case ET_ProximityIn:
    case ET_ProximityOut:
    case ET_Hierarchy:
    case ET_DeviceChanged:
    case ET_TouchBegin:
    case ET_TouchUpdate:
    case ET_TouchEnd:
        event->device_event.deviceid = dev->id;
        break;
    case ET_TouchOwnership:
        event->touch_ownership_event.deviceid = dev->id;
        break;
    case ET_DGAEvent:
        break;
    case ET_RawKeyPress:
    case ET_RawKeyRelease:
    case ET_RawButtonPress:
    case ET_RawButtonRelease:
    case ET_RawMotion:
    case ET_RawTouchBegin:
    case ET_RawTouchEnd:
    case ET_RawTouchUpdate:
        event->raw_event.deviceid = dev->id;
        break;
    case ET_BarrierHit:
    case ET_BarrierLeave:
        event->barrier_event.deviceid = dev->id;
        break;
    default:
        ErrorF("[mi] Unknown event type (%d), cannot change id.\n", event->any.type);
    }
}

static void FixUpEventForMaster(DeviceIntPtr mdev, DeviceIntPtr sdev, InternalEvent *original,
                                InternalEvent *master)
{
    verify_internal_event(original);
    verify_internal_event(master);
    // The master sees logical buttons.
    if ((original->any.type == ET_ButtonPress || original->any.type == ET_ButtonRelease) &&
        sdev->button) {
        int btn = (int)original->device_event.detail.button;
        if (btn >= 0 && btn < MAP_LENGTH)
            master->device_event.detail.button = sdev->button->map[btn];
    }
    (void)mdev;
}

DeviceIntPtr CopyGetMasterEvent(DeviceIntPtr sdev, InternalEvent *original, InternalEvent *copy)
{
    verify_internal_event(original);
    if (!sdev || IsMaster(sdev) || IsFloating(sdev))
        return nullptr;
    int type = original->any.type;
    // A DGA event is classified by its core event type, whose numbers are
    // those of the internal key, button and motion types.
    if (type == ET_DGAEvent)
        type = original->dga_event.subtype;
    int mtype;
    switch (type) {
    case ET_KeyPress:
    case ET_KeyRelease:
        mtype = PICK_MASTER_KBD;
        break;
    case ET_ButtonPress:
    case ET_ButtonRelease:
    case ET_Motion:
    case ET_ProximityIn:
    case ET_ProximityOut:
        mtype = PICK_MASTER_PTR;
        break;
    default:
        mtype = PICK_ATTACHED_MASTER;
        break;
    }
    DeviceIntPtr mdev = GetMaster(sdev, mtype);
    int len = original->any.length;
    if (len < 0 || (size_t)len > sizeof(InternalEvent))
        len = sizeof(InternalEvent);
    memcpy(copy, original, (size_t)len);
    ChangeDeviceID(mdev, copy);
    FixUpEventForMaster(mdev, sdev, original, copy);
    return mdev;
}

void mieqProcessDeviceEvent(DeviceIntPtr dev, InternalEvent *event, ScreenPtr screen)
{
    verify_internal_event(event);
    if (!dev->enabled)
        return;
    mieqHandler handler = miEventQueue.handlers[event->any.type & 0x7f];

    switch (event->any.type) {
    case ET_KeyPress:
    case ET_KeyRelease:
    case ET_ButtonPress:
    case ET_ButtonRelease:
    case ET_Motion:
        if (!handler && screen && dev->spriteInfo->sprite &&
            screen != dev->spriteInfo->sprite->pDequeueScreen) {
            dev->spriteInfo->sprite->pDequeueScreen = screen;
            NewCurrentScreen(dev, screen, event->device_event.root_x, event->device_event.root_y);
        }
        break;
    case ET_TouchBegin:
    case ET_TouchUpdate:
    case ET_TouchEnd:
        if (!handler && (event->device_event.flags & TOUCHEV_POINTER_EMULATED) && screen &&
            dev->spriteInfo->sprite && screen != dev->spriteInfo->sprite->pDequeueScreen) {
            dev->spriteInfo->sprite->pDequeueScreen = screen;
            NewCurrentScreen(dev, screen, event->device_event.root_x, event->device_event.root_y);
        }
        break;
    default:
        break;
    }

    // On the stack: processing may inject further events through here
    // (the keyboard extension's pointer actions) before the master's copy
    // is processed.
    InternalEvent mevent;
    DeviceIntPtr master = CopyGetMasterEvent(dev, event, &mevent);
    if (master)
        master->lastSlave = dev;

    if (handler) {
        int screenNum = (dev->spriteInfo->sprite && dev->spriteInfo->sprite->pDequeueScreen)
                            ? dev->spriteInfo->sprite->pDequeueScreen->myNum
                            : (screen ? screen->myNum : 0);
        handler(screenNum, event, dev);
        if (master)
            handler(screenNum, &mevent, master);
    } else {
        dev->public_.processInputProc(event, dev);
        if (master)
            master->public_.processInputProc(&mevent, master);
    }
}

void mieqProcessInputEvents(void)
{
    EventQueuePtr q = &miEventQueue;
    static InternalEvent event;

    size_t n_enqueued = mieqNumEnqueuedLocked(q);
    if (n_enqueued >= q->nevents - 2 * QUEUE_RESERVED_SIZE && q->nevents < QUEUE_MAXIMUM_SIZE) {
        ErrorF("[mi] Increasing EQ size to %lu to prevent dropped events.\n",
               (unsigned long)(q->nevents << 1));
        if (!mieqGrowQueue(q->nevents << 1))
            ErrorF("[mi] Increasing the size of EQ failed.\n");
    }
    if (q->dropped) {
        ErrorF("[mi] EQ processing has resumed after %lu dropped events.\n",
               (unsigned long)q->dropped);
        ErrorF("[mi] This may be caused my a misbehaving driver monopolizing the server's "
               "resources.\n");
        q->dropped = 0;
    }

    while (q->head != q->tail) {
        EventRec *e = &q->events[q->head];
        memcpy(&event, e->events, sizeof(InternalEvent));
        DeviceIntPtr dev = e->pDev;
        ScreenPtr screen = e->pScreen;
        q->head = (q->head + 1) % (int)q->nevents;

        DeviceIntPtr master = (dev && !IsMaster(dev)) ? dev->master : dev;

        // Any input wakes the display.
        if (screenIsSaved == SAVER_ON)
            dixSaveScreens(serverClient, SAVER_OFF, ScreenSaverReset);
        else if (DPMSPowerLevel != 0)
            SetScreenSaverTimer();
        if (DPMSPowerLevel != 0)
            DPMSSet(serverClient, 0);

        if (!dev)
            continue;
        mieqProcessDeviceEvent(dev, &event, screen);

        if (master && (event.any.type == ET_Motion ||
                       ((event.any.type == ET_TouchBegin || event.any.type == ET_TouchUpdate) &&
                        (event.device_event.flags & TOUCHEV_POINTER_EMULATED))))
            miPointerUpdateSprite(dev);
    }
}
