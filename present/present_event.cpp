// Present's event selections, the lists of extra windows a presentation
// notifies, and the three generic events with their byte swapper.
#include "presentint.h"

#include <cstdlib>
#include <cstring>

#include <X11/extensions/presentproto.h>

#include "byteorder.h"
#include "dix.h"
#include "dixaccess.h"
#include "geext.h"
#include "input.h"
#include "pixmapstr.h"

RESTYPE present_event_type;

namespace {

// The delete function of a selection's resource: unlinks and frees it.
int present_free_event(void *data, XID)
{
    auto *event = static_cast<present_event_ptr>(data);
    present_window_priv_ptr wp = present_window_priv(event->window);
    if (wp) {
        for (present_event_ptr *prev = &wp->events; *prev; prev = &(*prev)->next) {
            if (*prev == event) {
                *prev = event->next;
                break;
            }
        }
    }
    free(event);
    return Success;
}

void Swap(CARD16 &v) { v = ByteSwap16(v); }
void Swap(INT16 &v) { v = (INT16)ByteSwap16((CARD16)v); }
void Swap(CARD32 &v) { v = ByteSwap32(v); }
void Swap(CARD64 &v) { v = ((CARD64)ByteSwap32((CARD32)v) << 32) | ByteSwap32((CARD32)(v >> 32)); }
template <class... T>
void SwapAll(T &...v)
{
    (Swap(v), ...);
}

// Sends ev (a generic event of len bytes) to every selection on window
// whose mask has bit.
template <class Ev>
void present_deliver(WindowPtr window, Ev &ev, int bit)
{
    present_window_priv_ptr wp = present_window_priv(window);
    if (!wp)
        return;
    for (present_event_ptr event = wp->events; event; event = event->next) {
        if (!(event->mask & bit))
            continue;
        ev.eid = (CARD32)event->id;
        WriteEventsToClient(event->client, 1, reinterpret_cast<xEvent *>(&ev));
    }
}

template <class Ev>
void present_init_event(Ev &ev, CARD16 evtype, WindowPtr window)
{
    GEInitEvent(reinterpret_cast<xGenericEvent *>(&ev), present_request);
    ev.length = (sizeof(Ev) - sizeof(xEvent)) >> 2;
    ev.evtype = evtype;
    ev.window = (CARD32)window->drawable.id;
}

// The event buffers need not be aligned for the 64-bit fields: the event
// is swapped in an aligned copy.
void present_event_swap(xGenericEvent *from, xGenericEvent *to)
{
    union {
        xGenericEvent any;
        xPresentConfigureNotify config;
        xPresentCompleteNotify complete;
        xPresentIdleNotify idle;
    } ev{};
    // Present's events are at most 40 bytes.
    size_t size = sizeof(xEvent) + (size_t)from->length * 4;
    if (size > sizeof(ev))
        size = sizeof(ev);
    memcpy(&ev, from, size);
    const CARD16 evtype = ev.any.evtype;
    Swap(ev.any.sequenceNumber);
    Swap(ev.any.length);
    Swap(ev.any.evtype);
    Swap(ev.complete.eid);
    Swap(ev.complete.window);
    switch (evtype) {
    case PresentConfigureNotify:
        SwapAll(ev.config.x, ev.config.y, ev.config.width, ev.config.height, ev.config.off_x,
                ev.config.off_y, ev.config.pixmap_width, ev.config.pixmap_height,
                ev.config.pixmap_flags);
        break;
    case PresentCompleteNotify:
        SwapAll(ev.complete.serial, ev.complete.ust, ev.complete.msc);
        break;
    case PresentIdleNotify:
        SwapAll(ev.idle.serial, ev.idle.pixmap, ev.idle.idle_fence);
        break;
    }
    memcpy(to, &ev, size);
}

}  // namespace

Bool present_event_init(void)
{
    present_event_type = CreateNewResourceType(present_free_event, "PresentEvent");
    if (!present_event_type)
        return FALSE;
    GERegisterExtension(present_request, present_event_swap);
    return TRUE;
}

