// The generic hash table: growth at its load limit up to its largest size,
// duplicate keys, chains of colliding keys, key-only tables, the hash and
// compare functions it comes with, and the dump output.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hashtable.h"
#include "resource.h"

namespace {

struct Table {
    explicit Table(HashTable t) : ht(t) {}
    ~Table() { ht_destroy(ht); }
    HashTable ht;
};

HtGenericHashSetupRec kIntSetup = {sizeof(uint32_t)};

Table IntTable(int dataSize = sizeof(uint32_t))
{
    return Table(
        ht_create(sizeof(uint32_t), dataSize, ht_generic_hash, ht_generic_compare, &kIntSetup));
}

uint32_t *AddInt(HashTable ht, uint32_t key, uint32_t value)
{
    auto *v = static_cast<uint32_t *>(ht_add(ht, &key));
    if (v) {
        EXPECT_EQ(*v, 0u) << "value storage starts zero-filled";
        *v = value;
    }
    return v;
}

uint32_t FindInt(HashTable ht, uint32_t key)
{
    auto *v = static_cast<uint32_t *>(ht_find(ht, &key));
    return v ? *v : 0xdeadbeef;
}

// The table doubles exactly when an entry makes the load exceed four per
// bucket, stops at 2048 buckets, and every entry is found with its value
// after each move.
TEST(HashTableTest, GrowsAtTheLoadLimitUpTo2048Buckets)
{
    Table t = IntTable();
    ASSERT_NE(t.ht, nullptr);
    EXPECT_EQ(t.ht->bucketBits, 6);
    // (entries, bucket bits after that many): the last entry before each
    // growth and the one that causes it.
    const struct {
        uint32_t entries;
        int bits;
    } steps[] = {{256, 6},  {257, 7},   {512, 7},   {513, 8},   {1024, 8},  {1025, 9},
                 {2048, 9}, {2049, 10}, {4096, 10}, {4097, 11}, {30000, 11}};
    uint32_t added = 0;
    for (const auto &s : steps) {
        for (; added < s.entries; added++)
            ASSERT_NE(AddInt(t.ht, added * 7919u, added + 1), nullptr);
        EXPECT_EQ(t.ht->elements, (int)s.entries);
        EXPECT_EQ(t.ht->bucketBits, s.bits) << s.entries << " entries";
        for (uint32_t k = 0; k < added; k++)
            ASSERT_EQ(FindInt(t.ht, k * 7919u), k + 1) << "key " << k * 7919u;
    }
    uint32_t absent = 30000u * 7919u;
    EXPECT_EQ(ht_find(t.ht, &absent), nullptr);
}

// An equal key is not looked for on add: the newer entry shadows the older
// one until it is removed; removing an absent key changes nothing, and the
// table never shrinks.
TEST(HashTableTest, DuplicateKeysNewestFirst)
{
    Table t = IntTable();
    for (uint32_t k = 0; k < 300; k++)
        AddInt(t.ht, k, 1000 + k);
    ASSERT_EQ(t.ht->bucketBits, 7);
    AddInt(t.ht, 42, 1);
    AddInt(t.ht, 42, 2);
    EXPECT_EQ(t.ht->elements, 302);
    EXPECT_EQ(FindInt(t.ht, 42), 2u);
    uint32_t key = 42;
    ht_remove(t.ht, &key);
    EXPECT_EQ(FindInt(t.ht, 42), 1u);
    ht_remove(t.ht, &key);
    EXPECT_EQ(FindInt(t.ht, 42), 1042u);
    ht_remove(t.ht, &key);
    EXPECT_EQ(ht_find(t.ht, &key), nullptr);
    ht_remove(t.ht, &key);
    EXPECT_EQ(t.ht->elements, 299);
    for (uint32_t k = 0; k < 300; k++)
        ht_remove(t.ht, &k);
    EXPECT_EQ(t.ht->elements, 0);
    EXPECT_EQ(t.ht->bucketBits, 7);
    EXPECT_EQ(FindInt(t.ht, 7), 0xdeadbeefu);
}

// Every key in one bucket: lookups compare the keys, removal takes the right
// entry out of the middle of the chain, and growth keeps them all.
unsigned OneBucket(void *, const void *, int) { return 0; }

TEST(HashTableTest, CollidingKeysShareOneChain)
{
    Table t(
        ht_create(sizeof(uint32_t), sizeof(uint32_t), OneBucket, ht_generic_compare, &kIntSetup));
    for (uint32_t k = 1; k <= 300; k++)
        AddInt(t.ht, k, k * 3);
    EXPECT_EQ(t.ht->bucketBits, 7);
    for (uint32_t k = 2; k <= 300; k += 2)
        ht_remove(t.ht, &k);
    EXPECT_EQ(t.ht->elements, 150);
    for (uint32_t k = 1; k <= 300; k++)
        EXPECT_EQ(FindInt(t.ht, k), k % 2 ? k * 3 : 0xdeadbeef) << k;
}

// A table of keys only answers with markers that are not null for present
// keys, and null for absent ones.
TEST(HashTableTest, KeyOnlyTableGivesMarkers)
{
    Table t(ht_create(sizeof(XID), 0, ht_resourceid_hash, ht_resourceid_compare, nullptr));
    ASSERT_NE(t.ht, nullptr);
    XID ids[] = {0x00200001, 0x00400001, 0x1fffffff, 0x40200005};
    for (XID id : ids)
        EXPECT_NE(ht_add(t.ht, &id), nullptr);
    for (XID id : ids)
        EXPECT_NE(ht_find(t.ht, &id), nullptr) << std::hex << id;
    XID other = 0x00600001;
    EXPECT_EQ(ht_find(t.ht, &other), nullptr);
    ht_remove(t.ht, &ids[1]);
    EXPECT_EQ(ht_find(t.ht, &ids[1]), nullptr);
    EXPECT_NE(ht_find(t.ht, &ids[0]), nullptr);
}

// Keys of bytes that can hash to any value: the table copies them, so the
// caller's buffer may change afterwards.
TEST(HashTableTest, CopiesKeysOfAnySize)
{
    HtGenericHashSetupRec setup = {16};
    Table t(ht_create(16, 8, ht_generic_hash, ht_generic_compare, &setup));
    char key[16] = {};
    for (int i = 0; i < 100; i++) {
        snprintf(key, sizeof(key), "key%08d", i);
        auto *v = static_cast<uint64_t *>(ht_add(t.ht, key));
        ASSERT_NE(v, nullptr);
        *v = 0x100000000ull * i + 5;
    }
    memset(key, 0, sizeof(key));
    for (int i = 0; i < 100; i++) {
        snprintf(key, sizeof(key), "key%08d", i);
        auto *v = static_cast<uint64_t *>(ht_find(t.ht, key));
        ASSERT_NE(v, nullptr) << key;
        EXPECT_EQ(*v, 0x100000000ull * i + 5);
    }
}

TEST(HashTableTest, HashAndCompareFunctions)
{
    // One-at-a-time values, bytes taken as signed (0xff80 hashes as -1, -128).
    HtGenericHashSetupRec one = {1}, two = {2};
    EXPECT_EQ(ht_generic_hash(&one, "a", 11), 0x442u);
    EXPECT_EQ(ht_generic_hash(&one, "a", 6), 0x02u);
    const unsigned char high[] = {0xff, 0x80};
    EXPECT_EQ(ht_generic_hash(&two, high, 11), 455u);
    EXPECT_EQ(ht_generic_compare(&two, "ab", "ab"), 0);
    EXPECT_NE(ht_generic_compare(&two, "ab", "ac"), 0);
    // Only the first keySize bytes count.
    EXPECT_EQ(ht_generic_compare(&one, "ab", "ac"), 0);

    // Resource ids hash by their client-relative part only, as the resource
    // database does, and compare as unsigned numbers.
    const XID a = 0x00400123, b = 0x00600123, c = 0x80000000;
    for (int bits = 6; bits <= 11; bits++) {
        EXPECT_EQ(ht_resourceid_hash(nullptr, &a, bits), (unsigned)HashResourceID(a, bits));
        EXPECT_EQ(ht_resourceid_hash(nullptr, &a, bits), ht_resourceid_hash(nullptr, &b, bits));
    }
    EXPECT_EQ(ht_resourceid_compare(nullptr, &a, &a), 0);
    EXPECT_EQ(ht_resourceid_compare(nullptr, &a, &b), -1);
    EXPECT_EQ(ht_resourceid_compare(nullptr, &b, &a), 1);
    EXPECT_EQ(ht_resourceid_compare(nullptr, &c, &a), 1);
}

void PrintKey(void *opaque, void *key)
{
    uint32_t k;
    memcpy(&k, key, sizeof(k));
    static_cast<std::string *>(opaque)->append("k");
    printf("%u", k);
}
void PrintValue(void *, void *value) { printf("%u", *static_cast<uint32_t *>(value)); }

TEST(HashTableTest, DumpsOneLinePerBucket)
{
    Table t(
        ht_create(sizeof(uint32_t), sizeof(uint32_t), OneBucket, ht_generic_compare, &kIntSetup));
    AddInt(t.ht, 5, 50);
    AddInt(t.ht, 6, 60);
    std::string seen;
    testing::internal::CaptureStdout();
    ht_dump_distribution(t.ht);
    ht_dump_contents(t.ht, PrintKey, PrintValue, &seen);
    std::string out = testing::internal::GetCapturedStdout();
    std::string expected = "0: 2\n";
    for (int i = 1; i < 64; i++)
        expected += std::to_string(i) + ": 0\n";
    expected += "0: 6->60, 5->50\n";
    for (int i = 1; i < 64; i++)
        expected += std::to_string(i) + ": \n";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(seen, "kk");
}

}  // namespace
