// Present's engine: the screen and window records, the queue of pending
// presentations (vblanks), their execution by copying into the window at
// their frame, the completion notices with the process-wide hook, and the
// screen operations Present wraps.
#include "presentint.h"

#include <cstdlib>

#include "gc.h"
#include "gcstruct.h"
#include "pixmapstr.h"
#include "randrstr.h"
#include "xfixes.h"

DevPrivateKeyRec present_screen_private_key;
DevPrivateKeyRec present_window_private_key;

namespace {

// Vblanks waiting to execute, newest at the front.
corvid_list present_exec_queue = {&present_exec_queue, &present_exec_queue};
// Never filled: no screen here flips.
corvid_list present_flip_queue = {&present_flip_queue, &present_flip_queue};
uint64_t present_event_id;
present_complete_notify_proc complete_notify;

// The UST and MSC of the CRTC (the screen's fake CRTC without one).
void present_get_ust_msc(ScreenPtr screen, RRCrtcPtr crtc, uint64_t *ust, uint64_t *msc)
{
    present_screen_priv_ptr sp = present_screen_priv(screen);
    if (crtc && sp && sp->info && sp->info->get_ust_msc &&
        sp->info->get_ust_msc(crtc, ust, msc) == Success)
        return;
    present_fake_get_ust_msc(screen, ust, msc);
}

int present_queue_vblank(ScreenPtr screen, RRCrtcPtr crtc, uint64_t event_id, uint64_t msc)
{
    present_screen_priv_ptr sp = present_screen_priv(screen);
    if (crtc && sp->info && sp->info->queue_vblank)
        return sp->info->queue_vblank(crtc, event_id, msc);
    return present_fake_queue_vblank(screen, event_id, msc);
}

void present_vblank_notify(present_vblank_ptr vblank, CARD8 kind, CARD8 mode, uint64_t ust,
                           uint64_t crtc_msc)
{
    const uint64_t msc = crtc_msc - vblank->msc_offset;
    present_send_complete_notify(vblank->window, kind, mode, vblank->serial, ust, msc);
    for (int n = 0; n < vblank->num_notifies; n++) {
        WindowPtr window = vblank->notifies[n].window;
        if (window)
            present_send_complete_notify(window, kind, mode, vblank->notifies[n].serial, ust, msc);
    }
}

// The pixmap is done with: its idle fence triggered and IdleNotify sent.
void present_pixmap_idle(PixmapPtr pixmap, WindowPtr window, CARD32 serial,
                         struct present_fence *idle_fence)
{
    if (idle_fence)
        present_fence_set_triggered(idle_fence);
    present_send_idle_notify(window, serial, pixmap, idle_fence);
}

void present_vblank_destroy(present_vblank_ptr vblank)
{
    corvid_list_del(&vblank->window_list);
    if (vblank->pixmap)
        vblank->screen->DestroyPixmap(vblank->pixmap);
    if (vblank->valid)
        RegionDestroy(vblank->valid);
    if (vblank->update)
        RegionDestroy(vblank->update);
    present_fence_destroy(vblank->wait_fence);
    present_fence_destroy(vblank->idle_fence);
    if (vblank->notifies)
        present_destroy_notifies(vblank->notifies, vblank->num_notifies);
    free(vblank);
}

// Copies the pixmap into the window at the vblank's offset, within its
// update and valid regions (both in pixmap coordinates) when it has them.
void present_copy_region(present_vblank_ptr vblank)
{
    WindowPtr window = vblank->window;
    PixmapPtr pixmap = vblank->pixmap;
    GCPtr gc = GetScratchGC(window->drawable.depth, window->drawable.pScreen);
    if (!gc)
        return;
    RegionPtr clip = vblank->update;
    vblank->update = nullptr;
    if (vblank->valid) {
        if (clip) {
            RegionIntersect(clip, clip, vblank->valid);
        } else {
            clip = XFixesRegionCopy(vblank->valid);
            if (!clip) {
                FreeScratchGC(gc);
                return;
            }
        }
    }
    if (clip) {
        ChangeGCVal vals[2];
        vals[0].val = (CARD32)vblank->x_off;
        vals[1].val = (CARD32)vblank->y_off;
        ChangeGC(nullptr, gc, GCClipXOrigin | GCClipYOrigin, vals);
        gc->funcs->ChangeClip(gc, CLIPTYPE_REGION, clip, 0);
    }
    ValidateGC(&window->drawable, gc);
    gc->ops->CopyArea(&pixmap->drawable, &window->drawable, gc, 0, 0, pixmap->drawable.width,
                      pixmap->drawable.height, vblank->x_off, vblank->y_off);
    if (clip)
        gc->funcs->ChangeClip(gc, CLIPTYPE_NONE, nullptr, 0);
    FreeScratchGC(gc);
}

void present_execute(present_vblank_ptr vblank, uint64_t ust, uint64_t crtc_msc);

// The wait fence of a vblank has triggered: it runs with the time of now.
void present_wait_fence_triggered(void *param)
{
    auto *vblank = static_cast<present_vblank_ptr>(param);
    uint64_t ust = 0, crtc_msc = 0;
    present_get_ust_msc(vblank->screen, vblank->crtc, &ust, &crtc_msc);
    present_execute(vblank, ust, crtc_msc);
}

void present_execute(present_vblank_ptr vblank, uint64_t ust, uint64_t crtc_msc)
{
    if (vblank->wait_fence && !present_fence_check_triggered(vblank->wait_fence)) {
        present_fence_set_callback(vblank->wait_fence, present_wait_fence_triggered, vblank);
        return;
    }
    corvid_list_del(&vblank->event_queue);
    vblank->queued = FALSE;

    if (vblank->pixmap && vblank->window) {
        present_copy_region(vblank);
        present_screen_priv_ptr sp = present_screen_priv(vblank->screen);
        if (sp->info && sp->info->flush)
            sp->info->flush(vblank->window);
        present_pixmap_idle(vblank->pixmap, vblank->window, vblank->serial, vblank->idle_fence);
    }
    CARD8 mode = PresentCompleteModeCopy;
    if (vblank->kind == PresentCompleteKindPixmap && !vblank->pixmap)
        mode = PresentCompleteModeSkip;
    present_vblank_notify(vblank, (CARD8)vblank->kind, mode, ust, crtc_msc);
    present_vblank_destroy(vblank);
}

void present_abort_vblank(ScreenPtr screen, RRCrtcPtr crtc, uint64_t event_id, uint64_t msc)
{
    present_screen_priv_ptr sp = present_screen_priv(screen);
    if (crtc && sp->info && sp->info->abort_vblank)
        sp->info->abort_vblank(crtc, event_id, msc);
    else
        present_fake_abort_vblank(screen, event_id, msc);
    for (corvid_list *l = present_exec_queue.next; l != &present_exec_queue; l = l->next) {
        present_vblank_ptr vblank = corvid_container_of(l, present_vblank_rec, event_queue);
        if (vblank->event_id == event_id) {
            corvid_list_del(&vblank->event_queue);
            vblank->queued = FALSE;
            return;
        }
    }
}

// ---- screen and window wrappers -------------------------------------------------

Bool present_destroy_window(WindowPtr window)
{
    ScreenPtr screen = window->drawable.pScreen;
    present_screen_priv_ptr sp = present_screen_priv(screen);
    present_window_priv_ptr wp = present_window_priv(window);
    if (wp) {
        present_clear_window_notifies(window);
        present_free_events(window);
        while (!corvid_list_is_empty(&wp->vblank)) {
            present_vblank_ptr vblank =
                corvid_container_of(wp->vblank.next, present_vblank_rec, window_list);
            present_abort_vblank(screen, vblank->crtc, vblank->event_id, vblank->target_msc);
            present_vblank_destroy(vblank);
        }
        if (sp->flip_window == window)
            sp->flip_window = nullptr;
        dixSetPrivate(&window->devPrivates, &present_window_private_key, nullptr);
        free(wp);
    }
    Bool ret = TRUE;
    screen->DestroyWindow = sp->DestroyWindow;
    if (screen->DestroyWindow)
        ret = screen->DestroyWindow(window);
    sp->DestroyWindow = screen->DestroyWindow;
    screen->DestroyWindow = present_destroy_window;
    return ret;
}

int present_config_notify(WindowPtr window, int x, int y, int w, int h, int bw, WindowPtr sibling)
{
    ScreenPtr screen = window->drawable.pScreen;
    present_screen_priv_ptr sp = present_screen_priv(screen);
    present_send_config_notify(window, x, y, w, h, bw, sibling);
    int ret = Success;
    screen->ConfigNotify = sp->ConfigNotify;
    if (screen->ConfigNotify)
        ret = screen->ConfigNotify(window, x, y, w, h, bw, sibling);
    sp->ConfigNotify = screen->ConfigNotify;
    screen->ConfigNotify = present_config_notify;
    return ret;
}

// Without flips there is no window flip state to re-check.
void present_clip_notify(WindowPtr window, int dx, int dy)
{
    ScreenPtr screen = window->drawable.pScreen;
    present_screen_priv_ptr sp = present_screen_priv(screen);
    screen->ClipNotify = sp->ClipNotify;
    if (screen->ClipNotify)
        screen->ClipNotify(window, dx, dy);
    sp->ClipNotify = screen->ClipNotify;
    screen->ClipNotify = present_clip_notify;
}

Bool present_close_screen(ScreenPtr screen)
{
    present_screen_priv_ptr sp = present_screen_priv(screen);
    present_fake_screen_fini(screen);
    sp->flip_pending = nullptr;
    screen->CloseScreen = sp->CloseScreen;
    screen->DestroyWindow = sp->DestroyWindow;
    screen->ConfigNotify = sp->ConfigNotify;
    screen->ClipNotify = sp->ClipNotify;
    dixSetPrivate(&screen->devPrivates, &present_screen_private_key, nullptr);
    free(sp);
    screen->CloseScreen(screen);
    return TRUE;
}

}  // namespace