int present_select_input(ClientPtr client, XID eid, WindowPtr window, CARD32 mask)
{
    present_window_priv_ptr wp = present_get_window_priv(window, mask != 0);
    if (!wp)
        return mask ? BadAlloc : Success;
    auto *event = static_cast<present_event_ptr>(calloc(1, sizeof(present_event_rec)));
    if (!event)
        return BadAlloc;
    event->client = client;
    event->window = window;
    event->id = eid;
    event->mask = (int)mask;
    event->next = wp->events;
    wp->events = event;
    // On failure the resource layer frees the selection through its
    // delete function.
    return AddResource(eid, present_event_type, event) ? Success : BadAlloc;
}

void present_free_events(WindowPtr window)
{
    present_window_priv_ptr wp = present_window_priv(window);
    while (wp && wp->events)
        FreeResource(wp->events->id, RT_NONE);
}

void present_send_config_notify(WindowPtr window, int x, int y, int w, int h, int, WindowPtr)
{
    xPresentConfigureNotify ev{};
    present_init_event(ev, PresentConfigureNotify, window);
    ev.x = (INT16)x;
    ev.y = (INT16)y;
    ev.width = (CARD16)w;
    ev.height = (CARD16)h;
    ev.pixmap_width = (CARD16)w;
    ev.pixmap_height = (CARD16)h;
    present_deliver(window, ev, PresentConfigureNotifyMask);
}

void present_send_complete_notify(WindowPtr window, CARD8 kind, CARD8 mode, CARD32 serial,
                                  uint64_t ust, uint64_t msc)
{
    xPresentCompleteNotify ev{};
    present_init_event(ev, PresentCompleteNotify, window);
    ev.kind = kind;
    ev.mode = mode;
    ev.serial = serial;
    ev.ust = ust;
    ev.msc = msc;
    present_deliver(window, ev, PresentCompleteNotifyMask);
    present_call_complete_notify(window, mode, serial, ust, msc);
}

void present_send_idle_notify(WindowPtr window, CARD32 serial, PixmapPtr pixmap,
                              struct present_fence *idle_fence)
{
    xPresentIdleNotify ev{};
    present_init_event(ev, PresentIdleNotify, window);
    ev.serial = serial;
    ev.pixmap = (CARD32)pixmap->drawable.id;
    ev.idle_fence = (CARD32)present_fence_id(idle_fence);
    present_deliver(window, ev, PresentIdleNotifyMask);
}

void present_add_window_notify(present_notify_ptr notify)
{
    present_window_priv_ptr wp = present_window_priv(notify->window);
    corvid_list_add(&notify->window_list, &wp->notifies);
}

int present_create_notifies(ClientPtr client, int num_notifies, const xPresentNotify *x_notifies,
                            present_notify_ptr *p_notifies)
{
    auto *notifies =
        static_cast<present_notify_ptr>(calloc((size_t)num_notifies, sizeof(present_notify_rec)));
    if (!notifies)
        return BadAlloc;
    for (int i = 0; i < num_notifies; i++)
        corvid_list_init(&notifies[i].window_list);
    int rc = Success;
    for (int added = 0; added < num_notifies; added++) {
        WindowPtr window;
        rc = dixLookupWindow(&window, x_notifies[added].window, client, ACCESS_GET_ATTR);
        if (rc == Success && !present_get_window_priv(window, TRUE))
            rc = BadAlloc;
        if (rc != Success)
            break;
        notifies[added].window = window;
        notifies[added].serial = x_notifies[added].serial;
        present_add_window_notify(&notifies[added]);
    }
    if (rc != Success) {
        present_destroy_notifies(notifies, num_notifies);
        return rc;
    }
    *p_notifies = notifies;
    return Success;
}

void present_destroy_notifies(present_notify_ptr notifies, int num_notifies)
{
    for (int i = 0; i < num_notifies; i++)
        corvid_list_del(&notifies[i].window_list);
    free(notifies);
}

void present_clear_window_notifies(WindowPtr window)
{
    present_window_priv_ptr wp = present_window_priv(window);
    if (!wp)
        return;
    while (!corvid_list_is_empty(&wp->notifies)) {
        auto *notify = corvid_container_of(wp->notifies.next, present_notify_rec, window_list);
        notify->window = nullptr;
        corvid_list_del(&notify->window_list);
    }
}
