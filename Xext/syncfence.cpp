// SYNC's fence requests (CreateFence, TriggerFence, ResetFence, DestroyFence,
// QueryFence), the fence resource's delete function, the fence lookup that
// other extensions use, and fences made from descriptors.
#include <cstdlib>

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/syncproto.h>

#include "byteorder.h"
#include "dix.h"
#include "dixrequest.h"
#include "misync.h"
#include "pixmapstr.h"
#include "privates.h"
#include "resource.h"
#include "syncint.h"

RESTYPE RTFence = 0;

namespace {

// A fence with its privates and its header filled; null when memory runs out.
SyncFence *SyncAllocFence(ClientPtr client, XID id)
{
    SyncFence *pFence = dixAllocateObjectWithPrivates(SyncFence, PRIVATE_SYNC_FENCE);
    if (!pFence)
        return nullptr;
    pFence->sync.client = client;
    pFence->sync.pTriglist = nullptr;
    pFence->sync.id = id;
    pFence->sync.type = SYNC_FENCE;
    pFence->sync.beingDestroyed = FALSE;
    return pFence;
}

// A fence request that names one fence: its lookup error carries the id.
template <class Req>
int LookupFence(ClientPtr client, Req *stuff, Mask access, SyncFence **ppFence)
{
    return SyncVerifyFence(ppFence, stuff->fid, client, access);
}

}  // namespace

int SyncVerifyFence(SyncFence **ppFence, XID fid, ClientPtr client, Mask access)
{
    void *value = nullptr;
    int rc = dixLookupResourceByType(&value, fid, RTFence, client, access);
    *ppFence = static_cast<SyncFence *>(value);
    if (rc != Success)
        client->errorValue = fid;
    return rc;
}

int FreeFence(void *obj, XID)
{
    miSyncDestroyFence(static_cast<SyncFence *>(obj));
    return Success;
}

int SyncCreateFenceFromFD(ClientPtr client, DrawablePtr pDraw, XID id, int fd,
                          BOOL initially_triggered)
{
    SyncFence *pFence = SyncAllocFence(client, id);
    if (!pFence)
        return BadAlloc;
    int status = miSyncInitFenceFromFD(pDraw, pFence, fd, initially_triggered);
    if (status != Success) {
        dixFreeObjectWithPrivates(pFence, PRIVATE_SYNC_FENCE);
        return status;
    }
    if (!AddResource(id, RTFence, pFence))
        return BadAlloc;
    return Success;
}

int SyncFDFromFence(ClientPtr, DrawablePtr pDraw, SyncFence *pFence)
{
    return miSyncFDFromFence(pDraw, pFence);
}

// ---- requests ------------------------------------------------------------------------

int ProcSyncCreateFence(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xSyncCreateFenceReq>(client);
    if (!stuff)
        return BadLength;
    DrawablePtr pDraw;
    int rc = dixLookupDrawable(&pDraw, stuff->d, client, M_ANY, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    if (int rc2 = RequireValue(client, LegalNewID(stuff->fid, client), stuff->fid, BadIDChoice))
        return rc2;
    SyncFence *pFence = SyncAllocFence(client, stuff->fid);
    if (!pFence)
        return BadAlloc;
    miSyncInitFence(pDraw->pScreen, pFence, stuff->initially_triggered);
    // On failure the resource layer has destroyed the fence through FreeFence.
    if (!AddResource(stuff->fid, RTFence, pFence))
        return BadAlloc;
    return client->noClientException;
}

int ProcSyncTriggerFence(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xSyncTriggerFenceReq>(client);
    if (!stuff)
        return BadLength;
    SyncFence *pFence;
    if (int rc = LookupFence(client, stuff, ACCESS_WRITE, &pFence))
        return rc;
    miSyncTriggerFence(pFence);
    return client->noClientException;
}

int ProcSyncResetFence(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xSyncResetFenceReq>(client);
    if (!stuff)
        return BadLength;
    SyncFence *pFence;
    if (int rc = LookupFence(client, stuff, ACCESS_WRITE, &pFence))
        return rc;
    if (!pFence->funcs.CheckTriggered(pFence))
        return BadMatch;
    pFence->funcs.Reset(pFence);
    return client->noClientException;
}

int ProcSyncDestroyFence(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xSyncDestroyFenceReq>(client);
    if (!stuff)
        return BadLength;
    SyncFence *pFence;
    if (int rc = LookupFence(client, stuff, ACCESS_DESTROY, &pFence))
        return rc;
    FreeResource(stuff->fid, RT_NONE);
    return client->noClientException;
}

int ProcSyncQueryFence(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xSyncQueryFenceReq>(client);
    if (!stuff)
        return BadLength;
    SyncFence *pFence;
    if (int rc = LookupFence(client, stuff, ACCESS_READ, &pFence))
        return rc;
    xSyncQueryFenceReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.triggered = pFence->funcs.CheckTriggered(pFence) ? 1 : 0;
    if (client->swapped)
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
    WriteToClient(client, sizeof(rep), &rep);
    return client->noClientException;
}

// ---- byte-swapped forms ------------------------------------------------------------

int SProcSyncCreateFence(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xSyncCreateFenceReq>(client);
    if (!stuff)
        return BadLength;
    stuff->d = ByteSwap32(stuff->d);
    stuff->fid = ByteSwap32(stuff->fid);
    return ProcSyncCreateFence(client);
}

namespace {

// The four requests whose body is one fence id.
template <class Req>
int SProcSyncFenceId(ClientPtr client, int (*proc)(ClientPtr))
{
    auto *stuff = RequestSizeMatch<Req>(client);
    if (!stuff)
        return BadLength;
    stuff->fid = ByteSwap32(stuff->fid);
    return proc(client);
}

}  // namespace

int SProcSyncTriggerFence(ClientPtr client)
{
    return SProcSyncFenceId<xSyncTriggerFenceReq>(client, ProcSyncTriggerFence);
}

int SProcSyncResetFence(ClientPtr client)
{
    return SProcSyncFenceId<xSyncResetFenceReq>(client, ProcSyncResetFence);
}

int SProcSyncDestroyFence(ClientPtr client)
{
    return SProcSyncFenceId<xSyncDestroyFenceReq>(client, ProcSyncDestroyFence);
}

int SProcSyncQueryFence(ClientPtr client)
{
    return SProcSyncFenceId<xSyncQueryFenceReq>(client, ProcSyncQueryFence);
}
