// SYNC alarms and awaits: alarms watch a counter and report each time their
// condition becomes true, then step their threshold by a delta; Await and
// AwaitFence block the client until one of their conditions holds.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/syncproto.h>

#include "byteorder.h"
#include "dix.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "input.h"
#include "os.h"
#include "resource.h"
#include "syncint.h"
#include "syncsrv.h"

namespace {

bool IsPositiveTest(CARD32 test)
{
    return test == XSyncPositiveTransition || test == XSyncPositiveComparison;
}
bool IsNegativeTest(CARD32 test)
{
    return test == XSyncNegativeTransition || test == XSyncNegativeComparison;
}
bool IsCounter(const SyncObject *pSync) { return pSync && pSync->type == SYNC_COUNTER; }
bool IsSystemCounter(const SyncObject *pSync) { return IsCounter(pSync) && !pSync->client; }

constexpr char kAlarmWarning[] = "Warning: Non-counter XSync object used in alarm.  This is\n"
                                 "         the result of a programming error in the X server.\n";

// The test value after a firing: old + k * delta for the smallest k >= 1 at
// which the trigger's test is false for the counter's value, computed at
// once rather than one delta at a time. False when that value, or no such
// value, lies within the 64-bit range.
bool NextTestValue(CARD32 test, int64_t value, int64_t old, int64_t delta, int64_t *next)
{
    using i128 = __int128;
    i128 k = 1;
    if (test == XSyncPositiveComparison && value >= old) {
        // False once old + k * delta > value.
        if (delta <= 0)
            return false;
        k = (i128(value) - old) / delta + 1;
    } else if (test == XSyncNegativeComparison && value <= old) {
        // False once old + k * delta < value.
        if (delta >= 0)
            return false;
        k = (i128(old) - value) / -i128(delta) + 1;
    }
    const i128 result = i128(old) + k * i128(delta);
    if (result < INT64_MIN || result > INT64_MAX)
        return false;
    *next = int64_t(result);
    return true;
}

// Selects or deselects AlarmNotify events of client on the alarm: the
// owner's choice is a flag, other clients' an entry with a resource of
// their own.
int SyncEventSelectForAlarm(SyncAlarm *pAlarm, ClientPtr client, Bool wantevents)
{
    if (client == pAlarm->client) {
        pAlarm->events = wantevents;
        return Success;
    }
    for (SyncAlarmClientList *pcl = pAlarm->pEventClients; pcl; pcl = pcl->next) {
        if (pcl->client != client)
            continue;
        if (!wantevents)
            FreeResource(pcl->delete_id, RT_NONE);  // unlinks and frees the entry
        return Success;
    }
    if (!wantevents)
        return Success;
    auto *pClients = static_cast<SyncAlarmClientList *>(malloc(sizeof(SyncAlarmClientList)));
    if (!pClients)
        return BadAlloc;
    pClients->delete_id = FakeClientID(client->index);
    pClients->client = client;
    pClients->next = pAlarm->pEventClients;
    pAlarm->pEventClients = pClients;
    // A failure frees the entry through FreeAlarmClient.
    if (!AddResource(pClients->delete_id, RTAlarmClient, pAlarm))
        return BadAlloc;
    return Success;
}

// The words an attribute mask asks for: one per bit, two for the 64-bit
// value and delta.
uint64_t AlarmValueWords(Mask mask)
{
    return (uint64_t)Ones(mask) + (uint64_t)Ones(mask & (XSyncCAValue | XSyncCADelta));
}

// Fires the alarm when its test already holds for its counter's value
// (given as the old value too, so only comparisons can), or always when it
// has no counter. A system counter then learns the new test value.
void FireAlarmIfTrue(SyncAlarm *pAlarm, bool always)
{
    SyncTrigger *pTrigger = &pAlarm->trigger;
    SyncObject *pSync = pTrigger->pSync;
    if (!(always && !pSync)) {
        if (!IsCounter(pSync))
            return;
        auto *pCounter = reinterpret_cast<SyncCounter *>(pSync);
        if (!pTrigger->CheckTrigger(pTrigger, pCounter->value))
            return;
    }
    SyncAlarmTriggerFired(pTrigger);
    if (IsSystemCounter(pTrigger->pSync))
        SyncComputeBracketValues(reinterpret_cast<SyncCounter *>(pTrigger->pSync));
}

// Frees an alarm that no resource names yet.
void DiscardAlarm(SyncAlarm *pAlarm)
{
    while (pAlarm->pEventClients)
        FreeResource(pAlarm->pEventClients->delete_id, RT_NONE);
    SyncDeleteTriggerFromSyncObject(&pAlarm->trigger);
    free(pAlarm);
}

int LookupAlarm(ClientPtr client, XID id, Mask access, SyncAlarm **ppAlarm)
{
    void *value = nullptr;
    int rc = dixLookupResourceByType(&value, id, RTAlarm, client, access);
    *ppAlarm = static_cast<SyncAlarm *>(value);
    if (rc != Success)
        client->errorValue = id;
    return rc;
}

// The conditions of an await request, after its header.
SyncAwait *AwaitConditions(SyncAwaitUnion *pAwaitUnion) { return &(pAwaitUnion + 1)->await; }

inline void Swap32(CARD32 &v) { v = ByteSwap32(v); }

// Swaps every 32-bit word of the request after its first skip bytes.
void SwapWordsAfter(ClientPtr client, size_t skip)
{
    const uint64_t total = (uint64_t)client->req_len << 2;
    auto *words = reinterpret_cast<CARD32 *>(static_cast<uint8_t *>(client->requestBuffer) + skip);
    for (uint64_t i = 0; i < (total - skip) / 4; i++)
        Swap32(words[i]);
}

}  // namespace

