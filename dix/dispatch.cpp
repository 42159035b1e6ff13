// The dispatcher: the main loop of a generation, the smart scheduler that
// picks which ready client to serve, the error packet, the server grab, the
// input-pending test and the server's current time.
#include <cstdlib>
#include <cstring>

#include <X11/Xproto.h>

#include "dixstruct.h"
#include "extnsionst.h"
#include "input.h"
#include "opaque.h"
#include "os.h"
#include "xace.h"

std::atomic<CARD8> dispatchException{0};
std::atomic<Bool> isItTimeToYield{FALSE};

long SmartScheduleInterval = SMART_SCHEDULE_DEFAULT_INTERVAL;
long SmartScheduleMaxSlice = SMART_SCHEDULE_MAX_SLICE;
Bool SmartScheduleDisable = FALSE;
long SmartScheduleSlice = SMART_SCHEDULE_DEFAULT_INTERVAL;
std::atomic<long> SmartScheduleTime{0};
int SmartScheduleLatencyLimited = 0;
int SmartLastIndex[SMART_MAX_PRIORITY - SMART_MIN_PRIORITY + 1];
ClientPtr SmartLastClient = nullptr;

ClientPtr clients[MAXCLIENTS];
ClientPtr serverClient = nullptr;
int currentMaxClients = 0;
int nextFreeClientID = 1;
int nClients = 0;

TimeStamp currentTime;

int grabState = SERVER_GRAB_NONE;
ClientPtr grabClient = nullptr;
CARD32 grabWaiters[8];
CallbackListPtr ServerGrabCallback = nullptr;

// Input is pending while the two integers differ.
static int *checkForInput[2] = {nullptr, nullptr};

void SetInputCheck(int *c0, int *c1)
{
    checkForInput[0] = c0;
    checkForInput[1] = c1;
}

bool InputCheckPending(void)
{
    return checkForInput[0] && checkForInput[1] && *checkForInput[0] != *checkForInput[1];
}

// ---- server time ----------------------------------------------------------------------

static TimeStamp ClockNow(void)
{
    TimeStamp now = {currentTime.months, GetTimeInMillis()};
    // The 32-bit millisecond clock wrapped.
    if (now.milliseconds < currentTime.milliseconds)
        now.months++;
    return now;
}

void UpdateCurrentTime(void)
{
    TimeStamp now = ClockNow();
    if (InputCheckPending())
        ProcessInputEvents();
    if (CompareTimeStamps(now, currentTime) == LATER)
        currentTime = now;
}

void UpdateCurrentTimeIf(void)
{
    TimeStamp now = ClockNow();
    if (CompareTimeStamps(now, currentTime) == LATER)
        currentTime = now;
}

// ---- the smart scheduler --------------------------------------------------------------

static int PriorityIndex(int priority)
{
    if (priority < SMART_MIN_PRIORITY)
        priority = SMART_MIN_PRIORITY;
    if (priority > SMART_MAX_PRIORITY)
        priority = SMART_MAX_PRIORITY;
    return priority - SMART_MIN_PRIORITY;
}

