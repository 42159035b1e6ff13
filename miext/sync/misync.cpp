// The fence layer: each screen's record of fence operations (with a plain
// flag in server memory as the default), making, triggering and destroying
// fences, and the descriptor-backed fence hooks that a screen may install.
#include "misync.h"

#include <cstdlib>

#include "miext/sync/misyncstr.h"
#include "pixmapstr.h"
#include "privates.h"
#include "scrnintstr.h"
#include "syncsrv.h"

namespace {

// Kept in the screen's private area itself, not behind a pointer.
struct SyncScreenPrivRec {
    SyncScreenFuncsRec funcs;
    CloseScreenProcPtr CloseScreen;
};

struct SyncFdScreenPrivateRec {
    SyncFdScreenFuncsRec funcs;
};

DevPrivateKeyRec miSyncScreenPrivateKey;
DevPrivateKeyRec syncFdScreenPrivateKey;

SyncScreenPrivRec *SyncGetScreenPriv(ScreenPtr pScreen)
{
    return static_cast<SyncScreenPrivRec *>(
        dixLookupPrivate(&pScreen->devPrivates, &miSyncScreenPrivateKey));
}

SyncFdScreenPrivateRec *SyncGetFdScreenPriv(ScreenPtr pScreen)
{
    if (!dixPrivateKeyRegistered(&syncFdScreenPrivateKey))
        return nullptr;
    return static_cast<SyncFdScreenPrivateRec *>(
        dixLookupPrivate(&pScreen->devPrivates, &syncFdScreenPrivateKey));
}

Bool SyncCloseScreen(ScreenPtr pScreen)
{
    SyncScreenPrivRec *pScreenPriv = SyncGetScreenPriv(pScreen);
    pScreen->CloseScreen = pScreenPriv->CloseScreen;
    // The record is part of the screen's area and goes with it; the next
    // generation installs the defaults again.
    pScreenPriv->funcs = SyncScreenFuncsRec{};
    if (SyncFdScreenPrivateRec *fdPriv = SyncGetFdScreenPriv(pScreen)) {
        free(fdPriv);
        dixSetPrivate(&pScreen->devPrivates, &syncFdScreenPrivateKey, nullptr);
    }
    return pScreen->CloseScreen(pScreen);
}

}  // namespace

// ---- default operations -----------------------------------------------------------------

void miSyncScreenCreateFence(ScreenPtr, SyncFence *pFence, Bool initially_triggered)
{
    pFence->triggered = initially_triggered;
}

void miSyncScreenDestroyFence(ScreenPtr, SyncFence *) {}

void miSyncFenceSetTriggered(SyncFence *pFence) { pFence->triggered = TRUE; }

void miSyncFenceReset(SyncFence *pFence) { pFence->triggered = FALSE; }

Bool miSyncFenceCheckTriggered(SyncFence *pFence) { return pFence->triggered; }

void miSyncFenceAddTrigger(SyncTrigger *) {}

void miSyncFenceDeleteTrigger(SyncTrigger *) {}

// ---- screens ---------------------------------------------------------------------------

Bool miSyncSetup(ScreenPtr pScreen)
{
    if (!dixPrivateKeyRegistered(&miSyncScreenPrivateKey) &&
        !dixRegisterPrivateKey(&miSyncScreenPrivateKey, PRIVATE_SCREEN, sizeof(SyncScreenPrivRec)))
        return FALSE;
    SyncScreenPrivRec *pScreenPriv = SyncGetScreenPriv(pScreen);
    if (!pScreenPriv->funcs.CreateFence) {
        pScreenPriv->funcs.CreateFence = miSyncScreenCreateFence;
        pScreenPriv->funcs.DestroyFence = miSyncScreenDestroyFence;
        pScreenPriv->CloseScreen = pScreen->CloseScreen;
        pScreen->CloseScreen = SyncCloseScreen;
    }
    return TRUE;
}

SyncScreenFuncsPtr miSyncGetScreenFuncs(ScreenPtr pScreen)
{
    return &SyncGetScreenPriv(pScreen)->funcs;
}

// ---- fences ----------------------------------------------------------------------------

void miSyncInitFence(ScreenPtr pScreen, SyncFence *pFence, Bool initially_triggered)
{
    pFence->pScreen = pScreen;
    pFence->funcs =
        SyncFenceFuncsRec{miSyncFenceSetTriggered, miSyncFenceReset, miSyncFenceCheckTriggered,
                          miSyncFenceAddTrigger, miSyncFenceDeleteTrigger};
    SyncGetScreenPriv(pScreen)->funcs.CreateFence(pScreen, pFence, initially_triggered);
}

void miSyncDestroyFence(SyncFence *pFence)
{
    pFence->sync.beingDestroyed = TRUE;
    SyncDestroyTriggers(&pFence->sync);
    SyncGetScreenPriv(pFence->pScreen)->funcs.DestroyFence(pFence->pScreen, pFence);
    dixFreeObjectWithPrivates(pFence, PRIVATE_SYNC_FENCE);
}

void miSyncTriggerFence(SyncFence *pFence)
{
    pFence->funcs.SetTriggered(pFence);
    // Fence tests ignore the old value.
    SyncFireTriggers(&pFence->sync, XSyncValue{0, 0});
}

// ---- descriptor-backed fences -------------------------------------------------------

Bool miSyncFdScreenInit(ScreenPtr pScreen, const SyncFdScreenFuncsRec *funcs)
{
    if (SyncGetFdScreenPriv(pScreen))
        return FALSE;
    if (!miSyncSetup(pScreen))
        return FALSE;
    if (!dixPrivateKeyRegistered(&syncFdScreenPrivateKey) &&
        !dixRegisterPrivateKey(&syncFdScreenPrivateKey, PRIVATE_SCREEN, 0))
        return FALSE;
    auto *priv = static_cast<SyncFdScreenPrivateRec *>(calloc(1, sizeof(SyncFdScreenPrivateRec)));
    if (!priv)
        return FALSE;
    priv->funcs.version = funcs->version;
    priv->funcs.CreateFenceFromFd = funcs->CreateFenceFromFd;
    priv->funcs.GetFenceFd = funcs->GetFenceFd;
    dixSetPrivate(&pScreen->devPrivates, &syncFdScreenPrivateKey, priv);
    return TRUE;
}

int miSyncInitFenceFromFD(DrawablePtr pDraw, SyncFence *pFence, int fd, BOOL initially_triggered)
{
    SyncFdScreenPrivateRec *priv = SyncGetFdScreenPriv(pDraw->pScreen);
    if (!priv)
        return BadMatch;
    return priv->funcs.CreateFenceFromFd(pDraw->pScreen, pFence, fd, initially_triggered);
}

int miSyncFDFromFence(DrawablePtr pDraw, SyncFence *pFence)
{
    SyncFdScreenPrivateRec *priv = SyncGetFdScreenPriv(pDraw->pScreen);
    if (!priv)
        return -1;
    return priv->funcs.GetFenceFd(pDraw->pScreen, pFence);
}