// ---- alarms -------------------------------------------------------------------------------

void SyncSendAlarmNotifyEvents(SyncAlarm *pAlarm)
{
    SyncTrigger *pTrigger = &pAlarm->trigger;
    if (!SyncCheckWarnIsCounter(pTrigger->pSync, kAlarmWarning))
        return;
    auto *pCounter = reinterpret_cast<SyncCounter *>(pTrigger->pSync);
    UpdateCurrentTime();

    xSyncAlarmNotifyEvent ane{};
    ane.type = (BYTE)(SyncEventBase + XSyncAlarmNotify);
    ane.kind = XSyncAlarmNotify;
    ane.alarm = pAlarm->alarm_id;
    if (pCounter) {
        ane.counter_value_hi = pCounter->value.hi;
        ane.counter_value_lo = pCounter->value.lo;
    }
    ane.alarm_value_hi = pTrigger->test_value.hi;
    ane.alarm_value_lo = pTrigger->test_value.lo;
    ane.time = currentTime.milliseconds;
    ane.state = (CARD8)pAlarm->state;

    if (pAlarm->events && !pAlarm->client->clientGone)
        WriteEventsToClient(pAlarm->client, 1, reinterpret_cast<xEvent *>(&ane));
    for (SyncAlarmClientList *pcl = pAlarm->pEventClients; pcl; pcl = pcl->next)
        if (!pcl->client->clientGone)
            WriteEventsToClient(pcl->client, 1, reinterpret_cast<xEvent *>(&ane));
}

void SyncAlarmTriggerFired(SyncTrigger *pTrigger)
{
    auto *pAlarm = reinterpret_cast<SyncAlarm *>(pTrigger);
    if (!SyncCheckWarnIsCounter(pTrigger->pSync, kAlarmWarning))
        return;
    if (pAlarm->state != XSyncAlarmActive)
        return;
    auto *pCounter = reinterpret_cast<SyncCounter *>(pTrigger->pSync);
    const bool comparison = pTrigger->test_type == XSyncPositiveComparison ||
                            pTrigger->test_type == XSyncNegativeComparison;
    if (!pCounter || (comparison && SyncValueIsZero(pAlarm->delta)))
        pAlarm->state = XSyncAlarmInactive;

    XSyncValue new_test_value = pTrigger->test_value;
    if (pAlarm->state == XSyncAlarmActive) {
        int64_t next;
        if (NextTestValue(pTrigger->test_type, SyncValueToInt64(pCounter->value),
                          SyncValueToInt64(pTrigger->test_value), SyncValueToInt64(pAlarm->delta),
                          &next))
            new_test_value = SyncValueFromInt64(next);
        else
            pAlarm->state = XSyncAlarmInactive;
    }
    // The event reports the value that fired, and the new state.
    SyncSendAlarmNotifyEvents(pAlarm);
    pTrigger->test_value = new_test_value;
}

