// Placeholder until the system-counter and alarm code replaces this file: SYNC's system counters, alarms and awaits answer BadImplementation.
#include "syncint.h"
#include "syncsrv.h"

SyncCounter *SyncCreateSystemCounter(const char *, XSyncValue, XSyncValue, SyncCounterType,
                                     SyncSystemCounterQueryValue, SyncSystemCounterBracketValues)
{
    return nullptr;
}
void SyncDestroySystemCounter(SyncCounter *) {}
SyncCounter *SyncInitDeviceIdleTime(DeviceIntPtr) { return nullptr; }
void SyncRemoveDeviceIdleTime(SyncCounter *) {}
void SyncInitServerTime(void) {}
void SyncInitIdleTime(void) {}

void GetTime(void) {}
void ServertimeQueryValue(SyncCounter *, XSyncValue *) {}
void ServertimeBracketValues(SyncCounter *, XSyncValue *, XSyncValue *) {}
void ServertimeBlockHandler(void *, struct timeval **, fd_set *) {}
void ServertimeWakeupHandler(void *, int, fd_set *) {}
SyncCounter *SyncCreateIdleCounter(const char *, int) { return nullptr; }
void IdleTimeQueryValue(SyncCounter *, XSyncValue *) {}
void IdleTimeBracketValues(SyncCounter *, XSyncValue *, XSyncValue *) {}
void IdleTimeBlockHandler(void *, struct timeval **, fd_set *) {}
void IdleTimeWakeupHandler(void *, int, fd_set *) {}
void IdleTimeCheckBrackets(SyncCounter *, XSyncValue, XSyncValue *, XSyncValue *) {}

int ProcSyncListSystemCounters(ClientPtr) { return BadImplementation; }
int ProcSyncAwait(ClientPtr) { return BadImplementation; }
int ProcSyncCreateAlarm(ClientPtr) { return BadImplementation; }
int ProcSyncChangeAlarm(ClientPtr) { return BadImplementation; }
int ProcSyncQueryAlarm(ClientPtr) { return BadImplementation; }
int ProcSyncDestroyAlarm(ClientPtr) { return BadImplementation; }
int ProcSyncAwaitFence(ClientPtr) { return BadImplementation; }
int SProcSyncListSystemCounters(ClientPtr) { return BadImplementation; }
int SProcSyncAwait(ClientPtr) { return BadImplementation; }
int SProcSyncCreateAlarm(ClientPtr) { return BadImplementation; }
int SProcSyncChangeAlarm(ClientPtr) { return BadImplementation; }
int SProcSyncQueryAlarm(ClientPtr) { return BadImplementation; }
int SProcSyncDestroyAlarm(ClientPtr) { return BadImplementation; }
int SProcSyncAwaitFence(ClientPtr) { return BadImplementation; }

int SyncChangeAlarmAttributes(ClientPtr, SyncAlarm *, Mask, CARD32 *) { return BadImplementation; }
void SyncAlarmTriggerFired(SyncTrigger *) {}
void SyncAlarmCounterDestroyed(SyncTrigger *) {}
void SyncSendAlarmNotifyEvents(SyncAlarm *) {}
SyncAwaitUnion *SyncAwaitPrologue(ClientPtr, int) { return nullptr; }
void SyncAwaitEpilogue(ClientPtr, int, SyncAwaitUnion *) {}
void SyncAwaitTriggerFired(SyncTrigger *) {}
int FreeAlarm(void *, XID) { return Success; }
int FreeAlarmClient(void *, XID) { return Success; }
int FreeAwait(void *, XID) { return Success; }
