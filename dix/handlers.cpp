// Hooks into the main loop and into client events: callback lists, block
// and wakeup handlers, the work queue and client sleep. Each of them may be
// edited from inside its own running callbacks.
#include <cstdlib>

#include "dixstruct.h"
#include "scrnintstr.h"
#include "os.h"

// ---- callback lists ---------------------------------------------------------------------

struct CallbackRec {
    CallbackProcPtr proc;
    void *data;
    Bool deleted;  // removed while the list was running
    CallbackRec *next;
};

struct _CallbackList {
    int inCallback;     // nesting depth of running calls
    Bool deleted;       // the whole list was deleted while running
    int numDeleted;     // entries marked deleted
    CallbackRec *list;  // newest first
};

// Addresses of the list variables made this generation; a slot is null once
// its list was deleted.
static CallbackListPtr **listsToCleanup = nullptr;
static int numCallbackListsToCleanup = 0;

Bool CreateCallbackList(CallbackListPtr *pcbl)
{
    if (!pcbl)
        return FALSE;
    auto *cbl = static_cast<CallbackListPtr>(calloc(1, sizeof(_CallbackList)));
    if (!cbl)
        return FALSE;

    int slot = 0;
    while (slot < numCallbackListsToCleanup && listsToCleanup[slot])
        slot++;
    if (slot == numCallbackListsToCleanup) {
        listsToCleanup = static_cast<CallbackListPtr **>(XNFrealloc(
            listsToCleanup, sizeof(CallbackListPtr *) * (numCallbackListsToCleanup + 1)));
        numCallbackListsToCleanup++;
    }
    listsToCleanup[slot] = pcbl;
    *pcbl = cbl;
    return TRUE;
}

Bool AddCallback(CallbackListPtr *pcbl, CallbackProcPtr callback, void *data)
{
    if (!pcbl)
        return FALSE;
    if (!*pcbl && !CreateCallbackList(pcbl))
        return FALSE;
    auto *cbr = static_cast<CallbackRec *>(malloc(sizeof(CallbackRec)));
    if (!cbr)
        return FALSE;
    cbr->proc = callback;
    cbr->data = data;
    cbr->deleted = FALSE;
    cbr->next = (*pcbl)->list;
    (*pcbl)->list = cbr;
    return TRUE;
}

Bool DeleteCallback(CallbackListPtr *pcbl, CallbackProcPtr callback, void *data)
{
    if (!pcbl || !*pcbl)
        return FALSE;
    CallbackListPtr cbl = *pcbl;
    CallbackRec **prev = &cbl->list;
    for (CallbackRec *cbr = cbl->list; cbr; prev = &cbr->next, cbr = cbr->next) {
        // An entry already marked deleted is no longer registered.
        if (cbr->deleted || cbr->proc != callback || cbr->data != data)
            continue;
        if (cbl->inCallback) {
            cbr->deleted = TRUE;
            cbl->numDeleted++;
        } else {
            *prev = cbr->next;
            free(cbr);
        }
        return TRUE;
    }
    return FALSE;
}

void DeleteCallbackList(CallbackListPtr *pcbl)
{
    if (!pcbl || !*pcbl)
        return;
    CallbackListPtr cbl = *pcbl;
    if (cbl->inCallback) {
        cbl->deleted = TRUE;
        return;
    }
    for (int i = 0; i < numCallbackListsToCleanup; i++) {
        if (listsToCleanup[i] == pcbl) {
            listsToCleanup[i] = nullptr;
            break;
        }
    }
    CallbackRec *cbr = cbl->list;
    while (cbr) {
        CallbackRec *next = cbr->next;
        free(cbr);
        cbr = next;
    }
    free(cbl);
    *pcbl = nullptr;
}

void _CallCallbacks(CallbackListPtr *pcbl, void *callData)
{
    CallbackListPtr cbl = *pcbl;
    if (!cbl)
        return;
    cbl->inCallback++;
    // Entries are neither unlinked nor freed while the list runs, so the walk
    // stays valid; entries added meanwhile go in front and are not reached.
    for (CallbackRec *cbr = cbl->list; cbr; cbr = cbr->next)
        cbr->proc(pcbl, cbr->data, callData);
    if (--cbl->inCallback)
        return;

    if (cbl->deleted) {
        DeleteCallbackList(pcbl);
        return;
    }
    CallbackRec **prev = &cbl->list;
    while (cbl->numDeleted && *prev) {
        CallbackRec *cbr = *prev;
        if (cbr->deleted) {
            *prev = cbr->next;
            free(cbr);
            cbl->numDeleted--;
        } else {
            prev = &cbr->next;
        }
    }
}

