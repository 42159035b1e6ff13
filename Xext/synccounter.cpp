// SYNC's object model: counters, the trigger tests, setting triggers up and
// moving them between objects, firing the triggers of an object that
// changed, the bracket computation that tells a system counter's owner
// which values somebody waits for, and freeing a counter.
#include <cstdlib>

#include "os.h"
#include "resource.h"
#include "syncint.h"
#include "syncsrv.h"

RESTYPE RTCounter = 0;
struct corvid_list SysCounterList = {&SysCounterList, &SysCounterList};

namespace {

// The trigger walks in progress, innermost first. While an object is being
// walked its trigger nodes are not freed: a removed trigger's node only
// loses its trigger, and the outermost walk of that object sweeps it.
struct TriggerWalk {
    SyncObject *pSync;
    bool objectGone;
    TriggerWalk *outer;
};
TriggerWalk *activeWalks = nullptr;

bool BeingWalked(const SyncObject *pSync)
{
    for (TriggerWalk *w = activeWalks; w; w = w->outer)
        if (w->pSync == pSync && !w->objectGone)
            return true;
    return false;
}

// Frees the nodes that lost their trigger during a walk.
void SweepTriggerList(SyncObject *pSync)
{
    SyncTriggerList **link = &pSync->pTriglist;
    while (SyncTriggerList *node = *link) {
        if (node->pTrigger) {
            link = &node->next;
            continue;
        }
        *link = node->next;
        free(node);
    }
}

int warningsPrinted = 0;

bool IsSystemCounter(const SyncObject *pSync)
{
    return pSync && pSync->type == SYNC_COUNTER && !pSync->client;
}

// The counter a trigger tests, or null (no object, or a fence: the test
// has already said why it fails).
SyncCounter *TriggerCounter(SyncTrigger *pTrigger)
{
    return reinterpret_cast<SyncCounter *>(pTrigger->pSync);
}

const char kCounterOnlyWarning[] = "Warning: Non-counter XSync object using Counter-only\n"
                                   "         comparison.  Result will never be true.\n";

}  // namespace

// ---- walks ----------------------------------------------------------------------------

Bool SyncFireTriggers(SyncObject *pSync, XSyncValue oldval)
{
    TriggerWalk walk{pSync, false, activeWalks};
    activeWalks = &walk;
    for (SyncTriggerList *node = pSync->pTriglist; node;) {
        SyncTrigger *pTrigger = node->pTrigger;
        if (pTrigger && pTrigger->CheckTrigger(pTrigger, oldval)) {
            pTrigger->TriggerFired(pTrigger);
            if (walk.objectGone)
                break;
        }
        node = node->next;
    }
    activeWalks = walk.outer;
    if (walk.objectGone)
        return FALSE;
    if (!BeingWalked(pSync))
        SweepTriggerList(pSync);
    return TRUE;
}

void SyncDestroyTriggers(SyncObject *pSync)
{
    // Walks over the object stop where they are; this last one tells each
    // trigger, whose container may take other triggers off meanwhile.
    for (TriggerWalk *w = activeWalks; w; w = w->outer)
        if (w->pSync == pSync)
            w->objectGone = true;
    TriggerWalk walk{pSync, false, activeWalks};
    activeWalks = &walk;
    for (SyncTriggerList *node = pSync->pTriglist; node; node = node->next) {
        if (SyncTrigger *pTrigger = node->pTrigger) {
            node->pTrigger = nullptr;
            pTrigger->CounterDestroyed(pTrigger);
        }
    }
    activeWalks = walk.outer;
    SyncTriggerList *node = pSync->pTriglist;
    pSync->pTriglist = nullptr;
    while (node) {
        SyncTriggerList *next = node->next;
        free(node);
        node = next;
    }
}

// ---- tests ----------------------------------------------------------------------------

Bool SyncCheckWarnIsCounter(const SyncObject *pSync, const char *warning)
{
    if (!pSync || pSync->type == SYNC_COUNTER)
        return TRUE;
    if (warningsPrinted < 5) {
        warningsPrinted++;
        ErrorF("%s", warning);
        ErrorF("         Counter type: %d\n", pSync->type);
    }
    return FALSE;
}

