// A small hash table of fixed-size keys and values: separate chaining,
// growth by doubling from 64 up to 2048 buckets.
//
// The table owns copies of the keys it is given and the storage of every
// value; the caller owns the table and frees it with ht_destroy. The hash and
// compare functions get the opaque setup pointer given at creation.
#pragma once

#include "list.h"

// Returns a bucket index below 1 << numBits.
typedef unsigned (*HashFunc)(void *cdata, const void *key, int numBits);
// Returns 0 when the keys are equal.
typedef int (*HashCompareFunc)(void *cdata, const void *l, const void *r);

typedef struct HashTableRec {
    int keySize;     // bytes per key, copied on add
    int dataSize;    // bytes per value; 0: keys only
    int elements;    // entries stored
    int bucketBits;  // log2 of the bucket count, 6 to 11
    corvid_list *buckets;
    HashFunc hash;
    HashCompareFunc compare;
    void *cdata;  // passed to hash and compare
} HashTableRec, *HashTable;

// One entry, linked into its bucket; key and data are its own allocations.
typedef struct {
    corvid_list l;
    void *key;
    void *data;  // null when the table stores keys only
} BucketRec, *BucketPtr;

// The cdata that ht_generic_hash and ht_generic_compare expect.
typedef struct {
    int keySize;
} HtGenericHashSetupRec, *HtGenericHashSetupPtr;

// Null when memory runs out.
HashTable ht_create(int keySize, int dataSize, HashFunc hash, HashCompareFunc compare, void *cdata);
void ht_destroy(HashTable ht);

// Adds an entry for a copy of key (an equal key already there is not looked
// for) and returns its zero-filled value storage; with dataSize 0 a non-null
// marker that must not be written. Null, with the table unchanged, when
// memory runs out.
void *ht_add(HashTable ht, const void *key);
// Removes the newest entry whose key equals key, if any.
void ht_remove(HashTable ht, const void *key);
// The value storage (or marker) of the newest entry whose key equals key, or
// null.
void *ht_find(HashTable ht, const void *key);

// Jenkins' one-at-a-time hash and a byte comparison over the keySize bytes
// named by an HtGenericHashSetupRec.
unsigned ht_generic_hash(void *cdata, const void *key, int numBits);
int ht_generic_compare(void *cdata, const void *l, const void *r);

// Keys that are one 32-bit XID, hashed as the resource database hashes ids.
unsigned ht_resourceid_hash(void *cdata, const void *key, int numBits);
int ht_resourceid_compare(void *cdata, const void *a, const void *b);

// Debugging aids: entries per bucket, and every entry through the printers.
void ht_dump_distribution(HashTable ht);
void ht_dump_contents(HashTable ht, void (*print_key)(void *opaque, void *key),
                      void (*print_value)(void *opaque, void *value), void *opaque);
