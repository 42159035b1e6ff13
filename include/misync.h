// The fence layer: per-screen creation and destruction of SYNC fences, the
// default fence operations (a flag in server memory), triggering a fence
// (which runs the triggers that wait on it) and the descriptor-backed fence
// hooks that a screen may install (none of this server's screens does).
// The records themselves are in miext/sync/misyncstr.h.
#pragma once

#include "misc.h"

typedef struct _Screen *ScreenPtr;
typedef struct _Drawable *DrawablePtr;
typedef struct _SyncFence SyncFence;
typedef struct _SyncTrigger SyncTrigger;

// A screen's fence operations; kept in the screen's fence-layer record.
typedef void (*SyncScreenCreateFenceFunc)(ScreenPtr pScreen, SyncFence *pFence,
                                          Bool initially_triggered);
typedef void (*SyncScreenDestroyFenceFunc)(ScreenPtr pScreen, SyncFence *pFence);

typedef struct _syncScreenFuncs {
    SyncScreenCreateFenceFunc CreateFence;
    SyncScreenDestroyFenceFunc DestroyFence;
} SyncScreenFuncsRec, *SyncScreenFuncsPtr;

// A fence's own operations, copied into every fence when it is made.
typedef void (*SyncFenceSetTriggeredFunc)(SyncFence *pFence);
typedef void (*SyncFenceResetFunc)(SyncFence *pFence);
typedef Bool (*SyncFenceCheckTriggeredFunc)(SyncFence *pFence);
typedef void (*SyncFenceAddTriggerFunc)(SyncTrigger *pTrigger);
typedef void (*SyncFenceDeleteTriggerFunc)(SyncTrigger *pTrigger);

typedef struct _syncFenceFuncs {
    SyncFenceSetTriggeredFunc SetTriggered;
    SyncFenceResetFunc Reset;
    SyncFenceCheckTriggeredFunc CheckTriggered;
    SyncFenceAddTriggerFunc AddTrigger;
    SyncFenceDeleteTriggerFunc DeleteTrigger;
} SyncFenceFuncsRec, *SyncFenceFuncsPtr;

// The defaults.
void miSyncScreenCreateFence(ScreenPtr pScreen, SyncFence *pFence, Bool initially_triggered);
void miSyncScreenDestroyFence(ScreenPtr pScreen, SyncFence *pFence);
void miSyncFenceSetTriggered(SyncFence *pFence);
void miSyncFenceReset(SyncFence *pFence);
Bool miSyncFenceCheckTriggered(SyncFence *pFence);
void miSyncFenceAddTrigger(SyncTrigger *pTrigger);
void miSyncFenceDeleteTrigger(SyncTrigger *pTrigger);

// Gives the screen its fence-layer record with the default operations and
// wraps its CloseScreen (once per screen and generation). FALSE when the
// private key cannot be registered.
Bool miSyncSetup(ScreenPtr pScreen);
// The screen's operations, for a screen implementation to replace.
SyncScreenFuncsPtr miSyncGetScreenFuncs(ScreenPtr pScreen);

// Binds a fence whose header is filled to the screen, with the default
// fence operations, and lets the screen set its initial state.
void miSyncInitFence(ScreenPtr pScreen, SyncFence *pFence, Bool initially_triggered);
// Tells every trigger on the fence that it goes, then frees it (with its
// privates).
void miSyncDestroyFence(SyncFence *pFence);
// Sets the fence triggered and fires the triggers that now hold.
void miSyncTriggerFence(SyncFence *pFence);

// ---- descriptor-backed fences -------------------------------------------------------

typedef int (*SyncScreenCreateFenceFromFdFunc)(ScreenPtr pScreen, SyncFence *pFence, int fd,
                                               Bool initially_triggered);
typedef int (*SyncScreenGetFenceFdFunc)(ScreenPtr pScreen, SyncFence *pFence);

typedef struct _syncFdScreenFuncs {
    int version;
    SyncScreenCreateFenceFromFdFunc CreateFenceFromFd;
    SyncScreenGetFenceFdFunc GetFenceFd;
} SyncFdScreenFuncsRec, *SyncFdScreenFuncsPtr;

// Installs a screen's descriptor hooks; FALSE when it has some already or
// memory runs out.
Bool miSyncFdScreenInit(ScreenPtr pScreen, const SyncFdScreenFuncsRec *funcs);
// BadMatch when the drawable's screen has no descriptor hooks, else the
// hook's answer.
int miSyncInitFenceFromFD(DrawablePtr pDraw, SyncFence *pFence, int fd, BOOL initially_triggered);
// -1 when the drawable's screen has no descriptor hooks, else the hook's.
int miSyncFDFromFence(DrawablePtr pDraw, SyncFence *pFence);