int SmartScheduleClient(int *clientReady, int nready)
{
    long now = SmartScheduleTime;
    long idle = 2 * SmartScheduleSlice;
    ClientPtr pBest = nullptr;
    int best = clientReady[0];
    int bestPrio = -2147483647;
    int bestRobin = 0;

    for (int i = 0; i < nready; i++) {
        int index = clientReady[i];
        ClientPtr pClient = clients[index];
        if (!pClient)
            continue;
        // A client not considered for two slices is praised.
        if (now - pClient->smart_check_tick >= idle && pClient->smart_priority < 0)
            pClient->smart_priority++;
        pClient->smart_check_tick = (int)now;

        int prio = pClient->smart_priority;
        int robin = (pClient->index - SmartLastIndex[PriorityIndex(prio)]) & 0xff;
        if (!pBest || prio > bestPrio || (prio == bestPrio && robin > bestRobin)) {
            pBest = pClient;
            best = index;
            bestPrio = prio;
            bestRobin = robin;
        }
    }
    if (!pBest)
        return best;

    SmartLastIndex[PriorityIndex(bestPrio)] = pBest->index;
    if (SmartLastClient != pBest) {
        pBest->smart_start_tick = (int)now;
        SmartLastClient = pBest;
    }

    if (nready == 1 && SmartScheduleLatencyLimited == 0) {
        // A lone busy client earns longer slices after a second.
        if (now - pBest->smart_start_tick > 1000 && SmartScheduleSlice < SmartScheduleMaxSlice)
            SmartScheduleSlice += SmartScheduleInterval;
    } else {
        SmartScheduleSlice = SmartScheduleInterval;
    }
    return best;
}

void EnableLimitedSchedulingLatency(void)
{
    ++SmartScheduleLatencyLimited;
    SmartScheduleSlice = SmartScheduleInterval;
}

void DisableLimitedSchedulingLatency(void)
{
    if (SmartScheduleLatencyLimited > 0)
        --SmartScheduleLatencyLimited;
}

// ---- the main loop ----------------------------------------------------------------------

// Serves one client's turn: requests until its slice is used up, it has no
// complete request left, or a request fails.
static void ServeClient(ClientPtr client)
{
    const int index = client->index;
    const long start = SmartScheduleTime;

    isItTimeToYield = FALSE;
    while (!isItTimeToYield) {
        if (InputCheckPending())
            ProcessInputEvents();
        FlushIfCriticalOutputPending();

        if (!SmartScheduleDisable && SmartScheduleTime - start >= SmartScheduleSlice) {
            if (client->smart_priority > SMART_MIN_PRIORITY)
                client->smart_priority--;
            break;
        }

        UpdateCurrentTimeIf();
        int size = ReadRequestFromClient(client);
        if (size <= 0) {
            if (size < 0)
                CloseDownClient(client);
            break;
        }

        client->sequence++;
        client->majorOp = static_cast<const CARD8 *>(client->requestBuffer)[0];
        client->minorOp = 0;
        if (client->majorOp >= EXTENSION_BASE) {
            ExtensionEntry *ext = GetExtensionEntry(client->majorOp);
            if (ext && ext->MinorOpcode)
                client->minorOp = ext->MinorOpcode(client);
        }

        // An over-long request runs neither the access hooks (so no audit
        // begins or ends for it) nor its handler.
        int status;
        bool hooked = false;
        if ((unsigned long)size > maxBigRequestSize * 4) {
            status = BadLength;
        } else {
            hooked = true;
            status = XaceHookDispatch(client, client->majorOp);
            if (status == Success) {
                ProcFunctionPtr proc =
                    client->requestVector ? client->requestVector[client->majorOp] : nullptr;
                status = proc ? proc(client) : BadRequest;
            }
        }

        // The request closed its own client (KillClient): the record may be
        // gone, so it is not touched again.
        if (clients[index] != client || client->clientGone)
            break;
        if (hooked)
            XaceHookAuditEnd(client, status);

        if (client->noClientException) {
            CloseDownClient(client);
            break;
        }
        if (status != Success) {
            SendErrorToClient(client, client->majorOp, client->minorOp, client->errorValue, status);
            break;
        }
    }
}

