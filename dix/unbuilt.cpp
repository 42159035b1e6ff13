// Entry points of layers that are not built yet, in their least form: just
// enough for a server generation to start, dispatch and tear down. Each one
// is replaced when its layer lands: SYNC's idle counters.
#include "unbuilt.h"

// ---- SYNC -------------------------------------------------------------------------------------

// SYNC has no idle counters yet.
SyncCounter *SyncInitDeviceIdleTime(DeviceIntPtr) { return nullptr; }
void SyncRemoveDeviceIdleTime(SyncCounter *) {}
