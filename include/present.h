// Present: what other layers and screen implementations see of it. A screen
// may supply a driver record (present_screen_info); the server's screens
// supply none and run on a fake CRTC driven by an OS timer, so that every
// presentation is a copy at a timed frame. GLX installs the one
// process-wide complete-notify hook to learn of every completion.
#pragma once

#include <cstdint>

#include <X11/extensions/presenttokens.h>

#include "misc.h"
#include "pixmap.h"
#include "regionstr.h"
#include "scrnintstr.h"
#include "window.h"

typedef struct _rrCrtc *RRCrtcPtr;

#define PRESENT_SCREEN_INFO_VERSION 0

// Hooks a screen implementation may supply to run Present on real
// hardware; owned by the screen implementation for the screen's life.
typedef struct present_screen_info {
    uint32_t version;
    RRCrtcPtr (*get_crtc)(WindowPtr window);
    int (*get_ust_msc)(RRCrtcPtr crtc, uint64_t *ust, uint64_t *msc);
    int (*queue_vblank)(RRCrtcPtr crtc, uint64_t event_id, uint64_t msc);
    void (*abort_vblank)(RRCrtcPtr crtc, uint64_t event_id, uint64_t msc);
    void (*flush)(WindowPtr window);
    uint32_t capabilities;
    Bool (*check_flip)(RRCrtcPtr crtc, WindowPtr window, PixmapPtr pixmap, Bool sync_flip);
    Bool (*flip)(RRCrtcPtr crtc, uint64_t event_id, uint64_t target_msc, PixmapPtr pixmap,
                 Bool sync_flip);
    void (*unflip)(ScreenPtr screen, uint64_t event_id);
} present_screen_info_rec, *present_screen_info_ptr;

// Gives the screen its Present record and wraps its operations; info may
// be null (the fake CRTC). FALSE when a key or the record cannot be had.
Bool present_screen_init(ScreenPtr screen, present_screen_info_ptr info);

// The driver's (or the fake CRTC's) report that the frame of event_id came.
void present_event_notify(uint64_t event_id, uint64_t ust, uint64_t msc);

// Called after every completion notice, once per notified window, whether
// or not any client selected CompleteNotify; one hook for the process, a
// later registration replacing an earlier one (null removes it).
typedef void (*present_complete_notify_proc)(WindowPtr window, CARD8 mode, CARD32 serial,
                                             uint64_t ust, uint64_t msc);
void present_register_complete_notify(present_complete_notify_proc proc);
