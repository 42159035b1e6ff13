// The SYNC extension: registration with its resource types, events and
// errors, the dispatchers of its 20 requests (native and byte-swapped), the
// counter and client-priority requests, and the event swappers.
#include <cstdlib>
#include <iterator>

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/syncproto.h>

#include "byteorder.h"
#include "dix.h"
#include "dixrequest.h"
#include "extension.h"
#include "extinit.h"
#include "swapreq.h"
#include "misync.h"
#include "os.h"
#include "resource.h"
#include "scrnintstr.h"
#include "swaprep.h"
#include "syncint.h"

RESTYPE RTAlarm = 0;
RESTYPE RTAwait = 0;
RESTYPE RTAlarmClient = 0;
int SyncEventBase = 0;
int SyncErrorBase = 0;

namespace {

// Looks a counter up; its error (Counter for an id that names none) carries
// the id.
int LookupCounter(ClientPtr client, XID id, Mask access, SyncCounter **ppCounter)
{
    void *value = nullptr;
    int rc = dixLookupResourceByType(&value, id, RTCounter, client, access);
    *ppCounter = static_cast<SyncCounter *>(value);
    if (rc != Success)
        client->errorValue = id;
    return rc;
}

bool IsSystemCounter(const SyncCounter *pCounter) { return pCounter->sync.client == nullptr; }

// The client a SetPriority or GetPriority names: 0 is the requester.
int LookupPriorityClient(ClientPtr client, XID id, Mask access, ClientPtr *ppClient)
{
    if (id == None) {
        *ppClient = client;
        return Success;
    }
    return dixLookupClient(ppClient, id, client, access);
}

void SyncResetProc(ExtensionEntry *)
{
    // The next generation makes the counter type, and so the system
    // counters' list, again.
    RTCounter = 0;
}

}  // namespace

// ---- counter and priority requests ------------------------------------------------------