void present_init(void)
{
    corvid_list_init(&present_exec_queue);
    corvid_list_init(&present_flip_queue);
    present_fake_queue_init();
}

present_window_priv_ptr present_get_window_priv(WindowPtr window, Bool create)
{
    present_window_priv_ptr wp = present_window_priv(window);
    if (wp || !create)
        return wp;
    wp = static_cast<present_window_priv_ptr>(calloc(1, sizeof(present_window_priv_rec)));
    if (!wp)
        return nullptr;
    corvid_list_init(&wp->vblank);
    corvid_list_init(&wp->notifies);
    dixSetPrivate(&window->devPrivates, &present_window_private_key, wp);
    return wp;
}

Bool present_screen_init(ScreenPtr screen, present_screen_info_ptr info)
{
    if (!dixRegisterPrivateKey(&present_screen_private_key, PRIVATE_SCREEN, 0) ||
        !dixRegisterPrivateKey(&present_window_private_key, PRIVATE_WINDOW, 0))
        return FALSE;
    if (present_screen_priv(screen))
        return TRUE;
    auto *sp = static_cast<present_screen_priv_ptr>(calloc(1, sizeof(present_screen_priv_rec)));
    if (!sp)
        return FALSE;
    sp->CloseScreen = screen->CloseScreen;
    screen->CloseScreen = present_close_screen;
    sp->DestroyWindow = screen->DestroyWindow;
    screen->DestroyWindow = present_destroy_window;
    sp->ConfigNotify = screen->ConfigNotify;
    screen->ConfigNotify = present_config_notify;
    sp->ClipNotify = screen->ClipNotify;
    screen->ClipNotify = present_clip_notify;
    sp->info = info;
    dixSetPrivate(&screen->devPrivates, &present_screen_private_key, sp);
    present_fake_screen_init(screen);
    return TRUE;
}