Bool SyncCheckTriggerPositiveTransition(SyncTrigger *pTrigger, XSyncValue oldval)
{
    if (!SyncCheckWarnIsCounter(pTrigger->pSync, kCounterOnlyWarning))
        return FALSE;
    SyncCounter *pCounter = TriggerCounter(pTrigger);
    return !pCounter || (SyncValueLess(oldval, pTrigger->test_value) &&
                         SyncValueLessOrEqual(pTrigger->test_value, pCounter->value));
}

Bool SyncCheckTriggerNegativeTransition(SyncTrigger *pTrigger, XSyncValue oldval)
{
    if (!SyncCheckWarnIsCounter(pTrigger->pSync, kCounterOnlyWarning))
        return FALSE;
    SyncCounter *pCounter = TriggerCounter(pTrigger);
    return !pCounter || (SyncValueLess(pTrigger->test_value, oldval) &&
                         SyncValueLessOrEqual(pCounter->value, pTrigger->test_value));
}

Bool SyncCheckTriggerPositiveComparison(SyncTrigger *pTrigger, XSyncValue)
{
    if (!SyncCheckWarnIsCounter(pTrigger->pSync, kCounterOnlyWarning))
        return FALSE;
    SyncCounter *pCounter = TriggerCounter(pTrigger);
    return !pCounter || SyncValueLessOrEqual(pTrigger->test_value, pCounter->value);
}

Bool SyncCheckTriggerNegativeComparison(SyncTrigger *pTrigger, XSyncValue)
{
    if (!SyncCheckWarnIsCounter(pTrigger->pSync, kCounterOnlyWarning))
        return FALSE;
    SyncCounter *pCounter = TriggerCounter(pTrigger);
    return !pCounter || SyncValueLessOrEqual(pCounter->value, pTrigger->test_value);
}

Bool SyncCheckTriggerFence(SyncTrigger *pTrigger, XSyncValue)
{
    auto *pFence = reinterpret_cast<SyncFence *>(pTrigger->pSync);
    return !pFence || pFence->funcs.CheckTriggered(pFence);
}

// ---- trigger lists ----------------------------------------------------------------------

int SyncAddTriggerToSyncObject(SyncTrigger *pTrigger)
{
    SyncObject *pSync = pTrigger->pSync;
    if (!pSync)
        return Success;
    for (SyncTriggerList *node = pSync->pTriglist; node; node = node->next)
        if (node->pTrigger == pTrigger)
            return Success;
    auto *node = static_cast<SyncTriggerList *>(malloc(sizeof(SyncTriggerList)));
    if (!node)
        return BadAlloc;
    node->pTrigger = pTrigger;
    node->next = pSync->pTriglist;
    pSync->pTriglist = node;
    if (IsSystemCounter(pSync))
        SyncComputeBracketValues(reinterpret_cast<SyncCounter *>(pSync));
    else if (pSync->type == SYNC_FENCE) {
        auto *pFence = reinterpret_cast<SyncFence *>(pSync);
        pFence->funcs.AddTrigger(pTrigger);
    }
    return Success;
}

void SyncDeleteTriggerFromSyncObject(SyncTrigger *pTrigger)
{
    SyncObject *pSync = pTrigger->pSync;
    if (!pSync)
        return;
    bool walked = BeingWalked(pSync);
    for (SyncTriggerList **link = &pSync->pTriglist; *link; link = &(*link)->next) {
        SyncTriggerList *node = *link;
        if (node->pTrigger != pTrigger)
            continue;
        if (walked) {
            node->pTrigger = nullptr;
        } else {
            *link = node->next;
            free(node);
        }
        break;
    }
    if (IsSystemCounter(pSync))
        SyncComputeBracketValues(reinterpret_cast<SyncCounter *>(pSync));
    else if (pSync->type == SYNC_FENCE) {
        auto *pFence = reinterpret_cast<SyncFence *>(pSync);
        pFence->funcs.DeleteTrigger(pTrigger);
    }
}

