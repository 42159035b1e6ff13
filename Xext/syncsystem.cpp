// SYNC system counters: SERVERTIME, IDLETIME and one DEVICEIDLETIME per
// enabled device, the list of them and ListSystemCounters. Their values are
// read on demand; block and wakeup handlers run only while some trigger
// waits on a counter, waking the server at the nearest awaited value.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/syncproto.h>

#include "byteorder.h"
#include "dix.h"
#include "dixevents.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "input.h"
#include "inputstr.h"
#include "list.h"
#include "os.h"
#include "resource.h"
#include "syncint.h"
#include "syncsrv.h"

namespace {

// The server time: lo the last reading of the millisecond clock, hi how
// often that clock has wrapped.
XSyncValue Now;
SyncCounter *ServertimeCounter;
// The awaited value above the current one (the counter's greater bracket),
// null while nobody waits; the handler pair is registered exactly while it
// is set.
XSyncValue *pnext_time;

bool GreaterOrEqual(XSyncValue a, XSyncValue b) { return !SyncValueLess(a, b); }

// The idle counter's record; a hook called with anything but a system
// counter reports the broken invariant and carries on without it.
IdleCounterPriv *IdlePriv(SyncCounter *counter)
{
    if (!(counter && counter->sync.client == nullptr))
        WarnBrokenInvariant("!(counter && (counter->sync.client == ((void *)0)))", __FILE__,
                            __LINE__, "SysCounterGetPrivate", nullptr);
    return counter && counter->pSysCounterInfo
               ? static_cast<IdleCounterPriv *>(counter->pSysCounterInfo->private_)
               : nullptr;
}

// Whether some trigger on the counter tests true against oldval.
bool AnyTriggerTrue(SyncCounter *counter, XSyncValue oldval)
{
    for (SyncTriggerList *node = counter->sync.pTriglist; node; node = node->next)
        if (node->pTrigger && node->pTrigger->CheckTrigger(node->pTrigger, oldval))
            return true;
    return false;
}

}  // namespace

// ---- SERVERTIME -------------------------------------------------------------------------------

void GetTime()
{
    CARD32 millis = GetTimeInMillis();
    if (millis < Now.lo)
        Now.hi++;
    Now.lo = millis;
}

void ServertimeQueryValue(SyncCounter *, XSyncValue *value)
{
    GetTime();
    *value = Now;
}

void ServertimeBlockHandler(void *, struct timeval **wt, fd_set *)
{
    if (!pnext_time)
        return;
    GetTime();
    if (GreaterOrEqual(Now, *pnext_time)) {
        AdjustWaitForDelay(wt, 0);
        return;
    }
    XSyncValue delay;
    SyncValueSubtract(&delay, *pnext_time, Now);
    AdjustWaitForDelay(wt, delay.lo);
}

void ServertimeWakeupHandler(void *, int, fd_set *)
{
    if (!pnext_time)
        return;
    GetTime();
    if (GreaterOrEqual(Now, *pnext_time))
        SyncChangeCounter(ServertimeCounter, Now);
}

void ServertimeBracketValues(SyncCounter *, XSyncValue *, XSyncValue *greater)
{
    if (!pnext_time && greater)
        RegisterBlockAndWakeupHandlers(ServertimeBlockHandler, ServertimeWakeupHandler, nullptr);
    else if (pnext_time && !greater)
        RemoveBlockAndWakeupHandlers(ServertimeBlockHandler, ServertimeWakeupHandler, nullptr);
    pnext_time = greater;
}

// ---- IDLETIME and DEVICEIDLETIME ---------------------------------------------------------------

void IdleTimeQueryValue(SyncCounter *pCounter, XSyncValue *value)
{
    int deviceid = 0;
    if (pCounter) {
        IdleCounterPriv *priv = IdlePriv(pCounter);
        if (priv)
            deviceid = priv->deviceid;
    }
    CARD32 idle = GetTimeInMillis() - LastEventTime(deviceid).milliseconds;
    value->hi = 0;
    value->lo = idle;
}

