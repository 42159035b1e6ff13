// Entry points of layers that are not built yet, in their least form: just
// enough for a server generation to start, dispatch and tear down. Each one
// is replaced when its layer lands: MIT-SHM's renderer hook and SYNC's
// idle counters.
#include "unbuilt.h"

#include "Xext/shmint.h"

// ---- MIT-SHM ----------------------------------------------------------------------------------

// There are no shared-memory pixmap functions to register.
void ShmRegisterFbFuncs(ScreenPtr) {}

// ---- SYNC -------------------------------------------------------------------------------------

// SYNC has no idle counters yet.
SyncCounter *SyncInitDeviceIdleTime(DeviceIntPtr) { return nullptr; }
void SyncRemoveDeviceIdleTime(SyncCounter *) {}
