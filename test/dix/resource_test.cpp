// Resource database: adding, freeing (by client, by id, by type), delete
// functions freeing other resources, lookups, walks, table growth, ids made
// by the server, id legality and free-range searches, types and classes,
// state callbacks and the size functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "resource_fixture.h"
#include "gcstruct.h"
#include "opaque.h"
#include "pixmapstr.h"

using namespace tarn::test;

namespace {

class ResourceTest : public ResourceFixture {};

// Visits every entry of a client in walk order.
std::vector<XID> WalkOrder(ClientPtr client)
{
    std::vector<XID> ids;
    FindAllClientResources(
        client,
        [](void *, XID id, RESTYPE, void *cdata) {
            static_cast<std::vector<XID> *>(cdata)->push_back(id);
        },
        &ids);
    return ids;
}

// True when the walk visits buckets of a table of 2^bits buckets in order.
bool WalkFollowsBuckets(const std::vector<XID> &ids, int bits)
{
    for (size_t i = 1; i < ids.size(); i++)
        if (HashResourceID(ids[i - 1], bits) > HashResourceID(ids[i], bits))
            return false;
    return true;
}

TEST_F(ResourceTest, ThousandsOfResourcesFreedWithTheirClient)
{
    constexpr int N = 5000;
    std::vector<Counted> objs(N);
    for (int i = 0; i < N; i++)
        ASSERT_TRUE(AddResource(idOf(1, i + 1), counted_, &objs[i]));
    // Another client's resources stay.
    Counted other;
    ASSERT_TRUE(AddResource(idOf(2, 7), counted_, &other));

    FreeClientResources(client(1));
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(objs[i].deletes, 1) << i;
        ASSERT_EQ(objs[i].deletedAs, idOf(1, i + 1));
    }
    EXPECT_EQ(other.deletes, 0);

    // The slot has no table any more: lookups answer the type's error.
    void *res;
    EXPECT_EQ(dixLookupResourceByType(&res, idOf(1, 1), counted_, nullptr, ACCESS_READ), BadValue);
    EXPECT_EQ(res, nullptr);
    // Freeing again does nothing.
    FreeClientResources(client(1));
    FreeResource(idOf(1, 1), RESTYPE_NONE);
    EXPECT_EQ(objs[0].deletes, 1);
}

TEST_F(ResourceTest, FreedOneByOneAndByType)
{
    constexpr int N = 3000;
    std::vector<Counted> objs(N);
    for (int i = 0; i < N; i++)
        ASSERT_TRUE(AddResource(idOf(1, i + 1), counted_, &objs[i]));

    for (int i = 0; i < N; i += 2)
        FreeResource(idOf(1, i + 1), RESTYPE_NONE);
    for (int i = 1; i < N; i += 2)
        FreeResourceByType(idOf(1, i + 1), counted_, FALSE);

    void *res;
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(objs[i].deletes, 1) << i;
        ASSERT_EQ(dixLookupResourceByType(&res, idOf(1, i + 1), counted_, nullptr, 0), BadValue);
    }
    EXPECT_TRUE(WalkOrder(client(1)).empty());

    // Frees of absent ids, wrong types and unused slots are harmless.
    FreeResource(idOf(1, 1), RESTYPE_NONE);
    FreeResourceByType(idOf(1, 2), counted_, FALSE);
    FreeResource(idOf(200, 1), RESTYPE_NONE);
    for (auto &o : objs)
        EXPECT_EQ(o.deletes, 1);
}

