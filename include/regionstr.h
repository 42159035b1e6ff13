// Regions: sets of pixels held as y-x banded lists of non-overlapping boxes.
//
// The record is pixman's 16-bit region, so the set arithmetic (copy, union,
// intersection, subtraction, inversion, translation, containment, equality)
// is pixman's. This layer owns the shared empty and broken markers, heap
// regions, the growth of the box storage, appending box lists in any order
// and validating such a list into a proper region.
#pragma once

#include <pixman.h>

#include <X11/Xprotostr.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "misc.h"

// A box: [x1, x2) x [y1, y2), non-empty when x1 < x2 and y1 < y2.
typedef struct pixman_box16 BoxRec, *BoxPtr;

// The box storage of a region: the header is followed by `size` boxes in the
// same malloc'd block, of which `numRects` are in use. A size of 0 marks one
// of the shared static records (RegionEmptyData, RegionBrokenData), which are
// never written or freed. Owned storage belongs to exactly one region.
typedef struct pixman_region16_data RegDataRec, *RegDataPtr;

// A region. data is NULL when the region is exactly `extents` (one box),
// &RegionEmptyData when it is empty, &RegionBrokenData when building it ran
// out of memory (counts as empty), else owned storage. Heap regions live from
// RegionCreate to RegionDestroy; a region held inside another record lives
// from RegionInit or RegionNull to RegionUninit.
typedef struct pixman_region16 RegionRec, *RegionPtr;

// Shared for the whole process, set up by InitRegions and never changed.
extern BoxRec RegionEmptyBox;
extern RegDataRec RegionEmptyData;
extern RegDataRec RegionBrokenData;
// The heap-less region RegionCreate hands out when it cannot allocate; every
// operation of this layer leaves it untouched.
extern RegionRec RegionBrokenRegion;

// Allocation of region records, box storage and working tables. Pixman frees
// and grows the storage with free and realloc, so replacements must hand out
// malloc'd memory; tests swap in failing ones to reach the out-of-memory paths.
struct RegionAllocator {
    void *(*alloc)(size_t bytes);
    void *(*grow)(void *block, size_t bytes);
};
extern RegionAllocator regionAllocator;

// ---- accessors -----------------------------------------------------------------

inline Bool RegionNil(const RegionRec *reg) { return reg->data && !reg->data->numRects; }
inline Bool RegionNar(const RegionRec *reg) { return reg->data == &RegionBrokenData; }
inline Bool RegionBroken(const RegionRec *reg) { return RegionNar(reg); }
inline Bool RegionNotEmpty(const RegionRec *reg) { return !RegionNil(reg); }
inline int RegionNumRects(const RegionRec *reg) { return reg->data ? (int)reg->data->numRects : 1; }
inline int RegionSize(const RegionRec *reg) { return reg->data ? (int)reg->data->size : 0; }
inline BoxPtr RegionBoxptr(RegionPtr reg) { return (BoxPtr)(reg->data + 1); }
inline BoxPtr RegionRects(RegionPtr reg) { return reg->data ? RegionBoxptr(reg) : &reg->extents; }
inline BoxPtr RegionBox(RegionPtr reg, int i) { return &RegionBoxptr(reg)[i]; }
inline BoxPtr RegionTop(RegionPtr reg) { return RegionBox(reg, (int)reg->data->numRects); }
inline BoxPtr RegionEnd(RegionPtr reg) { return RegionBox(reg, (int)reg->data->numRects - 1); }
inline BoxPtr RegionExtents(RegionPtr reg) { return &reg->extents; }

// Largest box count whose storage stays below 2^31 - 1 bytes.
constexpr size_t RegionMaxBoxes = 268435452;

// The most boxes one region may hold: 2^20 boxes are 8 MiB of storage and
// the same again in a reply that lists them. Storage is never grown past it,
// and a set operation whose result could pass it fails as running out of
// memory does, so no request can make the server build a larger region
// (a grid of n/2 rows and n/2 columns of client rectangles would otherwise
// make (n/2)^2 boxes).
constexpr size_t RegionBoxBudget = (size_t)1 << 20;

// Bytes of storage for n boxes; 0 when n is above the limit.
inline size_t RegionSizeof(size_t n)
{
    return n <= RegionMaxBoxes ? sizeof(RegDataRec) + n * sizeof(BoxRec) : 0;
}

// ---- set-up and tear-down of a caller-held region --------------------------------

// With a box: exactly that box. Without: empty, with room for size boxes when
// size > 1 and the storage can be had.
inline void RegionInit(RegionPtr reg, const BoxRec *rect, int size)
{
    if (rect) {
        reg->extents = *rect;
        reg->data = NULL;
        return;
    }
    reg->extents = RegionEmptyBox;
    size_t bytes = size > 1 && (size_t)size <= RegionBoxBudget ? RegionSizeof((size_t)size) : 0;
    RegDataPtr data = bytes ? (RegDataPtr)regionAllocator.alloc(bytes) : NULL;
    if (data) {
        data->size = size;
        data->numRects = 0;
        reg->data = data;
    } else {
        reg->data = &RegionEmptyData;
    }
}

