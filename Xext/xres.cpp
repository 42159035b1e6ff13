// X-Resource: what the server holds for each client (its id range, its
// resources counted by type, the pixmap memory it accounts for, its client
// ids and per-resource sizes with the resources each one refers to). The
// extension keeps no state: every answer is computed from the resource
// database when asked.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/XResproto.h>

#include "atom.h"
#include "byteorder.h"
#include "dix.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "extension.h"
#include "extinit.h"
#include "hashtable.h"
#include "list.h"
#include "os.h"
#include "registry.h"
#include "resource.h"

namespace {

// ---- reply fragments -----------------------------------------------------------
//
// A reply body built piece by piece: each fragment is one allocation with its
// payload right after the record, written in list order.

struct FragmentList {
    corvid_list l;
    int bytes;
};

void *AddFragment(corvid_list *frags, int bytes)
{
    auto *f = static_cast<FragmentList *>(calloc(1, sizeof(FragmentList) + bytes));
    if (!f)
        return nullptr;
    f->bytes = bytes;
    corvid_list_append(&f->l, frags);
    return f + 1;
}

void WriteFragmentsToClient(ClientPtr client, corvid_list *frags)
{
    for (corvid_list *it = frags->next; it != frags; it = it->next) {
        auto *f = corvid_container_of(it, FragmentList, l);
        WriteToClient(client, f->bytes, f + 1);
    }
}

void DestroyFragments(corvid_list *frags)
{
    while (!corvid_list_is_empty(frags)) {
        auto *f = corvid_container_of(frags->next, FragmentList, l);
        corvid_list_del(&f->l);
        free(f);
    }
}

// A failed check ends the request: the status, with errorValue set.
inline int RequireValue(ClientPtr client, bool ok, XID value, int status = BadValue)
{
    if (ok)
        return Success;
    client->errorValue = value;
    return status;
}

// Owns a reply's fragments and frees them with the request.
struct Fragments {
    corvid_list list;
    Fragments() { corvid_list_init(&list); }
    ~Fragments() { DestroyFragments(&list); }
    Fragments(const Fragments &) = delete;
    Fragments &operator=(const Fragments &) = delete;
};

// Owns a hash table for the length of a request.
struct TableOwner {
    HashTable ht;
    explicit TableOwner(HashTable t) : ht(t) {}
    ~TableOwner() { ht_destroy(ht); }
    TableOwner(const TableOwner &) = delete;
    TableOwner &operator=(const TableOwner &) = delete;
};

// The client whose id space holds xid, or null when there is none.
ClientPtr ClientOfXID(XID xid)
{
    int index = CLIENT_ID(xid);
    return index < currentMaxClients ? clients[index] : nullptr;
}

inline CARD32 Clamp32(unsigned long long v) { return v > 0xffffffffull ? 0xffffffffu : (CARD32)v; }

void SizeOf(void *value, XID id, RESTYPE type, ResourceSizeRec *size)
{
    *size = {0, 0, 1};
    SizeType sizeFunc = GetResourceTypeSizeFunc(type);
    (sizeFunc ? sizeFunc : GetDefaultBytes)(value, id, size);
}

// Fills the header of a reply: its sequence number and its length in words
// after the 32 bytes, in the client's byte order.
template <class Reply>
void StartReply(ClientPtr client, Reply &rep, CARD32 length)
{
    rep.type = X_Reply;
    rep.sequenceNumber = SwapIf16(client->swapped, (CARD16)client->sequence);
    rep.length = SwapIf32(client->swapped, length);
}

// ---- QueryVersion, QueryClients, QueryClientResources, QueryClientPixmapBytes ------

int ProcXResQueryVersion(ClientPtr client)
{
    if (!RequestSizeMatch<xXResQueryVersionReq>(client))
        return BadLength;
    xXResQueryVersionReply rep{};
    StartReply(client, rep, 0);
    rep.server_major = SwapIf16(client->swapped, XRES_MAJOR_VERSION);
    rep.server_minor = SwapIf16(client->swapped, XRES_MINOR_VERSION);
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcXResQueryClients(ClientPtr client)
{
    if (!RequestSizeMatch<xXResQueryClientsReq>(client))
        return BadLength;
    CARD32 num = 0;
    for (int i = 0; i < currentMaxClients; i++)
        num += clients[i] != nullptr;
    auto *entries = static_cast<xXResClient *>(malloc(sizeof(xXResClient) * (num ? num : 1)));
    if (!entries)
        return BadAlloc;
    CARD32 n = 0;
    for (int i = 0; i < currentMaxClients && n < num; i++) {
        if (!clients[i])
            continue;
        entries[n].resource_base = SwapIf32(client->swapped, clients[i]->clientAsMask);
        entries[n].resource_mask = SwapIf32(client->swapped, RESOURCE_ID_MASK);
        n++;
    }
    xXResQueryClientsReply rep{};
    StartReply(client, rep, n * 2);
    rep.num_clients = SwapIf32(client->swapped, n);
    WriteToClient(client, sizeof(rep), &rep);
    if (n)
        WriteToClient(client, (int)(n * sizeof(xXResClient)), entries);
    free(entries);
    return Success;
}

void CountResource(void *, XID, RESTYPE type, void *cdata)
{
    static_cast<CARD32 *>(cdata)[type & TypeMask]++;
}

// The atom a type is reported under: its registered name, or a made-up one
// for types registered without a name.
Atom TypeAtom(RESTYPE type)
{
    const char *name = LookupResourceName(type);
    char buf[40];
    if (strcmp(name, "<unknown>") == 0) {
        snprintf(buf, sizeof(buf), "Unregistered resource %u", (unsigned)type);
        name = buf;
    }
    return MakeAtom(name, strlen(name), TRUE);
}

int ProcXResQueryClientResources(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXResQueryClientResourcesReq>(client);
    if (!stuff)
        return BadLength;
    ClientPtr about = ClientOfXID(stuff->xid);
    if (int rc = RequireValue(client, about != nullptr, stuff->xid))
        return rc;
    const RESTYPE ntypes = lastResourceType + 1;
    auto *counts = static_cast<CARD32 *>(calloc(ntypes, sizeof(CARD32)));
    if (!counts)
        return BadAlloc;
    FindAllClientResources(about, CountResource, counts);
    CARD32 used = 0;
    for (RESTYPE t = 0; t < ntypes; t++)
        used += counts[t] != 0;
    auto *types = static_cast<xXResType *>(malloc(sizeof(xXResType) * (used ? used : 1)));
    if (!types) {
        free(counts);
        return BadAlloc;
    }
    CARD32 n = 0;
    for (RESTYPE t = 0; t < ntypes; t++) {
        if (!counts[t])
            continue;
        types[n].resource_type = SwapIf32(client->swapped, TypeAtom(t));
        types[n].count = SwapIf32(client->swapped, counts[t]);
        n++;
    }
    free(counts);
    xXResQueryClientResourcesReply rep{};
    StartReply(client, rep, n * 2);
    rep.num_types = SwapIf32(client->swapped, n);
    WriteToClient(client, sizeof(rep), &rep);
    if (n)
        WriteToClient(client, (int)(n * sizeof(xXResType)), types);
    free(types);
    return Success;
}

// Pixmaps count their bytes shared by their references; windows, GCs,
// pictures and whatever else registers a size function count the share of
// the pixmaps they refer to.
void AddPixmapRefBytes(void *value, XID id, RESTYPE type, void *cdata)
{
    ResourceSizeRec size;
    SizeOf(value, id, type, &size);
    *static_cast<unsigned long long *>(cdata) += size.pixmapRefSize;
}

int ProcXResQueryClientPixmapBytes(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXResQueryClientPixmapBytesReq>(client);
    if (!stuff)
        return BadLength;
    ClientPtr about = ClientOfXID(stuff->xid);
    if (int rc = RequireValue(client, about != nullptr, stuff->xid))
        return rc;
    unsigned long long bytes = 0;
    FindAllClientResources(about, AddPixmapRefBytes, &bytes);
    xXResQueryClientPixmapBytesReply rep{};
    StartReply(client, rep, 0);
    rep.bytes = SwapIf32(client->swapped, (CARD32)bytes);
    rep.bytes_overflow = SwapIf32(client->swapped, (CARD32)(bytes >> 32));
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

// ---- QueryClientIds ------------------------------------------------------------------

struct ConstructClientIdCtx {
    int numIds;
    int resultBytes;
    corvid_list *response;  // the reply's fragments
    int sentClientMasks[MAXCLIENTS];
};

// Appends the ids of one client that the mask asks for and that were not
// reported for it yet. False when memory runs out.
bool ConstructClientIdValue(ClientPtr requester, ClientPtr about, CARD32 mask,
                            ConstructClientIdCtx *ctx)
{
    const bool swap = requester->swapped;
    int &sent = ctx->sentClientMasks[about->index];
    if ((mask == 0 || (mask & X_XResClientXIDMask)) && !(sent & X_XResClientXIDMask)) {
        auto *v = static_cast<xXResClientIdValue *>(
            AddFragment(ctx->response, sizeof(xXResClientIdValue)));
        if (!v)
            return false;
        v->spec.client = SwapIf32(swap, about->clientAsMask);
        v->spec.mask = SwapIf32(swap, X_XResClientXIDMask);
        v->length = 0;
        sent |= X_XResClientXIDMask;
        ctx->numIds++;
        ctx->resultBytes += sizeof(xXResClientIdValue);
    }
    if ((mask == 0 || (mask & X_XResLocalClientPIDMask)) && !(sent & X_XResLocalClientPIDMask)) {
        sent |= X_XResLocalClientPIDMask;
        pid_t pid = GetClientPid(about);
        if (pid != -1) {
            auto *v = static_cast<xXResClientIdValue *>(
                AddFragment(ctx->response, sizeof(xXResClientIdValue) + sizeof(CARD32)));
            if (!v)
                return false;
            v->spec.client = SwapIf32(swap, about->clientAsMask);
            v->spec.mask = SwapIf32(swap, X_XResLocalClientPIDMask);
            v->length = SwapIf32(swap, sizeof(CARD32));
            CARD32 value = SwapIf32(swap, (CARD32)pid);
            memcpy(v + 1, &value, sizeof(value));
            ctx->numIds++;
            ctx->resultBytes += sizeof(xXResClientIdValue) + sizeof(CARD32);
        }
    }
    return true;
}

int ProcXResQueryClientIds(ClientPtr client)
{
    auto *head = RequestAtLeastSize<xXResQueryClientIdsReq>(client);
    if (!head)
        return BadLength;
    auto *stuff = RequestFixedSize<xXResQueryClientIdsReq>(client, (uint64_t)head->numSpecs *
                                                                       sizeof(xXResClientIdSpec));
    if (!stuff)
        return BadLength;
    auto *specs = reinterpret_cast<const xXResClientIdSpec *>(stuff + 1);

    Fragments response;
    ConstructClientIdCtx ctxRec{};
    ConstructClientIdCtx *ctx = &ctxRec;
    ctx->response = &response.list;
    // The kinds already reported for every client: a later spec of client 0
    // asking for no more than these adds nothing and is not walked again.
    CARD32 doneForAll = 0;
    bool ok = true;
    for (CARD32 i = 0; i < stuff->numSpecs && ok; i++) {
        const CARD32 mask = specs[i].mask;
        if (specs[i].client == 0) {
            CARD32 kinds = mask ? mask & (X_XResClientXIDMask | X_XResLocalClientPIDMask)
                                : X_XResClientXIDMask | X_XResLocalClientPIDMask;
            if ((kinds & ~doneForAll) == 0)
                continue;
            for (int c = 0; c < currentMaxClients && ok; c++)
                if (clients[c])
                    ok = ConstructClientIdValue(client, clients[c], mask, ctx);
            doneForAll |= kinds;
        } else if (ClientPtr about = ClientOfXID(specs[i].client)) {
            ok = ConstructClientIdValue(client, about, mask, ctx);
        }
    }
    if (!ok)
        return BadAlloc;
    xXResQueryClientIdsReply rep{};
    StartReply(client, rep, (CARD32)ctx->resultBytes / 4);
    rep.numIds = SwapIf32(client->swapped, (CARD32)ctx->numIds);
    WriteToClient(client, sizeof(rep), &rep);
    WriteFragmentsToClient(client, &response.list);
    return Success;
}

// ---- QueryResourceBytes ------------------------------------------------------------

struct ConstructResourceBytesCtx {
    ClientPtr sendClient;
    int numSizes;
    int resultBytes;
    corvid_list *response;  // the reply's fragments
    int status;             // once not Success, every later step does nothing
    long numSpecs;
    const xXResResourceIdSpec *specs;
    HashTable visitedResources;     // XIDs already reported
    HashTable visitedSubResources;  // of the resource being reported: object -> its size spec
    RESTYPE resType;                // type of the by-type spec being served (0: any)
    const xXResResourceIdSpec *curSpec;
    xXResResourceSizeValue *sizeValue;
};

// The type number a resource is reported under.
inline CARD32 TypeNumber(RESTYPE type) { return type & TypeMask; }

void AddSubResourceSizeSpec(void *value, XID id, RESTYPE type, void *cdata)
{
    auto *ctx = static_cast<ConstructResourceBytesCtx *>(cdata);
    if (ctx->status != Success)
        return;
    if (auto **seen =
            static_cast<xXResResourceSizeSpec **>(ht_find(ctx->visitedSubResources, &value))) {
        (*seen)->useCount++;
        return;
    }
    auto *spec = static_cast<xXResResourceSizeSpec *>(
        AddFragment(ctx->response, sizeof(xXResResourceSizeSpec)));
    auto **slot =
        spec ? static_cast<xXResResourceSizeSpec **>(ht_add(ctx->visitedSubResources, &value))
             : nullptr;
    if (!slot) {
        ctx->status = BadAlloc;
        return;
    }
    *slot = spec;
    ResourceSizeRec size;
    SizeOf(value, id, type, &size);
    spec->spec.resource = id;
    spec->spec.type = TypeNumber(type);
    spec->bytes = Clamp32(size.resourceSize);
    spec->refCount = Clamp32(size.refCnt);
    spec->useCount = 1;
    ctx->sizeValue->numCrossReferences++;
}

void AddResourceSizeValue(void *value, XID id, RESTYPE type, ConstructResourceBytesCtx *ctx)
{
    if (ctx->status != Success || ht_find(ctx->visitedResources, &id))
        return;
    auto *v = static_cast<xXResResourceSizeValue *>(
        AddFragment(ctx->response, sizeof(xXResResourceSizeValue)));
    static HtGenericHashSetupRec pointerKeys = {sizeof(void *)};
    HashTable sub = nullptr;
    if (!v || !ht_add(ctx->visitedResources, &id) ||
        !(sub = ht_create(sizeof(void *), sizeof(xXResResourceSizeSpec *), ht_generic_hash,
                          ht_generic_compare, &pointerKeys))) {
        ctx->status = BadAlloc;
        return;
    }
    ResourceSizeRec size;
    SizeOf(value, id, type, &size);
    v->size.spec.resource = id;
    v->size.spec.type = TypeNumber(type);
    v->size.bytes = Clamp32(size.resourceSize);
    v->size.refCount = Clamp32(size.refCnt);
    v->size.useCount = 1;
    v->numCrossReferences = 0;

    ctx->sizeValue = v;
    ctx->visitedSubResources = sub;
    FindSubResources(value, type, AddSubResourceSizeSpec, ctx);
    ctx->visitedSubResources = nullptr;
    ctx->sizeValue = nullptr;
    ht_destroy(sub);

    ctx->resultBytes +=
        sizeof(xXResResourceSizeValue) + v->numCrossReferences * sizeof(xXResResourceSizeSpec);
    ctx->numSizes++;
}

void AddResourceSizeValueByType(void *value, XID id, RESTYPE type, void *cdata)
{
    auto *ctx = static_cast<ConstructResourceBytesCtx *>(cdata);
    if (ctx->resType == 0 || TypeNumber(type) == ctx->resType)
        AddResourceSizeValue(value, id, type, ctx);
}

void AddResourceSizeValueByResource(void *value, XID id, RESTYPE type, void *cdata)
{
    auto *ctx = static_cast<ConstructResourceBytesCtx *>(cdata);
    const xXResResourceIdSpec *spec = ctx->curSpec;
    if ((spec->type == 0 || spec->type == TypeNumber(type)) && spec->resource == id)
        AddResourceSizeValue(value, id, type, ctx);
}

// Reports the client's resources that the by-type specs name. A type that no
// resource can have, or that an earlier spec already served, is not walked.
void ConstructClientResourceBytes(ClientPtr about, ConstructResourceBytesCtx *ctx)
{
    bool servedAll = false;
    auto *served = static_cast<bool *>(calloc(lastResourceType + 1, sizeof(bool)));
    if (!served) {
        ctx->status = BadAlloc;
        return;
    }
    for (long i = 0; i < ctx->numSpecs && ctx->status == Success && !servedAll; i++) {
        const xXResResourceIdSpec &spec = ctx->specs[i];
        if (spec.resource)
            continue;
        if (spec.type == 0)
            servedAll = true;
        else if (spec.type > lastResourceType || served[spec.type])
            continue;
        else
            served[spec.type] = true;
        ctx->resType = spec.type;
        FindAllClientResources(about, AddResourceSizeValueByType, ctx);
    }
    free(served);
}

// Reports the resources that the by-resource specs name, of the named client
// only when one is given (aboutClient >= 0).
void ConstructResourceBytesByResource(int aboutClient, ConstructResourceBytesCtx *ctx)
{
    for (long i = 0; i < ctx->numSpecs && ctx->status == Success; i++) {
        const xXResResourceIdSpec &spec = ctx->specs[i];
        if (!spec.resource)
            continue;
        int owner = CLIENT_ID(spec.resource);
        if (owner >= currentMaxClients || !clients[owner] ||
            (aboutClient >= 0 && owner != aboutClient))
            continue;
        ctx->curSpec = &spec;
        FindResourcesByID(spec.resource, AddResourceSizeValueByResource, ctx);
    }
}

// Swaps the size values in place: each value, then the cross references
// that follow it (the count read before it is swapped).
void SwapResourceSizes(corvid_list *frags)
{
    corvid_list *it = frags->next;
    while (it != frags) {
        auto *v = reinterpret_cast<xXResResourceSizeValue *>(
            corvid_container_of(it, FragmentList, l) + 1);
        CARD32 refs = v->numCrossReferences;
        CARD32 *words = reinterpret_cast<CARD32 *>(v);
        for (size_t w = 0; w < sizeof(*v) / 4; w++)
            words[w] = ByteSwap32(words[w]);
        it = it->next;
        for (CARD32 r = 0; r < refs && it != frags; r++, it = it->next) {
            words = reinterpret_cast<CARD32 *>(corvid_container_of(it, FragmentList, l) + 1);
            for (size_t w = 0; w < sizeof(xXResResourceSizeSpec) / 4; w++)
                words[w] = ByteSwap32(words[w]);
        }
    }
}

int ProcXResQueryResourceBytes(ClientPtr client)
{
    auto *head = RequestAtLeastSize<xXResQueryResourceBytesReq>(client);
    if (!head)
        return BadLength;
    auto *stuff = RequestFixedSize<xXResQueryResourceBytesReq>(
        client, (uint64_t)head->numSpecs * sizeof(xXResResourceIdSpec));
    if (!stuff)
        return BadLength;

    Fragments response;
    TableOwner visited(
        ht_create(sizeof(XID), 0, ht_resourceid_hash, ht_resourceid_compare, nullptr));
    if (!visited.ht)
        return BadAlloc;
    ConstructResourceBytesCtx ctx{};
    ctx.sendClient = client;
    ctx.status = Success;
    ctx.numSpecs = (long)stuff->numSpecs;
    ctx.specs = reinterpret_cast<const xXResResourceIdSpec *>(stuff + 1);
    ctx.visitedResources = visited.ht;
    ctx.response = &response.list;

    if (stuff->client) {
        ClientPtr about = ClientOfXID(stuff->client);
        if (int rc = RequireValue(client, about != nullptr, stuff->client))
            return rc;
        ConstructClientResourceBytes(about, &ctx);
        ConstructResourceBytesByResource(about->index, &ctx);
    } else {
        // The server client first, then every client in index order (the
        // server client again, its resources already visited).
        ConstructClientResourceBytes(serverClient, &ctx);
        for (int c = 0; c < currentMaxClients; c++)
            if (clients[c])
                ConstructClientResourceBytes(clients[c], &ctx);
        ConstructResourceBytesByResource(-1, &ctx);
    }
    if (ctx.status != Success)
        return ctx.status;

    xXResQueryResourceBytesReply rep{};
    StartReply(client, rep, (CARD32)ctx.resultBytes / 4);
    rep.numSizes = SwapIf32(client->swapped, (CARD32)ctx.numSizes);
    if (client->swapped)
        SwapResourceSizes(&response.list);
    WriteToClient(client, sizeof(rep), &rep);
    WriteFragmentsToClient(client, &response.list);
    return Success;
}

// ---- dispatch ----------------------------------------------------------------------

int ProcResDispatch(ClientPtr client)
{
    switch (client->minorOp) {
    case X_XResQueryVersion:
        return ProcXResQueryVersion(client);
    case X_XResQueryClients:
        return ProcXResQueryClients(client);
    case X_XResQueryClientResources:
        return ProcXResQueryClientResources(client);
    case X_XResQueryClientPixmapBytes:
        return ProcXResQueryClientPixmapBytes(client);
    case X_XResQueryClientIds:
        return ProcXResQueryClientIds(client);
    case X_XResQueryResourceBytes:
        return ProcXResQueryResourceBytes(client);
    default:
        return BadRequest;
    }
}

void SwapWords(void *data, size_t words)
{
    auto *w = static_cast<CARD32 *>(data);
    for (size_t i = 0; i < words; i++)
        w[i] = ByteSwap32(w[i]);
}

// Swaps the length, checks it as the native handler will, swaps the fields
// (the spec lists only once their count fits the request), then runs the
// native handler.
int SProcResDispatch(ClientPtr client)
{
    auto *req = static_cast<xReq *>(client->requestBuffer);
    req->length = ByteSwap16(req->length);
    switch (client->minorOp) {
    case X_XResQueryVersion:
        return ProcXResQueryVersion(client);
    case X_XResQueryClients:
        return ProcXResQueryClients(client);
    case X_XResQueryClientResources: {
        auto *stuff = RequestSizeMatch<xXResQueryClientResourcesReq>(client);
        if (!stuff)
            return BadLength;
        stuff->xid = ByteSwap32(stuff->xid);
        return ProcXResQueryClientResources(client);
    }
    case X_XResQueryClientPixmapBytes: {
        auto *stuff = RequestSizeMatch<xXResQueryClientPixmapBytesReq>(client);
        if (!stuff)
            return BadLength;
        stuff->xid = ByteSwap32(stuff->xid);
        return ProcXResQueryClientPixmapBytes(client);
    }
    case X_XResQueryClientIds: {
        auto *stuff = RequestAtLeastSize<xXResQueryClientIdsReq>(client);
        if (!stuff)
            return BadLength;
        stuff->numSpecs = ByteSwap32(stuff->numSpecs);
        uint64_t specBytes = (uint64_t)stuff->numSpecs * sizeof(xXResClientIdSpec);
        if (!RequestFixedSize<xXResQueryClientIdsReq>(client, specBytes))
            return BadLength;
        SwapWords(stuff + 1, specBytes / 4);
        return ProcXResQueryClientIds(client);
    }
    case X_XResQueryResourceBytes: {
        auto *stuff = RequestAtLeastSize<xXResQueryResourceBytesReq>(client);
        if (!stuff)
            return BadLength;
        stuff->client = ByteSwap32(stuff->client);
        stuff->numSpecs = ByteSwap32(stuff->numSpecs);
        uint64_t specBytes = (uint64_t)stuff->numSpecs * sizeof(xXResResourceIdSpec);
        if (!RequestFixedSize<xXResQueryResourceBytesReq>(client, specBytes))
            return BadLength;
        SwapWords(stuff + 1, specBytes / 4);
        return ProcXResQueryResourceBytes(client);
    }
    default:
        return BadRequest;
    }
}

}  // namespace

void ResExtensionInit(void)
{
    AddExtension(XRES_NAME, 0, 0, ProcResDispatch, SProcResDispatch, nullptr, StandardMinorOpcode);
}
