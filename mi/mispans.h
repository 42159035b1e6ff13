// Span groups: spans collected from the pieces of one wide or dashed line
// and filled once, so that every pixel is touched at most once.
#pragma once

#include "gcstruct.h"

// One batch of spans sorted by y (several may share a row). A group owns a
// batch once it is appended; its arrays are malloc'd.
typedef struct {
    int count;
    DDXPointPtr points;
    int *widths;
} Spans;

// The batches of one drawing operation, in append order; lives from
// miInitSpanGroup to miFreeSpanGroup within one call.
typedef struct {
    int size;      // capacity of group
    int count;     // batches in use
    Spans *group;  // the batches
    int ymin, ymax;
} SpanGroup;

void miInitSpanGroup(SpanGroup *spanGroup);
// Takes the batch; when otherGroup is given its pixels are cut out of it.
void miAppendSpans(SpanGroup *spanGroup, SpanGroup *otherGroup, Spans *spans);
// Fills the union of the group's spans with one FillSpans call and empties it.
void miFillUniqueSpanGroup(DrawablePtr pDraw, GCPtr pGC, SpanGroup *spanGroup);
void miFreeSpanGroup(SpanGroup *spanGroup);
