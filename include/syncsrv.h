// The SYNC extension's server interface: counters (client and system),
// triggers and their registration, the bracket computation for system
// counters, alarms and awaits, fences made from descriptors, and the
// resource types and event and error bases that other layers look SYNC
// objects up with. The object records are in miext/sync/misyncstr.h.
#pragma once

#include <X11/extensions/syncconst.h>

#include "dix.h"
#include "list.h"
#include "miext/sync/misyncstr.h"
#include "resource.h"

typedef struct _DeviceIntRec *DeviceIntPtr;

// ---- system counters -------------------------------------------------------------------

typedef enum {
    XSyncCounterNeverChanges,
    XSyncCounterNeverIncreases,
    XSyncCounterNeverDecreases,
    XSyncCounterUnrestricted
} SyncCounterType;

// Refreshes a system counter's value (counter may be null: the owner's
// notion of "all devices").
typedef void (*SyncSystemCounterQueryValue)(SyncCounter *counter, XSyncValue *value_return);
// Tells the owner the nearest values above and below the counter's value
// that some trigger waits for (null: nobody waits in that direction).
typedef void (*SyncSystemCounterBracketValues)(SyncCounter *counter, XSyncValue *pbracket_less,
                                               XSyncValue *pbracket_greater);

// One per system counter, owned by its counter and freed with it.
struct _SysCounterInfo {
    SyncCounter *pCounter;
    char *name;  // owned copy
    XSyncValue resolution;
    XSyncValue bracket_greater;
    XSyncValue bracket_less;
    SyncCounterType counterType;
    SyncSystemCounterQueryValue QueryValue;
    SyncSystemCounterBracketValues BracketValues;
    void *private_;            // the owner's data, freed with the counter
    struct corvid_list entry;  // in SysCounterList
};

// Every system counter's description, newest first.
extern struct corvid_list SysCounterList;

SyncCounter *SyncCreateSystemCounter(const char *name, XSyncValue initial, XSyncValue resolution,
                                     SyncCounterType counterType,
                                     SyncSystemCounterQueryValue QueryValue,
                                     SyncSystemCounterBracketValues BracketValues);
void SyncDestroySystemCounter(SyncCounter *pCounter);
// The idle counter of a device being enabled, or null; unlisting it when
// the device is disabled (the counter stays a resource until reset).
SyncCounter *SyncInitDeviceIdleTime(DeviceIntPtr dev);
void SyncRemoveDeviceIdleTime(SyncCounter *counter);
// The extension's own system counters, made when it initialises.
void SyncInitServerTime(void);
void SyncInitIdleTime(void);

// ---- counters and triggers -------------------------------------------------------------

// Made anew each generation; RTCounter by whichever of the extension's
// initialisation or the first system counter comes first.
extern RESTYPE RTCounter;
extern RESTYPE RTAlarm;
extern RESTYPE RTAwait;
extern RESTYPE RTFence;
extern RESTYPE RTAlarmClient;
extern int SyncEventBase;
extern int SyncErrorBase;

// Creates the counter resource type and empties SysCounterList when this
// generation has no counter type yet; FALSE when it cannot be made.
Bool SyncEnsureCounterType(void);

SyncCounter *SyncCreateCounter(ClientPtr client, XSyncCounter id, XSyncValue initialvalue);
// Sets the value and fires the triggers that became true.
void SyncChangeCounter(SyncCounter *pCounter, XSyncValue newval);
int FreeCounter(void *counter, XID id);

// The change bits that concern a trigger.
#define XSyncCAAllTrigger (XSyncCACounter | XSyncCAValueType | XSyncCAValue | XSyncCATestType)

// (Re)configures a trigger from the fields its caller stored, for the
// XSyncCA* bits in changes; resType is the type the object id must have.
int SyncInitTrigger(ClientPtr client, SyncTrigger *pTrigger, XID syncObject, RESTYPE resType,
                    Mask changes);
int SyncAddTriggerToSyncObject(SyncTrigger *pTrigger);
void SyncDeleteTriggerFromSyncObject(SyncTrigger *pTrigger);
void SyncComputeBracketValues(SyncCounter *pCounter);

