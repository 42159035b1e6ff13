// RECORD: contexts that capture the protocol other clients exchange with
// the server (requests, replies, events, errors, device events, client start
// and death) and send it to a recording client as a stream of
// RecordEnableContext replies.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <X11/Xproto.h>
#include <X11/extensions/recordproto.h>

#include "byteorder.h"
#include "callback.h"
#include "dixevents.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "eventconvert.h"
#include "extension.h"
#include "extinit.h"
#include "input.h"
#include "inputstr.h"
#include "opaque.h"
#include "os.h"
#include "privates.h"
#include "recordint.h"
#include "resource.h"
#include "scrnintstr.h"
#include "swaprep.h"

namespace {

RESTYPE RTContext;
int RecordErrorBase;
DevPrivateKeyRec RecordClientPrivateKeyRec;

// Every context, the enabled ones first.
RecordContextPtr *ppAllContexts;
int numContexts;
int numEnabledContexts;
// Groups whose hooks are installed; the callbacks exist while it is not 0.
int numEnabledRCAPs;
// Nesting of stream writes: replies written then are the stream itself.
int recordFlushDepth;
// Recorded clients not read while a recording client's output is backed up.
bool throttled[MAXCLIENTS];
int numThrottled;

// A failed check ends the request: the status, with errorValue set.
int RequireValue(ClientPtr client, bool ok, XID value, int status = BadValue)
{
    if (ok)
        return Success;
    client->errorValue = value;
    return status;
}

RecordClientPrivatePtr RecordClientPrivate(ClientPtr client)
{
    return static_cast<RecordClientPrivatePtr>(
        dixLookupPrivate(&client->devPrivates, &RecordClientPrivateKeyRec));
}

bool IsEnabled(RecordContextPtr ctx) { return ctx->pRecordingClient != nullptr; }

int ContextIndex(RecordContextPtr ctx)
{
    for (int i = 0; i < numContexts; i++)
        if (ppAllContexts[i] == ctx)
            return i;
    return -1;
}

// The group of the context holding the specifier, and its position there.
RecordClientsAndProtocolPtr FindClientOnContext(RecordContextPtr ctx, XID spec, int *position)
{
    for (RecordClientsAndProtocolPtr r = ctx->pListOfRCAP; r; r = r->pNextRCAP)
        for (int i = 0; i < r->numClients; i++)
            if (r->pClientIDs[i] == spec) {
                if (position)
                    *position = i;
                return r;
            }
    return nullptr;
}

// ---- flow control ------------------------------------------------------------------------

void AttendThrottledClients()
{
    for (int i = 1; i < MAXCLIENTS && numThrottled; i++) {
        if (!throttled[i])
            continue;
        throttled[i] = false;
        numThrottled--;
        if (clients[i] && !clients[i]->clientGone)
            AttendClient(clients[i]);
    }
}

void RecordOutputDrained(CallbackListPtr *, void *, void *) { AttendThrottledClients(); }

// A recorded client is not read while the recording client of the stream
// its protocol fills cannot take more: the stream's memory stays bounded.
void ThrottleIfBacklogged(RecordContextPtr ctx, ClientPtr client)
{
    if (!client || client == serverClient || client->clientGone || throttled[client->index] ||
        !ClientOutputBound(ctx->pRecordingClient))
        return;
    if (!numThrottled && !AddCallback(&OutputDrainedCallback, RecordOutputDrained, nullptr))
        return;
    throttled[client->index] = true;
    numThrottled++;
    IgnoreClient(client);
}

// ---- the recorded stream -----------------------------------------------------------------

void RecordFlushReplyBuffer(RecordContextPtr ctx, const void *data1, int len1, const void *data2,
                            int len2)
{
    ClientPtr rc = ctx->pRecordingClient;
    if (!rc || rc->clientGone || ctx->inFlush)
        return;
    ++ctx->inFlush;
    ++recordFlushDepth;
    if (ctx->numBufBytes)
        WriteToClient(rc, ctx->numBufBytes, ctx->replyBuffer);
    ctx->numBufBytes = 0;
    if (len1 > 0)
        WriteToClient(rc, len1, data1);
    if (len2 > 0)
        WriteToClient(rc, len2, data2);
    --recordFlushDepth;
    --ctx->inFlush;
}

// Records one protocol element of client (null for device events and the
// start and end of data): datalen bytes of data whose last padlen are
// padding (written as zeros). futurelen >= 0 starts an element and
// announces that many bytes still to come in continuations; -1 continues
// the previous element.
void RecordAProtocolElement(RecordContextPtr ctx, ClientPtr client, int category, const void *data,
                            int datalen, int padlen, int futurelen)
{
    ClientPtr rc = ctx->pRecordingClient;
    if (!rc)
        return;
    CARD32 elemHeaderData[2];
    int numElemHeaders = 0;
    const bool recordingSwapped = rc->swapped;

    if (futurelen >= 0) {
        if (ctx->pBufClient != client || ctx->bufCategory != category) {
            RecordFlushReplyBuffer(ctx, nullptr, 0, nullptr, 0);
            // What could not be written (the recording client is gone) is
            // dropped: it belongs to another stream reply.
            ctx->numBufBytes = 0;
            ctx->pBufClient = client;
            ctx->bufCategory = (CARD8)category;
        }
        bool startedBuffer = false;
        xRecordEnableContextReply *hdr =
            reinterpret_cast<xRecordEnableContextReply *>(ctx->replyBuffer);
        if (!ctx->numBufBytes) {
            startedBuffer = true;
            memset(hdr, 0, sizeof(*hdr));
            hdr->type = X_Reply;
            hdr->category = (CARD8)category;
            hdr->sequenceNumber = (CARD16)rc->sequence;
            hdr->length = 0;
            hdr->elementHeader = ctx->elemHeaders;
            if (client) {
                hdr->clientSwapped = client->swapped != rc->swapped;
                hdr->idBase = client->clientAsMask;
                hdr->recordedSequenceNumber = client->sequence;
            } else {
                hdr->clientSwapped = category != XRecordFromServer && rc->swapped;
                hdr->idBase = 0;
                hdr->recordedSequenceNumber = 0;
            }
            hdr->serverTime = GetTimeInMillis();
            if (recordingSwapped) {
                hdr->sequenceNumber = ByteSwap16(hdr->sequenceNumber);
                hdr->idBase = ByteSwap32(hdr->idBase);
                hdr->serverTime = ByteSwap32(hdr->serverTime);
                hdr->recordedSequenceNumber = ByteSwap32(hdr->recordedSequenceNumber);
            }
            ctx->numBufBytes = sizeof(xRecordEnableContextReply);
        }
        if (((ctx->elemHeaders & XRecordFromClientTime) && category == XRecordFromClient) ||
            ((ctx->elemHeaders & XRecordFromServerTime) && category == XRecordFromServer)) {
            // The header's time is already in the recording client's order.
            elemHeaderData[numElemHeaders++] =
                startedBuffer ? hdr->serverTime
                              : SwapIf32(recordingSwapped, (CARD32)GetTimeInMillis());
        }
        if ((ctx->elemHeaders & XRecordFromClientSequence) &&
            (category == XRecordFromClient || category == XRecordClientDied)) {
            elemHeaderData[numElemHeaders++] =
                SwapIf32(recordingSwapped, client ? (CARD32)client->sequence : 0u);
        }
        uint64_t words =
            (uint64_t)numElemHeaders + ((uint64_t)datalen + 3) / 4 + ((uint64_t)futurelen + 3) / 4;
        CARD32 length = SwapIf32(recordingSwapped, hdr->length);
        length = (CARD32)(length + words);
        hdr->length = SwapIf32(recordingSwapped, length);
    } else if (!ctx->numBufBytes) {
        // The element this continues went out directly: so does the rest, so
        // that the buffer never holds data without the header it belongs to.
        const int dataBytes = datalen - padlen;
        RecordFlushReplyBuffer(ctx, nullptr, 0, data, dataBytes);
        return;
    }

    const int headerBytes = numElemHeaders * 4;
    const int dataBytes = datalen - padlen;
    const int paddedBytes = (datalen + 3) & ~3;
    if (ctx->numBufBytes + headerBytes + paddedBytes <= REPLY_BUF_SIZE) {
        CARD8 *p = ctx->replyBuffer + ctx->numBufBytes;
        if (headerBytes)
            memcpy(p, elemHeaderData, headerBytes);
        if (dataBytes > 0)
            memcpy(p + headerBytes, data, dataBytes);
        memset(p + headerBytes + (dataBytes > 0 ? dataBytes : 0), 0,
               paddedBytes - (dataBytes > 0 ? dataBytes : 0));
        ctx->numBufBytes += headerBytes + paddedBytes;
    } else {
        RecordFlushReplyBuffer(ctx, elemHeaderData, headerBytes, data, dataBytes);
    }
    if (futurelen >= 0)
        ThrottleIfBacklogged(ctx, client);
}

void RecordFlushAllContexts(CallbackListPtr *, void *, void *)
{
    for (int i = 0; i < numEnabledContexts; i++)
        if (ppAllContexts[i]->numBufBytes)
            RecordFlushReplyBuffer(ppAllContexts[i], nullptr, 0, nullptr, 0);
}

// ---- interception ----------------------------------------------------------------------------

// The first minor-op range holding major whose minor set holds minor.
bool MinorOpWanted(RecordMinorOpPtr info, int major, int minor)
{
    if (!info)
        return false;
    for (int i = 1; i <= info[0].count; i++)
        if (major >= info[i].major.first && major <= info[i].major.last)
            return RecordIsMemberOfSet(info[i].major.pMinOpSet, minor) != 0;
    return false;
}

// Whether a request or reply of this opcode is wanted by the group.
bool OpcodeWanted(RecordSetPtr majorSet, RecordMinorOpPtr minorInfo, int major, int minor)
{
    if (!majorSet || !RecordIsMemberOfSet(majorSet, major))
        return false;
    return major <= 127 || MinorOpWanted(minorInfo, major, minor);
}

void RecordARequestElement(RecordContextPtr ctx, ClientPtr client)
{
    auto *stuff = static_cast<const xReq *>(client->requestBuffer);
    const uint64_t bytes = (uint64_t)client->req_len << 2;
    if (stuff->length == 0 && bytes >= sizeof(xReq)) {
        // A big request: its header, its 32-bit length (restored in the
        // client's byte order), then the rest.
        CARD32 bigLength = SwapIf32(client->swapped, client->req_len + 1);
        RecordAProtocolElement(ctx, client, XRecordFromClient, stuff, sizeof(xReq), 0, (int)bytes);
        RecordAProtocolElement(ctx, client, XRecordFromClient, &bigLength, sizeof(bigLength), 0,
                               -1);
        RecordAProtocolElement(ctx, client, XRecordFromClient,
                               reinterpret_cast<const CARD8 *>(stuff) + sizeof(xReq),
                               (int)(bytes - sizeof(xReq)), 0, -1);
    } else {
        RecordAProtocolElement(ctx, client, XRecordFromClient, stuff, (int)bytes, 0, 0);
    }
}

// Installed in a recorded client's request vector for the recorded opcodes.
int RecordARequest(ClientPtr client)
{
    const int major = client->majorOp;
    for (int i = 0; i < numEnabledContexts; i++) {
        RecordContextPtr ctx = ppAllContexts[i];
        RecordClientsAndProtocolPtr r = FindClientOnContext(ctx, client->clientAsMask, nullptr);
        if (r && OpcodeWanted(r->pRequestMajorOpSet, r->pRequestMinOpInfo, major, client->minorOp))
            RecordARequestElement(ctx, client);
    }
    RecordClientPrivatePtr priv = RecordClientPrivate(client);
    ProcFunctionPtr *vector =
        priv ? priv->originalVector : (client->swapped ? SwappedProcVector : ProcVector);
    return vector[major](client);
}

void RecordAReply(CallbackListPtr *, void *, void *calldata)
{
    // Replies that are the recorded stream itself are not recorded again.
    if (recordFlushDepth)
        return;
    auto *pri = static_cast<ReplyInfoRec *>(calldata);
    ClientPtr client = pri->client;
    for (int i = 0; i < numEnabledContexts; i++) {
        RecordContextPtr ctx = ppAllContexts[i];
        RecordClientsAndProtocolPtr r = FindClientOnContext(ctx, client->clientAsMask, nullptr);
        if (!r)
            continue;
        if (ctx->continuedReply) {
            RecordAProtocolElement(ctx, client, XRecordFromServer, pri->replyData,
                                   (int)pri->dataLenBytes, (int)pri->padBytes, -1);
            if (!pri->bytesRemaining)
                ctx->continuedReply = 0;
        } else if (pri->startOfReply && OpcodeWanted(r->pReplyMajorOpSet, r->pReplyMinOpInfo,
                                                     client->majorOp, client->minorOp)) {
            const unsigned long future =
                pri->bytesRemaining > INT_MAX ? INT_MAX : pri->bytesRemaining;
            RecordAProtocolElement(ctx, client, XRecordFromServer, pri->replyData,
                                   (int)pri->dataLenBytes, (int)pri->padBytes, (int)future);
            if (pri->bytesRemaining)
                ctx->continuedReply = 1;
        }
    }
}

// Records a 32-byte event or error (a generic event with its extra data)
// in the given byte order.
void RecordAnEvent(RecordContextPtr ctx, ClientPtr client, const xEvent *ev, bool swap)
{
    int size = sizeof(xEvent);
    if (ev->u.u.type == GenericEvent)
        size += 4 * (int)reinterpret_cast<const xGenericEvent *>(ev)->length;
    if (!swap) {
        RecordAProtocolElement(ctx, client, XRecordFromServer, ev, size, 0, 0);
        return;
    }
    EventSwapPtr swapper = EventSwapVector[ev->u.u.type & 0177];
    if (swapper == NotImplemented)
        return;
    xEvent one;
    xEvent *to = &one;
    if (size > (int)sizeof(xEvent) && !(to = static_cast<xEvent *>(malloc(size))))
        return;
    SwapEventInto(swapper, ev, to, (size_t)size);
    RecordAProtocolElement(ctx, client, XRecordFromServer, to, size, 0, 0);
    if (to != &one)
        free(to);
}

void RecordADeliveredEventOrError(CallbackListPtr *, void *, void *calldata)
{
    auto *info = static_cast<EventInfoRec *>(calldata);
    ClientPtr client = info->client;
    // A generic event goes out only alone (its extra data follows it); the
    // writer drops any other batch holding one, and so is it not recorded.
    if (info->count > 1)
        for (int e = 0; e < info->count; e++)
            if (info->events[e].u.u.type == GenericEvent)
                return;
    for (int i = 0; i < numEnabledContexts; i++) {
        RecordContextPtr ctx = ppAllContexts[i];
        RecordClientsAndProtocolPtr r = FindClientOnContext(ctx, client->clientAsMask, nullptr);
        if (!r || (!r->pErrorSet && !r->pDeliveredEventSet))
            continue;
        for (int e = 0; e < info->count; e++) {
            const xEvent *ev = &info->events[e];
            bool wanted;
            if (ev->u.u.type == X_Error)
                wanted = r->pErrorSet &&
                         RecordIsMemberOfSet(r->pErrorSet,
                                             reinterpret_cast<const xError *>(ev)->errorCode);
            else
                wanted = r->pDeliveredEventSet &&
                         RecordIsMemberOfSet(r->pDeliveredEventSet, ev->u.u.type & 0177);
            if (wanted)
                RecordAnEvent(ctx, client, ev, client->swapped);
        }
    }
}

void RecordSendProtocolEvents(RecordClientsAndProtocolPtr r, RecordContextPtr ctx, xEvent *events,
                              int count)
{
    for (int i = 0; i < count; i++) {
        xEvent *ev = &events[i];
        const int type = ev->u.u.type & 0177;
        if (!RecordIsMemberOfSet(r->pDeviceEventSet, type))
            continue;
        xEvent shifted;
        if (!noPanoramiXExtension && type >= KeyPress && type <= MotionNotify) {
            // Root coordinates of the screen the pointer is on, made desktop
            // coordinates.
            shifted = *ev;
            SpritePtr sprite = inputInfo.pointer && inputInfo.pointer->spriteInfo
                                   ? inputInfo.pointer->spriteInfo->sprite
                                   : nullptr;
            ScreenPtr pScreen = sprite ? sprite->hotPhys.pScreen : nullptr;
            if (pScreen) {
                shifted.u.keyButtonPointer.rootX += pScreen->x - screenInfo.screens[0]->x;
                shifted.u.keyButtonPointer.rootY += pScreen->y - screenInfo.screens[0]->y;
            }
            ev = &shifted;
        }
        RecordAnEvent(ctx, nullptr, ev, ctx->pRecordingClient->swapped);
        SetCriticalOutputPending();
    }
}

void RecordADeviceEvent(CallbackListPtr *, void *, void *calldata)
{
    auto *info = static_cast<DeviceEventInfoRec *>(calldata);
    for (int i = 0; i < numEnabledContexts; i++) {
        RecordContextPtr ctx = ppAllContexts[i];
        for (RecordClientsAndProtocolPtr r = ctx->pListOfRCAP; r; r = r->pNextRCAP) {
            if (!r->pDeviceEventSet)
                continue;
            xEvent *converted = nullptr;
            int count = 0;
            if (IsMaster(info->device) && EventToCore(info->event, &converted, &count) == Success &&
                converted)
                RecordSendProtocolEvents(r, ctx, converted, count);
            free(converted);
            converted = nullptr;
            count = 0;
            if (EventToXI(info->event, &converted, &count) == Success && converted)
                RecordSendProtocolEvents(r, ctx, converted, count);
            free(converted);
        }
    }
}

// ---- hooks -----------------------------------------------------------------------------------

void DivertRecordedOpcodes(RecordClientPrivatePtr priv, RecordSetPtr set)
{
    RecordSetInterval iv;
    for (RecordSetIteratePtr it = nullptr; (it = RecordIterateSet(set, it, &iv));)
        for (int op = iv.first; op <= iv.last && op < 256; op++)
            priv->recordVector[op] = RecordARequest;
}

// Installs the hooks of the group: for its clients (or the one given) the
// private request vector, and for the whole group the callbacks.
int RecordInstallHooks(RecordClientsAndProtocolPtr r, XID oneclient)
{
    if (r->pRequestMajorOpSet) {
        const int n = oneclient ? 1 : r->numClients;
        for (int i = 0; i < n; i++) {
            XID spec = oneclient ? oneclient : r->pClientIDs[i];
            if (spec == XRecordFutureClients)
                continue;
            ClientPtr client = clients[CLIENT_ID(spec)];
            if (!client)
                continue;
            RecordClientPrivatePtr priv = RecordClientPrivate(client);
            if (!priv) {
                priv = static_cast<RecordClientPrivatePtr>(malloc(sizeof(RecordClientPrivateRec)));
                if (!priv)
                    return BadAlloc;
                memcpy(priv->recordVector, client->requestVector, sizeof(priv->recordVector));
                priv->originalVector = client->requestVector;
                dixSetPrivate(&client->devPrivates, &RecordClientPrivateKeyRec, priv);
                client->requestVector = priv->recordVector;
            }
            DivertRecordedOpcodes(priv, r->pRequestMajorOpSet);
        }
    }
    if (!oneclient && ++numEnabledRCAPs == 1) {
        if (!AddCallback(&EventCallback, RecordADeliveredEventOrError, nullptr) ||
            !AddCallback(&DeviceEventCallback, RecordADeviceEvent, nullptr) ||
            !AddCallback(&ReplyCallback, RecordAReply, nullptr) ||
            !AddCallback(&FlushCallback, RecordFlushAllContexts, nullptr)) {
            DeleteCallback(&EventCallback, RecordADeliveredEventOrError, nullptr);
            DeleteCallback(&DeviceEventCallback, RecordADeviceEvent, nullptr);
            DeleteCallback(&ReplyCallback, RecordAReply, nullptr);
            DeleteCallback(&FlushCallback, RecordFlushAllContexts, nullptr);
            numEnabledRCAPs--;
            return BadAlloc;
        }
    }
    return Success;
}

void RecordUninstallHooks(RecordClientsAndProtocolPtr r, XID oneclient)
{
    if (r->pRequestMajorOpSet) {
        const int n = oneclient ? 1 : r->numClients;
        for (int i = 0; i < n; i++) {
            XID spec = oneclient ? oneclient : r->pClientIDs[i];
            if (spec == XRecordFutureClients)
                continue;
            ClientPtr client = clients[CLIENT_ID(spec)];
            if (!client)
                continue;
            RecordClientPrivatePtr priv = RecordClientPrivate(client);
            if (!priv)
                continue;
            memcpy(priv->recordVector, priv->originalVector, sizeof(priv->recordVector));
            bool otherWants = false;
            for (int c = 0; c < numEnabledContexts; c++) {
                RecordContextPtr other = ppAllContexts[c];
                if (other == r->pContext)
                    continue;
                RecordClientsAndProtocolPtr o = FindClientOnContext(other, spec, nullptr);
                if (o && o->pRequestMajorOpSet) {
                    DivertRecordedOpcodes(priv, o->pRequestMajorOpSet);
                    otherWants = true;
                }
            }
            if (!otherWants) {
                client->requestVector = priv->originalVector;
                dixSetPrivate(&client->devPrivates, &RecordClientPrivateKeyRec, nullptr);
                free(priv);
            }
        }
    }
    if (!oneclient && --numEnabledRCAPs == 0) {
        DeleteCallback(&EventCallback, RecordADeliveredEventOrError, nullptr);
        DeleteCallback(&DeviceEventCallback, RecordADeviceEvent, nullptr);
        DeleteCallback(&ReplyCallback, RecordAReply, nullptr);
        DeleteCallback(&FlushCallback, RecordFlushAllContexts, nullptr);
        RecordFlushAllContexts(nullptr, nullptr, nullptr);
    }
}

// Takes back the request vectors of every client of a group whose hooks
// could not all be installed.
void UndoClientHooks(RecordClientsAndProtocolPtr r)
{
    for (int i = 0; i < r->numClients; i++)
        if (r->pClientIDs[i] != XRecordFutureClients)
            RecordUninstallHooks(r, r->pClientIDs[i]);
}

// ---- groups ----------------------------------------------------------------------------------

void RecordDeleteClientFromRCAP(RecordClientsAndProtocolPtr r, int position)
{
    RecordContextPtr ctx = r->pContext;
    if (IsEnabled(ctx))
        RecordUninstallHooks(r, r->pClientIDs[position]);
    r->pClientIDs[position] = r->pClientIDs[--r->numClients];
    if (r->numClients)
        return;
    if (IsEnabled(ctx))
        RecordUninstallHooks(r, 0);
    for (RecordClientsAndProtocolPtr *pp = &ctx->pListOfRCAP; *pp; pp = &(*pp)->pNextRCAP)
        if (*pp == r) {
            *pp = r->pNextRCAP;
            break;
        }
    if (r->clientIDsSeparatelyAllocated)
        free(r->pClientIDs);
    free(r);
}

void RecordDeleteClientFromContext(RecordContextPtr ctx, XID spec)
{
    int position;
    if (RecordClientsAndProtocolPtr r = FindClientOnContext(ctx, spec, &position))
        RecordDeleteClientFromRCAP(r, position);
}

void RecordAddClientToRCAP(RecordClientsAndProtocolPtr r, XID spec)
{
    if (r->numClients == r->sizeClients) {
        if (r->sizeClients > SHRT_MAX - 4)
            return;
        const int grown = r->sizeClients + 4;
        XID *ids;
        if (r->clientIDsSeparatelyAllocated) {
            ids = static_cast<XID *>(realloc(r->pClientIDs, grown * sizeof(XID)));
        } else {
            ids = static_cast<XID *>(malloc(grown * sizeof(XID)));
            if (ids)
                memcpy(ids, r->pClientIDs, r->numClients * sizeof(XID));
        }
        if (!ids)
            return;
        r->pClientIDs = ids;
        r->sizeClients = (short)grown;
        r->clientIDsSeparatelyAllocated = 1;
    }
    r->pClientIDs[r->numClients++] = spec;
    if (IsEnabled(r->pContext))
        RecordInstallHooks(r, spec);
}

// ---- enabling and disabling ----------------------------------------------------------------

void RecordDisableContext(RecordContextPtr ctx)
{
    ClientPtr rc = ctx->pRecordingClient;
    if (!rc)
        return;
    if (!rc->clientGone) {
        RecordAProtocolElement(ctx, nullptr, XRecordEndOfData, nullptr, 0, 0, 0);
        RecordFlushReplyBuffer(ctx, nullptr, 0, nullptr, 0);
        AttendClient(rc);
    }
    for (RecordClientsAndProtocolPtr r = ctx->pListOfRCAP; r; r = r->pNextRCAP)
        RecordUninstallHooks(r, 0);
    ctx->pRecordingClient = nullptr;
    ctx->numBufBytes = 0;
    ctx->continuedReply = 0;
    ctx->pBufClient = nullptr;
    const int i = ContextIndex(ctx);
    if (i >= 0 && i < numEnabledContexts) {
        ppAllContexts[i] = ppAllContexts[numEnabledContexts - 1];
        ppAllContexts[numEnabledContexts - 1] = ctx;
        numEnabledContexts--;
    }
    AttendThrottledClients();
}

int RecordDeleteContext(void *value, XID)
{
    auto *ctx = static_cast<RecordContextPtr>(value);
    RecordDisableContext(ctx);
    // Removing a group's last client frees the group.
    while (RecordClientsAndProtocolPtr r = ctx->pListOfRCAP)
        RecordDeleteClientFromRCAP(r, r->numClients - 1);
    const int i = ContextIndex(ctx);
    if (i >= 0) {
        ppAllContexts[i] = ppAllContexts[numContexts - 1];
        if (--numContexts == 0) {
            free(ppAllContexts);
            ppAllContexts = nullptr;
        }
    }
    free(ctx);
    return Success;
}

// ---- client specifiers and ranges ------------------------------------------------------------

int RecordSanityCheckClientSpecifiers(ClientPtr client, const XID *specs, int n, XID exclude)
{
    for (int i = 0; i < n; i++) {
        const XID spec = specs[i];
        if (spec == XRecordCurrentClients || spec == XRecordFutureClients ||
            spec == XRecordAllClients)
            continue;
        client->errorValue = spec;
        if (exclude && CLIENT_BITS(spec) == exclude)
            return BadMatch;
        const int index = CLIENT_ID(spec);
        if (index == 0 || index >= MAXCLIENTS || !clients[index] ||
            clients[index]->clientState != ClientStateRunning)
            return BadMatch;
        if (spec == clients[index]->clientAsMask)
            continue;
        void *value;
        int rc = dixLookupResourceByClass(&value, spec, RC_ANY, client, ACCESS_GET_ATTR);
        if (rc != Success)
            return rc;
    }
    return Success;
}

// The canonical list: client bases without duplicates, or for 1 and 3 every
// running client (3 adding the future clients). Null when memory runs out.
XID *RecordCanonicalizeClientSpecifiers(const XID *specs, int *pNum, XID exclude)
{
    const int n = *pNum;
    for (int i = 0; i < n; i++) {
        if (specs[i] != XRecordCurrentClients && specs[i] != XRecordAllClients)
            continue;
        XID *all = static_cast<XID *>(malloc((MAXCLIENTS + 1) * sizeof(XID)));
        if (!all)
            return nullptr;
        int count = 0;
        for (int c = 1; c < currentMaxClients; c++)
            if (clients[c] && clients[c]->clientState == ClientStateRunning &&
                clients[c]->clientAsMask != exclude)
                all[count++] = clients[c]->clientAsMask;
        if (specs[i] == XRecordAllClients)
            all[count++] = XRecordFutureClients;
        *pNum = count;
        return all;
    }
    XID *out = static_cast<XID *>(malloc((n ? n : 1) * sizeof(XID)));
    if (!out)
        return nullptr;
    int count = n;
    for (int i = 0; i < n; i++)
        out[i] = specs[i] > XRecordAllClients ? CLIENT_BITS(specs[i]) : specs[i];
    for (int i = 0; i < count; i++)
        for (int j = i + 1; j < count;)
            if (out[j] == out[i])
                out[j] = out[--count];
            else
                j++;
    *pNum = count;
    return out;
}

int CheckRanges(ClientPtr client, const xRecordRange *ranges, uint32_t n)
{
    auto pair8 = [&](CARD8 first, CARD8 last) {
        return RequireValue(client, first <= last, first);
    };
    auto extMajor = [&](CARD8 first, CARD8 last) {
        return RequireValue(client,
                            !(first || last) || (first >= EXTENSION_BASE &&
                                                 last >= EXTENSION_BASE && first <= last),
                            first);
    };
    auto eventPair = [&](CARD8 first, CARD8 last) {
        return RequireValue(client, !(first || last) || (first >= 2 && last >= 2 && first <= last),
                            first);
    };
    for (uint32_t i = 0; i < n; i++) {
        const xRecordRange &r = ranges[i];
        if (int rc = pair8(r.coreRequestsFirst, r.coreRequestsLast))
            return rc;
        if (int rc = pair8(r.coreRepliesFirst, r.coreRepliesLast))
            return rc;
        if (int rc = extMajor(r.extRequestsMajorFirst, r.extRequestsMajorLast))
            return rc;
        if (int rc = RequireValue(client, r.extRequestsMinorFirst <= r.extRequestsMinorLast,
                                  r.extRequestsMinorFirst))
            return rc;
        if (int rc = extMajor(r.extRepliesMajorFirst, r.extRepliesMajorLast))
            return rc;
        if (int rc = RequireValue(client, r.extRepliesMinorFirst <= r.extRepliesMinorLast,
                                  r.extRepliesMinorFirst))
            return rc;
        if (int rc = eventPair(r.deliveredEventsFirst, r.deliveredEventsLast))
            return rc;
        if (int rc = eventPair(r.deviceEventsFirst, r.deviceEventsLast))
            return rc;
        if (int rc = pair8(r.errorsFirst, r.errorsLast))
            return rc;
        if (int rc = RequireValue(client, r.clientStarted <= 1, r.clientStarted))
            return rc;
        if (int rc = RequireValue(client, r.clientDied <= 1, r.clientDied))
            return rc;
    }
    return Success;
}

// Intervals gathered from the ranges for one kind of set; minor lists carry
// the extension major range they belong to.
struct IntervalList {
    RecordSetInterval *intervals = nullptr;
    int count = 0;
    int size = 0;  // intervals there is room for
    short majorFirst = 0, majorLast = 0;
};

// The lists of one registration: 0 request majors, 1 reply majors, 2
// errors, 3 delivered events, 4 device events, then the request minor lists
// and the reply minor lists.
struct RangeIntervals {
    IntervalList *lists = nullptr;
    int numRequestMinor = 0, numReplyMinor = 0;
    bool clientStarted = false, clientDied = false;
    uint32_t capacity = 0;  // intervals each list has room for
    uint32_t maxMinor = 0;  // minor lists of each kind there is room for
    IntervalList *requestMinor() { return lists + 5; }
    IntervalList *replyMinor(uint32_t) { return lists + 5 + maxMinor; }
    void release(uint32_t)
    {
        if (!lists)
            return;
        for (uint32_t i = 0; i < 5 + 2 * maxMinor; i++)
            free(lists[i].intervals);
        free(lists);
        lists = nullptr;
    }
};

// Lists grow as intervals come: reserving room for every range in each of
// up to thousands of minor lists would take memory far beyond the request's.
bool AddInterval(IntervalList &l, uint32_t capacity, int first, int last)
{
    if ((uint32_t)l.count >= capacity)
        return true;
    if (l.count == l.size) {
        const int grown = l.size ? 2 * l.size : 4;
        auto *p = static_cast<RecordSetInterval *>(
            realloc(l.intervals, (size_t)grown * sizeof(RecordSetInterval)));
        if (!p)
            return false;
        l.intervals = p;
        l.size = grown;
    }
    l.intervals[l.count++] = {(uint16_t)first, (uint16_t)last};
    return true;
}

// Adds the minor interval to the list of its major range, made at its first
// appearance.
bool AddMinorInterval(IntervalList *lists, int *num, uint32_t capacity, int majorFirst,
                      int majorLast, int first, int last)
{
    int i = 0;
    while (i < *num && !(lists[i].majorFirst == majorFirst && lists[i].majorLast == majorLast))
        i++;
    if (i == *num) {
        lists[i].majorFirst = (short)majorFirst;
        lists[i].majorLast = (short)majorLast;
        (*num)++;
    }
    return AddInterval(lists[i], capacity, first, last);
}

bool RecordConvertRangesToIntervals(RangeIntervals &ri, const xRecordRange *ranges, uint32_t n)
{
    ri.capacity = 2 * n;
    // At most one minor list per distinct extension major range.
    constexpr uint32_t kMajorRanges = 128 * 129 / 2;
    ri.maxMinor = n < kMajorRanges ? n : kMajorRanges;
    ri.lists =
        static_cast<IntervalList *>(calloc(5 + 2 * (size_t)ri.maxMinor, sizeof(IntervalList)));
    if (!ri.lists)
        return false;
    IntervalList *l = ri.lists;
    for (uint32_t i = 0; i < n; i++) {
        const xRecordRange &r = ranges[i];
        bool ok = true;
        if (r.coreRequestsFirst || r.coreRequestsLast)
            ok &= AddInterval(l[0], ri.capacity, r.coreRequestsFirst, r.coreRequestsLast);
        if (r.extRequestsMajorFirst || r.extRequestsMajorLast) {
            ok &= AddInterval(l[0], ri.capacity, r.extRequestsMajorFirst, r.extRequestsMajorLast);
            ok &= AddMinorInterval(ri.requestMinor(), &ri.numRequestMinor, ri.capacity,
                                   r.extRequestsMajorFirst, r.extRequestsMajorLast,
                                   r.extRequestsMinorFirst, r.extRequestsMinorLast);
        }
        if (r.coreRepliesFirst || r.coreRepliesLast)
            ok &= AddInterval(l[1], ri.capacity, r.coreRepliesFirst, r.coreRepliesLast);
        if (r.extRepliesMajorFirst || r.extRepliesMajorLast) {
            ok &= AddInterval(l[1], ri.capacity, r.extRepliesMajorFirst, r.extRepliesMajorLast);
            ok &= AddMinorInterval(ri.replyMinor(n), &ri.numReplyMinor, ri.capacity,
                                   r.extRepliesMajorFirst, r.extRepliesMajorLast,
                                   r.extRepliesMinorFirst, r.extRepliesMinorLast);
        }
        if (r.errorsFirst || r.errorsLast)
            ok &= AddInterval(l[2], ri.capacity, r.errorsFirst, r.errorsLast);
        if (r.deliveredEventsFirst || r.deliveredEventsLast)
            ok &= AddInterval(l[3], ri.capacity, r.deliveredEventsFirst, r.deliveredEventsLast);
        if (r.deviceEventsFirst || r.deviceEventsLast)
            ok &= AddInterval(l[4], ri.capacity, r.deviceEventsFirst, r.deviceEventsLast);
        if (!ok)
            return false;
        ri.clientStarted |= r.clientStarted != 0;
        ri.clientDied |= r.clientDied != 0;
    }
    return true;
}

size_t AlignUp(size_t n, size_t a) { return (n + a - 1) / a * a; }

// The size a set of the list takes in the group's block, added at offset.
size_t ReserveSet(const IntervalList &l, size_t *offset)
{
    int align;
    const int size = RecordSetMemoryRequirements(l.intervals, l.count, &align);
    *offset = AlignUp(*offset, align);
    const size_t at = *offset;
    *offset += size;
    return at;
}

RecordSetPtr BuildSet(char *block, size_t at, const IntervalList &l)
{
    int align;
    const int size = RecordSetMemoryRequirements(l.intervals, l.count, &align);
    return RecordCreateSet(l.intervals, l.count, block + at, size);
}

// Registers specs for the protocol of ranges in the context (the shared
// part of CreateContext and RegisterClients).
int RecordRegisterClients(RecordContextPtr ctx, ClientPtr client, xRecordRegisterClientsReq *stuff)
{
    const uint64_t expected = 5 + (uint64_t)stuff->nClients + 6 * (uint64_t)stuff->nRanges;
    if (client->req_len != expected)
        return BadLength;
    if (int rc = RequireValue(client, stuff->elementHeader <= 7, stuff->elementHeader))
        return rc;
    const XID *specs = reinterpret_cast<const XID *>(stuff + 1);
    const auto *ranges = reinterpret_cast<const xRecordRange *>(specs + stuff->nClients);
    const XID recordingBase = IsEnabled(ctx) ? ctx->pRecordingClient->clientAsMask : 0;
    int rc = RecordSanityCheckClientSpecifiers(client, specs, (int)stuff->nClients, recordingBase);
    if (rc != Success)
        return rc;
    if ((rc = CheckRanges(client, ranges, stuff->nRanges)) != Success)
        return rc;
    if (stuff->elementHeader != ctx->elemHeaders) {
        RecordFlushReplyBuffer(ctx, nullptr, 0, nullptr, 0);
        ctx->elemHeaders = stuff->elementHeader;
    }
    if (stuff->nClients == 0)
        return Success;

    int nSpecs = (int)stuff->nClients;
    XID *canon = RecordCanonicalizeClientSpecifiers(specs, &nSpecs, recordingBase);
    if (!canon)
        return BadAlloc;
    RangeIntervals ri;
    const uint32_t nRanges = stuff->nRanges;
    if (!RecordConvertRangesToIntervals(ri, ranges, nRanges)) {
        ri.release(nRanges);
        free(canon);
        return BadAlloc;
    }
    if (nSpecs == 0) {
        ri.release(nRanges);
        free(canon);
        return Success;
    }

    // One block: the group, its client array, the minor-op arrays, the sets.
    IntervalList *l = ri.lists;
    size_t offset = sizeof(RecordClientsAndProtocolRec);
    offset = AlignUp(offset, alignof(XID));
    const size_t clientsAt = offset;
    const int sizeClients = nSpecs + 4;
    offset += sizeClients * sizeof(XID);
    size_t reqMinorAt = 0, repMinorAt = 0;
    if (ri.numRequestMinor) {
        offset = AlignUp(offset, 8);
        reqMinorAt = offset;
        offset += (ri.numRequestMinor + 1) * sizeof(RecordMinorOpRec);
    }
    if (ri.numReplyMinor) {
        offset = AlignUp(offset, 8);
        repMinorAt = offset;
        offset += (ri.numReplyMinor + 1) * sizeof(RecordMinorOpRec);
    }
    size_t setAt[5];
    for (int k = 0; k < 5; k++)
        setAt[k] = l[k].count ? ReserveSet(l[k], &offset) : 0;
    size_t *reqMinorSetAt =
        static_cast<size_t *>(calloc(ri.numRequestMinor + ri.numReplyMinor + 1, sizeof(size_t)));
    if (!reqMinorSetAt) {
        ri.release(nRanges);
        free(canon);
        return BadAlloc;
    }
    size_t *repMinorSetAt = reqMinorSetAt + ri.numRequestMinor;
    for (int k = 0; k < ri.numRequestMinor; k++)
        reqMinorSetAt[k] = ReserveSet(ri.requestMinor()[k], &offset);
    for (int k = 0; k < ri.numReplyMinor; k++)
        repMinorSetAt[k] = ReserveSet(ri.replyMinor(nRanges)[k], &offset);

    char *block = static_cast<char *>(calloc(1, offset));
    if (!block) {
        free(reqMinorSetAt);
        ri.release(nRanges);
        free(canon);
        return BadAlloc;
    }
    auto *r = reinterpret_cast<RecordClientsAndProtocolPtr>(block);
    r->pContext = ctx;
    r->pClientIDs = reinterpret_cast<XID *>(block + clientsAt);
    r->sizeClients = (short)sizeClients;
    r->clientStarted = ri.clientStarted;
    r->clientDied = ri.clientDied;
    for (int i = 0; i < nSpecs; i++) {
        RecordDeleteClientFromContext(ctx, canon[i]);
        r->pClientIDs[r->numClients++] = canon[i];
    }
    RecordSetPtr *sets[5] = {&r->pRequestMajorOpSet, &r->pReplyMajorOpSet, &r->pErrorSet,
                             &r->pDeliveredEventSet, &r->pDeviceEventSet};
    for (int k = 0; k < 5; k++)
        if (l[k].count)
            *sets[k] = BuildSet(block, setAt[k], l[k]);
    auto fillMinor = [&](size_t at, int num, IntervalList *lists, size_t *setOffsets) {
        auto *info = reinterpret_cast<RecordMinorOpPtr>(block + at);
        info[0].count = num;
        for (int k = 0; k < num; k++) {
            info[k + 1].major.first = lists[k].majorFirst;
            info[k + 1].major.last = lists[k].majorLast;
            info[k + 1].major.pMinOpSet = BuildSet(block, setOffsets[k], lists[k]);
        }
        return info;
    };
    if (ri.numRequestMinor)
        r->pRequestMinOpInfo =
            fillMinor(reqMinorAt, ri.numRequestMinor, ri.requestMinor(), reqMinorSetAt);
    if (ri.numReplyMinor)
        r->pReplyMinOpInfo =
            fillMinor(repMinorAt, ri.numReplyMinor, ri.replyMinor(nRanges), repMinorSetAt);
    free(reqMinorSetAt);
    ri.release(nRanges);
    free(canon);

    r->pNextRCAP = ctx->pListOfRCAP;
    ctx->pListOfRCAP = r;
    if (IsEnabled(ctx) && (rc = RecordInstallHooks(r, 0)) != Success) {
        // The group's clients are not recorded after all.
        UndoClientHooks(r);
        ctx->pListOfRCAP = r->pNextRCAP;
        free(r);
        return rc;
    }
    return Success;
}

// ---- requests --------------------------------------------------------------------------------

int LookupContext(RecordContextPtr *ctx, XID id, ClientPtr client)
{
    void *value;
    int rc = dixLookupResourceByType(&value, id, RTContext, client, ACCESS_USE);
    *ctx = static_cast<RecordContextPtr>(value);
    if (rc != Success)
        client->errorValue = id;
    return rc;
}

int ProcRecordQueryVersion(ClientPtr client)
{
    if (!RequestSizeMatch<xRecordQueryVersionReq>(client))
        return BadLength;
    return SendVersionReply<xRecordQueryVersionReply>(client, RECORD_MAJOR_VERSION,
                                                      RECORD_MINOR_VERSION);
}

int ProcRecordCreateContext(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRecordCreateContextReq>(client);
    if (!stuff)
        return BadLength;
    if (int rc =
            RequireValue(client, LegalNewID(stuff->context, client), stuff->context, BadIDChoice))
        return rc;
    auto *ctx = static_cast<RecordContextPtr>(calloc(1, sizeof(RecordContextRec)));
    if (!ctx)
        return BadAlloc;
    auto *grown = static_cast<RecordContextPtr *>(
        realloc(ppAllContexts, (numContexts + 1) * sizeof(RecordContextPtr)));
    if (!grown) {
        free(ctx);
        return BadAlloc;
    }
    ppAllContexts = grown;
    ctx->id = stuff->context;
    int rc =
        RecordRegisterClients(ctx, client, reinterpret_cast<xRecordRegisterClientsReq *>(stuff));
    if (rc != Success) {
        while (RecordClientsAndProtocolPtr r = ctx->pListOfRCAP)
            RecordDeleteClientFromRCAP(r, r->numClients - 1);
        free(ctx);
        return rc;
    }
    // On failure AddResource frees the context through its delete function.
    if (!AddResource(ctx->id, RTContext, ctx))
        return BadAlloc;
    ppAllContexts[numContexts++] = ctx;
    return Success;
}

int ProcRecordRegisterClients(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRecordRegisterClientsReq>(client);
    if (!stuff)
        return BadLength;
    RecordContextPtr ctx;
    if (int rc = LookupContext(&ctx, stuff->context, client))
        return rc;
    return RecordRegisterClients(ctx, client, stuff);
}

int ProcRecordUnregisterClients(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRecordUnregisterClientsReq>(client);
    if (!stuff)
        return BadLength;
    if (client->req_len != 3 + (uint64_t)stuff->nClients)
        return BadLength;
    RecordContextPtr ctx;
    if (int rc = LookupContext(&ctx, stuff->context, client))
        return rc;
    const XID *specs = reinterpret_cast<const XID *>(stuff + 1);
    int n = (int)stuff->nClients;
    if (int rc = RecordSanityCheckClientSpecifiers(client, specs, n, 0))
        return rc;
    XID *canon = RecordCanonicalizeClientSpecifiers(specs, &n, 0);
    if (!canon)
        return BadAlloc;
    for (int i = 0; i < n; i++)
        RecordDeleteClientFromContext(ctx, canon[i]);
    free(canon);
    return Success;
}

// A growing array of ranges, new entries zeroed.
struct RangeArray {
    xRecordRange *ranges = nullptr;
    int size = 0;
    int used = 0;  // highest index filled + 1
    bool failed = false;
    xRecordRange *at(int i)
    {
        if (i >= size) {
            const int grown = (i / 8 + 1) * 8;
            auto *p = static_cast<xRecordRange *>(realloc(ranges, grown * sizeof(xRecordRange)));
            if (!p) {
                failed = true;
                return nullptr;
            }
            memset(p + size, 0, (grown - size) * sizeof(xRecordRange));
            ranges = p;
            size = grown;
        }
        if (i + 1 > used)
            used = i + 1;
        return &ranges[i];
    }
};

// Fills range 0, 1, ... of one 8-bit field pair from the set's intervals up
// to max: an interval past max is cut there and the rest dropped.
void SetToRanges8(RangeArray &ra, RecordSetPtr set, int max, size_t offset)
{
    if (!set)
        return;
    RecordSetInterval iv;
    int i = 0;
    for (RecordSetIteratePtr it = nullptr; (it = RecordIterateSet(set, it, &iv));) {
        if (iv.first > max)
            break;
        xRecordRange *r = ra.at(i++);
        if (!r)
            return;
        auto *p = reinterpret_cast<CARD8 *>(r) + offset;
        p[0] = (CARD8)iv.first;
        p[1] = (CARD8)(iv.last > max ? max : iv.last);
        if (iv.last >= max)
            break;
    }
}

void MinorToRanges(RangeArray &ra, RecordMinorOpPtr info, size_t offset)
{
    if (!info)
        return;
    int i = 0;
    for (int k = 1; k <= info[0].count; k++) {
        RecordSetInterval iv;
        for (RecordSetIteratePtr it = nullptr;
             (it = RecordIterateSet(info[k].major.pMinOpSet, it, &iv));) {
            xRecordRange *r = ra.at(i++);
            if (!r)
                return;
            auto *p = reinterpret_cast<CARD8 *>(r) + offset;
            p[0] = (CARD8)info[k].major.first;
            p[1] = (CARD8)info[k].major.last;
            CARD16 minor[2] = {iv.first, iv.last};
            memcpy(p + 2, minor, sizeof(minor));
        }
    }
}

bool GroupRanges(RecordClientsAndProtocolPtr g, RangeArray &ra)
{
    SetToRanges8(ra, g->pRequestMajorOpSet, 127, offsetof(xRecordRange, coreRequestsFirst));
    SetToRanges8(ra, g->pReplyMajorOpSet, 127, offsetof(xRecordRange, coreRepliesFirst));
    SetToRanges8(ra, g->pDeliveredEventSet, 255, offsetof(xRecordRange, deliveredEventsFirst));
    SetToRanges8(ra, g->pDeviceEventSet, 255, offsetof(xRecordRange, deviceEventsFirst));
    SetToRanges8(ra, g->pErrorSet, 255, offsetof(xRecordRange, errorsFirst));
    MinorToRanges(ra, g->pRequestMinOpInfo, offsetof(xRecordRange, extRequestsMajorFirst));
    MinorToRanges(ra, g->pReplyMinOpInfo, offsetof(xRecordRange, extRepliesMajorFirst));
    if (g->clientStarted || g->clientDied) {
        if (xRecordRange *r = ra.at(0)) {
            r->clientStarted = g->clientStarted;
            r->clientDied = g->clientDied;
        }
    }
    return !ra.failed;
}

int ProcRecordGetContext(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRecordGetContextReq>(client);
    if (!stuff)
        return BadLength;
    RecordContextPtr ctx;
    if (int rc = LookupContext(&ctx, stuff->context, client))
        return rc;

    int nGroups = 0;
    for (RecordClientsAndProtocolPtr g = ctx->pListOfRCAP; g; g = g->pNextRCAP)
        nGroups++;
    auto *groupRanges =
        static_cast<RangeArray *>(calloc(nGroups ? nGroups : 1, sizeof(RangeArray)));
    if (!groupRanges)
        return BadAlloc;
    bool ok = true;
    uint64_t words = 0, nClients = 0;
    int k = 0;
    for (RecordClientsAndProtocolPtr g = ctx->pListOfRCAP; g; g = g->pNextRCAP, k++) {
        ok = ok && GroupRanges(g, groupRanges[k]);
        nClients += g->numClients;
        words += (uint64_t)g->numClients * (2 + 6 * (uint64_t)groupRanges[k].used);
    }
    // The reply's length must fit its field and the connection's writes.
    char *data = ok && words <= (uint64_t)(INT_MAX - 32) / 4
                     ? static_cast<char *>(malloc(words ? words * 4 : 1))
                     : nullptr;
    if (!data) {
        for (int i = 0; i < nGroups; i++)
            free(groupRanges[i].ranges);
        free(groupRanges);
        return BadAlloc;
    }
    const bool swapped = client->swapped;
    char *p = data;
    k = 0;
    for (RecordClientsAndProtocolPtr g = ctx->pListOfRCAP; g; g = g->pNextRCAP, k++) {
        const RangeArray &ra = groupRanges[k];
        for (int c = 0; c < g->numClients; c++) {
            xRecordClientInfo info;
            info.clientResource = SwapIf32(swapped, (CARD32)g->pClientIDs[c]);
            info.nRanges = SwapIf32(swapped, (CARD32)ra.used);
            memcpy(p, &info, sizeof(info));
            p += sizeof(info);
            for (int i = 0; i < ra.used; i++) {
                xRecordRange r = ra.ranges[i];
                if (swapped) {
                    r.extRequestsMinorFirst = ByteSwap16(r.extRequestsMinorFirst);
                    r.extRequestsMinorLast = ByteSwap16(r.extRequestsMinorLast);
                    r.extRepliesMinorFirst = ByteSwap16(r.extRepliesMinorFirst);
                    r.extRepliesMinorLast = ByteSwap16(r.extRepliesMinorLast);
                }
                memcpy(p, &r, sizeof(r));
                p += sizeof(r);
            }
        }
    }
    for (int i = 0; i < nGroups; i++)
        free(groupRanges[i].ranges);
    free(groupRanges);

    xRecordGetContextReply rep{};
    rep.type = X_Reply;
    rep.enabled = IsEnabled(ctx);
    rep.sequenceNumber = SwapIf16(swapped, (CARD16)client->sequence);
    rep.length = SwapIf32(swapped, (CARD32)words);
    rep.elementHeader = ctx->elemHeaders;
    rep.nClients = SwapIf32(swapped, (CARD32)nClients);
    WriteToClient(client, sizeof(rep), &rep);
    if (words)
        WriteToClient(client, (int)(words * 4), data);
    free(data);
    return Success;
}

int ProcRecordEnableContext(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRecordEnableContextReq>(client);
    if (!stuff)
        return BadLength;
    RecordContextPtr ctx;
    if (int rc = LookupContext(&ctx, stuff->context, client))
        return rc;
    if (IsEnabled(ctx))
        return BadMatch;
    for (RecordClientsAndProtocolPtr r = ctx->pListOfRCAP; r; r = r->pNextRCAP) {
        int rc = RecordInstallHooks(r, 0);
        if (rc != Success) {
            UndoClientHooks(r);
            for (RecordClientsAndProtocolPtr u = ctx->pListOfRCAP; u != r; u = u->pNextRCAP)
                RecordUninstallHooks(u, 0);
            return rc;
        }
    }
    IgnoreClient(client);
    ctx->pRecordingClient = client;
    // A client never records itself.
    RecordDeleteClientFromContext(ctx, client->clientAsMask);
    const int i = ContextIndex(ctx);
    if (i >= numEnabledContexts) {
        ppAllContexts[i] = ppAllContexts[numEnabledContexts];
        ppAllContexts[numEnabledContexts] = ctx;
    }
    numEnabledContexts++;
    RecordAProtocolElement(ctx, nullptr, XRecordStartOfData, nullptr, 0, 0, 0);
    RecordFlushReplyBuffer(ctx, nullptr, 0, nullptr, 0);
    return Success;
}

int ProcRecordDisableContext(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRecordDisableContextReq>(client);
    if (!stuff)
        return BadLength;
    RecordContextPtr ctx;
    if (int rc = LookupContext(&ctx, stuff->context, client))
        return rc;
    RecordDisableContext(ctx);
    return Success;
}

int ProcRecordFreeContext(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRecordFreeContextReq>(client);
    if (!stuff)
        return BadLength;
    RecordContextPtr ctx;
    if (int rc = LookupContext(&ctx, stuff->context, client))
        return rc;
    FreeResource(stuff->context, RT_NONE);
    return Success;
}

int ProcRecordDispatch(ClientPtr client)
{
    switch (client->minorOp) {
    case X_RecordQueryVersion:
        return ProcRecordQueryVersion(client);
    case X_RecordCreateContext:
        return ProcRecordCreateContext(client);
    case X_RecordRegisterClients:
        return ProcRecordRegisterClients(client);
    case X_RecordUnregisterClients:
        return ProcRecordUnregisterClients(client);
    case X_RecordGetContext:
        return ProcRecordGetContext(client);
    case X_RecordEnableContext:
        return ProcRecordEnableContext(client);
    case X_RecordDisableContext:
        return ProcRecordDisableContext(client);
    case X_RecordFreeContext:
        return ProcRecordFreeContext(client);
    default:
        return BadRequest;
    }
}

// ---- byte-swapped requests -------------------------------------------------------------------

int SProcRecordCreateContextOrRegister(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRecordRegisterClientsReq>(client);
    if (!stuff)
        return BadLength;
    stuff->context = ByteSwap32(stuff->context);
    stuff->nClients = ByteSwap32(stuff->nClients);
    stuff->nRanges = ByteSwap32(stuff->nRanges);
    const uint64_t avail = client->req_len - bytes_to_int32(sizeof(*stuff));
    if ((uint64_t)stuff->nClients > avail || 6 * (uint64_t)stuff->nRanges > avail - stuff->nClients)
        return BadLength;
    auto *specs = reinterpret_cast<CARD32 *>(stuff + 1);
    for (CARD32 i = 0; i < stuff->nClients; i++)
        specs[i] = ByteSwap32(specs[i]);
    auto *ranges = reinterpret_cast<xRecordRange *>(specs + stuff->nClients);
    for (CARD32 i = 0; i < stuff->nRanges; i++) {
        ranges[i].extRequestsMinorFirst = ByteSwap16(ranges[i].extRequestsMinorFirst);
        ranges[i].extRequestsMinorLast = ByteSwap16(ranges[i].extRequestsMinorLast);
        ranges[i].extRepliesMinorFirst = ByteSwap16(ranges[i].extRepliesMinorFirst);
        ranges[i].extRepliesMinorLast = ByteSwap16(ranges[i].extRepliesMinorLast);
    }
    return client->minorOp == X_RecordCreateContext ? ProcRecordCreateContext(client)
                                                    : ProcRecordRegisterClients(client);
}

int SProcRecordUnregisterClients(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRecordUnregisterClientsReq>(client);
    if (!stuff)
        return BadLength;
    stuff->context = ByteSwap32(stuff->context);
    stuff->nClients = ByteSwap32(stuff->nClients);
    auto *words = reinterpret_cast<CARD32 *>(stuff + 1);
    const uint64_t n = client->req_len - bytes_to_int32(sizeof(*stuff));
    for (uint64_t i = 0; i < n; i++)
        words[i] = ByteSwap32(words[i]);
    return ProcRecordUnregisterClients(client);
}

// The requests that carry only a context id.
int SProcRecordContextRequest(ClientPtr client, int (*proc)(ClientPtr))
{
    auto *stuff = RequestSizeMatch<xRecordGetContextReq>(client);
    if (!stuff)
        return BadLength;
    stuff->context = ByteSwap32(stuff->context);
    return proc(client);
}

int SProcRecordDispatch(ClientPtr client)
{
    auto *req = static_cast<xReq *>(client->requestBuffer);
    req->length = ByteSwap16(req->length);
    switch (client->minorOp) {
    case X_RecordQueryVersion: {
        auto *stuff = RequestSizeMatch<xRecordQueryVersionReq>(client);
        if (!stuff)
            return BadLength;
        stuff->majorVersion = ByteSwap16(stuff->majorVersion);
        stuff->minorVersion = ByteSwap16(stuff->minorVersion);
        return ProcRecordQueryVersion(client);
    }
    case X_RecordCreateContext:
    case X_RecordRegisterClients:
        return SProcRecordCreateContextOrRegister(client);
    case X_RecordUnregisterClients:
        return SProcRecordUnregisterClients(client);
    case X_RecordGetContext:
        return SProcRecordContextRequest(client, ProcRecordGetContext);
    case X_RecordEnableContext:
        return SProcRecordContextRequest(client, ProcRecordEnableContext);
    case X_RecordDisableContext:
        return SProcRecordContextRequest(client, ProcRecordDisableContext);
    case X_RecordFreeContext:
        return SProcRecordContextRequest(client, ProcRecordFreeContext);
    default:
        return BadRequest;
    }
}

// ---- client start and death ------------------------------------------------------------------

void RecordConnectionSetupInfo(RecordContextPtr ctx, NewClientInfoRec *info)
{
    ClientPtr client = info->client;
    if (!info->prefix || !info->setup)
        return;
    const int setupBytes = info->prefix->length * 4;
    if (client->swapped) {
        char *block = static_cast<char *>(calloc(1, sizeof(xConnSetupPrefix) + setupBytes));
        if (!block)
            return;
        SwapConnSetupPrefix(info->prefix, reinterpret_cast<xConnSetupPrefix *>(block));
        SwapConnSetupInfo(reinterpret_cast<const char *>(info->setup),
                          block + sizeof(xConnSetupPrefix), setupBytes);
        RecordAProtocolElement(ctx, client, XRecordClientStarted, block,
                               (int)sizeof(xConnSetupPrefix) + setupBytes, 0, 0);
        free(block);
    } else {
        RecordAProtocolElement(ctx, client, XRecordClientStarted, info->prefix,
                               sizeof(xConnSetupPrefix), 0, setupBytes);
        RecordAProtocolElement(ctx, client, XRecordClientStarted, info->setup, setupBytes, 0, -1);
    }
}

void RecordAClientStateChange(CallbackListPtr *, void *, void *calldata)
{
    auto *info = static_cast<NewClientInfoRec *>(calldata);
    ClientPtr client = info->client;
    switch (client->clientState) {
    case ClientStateRunning:
        for (int i = 0; i < numContexts; i++) {
            RecordContextPtr ctx = ppAllContexts[i];
            RecordClientsAndProtocolPtr r = FindClientOnContext(ctx, XRecordFutureClients, nullptr);
            if (!r)
                continue;
            RecordAddClientToRCAP(r, client->clientAsMask);
            if (IsEnabled(ctx) && r->clientStarted)
                RecordConnectionSetupInfo(ctx, info);
        }
        break;
    case ClientStateGone:
    case ClientStateRetained: {
        if (throttled[client->index]) {
            throttled[client->index] = false;
            numThrottled--;
        }
        // A vector left from hooks that could not all be installed.
        if (RecordClientPrivatePtr priv = RecordClientPrivate(client)) {
            client->requestVector = priv->originalVector;
            dixSetPrivate(&client->devPrivates, &RecordClientPrivateKeyRec, nullptr);
            free(priv);
        }
        if (!numContexts)
            break;
        // Disabling reorders the array: walk a copy.
        auto *copy =
            static_cast<RecordContextPtr *>(malloc(numContexts * sizeof(RecordContextPtr)));
        if (!copy)
            break;
        const int n = numContexts;
        memcpy(copy, ppAllContexts, n * sizeof(RecordContextPtr));
        for (int i = 0; i < n; i++) {
            RecordContextPtr ctx = copy[i];
            if (ctx->pRecordingClient == client)
                RecordDisableContext(ctx);
            int position;
            RecordClientsAndProtocolPtr r =
                FindClientOnContext(ctx, client->clientAsMask, &position);
            if (!r)
                continue;
            if (IsEnabled(ctx) && r->clientDied)
                RecordAProtocolElement(ctx, client, XRecordClientDied, nullptr, 0, 0, 0);
            RecordDeleteClientFromRCAP(r, position);
        }
        free(copy);
        break;
    }
    default:
        break;
    }
}

void RecordCloseDown(ExtensionEntry *)
{
    DeleteCallback(&ClientStateCallback, RecordAClientStateChange, nullptr);
    DeleteCallback(&OutputDrainedCallback, RecordOutputDrained, nullptr);
    // Grown by a CreateContext that then failed, with no context left.
    free(ppAllContexts);
    ppAllContexts = nullptr;
    numContexts = numEnabledContexts = 0;
}

}  // namespace

void RecordExtensionInit(void)
{
    RTContext = CreateNewResourceType(RecordDeleteContext, "RecordContext");
    if (!RTContext)
        return;
    if (!dixRegisterPrivateKey(&RecordClientPrivateKeyRec, PRIVATE_CLIENT, 0))
        return;
    ppAllContexts = nullptr;
    numContexts = numEnabledContexts = numEnabledRCAPs = 0;
    recordFlushDepth = 0;
    memset(throttled, 0, sizeof(throttled));
    numThrottled = 0;
    if (!AddCallback(&ClientStateCallback, RecordAClientStateChange, nullptr))
        return;
    ExtensionEntry *ext =
        AddExtension(RECORD_NAME, RecordNumEvents, RecordNumErrors, ProcRecordDispatch,
                     SProcRecordDispatch, RecordCloseDown, StandardMinorOpcode);
    if (!ext) {
        DeleteCallback(&ClientStateCallback, RecordAClientStateChange, nullptr);
        return;
    }
    RecordErrorBase = ext->errorBase;
    SetResourceTypeErrorValue(RTContext, RecordErrorBase + XRecordBadContext);
}
