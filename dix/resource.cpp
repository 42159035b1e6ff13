// The resource database: per-client hash tables of (id, type, value)
// entries, the type and class registry, server-made ids, and the walks and
// size functions that X-Resource and XC-MISC use.
//
// Delete functions may free further resources of the same client, and walk
// callbacks may free or add them: every loop that holds a bucket across such
// a call re-checks the element count and restarts the bucket when it changed,
// and tables do not grow while a loop is holding one of their buckets.
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "dix.h"
#include "dixstruct.h"
#include "os.h"
#include "opaque.h"
#include "registry.h"
#include "resource.h"
#include "xace.h"
#include "pixmapstr.h"
#include "gcstruct.h"

#include <X11/X.h>

// Processes and frees a client's save set when its resources go.
void HandleSaveSet(ClientPtr client);

namespace {

struct ResourceRec {
    ResourceRec *next;  // next entry of the same bucket
    XID id;
    RESTYPE type;  // full value with class bits
    void *value;
};
using ResourcePtr = ResourceRec *;

struct ClientResourceRec {
    ResourcePtr *resources;  // `buckets` chain heads
    int elements;            // resources stored
    int buckets;             // 0: the slot has no table
    int hashsize;            // log2 of buckets, 6 to 11
    XID fakeID;              // next server-made id
    XID endFakeID;           // first id past the current block of server-made ids
    int holding;             // loops holding a bucket; no growth meanwhile
};

struct ResourceType {
    DeleteType deleteFunc;
    SizeType sizeFunc;
    FindTypeSubResources findSubResFunc;
    int errorValue;
};

constexpr int INITBUCKETS = 64;
constexpr int INITHASHSIZE = 6;
constexpr int MAXHASHSIZE = 11;
constexpr RESTYPE RC_LASTPREDEF = RESCLASS_NEVERRETAIN;

int NoopDelete(void *, XID) { return Success; }

const ResourceType predefTypes[] = {
    /* RESTYPE_NONE */ {NoopDelete, GetDefaultBytes, nullptr, BadValue},
    /* RESTYPE_WINDOW */ {DeleteWindow, GetWindowBytes, FindWindowSubRes, BadWindow},
    /* RESTYPE_PIXMAP */ {dixDestroyPixmap, GetPixmapBytes, nullptr, BadPixmap},
    /* RESTYPE_GC */ {FreeGC, GetGcBytes, FindGCSubRes, BadGC},
    /* RESTYPE_FONT */ {CloseFont, GetDefaultBytes, nullptr, BadFont},
    /* RESTYPE_CURSOR */ {FreeCursor, GetDefaultBytes, nullptr, BadCursor},
    /* RESTYPE_COLORMAP */ {FreeColormap, GetDefaultBytes, nullptr, BadColor},
    /* RESTYPE_CMAPENTRY */ {FreeClientPixels, GetDefaultBytes, nullptr, BadColor},
    /* RESTYPE_OTHERCLIENT */ {OtherClientGone, GetDefaultBytes, nullptr, BadValue},
    /* RESTYPE_PASSIVEGRAB */ {DeletePassiveGrab, GetDefaultBytes, nullptr, BadValue},
};
static_assert(sizeof(predefTypes) / sizeof(predefTypes[0]) == RESTYPE_LASTPREDEF + 1);

ClientResourceRec clientTable[MAXCLIENTS];
ResourceType *resourceTypes;
RESTYPE lastResourceClass;

inline ResourceType *typeEntry(RESTYPE type)
{
    RESTYPE index = type & TypeMask;
    if (!resourceTypes || index > lastResourceType)
        return nullptr;
    return &resourceTypes[index];
}

void CallResourceStateCallback(ResourceState state, ResourceRec *res)
{
    if (ResourceStateCallback) {
        ResourceStateInfoRec rsi = {state, res->id, res->type, res->value};
        CallCallbacks(&ResourceStateCallback, &rsi);
    }
}

// Runs the entry's delete function (already unlinked) and frees the entry.
void FreeEntry(ResourceRec *res, bool runDelete)
{
    CallResourceStateCallback(ResourceStateFreeing, res);
    if (runDelete) {
        ResourceType *t = typeEntry(res->type);
        if (t && t->deleteFunc)
            t->deleteFunc(res->value, res->id);
    }
    free(res);
}

inline ResourcePtr *BucketOf(ClientResourceRec &rrec, XID id)
{
    return &rrec.resources[HashResourceID(id, rrec.hashsize)];
}

// Doubles the bucket array, keeping the chain order within each bucket.
// When memory runs out the table stays as it is.
void RebuildTable(ClientResourceRec &rrec)
{
    int newBuckets = rrec.buckets * 2;
    auto *resources = (ResourcePtr *)malloc(newBuckets * sizeof(ResourcePtr));
    if (!resources)
        return;
    auto *tails = (ResourcePtr **)malloc(newBuckets * sizeof(ResourcePtr *));
    if (!tails) {
        free(resources);
        return;
    }
    for (int j = 0; j < newBuckets; j++) {
        resources[j] = nullptr;
        tails[j] = &resources[j];
    }
    int hashsize = rrec.hashsize + 1;
    for (int j = 0; j < rrec.buckets; j++) {
        for (ResourcePtr res = rrec.resources[j], next; res; res = next) {
            next = res->next;
            int k = HashResourceID(res->id, hashsize);
            res->next = nullptr;
            *tails[k] = res;
            tails[k] = &res->next;
        }
    }
    free(tails);
    free(rrec.resources);
    rrec.resources = resources;
    rrec.buckets = newBuckets;
    rrec.hashsize = hashsize;
}

// The first id in [id, maxid] that is not in use, reusing goodid when it
// lies in the range; 0 when none.
XID AvailableID(int client, XID id, XID maxid, XID goodid)
{
    if (goodid >= id && goodid <= maxid)
        return goodid;
    ClientResourceRec &rrec = clientTable[client];
    for (; id <= maxid; id++) {
        ResourcePtr res = *BucketOf(rrec, id);
        while (res && res->id != id)
            res = res->next;
        if (!res)
            return id;
    }
    return 0;
}

// Keeps a table from growing while a loop holds one of its buckets.
struct Holding {
    ClientResourceRec &rrec;
    explicit Holding(ClientResourceRec &r) : rrec(r) { rrec.holding++; }
    ~Holding() { rrec.holding--; }
};

inline int ClientIndexOf(ClientPtr client) { return client ? client->index : 0; }

}  // namespace