void DeleteCallbackManager(void)
{
    for (int i = 0; i < numCallbackListsToCleanup; i++)
        if (listsToCleanup[i])
            DeleteCallbackList(listsToCleanup[i]);
    free(listsToCleanup);
    listsToCleanup = nullptr;
    numCallbackListsToCleanup = 0;
}

void InitCallbackManager(void) { DeleteCallbackManager(); }

// ---- block and wakeup handlers -------------------------------------------------------------

struct BlockHandlerRec {
    ServerBlockHandlerProcPtr BlockHandler;
    ServerWakeupHandlerProcPtr WakeupHandler;
    void *blockData;
    Bool deleted;
};

static BlockHandlerRec *handlers = nullptr;
static int numHandlers = 0;
static int sizeHandlers = 0;
static int inHandler = 0;
static Bool handlerDeleted = FALSE;

// Drops the entries removed while handlers were running; the rest keep
// their order. Only the outermost run compacts, so no walk loses its place.
static void DropDeletedHandlers(void)
{
    if (!handlerDeleted || inHandler != 1)
        return;
    int kept = 0;
    for (int i = 0; i < numHandlers; i++)
        if (!handlers[i].deleted)
            handlers[kept++] = handlers[i];
    numHandlers = kept;
    handlerDeleted = FALSE;
}

void BlockHandler(struct timeval **timeout, fd_set *readmask)
{
    ++inHandler;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr s = screenInfo.screens[i];
        if (s && s->BlockHandler)
            s->BlockHandler(s, timeout, readmask);
    }
    for (int i = 0; i < screenInfo.numGPUScreens; i++) {
        ScreenPtr s = screenInfo.gpuscreens[i];
        if (s && s->BlockHandler)
            s->BlockHandler(s, timeout, readmask);
    }
    // numHandlers is read on every step: entries registered meanwhile run too.
    for (int i = 0; i < numHandlers; i++)
        if (!handlers[i].deleted && handlers[i].BlockHandler)
            handlers[i].BlockHandler(handlers[i].blockData, timeout, readmask);
    DropDeletedHandlers();
    --inHandler;
}

void WakeupHandler(int result, fd_set *readmask)
{
    ++inHandler;
    for (int i = numHandlers - 1; i >= 0; i--)
        if (!handlers[i].deleted && handlers[i].WakeupHandler)
            handlers[i].WakeupHandler(handlers[i].blockData, result, readmask);
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr s = screenInfo.screens[i];
        if (s && s->WakeupHandler)
            s->WakeupHandler(s, result, readmask);
    }
    for (int i = 0; i < screenInfo.numGPUScreens; i++) {
        ScreenPtr s = screenInfo.gpuscreens[i];
        if (s && s->WakeupHandler)
            s->WakeupHandler(s, result, readmask);
    }
    DropDeletedHandlers();
    --inHandler;
}

Bool RegisterBlockAndWakeupHandlers(ServerBlockHandlerProcPtr blockHandler,
                                    ServerWakeupHandlerProcPtr wakeupHandler, void *blockData)
{
    if (numHandlers >= sizeHandlers) {
        auto *grown = static_cast<BlockHandlerRec *>(
            realloc(handlers, sizeof(BlockHandlerRec) * (sizeHandlers + 1)));
        if (!grown)
            return FALSE;
        handlers = grown;
        sizeHandlers++;
    }
    handlers[numHandlers++] = {blockHandler, wakeupHandler, blockData, FALSE};
    return TRUE;
}