inline void RegionUninit(RegionPtr reg)
{
    if (reg == &RegionBrokenRegion)
        return;
    // The shared static records have size 0; the explicit test tells the
    // compiler so too.
    if (reg->data && reg->data->size && reg->data != &RegionEmptyData &&
        reg->data != &RegionBrokenData)
        free(reg->data);
    reg->data = NULL;
}

inline void RegionReset(RegionPtr reg, const BoxRec *box)
{
    if (reg == &RegionBrokenRegion)
        return;
    RegionUninit(reg);
    reg->extents = *box;
    reg->data = NULL;
}

// Empty without freeing anything: for a region that holds nothing yet.
inline void RegionNull(RegionPtr reg)
{
    if (reg == &RegionBrokenRegion)
        return;
    reg->extents = RegionEmptyBox;
    reg->data = &RegionEmptyData;
}

inline void RegionEmpty(RegionPtr reg)
{
    if (reg == &RegionBrokenRegion)
        return;
    RegionUninit(reg);
    reg->extents.x2 = reg->extents.x1;
    reg->extents.y2 = reg->extents.y1;
    reg->data = &RegionEmptyData;
}

// ---- set arithmetic (pixman) ------------------------------------------------------
// Results are pixman's; the shared broken region is never used as a destination.
// An operation whose result could hold more than RegionBoxBudget boxes is not
// run: the destination is marked broken and FALSE returned, as when memory
// runs out.

enum class RegionOpKind {
    Union,
    Intersect,
    Subtract
};
// Whether op(reg1, reg2) is sure to stay within RegionBoxBudget (an upper
// bound from the two regions' bands; linear in their boxes, constant for
// small regions).
Bool RegionOpFits(RegionOpKind op, const RegionRec *reg1, const RegionRec *reg2);
Bool RegionBreak(RegionPtr reg);
// Runs op(reg1, reg2) into newReg when it fits the budget. A result that may
// outgrow pixman's first guess at its size is built in storage of the bound's
// size, so that it is never grown box by box.
Bool RegionOp(RegionOpKind op, RegionPtr newReg, RegionPtr reg1, RegionPtr reg2);
// newReg = invRect - reg1, under the same rules.
Bool RegionInverse(RegionPtr newReg, RegionPtr reg1, BoxPtr invRect);

inline Bool RegionCopy(RegionPtr dst, RegionPtr src)
{
    if (dst == &RegionBrokenRegion)
        return dst == src;
    // An empty source that still owns storage (made with room) would be
    // copied into a block of capacity 0, which reads as a shared static and
    // is never freed.
    if (RegionNil(src) && !RegionNar(src)) {
        if (dst != src) {
            RegionUninit(dst);
            RegionNull(dst);
        }
        return TRUE;
    }
    return pixman_region_copy(dst, src);
}

inline Bool RegionIntersect(RegionPtr newReg, RegionPtr reg1, RegionPtr reg2)
{
    return RegionOp(RegionOpKind::Intersect, newReg, reg1, reg2);
}

inline Bool RegionUnion(RegionPtr newReg, RegionPtr reg1, RegionPtr reg2)
{
    return RegionOp(RegionOpKind::Union, newReg, reg1, reg2);
}

// regD = regM - regS.
inline Bool RegionSubtract(RegionPtr regD, RegionPtr regM, RegionPtr regS)
{
    return RegionOp(RegionOpKind::Subtract, regD, regM, regS);
}

// Boxes that leave the 16-bit range are clipped to it, or dropped.
inline void RegionTranslate(RegionPtr reg, int x, int y)
{
    if (reg == &RegionBrokenRegion)
        return;
    pixman_region_translate(reg, x, y);
    // Pixman keeps the storage when every box leaves the range.
    if (RegionNil(reg) && !RegionNar(reg) && reg->data->size) {
        RegionUninit(reg);
        RegionNull(reg);
    }
}

// PIXMAN_REGION_OUT (0), PIXMAN_REGION_IN (1) or PIXMAN_REGION_PART (2).
inline int RegionContainsRect(RegionPtr reg, BoxPtr prect)
{
    return pixman_region_contains_rectangle(reg, prect);
}

// box, when not NULL, receives the box that holds the point.
inline Bool RegionContainsPoint(RegionPtr reg, int x, int y, BoxPtr box)
{
    return pixman_region_contains_point(reg, x, y, box);
}

inline Bool RegionEqual(RegionPtr reg1, RegionPtr reg2) { return pixman_region_equal(reg1, reg2); }

// ---- out-of-line operations (dix/region.cpp) ------------------------------------

// Points pixman's empty and broken markers at this layer's statics; once at
// start-up, before any region is made.
void InitRegions(void);

// Never NULL: &RegionBrokenRegion when the record cannot be allocated.
RegionPtr RegionCreate(BoxPtr rect, int size);
void RegionDestroy(RegionPtr reg);
// NULL when memory runs out.
RegionPtr RegionDuplicate(RegionPtr pOld);

