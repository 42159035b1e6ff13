// Sets of small unsigned numbers (opcodes, event types, error codes) for
// RECORD: built once from closed intervals, then only tested for membership
// and walked interval by interval. Two representations share one operation
// table: a bit vector for dense sets of small members and a sorted interval
// list for sparse ones; the builder picks one.
//
// A set lives either in its own allocation (freed by DestroySet) or in memory
// its caller provides (DestroySet then does nothing; the caller frees the
// block).
#pragma once

#include <cstddef>
#include <cstdint>

// A closed interval [first, last].
typedef struct {
    uint16_t first, last;
} RecordSetInterval;

typedef struct _RecordSetRec *RecordSetPtr;
// An iteration position; null starts and ends a walk.
typedef void *RecordSetIteratePtr;

typedef struct {
    void (*DestroySet)(RecordSetPtr pSet);
    // Non-zero when pm is a member.
    unsigned long (*IsMemberOfSet)(RecordSetPtr pSet, int pm);
    // Stores the next interval and returns the position after it; null when
    // the set holds no further interval.
    RecordSetIteratePtr (*IterateSet)(RecordSetPtr pSet, RecordSetIteratePtr pIter,
                                      RecordSetInterval *interval);
} RecordSetOperations;

// Every set begins with its operation table.
typedef struct _RecordSetRec {
    const RecordSetOperations *ops;
} RecordSetRec;

// The bytes and alignment RecordCreateSet needs for these intervals.
int RecordSetMemoryRequirements(const RecordSetInterval *pIntervals, int nIntervals,
                                int *alignment);

// Builds the set into memory (aligned as RecordSetMemoryRequirements says
// and at least that large; else null) or, when memory is null, into an
// allocation of its own. Null when an allocation fails.
RecordSetPtr RecordCreateSet(const RecordSetInterval *pIntervals, int nIntervals, void *memory,
                             int memsize);

inline void RecordDestroySet(RecordSetPtr s) { s->ops->DestroySet(s); }
inline unsigned long RecordIsMemberOfSet(RecordSetPtr s, int m)
{
    return s->ops->IsMemberOfSet(s, m);
}
inline RecordSetIteratePtr RecordIterateSet(RecordSetPtr s, RecordSetIteratePtr it,
                                            RecordSetInterval *interval)
{
    return s->ops->IterateSet(s, it, interval);
}

// Which representation a set has (for tests and diagnostics).
bool RecordSetIsBitVector(RecordSetPtr s);