RESTYPE TypeMask = RC_LASTPREDEF - 1;
RESTYPE lastResourceType;
CallbackListPtr ResourceStateCallback;

int HashResourceID(XID id, int numBits)
{
    assert(numBits >= 0);
    XID x = id & RESOURCE_ID_MASK;
    switch (numBits) {
    case 6:
        return (int)(0x03F & (x ^ (x >> 6) ^ (x >> 12)));
    case 7:
        return (int)(0x07F & (x ^ (x >> 7) ^ (x >> 13)));
    case 8:
        return (int)(0x0FF & (x ^ (x >> 8) ^ (x >> 16)));
    case 9:
        return (int)(0x1FF & (x ^ (x >> 9)));
    case 10:
        return (int)(0x3FF & (x ^ (x >> 10)));
    default:
        if (numBits >= 11)
            return (int)(0x7FF & (x ^ (x >> 11)));
        return (int)(x & ((1u << numBits) - 1));
    }
}

RESTYPE CreateNewResourceType(DeleteType deleteFunc, const char *name)
{
    RESTYPE next = lastResourceType + 1;
    if (!resourceTypes || (next & lastResourceClass))
        return 0;
    auto *types = (ResourceType *)realloc(resourceTypes, (next + 1) * sizeof(ResourceType));
    if (!types)
        return 0;
    lastResourceType = next;
    resourceTypes = types;
    resourceTypes[next] = {deleteFunc, GetDefaultBytes, nullptr, BadValue};
    RegisterResourceName(next, name);
    return next;
}

RESTYPE CreateNewResourceClass(void)
{
    RESTYPE next = lastResourceClass >> 1;
    if (next & lastResourceType)
        return 0;
    lastResourceClass = next;
    TypeMask = next - 1;
    return next;
}

