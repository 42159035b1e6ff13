// RECORD's member sets: a bit vector (one bit per member up to the largest)
// and a sorted, merged interval list, behind one operation table.
#include "set.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kHeaderBytes = 16;

struct BitVectorSet {
    const RecordSetOperations *ops;
    int maxMember;  // the largest member; -1 for none
    int pad;
    // then (maxMember + 64) / 64 words
};

struct IntervalListSet {
    const RecordSetOperations *ops;
    int nIntervals;  // sorted by first, disjoint and not touching
    int pad;
    // then nIntervals intervals
};

static_assert(sizeof(BitVectorSet) == kHeaderBytes && sizeof(IntervalListSet) == kHeaderBytes);

uint64_t *Words(BitVectorSet *s) { return reinterpret_cast<uint64_t *>(s + 1); }
RecordSetInterval *Intervals(IntervalListSet *s)
{
    return reinterpret_cast<RecordSetInterval *>(s + 1);
}

int MaxMember(const RecordSetInterval *p, int n)
{
    int max = -1;
    for (int i = 0; i < n; i++)
        if (p[i].last > max)
            max = p[i].last;
    return max;
}

int BitVectorBytes(int maxMember) { return kHeaderBytes + 8 * ((maxMember + 64) / 64); }
int IntervalListBytes(int n) { return kHeaderBytes + 4 * n; }

bool ChooseBitVector(const RecordSetInterval *p, int n, int *size)
{
    const int maxMember = MaxMember(p, n);
    const int bv = BitVectorBytes(maxMember), il = IntervalListBytes(n);
    if ((n > 1 && maxMember <= 255) || bv < il) {
        *size = bv;
        return true;
    }
    *size = il;
    return false;
}

void NoopDestroySet(RecordSetPtr) {}
void FreeDestroySet(RecordSetPtr s) { free(s); }

// ---- bit vector -----------------------------------------------------------------------------

unsigned long BitVectorIsMember(RecordSetPtr set, int pm)
{
    auto *s = reinterpret_cast<BitVectorSet *>(set);
    if (pm < 0 || pm > s->maxMember)
        return 0;
    return (Words(s)[pm / 64] >> (pm % 64)) & 1;
}

// The first bit at or after from whose value is want, never beyond
// maxMember; -1 when there is none.
int FindBit(BitVectorSet *s, int from, bool want)
{
    if (from > s->maxMember)
        return -1;
    const uint64_t *w = Words(s);
    const int lastWord = s->maxMember / 64;
    const uint64_t skip = want ? 0 : ~(uint64_t)0;
    for (int i = from / 64; i <= lastWord; i++) {
        if (w[i] == skip)
            continue;
        for (int b = (i == from / 64) ? from % 64 : 0; b < 64; b++) {
            const int m = i * 64 + b;
            if (m > s->maxMember)
                return -1;
            if (((w[i] >> b) & 1) == (want ? 1u : 0u))
                return m;
        }
    }
    return -1;
}

RecordSetIteratePtr BitVectorIterate(RecordSetPtr set, RecordSetIteratePtr iter,
                                     RecordSetInterval *interval)
{
    auto *s = reinterpret_cast<BitVectorSet *>(set);
    const int from = (int)(uintptr_t)iter;
    const int first = FindBit(s, from, true);
    if (first < 0)
        return nullptr;
    const int clear = FindBit(s, first + 1, false);
    const int last = clear < 0 ? s->maxMember : clear - 1;
    interval->first = (uint16_t)first;
    interval->last = (uint16_t)last;
    return reinterpret_cast<RecordSetIteratePtr>((uintptr_t)last + 1);
}

const RecordSetOperations BitVectorSetOperations = {FreeDestroySet, BitVectorIsMember,
                                                    BitVectorIterate};
const RecordSetOperations BitVectorNoFreeOperations = {NoopDestroySet, BitVectorIsMember,
                                                       BitVectorIterate};

void BuildBitVector(BitVectorSet *s, const RecordSetInterval *p, int n)
{
    s->maxMember = MaxMember(p, n);
    uint64_t *w = Words(s);
    for (int i = 0; i < n; i++)
        for (int m = p[i].first; m <= p[i].last; m++)
            w[m / 64] |= (uint64_t)1 << (m % 64);
}

