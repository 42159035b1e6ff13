// Pointer barriers of the input extension: their set-up and tear-down with
// the extension.
#pragma once

#include <X11/extensions/xfixesproto.h>

#include "dix.h"
#include "resource.h"

// Registers the barrier records of every screen; 0 (FALSE) on failure.
int XIBarrierInit(void);
// Frees every screen's barrier records.
void XIBarrierReset(void);
// A new master pointer gets its record in every barrier; a removed one loses it.
void XIBarrierNewMasterDevice(ClientPtr client, int deviceid);
void XIBarrierRemoveMasterDevice(ClientPtr client, int deviceid);

// The barrier resource type (its lookup error is XFIXES's BadBarrier).
extern RESTYPE PointerBarrierType;
// Validates and creates the barrier an XFIXES CreatePointerBarrier request
// describes (its length already checked); the status answers the request.
int XICreatePointerBarrier(ClientPtr client, xXFixesCreatePointerBarrierReq *stuff);
// Destroys the barrier an XFIXES DestroyPointerBarrier request names.
int XIDestroyPointerBarrier(ClientPtr client, xXFixesDestroyPointerBarrierReq *stuff);