void SetResourceTypeErrorValue(RESTYPE type, int errorValue)
{
    if (ResourceType *t = typeEntry(type))
        t->errorValue = errorValue;
}

void SetResourceTypeSizeFunc(RESTYPE type, SizeType func)
{
    if (ResourceType *t = typeEntry(type))
        t->sizeFunc = func;
}

void SetResourceTypeFindSubResFunc(RESTYPE type, FindTypeSubResources func)
{
    if (ResourceType *t = typeEntry(type))
        t->findSubResFunc = func;
}

SizeType GetResourceTypeSizeFunc(RESTYPE type)
{
    ResourceType *t = typeEntry(type);
    return t ? t->sizeFunc : nullptr;
}

Bool InitClientResources(ClientPtr client)
{
    if (client->index == 0) {
        // A new generation: the type machinery starts again from the
        // predefined types.
        lastResourceType = RESTYPE_LASTPREDEF;
        lastResourceClass = RC_LASTPREDEF;
        TypeMask = RC_LASTPREDEF - 1;
        free(resourceTypes);
        resourceTypes = (ResourceType *)malloc(sizeof(predefTypes));
        if (!resourceTypes)
            return FALSE;
        memcpy(resourceTypes, predefTypes, sizeof(predefTypes));
    }
    ClientResourceRec &rrec = clientTable[client->index];
    auto *resources = (ResourcePtr *)calloc(INITBUCKETS, sizeof(ResourcePtr));
    if (!resources)
        return FALSE;
    free(rrec.resources);
    rrec.resources = resources;
    rrec.buckets = INITBUCKETS;
    rrec.elements = 0;
    rrec.hashsize = INITHASHSIZE;
    rrec.holding = 0;
    rrec.fakeID = client->clientAsMask | (client->index ? SERVER_BIT : SERVER_MINID);
    rrec.endFakeID = (rrec.fakeID | RESOURCE_ID_MASK) + 1;
    return TRUE;
}

Bool AddResource(XID id, RESTYPE type, void *value)
{
    int client = CLIENT_ID(id);
    ClientResourceRec &rrec = clientTable[client];
    if (!rrec.buckets) {
        ErrorF("[dix] AddResource(%lx, %x, %lx), client=%d \n", (unsigned long)id, (unsigned)type,
               (unsigned long)(uintptr_t)value, client);
        FatalError("client not in use\n");
    }
    if (rrec.elements >= 4 * rrec.buckets && rrec.hashsize < MAXHASHSIZE && !rrec.holding)
        RebuildTable(rrec);
    auto *res = (ResourceRec *)malloc(sizeof(ResourceRec));
    if (!res) {
        ResourceType *t = typeEntry(type);
        if (t && t->deleteFunc)
            t->deleteFunc(value, id);
        return FALSE;
    }
    ResourcePtr *head = BucketOf(rrec, id);
    res->next = *head;
    res->id = id;
    res->type = type;
    res->value = value;
    *head = res;
    rrec.elements++;
    CallResourceStateCallback(ResourceStateAdding, res);
    return TRUE;
}

void FreeResource(XID id, RESTYPE skipDeleteFuncType)
{
    ClientResourceRec &rrec = clientTable[CLIENT_ID(id)];
    if (!rrec.buckets)
        return;
    Holding hold(rrec);
    ResourcePtr *resources = rrec.resources;
    ResourcePtr *head = BucketOf(rrec, id);
    ResourcePtr *prev = head;
    ResourcePtr res;
    while ((res = *prev)) {
        if (res->id != id) {
            prev = &res->next;
            continue;
        }
        *prev = res->next;
        int elements = --rrec.elements;
        FreeEntry(res, res->type != skipDeleteFuncType);
        if (rrec.resources != resources)
            return;  // a delete function freed the whole table
        if (rrec.elements != elements)
            prev = head;  // a delete function changed the table: start over
    }
}

void FreeResourceByType(XID id, RESTYPE type, Bool skipFree)
{
    ClientResourceRec &rrec = clientTable[CLIENT_ID(id)];
    if (!rrec.buckets)
        return;
    for (ResourcePtr *prev = BucketOf(rrec, id); *prev; prev = &(*prev)->next) {
        ResourcePtr res = *prev;
        if (res->id == id && res->type == type) {
            *prev = res->next;
            rrec.elements--;
            Holding hold(rrec);
            FreeEntry(res, !skipFree);
            return;
        }
    }
}

