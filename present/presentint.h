// Present internals shared by its files: the screen, window and vblank
// records, the fake CRTC, the fence wrappers, the event selections and the
// senders of the three events.
#pragma once

#include <cstdint>

#include "dixstruct.h"
#include "list.h"
#include "present.h"
#include "privates.h"
#include "regionstr.h"
#include "resource.h"
#include "scrnintstr.h"
#include "windowstr.h"

#include <X11/extensions/presentproto.h>

typedef struct _SyncFence SyncFence;

// A wait or idle fence as Present holds it (present_fence.cpp): a trigger on
// the SYNC fence and the callback the trigger runs. Owned by its vblank.
struct present_fence;

// One entry of a presentation's list of extra windows to notify. Arrays of
// them belong to their vblank; each entry is linked into its window's
// notifies list until the window goes (window null) or the vblank does.
typedef struct present_notify {
    struct corvid_list window_list;
    WindowPtr window;
    CARD32 serial;
} present_notify_rec, *present_notify_ptr;

// One pending presentation or MSC notification. Made by present_pixmap,
// linked on its window's list and, until it executes, on the execute
// queue; destroyed when it has executed or with its window.
typedef struct present_vblank {
    struct corvid_list window_list;
    struct corvid_list event_queue;
    ScreenPtr screen;
    WindowPtr window;
    PixmapPtr pixmap;  // a reference; null for NotifyMSC or once superseded
    RegionPtr valid;   // owned copies, or null
    RegionPtr update;
    RRCrtcPtr crtc;
    uint32_t serial;
    int16_t x_off;
    int16_t y_off;
    CARD16 kind;
    uint64_t event_id;
    uint64_t target_msc;  // CRTC MSC
    uint64_t msc_offset;  // the window's at creation
    struct present_fence *idle_fence;
    struct present_fence *wait_fence;
    present_notify_ptr notifies;  // owned
    int num_notifies;
    Bool queued;
    Bool flip;
    Bool sync_flip;
    Bool abort_flip;
} present_vblank_rec, *present_vblank_ptr;

// One client's event selection on a window; owned by its resource (type
// "PresentEvent"), linked newest first on the window's record.
typedef struct present_event {
    struct present_event *next;
    ClientPtr client;
    WindowPtr window;
    XID id;
    int mask;
} present_event_rec, *present_event_ptr;

// One per window that used Present, made on demand and freed when the
// window is destroyed.
typedef struct present_window_priv {
    present_event_ptr events;
    RRCrtcPtr crtc;
    uint64_t msc_offset;          // window MSC = CRTC MSC - offset
    uint64_t msc;                 // last CRTC MSC seen
    struct corvid_list vblank;    // this window's vblanks, oldest first
    struct corvid_list notifies;  // notify entries naming this window
} present_window_priv_rec, *present_window_priv_ptr;

// One per screen, made by present_screen_init and freed when the screen
// closes. The flip fields stay empty: no screen here can flip.
typedef struct present_screen_priv {
    CloseScreenProcPtr CloseScreen;
    ConfigNotifyProcPtr ConfigNotify;
    DestroyWindowProcPtr DestroyWindow;
    ClipNotifyProcPtr ClipNotify;
    present_vblank_ptr flip_pending;
    uint64_t unflip_event_id;
    uint32_t fake_interval;  // microseconds per fake frame
    RRCrtcPtr flip_crtc;
    WindowPtr flip_window;
    uint32_t flip_serial;
    PixmapPtr flip_pixmap;
    struct present_fence *flip_idle_fence;
    present_screen_info_ptr info;
} present_screen_priv_rec, *present_screen_priv_ptr;

extern DevPrivateKeyRec present_screen_private_key;
extern DevPrivateKeyRec present_window_private_key;
extern int present_request;
extern RESTYPE present_event_type;

inline present_screen_priv_ptr present_screen_priv(ScreenPtr screen)
{
    return static_cast<present_screen_priv_ptr>(
        dixLookupPrivate(&screen->devPrivates, &present_screen_private_key));
}
inline present_window_priv_ptr present_window_priv(WindowPtr window)
{
    return static_cast<present_window_priv_ptr>(
        dixLookupPrivate(&window->devPrivates, &present_window_private_key));
}
// The window's record, made when it has none; null when memory runs out.
present_window_priv_ptr present_get_window_priv(WindowPtr window, Bool create);

// ---- core (present.cpp) ---------------------------------------------------------

void present_init(void);
int present_pixmap(WindowPtr window, PixmapPtr pixmap, CARD32 serial, RegionPtr valid,
                   RegionPtr update, int16_t x_off, int16_t y_off, RRCrtcPtr target_crtc,
                   SyncFence *wait_fence, SyncFence *idle_fence, uint32_t options,
                   uint64_t window_msc, uint64_t divisor, uint64_t remainder,
                   present_notify_ptr notifies, int num_notifies);
int present_notify_msc(WindowPtr window, CARD32 serial, uint64_t target_msc, uint64_t divisor,
                       uint64_t remainder);
RRCrtcPtr present_get_crtc(WindowPtr window);
uint32_t present_query_capabilities(RRCrtcPtr crtc);
// Calls the registered complete-notify hook, if any.
void present_call_complete_notify(WindowPtr window, CARD8 mode, CARD32 serial, uint64_t ust,
                                  uint64_t msc);

// ---- fake CRTC (present_fake.cpp) ---------------------------------------------

int present_fake_get_ust_msc(ScreenPtr screen, uint64_t *ust, uint64_t *msc);
int present_fake_queue_vblank(ScreenPtr screen, uint64_t event_id, uint64_t msc);
void present_fake_abort_vblank(ScreenPtr screen, uint64_t event_id, uint64_t msc);
void present_fake_screen_init(ScreenPtr screen);
// Drops the screen's pending fake frames with their timers when the screen
// closes, while the timers still exist: a new generation starts with none.
void present_fake_screen_fini(ScreenPtr screen);
// Cancels and frees every pending fake frame (end of a generation).
void present_fake_queue_init(void);

// ---- fences (present_fence.cpp) -----------------------------------------------

struct present_fence *present_fence_create(SyncFence *fence);
void present_fence_destroy(struct present_fence *present_fence);
void present_fence_set_triggered(struct present_fence *present_fence);
Bool present_fence_check_triggered(struct present_fence *present_fence);
void present_fence_set_callback(struct present_fence *present_fence, void (*callback)(void *param),
                                void *param);
XID present_fence_id(struct present_fence *present_fence);

// ---- events and notify lists (present_event.cpp) -------------------------------

Bool present_event_init(void);
int present_select_input(ClientPtr client, XID eid, WindowPtr window, CARD32 mask);
void present_free_events(WindowPtr window);
void present_send_config_notify(WindowPtr window, int x, int y, int w, int h, int bw,
                                WindowPtr sibling);
void present_send_complete_notify(WindowPtr window, CARD8 kind, CARD8 mode, CARD32 serial,
                                  uint64_t ust, uint64_t msc);
void present_send_idle_notify(WindowPtr window, CARD32 serial, PixmapPtr pixmap,
                              struct present_fence *idle_fence);
int present_create_notifies(ClientPtr client, int num_notifies, const xPresentNotify *x_notifies,
                            present_notify_ptr *p_notifies);
void present_destroy_notifies(present_notify_ptr notifies, int num_notifies);
void present_add_window_notify(present_notify_ptr notify);
void present_clear_window_notifies(WindowPtr window);

// ---- requests (present_request.cpp) --------------------------------------------

int proc_present_dispatch(ClientPtr client);
int sproc_present_dispatch(ClientPtr client);