TEST_F(ResourceTest, SameIdWithTwoTypes)
{
    RESTYPE other = CreateNewResourceType(CountedDelete, "OTHER");
    ASSERT_NE(other, 0u);
    XID id = idOf(1, 42);

    struct Case {
        const char *what;
        void (*free)(XID id, RESTYPE a, RESTYPE b);
        int deletesA, deletesB;
        bool aLeft, bLeft;
    };
    const Case cases[] = {
        {"FreeResource frees both", [](XID i, RESTYPE, RESTYPE) { FreeResource(i, RESTYPE_NONE); },
         1, 1, false, false},
        {"FreeResourceByType frees one",
         [](XID i, RESTYPE, RESTYPE b) { FreeResourceByType(i, b, FALSE); }, 0, 1, true, false},
        {"FreeResourceByType with skipFree",
         [](XID i, RESTYPE, RESTYPE b) { FreeResourceByType(i, b, TRUE); }, 0, 0, true, false},
        {"skipDeleteFuncType frees both, runs one",
         [](XID i, RESTYPE a, RESTYPE) { FreeResource(i, a); }, 0, 1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Counted a, b;
        ASSERT_TRUE(AddResource(id, counted_, &a));
        ASSERT_TRUE(AddResource(id, other, &b));
        c.free(id, counted_, other);
        EXPECT_EQ(a.deletes, c.deletesA);
        EXPECT_EQ(b.deletes, c.deletesB);
        void *res;
        EXPECT_EQ(dixLookupResourceByType(&res, id, counted_, nullptr, 0) == Success, c.aLeft);
        EXPECT_EQ(dixLookupResourceByType(&res, id, other, nullptr, 0) == Success, c.bLeft);
        FreeResource(id, RESTYPE_NONE);
    }
}

// An object whose deletion frees its partner resource of the same client.
struct Pair {
    int deletes = 0;
    XID partner = 0;
};

int PairDelete(void *value, XID)
{
    auto *p = static_cast<Pair *>(value);
    p->deletes++;
    if (p->partner)
        FreeResource(p->partner, RESTYPE_NONE);
    return Success;
}

TEST_F(ResourceTest, DeleteFunctionsFreeingOtherResources)
{
    RESTYPE pairType = CreateNewResourceType(PairDelete, "PAIR");
    ASSERT_NE(pairType, 0u);

    // Pairs with random ids: many partners share a bucket, some are next to
    // each other in the chain.
    constexpr int N = 4000;
    std::mt19937 rng(7);
    std::set<XID> used;
    std::vector<XID> ids;
    while (ids.size() < 2 * N) {
        XID id = idOf(1, 1 + rng() % 100000);
        if (used.insert(id).second)
            ids.push_back(id);
    }
    std::vector<Pair> objs(2 * N);
    for (int i = 0; i < 2 * N; i++) {
        objs[i].partner = ids[i ^ 1];
        ASSERT_TRUE(AddResource(ids[i], pairType, &objs[i]));
    }

    // Half the pairs go through FreeResource, the rest with the client.
    for (int i = 0; i < N; i += 2)
        FreeResource(ids[2 * i], RESTYPE_NONE);
    for (int i = 0; i < N; i += 2) {
        ASSERT_EQ(objs[2 * i].deletes, 1);
        ASSERT_EQ(objs[2 * i + 1].deletes, 1);
    }
    FreeClientResources(client(1));
    for (int i = 0; i < 2 * N; i++)
        ASSERT_EQ(objs[i].deletes, 1) << i;
}

TEST_F(ResourceTest, DeleteFunctionFreeingItsChainPredecessor)
{
    RESTYPE pairType = CreateNewResourceType(PairDelete, "PAIR");
    // Pairs of ids in one bucket; the partner is added second, so it sits in
    // front of the first in the chain and is freed from inside its delete.
    std::map<int, std::vector<XID>> byBucket;
    for (XID n = 1; n < 4000; n++)
        byBucket[HashResourceID(n, 6)].push_back(idOf(1, n));
    std::vector<Pair> objs(120);
    std::vector<XID> first;
    int k = 0;
    for (auto &[bucket, ids] : byBucket) {
        if (k == 120)
            break;
        objs[k].partner = ids[1];
        objs[k + 1].partner = ids[0];
        ASSERT_TRUE(AddResource(ids[0], pairType, &objs[k]));
        ASSERT_TRUE(AddResource(ids[1], pairType, &objs[k + 1]));
        first.push_back(ids[0]);
        k += 2;
    }
    for (XID id : first)
        FreeResource(id, RESTYPE_NONE);
    for (int i = 0; i < 120; i++)
        ASSERT_EQ(objs[i].deletes, 1) << i;
    EXPECT_TRUE(WalkOrder(client(1)).empty());
}

// An object whose deletion frees every resource of its client.
int CloseClientDelete(void *value, XID id)
{
    ++static_cast<Counted *>(value)->deletes;
    FreeClientResources(clients[CLIENT_ID(id)]);
    return Success;
}

TEST_F(ResourceTest, DeleteFunctionFreeingTheWholeTable)
{
    RESTYPE closer = CreateNewResourceType(CloseClientDelete, "CLOSER");
    struct Case {
        const char *what;
        void (*free)(ClientPtr client, XID closerId);
    };
    const Case cases[] = {
        {"while the client's resources go",
         [](ClientPtr client, XID) { FreeClientResources(client); }},
        {"while one resource goes", [](ClientPtr, XID id) { FreeResource(id, RESTYPE_NONE); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(InitClientResources(client(1)));
        // The closer sits at the head of its bucket, in front of others.
        std::vector<Counted> objs(600);
        for (int i = 0; i < 600; i++)
            ASSERT_TRUE(AddResource(idOf(1, i + 1), counted_, &objs[i]));
        Counted closing;
        XID closerId = idOf(1, 1000);
        ASSERT_TRUE(AddResource(closerId, closer, &closing));
        c.free(client(1), closerId);
        EXPECT_EQ(closing.deletes, 1);
        for (int i = 0; i < 600; i++)
            ASSERT_EQ(objs[i].deletes, 1) << i;
        void *res;
        EXPECT_EQ(dixLookupResourceByType(&res, idOf(1, 1), counted_, nullptr, 0), BadValue);
    }
    ASSERT_TRUE(InitClientResources(client(1)));
}

TEST_F(ResourceTest, NeverRetainResourcesFreedAlone)
{
    RESTYPE keep = CreateNewResourceType(CountedDelete, "KEEP");
    RESTYPE drop = CreateNewResourceType(CountedDelete, "DROP") | RESCLASS_NEVERRETAIN;
    std::vector<Counted> kept(300), dropped(300);
    for (int i = 0; i < 300; i++) {
        ASSERT_TRUE(AddResource(idOf(1, 2 * i + 1), keep, &kept[i]));
        ASSERT_TRUE(AddResource(idOf(1, 2 * i + 2), drop, &dropped[i]));
    }
    FreeClientNeverRetainResources(client(1));
    for (int i = 0; i < 300; i++) {
        EXPECT_EQ(kept[i].deletes, 0);
        EXPECT_EQ(dropped[i].deletes, 1);
    }
    EXPECT_EQ(WalkOrder(client(1)).size(), 300u);
    FreeClientNeverRetainResources(nullptr);
}

TEST_F(ResourceTest, TableGrowsAt257AndStopsAt2048Buckets)
{
    std::vector<Counted> objs(10000);
    int n = 0;
    auto addUpTo = [&](int count) {
        for (; n < count; n++)
            ASSERT_TRUE(AddResource(idOf(1, n + 1), counted_, &objs[n]));
    };

    addUpTo(256);
    EXPECT_TRUE(WalkFollowsBuckets(WalkOrder(client(1)), 6));
    EXPECT_FALSE(WalkFollowsBuckets(WalkOrder(client(1)), 7));
    addUpTo(257);
    EXPECT_TRUE(WalkFollowsBuckets(WalkOrder(client(1)), 7));
    addUpTo(4096);
    EXPECT_TRUE(WalkFollowsBuckets(WalkOrder(client(1)), 10));
    addUpTo(4097);
    EXPECT_TRUE(WalkFollowsBuckets(WalkOrder(client(1)), 11));
    addUpTo(10000);
    EXPECT_TRUE(WalkFollowsBuckets(WalkOrder(client(1)), 11));

    void *res;
    for (int i = 0; i < 10000; i++) {
        ASSERT_EQ(dixLookupResourceByType(&res, idOf(1, i + 1), counted_, nullptr, 0), Success);
        ASSERT_EQ(res, &objs[i]);
    }
}

TEST_F(ResourceTest, HashFoldsOnlyTheClientNumber)
{
    struct Case {
        XID id;
        int bits, bucket;
    };
    const Case cases[] = {
        {0x00001, 6, 1},    {0x00041, 6, 0},
        {0x01000, 6, 1},    {0x00081, 7, 0},
        {0x00100, 8, 1},    {0x00201, 9, 0},
        {0x00401, 10, 0},   {0x00801, 11, 0},
        {0x00801, 14, 0},   {0x0001f, 3, 7},
        {0x0001f, 0, 0},    {idOf(5, 0x41), 6, 0},
        {0x40000041, 6, 0}, {0x1fffff, 11, 0x7ff ^ 0x3ff},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HashResourceID(c.id, c.bits), c.bucket) << std::hex << c.id << " " << c.bits;
}

TEST_F(ResourceTest, LookupErrors)
{
    Counted obj;
    XID id = idOf(1, 5);
    ASSERT_TRUE(AddResource(id, counted_, &obj));
    void *res = &obj;

    // A type index beyond the last type.
    EXPECT_EQ(dixLookupResourceByType(&res, id, lastResourceType + 1, client(1), 0),
              BadImplementation);
    EXPECT_EQ(res, nullptr);

    // Absent ids answer the type's error and leave errorValue alone.
    client(1)->errorValue = 1234;
    SetResourceTypeErrorValue(counted_, BadCursor);
    EXPECT_EQ(dixLookupResourceByType(&res, idOf(1, 6), counted_, client(1), 0), BadCursor);
    EXPECT_EQ(dixLookupResourceByType(&res, idOf(77, 5), counted_, client(1), 0), BadCursor);
    EXPECT_EQ(dixLookupResourceByType(&res, idOf(1, 5), RESTYPE_PIXMAP, client(1), 0), BadPixmap);
    EXPECT_EQ(dixLookupResourceByType(&res, idOf(1, 5), RESTYPE_GC, client(1), 0), BadGC);
    EXPECT_EQ(dixLookupResourceByClass(&res, idOf(1, 6), RESCLASS_ANY, client(1), 0), BadValue);
    EXPECT_EQ(dixLookupResourceByClass(&res, id, RESCLASS_DRAWABLE, client(1), 0), BadValue);
    EXPECT_EQ(client(1)->errorValue, 1234u);
    EXPECT_EQ(res, nullptr);

    // Found: errorValue holds the id.
    EXPECT_EQ(dixLookupResourceByType(&res, id, counted_, client(2), 0), Success);
    EXPECT_EQ(res, &obj);
    EXPECT_EQ(client(2)->errorValue, id);
    EXPECT_EQ(dixLookupResourceByClass(&res, id, RESCLASS_ANY, nullptr, 0), Success);
    EXPECT_EQ(res, &obj);
}

TEST_F(ResourceTest, ChangeResourceValue)
{
    Counted a, b;
    XID id = idOf(2, 9);
    ASSERT_TRUE(AddResource(id, counted_, &a));
    EXPECT_TRUE(ChangeResourceValue(id, counted_, &b));
    EXPECT_FALSE(ChangeResourceValue(id, RESTYPE_GC, &a));
    EXPECT_FALSE(ChangeResourceValue(idOf(2, 10), counted_, &a));
    FreeResource(id, RESTYPE_NONE);
    EXPECT_EQ(a.deletes, 0);
    EXPECT_EQ(b.deletes, 1);
}

TEST_F(ResourceTest, WalksSurviveCallbacksThatFreeAndAdd)
{
    constexpr int N = 1000;
    std::vector<Counted> objs(N);
    for (int i = 0; i < N; i++)
        ASSERT_TRUE(AddResource(idOf(1, i + 1), counted_, &objs[i]));

    // A callback freeing the entry it is given and the next id.
    struct Ctx {
        int calls = 0;
    } ctx;
    FindClientResourcesByType(
        client(1), counted_,
        [](void *, XID id, void *cdata) {
            static_cast<Ctx *>(cdata)->calls++;
            FreeResource(id, RESTYPE_NONE);
            FreeResource(id + 1, RESTYPE_NONE);
        },
        &ctx);
    for (int i = 0; i < N; i++)
        EXPECT_EQ(objs[i].deletes, 1) << i;
    EXPECT_LE(ctx.calls, N);
    EXPECT_TRUE(WalkOrder(client(1)).empty());

    // A callback adding resources while the table would grow: the walk keeps
    // a valid bucket array (checked by the address sanitizer).
    std::vector<Counted> more(300), added(300);
    for (int i = 0; i < 250; i++)
        ASSERT_TRUE(AddResource(idOf(2, i + 1), counted_, &more[i]));
    struct AddCtx {
        std::vector<Counted> *added;
        int next = 0;
        RESTYPE type;
    } actx{&added, 0, counted_};
    FindAllClientResources(
        client(2),
        [](void *, XID, RESTYPE, void *cdata) {
            auto *c = static_cast<AddCtx *>(cdata);
            if (c->next < 300) {
                AddResource(idOf(2, 1000 + c->next), c->type, &(*c->added)[c->next]);
                c->next++;
            }
        },
        &actx);
    EXPECT_EQ(actx.next, 300);
    EXPECT_EQ(WalkOrder(client(2)).size(), 550u);
    // Growth was only deferred: the next addition grows the table.
    Counted last;
    ASSERT_TRUE(AddResource(idOf(2, 5000), counted_, &last));
    EXPECT_TRUE(WalkFollowsBuckets(WalkOrder(client(2)), 7));
}

TEST_F(ResourceTest, FindByTypeAndComplexLookup)
{
    RESTYPE other = CreateNewResourceType(CountedDelete, "OTHER");
    Counted objs[6];
    for (int i = 0; i < 6; i++)
        ASSERT_TRUE(AddResource(idOf(3, i + 1), i % 2 ? other : counted_, &objs[i]));

    std::set<XID> seen;
    FindClientResourcesByType(
        client(3), other,
        [](void *, XID id, void *cdata) { static_cast<std::set<XID> *>(cdata)->insert(id); },
        &seen);
    EXPECT_EQ(seen, (std::set<XID>{idOf(3, 2), idOf(3, 4), idOf(3, 6)}));
    seen.clear();
    FindClientResourcesByType(
        client(3), 0,
        [](void *, XID id, void *cdata) { static_cast<std::set<XID> *>(cdata)->insert(id); },
        &seen);
    EXPECT_EQ(seen.size(), 6u);

    XID want = idOf(3, 5);
    void *found = LookupClientResourceComplex(
        client(3), counted_,
        [](void *, XID id, void *cdata) -> Bool { return id == *(XID *)cdata; }, &want);
    EXPECT_EQ(found, &objs[4]);
    found = LookupClientResourceComplex(
        client(3), other, [](void *, XID id, void *cdata) -> Bool { return id == *(XID *)cdata; },
        &want);
    EXPECT_EQ(found, nullptr);

    // A null client means the server client.
    Counted mine;
    ASSERT_TRUE(AddResource(idOf(0, 100), counted_, &mine));
    seen.clear();
    FindClientResourcesByType(
        nullptr, 0,
        [](void *, XID id, void *cdata) { static_cast<std::set<XID> *>(cdata)->insert(id); },
        &seen);
    EXPECT_EQ(seen, (std::set<XID>{idOf(0, 100)}));
}

TEST_F(ResourceTest, FirstServerMadeIds)
{
    EXPECT_EQ(FakeClientID(1), (XID)(1u << 21 | 0x40000000));
    EXPECT_EQ(FakeClientID(1), (XID)(1u << 21 | 0x40000001));
    EXPECT_EQ(FakeClientID(0), (XID)32);
    EXPECT_EQ(FakeClientID(0), (XID)33);
    EXPECT_EQ(FakeClientID(3), (XID)(3u << 21 | 0x40000000));
}

TEST_F(ResourceTest, ServerMadeIdsNeverCollide)
{
    // Client ids and server-made ids live side by side.
    std::vector<Counted> objs(3000);
    for (int i = 0; i < 1000; i++)
        ASSERT_TRUE(AddResource(idOf(1, i + 1), counted_, &objs[i]));
    std::set<XID> fakes;
    for (int i = 0; i < 1000; i++) {
        XID id = FakeClientID(1);
        ASSERT_TRUE(id & SERVER_BIT);
        ASSERT_EQ(CLIENT_ID(id), 1);
        ASSERT_TRUE(fakes.insert(id).second);
        ASSERT_TRUE(AddResource(id, counted_, &objs[1000 + i]));
    }

    // Use up the rest of the first block; the next block must skip every
    // server-made id still in use.
    for (XID n = 1000; n < 0x200000; n++)
        FakeClientID(1);
    void *res;
    for (int i = 0; i < 1000; i++) {
        XID id = FakeClientID(1);
        ASSERT_TRUE(id & SERVER_BIT);
        ASSERT_EQ(CLIENT_ID(id), 1);
        ASSERT_EQ(dixLookupResourceByClass(&res, id, RESCLASS_ANY, nullptr, 0), BadValue)
            << std::hex << id;
        ASSERT_TRUE(AddResource(id, counted_, &objs[2000 + i]));
    }
    FreeClientResources(client(1));
    for (auto &o : objs)
        ASSERT_EQ(o.deletes, 1);
}

// With every server-made id of a client in use, the server marks the client
// for disconnection and goes on in the emergency block (both high bits set),
// which no ordinary or server-made id of any client can equal.
TEST_F(ResourceTest, ExhaustedServerIdsGoOnInTheEmergencyBlockSlow)
{
    Counted obj;
    const XID base = idOf(1, 0) | SERVER_BIT;
    for (XID n = 0; n <= RESOURCE_ID_MASK; n++)
        ASSERT_TRUE(AddResource(base | n, counted_, &obj));
    // The first block is the whole space: its ids are handed out unchecked.
    for (XID n = 0; n <= RESOURCE_ID_MASK; n++)
        ASSERT_EQ(FakeClientID(1), base | n);
    EXPECT_EQ(client(1)->noClientException, 0);

    const XID emergency = 0xC0000000 | idOf(1, 0);
    EXPECT_EQ(FakeClientID(1), emergency);
    EXPECT_EQ(client(1)->noClientException, -1);
    EXPECT_EQ(FakeClientID(1), emergency + 1);
    EXPECT_EQ(FakeClientID(1), emergency + 2);
    // Other clients are not affected.
    EXPECT_EQ(FakeClientID(2), idOf(2, 0) | SERVER_BIT);
    EXPECT_EQ(client(2)->noClientException, 0);

    FreeClientResources(client(1));
    EXPECT_EQ(obj.deletes, int(RESOURCE_ID_MASK) + 1);
}

TEST_F(ResourceTest, LegalNewID)
{
    Counted obj;
    ASSERT_TRUE(AddResource(idOf(1, 10), counted_, &obj));
    struct Case {
        XID id;
        Bool legal;
    };
    const Case cases[] = {
        {idOf(1, 11), TRUE},
        {idOf(1, 0x1fffff), TRUE},
        {idOf(1, 10), FALSE},               // in use
        {idOf(2, 11), FALSE},               // another client's
        {idOf(1, 11) | SERVER_BIT, FALSE},  // server bit
        {idOf(1, 11) | 0x20000000, FALSE},  // bit 29
        {idOf(1, 11) | 0x80000000, FALSE},  // bit 31
        {idOf(0, 11), FALSE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LegalNewID(c.id, client(1)), c.legal) << std::hex << c.id;
}

TEST_F(ResourceTest, LegalNewIDWithXinerama)
{
    Bool saved = noPanoramiXExtension;
    noPanoramiXExtension = FALSE;
    XID base = idOf(1, 0) | SERVER_BIT;
    EXPECT_TRUE(LegalNewID(base, client(1)));
    EXPECT_TRUE(LegalNewID(base | 0x1fffff, client(1)));
    EXPECT_TRUE(LegalNewID(idOf(1, 3), client(1)));
    EXPECT_FALSE(LegalNewID(idOf(2, 3) | SERVER_BIT, client(1)));
    noPanoramiXExtension = saved;
}

TEST_F(ResourceTest, XIDRanges)
{
    XID lo, hi;
    GetXIDRange(1, FALSE, &lo, &hi);
    EXPECT_EQ(lo, idOf(1, 0));
    EXPECT_EQ(hi, idOf(1, 0x1fffff));
    GetXIDRange(1, TRUE, &lo, &hi);
    EXPECT_EQ(lo, idOf(1, 0) | SERVER_BIT);
    EXPECT_EQ(hi, idOf(1, 0x1fffff) | SERVER_BIT);
    GetXIDRange(0, TRUE, &lo, &hi);
    EXPECT_EQ(lo, 32u);
    EXPECT_EQ(hi, 0x1fffffu);

    // Whatever is in use, the range found holds no used id.
    std::mt19937 rng(3);
    std::vector<Counted> objs(2000);
    std::set<XID> used;
    for (int i = 0; i < 2000; i++) {
        XID id = idOf(2, rng() % 0x200000);
        if (used.insert(id).second) {
            ASSERT_TRUE(AddResource(id, counted_, &objs[i]));
        }
    }
    GetXIDRange(2, FALSE, &lo, &hi);
    ASSERT_NE(lo, 0u);
    ASSERT_LE(lo, hi);
    EXPECT_EQ(CLIENT_ID(lo), 2);
    EXPECT_EQ(CLIENT_ID(hi), 2);
    auto it = used.lower_bound(lo);
    EXPECT_TRUE(it == used.end() || *it > hi);

    // A space with its ends in use but room inside.
    ASSERT_TRUE(AddResource(idOf(3, 0), counted_, &objs[0]));
    ASSERT_TRUE(AddResource(idOf(3, 0x1fffff), counted_, &objs[1]));
    GetXIDRange(3, FALSE, &lo, &hi);
    EXPECT_EQ(lo, idOf(3, 1));
    EXPECT_EQ(hi, idOf(3, 0x1ffffe));
}

TEST_F(ResourceTest, XIDList)
{
    Counted objs[3];
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(AddResource(idOf(1, 2 * i + 1), counted_, &objs[i]));
    XID ids[6];
    EXPECT_EQ(GetXIDList(client(1), 0, ids), 0u);
    ASSERT_EQ(GetXIDList(client(1), 6, ids), 6u);
    const XID want[] = {idOf(1, 0), idOf(1, 2), idOf(1, 4), idOf(1, 6), idOf(1, 7), idOf(1, 8)};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(ids[i], want[i]);
}

TEST_F(ResourceTest, TypesAndClassesMeet)
{
    EXPECT_EQ(counted_, 10u);
    EXPECT_EQ(TypeMask, 0x1fffffffu);

    // Classes go down from 0x10000000 until they would share a bit with the
    // last type index (10 = 0b1010).
    RESTYPE cls, lastClass = 0;
    int n = 0;
    while ((cls = CreateNewResourceClass()) != 0) {
        EXPECT_EQ(cls, 0x10000000u >> n);
        lastClass = cls;
        n++;
    }
    EXPECT_EQ(lastClass, 0x10u);
    EXPECT_EQ(TypeMask, 0xfu);

    // Types go up to 15; 16 would share the class bit.
    for (RESTYPE want = 11; want <= 15; want++)
        EXPECT_EQ(CreateNewResourceType(CountedDelete, "T"), want);
    EXPECT_EQ(CreateNewResourceType(CountedDelete, "T"), 0u);

    // The next generation starts again from the predefined types.
    FreeAllResources();
    ASSERT_TRUE(InitClientResources(client(0)));
    EXPECT_EQ(TypeMask, 0x1fffffffu);
    EXPECT_EQ(lastResourceType, 9u);
    EXPECT_EQ(CreateNewResourceType(CountedDelete, "AGAIN"), 10u);
    for (int i = 1; i < kClients; i++)
        ASSERT_TRUE(InitClientResources(client(i)));
}

TEST_F(ResourceTest, StateCallbackSeesAddsAndFrees)
{
    struct Event {
        ResourceState state;
        XID id;
        RESTYPE type;
        void *value;
    };
    static std::vector<Event> events;
    events.clear();
    ASSERT_TRUE(AddCallback(
        &ResourceStateCallback,
        [](CallbackListPtr *, void *, void *data) {
            auto *r = static_cast<ResourceStateInfoRec *>(data);
            events.push_back({r->state, r->id, r->type, r->value});
        },
        nullptr));
    Counted a, b;
    ASSERT_TRUE(AddResource(idOf(1, 1), counted_, &a));
    ASSERT_TRUE(AddResource(idOf(1, 2), counted_, &b));
    FreeResource(idOf(1, 1), counted_);  // delete function skipped
    FreeResourceByType(idOf(1, 2), counted_, FALSE);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].state, ResourceStateAdding);
    EXPECT_EQ(events[0].id, idOf(1, 1));
    EXPECT_EQ(events[0].type, counted_);
    EXPECT_EQ(events[0].value, &a);
    EXPECT_EQ(events[2].state, ResourceStateFreeing);
    EXPECT_EQ(events[2].id, idOf(1, 1));
    EXPECT_EQ(events[3].state, ResourceStateFreeing);
    EXPECT_EQ(events[3].value, &b);
    EXPECT_EQ(a.deletes, 0);
    EXPECT_EQ(b.deletes, 1);
}

TEST_F(ResourceTest, SizeFunctions)
{
    ResourceSizeRec size;
    GetDefaultBytes(nullptr, 0, &size);
    EXPECT_EQ(size.resourceSize, 0u);
    EXPECT_EQ(size.pixmapRefSize, 0u);
    EXPECT_EQ(size.refCnt, 1u);

    PixmapRec deep{};
    deep.drawable.width = 10;
    deep.drawable.height = 20;
    deep.drawable.bitsPerPixel = 32;
    deep.refcnt = 2;
    GetPixmapBytes(&deep, 0, &size);
    EXPECT_EQ(size.resourceSize, 800u);
    EXPECT_EQ(size.pixmapRefSize, 400u);
    EXPECT_EQ(size.refCnt, 2u);

    PixmapRec bitmap{};
    bitmap.drawable.width = 64;
    bitmap.drawable.height = 64;
    bitmap.drawable.bitsPerPixel = 1;
    bitmap.refcnt = 1;
    GetPixmapBytes(&bitmap, 0, &size);
    EXPECT_EQ(size.resourceSize, 0u);

    PixmapRec gone{};
    gone.drawable.width = 4;
    gone.drawable.height = 4;
    gone.drawable.bitsPerPixel = 8;
    GetPixmapBytes(&gone, 0, &size);
    EXPECT_EQ(size.resourceSize, 0u);
    EXPECT_EQ(size.refCnt, 0u);

    // A GC counts its stipple and tile pixmaps' shares.
    PixmapRec stipple{}, tile{};
    stipple.drawable = {DRAWABLE_PIXMAP, 0, 1, 8, idOf(1, 1), 0, 0, 8, 8, nullptr, 0};
    stipple.refcnt = 1;
    tile.drawable = {DRAWABLE_PIXMAP, 0, 8, 8, idOf(1, 2), 0, 0, 8, 4, nullptr, 0};
    tile.refcnt = 4;
    GC gc{};
    gc.stipple = &stipple;
    gc.tile.pixmap = &tile;
    GetGcBytes(&gc, 0, &size);
    EXPECT_EQ(size.resourceSize, 0u);
    EXPECT_EQ(size.pixmapRefSize, 64u + 8u);
    EXPECT_EQ(size.refCnt, 1u);

    std::vector<std::pair<XID, RESTYPE>> subs;
    FindSubResources(
        &gc, RESTYPE_GC,
        [](void *, XID id, RESTYPE type, void *cdata) {
            static_cast<std::vector<std::pair<XID, RESTYPE>> *>(cdata)->push_back({id, type});
        },
        &subs);
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(subs[0], std::make_pair(idOf(1, 1), RESTYPE_PIXMAP));
    EXPECT_EQ(subs[1], std::make_pair(idOf(1, 2), RESTYPE_PIXMAP));

    gc.tileIsPixel = 1;
    gc.tile.pixel = 5;
    GetGcBytes(&gc, 0, &size);
    EXPECT_EQ(size.pixmapRefSize, 64u);

    // Types made by extensions get the default size function.
    EXPECT_EQ(GetResourceTypeSizeFunc(counted_), &GetDefaultBytes);
    EXPECT_EQ(GetResourceTypeSizeFunc(RESTYPE_PIXMAP), &GetPixmapBytes);
}

TEST_F(ResourceTest, AddingToAnUnusedSlotIsFatal)
{
    Counted obj;
    EXPECT_EXIT(AddResource(idOf(100, 1), counted_, &obj), ::testing::ExitedWithCode(1),
                "client not in use");
}

}  // namespace
