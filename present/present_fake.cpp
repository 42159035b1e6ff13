// The fake CRTC every screen here runs on: the frame counter (MSC) follows
// the clock at one frame per fake interval, and each pending frame has one
// one-shot OS timer that reports it when its time comes. A timer that fires
// reports every frame of its screen that is due by then, oldest first, so
// that frames due at one MSC complete in the order they were queued even
// when their timers fire in another order.
#include "presentint.h"

#include <climits>
#include <cstdlib>

#include "os.h"

namespace {

// One pending fake frame; freed when its timer has run or it is aborted.
struct present_fake_vblank {
    struct corvid_list list;
    uint64_t event_id;
    OsTimerPtr timer;
    ScreenPtr screen;
    uint64_t msc;
};

// Pending frames, oldest at the front.
corvid_list fake_queue = {&fake_queue, &fake_queue};

void present_fake_notify(ScreenPtr screen, uint64_t event_id)
{
    uint64_t ust = 0, msc = 0;
    present_fake_get_ust_msc(screen, &ust, &msc);
    present_event_notify(event_id, ust, msc);
}

void present_fake_free(present_fake_vblank *fv)
{
    corvid_list_del(&fv->list);
    TimerFree(fv->timer);
    free(fv);
}

// The oldest pending frame of the screen that is due at msc, if any.
present_fake_vblank *present_fake_oldest_due(ScreenPtr screen, uint64_t msc)
{
    for (corvid_list *l = fake_queue.next; l != &fake_queue; l = l->next) {
        auto *fv = corvid_container_of(l, present_fake_vblank, list);
        if (fv->screen == screen && fv->msc <= msc)
            return fv;
    }
    return nullptr;
}

// Reports every pending frame of the screen due at msc or at the clock's MSC,
// oldest first. Each is freed before it runs: executing one may abort others.
void present_fake_run_due(ScreenPtr screen, uint64_t msc)
{
    uint64_t ust = 0, now = 0;
    present_fake_get_ust_msc(screen, &ust, &now);
    if (msc < now)
        msc = now;
    while (present_fake_vblank *fv = present_fake_oldest_due(screen, msc)) {
        const uint64_t event_id = fv->event_id;
        present_fake_free(fv);
        present_fake_notify(screen, event_id);
    }
}

CARD32 present_fake_do_timer(OsTimerPtr, CARD32, void *arg)
{
    auto *fired = static_cast<present_fake_vblank *>(arg);
    // The fired frame is due even when the clock reads a little short of it.
    present_fake_run_due(fired->screen, fired->msc);
    return 0;
}

// Milliseconds from now until frame msc starts, at most INT32_MAX: a frame
// too far ahead for the timer waits as long as the timer can.
int64_t present_fake_delay(uint64_t msc, uint32_t interval)
{
    const uint64_t now = GetTimeInMicros();
    if (interval && msc > (uint64_t)INT64_MAX / interval)
        return INT32_MAX;
    const int64_t delay = ((int64_t)(msc * interval) - (int64_t)now) / 1000;
    return delay > INT32_MAX ? INT32_MAX : delay;
}

}  // namespace

void present_fake_screen_init(ScreenPtr screen)
{
    present_screen_priv_ptr sp = present_screen_priv(screen);
    sp->fake_interval = (!sp->info || !sp->info->get_crtc) ? 16667 : 1000000;
}

int present_fake_get_ust_msc(ScreenPtr screen, uint64_t *ust, uint64_t *msc)
{
    const uint32_t interval = present_screen_priv(screen)->fake_interval;
    *ust = GetTimeInMicros();
    *msc = (*ust + interval / 2) / interval;
    return Success;
}

int present_fake_queue_vblank(ScreenPtr screen, uint64_t event_id, uint64_t msc)
{
    int64_t delay = present_fake_delay(msc, present_screen_priv(screen)->fake_interval);
    if (delay <= 0) {
        if (!present_fake_oldest_due(screen, msc)) {
            present_fake_notify(screen, event_id);
            return Success;
        }
        // Frames queued before this one are due too: it waits for their
        // timer, which reports them first.
        delay = 1;
    }
    auto *fv = static_cast<present_fake_vblank *>(calloc(1, sizeof(present_fake_vblank)));
    if (!fv)
        return BadAlloc;
    fv->event_id = event_id;
    fv->screen = screen;
    fv->msc = msc;
    corvid_list_init(&fv->list);
    fv->timer = TimerSet(nullptr, 0, (CARD32)delay, present_fake_do_timer, fv);
    if (!fv->timer) {
        free(fv);
        return BadAlloc;
    }
    corvid_list_append(&fv->list, &fake_queue);
    return Success;
}

void present_fake_abort_vblank(ScreenPtr, uint64_t event_id, uint64_t)
{
    for (corvid_list *l = fake_queue.next; l != &fake_queue; l = l->next) {
        auto *fv = corvid_container_of(l, present_fake_vblank, list);
        if (fv->event_id == event_id) {
            present_fake_free(fv);
            return;
        }
    }
}

void present_fake_screen_fini(ScreenPtr screen)
{
    for (corvid_list *l = fake_queue.next, *next; l != &fake_queue; l = next) {
        next = l->next;
        auto *fv = corvid_container_of(l, present_fake_vblank, list);
        if (fv->screen == screen)
            present_fake_free(fv);
    }
}

void present_fake_queue_init(void)
{
    while (!corvid_list_is_empty(&fake_queue))
        present_fake_free(corvid_container_of(fake_queue.next, present_fake_vblank, list));
}