Bool ChangeResourceValue(XID id, RESTYPE rtype, void *value)
{
    ClientResourceRec &rrec = clientTable[CLIENT_ID(id)];
    if (!rrec.buckets)
        return FALSE;
    for (ResourcePtr res = *BucketOf(rrec, id); res; res = res->next) {
        if (res->id == id && res->type == rtype) {
            res->value = value;
            return TRUE;
        }
    }
    return FALSE;
}

void FreeClientNeverRetainResources(ClientPtr client)
{
    if (!client)
        return;
    ClientResourceRec &rrec = clientTable[client->index];
    if (!rrec.buckets)
        return;
    Holding hold(rrec);
    ResourcePtr *resources = rrec.resources;
    for (int j = 0; j < rrec.buckets && rrec.resources == resources; j++) {
        ResourcePtr *prev = &resources[j];
        ResourcePtr res;
        while (rrec.resources == resources && (res = *prev)) {
            if (!(res->type & RESCLASS_NEVERRETAIN)) {
                prev = &res->next;
                continue;
            }
            *prev = res->next;
            int elements = --rrec.elements;
            FreeEntry(res, true);
            if (rrec.elements != elements)
                prev = &resources[j];
        }
    }
}

void FreeClientResources(ClientPtr client)
{
    if (!client)
        return;
    HandleSaveSet(client);

    ClientResourceRec &rrec = clientTable[client->index];
    ResourcePtr *resources = rrec.resources;
    if (!resources)
        return;
    {
        Holding hold(rrec);
        // A delete function may add an entry to a bucket already emptied;
        // go round again until nothing is left.
        while (rrec.elements > 0 && rrec.resources == resources) {
            for (int j = 0; j < rrec.buckets && rrec.resources == resources; j++) {
                ResourcePtr *head = &resources[j];
                // Unlink before the delete function runs, so that it can
                // still look up the client's other resources; re-check the
                // table before reading the head again, for a delete
                // function may have freed the whole array.
                for (ResourcePtr res = *head; res;) {
                    *head = res->next;
                    rrec.elements--;
                    FreeEntry(res, true);
                    if (rrec.resources != resources)
                        break;
                    res = *head;
                }
            }
        }
    }
    if (rrec.resources != resources)
        return;  // a delete function freed the table itself
    free(resources);
    rrec.resources = nullptr;
    rrec.buckets = 0;
    rrec.elements = 0;
}

void FreeAllResources(void)
{
    for (int i = currentMaxClients - 1; i >= 0; i--) {
        if (clientTable[i].buckets)
            FreeClientResources(clients[i]);
    }
}

int dixLookupResourceByType(void **result, XID id, RESTYPE rtype, ClientPtr client,
                            Mask access_mode)
{
    *result = nullptr;
    ResourceType *t = typeEntry(rtype);
    if (!t)
        return BadImplementation;

    ResourcePtr res = nullptr;
    ClientResourceRec &rrec = clientTable[CLIENT_ID(id)];
    if (rrec.buckets) {
        for (res = *BucketOf(rrec, id); res; res = res->next)
            if (res->id == id && res->type == rtype)
                break;
    }
    if (!res)
        return t->errorValue;

    if (client) {
        client->errorValue = id;
        int rc = XaceHook(XACE_HOOK_RESOURCE_ACCESS, client, id, res->type, res->value,
                          RESTYPE_NONE, (void *)nullptr, access_mode);
        if (rc == BadValue)
            return t->errorValue;
        if (rc != Success)
            return rc;
    }
    *result = res->value;
    return Success;
}

