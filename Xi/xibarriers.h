// Pointer barriers of the input extension: lines on a screen that master
// pointers may not cross in the directions they block, their records per
// master pointer, the hit and leave events, and the requests that make,
// destroy and release them.
#pragma once

#include "dix.h"
#include "eventstr.h"
#include "inputstr.h"
#include "resource.h"

#include <X11/extensions/xfixesproto.h>

// The resource type of barriers (0 before XIBarrierInit).
extern RESTYPE PointerBarrierType;

// Registers the barrier records of every screen and the barrier resource
// type; the type, or 0 (FALSE) on failure.
int XIBarrierInit(void);
// Frees every screen's barrier records.
void XIBarrierReset(void);
// A new master pointer gets its record in every barrier; a removed one loses it.
void XIBarrierNewMasterDevice(ClientPtr client, int deviceid);
void XIBarrierRemoveMasterDevice(ClientPtr client, int deviceid);

// The barrier requests of XFIXES, after their length and id checks.
int XICreatePointerBarrier(ClientPtr client, xXFixesCreatePointerBarrierReq *stuff);
int XIDestroyPointerBarrier(ClientPtr client, xXFixesDestroyPointerBarrierReq *stuff);

// The allowed position of a relative move of dev from current to dest
// (screen coordinates): writes it to out and appends the barrier hit and
// leave events of the move to events, their number to nevents.
void input_constrain_cursor(DeviceIntPtr dev, ScreenPtr screen, int current_x, int current_y,
                            int dest_x, int dest_y, int *out_x, int *out_y, int *nevents,
                            InternalEvent *events);
