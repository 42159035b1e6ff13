// SYNC's objects: the signed 64-bit value and its arithmetic, the header that
// counters and fences share, counters, fences and the triggers (wait
// conditions) that alarms, awaits and Present's fence waits hang on them.
//
// Counters and fences are resources: the resource database owns them and
// frees them through their type's delete function (FreeCounter, FreeFence).
// A trigger lives inside the record of whoever waits (an alarm, an await, a
// Present fence record); it stands at most once on one object's list and is
// taken off before its container is freed, or is told through
// CounterDestroyed that the object went, after which it must not touch it.
#pragma once

#include <cstdint>

#include <X11/X.h>
#include <X11/extensions/syncconst.h>

#include "misc.h"
#include "misync.h"
#include "privates.h"

typedef struct _Client *ClientPtr;

// ---- values ----------------------------------------------------------------------------
// XSyncValue (syncconst.h): hi (signed) x 2^32 + lo (unsigned).

inline int64_t SyncValueToInt64(XSyncValue v)
{
    return (int64_t)(((uint64_t)(uint32_t)v.hi << 32) | v.lo);
}

inline XSyncValue SyncValueFromInt64(int64_t i)
{
    XSyncValue v;
    v.hi = (int)(int32_t)(uint32_t)((uint64_t)i >> 32);
    v.lo = (unsigned int)(uint32_t)(uint64_t)i;
    return v;
}

inline XSyncValue SyncValueFromParts(int32_t hi, uint32_t lo)
{
    XSyncValue v;
    v.hi = hi;
    v.lo = lo;
    return v;
}

inline XSyncValue SyncMaxValue() { return SyncValueFromParts(0x7fffffff, 0xffffffffu); }
inline XSyncValue SyncMinValue() { return SyncValueFromParts(INT32_MIN, 0); }

inline bool SyncValueLess(XSyncValue a, XSyncValue b)
{
    return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo);
}
inline bool SyncValueEqual(XSyncValue a, XSyncValue b) { return a.hi == b.hi && a.lo == b.lo; }
inline bool SyncValueLessOrEqual(XSyncValue a, XSyncValue b) { return !SyncValueLess(b, a); }
inline bool SyncValueIsNegative(XSyncValue v) { return v.hi < 0; }
inline bool SyncValueIsZero(XSyncValue v) { return v.hi == 0 && v.lo == 0; }

// a + b and a - b modulo 2^64 in *result; TRUE when the signed result
// overflowed.
inline Bool SyncValueAdd(XSyncValue *result, XSyncValue a, XSyncValue b)
{
    int64_t r;
    Bool overflow = __builtin_add_overflow(SyncValueToInt64(a), SyncValueToInt64(b), &r);
    *result = SyncValueFromInt64(r);
    return overflow;
}

inline Bool SyncValueSubtract(XSyncValue *result, XSyncValue a, XSyncValue b)
{
    int64_t r;
    Bool overflow = __builtin_sub_overflow(SyncValueToInt64(a), SyncValueToInt64(b), &r);
    *result = SyncValueFromInt64(r);
    return overflow;
}

// ---- objects ---------------------------------------------------------------------------

#define SYNC_COUNTER 0
#define SYNC_FENCE   1

typedef struct _SyncTriggerList SyncTriggerList;

// The header of every counter and fence.
typedef struct _SyncObject {
    ClientPtr client;            // the creating client; null for system counters
    SyncTriggerList *pTriglist;  // the triggers waiting on it, newest first
    XID id;
    unsigned char type;   // SYNC_COUNTER or SYNC_FENCE
    Bool beingDestroyed;  // set as soon as destruction starts
} SyncObject;

typedef struct _SysCounterInfo SysCounterInfo;

// A counter is a system counter exactly when its header's client is null.
typedef struct _SyncCounter {
    SyncObject sync;
    XSyncValue value;
    SysCounterInfo *pSysCounterInfo;  // null for client counters
} SyncCounter;

// A fence, allocated together with its PRIVATE_SYNC_FENCE area.
struct _SyncFence {
    SyncObject sync;
    ScreenPtr pScreen;
    SyncFenceFuncsRec funcs;
    Bool triggered;
    PrivateRec *devPrivates;
};

// One node of an object's trigger list; the object owns the nodes.
struct _SyncTriggerList {
    SyncTrigger *pTrigger;
    SyncTriggerList *next;
};

// A wait condition on a counter or fence; the first member of its container.
struct _SyncTrigger {
    SyncObject *pSync;        // the object waited on, or null
    XSyncValue wait_value;    // as the client gave it
    unsigned int value_type;  // XSyncAbsolute or XSyncRelative
    unsigned int test_type;   // XSyncPositiveTransition ... XSyncNegativeComparison
    XSyncValue test_value;    // the absolute value the test compares with
    // The test, given the counter's value before the change examined.
    Bool (*CheckTrigger)(SyncTrigger *pTrigger, XSyncValue oldval);
    // The test became true.
    void (*TriggerFired)(SyncTrigger *pTrigger);
    // The object goes away while the trigger is on its list.
    void (*CounterDestroyed)(SyncTrigger *pTrigger);
};