RRCrtcPtr present_get_crtc(WindowPtr window)
{
    present_screen_priv_ptr sp = present_screen_priv(window->drawable.pScreen);
    if (!sp || !sp->info || !sp->info->get_crtc)
        return nullptr;
    return sp->info->get_crtc(window);
}

uint32_t present_query_capabilities(RRCrtcPtr crtc)
{
    if (!crtc)
        return 0;
    present_screen_priv_ptr sp = present_screen_priv(crtc->pScreen);
    return sp && sp->info ? sp->info->capabilities : 0;
}

void present_register_complete_notify(present_complete_notify_proc proc) { complete_notify = proc; }

void present_call_complete_notify(WindowPtr window, CARD8 mode, CARD32 serial, uint64_t ust,
                                  uint64_t msc)
{
    if (complete_notify)
        complete_notify(window, mode, serial, ust, msc);
}

void present_event_notify(uint64_t event_id, uint64_t ust, uint64_t msc)
{
    if (!event_id)
        return;
    for (corvid_list *l = present_exec_queue.next; l != &present_exec_queue; l = l->next) {
        present_vblank_ptr vblank = corvid_container_of(l, present_vblank_rec, event_queue);
        if (vblank->event_id == event_id) {
            present_execute(vblank, ust, msc);
            return;
        }
    }
}

