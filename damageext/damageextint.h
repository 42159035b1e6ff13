// What the DAMAGE extension's XINERAMA forms share with its plain requests:
// the client's damage object, the plain Create, the report function and the
// request vector that the XINERAMA layer patches while it runs.
#pragma once

#include "damageext.h"
#include "miext/damage/damage.h"
#include "regionstr.h"

// A client's damage object, the value of its DamageExtType resource. Made by
// Create; dies with its resource (Destroy, client close, reset) or when the
// damage layer destroys its tracker because the drawable went.
struct DamageExtRec {
    DamagePtr pDamage;  // null once the layer's tracker is gone
    DrawablePtr pDrawable;
    DamageReportLevel level;
    ClientPtr pClient;
    XID id;        // 0 while the resource is being freed
    XID drawable;  // as the client named it
    // With XINERAMA: the per-screen record's pointer to this object, cleared
    // when the object is freed first (the two resources may go apart).
    DamageExtRec **link;
};

// The request handlers by minor opcode (QueryVersion to Add).
extern int (*ProcDamageVector[5])(ClientPtr);

// Create after its id check: the object on the drawable the client named,
// registered, a window's border clip reported at once. On success *out is
// the object, stored under id.
int DamageExtCreate(ClientPtr client, XID id, XID drawable, CARD8 level, DamageExtRec **out);

void DamageExtReport(DamagePtr pDamage, RegionPtr pRegion, void *closure);

// With the XINERAMA layer on: made by its set-up (0 otherwise), the
// resource type of the per-screen trackers behind a damage object.
extern RESTYPE XRT_DAMAGE;
void PanoramiXDamageInit(void);
void PanoramiXDamageReset(void);

// Subtract's step with the layer on: repair leaves the object's damage,
// and a window's remainder is clipped to what any screen shows of it.
// Returns whether damage remains.
bool PanoramiXDamageSubtract(DamageExtRec *ext, RegionPtr pRepair);
