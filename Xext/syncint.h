// SYNC's request handlers and the pieces its source files share: the
// handlers of every minor opcode (native and byte-swapped), the system
// counters' hooks and private record, and the one-line request checks.
#pragma once

#include "dixstruct.h"
#include "syncsrv.h"

// One check that ends a request when it fails: status with errorValue value.
inline int RequireValue(ClientPtr client, bool ok, XID value, int status = BadValue)
{
    if (ok)
        return Success;
    client->errorValue = value;
    return status;
}

// ---- requests, by minor opcode -----------------------------------------------------------
// The byte-swapped forms check the length, swap the fields in place and run
// the native handler.

int ProcSyncInitialize(ClientPtr client);
int ProcSyncListSystemCounters(ClientPtr client);
int ProcSyncCreateCounter(ClientPtr client);
int ProcSyncSetCounter(ClientPtr client);
int ProcSyncChangeCounter(ClientPtr client);
int ProcSyncQueryCounter(ClientPtr client);
int ProcSyncDestroyCounter(ClientPtr client);
int ProcSyncAwait(ClientPtr client);
int ProcSyncCreateAlarm(ClientPtr client);
int ProcSyncChangeAlarm(ClientPtr client);
int ProcSyncQueryAlarm(ClientPtr client);
int ProcSyncDestroyAlarm(ClientPtr client);
int ProcSyncSetPriority(ClientPtr client);
int ProcSyncGetPriority(ClientPtr client);
int ProcSyncCreateFence(ClientPtr client);
int ProcSyncTriggerFence(ClientPtr client);
int ProcSyncResetFence(ClientPtr client);
int ProcSyncDestroyFence(ClientPtr client);
int ProcSyncQueryFence(ClientPtr client);
int ProcSyncAwaitFence(ClientPtr client);

int SProcSyncInitialize(ClientPtr client);
int SProcSyncListSystemCounters(ClientPtr client);
int SProcSyncCreateCounter(ClientPtr client);
int SProcSyncSetCounter(ClientPtr client);
int SProcSyncChangeCounter(ClientPtr client);
int SProcSyncQueryCounter(ClientPtr client);
int SProcSyncDestroyCounter(ClientPtr client);
int SProcSyncAwait(ClientPtr client);
int SProcSyncCreateAlarm(ClientPtr client);
int SProcSyncChangeAlarm(ClientPtr client);
int SProcSyncQueryAlarm(ClientPtr client);
int SProcSyncDestroyAlarm(ClientPtr client);
int SProcSyncSetPriority(ClientPtr client);
int SProcSyncGetPriority(ClientPtr client);
int SProcSyncCreateFence(ClientPtr client);
int SProcSyncTriggerFence(ClientPtr client);
int SProcSyncResetFence(ClientPtr client);
int SProcSyncDestroyFence(ClientPtr client);
int SProcSyncQueryFence(ClientPtr client);
int SProcSyncAwaitFence(ClientPtr client);

int ProcSyncDispatch(ClientPtr client);
int SProcSyncDispatch(ClientPtr client);

// Event swappers, installed in EventSwapVector.
void SCounterNotifyEvent(xEvent *from, xEvent *to);
void SAlarmNotifyEvent(xEvent *from, xEvent *to);

// ---- system counters -------------------------------------------------------------------

// The private data of each idle counter.
typedef struct {
    XSyncValue *value_less;  // the brackets last handed to BracketValues, null when none
    XSyncValue *value_greater;
    int deviceid;  // 0 for IDLETIME: all devices
} IdleCounterPriv;

// Reads the millisecond clock into the server time, counting its wraps.
void GetTime(void);
void ServertimeQueryValue(SyncCounter *pCounter, XSyncValue *pValue_return);
void ServertimeBracketValues(SyncCounter *pCounter, XSyncValue *pbracket_less,
                             XSyncValue *pbracket_greater);
void ServertimeBlockHandler(void *env, struct timeval **wt, fd_set *LastSelectMask);
void ServertimeWakeupHandler(void *env, int rc, fd_set *LastSelectMask);
// An idle counter (IDLETIME for device 0, DEVICEIDLETIME for a device).
SyncCounter *SyncCreateIdleCounter(const char *name, int deviceid);
void IdleTimeQueryValue(SyncCounter *pCounter, XSyncValue *pValue_return);
void IdleTimeBracketValues(SyncCounter *pCounter, XSyncValue *pbracket_less,
                           XSyncValue *pbracket_greater);
void IdleTimeBlockHandler(void *pCounter, struct timeval **wt, fd_set *LastSelectMask);
void IdleTimeWakeupHandler(void *pCounter, int rc, fd_set *LastSelectMask);
void IdleTimeCheckBrackets(SyncCounter *counter, XSyncValue idle, XSyncValue *less,
                           XSyncValue *greater);