// Fires, front to back, the triggers of the object whose test holds against
// oldval. A fired trigger may take itself and others off the list: those not
// yet visited are skipped, and their nodes are freed after the walk. FALSE
// when a fired trigger destroyed the object (the walk stopped there).
Bool SyncFireTriggers(SyncObject *pSync, XSyncValue oldval);
// The object goes: every trigger on it is told (CounterDestroyed) and its
// node freed. Taking triggers off the object meanwhile, the told ones
// included, is safe and expected: a container that frees several triggers
// of the same object (an await with two conditions on one counter) takes
// them all off first, whether the object is being destroyed or not.
void SyncDestroyTriggers(SyncObject *pSync);

Bool SyncCheckTriggerPositiveTransition(SyncTrigger *pTrigger, XSyncValue oldval);
Bool SyncCheckTriggerNegativeTransition(SyncTrigger *pTrigger, XSyncValue oldval);
Bool SyncCheckTriggerPositiveComparison(SyncTrigger *pTrigger, XSyncValue oldval);
Bool SyncCheckTriggerNegativeComparison(SyncTrigger *pTrigger, XSyncValue oldval);
Bool SyncCheckTriggerFence(SyncTrigger *pTrigger, XSyncValue oldval);
// TRUE for null or a counter; for a fence FALSE, printing warning (at
// most five times in the life of the process).
Bool SyncCheckWarnIsCounter(const SyncObject *pSync, const char *warning);

// ---- fences ----------------------------------------------------------------------------

int SyncCreateFenceFromFD(ClientPtr client, DrawablePtr pDraw, XID id, int fd,
                          BOOL initially_triggered);
int SyncFDFromFence(ClientPtr client, DrawablePtr pDraw, SyncFence *pFence);
// Looks fid up as a fence; on failure errorValue is fid.
int SyncVerifyFence(SyncFence **ppFence, XID fid, ClientPtr client, Mask access);
int FreeFence(void *obj, XID id);

// ---- alarms and awaits -----------------------------------------------------------------

typedef struct _SyncAlarmClientList {
    ClientPtr client;
    XID delete_id;  // resource of RTAlarmClient in client's id space; value the alarm
    struct _SyncAlarmClientList *next;
} SyncAlarmClientList;

typedef struct _SyncAlarm {
    SyncTrigger trigger;  // first: the alarm and its trigger share an address
    ClientPtr client;     // owner
    XSyncAlarm alarm_id;
    XSyncValue delta;
    int events;  // whether the owner gets AlarmNotify
    int state;   // XSyncAlarmActive, Inactive or Destroyed
    SyncAlarmClientList *pEventClients;
} SyncAlarm;

typedef struct {
    ClientPtr client;
    XID delete_id;           // server-made id of the await resource
    int num_waitconditions;  // conditions set up so far
} SyncAwaitHeader;

typedef struct {
    SyncTrigger trigger;
    XSyncValue event_threshold;
    SyncAwaitHeader *pHeader;
} SyncAwait;

// An await request's array: slot 0 the header, then one slot per condition.
typedef union {
    SyncAwaitHeader header;
    SyncAwait await;
} SyncAwaitUnion;

int SyncChangeAlarmAttributes(ClientPtr client, SyncAlarm *pAlarm, Mask mask, CARD32 *values);
void SyncAlarmTriggerFired(SyncTrigger *pTrigger);
void SyncAlarmCounterDestroyed(SyncTrigger *pTrigger);
void SyncSendAlarmNotifyEvents(SyncAlarm *pAlarm);
SyncAwaitUnion *SyncAwaitPrologue(ClientPtr client, int items);
void SyncAwaitEpilogue(ClientPtr client, int items, SyncAwaitUnion *pAwaitUnion);
void SyncAwaitTriggerFired(SyncTrigger *pTrigger);
int FreeAlarm(void *addr, XID id);
int FreeAlarmClient(void *value, XID id);
int FreeAwait(void *addr, XID id);

// ---- the extension ---------------------------------------------------------------------

void SyncExtensionInit(void);