void SyncAlarmCounterDestroyed(SyncTrigger *pTrigger)
{
    auto *pAlarm = reinterpret_cast<SyncAlarm *>(pTrigger);
    pAlarm->state = XSyncAlarmInactive;
    SyncSendAlarmNotifyEvents(pAlarm);
    pTrigger->pSync = nullptr;
}

int SyncChangeAlarmAttributes(ClientPtr client, SyncAlarm *pAlarm, Mask mask, CARD32 *values)
{
    SyncTrigger *pTrigger = &pAlarm->trigger;
    XSyncCounter counter = pTrigger->pSync ? pTrigger->pSync->id : None;
    const Mask origmask = mask;
    // Bits from the lowest up; what is read is stored at once, so an error
    // leaves the values before it in place.
    while (mask) {
        const Mask bit = Mask(1) << std::countr_zero(CARD32(mask));
        mask &= ~bit;
        switch (bit) {
        case XSyncCACounter:
            counter = *values++;
            break;
        case XSyncCAValueType:
            pTrigger->value_type = *values++;
            break;
        case XSyncCAValue:
            pTrigger->wait_value = SyncValueFromParts((INT32)values[0], values[1]);
            values += 2;
            break;
        case XSyncCATestType:
            pTrigger->test_type = *values++;
            break;
        case XSyncCADelta:
            pAlarm->delta = SyncValueFromParts((INT32)values[0], values[1]);
            values += 2;
            break;
        case XSyncCAEvents: {
            const CARD32 events = *values++;
            if (int rc = RequireValue(client, events <= 1, events))
                return rc;
            if (int rc = SyncEventSelectForAlarm(pAlarm, client, (Bool)events))
                return rc;
            break;
        }
        default:
            // The value is the part of the mask above the bad bit.
            client->errorValue = (XID)mask;
            return BadValue;
        }
    }

    if (origmask & (XSyncCADelta | XSyncCATestType)) {
        const CARD32 test = pTrigger->test_type;
        const bool against = (IsPositiveTest(test) && SyncValueIsNegative(pAlarm->delta)) ||
                             (IsNegativeTest(test) && !SyncValueIsNegative(pAlarm->delta) &&
                              !SyncValueIsZero(pAlarm->delta));
        if (against)
            return BadMatch;
    }
    if (int rc =
            SyncInitTrigger(client, pTrigger, counter, RTCounter, origmask & XSyncCAAllTrigger))
        return rc;
    pAlarm->state = XSyncAlarmActive;
    return Success;
}

int FreeAlarm(void *addr, XID)
{
    auto *pAlarm = static_cast<SyncAlarm *>(addr);
    pAlarm->state = XSyncAlarmDestroyed;
    SyncSendAlarmNotifyEvents(pAlarm);
    // Each entry's resource unlinks the entry.
    while (pAlarm->pEventClients)
        FreeResource(pAlarm->pEventClients->delete_id, RT_NONE);
    SyncDeleteTriggerFromSyncObject(&pAlarm->trigger);
    free(pAlarm);
    return Success;
}

int FreeAlarmClient(void *value, XID id)
{
    auto *pAlarm = static_cast<SyncAlarm *>(value);
    for (SyncAlarmClientList **link = &pAlarm->pEventClients; *link; link = &(*link)->next) {
        SyncAlarmClientList *pCur = *link;
        if (pCur->delete_id == id) {
            *link = pCur->next;
            free(pCur);
            return Success;
        }
    }
    FatalError("alarm client not on event list");
}