int SyncInitTrigger(ClientPtr client, SyncTrigger *pTrigger, XID syncObject, RESTYPE resType,
                    Mask changes)
{
    SyncObject *pSync = pTrigger->pSync;
    bool newObject = false;

    if (changes & XSyncCACounter) {
        SyncObject *found = nullptr;
        if (syncObject != None) {
            void *value = nullptr;
            int rc = dixLookupResourceByType(&value, syncObject, resType, client, ACCESS_READ);
            if (rc != Success) {
                client->errorValue = syncObject;
                return rc;
            }
            found = static_cast<SyncObject *>(value);
        }
        if (found != pTrigger->pSync) {
            pSync = found;
            newObject = true;
        }
    }

    SyncCounter *pCounter = nullptr;
    if (pSync && pSync->type == SYNC_COUNTER) {
        pCounter = reinterpret_cast<SyncCounter *>(pSync);
        if (IsSystemCounter(pSync) && pCounter->pSysCounterInfo &&
            pCounter->pSysCounterInfo->QueryValue)
            pCounter->pSysCounterInfo->QueryValue(pCounter, &pCounter->value);
    }

    if (changes & XSyncCAValueType) {
        if (int rc = RequireValue(client,
                                  pTrigger->value_type == XSyncAbsolute ||
                                      pTrigger->value_type == XSyncRelative,
                                  pTrigger->value_type))
            return rc;
    }

    if (changes & XSyncCATestType) {
        if (pSync && pSync->type == SYNC_FENCE) {
            pTrigger->CheckTrigger = SyncCheckTriggerFence;
        } else {
            switch (pTrigger->test_type) {
            case XSyncPositiveTransition:
                pTrigger->CheckTrigger = SyncCheckTriggerPositiveTransition;
                break;
            case XSyncNegativeTransition:
                pTrigger->CheckTrigger = SyncCheckTriggerNegativeTransition;
                break;
            case XSyncPositiveComparison:
                pTrigger->CheckTrigger = SyncCheckTriggerPositiveComparison;
                break;
            case XSyncNegativeComparison:
                pTrigger->CheckTrigger = SyncCheckTriggerNegativeComparison;
                break;
            default:
                client->errorValue = pTrigger->test_type;
                return BadValue;
            }
        }
    }

    if (changes & (XSyncCAValueType | XSyncCAValue)) {
        if (pTrigger->value_type == XSyncAbsolute) {
            pTrigger->test_value = pTrigger->wait_value;
        } else {
            if (!pCounter)
                return BadMatch;
            Bool overflow =
                SyncValueAdd(&pTrigger->test_value, pCounter->value, pTrigger->wait_value);
            if (int rc = RequireValue(client, !overflow, (XID)pTrigger->wait_value.hi))
                return rc;
        }
    }

    if (newObject) {
        SyncDeleteTriggerFromSyncObject(pTrigger);
        pTrigger->pSync = pSync;
        if (pSync)
            return SyncAddTriggerToSyncObject(pTrigger);
    } else if (IsSystemCounter(pSync)) {
        SyncComputeBracketValues(pCounter);
    }
    return Success;
}

// ---- counters ---------------------------------------------------------------------------

Bool SyncEnsureCounterType(void)
{
    // Resource types last one generation. The extension's reset forgets
    // the type, but devices make idle counters whether or not the extension
    // was set up in this generation, so the generation is checked too.
    static unsigned long counterGeneration = 0;
    if (RTCounter && counterGeneration == serverGeneration)
        return TRUE;
    counterGeneration = serverGeneration;
    RTCounter = CreateNewResourceType(FreeCounter, "SyncCounter");
    corvid_list_init(&SysCounterList);
    return RTCounter != 0;
}

