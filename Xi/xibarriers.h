// Pointer barriers of the input extension: their set-up and tear-down with
// the extension.
#pragma once

#include "dix.h"

// Registers the barrier records of every screen; 0 (FALSE) on failure.
int XIBarrierInit(void);
// Frees every screen's barrier records.
void XIBarrierReset(void);
// A new master pointer gets its record in every barrier; a removed one loses it.
void XIBarrierNewMasterDevice(ClientPtr client, int deviceid);
void XIBarrierRemoveMasterDevice(ClientPtr client, int deviceid);
