// Entry points of layers that are not built yet, in their least form: just
// enough for a server generation to start, dispatch and tear down. Each one
// is replaced when its layer lands: XINERAMA, MIT-SHM's renderer hook,
// pointer barriers, SYNC's idle counters and SHAPE's notification.
#include "unbuilt.h"

#include "Xi/xibarriers.h"
#include "Xext/shmint.h"

// ---- XINERAMA -----------------------------------------------------------------------------

void PanoramiXConsolidate(void) {}
Bool PanoramiXCreateConnectionBlock(void) { return CreateConnectionBlock(); }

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
// No barrier can be made or named yet.
RESTYPE PointerBarrierType = 0;
int XICreatePointerBarrier(ClientPtr, xXFixesCreatePointerBarrierReq *) { return BadImplementation; }
int XIDestroyPointerBarrier(ClientPtr, xXFixesDestroyPointerBarrierReq *) { return BadImplementation; }

// ---- SYNC -------------------------------------------------------------------------------------

// SYNC has no idle counters yet.
SyncCounter *SyncInitDeviceIdleTime(DeviceIntPtr) { return nullptr; }
void SyncRemoveDeviceIdleTime(SyncCounter *) {}

// ---- SHAPE ------------------------------------------------------------------------------------

// There is no SHAPE extension to notify its clients through.
void SendShapeNotify(WindowPtr, int) {}
