// The generic hash table: fixed-size keys and values, separate chaining and
// growth by doubling, with the generic and resource-id hash functions.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hashtable.h"
#include "misc.h"
#include "resource.h"

namespace {

constexpr int INITHASHSIZE = 6;
constexpr int MAXHASHSIZE = 11;

// What ht_add and ht_find hand back for tables without values.
char keyOnlyMarker;

inline void *ValueOf(HashTable ht, BucketPtr b) { return ht->dataSize ? b->data : &keyOnlyMarker; }

inline BucketPtr EntryOf(corvid_list *link) { return corvid_container_of(link, BucketRec, l); }

void FreeEntry(BucketPtr b)
{
    free(b->key);
    free(b->data);
    free(b);
}

// Moves every entry into an array of twice as many buckets. False, with the
// table as it was, when the array cannot be allocated.
bool Grow(HashTable ht)
{
    int newBits = ht->bucketBits + 1;
    int count = 1 << newBits;
    auto *buckets = static_cast<corvid_list *>(malloc(sizeof(corvid_list) * count));
    if (!buckets)
        return false;
    for (int i = 0; i < count; i++)
        corvid_list_init(&buckets[i]);
    for (int i = 0; i < (1 << ht->bucketBits); i++) {
        corvid_list *head = &ht->buckets[i];
        while (!corvid_list_is_empty(head)) {
            BucketPtr b = EntryOf(head->next);
            corvid_list_del(&b->l);
            corvid_list_add(&b->l, &buckets[ht->hash(ht->cdata, b->key, newBits)]);
        }
    }
    free(ht->buckets);
    ht->buckets = buckets;
    ht->bucketBits = newBits;
    return true;
}

BucketPtr FindEntry(HashTable ht, const void *key)
{
    corvid_list *head = &ht->buckets[ht->hash(ht->cdata, key, ht->bucketBits)];
    for (corvid_list *it = head->next; it != head; it = it->next) {
        BucketPtr b = EntryOf(it);
        if (ht->compare(ht->cdata, key, b->key) == 0)
            return b;
    }
    return nullptr;
}

}  // namespace

HashTable ht_create(int keySize, int dataSize, HashFunc hash, HashCompareFunc compare, void *cdata)
{
    auto ht = static_cast<HashTable>(calloc(1, sizeof(HashTableRec)));
    if (!ht)
        return nullptr;
    int count = 1 << INITHASHSIZE;
    ht->buckets = static_cast<corvid_list *>(malloc(sizeof(corvid_list) * count));
    if (!ht->buckets) {
        free(ht);
        return nullptr;
    }
    for (int i = 0; i < count; i++)
        corvid_list_init(&ht->buckets[i]);
    ht->keySize = keySize;
    ht->dataSize = dataSize;
    ht->elements = 0;
    ht->bucketBits = INITHASHSIZE;
    ht->hash = hash;
    ht->compare = compare;
    ht->cdata = cdata;
    return ht;
}

void ht_destroy(HashTable ht)
{
    if (!ht)
        return;
    for (int i = 0; i < (1 << ht->bucketBits); i++) {
        corvid_list *head = &ht->buckets[i];
        while (!corvid_list_is_empty(head)) {
            BucketPtr b = EntryOf(head->next);
            corvid_list_del(&b->l);
            FreeEntry(b);
        }
    }
    free(ht->buckets);
    free(ht);
}

void *ht_add(HashTable ht, const void *key)
{
    auto b = static_cast<BucketPtr>(calloc(1, sizeof(BucketRec)));
    if (!b)
        return nullptr;
    b->key = malloc(ht->keySize ? ht->keySize : 1);
    if (!b->key) {
        free(b);
        return nullptr;
    }
    memcpy(b->key, key, ht->keySize);
    if (ht->dataSize) {
        b->data = calloc(1, ht->dataSize);
        if (!b->data) {
            FreeEntry(b);
            return nullptr;
        }
    }

    corvid_list_add(&b->l, &ht->buckets[ht->hash(ht->cdata, key, ht->bucketBits)]);
    ht->elements++;
    if (ht->elements > 4 * (1 << ht->bucketBits) && ht->bucketBits < MAXHASHSIZE && !Grow(ht)) {
        corvid_list_del(&b->l);
        ht->elements--;
        FreeEntry(b);
        return nullptr;
    }
    return ValueOf(ht, b);
}

void ht_remove(HashTable ht, const void *key)
{
    if (BucketPtr b = FindEntry(ht, key)) {
        corvid_list_del(&b->l);
        ht->elements--;
        FreeEntry(b);
    }
}

void *ht_find(HashTable ht, const void *key)
{
    BucketPtr b = FindEntry(ht, key);
    return b ? ValueOf(ht, b) : nullptr;
}

unsigned ht_generic_hash(void *cdata, const void *key, int numBits)
{
    auto setup = static_cast<HtGenericHashSetupPtr>(cdata);
    auto bytes = static_cast<const signed char *>(key);
    uint32_t hash = 0;
    for (int i = 0; i < setup->keySize; i++) {
        // Each byte counts as a signed value, sign-extended.
        hash += (uint32_t)(int32_t)bytes[i];
        hash += hash << 10;
        hash ^= hash >> 6;
    }
    hash += hash << 3;
    hash ^= hash >> 11;
    hash += hash << 15;
    return hash & ((1u << numBits) - 1);
}

int ht_generic_compare(void *cdata, const void *l, const void *r)
{
    auto setup = static_cast<HtGenericHashSetupPtr>(cdata);
    return memcmp(l, r, setup->keySize);
}

unsigned ht_resourceid_hash(void *, const void *key, int numBits)
{
    uint32_t id;
    memcpy(&id, key, sizeof(id));
    return (unsigned)HashResourceID(id & RESOURCE_ID_MASK, numBits);
}

int ht_resourceid_compare(void *, const void *a, const void *b)
{
    uint32_t x, y;
    memcpy(&x, a, sizeof(x));
    memcpy(&y, b, sizeof(y));
    return x < y ? -1 : x > y ? 1 : 0;
}

void ht_dump_distribution(HashTable ht)
{
    for (int i = 0; i < (1 << ht->bucketBits); i++) {
        int n = 0;
        corvid_list *head = &ht->buckets[i];
        for (corvid_list *it = head->next; it != head; it = it->next)
            n++;
        printf("%d: %d\n", i, n);
    }
}

void ht_dump_contents(HashTable ht, void (*print_key)(void *opaque, void *key),
                      void (*print_value)(void *opaque, void *value), void *opaque)
{
    for (int i = 0; i < (1 << ht->bucketBits); i++) {
        printf("%d: ", i);
        corvid_list *head = &ht->buckets[i];
        for (corvid_list *it = head->next; it != head; it = it->next) {
            BucketPtr b = EntryOf(it);
            if (it != head->next)
                printf(", ");
            print_key(opaque, b->key);
            printf("->");
            print_value(opaque, b->data);
        }
        printf("\n");
    }
}