// ---- interval list --------------------------------------------------------------------------

unsigned long IntervalListIsMember(RecordSetPtr set, int pm)
{
    auto *s = reinterpret_cast<IntervalListSet *>(set);
    const RecordSetInterval *iv = Intervals(s);
    int lo = 0, hi = s->nIntervals - 1;
    while (lo <= hi) {
        const int probe = (lo + hi) / 2;
        if (pm < iv[probe].first)
            hi = probe - 1;
        else if (pm <= iv[probe].last)
            return 1;
        else
            lo = probe + 1;
    }
    return 0;
}

RecordSetIteratePtr IntervalListIterate(RecordSetPtr set, RecordSetIteratePtr iter,
                                        RecordSetInterval *interval)
{
    auto *s = reinterpret_cast<IntervalListSet *>(set);
    RecordSetInterval *next = iter ? static_cast<RecordSetInterval *>(iter) : Intervals(s);
    if (next >= Intervals(s) + s->nIntervals)
        return nullptr;
    *interval = *next;
    return next + 1;
}

const RecordSetOperations IntervalListSetOperations = {FreeDestroySet, IntervalListIsMember,
                                                       IntervalListIterate};
const RecordSetOperations IntervalListNoFreeOperations = {NoopDestroySet, IntervalListIsMember,
                                                          IntervalListIterate};

// Sorts by first (equal firsts keep their order) and merges intervals that
// overlap or touch; false when the scratch array cannot be allocated.
bool BuildIntervalList(IntervalListSet *s, const RecordSetInterval *p, int n)
{
    RecordSetInterval *scratch =
        static_cast<RecordSetInterval *>(malloc(sizeof(RecordSetInterval) * (n ? n : 1)));
    if (!scratch)
        return false;
    int count = 0;
    for (int i = 0; i < n; i++) {
        int at = 0;
        while (at < count && scratch[at].first <= p[i].first)
            at++;
        memmove(&scratch[at + 1], &scratch[at], sizeof(RecordSetInterval) * (count - at));
        scratch[at] = p[i];
        count++;
    }
    for (int i = 0; i + 1 < count;) {
        if ((int)scratch[i].last + 1 >= (int)scratch[i + 1].first) {
            if (scratch[i + 1].last > scratch[i].last)
                scratch[i].last = scratch[i + 1].last;
            memmove(&scratch[i + 1], &scratch[i + 2], sizeof(RecordSetInterval) * (count - i - 2));
            count--;
        } else {
            i++;
        }
    }
    s->nIntervals = count;
    memcpy(Intervals(s), scratch, sizeof(RecordSetInterval) * count);
    free(scratch);
    return true;
}

}  // namespace

int RecordSetMemoryRequirements(const RecordSetInterval *pIntervals, int nIntervals, int *alignment)
{
    int size;
    ChooseBitVector(pIntervals, nIntervals, &size);
    *alignment = 8;
    return size;
}

RecordSetPtr RecordCreateSet(const RecordSetInterval *pIntervals, int nIntervals, void *memory,
                             int memsize)
{
    if (nIntervals < 0)
        return nullptr;
    int size;
    const bool bitVector = ChooseBitVector(pIntervals, nIntervals, &size);
    const bool own = !memory;
    if (memory) {
        if (((uintptr_t)memory & 7) || memsize < size)
            return nullptr;
        memset(memory, 0, size);
    } else if (!(memory = calloc(1, size))) {
        return nullptr;
    }
    if (bitVector) {
        auto *s = static_cast<BitVectorSet *>(memory);
        s->ops = own ? &BitVectorSetOperations : &BitVectorNoFreeOperations;
        BuildBitVector(s, pIntervals, nIntervals);
    } else {
        auto *s = static_cast<IntervalListSet *>(memory);
        s->ops = own ? &IntervalListSetOperations : &IntervalListNoFreeOperations;
        if (!BuildIntervalList(s, pIntervals, nIntervals)) {
            if (own)
                free(memory);
            return nullptr;
        }
    }
    return static_cast<RecordSetPtr>(memory);
}

bool RecordSetIsBitVector(RecordSetPtr s)
{
    return s->ops == &BitVectorSetOperations || s->ops == &BitVectorNoFreeOperations;
}
