// The damage layer's records: the tracker, the per-screen record with the
// screen operations it wraps, and the per-GC record with the saved tables.
#pragma once

#include "damage.h"
#include "gcstruct.h"
#include "privates.h"
#include "regionstr.h"
#include "render/picturestr.h"
#include "scrnintstr.h"

// A tracker on one drawable. Made by DamageCreate and owned by its creator;
// while registered it sits on the damage list of the pixmap its drawable
// draws into (pNext) and, for a window, on the window's own list (pNextWin).
// Both regions belong to it.
typedef struct _damage {
    DamagePtr pNext;
    DamagePtr pNextWin;
    RegionRec damage;  // accumulated, relative to the drawable's origin

    DamageReportLevel damageLevel;
    Bool isInternal;  // also sees drawing done while the internal level is up
    void *closure;
    Bool isWindow;
    DrawablePtr pDrawable;  // null while unregistered

    DamageReportFunc damageReport;
    DamageDestroyFunc damageDestroy;

    Bool reportAfter;
    RegionRec pendingDamage;  // collected during an operation for reportAfter

    ScreenPtr pScreen;
    PrivateRec *devPrivates;
} DamageRec;

// One per screen from DamageSetup until the screen closes (malloc'd; its
// pointer lives in the screen's private slot).
typedef struct _damageScrPriv {
    int internalLevel;
    DamagePtr pScreenDamage;  // trackers of windows that have no window pixmap

    CopyWindowProcPtr CopyWindow;
    CloseScreenProcPtr CloseScreen;
    CreateGCProcPtr CreateGC;
    DestroyPixmapProcPtr DestroyPixmap;
    SetWindowPixmapProcPtr SetWindowPixmap;
    DestroyWindowProcPtr DestroyWindow;

    DamageScreenFuncsRec funcs;

    // The screen's picture operations it wraps (when the screen has RENDER).
    CompositeProcPtr Composite;
    GlyphsProcPtr Glyphs;
    AddTrapsProcPtr AddTraps;
} DamageScrPrivRec, *DamageScrPrivPtr;

// Held in the GC's private area: the tables the layer's own replace. ops is
// null until the GC's first validation.
typedef struct _damageGCPriv {
    const GCOps *ops;
    const GCFuncs *funcs;
} DamageGCPrivRec, *DamageGCPrivPtr;

extern DevPrivateKeyRec damageScrPrivateKeyRec;
extern DevPrivateKeyRec damageGCPrivateKeyRec;
extern DevPrivateKeyRec damagePixPrivateKeyRec;
extern DevPrivateKeyRec damageWinPrivateKeyRec;

extern const GCFuncs damageGCFuncs;
extern const GCOps damageGCOps;

inline DamageScrPrivPtr damageGetScrPriv(ScreenPtr pScreen)
{
    if (!dixPrivateKeyRegistered(&damageScrPrivateKeyRec))
        return nullptr;
    return static_cast<DamageScrPrivPtr>(
        dixGetPrivate(&pScreen->devPrivates, &damageScrPrivateKeyRec));
}