void RemoveBlockAndWakeupHandlers(ServerBlockHandlerProcPtr blockHandler,
                                  ServerWakeupHandlerProcPtr wakeupHandler, void *blockData)
{
    for (int i = 0; i < numHandlers; i++) {
        BlockHandlerRec &h = handlers[i];
        if (h.deleted || h.BlockHandler != blockHandler || h.WakeupHandler != wakeupHandler ||
            h.blockData != blockData)
            continue;
        if (inHandler) {
            h.deleted = TRUE;
            handlerDeleted = TRUE;
        } else {
            for (int j = i; j < numHandlers - 1; j++)
                handlers[j] = handlers[j + 1];
            numHandlers--;
        }
        return;
    }
}

void InitBlockAndWakeupHandlers(void)
{
    free(handlers);
    handlers = nullptr;
    numHandlers = 0;
    sizeHandlers = 0;
    handlerDeleted = FALSE;
}

// ---- work queue ----------------------------------------------------------------------

struct WorkQueueRec {
    WorkQueueRec *next;
    WorkProcPtr function;
    ClientPtr client;
    void *closure;
    bool dead;  // already run as a zombie; removed by the running walk
};

static WorkQueueRec *workQueue = nullptr;
static WorkQueueRec **workQueueLast = &workQueue;
static int inWorkQueue = 0;

bool WorkQueuePending(void) { return workQueue != nullptr; }

Bool QueueWorkProc(WorkProcPtr function, ClientPtr client, void *closure)
{
    auto *q = static_cast<WorkQueueRec *>(malloc(sizeof(WorkQueueRec)));
    if (!q)
        return FALSE;
    q->next = nullptr;
    q->function = function;
    q->client = client;
    q->closure = closure;
    q->dead = false;
    *workQueueLast = q;
    workQueueLast = &q->next;
    return TRUE;
}

void ProcessWorkQueue(void)
{
    ++inWorkQueue;
    WorkQueueRec **p = &workQueue;
    while (WorkQueueRec *q = *p) {
        bool done = q->dead || q->function(q->client, q->closure);
        if (done || q->dead) {
            *p = q->next;
            if (workQueueLast == &q->next)
                workQueueLast = p;
            free(q);
        } else {
            p = &q->next;
        }
    }
    workQueueLast = p;
    --inWorkQueue;
}

void ProcessWorkQueueZombies(void)
{
    WorkQueueRec **p = &workQueue;
    while (WorkQueueRec *q = *p) {
        if (q->dead || !q->client || !q->client->clientGone) {
            p = &q->next;
            continue;
        }
        q->function(q->client, q->closure);
        if (inWorkQueue) {
            // A walk of the queue is under way and may hold a link into this
            // entry; it removes the entry when it reaches it.
            q->dead = true;
            p = &q->next;
        } else {
            *p = q->next;
            if (workQueueLast == &q->next)
                workQueueLast = p;
            free(q);
        }
    }
}

// ---- client sleep ----------------------------------------------------------------------

struct SleepQueueRec {
    SleepQueueRec *next;
    ClientPtr client;
    ClientSleepProcPtr function;
    void *closure;
};

static SleepQueueRec *sleepQueue = nullptr;

Bool ClientSleep(ClientPtr client, ClientSleepProcPtr function, void *closure)
{
    auto *q = static_cast<SleepQueueRec *>(malloc(sizeof(SleepQueueRec)));
    if (!q)
        return FALSE;
    q->client = client;
    q->function = function;
    q->closure = closure;
    IgnoreClient(client);
    q->next = sleepQueue;
    sleepQueue = q;
    return TRUE;
}

Bool ClientSignal(ClientPtr client)
{
    for (SleepQueueRec *q = sleepQueue; q; q = q->next)
        if (q->client == client)
            return QueueWorkProc(q->function, q->client, q->closure);
    return FALSE;
}

void ClientWakeup(ClientPtr client)
{
    for (SleepQueueRec **prev = &sleepQueue; *prev; prev = &(*prev)->next) {
        SleepQueueRec *q = *prev;
        if (q->client != client)
            continue;
        *prev = q->next;
        free(q);
        // A gone client is being closed down; it is not read again.
        if (!client->clientGone)
            AttendClient(client);
        return;
    }
}

Bool ClientIsAsleep(ClientPtr client)
{
    for (SleepQueueRec *q = sleepQueue; q; q = q->next)
        if (q->client == client)
            return TRUE;
    return FALSE;
}

void NoopDDA(void) {}