// ---- awaits ---------------------------------------------------------------------------------

SyncAwaitUnion *SyncAwaitPrologue(ClientPtr client, int items)
{
    auto *pAwaitUnion =
        static_cast<SyncAwaitUnion *>(calloc(size_t(items) + 1, sizeof(SyncAwaitUnion)));
    if (!pAwaitUnion)
        return nullptr;
    pAwaitUnion->header.delete_id = FakeClientID(client->index);
    pAwaitUnion->header.client = client;
    pAwaitUnion->header.num_waitconditions = 0;
    // A failure frees the array through FreeAwait.
    if (!AddResource(pAwaitUnion->header.delete_id, RTAwait, pAwaitUnion))
        return nullptr;
    return pAwaitUnion;
}

void SyncAwaitEpilogue(ClientPtr client, int items, SyncAwaitUnion *pAwaitUnion)
{
    IgnoreClient(client);
    // Only comparisons and triggered fences can hold already: a transition
    // asked with the current value as the old one never does.
    SyncAwait *pAwait = AwaitConditions(pAwaitUnion);
    for (int i = 0; i < items; i++, pAwait++) {
        SyncTrigger *pTrigger = &pAwait->trigger;
        XSyncValue value = SyncValueFromParts(0, 0);
        if (IsCounter(pTrigger->pSync))
            value = reinterpret_cast<SyncCounter *>(pTrigger->pSync)->value;
        if (pTrigger->CheckTrigger(pTrigger, value)) {
            // Frees the await: nothing of it may be touched after this.
            pTrigger->TriggerFired(pTrigger);
            break;
        }
    }
}

void SyncAwaitTriggerFired(SyncTrigger *pTrigger)
{
    auto *pAwait = reinterpret_cast<SyncAwait *>(pTrigger);
    SyncAwaitHeader *pAwaitHeader = pAwait->pHeader;
    auto *pAwaitUnion = reinterpret_cast<SyncAwaitUnion *>(pAwaitHeader);
    const int numwaits = pAwaitHeader->num_waitconditions;

    // The conditions that report: those whose object goes, and those on a
    // counter whose distance past the test value reaches the threshold.
    auto **ppAwait = static_cast<SyncAwait **>(
        malloc(size_t(numwaits > 0 ? numwaits : 1) * sizeof(SyncAwait *)));
    int num_events = 0;
    if (ppAwait) {
        SyncAwait *a = AwaitConditions(pAwaitUnion);
        for (int i = 0; i < numwaits; i++, a++) {
            SyncObject *pSync = a->trigger.pSync;
            if (!pSync)
                continue;
            if (pSync->beingDestroyed) {
                ppAwait[num_events++] = a;
                continue;
            }
            if (pSync->type != SYNC_COUNTER)
                continue;
            auto *pCounter = reinterpret_cast<SyncCounter *>(pSync);
            XSyncValue diff;
            if (SyncValueSubtract(&diff, pCounter->value, a->trigger.test_value))
                continue;
            const bool positive = IsPositiveTest(a->trigger.test_type);
            if (positive ? SyncValueLessOrEqual(a->event_threshold, diff)
                         : SyncValueLessOrEqual(diff, a->event_threshold))
                ppAwait[num_events++] = a;
        }
    }

    ClientPtr client = pAwaitHeader->client;
    if (num_events && !client->clientGone) {
        auto *events = static_cast<xSyncCounterNotifyEvent *>(
            calloc(size_t(num_events), sizeof(xSyncCounterNotifyEvent)));
        if (events) {
            UpdateCurrentTime();
            for (int i = 0; i < num_events; i++) {
                SyncAwait *a = ppAwait[i];
                SyncObject *pSync = a->trigger.pSync;
                xSyncCounterNotifyEvent *pev = &events[i];
                pev->type = (BYTE)(SyncEventBase + XSyncCounterNotify);
                pev->kind = XSyncCounterNotify;
                pev->counter = pSync->id;
                pev->wait_value_hi = a->trigger.test_value.hi;
                pev->wait_value_lo = a->trigger.test_value.lo;
                if (pSync->type == SYNC_COUNTER) {
                    auto *pCounter = reinterpret_cast<SyncCounter *>(pSync);
                    pev->counter_value_hi = pCounter->value.hi;
                    pev->counter_value_lo = pCounter->value.lo;
                }
                pev->time = currentTime.milliseconds;
                pev->count = (CARD16)(num_events - i - 1);
                pev->destroyed = (BOOL)pSync->beingDestroyed;
            }
            WriteEventsToClient(client, num_events, reinterpret_cast<xEvent *>(events));
            free(events);
        }
    }
    free(ppAwait);
    AttendClient(client);
    // Takes every condition off its object and frees the slots.
    FreeResource(pAwaitHeader->delete_id, RT_NONE);
}