void IdleTimeBlockHandler(void *env, struct timeval **wt, fd_set *)
{
    auto *counter = static_cast<SyncCounter *>(env);
    IdleCounterPriv *priv = IdlePriv(counter);
    if (!priv || (!priv->value_less && !priv->value_greater))
        return;
    XSyncValue *less = priv->value_less, *greater = priv->value_greater;
    // The checks see the current idle time as the counter's value.
    XSyncValue old = counter->value;
    XSyncValue idle;
    IdleTimeQueryValue(counter, &idle);
    counter->value = idle;

    if (less && SyncValueLess(*less, idle) && LastEventTimeWasReset(priv->deviceid)) {
        // Input came since the last look: the idle time passed through 0.
        AdjustWaitForDelay(wt, 0);
    } else if (less && SyncValueLessOrEqual(idle, *less)) {
        if (AnyTriggerTrue(counter, old))
            AdjustWaitForDelay(wt, 0);
        // Standing on the bracket, look again soon to see it pass.
        if (SyncValueEqual(idle, *less))
            AdjustWaitForDelay(wt, 1);
    } else if (greater) {
        if (SyncValueLess(idle, *greater))
            AdjustWaitForDelay(wt, greater->lo - idle.lo);
        else if (AnyTriggerTrue(counter, old))
            AdjustWaitForDelay(wt, 0);
    }
    counter->value = old;
}

void IdleTimeCheckBrackets(SyncCounter *counter, XSyncValue idle, XSyncValue *less,
                           XSyncValue *greater)
{
    if ((greater && GreaterOrEqual(idle, *greater)) || (less && SyncValueLessOrEqual(idle, *less)))
        SyncChangeCounter(counter, idle);
    else
        counter->value = idle;
}

void IdleTimeWakeupHandler(void *env, int, fd_set *)
{
    auto *counter = static_cast<SyncCounter *>(env);
    IdleCounterPriv *priv = IdlePriv(counter);
    if (!priv || (!priv->value_less && !priv->value_greater))
        return;
    XSyncValue idle;
    IdleTimeQueryValue(counter, &idle);
    if (LastEventTimeWasReset(priv->deviceid)) {
        LastEventTimeToggleResetFlag(priv->deviceid, FALSE);
        // An event that came and went between two looks still shows as a
        // passage through 0; that change may move the brackets.
        if (idle.lo != 0) {
            IdleTimeCheckBrackets(counter, SyncValueFromParts(0, 0), priv->value_less,
                                  priv->value_greater);
        }
    }
    IdleTimeCheckBrackets(counter, idle, priv->value_less, priv->value_greater);
}

void IdleTimeBracketValues(SyncCounter *counter, XSyncValue *less, XSyncValue *greater)
{
    IdleCounterPriv *priv = IdlePriv(counter);
    if (!priv)
        return;
    bool registered = priv->value_less || priv->value_greater;
    if (registered && !less && !greater) {
        RemoveBlockAndWakeupHandlers(IdleTimeBlockHandler, IdleTimeWakeupHandler, counter);
    } else if (!registered && (less || greater)) {
        LastEventTimeToggleResetAll(FALSE);
        RegisterBlockAndWakeupHandlers(IdleTimeBlockHandler, IdleTimeWakeupHandler, counter);
    }
    priv->value_greater = greater;
    priv->value_less = less;
}

// An idle counter for the device (0: all devices), or null.
SyncCounter *SyncCreateIdleCounter(const char *name, int deviceid)
{
    XSyncValue resolution = SyncValueFromParts(0, 4);
    XSyncValue idle;
    IdleTimeQueryValue(nullptr, &idle);
    SyncCounter *counter = SyncCreateSystemCounter(name, idle, resolution, XSyncCounterUnrestricted,
                                                   IdleTimeQueryValue, IdleTimeBracketValues);
    if (!counter)
        return nullptr;
    auto *priv = static_cast<IdleCounterPriv *>(calloc(1, sizeof(IdleCounterPriv)));
    if (!priv) {
        // Every hook needs the record: the counter goes.
        FreeResource(counter->sync.id, RT_NONE);
        return nullptr;
    }
    priv->deviceid = deviceid;
    counter->pSysCounterInfo->private_ = priv;
    return counter;
}

