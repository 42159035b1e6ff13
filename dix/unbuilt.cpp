// Entry points of layers that are not built yet, in their least form: just
// enough for a server generation to start, dispatch and tear down. Each one
// is replaced when its layer lands: MIT-SHM's renderer hook,
// pointer barriers, SYNC's idle counters and XFIXES's cursor visibility.
#include "unbuilt.h"

#include "Xi/xibarriers.h"
#include "Xext/shmint.h"

// ---- MIT-SHM ----------------------------------------------------------------------------------

// There are no shared-memory pixmap functions to register.
void ShmRegisterFbFuncs(ScreenPtr) {}

// ---- pointer barriers -------------------------------------------------------------------------

// No barrier exists: every move is allowed, no barrier event has a listener,
// and masters have no barrier records to add or drop.
void input_constrain_cursor(DeviceIntPtr, ScreenPtr, int, int, int dest_x, int dest_y, int *out_x,
                            int *out_y, int *, InternalEvent *)
{
    *out_x = dest_x;
    *out_y = dest_y;
}
void ProcessBarrierEvent(InternalEvent *, DeviceIntPtr) {}
int XIBarrierInit(void) { return TRUE; }
void XIBarrierReset(void) {}
void XIBarrierNewMasterDevice(ClientPtr, int) {}
void XIBarrierRemoveMasterDevice(ClientPtr, int) {}

// ---- SYNC -------------------------------------------------------------------------------------

// SYNC has no idle counters yet.
SyncCounter *SyncInitDeviceIdleTime(DeviceIntPtr) { return nullptr; }
void SyncRemoveDeviceIdleTime(SyncCounter *) {}

// ---- XFIXES -----------------------------------------------------------------------------------

Bool CursorVisible = FALSE;