int dixLookupResourceByClass(void **result, XID id, RESTYPE rclass, ClientPtr client,
                             Mask access_mode)
{
    *result = nullptr;
    ResourcePtr res = nullptr;
    ClientResourceRec &rrec = clientTable[CLIENT_ID(id)];
    if (rrec.buckets) {
        for (res = *BucketOf(rrec, id); res; res = res->next)
            if (res->id == id && (res->type & rclass))
                break;
    }
    if (!res)
        return BadValue;

    if (client) {
        client->errorValue = id;
        int rc = XaceHook(XACE_HOOK_RESOURCE_ACCESS, client, id, res->type, res->value,
                          RESTYPE_NONE, (void *)nullptr, access_mode);
        if (rc != Success)
            return rc;
    }
    *result = res->value;
    return Success;
}

namespace {

// The walks below restart the current bucket when a callback changed the
// element count, and stop when a callback freed the whole table.
template <typename Visit>
void WalkClient(int cid, Visit visit)
{
    ClientResourceRec &rrec = clientTable[cid];
    ResourcePtr *resources = rrec.resources;
    if (!resources)
        return;
    Holding hold(rrec);
    for (int i = 0; i < rrec.buckets && rrec.resources == resources; i++) {
        ResourcePtr next;
        for (ResourcePtr res = resources[i]; res; res = next) {
            next = res->next;
            int elements = rrec.elements;
            if (!visit(res))
                continue;
            if (rrec.resources != resources)
                return;
            if (rrec.elements != elements)
                next = resources[i];
        }
    }
}

}  // namespace

void FindClientResourcesByType(ClientPtr client, RESTYPE type, FindResType func, void *cdata)
{
    WalkClient(ClientIndexOf(client), [&](ResourcePtr res) {
        if (type && res->type != type)
            return false;
        func(res->value, res->id, cdata);
        return true;
    });
}

void FindAllClientResources(ClientPtr client, FindAllRes func, void *cdata)
{
    WalkClient(ClientIndexOf(client), [&](ResourcePtr res) {
        func(res->value, res->id, res->type, cdata);
        return true;
    });
}

void *LookupClientResourceComplex(ClientPtr client, RESTYPE type, FindComplexResType func,
                                  void *cdata)
{
    void *found = nullptr;
    bool done = false;
    WalkClient(ClientIndexOf(client), [&](ResourcePtr res) {
        if (done || (type && res->type != type))
            return false;
        if (func(res->value, res->id, cdata)) {
            found = res->value;
            done = true;
        }
        return true;
    });
    return found;
}

void FindSubResources(void *resource, RESTYPE type, FindAllRes func, void *cdata)
{
    ResourceType *t = typeEntry(type);
    if (t && t->findSubResFunc)
        t->findSubResFunc(resource, func, cdata);
}

void FindResourcesByID(XID id, FindAllRes func, void *cdata)
{
    ClientResourceRec &rrec = clientTable[CLIENT_ID(id)];
    if (!rrec.buckets)
        return;
    Holding hold(rrec);
    ResourcePtr *resources = rrec.resources;
    int elements = rrec.elements;
    ResourcePtr next;
    for (ResourcePtr res = *BucketOf(rrec, id); res; res = next) {
        next = res->next;
        if (res->id != id)
            continue;
        func(res->value, res->id, res->type, cdata);
        // A callback that changed the table ends the walk.
        if (rrec.resources != resources || rrec.elements != elements)
            return;
    }
}

XID FakeClientID(int client)
{
    ClientResourceRec &rrec = clientTable[client];
    XID id = rrec.fakeID++;
    if (id != rrec.endFakeID)
        return id;

    XID maxid;
    GetXIDRange(client, TRUE, &id, &maxid);
    if (!id) {
        if (!client)
            FatalError("FakeClientID: server internal ids exhausted\n");
        if (clients[client])
            MarkClientException(clients[client]);
        id = ((XID)client << CLIENTOFFSET) | 0xC0000000;
        maxid = id | RESOURCE_ID_MASK;
    }
    rrec.fakeID = id + 1;
    rrec.endFakeID = maxid + 1;
    return id;
}