SyncCounter *SyncCreateCounter(ClientPtr client, XSyncCounter id, XSyncValue initialvalue)
{
    auto *pCounter = static_cast<SyncCounter *>(malloc(sizeof(SyncCounter)));
    if (!pCounter)
        return nullptr;
    pCounter->sync.client = client;
    pCounter->sync.pTriglist = nullptr;
    pCounter->sync.id = id;
    pCounter->sync.type = SYNC_COUNTER;
    pCounter->sync.beingDestroyed = FALSE;
    pCounter->value = initialvalue;
    pCounter->pSysCounterInfo = nullptr;
    // On failure the resource layer has freed the counter through FreeCounter.
    if (!AddResource(id, RTCounter, pCounter))
        return nullptr;
    return pCounter;
}

void SyncChangeCounter(SyncCounter *pCounter, XSyncValue newval)
{
    XSyncValue oldval = pCounter->value;
    pCounter->value = newval;
    // A fired trigger may have destroyed the counter.
    if (SyncFireTriggers(&pCounter->sync, oldval) && IsSystemCounter(&pCounter->sync))
        SyncComputeBracketValues(pCounter);
}

void SyncComputeBracketValues(SyncCounter *pCounter)
{
    if (!pCounter)
        return;
    SysCounterInfo *psci = pCounter->pSysCounterInfo;
    if (!psci || psci->counterType == XSyncCounterNeverChanges)
        return;

    psci->bracket_greater = SyncMaxValue();
    psci->bracket_less = SyncMinValue();
    bool newGreater = false, newLess = false;
    const XSyncValue v = pCounter->value;
    auto raise = [&](XSyncValue t) {
        if (SyncValueLess(t, psci->bracket_greater)) {
            psci->bracket_greater = t;
            newGreater = true;
            return true;
        }
        return false;
    };
    auto lower = [&](XSyncValue t) {
        if (SyncValueLess(psci->bracket_less, t)) {
            psci->bracket_less = t;
            newLess = true;
            return true;
        }
        return false;
    };

    for (SyncTriggerList *node = pCounter->sync.pTriglist; node; node = node->next) {
        SyncTrigger *pTrigger = node->pTrigger;
        if (!pTrigger)
            continue;
        const XSyncValue t = pTrigger->test_value;
        // Each test is skipped on the counter type on which it can never
        // become true; otherwise the first choice, else the second.
        switch (pTrigger->test_type) {
        case XSyncPositiveTransition:
            if (psci->counterType == XSyncCounterNeverIncreases)
                break;
            if (SyncValueLessOrEqual(v, t) && SyncValueLess(t, psci->bracket_greater))
                raise(t);
            else if (SyncValueLess(t, v))
                lower(t);
            break;
        case XSyncNegativeTransition:
            if (psci->counterType == XSyncCounterNeverDecreases)
                break;
            if (SyncValueLessOrEqual(t, v) && SyncValueLess(psci->bracket_less, t))
                lower(t);
            else if (SyncValueLess(v, t))
                raise(t);
            break;
        case XSyncPositiveComparison:
            if (psci->counterType == XSyncCounterNeverIncreases)
                break;
            if (SyncValueLess(v, t) && SyncValueLess(t, psci->bracket_greater))
                raise(t);
            else if (SyncValueLess(t, v))
                lower(t);
            break;
        case XSyncNegativeComparison:
            if (psci->counterType == XSyncCounterNeverDecreases)
                break;
            if (SyncValueLess(t, v) && SyncValueLess(psci->bracket_less, t))
                lower(t);
            else if (SyncValueLess(v, t))
                raise(t);
            break;
        default:
            break;
        }
    }

    if (psci->BracketValues)
        psci->BracketValues(pCounter, newLess ? &psci->bracket_less : nullptr,
                            newGreater ? &psci->bracket_greater : nullptr);
}

int FreeCounter(void *counter, XID)
{
    auto *pCounter = static_cast<SyncCounter *>(counter);
    pCounter->sync.beingDestroyed = TRUE;
    SyncDestroyTriggers(&pCounter->sync);
    if (SysCounterInfo *psci = pCounter->pSysCounterInfo) {
        corvid_list_del(&psci->entry);
        free(psci->name);
        free(psci->private_);
        free(psci);
    }
    free(pCounter);
    return Success;
}