int present_pixmap(WindowPtr window, PixmapPtr pixmap, CARD32 serial, RegionPtr valid,
                   RegionPtr update, int16_t x_off, int16_t y_off, RRCrtcPtr target_crtc,
                   SyncFence *wait_fence, SyncFence *idle_fence, uint32_t options,
                   uint64_t window_msc, uint64_t divisor, uint64_t remainder,
                   present_notify_ptr notifies, int num_notifies)
{
    ScreenPtr screen = window->drawable.pScreen;
    present_screen_priv_ptr sp = present_screen_priv(screen);
    present_window_priv_ptr wp = present_get_window_priv(window, TRUE);
    if (!wp)
        return BadAlloc;

    RRCrtcPtr crtc = nullptr;
    if (sp && sp->info) {
        if (target_crtc)
            crtc = target_crtc;
        else if (pixmap)
            crtc = present_get_crtc(window);
        else
            crtc = wp->crtc ? wp->crtc : present_get_crtc(window);
    }

    uint64_t ust = 0, crtc_msc = 0;
    present_get_ust_msc(screen, crtc, &ust, &crtc_msc);

    if (crtc != wp->crtc) {
        uint64_t old_ust = 0, old_msc = wp->msc;
        if (wp->crtc)
            present_get_ust_msc(screen, wp->crtc, &old_ust, &old_msc);
        wp->msc_offset += crtc_msc - old_msc;
        wp->crtc = crtc;
    }
    uint64_t target_msc = window_msc + wp->msc_offset;
    wp->msc = crtc_msc;

    if (crtc_msc >= target_msc) {
        if (divisor == 0) {
            target_msc = (options & PresentOptionAsync) ? crtc_msc : crtc_msc + 1;
        } else {
            target_msc = crtc_msc - (crtc_msc % divisor) + remainder;
            if ((options & PresentOptionAsync) ? crtc_msc > target_msc : crtc_msc >= target_msc)
                target_msc += divisor;
        }
    }

    // A presentation of the whole pixmap supersedes those of this window
    // still waiting for the same frame: their pixmaps are let go now and
    // they complete with mode Skip. An MSC notification supersedes nothing.
    if (!update && pixmap) {
        for (corvid_list *l = wp->vblank.next; l != &wp->vblank; l = l->next) {
            present_vblank_ptr old = corvid_container_of(l, present_vblank_rec, window_list);
            if (!old->pixmap || !old->queued || old->crtc != crtc || old->target_msc != target_msc)
                continue;
            present_pixmap_idle(old->pixmap, old->window, old->serial, old->idle_fence);
            present_fence_destroy(old->idle_fence);
            old->idle_fence = nullptr;
            screen->DestroyPixmap(old->pixmap);
            old->pixmap = nullptr;
        }
    }

    auto *vblank = static_cast<present_vblank_ptr>(calloc(1, sizeof(present_vblank_rec)));
    if (!vblank)
        return BadAlloc;
    corvid_list_init(&vblank->event_queue);
    corvid_list_append(&vblank->window_list, &wp->vblank);
    vblank->screen = screen;
    vblank->window = window;
    vblank->pixmap = pixmap;
    vblank->kind = pixmap ? PresentCompleteKindPixmap : PresentCompleteKindNotifyMSC;
    if (pixmap)
        pixmap->refcnt++;
    vblank->event_id = ++present_event_id;
    vblank->serial = serial;
    vblank->x_off = x_off;
    vblank->y_off = y_off;
    vblank->target_msc = target_msc;
    vblank->crtc = crtc;
    vblank->msc_offset = wp->msc_offset;
    vblank->notifies = notifies;
    vblank->num_notifies = num_notifies;
    vblank->sync_flip = !sp->info || !(sp->info->capabilities & PresentCapabilityAsync);

    bool ok = true;
    if (valid && !(vblank->valid = XFixesRegionCopy(valid)))
        ok = false;
    if (ok && update && !(vblank->update = XFixesRegionCopy(update)))
        ok = false;
    if (ok && wait_fence && !(vblank->wait_fence = present_fence_create(wait_fence)))
        ok = false;
    if (ok && idle_fence && !(vblank->idle_fence = present_fence_create(idle_fence)))
        ok = false;
    if (!ok) {
        vblank->notifies = nullptr;
        vblank->num_notifies = 0;
        present_vblank_destroy(vblank);
        return BadAlloc;
    }

    corvid_list_add(&vblank->event_queue, &present_exec_queue);
    vblank->queued = TRUE;
    if (target_msc < crtc_msc) {
        present_execute(vblank, ust, crtc_msc);
        return Success;
    }
    int rc = present_queue_vblank(screen, crtc, vblank->event_id, target_msc);
    if (rc != Success) {
        corvid_list_del(&vblank->event_queue);
        vblank->queued = FALSE;
        vblank->notifies = nullptr;
        vblank->num_notifies = 0;
        present_vblank_destroy(vblank);
        return rc;
    }
    return Success;
}

int present_notify_msc(WindowPtr window, CARD32 serial, uint64_t target_msc, uint64_t divisor,
                       uint64_t remainder)
{
    return present_pixmap(window, nullptr, serial, nullptr, nullptr, 0, 0, nullptr, nullptr,
                          nullptr, 0, target_msc, divisor, remainder, nullptr, 0);
}