void GetXIDRange(int client, Bool server, XID *minp, XID *maxp)
{
    XID low = (XID)client << CLIENTOFFSET;
    if (server)
        low |= client ? SERVER_BIT : SERVER_MINID;
    XID high = low | RESOURCE_ID_MASK;
    XID goodid = 0;
    bool empty = false;

    ClientResourceRec &rrec = clientTable[client];
    for (int i = 0; i < rrec.buckets && !empty; i++) {
        for (ResourcePtr res = rrec.resources[i]; res && !empty; res = res->next) {
            XID r = res->id;
            if (r < low || r > high)
                continue;
            if (r - low >= high - r) {
                // In the upper part: keep the part below when it has room.
                if (r > low && (goodid = AvailableID(client, low, r - 1, goodid)))
                    high = r - 1;
                else if (r < high)
                    low = r + 1;
                else
                    empty = true;
            } else {
                if (r < high && (goodid = AvailableID(client, r + 1, high, goodid)))
                    low = r + 1;
                else if (r > low)
                    high = r - 1;
                else
                    empty = true;
            }
        }
    }
    if (empty || low > high)
        low = high = 0;
    *minp = low;
    *maxp = high;
}

unsigned int GetXIDList(ClientPtr client, unsigned int count, XID *pids)
{
    unsigned int found = 0;
    XID id = client->clientAsMask;
    XID maxid = id | RESOURCE_ID_MASK;
    void *val;
    while (found < count && id <= maxid) {
        if (dixLookupResourceByClass(&val, id, RESCLASS_ANY, serverClient, ACCESS_GET_ATTR) ==
            BadValue)
            pids[found++] = id;
        id++;
    }
    return found;
}

Bool LegalNewID(XID id, ClientPtr client)
{
    if (!noPanoramiXExtension) {
        XID minid = client->clientAsMask | (client->index ? SERVER_BIT : SERVER_MINID);
        XID maxid = (clientTable[client->index].fakeID | RESOURCE_ID_MASK) + 1;
        if (id >= minid && id <= maxid)
            return TRUE;
    }
    if ((id & ~(XID)RESOURCE_ID_MASK) != (XID)client->clientAsMask)
        return FALSE;
    void *val;
    return dixLookupResourceByClass(&val, id, RESCLASS_ANY, serverClient, ACCESS_GET_ATTR) ==
           BadValue;
}

void GetDefaultBytes(void *, XID, ResourceSizePtr size)
{
    size->resourceSize = 0;
    size->pixmapRefSize = 0;
    size->refCnt = 1;
}

void GetPixmapBytes(void *value, XID, ResourceSizePtr size)
{
    auto *pixmap = (PixmapPtr)value;
    size->resourceSize = 0;
    size->pixmapRefSize = 0;
    size->refCnt = pixmap->refcnt > 0 ? (unsigned long long)pixmap->refcnt : 0;
    if (pixmap->refcnt > 0) {
        size->resourceSize = (unsigned long long)pixmap->drawable.width * pixmap->drawable.height *
                             (pixmap->drawable.bitsPerPixel / 8);
        size->pixmapRefSize = size->resourceSize / (unsigned long long)pixmap->refcnt;
    }
}

namespace {

unsigned long long PixmapRefSize(PixmapPtr pixmap)
{
    SizeType pixmapSizeFunc = GetResourceTypeSizeFunc(RESTYPE_PIXMAP);
    if (!pixmapSizeFunc)
        return 0;
    ResourceSizeRec pixmapSize = {0, 0, 0};
    pixmapSizeFunc(pixmap, pixmap->drawable.id, &pixmapSize);
    return pixmapSize.pixmapRefSize;
}

}  // namespace

void GetGcBytes(void *value, XID, ResourceSizePtr size)
{
    auto *gc = (GCPtr)value;
    size->resourceSize = 0;
    size->pixmapRefSize = 0;
    size->refCnt = 1;
    if (gc->stipple)
        size->pixmapRefSize += PixmapRefSize(gc->stipple);
    if (!gc->tileIsPixel && gc->tile.pixmap)
        size->pixmapRefSize += PixmapRefSize(gc->tile.pixmap);
}

void FindGCSubRes(void *value, FindAllRes func, void *cdata)
{
    auto *gc = (GCPtr)value;
    if (gc->stipple)
        func(gc->stipple, gc->stipple->drawable.id, RESTYPE_PIXMAP, cdata);
    if (!gc->tileIsPixel && gc->tile.pixmap)
        func(gc->tile.pixmap, gc->tile.pixmap->drawable.id, RESTYPE_PIXMAP, cdata);
}