int ProcSyncInitialize(ClientPtr client)
{
    if (!RequestSizeMatch<xSyncInitializeReq>(client))
        return BadLength;
    // The answer does not depend on the version the client asks for.
    xSyncInitializeReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.majorVersion = SYNC_MAJOR_VERSION;
    rep.minorVersion = SYNC_MINOR_VERSION;
    if (client->swapped)
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcSyncCreateCounter(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xSyncCreateCounterReq>(client);
    if (!stuff)
        return BadLength;
    if (int rc = RequireValue(client, LegalNewID(stuff->cid, client), stuff->cid, BadIDChoice))
        return rc;
    XSyncValue initial = SyncValueFromParts(stuff->initial_value_hi, stuff->initial_value_lo);
    if (!SyncCreateCounter(client, stuff->cid, initial))
        return BadAlloc;
    return Success;
}

int ProcSyncSetCounter(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xSyncSetCounterReq>(client);
    if (!stuff)
        return BadLength;
    SyncCounter *pCounter;
    if (int rc = LookupCounter(client, stuff->cid, ACCESS_WRITE, &pCounter))
        return rc;
    if (int rc = RequireValue(client, !IsSystemCounter(pCounter), stuff->cid, BadAccess))
        return rc;
    SyncChangeCounter(pCounter, SyncValueFromParts(stuff->value_hi, stuff->value_lo));
    return Success;
}

int ProcSyncChangeCounter(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xSyncChangeCounterReq>(client);
    if (!stuff)
        return BadLength;
    SyncCounter *pCounter;
    if (int rc = LookupCounter(client, stuff->cid, ACCESS_WRITE, &pCounter))
        return rc;
    if (int rc = RequireValue(client, !IsSystemCounter(pCounter), stuff->cid, BadAccess))
        return rc;
    XSyncValue newvalue;
    Bool overflow = SyncValueAdd(&newvalue, pCounter->value,
                                 SyncValueFromParts(stuff->value_hi, stuff->value_lo));
    if (int rc = RequireValue(client, !overflow, (XID)(CARD32)stuff->value_hi))
        return rc;
    SyncChangeCounter(pCounter, newvalue);
    return Success;
}

int ProcSyncQueryCounter(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xSyncQueryCounterReq>(client);
    if (!stuff)
        return BadLength;
    SyncCounter *pCounter;
    if (int rc = LookupCounter(client, stuff->counter, ACCESS_READ, &pCounter))
        return rc;
    // A system counter's value is read now, without firing anything.
    if (IsSystemCounter(pCounter) && pCounter->pSysCounterInfo &&
        pCounter->pSysCounterInfo->QueryValue)
        pCounter->pSysCounterInfo->QueryValue(pCounter, &pCounter->value);
    xSyncQueryCounterReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.value_hi = pCounter->value.hi;
    rep.value_lo = pCounter->value.lo;
    if (client->swapped) {
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
        rep.value_hi = (INT32)ByteSwap32((CARD32)rep.value_hi);
        rep.value_lo = ByteSwap32(rep.value_lo);
    }
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcSyncDestroyCounter(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xSyncDestroyCounterReq>(client);
    if (!stuff)
        return BadLength;
    SyncCounter *pCounter;
    if (int rc = LookupCounter(client, stuff->counter, ACCESS_DESTROY, &pCounter))
        return rc;
    if (int rc = RequireValue(client, !IsSystemCounter(pCounter), stuff->counter, BadAccess))
        return rc;
    FreeResource(pCounter->sync.id, RT_NONE);
    return Success;
}

int ProcSyncSetPriority(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xSyncSetPriorityReq>(client);
    if (!stuff)
        return BadLength;
    ClientPtr priorityclient;
    if (int rc = LookupPriorityClient(client, stuff->id, ACCESS_SET_ATTR, &priorityclient))
        return rc;
    if (priorityclient->priority != stuff->priority) {
        priorityclient->priority = stuff->priority;
        // End this turn so that the ready clients are chosen again.
        isItTimeToYield = TRUE;
        dispatchException |= EXCEPTION_PRIORITY_CHANGE;
    }
    return Success;
}

int ProcSyncGetPriority(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xSyncGetPriorityReq>(client);
    if (!stuff)
        return BadLength;
    ClientPtr priorityclient;
    if (int rc = LookupPriorityClient(client, stuff->id, ACCESS_GET_ATTR, &priorityclient))
        return rc;
    xSyncGetPriorityReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.priority = priorityclient->priority;
    if (client->swapped) {
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
        rep.priority = (INT32)ByteSwap32((CARD32)rep.priority);
    }
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

// ---- byte-swapped forms of the counter and priority requests ------------------------------

// Each swapper checks the request's exact size, swaps its fields and calls
// the native handler.
namespace {

constexpr WireField kCreateCounterFields[] = {WIRE_FIELD(xSyncCreateCounterReq, cid),
                                              WIRE_FIELD(xSyncCreateCounterReq, initial_value_hi),
                                              WIRE_FIELD(xSyncCreateCounterReq, initial_value_lo)};
constexpr WireField kSetCounterFields[] = {WIRE_FIELD(xSyncSetCounterReq, cid),
                                           WIRE_FIELD(xSyncSetCounterReq, value_hi),
                                           WIRE_FIELD(xSyncSetCounterReq, value_lo)};
constexpr WireField kChangeCounterFields[] = {WIRE_FIELD(xSyncChangeCounterReq, cid),
                                              WIRE_FIELD(xSyncChangeCounterReq, value_hi),
                                              WIRE_FIELD(xSyncChangeCounterReq, value_lo)};
constexpr WireField kQueryCounterFields[] = {WIRE_FIELD(xSyncQueryCounterReq, counter)};
constexpr WireField kDestroyCounterFields[] = {WIRE_FIELD(xSyncDestroyCounterReq, counter)};
constexpr WireField kSetPriorityFields[] = {WIRE_FIELD(xSyncSetPriorityReq, id),
                                            WIRE_FIELD(xSyncSetPriorityReq, priority)};
constexpr WireField kGetPriorityFields[] = {WIRE_FIELD(xSyncGetPriorityReq, id)};

}  // namespace

int SProcSyncInitialize(ClientPtr client)
{
    return SwapFixed<xSyncInitializeReq>(client, {}, ProcSyncInitialize);
}

int SProcSyncCreateCounter(ClientPtr client)
{
    return SwapFixed<xSyncCreateCounterReq>(client, kCreateCounterFields, ProcSyncCreateCounter);
}

int SProcSyncSetCounter(ClientPtr client)
{
    return SwapFixed<xSyncSetCounterReq>(client, kSetCounterFields, ProcSyncSetCounter);
}

int SProcSyncChangeCounter(ClientPtr client)
{
    return SwapFixed<xSyncChangeCounterReq>(client, kChangeCounterFields, ProcSyncChangeCounter);
}

int SProcSyncQueryCounter(ClientPtr client)
{
    return SwapFixed<xSyncQueryCounterReq>(client, kQueryCounterFields, ProcSyncQueryCounter);
}

int SProcSyncDestroyCounter(ClientPtr client)
{
    return SwapFixed<xSyncDestroyCounterReq>(client, kDestroyCounterFields, ProcSyncDestroyCounter);
}

int SProcSyncSetPriority(ClientPtr client)
{
    return SwapFixed<xSyncSetPriorityReq>(client, kSetPriorityFields, ProcSyncSetPriority);
}

int SProcSyncGetPriority(ClientPtr client)
{
    return SwapFixed<xSyncGetPriorityReq>(client, kGetPriorityFields, ProcSyncGetPriority);
}

// ---- dispatch -------------------------------------------------------------------------

namespace {

struct SyncRequest {
    ProcFunctionPtr proc;
    ProcFunctionPtr sproc;
};

// By minor opcode.
constexpr SyncRequest syncRequests[] = {
    {ProcSyncInitialize, SProcSyncInitialize},
    {ProcSyncListSystemCounters, SProcSyncListSystemCounters},
    {ProcSyncCreateCounter, SProcSyncCreateCounter},
    {ProcSyncSetCounter, SProcSyncSetCounter},
    {ProcSyncChangeCounter, SProcSyncChangeCounter},
    {ProcSyncQueryCounter, SProcSyncQueryCounter},
    {ProcSyncDestroyCounter, SProcSyncDestroyCounter},
    {ProcSyncAwait, SProcSyncAwait},
    {ProcSyncCreateAlarm, SProcSyncCreateAlarm},
    {ProcSyncChangeAlarm, SProcSyncChangeAlarm},
    {ProcSyncQueryAlarm, SProcSyncQueryAlarm},
    {ProcSyncDestroyAlarm, SProcSyncDestroyAlarm},
    {ProcSyncSetPriority, SProcSyncSetPriority},
    {ProcSyncGetPriority, SProcSyncGetPriority},
    {ProcSyncCreateFence, SProcSyncCreateFence},
    {ProcSyncTriggerFence, SProcSyncTriggerFence},
    {ProcSyncResetFence, SProcSyncResetFence},
    {ProcSyncDestroyFence, SProcSyncDestroyFence},
    {ProcSyncQueryFence, SProcSyncQueryFence},
    {ProcSyncAwaitFence, SProcSyncAwaitFence},
};
static_assert(std::size(syncRequests) == X_SyncAwaitFence + 1);

}  // namespace

int ProcSyncDispatch(ClientPtr client)
{
    if (client->minorOp >= std::size(syncRequests))
        return BadRequest;
    return syncRequests[client->minorOp].proc(client);
}

int SProcSyncDispatch(ClientPtr client)
{
    if (client->minorOp >= std::size(syncRequests))
        return BadRequest;
    auto *req = static_cast<xReq *>(client->requestBuffer);
    req->length = ByteSwap16(req->length);
    return syncRequests[client->minorOp].sproc(client);
}

// ---- events ---------------------------------------------------------------------------

void SCounterNotifyEvent(xEvent *from, xEvent *to)
{
    auto *f = reinterpret_cast<xSyncCounterNotifyEvent *>(from);
    auto *t = reinterpret_cast<xSyncCounterNotifyEvent *>(to);
    t->type = f->type;
    t->kind = f->kind;
    t->sequenceNumber = ByteSwap16(f->sequenceNumber);
    t->counter = ByteSwap32(f->counter);
    t->wait_value_hi = (INT32)ByteSwap32((CARD32)f->wait_value_hi);
    t->wait_value_lo = ByteSwap32(f->wait_value_lo);
    t->counter_value_hi = (INT32)ByteSwap32((CARD32)f->counter_value_hi);
    t->counter_value_lo = ByteSwap32(f->counter_value_lo);
    t->time = ByteSwap32(f->time);
    t->count = ByteSwap16(f->count);
    t->destroyed = f->destroyed;
}

void SAlarmNotifyEvent(xEvent *from, xEvent *to)
{
    auto *f = reinterpret_cast<xSyncAlarmNotifyEvent *>(from);
    auto *t = reinterpret_cast<xSyncAlarmNotifyEvent *>(to);
    t->type = f->type;
    t->kind = f->kind;
    t->sequenceNumber = ByteSwap16(f->sequenceNumber);
    t->alarm = ByteSwap32(f->alarm);
    t->counter_value_hi = (INT32)ByteSwap32((CARD32)f->counter_value_hi);
    t->counter_value_lo = ByteSwap32(f->counter_value_lo);
    t->alarm_value_hi = (INT32)ByteSwap32((CARD32)f->alarm_value_hi);
    t->alarm_value_lo = ByteSwap32(f->alarm_value_lo);
    t->time = ByteSwap32(f->time);
    t->state = f->state;
}

// ---- registration ----------------------------------------------------------------------

void SyncExtensionInit(void)
{
    for (int s = 0; s < screenInfo.numScreens; s++)
        miSyncSetup(screenInfo.screens[s]);

    SyncEnsureCounterType();
    RTAlarm = CreateNewResourceType(FreeAlarm, "SyncAlarm");
    RTAwait = CreateNewResourceType(FreeAwait, "SyncAwait");
    if (RTAwait)
        RTAwait |= RC_NEVERRETAIN;
    RTFence = CreateNewResourceType(FreeFence, "SyncFence");
    RTAlarmClient = CreateNewResourceType(FreeAlarmClient, "SyncAlarmClient");
    if (RTAlarmClient)
        RTAlarmClient |= RC_NEVERRETAIN;

    ExtensionEntry *extEntry = nullptr;
    if (RTCounter && RTAwait && RTAlarm && RTAlarmClient)
        extEntry = AddExtension(SYNC_NAME, XSyncNumberEvents, XSyncNumberErrors, ProcSyncDispatch,
                                SProcSyncDispatch, SyncResetProc, StandardMinorOpcode);
    if (!extEntry) {
        ErrorF("Sync Extension %d.%d failed to Initialise\n", SYNC_MAJOR_VERSION,
               SYNC_MINOR_VERSION);
        return;
    }

    SyncEventBase = extEntry->eventBase;
    SyncErrorBase = extEntry->errorBase;
    EventSwapVector[SyncEventBase + XSyncCounterNotify] = SCounterNotifyEvent;
    EventSwapVector[SyncEventBase + XSyncAlarmNotify] = SAlarmNotifyEvent;
    SetResourceTypeErrorValue(RTCounter, SyncErrorBase + XSyncBadCounter);
    SetResourceTypeErrorValue(RTAlarm, SyncErrorBase + XSyncBadAlarm);
    if (RTFence)
        SetResourceTypeErrorValue(RTFence, SyncErrorBase + XSyncBadFence);

    SyncInitServerTime();
    SyncInitIdleTime();
}