int FreeAwait(void *addr, XID)
{
    auto *pAwaitUnion = static_cast<SyncAwaitUnion *>(addr);
    // Every condition comes off, those on an object being destroyed too: an
    // object that is telling its triggers lets them be taken off, and
    // another condition of this await on that object must not be told
    // after its slot is freed.
    SyncAwait *pAwait = AwaitConditions(pAwaitUnion);
    for (int i = 0; i < pAwaitUnion->header.num_waitconditions; i++, pAwait++)
        SyncDeleteTriggerFromSyncObject(&pAwait->trigger);
    free(pAwaitUnion);
    return Success;
}

// ---- requests -------------------------------------------------------------------------------

int ProcSyncCreateAlarm(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xSyncCreateAlarmReq>(client);
    if (!stuff)
        return BadLength;
    if (int rc = RequireValue(client, LegalNewID(stuff->id, client), stuff->id, BadIDChoice))
        return rc;
    const Mask vmask = stuff->valueMask;
    if (client->req_len - bytes_to_int32(sizeof(xSyncCreateAlarmReq)) != AlarmValueWords(vmask))
        return BadLength;

    auto *pAlarm = static_cast<SyncAlarm *>(calloc(1, sizeof(SyncAlarm)));
    if (!pAlarm)
        return BadAlloc;
    // The default: no counter, absolute 0, positive comparison, delta 1.
    SyncTrigger *pTrigger = &pAlarm->trigger;
    pTrigger->pSync = nullptr;
    pTrigger->value_type = XSyncAbsolute;
    pTrigger->wait_value = SyncValueFromParts(0, 0);
    pTrigger->test_type = XSyncPositiveComparison;
    pTrigger->TriggerFired = SyncAlarmTriggerFired;
    pTrigger->CounterDestroyed = SyncAlarmCounterDestroyed;
    if (int rc = SyncInitTrigger(client, pTrigger, None, RTCounter, XSyncCAAllTrigger)) {
        free(pAlarm);
        return rc;
    }
    pAlarm->client = client;
    pAlarm->alarm_id = stuff->id;
    pAlarm->delta = SyncValueFromParts(0, 1);
    pAlarm->events = TRUE;
    pAlarm->state = XSyncAlarmInactive;
    pAlarm->pEventClients = nullptr;
    if (int rc = SyncChangeAlarmAttributes(client, pAlarm, vmask,
                                           reinterpret_cast<CARD32 *>(stuff + 1))) {
        DiscardAlarm(pAlarm);
        return rc;
    }
    // A failure frees the alarm through FreeAlarm.
    if (!AddResource(stuff->id, RTAlarm, pAlarm))
        return BadAlloc;

    if (!pTrigger->pSync)
        pAlarm->state = XSyncAlarmInactive;
    else
        FireAlarmIfTrue(pAlarm, false);
    return Success;
}

