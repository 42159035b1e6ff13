// The damage layer's public interface: trackers that record which pixels of
// a window or pixmap drawing changes, and report them at a chosen level,
// before the drawing or after it.
#pragma once

#include "misc.h"
#include "regionstr.h"
#include "scrnintstr.h"

typedef struct _damage *DamagePtr;

typedef enum _damageReportLevel {
    DamageReportRawRegion,    // every appended region
    DamageReportDeltaRegion,  // only what was not damaged yet
    DamageReportBoundingBox,  // the whole damage when its extents grow
    DamageReportNonEmpty,     // once, when the damage stops being empty
    DamageReportNone,         // damage only accumulates
} DamageReportLevel;

// The reported region is in the tracked drawable's coordinates and belongs
// to the layer; a report callback may destroy its own tracker.
typedef void (*DamageReportFunc)(DamagePtr pDamage, RegionPtr pRegion, void *closure);
typedef void (*DamageDestroyFunc)(DamagePtr pDamage, void *closure);

// Hooks a device layer may replace; the defaults renew the serial numbers
// of the drawables a tracker is attached to or detached from.
typedef void (*DamageScreenCreateFunc)(DamagePtr);
typedef void (*DamageScreenRegisterFunc)(DrawablePtr, DamagePtr);
typedef void (*DamageScreenUnregisterFunc)(DrawablePtr, DamagePtr);
typedef void (*DamageScreenDestroyFunc)(DamagePtr);

typedef struct _damageScreenFuncs {
    DamageScreenCreateFunc Create;
    DamageScreenRegisterFunc Register;
    DamageScreenUnregisterFunc Unregister;
    DamageScreenDestroyFunc Destroy;
} DamageScreenFuncsRec, *DamageScreenFuncsPtr;

void miDamageCreate(DamagePtr pDamage);
void miDamageRegister(DrawablePtr pDrawable, DamagePtr pDamage);
void miDamageUnregister(DrawablePtr pDrawable, DamagePtr pDamage);
void miDamageDestroy(DamagePtr pDamage);

// Installs the layer on a screen once; FALSE when privates or memory fail.
Bool DamageSetup(ScreenPtr pScreen);

// A new unregistered tracker, or null when memory runs out. The creator
// owns it and frees it with DamageDestroy; the layer destroys it itself
// when its window goes or the last reference of its pixmap goes.
DamagePtr DamageCreate(DamageReportFunc damageReport, DamageDestroyFunc damageDestroy,
                       DamageReportLevel damageLevel, Bool isInternal, ScreenPtr pScreen,
                       void *closure);
void DamageRegister(DrawablePtr pDrawable, DamagePtr pDamage);
void DamageUnregister(DamagePtr pDamage);
void DamageDestroy(DamagePtr pDamage);

// Removes a region (drawable coordinates) from the damage; TRUE when some
// remains.
Bool DamageSubtract(DamagePtr pDamage, const RegionPtr pRegion);
void DamageEmpty(DamagePtr pDamage);
RegionPtr DamageRegion(DamagePtr pDamage);
RegionPtr DamagePendingRegion(DamagePtr pDamage);
void DamageSetReportAfterOp(DamagePtr pDamage, Bool reportAfter);

// Nesting switch: while on, only internal trackers see drawing.
void DamageDrawInternal(ScreenPtr pScreen, Bool enable);
DamageScreenFuncsPtr DamageGetScreenFuncs(ScreenPtr pScreen);

void DamageReportDamage(DamagePtr pDamage, RegionPtr pDamageRegion);

// Records a change (screen coordinates for a window, drawable coordinates
// for a pixmap) on every tracker of the drawable's storage, before the
// drawing; DamageRegionProcessPending ends the drawing for the trackers that
// report after it.
void DamageRegionAppend(DrawablePtr pDrawable, RegionPtr pRegion);
void DamageRegionProcessPending(DrawablePtr pDrawable);
void DamageDamageRegion(DrawablePtr pDrawable, RegionPtr pRegion);
