// Present's hold on SYNC fences: a trigger on the fence that runs a callback
// (a presentation waiting for its wait fence) once the fence triggers, and
// forgets the fence when the fence is destroyed first.
#include "presentint.h"

#include <cstdlib>

#include "syncsrv.h"

// Owned by its vblank; the trigger stays on the fence until the record is
// destroyed or the fence goes.
struct present_fence {
    SyncTrigger trigger;  // first: the record and its trigger share an address
    SyncFence *fence;     // null once the fence is destroyed
    void (*callback)(void *param);
    void *param;
};

namespace {

// Fires only while someone waits for the fence.
Bool present_fence_sync_check(SyncTrigger *trigger, XSyncValue)
{
    auto *pf = reinterpret_cast<present_fence *>(trigger);
    return pf->callback != nullptr;
}

void present_fence_sync_triggered(SyncTrigger *trigger)
{
    auto *pf = reinterpret_cast<present_fence *>(trigger);
    void (*callback)(void *) = pf->callback;
    void *param = pf->param;
    // Once: the callback may destroy this record.
    pf->callback = nullptr;
    pf->param = nullptr;
    if (callback)
        callback(param);
}

void present_fence_sync_destroyed(SyncTrigger *trigger)
{
    reinterpret_cast<present_fence *>(trigger)->fence = nullptr;
}

}  // namespace

struct present_fence *present_fence_create(SyncFence *fence)
{
    auto *pf = static_cast<present_fence *>(calloc(1, sizeof(present_fence)));
    if (!pf)
        return nullptr;
    pf->fence = fence;
    pf->trigger.pSync = &fence->sync;
    pf->trigger.CheckTrigger = present_fence_sync_check;
    pf->trigger.TriggerFired = present_fence_sync_triggered;
    pf->trigger.CounterDestroyed = present_fence_sync_destroyed;
    if (SyncAddTriggerToSyncObject(&pf->trigger) != Success) {
        free(pf);
        return nullptr;
    }
    return pf;
}

void present_fence_destroy(struct present_fence *pf)
{
    if (!pf)
        return;
    if (pf->fence)
        SyncDeleteTriggerFromSyncObject(&pf->trigger);
    free(pf);
}

void present_fence_set_triggered(struct present_fence *pf)
{
    if (pf && pf->fence)
        pf->fence->funcs.SetTriggered(pf->fence);
}

Bool present_fence_check_triggered(struct present_fence *pf)
{
    if (!pf || !pf->fence)
        return TRUE;
    return pf->fence->funcs.CheckTriggered(pf->fence);
}

void present_fence_set_callback(struct present_fence *pf, void (*callback)(void *param),
                                void *param)
{
    pf->callback = callback;
    pf->param = param;
}

XID present_fence_id(struct present_fence *pf) { return pf && pf->fence ? pf->fence->sync.id : 0; }