// Frees the storage and marks the region broken; returns FALSE. (Declared
// above, with the set arithmetic.)
// Grows the storage for n more boxes; FALSE with the region broken on failure.
Bool RegionRectAlloc(RegionPtr reg, int n);
// Appends src's boxes to dst without merging. When the boxes do not follow
// in band order dst's extents are marked invalid (x2 == x1) and dst must go
// through RegionValidate.
Bool RegionAppend(RegionPtr dst, RegionPtr src);
// Turns a box list into a valid region; overlap tells whether two input boxes
// shared pixels. FALSE, with the region broken, when memory ran out.
Bool RegionValidate(RegionPtr reg, Bool *overlap);
// Region from protocol rectangles; ordering is a GC clip type, and the list
// is trusted as given only for the verified YX-banded type. Never NULL;
// broken when memory runs out or the result would pass RegionBoxBudget.
RegionPtr RegionFromRects(int nrects, xRectangle *prect, int ordering);
// The same with every rectangle first clipped to bounds (the drawable a clip
// or shape applies to), so that its cost follows the destination.
RegionPtr RegionFromRectsWithin(int nrects, xRectangle *prect, int ordering, const BoxRec &bounds);
// Debugging dump through ErrorF.
void RegionPrint(RegionPtr reg);

// Calls f(box) for each box of reg in the bands that meet rows [y1, y2) and,
// in each, inside the columns span(bandY1, bandY2, &x1, &x2) gives for it
// (a band it returns false for is passed over), in band order, until f
// returns false. The bands before y1 are found by bisection and so are, in
// each band met, the boxes before x1: the cost follows the boxes near the
// area, not the whole region.
template <class Span, class F>
void RegionForEachBoxInBands(RegionPtr reg, int y1, int y2, Span &&span, F &&f)
{
    if (y1 >= y2)
        return;
    BoxPtr box = RegionRects(reg);
    const int n = RegionNumRects(reg);
    // First box whose band ends below y1 (y2 grows from band to band).
    int lo = 0, hi = n;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (box[mid].y2 <= y1)
            lo = mid + 1;
        else
            hi = mid;
    }
    int i = lo;
    while (i < n && box[i].y1 < y2) {
        const int bandY1 = box[i].y1;
        // The band's end: the first box of a later band.
        int end = i + 1, top = n;
        while (end < top) {
            int mid = end + (top - end) / 2;
            if (box[mid].y1 == bandY1)
                end = mid + 1;
            else
                top = mid;
        }
        int x1, x2;
        if (span(bandY1, (int)box[i].y2, x1, x2)) {
            // In the band, the first box that ends right of x1.
            int a = i, b = end;
            while (a < b) {
                int mid = a + (b - a) / 2;
                if (box[mid].x2 <= x1)
                    a = mid + 1;
                else
                    b = mid;
            }
            for (; a < end && box[a].x1 < x2; a++)
                if (!f(box[a]))
                    return;
        }
        i = end;
    }
}

// Calls f(box) for each box of reg that meets [x1, x2) x [y1, y2), in band
// order, until f returns false.
template <class F>
void RegionForEachBoxIn(RegionPtr reg, int x1, int y1, int x2, int y2, F &&f)
{
    if (x1 >= x2)
        return;
    RegionForEachBoxInBands(
        reg, y1, y2,
        [&](int, int, int &a, int &b) {
            a = x1;
            b = x2;
            return true;
        },
        f);
}

// Calls f(box) for each box of reg that may hold a pixel of the thin line
// from (x1, y1) to (x2, y2), both ends included, until f returns false: in
// each band the line crosses, the boxes that meet its columns over the
// band's rows, a row and a pixel wider each way (a thin line's pixels lie
// within half a pixel of it). A line across many bands meets only the boxes
// near it, not every box of its bounding box.
template <class F>
void RegionForEachBoxNearLine(RegionPtr reg, int x1, int y1, int x2, int y2, F &&f)
{
    const int64_t xlo = std::min(x1, x2), xhi = std::max(x1, x2);
    const int64_t ylo = std::min(y1, y2), yhi = std::max(y1, y2);
    const int64_t dx = (int64_t)x2 - x1, dy = (int64_t)y2 - y1;
    // The floor of the line's x on row y.
    auto xAt = [&](int64_t y) {
        const int64_t num = (y - y1) * dx;
        int64_t q = num / dy;
        if (num % dy != 0 && ((num < 0) != (dy < 0)))
            q--;
        return x1 + q;
    };
    RegionForEachBoxInBands(
        reg, (int)ylo, (int)(yhi + 1),
        [&](int bandY1, int bandY2, int &a, int &b) {
            int64_t p = xlo, q = xhi;
            if (dy != 0) {
                p = xAt(std::max<int64_t>(bandY1, ylo) - 1);
                q = xAt(std::min<int64_t>(bandY2 - 1, yhi) + 1);
                if (p > q)
                    std::swap(p, q);
                p = std::max(p - 1, xlo);
                q = std::min(q + 1, xhi);
            }
            a = (int)p;
            b = (int)(q + 1);
            return a < b;
        },
        f);
}