void Dispatch(void)
{
    nextFreeClientID = 1;
    nClients = 0;

    // One entry per client slot, as many as the wait loop can ever return.
    int *clientReady = static_cast<int *>(calloc(MAXCLIENTS, sizeof(int)));
    if (!clientReady)
        return;

    SmartScheduleSlice = SmartScheduleInterval;
    while (!dispatchException) {
        if (InputCheckPending()) {
            ProcessInputEvents();
            FlushIfCriticalOutputPending();
        }

        int nready = WaitForSomething(clientReady);
        if (nready > 0 && !SmartScheduleDisable) {
            clientReady[0] = SmartScheduleClient(clientReady, nready);
            nready = 1;
        }

        while (!dispatchException && --nready >= 0) {
            ClientPtr client = clients[clientReady[nready]];
            if (!client)
                continue;
            // Nobody else is served between a grab's grant and the next pass.
            if (grabState == SERVER_GRAB_PENDING) {
                grabState = SERVER_GRAB_ACTIVE;
                break;
            }
            ServeClient(client);
            FlushAllOutput();
            if ((client = clients[clientReady[nready]]))
                client->smart_stop_tick = (int)SmartScheduleTime;
        }
        dispatchException &= (CARD8)~EXCEPTION_PRIORITY_CHANGE;
    }
    // The loop may end in the middle of serving (a request or the last
    // client leaving asked for it), with the scheduler tick still running;
    // it only runs while clients are served, not through the tear-down.
    SmartScheduleStopTimer();

    for (int i = 1; i < currentMaxClients; i++) {
        if (clients[i]) {
            clients[i]->closeDownMode = DestroyAll;
            CloseDownClient(clients[i]);
        }
    }

    free(clientReady);
    SmartScheduleLatencyLimited = 0;
    dispatchException &= (CARD8)~EXCEPTION_RESET;
    ResetOsBuffers();
}

// ---- errors and client exceptions ---------------------------------------------------------

void SendErrorToClient(ClientPtr client, unsigned int majorCode, unsigned int minorCode, XID resId,
                       int errorCode)
{
    if (!client || client == serverClient || client->clientGone)
        return;
    xError rep;
    memset(&rep, 0, sizeof(rep));
    rep.type = X_Error;
    rep.errorCode = (CARD8)errorCode;
    rep.majorCode = (CARD8)majorCode;
    rep.minorCode = (CARD16)minorCode;
    rep.resourceID = (CARD32)resId;
    WriteEventsToClient(client, 1, reinterpret_cast<xEvent *>(&rep));
}

void MarkClientException(ClientPtr client) { client->noClientException = -1; }

// ---- the server grab --------------------------------------------------------------------

static void CallServerGrabCallback(ClientPtr client, ServerGrabState state)
{
    if (ServerGrabCallback) {
        ServerGrabInfoRec info = {client, state};
        CallCallbacks(&ServerGrabCallback, &info);
    }
}

int ProcGrabServer(ClientPtr client)
{
    if (client->req_len != 1)
        return BadLength;
    if (grabState != SERVER_GRAB_NONE && client != grabClient) {
        // Read the request again once the grab ends; the client sees the same
        // sequence number as if it had run directly.
        ResetCurrentRequest(client);
        client->sequence--;
        grabWaiters[client->index / 32] |= 1u << (client->index % 32);
        IgnoreClient(client);
        return Success;
    }
    int rc = OnlyListenToOneClient(client);
    if (rc != Success)
        return rc;
    grabState = SERVER_GRAB_PENDING;
    grabClient = client;
    CallServerGrabCallback(client, SERVER_GRABBED);
    return Success;
}

void UngrabServer(ClientPtr client)
{
    grabState = SERVER_GRAB_NONE;
    ListenToAllClients();
    // Wake one waiter: the lowest index of the highest non-empty group.
    for (int word = 7; word >= 0; word--) {
        if (!grabWaiters[word])
            continue;
        int bit = 0;
        while (!(grabWaiters[word] & (1u << bit)))
            bit++;
        grabWaiters[word] &= ~(1u << bit);
        int index = word * 32 + bit;
        if (clients[index])
            AttendClient(clients[index]);
        break;
    }
    CallServerGrabCallback(client, SERVER_UNGRABBED);
}

int ProcUngrabServer(ClientPtr client)
{
    if (client->req_len != 1)
        return BadLength;
    UngrabServer(client);
    return Success;
}