SyncCounter *SyncCreateSystemCounter(const char *name, XSyncValue initial, XSyncValue resolution,
                                     SyncCounterType counterType,
                                     SyncSystemCounterQueryValue QueryValue,
                                     SyncSystemCounterBracketValues BracketValues)
{
    if (!SyncEnsureCounterType())
        return nullptr;
    SyncCounter *counter = SyncCreateCounter(nullptr, FakeClientID(0), initial);
    if (!counter)
        return nullptr;
    auto *info = static_cast<SysCounterInfo *>(calloc(1, sizeof(SysCounterInfo)));
    char *copy = info ? strdup(name) : nullptr;
    if (!copy) {
        free(info);
        FreeResource(counter->sync.id, RT_NONE);
        return nullptr;
    }
    info->pCounter = counter;
    info->name = copy;
    info->resolution = resolution;
    info->bracket_greater = SyncMaxValue();
    info->bracket_less = SyncMinValue();
    info->counterType = counterType;
    info->QueryValue = QueryValue;
    info->BracketValues = BracketValues;
    info->private_ = nullptr;
    counter->pSysCounterInfo = info;
    corvid_list_add(&info->entry, &SysCounterList);
    return counter;
}

void SyncDestroySystemCounter(SyncCounter *counter) { FreeResource(counter->sync.id, RT_NONE); }

void SyncInitServerTime()
{
    pnext_time = nullptr;
    GetTime();
    XSyncValue resolution = SyncValueFromParts(0, 4);
    ServertimeCounter = SyncCreateSystemCounter("SERVERTIME", SyncValueFromParts(0, Now.lo),
                                                resolution, XSyncCounterNeverDecreases,
                                                ServertimeQueryValue, ServertimeBracketValues);
}

void SyncInitIdleTime() { SyncCreateIdleCounter("IDLETIME", 0); }

SyncCounter *SyncInitDeviceIdleTime(DeviceIntPtr dev)
{
    char name[64];
    snprintf(name, sizeof(name), "DEVICEIDLETIME %d", dev->id);
    return SyncCreateIdleCounter(name, dev->id);
}

void SyncRemoveDeviceIdleTime(SyncCounter *counter)
{
    // The counter stays a resource, and keeps its alarms, until the
    // generation's resources go; it only leaves the list.
    if (counter && !corvid_list_is_empty(&SysCounterList))
        corvid_list_del(&counter->pSysCounterInfo->entry);
}

int ProcSyncListSystemCounters(ClientPtr client)
{
    if (!RequestSizeMatch<xSyncListSystemCountersReq>(client))
        return BadLength;
    uint64_t bytes = 0;
    CARD32 n = 0;
    for (corvid_list *e = SysCounterList.next; e != &SysCounterList; e = e->next) {
        auto *info = corvid_container_of(e, SysCounterInfo, entry);
        bytes += pad_to_int32(sz_xSyncSystemCounter + strlen(info->name));
        n++;
    }
    // An entry is its 14-byte head and the name, padded to 4 bytes.
    auto *list = static_cast<uint8_t *>(calloc(1, bytes ? size_t(bytes) : 1));
    if (!list)
        return BadAlloc;
    uint8_t *p = list;
    const bool sw = client->swapped;
    for (corvid_list *e = SysCounterList.next; e != &SysCounterList; e = e->next) {
        auto *info = corvid_container_of(e, SysCounterInfo, entry);
        size_t len = strlen(info->name);
        CARD32 id = SwapIf32(sw, (CARD32)info->pCounter->sync.id);
        CARD32 hi = SwapIf32(sw, (CARD32)info->resolution.hi);
        CARD32 lo = SwapIf32(sw, info->resolution.lo);
        CARD16 nlen = SwapIf16(sw, (CARD16)len);
        memcpy(p, &id, 4);
        memcpy(p + 4, &hi, 4);
        memcpy(p + 8, &lo, 4);
        memcpy(p + 12, &nlen, 2);
        memcpy(p + sz_xSyncSystemCounter, info->name, len);
        p += pad_to_int32(sz_xSyncSystemCounter + len);
    }
    xSyncListSystemCountersReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = SwapIf16(sw, (CARD16)client->sequence);
    rep.length = SwapIf32(sw, (CARD32)(bytes / 4));
    rep.nCounters = SwapIf32(sw, n);
    WriteToClient(client, sizeof(rep), &rep);
    if (bytes)
        WriteToClient(client, (int)bytes, list);
    free(list);
    return Success;
}

int SProcSyncListSystemCounters(ClientPtr client)
{
    if (!RequestSizeMatch<xSyncListSystemCountersReq>(client))
        return BadLength;
    return ProcSyncListSystemCounters(client);
}