int ProcSyncChangeAlarm(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xSyncChangeAlarmReq>(client);
    if (!stuff)
        return BadLength;
    SyncAlarm *pAlarm;
    if (int rc = LookupAlarm(client, stuff->alarm, ACCESS_WRITE, &pAlarm))
        return rc;
    const Mask vmask = stuff->valueMask;
    if (client->req_len - bytes_to_int32(sizeof(xSyncChangeAlarmReq)) != AlarmValueWords(vmask))
        return BadLength;
    if (int rc =
            SyncChangeAlarmAttributes(client, pAlarm, vmask, reinterpret_cast<CARD32 *>(stuff + 1)))
        return rc;
    FireAlarmIfTrue(pAlarm, true);
    return Success;
}

int ProcSyncQueryAlarm(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xSyncQueryAlarmReq>(client);
    if (!stuff)
        return BadLength;
    SyncAlarm *pAlarm;
    if (int rc = LookupAlarm(client, stuff->alarm, ACCESS_READ, &pAlarm))
        return rc;
    SyncTrigger *pTrigger = &pAlarm->trigger;
    const bool sw = client->swapped;
    xSyncQueryAlarmReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = SwapIf16(sw, (CARD16)client->sequence);
    rep.length = SwapIf32(sw, bytes_to_int32(sizeof(xSyncQueryAlarmReply) - sizeof(xGenericReply)));
    rep.counter = SwapIf32(sw, pTrigger->pSync ? (CARD32)pTrigger->pSync->id : (CARD32)None);
    // A relative alarm reports the absolute value it computed.
    rep.value_type = SwapIf32(sw, XSyncAbsolute);
    rep.wait_value_hi = (INT32)SwapIf32(sw, (CARD32)pTrigger->test_value.hi);
    rep.wait_value_lo = SwapIf32(sw, pTrigger->test_value.lo);
    rep.test_type = SwapIf32(sw, pTrigger->test_type);
    rep.delta_hi = (INT32)SwapIf32(sw, (CARD32)pAlarm->delta.hi);
    rep.delta_lo = SwapIf32(sw, pAlarm->delta.lo);
    rep.events = (BOOL)pAlarm->events;
    rep.state = (CARD8)pAlarm->state;
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcSyncDestroyAlarm(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xSyncDestroyAlarmReq>(client);
    if (!stuff)
        return BadLength;
    SyncAlarm *pAlarm;
    if (int rc = LookupAlarm(client, stuff->alarm, ACCESS_DESTROY, &pAlarm))
        return rc;
    FreeResource(stuff->alarm, RT_NONE);
    return Success;
}

int ProcSyncAwait(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xSyncAwaitReq>(client);
    if (!stuff)
        return BadLength;
    const uint64_t body = ((uint64_t)client->req_len << 2) - sizeof(xSyncAwaitReq);
    if (body % sz_xSyncWaitCondition)
        return BadLength;
    const int items = int(body / sz_xSyncWaitCondition);
    if (int rc = RequireValue(client, items != 0, 0))
        return rc;

    SyncAwaitUnion *pAwaitUnion = SyncAwaitPrologue(client, items);
    if (!pAwaitUnion)
        return BadAlloc;
    auto *cond = reinterpret_cast<const xSyncWaitCondition *>(stuff + 1);
    SyncAwait *pAwait = AwaitConditions(pAwaitUnion);
    for (int i = 0; i < items; i++, cond++, pAwait++) {
        if (cond->counter == None) {
            // Takes the conditions set up so far off their counters.
            FreeResource(pAwaitUnion->header.delete_id, RT_NONE);
            client->errorValue = 0;
            return SyncErrorBase + XSyncBadCounter;
        }
        memset(&pAwait->trigger, 0, sizeof(SyncTrigger));
        pAwait->trigger.wait_value = SyncValueFromParts(cond->wait_value_hi, cond->wait_value_lo);
        pAwait->trigger.value_type = cond->value_type;
        pAwait->trigger.test_type = cond->test_type;
        if (int rc = SyncInitTrigger(client, &pAwait->trigger, cond->counter, RTCounter,
                                     XSyncCAAllTrigger)) {
            FreeResource(pAwaitUnion->header.delete_id, RT_NONE);
            return rc;
        }
        pAwait->event_threshold =
            SyncValueFromParts(cond->event_threshold_hi, cond->event_threshold_lo);
        pAwait->trigger.TriggerFired = SyncAwaitTriggerFired;
        pAwait->trigger.CounterDestroyed = SyncAwaitTriggerFired;
        pAwait->pHeader = &pAwaitUnion->header;
        pAwaitUnion->header.num_waitconditions++;
    }
    SyncAwaitEpilogue(client, items, pAwaitUnion);
    return Success;
}

int ProcSyncAwaitFence(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xSyncAwaitFenceReq>(client);
    if (!stuff)
        return BadLength;
    const uint64_t body = ((uint64_t)client->req_len << 2) - sizeof(xSyncAwaitFenceReq);
    const int items = int(body / sizeof(CARD32));
    if (int rc = RequireValue(client, items != 0, 0))
        return rc;

    SyncAwaitUnion *pAwaitUnion = SyncAwaitPrologue(client, items);
    if (!pAwaitUnion)
        return BadAlloc;
    auto *fence = reinterpret_cast<const CARD32 *>(stuff + 1);
    SyncAwait *pAwait = AwaitConditions(pAwaitUnion);
    for (int i = 0; i < items; i++, fence++, pAwait++) {
        if (*fence == None) {
            FreeResource(pAwaitUnion->header.delete_id, RT_NONE);
            client->errorValue = 0;
            return SyncErrorBase + XSyncBadFence;
        }
        // Absolute 0, test 0: on a fence the test is its triggered state.
        memset(&pAwait->trigger, 0, sizeof(SyncTrigger));
        if (int rc =
                SyncInitTrigger(client, &pAwait->trigger, *fence, RTFence, XSyncCAAllTrigger)) {
            FreeResource(pAwaitUnion->header.delete_id, RT_NONE);
            return rc;
        }
        pAwait->event_threshold = SyncValueFromParts(0, 0);
        pAwait->trigger.TriggerFired = SyncAwaitTriggerFired;
        pAwait->trigger.CounterDestroyed = SyncAwaitTriggerFired;
        pAwait->pHeader = &pAwaitUnion->header;
        pAwaitUnion->header.num_waitconditions++;
    }
    SyncAwaitEpilogue(client, items, pAwaitUnion);
    return client->noClientException;
}

// ---- byte-swapped forms -----------------------------------------------------------------------

int SProcSyncAwait(ClientPtr client)
{
    if (!RequestAtLeastSize<xSyncAwaitReq>(client))
        return BadLength;
    SwapWordsAfter(client, sizeof(xSyncAwaitReq));
    return ProcSyncAwait(client);
}

int SProcSyncAwaitFence(ClientPtr client)
{
    if (!RequestAtLeastSize<xSyncAwaitFenceReq>(client))
        return BadLength;
    SwapWordsAfter(client, sizeof(xSyncAwaitFenceReq));
    return ProcSyncAwaitFence(client);
}

// The alarm id, the mask and every value after them.
int SProcSyncCreateAlarm(ClientPtr client)
{
    if (!RequestAtLeastSize<xSyncCreateAlarmReq>(client))
        return BadLength;
    SwapWordsAfter(client, sz_xReq);
    return ProcSyncCreateAlarm(client);
}

int SProcSyncChangeAlarm(ClientPtr client)
{
    if (!RequestAtLeastSize<xSyncChangeAlarmReq>(client))
        return BadLength;
    SwapWordsAfter(client, sz_xReq);
    return ProcSyncChangeAlarm(client);
}

int SProcSyncQueryAlarm(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xSyncQueryAlarmReq>(client);
    if (!stuff)
        return BadLength;
    Swap32(stuff->alarm);
    return ProcSyncQueryAlarm(client);
}

int SProcSyncDestroyAlarm(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xSyncDestroyAlarmReq>(client);
    if (!stuff)
        return BadLength;
    Swap32(stuff->alarm);
    return ProcSyncDestroyAlarm(client);
}
