// Regions: the shared markers, heap regions, storage growth, appending box
// lists, validating an unordered list into a banded region, and regions made
// from protocol rectangle lists. The set arithmetic itself is pixman's.
#include "regionstr.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "os.h"

BoxRec RegionEmptyBox = {0, 0, 0, 0};
RegDataRec RegionEmptyData = {0, 0};
RegDataRec RegionBrokenData = {0, 0};
RegionRec RegionBrokenRegion = {{0, 0, 0, 0}, &RegionBrokenData};

RegionAllocator regionAllocator = {malloc, realloc};

namespace {

// The GC clip type of a rectangle list whose YX-banded order was verified.
constexpr int kYXBandedClip = 18;

// Boxes grow one at a time by doubling up to this count, then by a fixed
// step, or by an eighth once that is more, so that growing a large region box
// by box copies its storage a bounded number of times.
constexpr long kDoublingLimit = 500;
constexpr long kGrowthStep = 250;

// Storage is trimmed to its content when less than half is used and more
// than this many boxes are reserved.
constexpr long kTrimThreshold = 50;

// A fresh list built by RegionAppend reserves at least this many boxes.
constexpr int kAppendReserve = 200;

inline bool ownsStorage(const RegionRec *reg) { return reg->data && reg->data->size; }

inline void freeStorage(RegionPtr reg)
{
    if (ownsStorage(reg))
        free(reg->data);
}

// Marks reg broken without touching its old storage (already released or
// owned elsewhere).
inline void markBroken(RegionPtr reg)
{
    if (reg == &RegionBrokenRegion)
        return;
    reg->extents = RegionEmptyBox;
    reg->data = &RegionBrokenData;
}

RegDataPtr allocStorage(size_t n)
{
    size_t bytes = n <= RegionBoxBudget ? RegionSizeof(n) : 0;
    if (!bytes)
        return NULL;
    auto data = (RegDataPtr)regionAllocator.alloc(bytes);
    if (data) {
        data->size = (long)n;
        data->numRects = 0;
    }
    return data;
}

// Shrinks owned storage to its content when most of it is unused; keeps the
// larger block when the reallocation fails.
void trimStorage(RegionPtr reg)
{
    RegDataPtr data = reg->data;
    if (!data || !data->size)
        return;
    if (data->numRects < data->size / 2 && data->size > kTrimThreshold) {
        auto smaller = (RegDataPtr)regionAllocator.grow(data, RegionSizeof((size_t)data->numRects));
        if (smaller) {
            smaller->size = smaller->numRects;
            reg->data = smaller;
        }
    }
}

// Two consecutive bands merge when they touch vertically and have identical
// x spans: the current band (from curStart to the end) is dropped and the
// previous one (from prevStart) stretched over it. Returns the start of the
// band that the next band is to be compared with.
int coalesce(RegionPtr reg, int prevStart, int curStart)
{
    int numRects = (int)reg->data->numRects - curStart;
    if (numRects <= 0 || numRects != curStart - prevStart)
        return curStart;
    BoxPtr prev = RegionBox(reg, prevStart);
    BoxPtr cur = RegionBox(reg, curStart);
    if (prev->y2 != cur->y1)
        return curStart;
    for (int i = 0; i < numRects; i++) {
        if (prev[i].x1 != cur[i].x1 || prev[i].x2 != cur[i].x2)
            return curStart;
    }
    short y2 = cur->y2;
    for (int i = 0; i < numRects; i++)
        prev[i].y2 = y2;
    reg->data->numRects -= numRects;
    return prevStart;
}

inline bool boxBefore(const BoxRec &a, const BoxRec &b)
{
    return a.y1 < b.y1 || (a.y1 == b.y1 && a.x1 < b.x1);
}

// Sorts boxes by (y1, x1): quicksort with the middle element as pivot. The
// smaller part is sorted recursively and the larger one by the loop, and a
// list that keeps splitting badly is finished by heapsort, so a hostile list
// of client rectangles can neither exhaust the stack nor take quadratic time.
void QuickSortRects(BoxRec rects[], int numRects, int depthBudget)
{
    while (numRects > 1) {
        if (numRects == 2) {
            if (boxBefore(rects[1], rects[0]))
                std::swap(rects[0], rects[1]);
            return;
        }
        if (depthBudget-- <= 0) {
            std::make_heap(rects, rects + numRects, boxBefore);
            std::sort_heap(rects, rects + numRects, boxBefore);
            return;
        }
        std::swap(rects[0], rects[numRects >> 1]);
        const BoxRec pivot = rects[0];
        int i = 0;
        int j = numRects;
        do {
            do {
                i++;
            } while (i != numRects && boxBefore(rects[i], pivot));
            do {
                j--;
            } while (boxBefore(pivot, rects[j]));
            if (i < j)
                std::swap(rects[i], rects[j]);
        } while (i < j);
        std::swap(rects[0], rects[j]);

        int left = j;
        int right = numRects - j - 1;
        if (right < left) {
            if (right > 1)
                QuickSortRects(rects + j + 1, right, depthBudget);
            numRects = left;
        } else {
            if (left > 1)
                QuickSortRects(rects, left, depthBudget);
            rects += j + 1;
            numRects = right;
        }
    }
}

void sortRects(BoxRec rects[], int numRects)
{
    int budget = 0;
    for (int n = numRects; n > 1; n >>= 1)
        budget += 2;
    QuickSortRects(rects, numRects, budget);
}

// Appends a box to storage that was checked to have room.
inline void appendBox(RegionPtr reg, short x1, short y1, short x2, short y2)
{
    BoxPtr box = RegionTop(reg);
    box->x1 = x1;
    box->y1 = y1;
    box->x2 = x2;
    box->y2 = y2;
    reg->data->numRects++;
}

inline bool ensureRoom(RegionPtr reg)
{
    if (reg->data->numRects < reg->data->size)
        return true;
    return RegionRectAlloc(reg, 1);
}

// Copies the boxes [from, to) of one band with their vertical span replaced
// by [y1, y2).
bool copyBand(RegionPtr out, const BoxRec *from, const BoxRec *to, short y1, short y2)
{
    for (; from != to; from++) {
        if (!ensureRoom(out))
            return false;
        appendBox(out, from->x1, y1, from->x2, y2);
    }
    return true;
}

// Emits over [y1, y2) the union of the x spans of two bands, both sorted by x1.
bool unionSpans(RegionPtr out, const BoxRec *r1, const BoxRec *r1End, const BoxRec *r2,
                const BoxRec *r2End, short y1, short y2, Bool *overlap)
{
    auto next = [&]() -> const BoxRec * {
        if (r1 != r1End && (r2 == r2End || r1->x1 < r2->x1))
            return r1++;
        return r2++;
    };
    const BoxRec *box = next();
    short x1 = box->x1;
    short x2 = box->x2;
    while (r1 != r1End || r2 != r2End) {
        box = next();
        if (box->x1 <= x2) {
            if (box->x1 < x2)
                *overlap = TRUE;
            if (x2 < box->x2)
                x2 = box->x2;
        } else {
            if (!ensureRoom(out))
                return false;
            appendBox(out, x1, y1, x2, y2);
            x1 = box->x1;
            x2 = box->x2;
        }
    }
    if (!ensureRoom(out))
        return false;
    appendBox(out, x1, y1, x2, y2);
    return true;
}

inline const BoxRec *bandEnd(const BoxRec *box, const BoxRec *end)
{
    const BoxRec *p = box;
    while (p != end && p->y1 == box->y1)
        p++;
    return p;
}

// Replaces reg1 by the union of two valid regions, band by band. On failure
// both inputs are left as they were and FALSE is returned. Extents are the
// caller's business.
Bool unionBands(RegionPtr reg1, RegionPtr reg2, Bool *overlap)
{
    // Local copies, so that one-box regions can be read through RegionRects
    // while reg1 is being rebuilt.
    RegionRec src1 = *reg1;
    RegionRec src2 = *reg2;
    int n1 = RegionNumRects(&src1);
    int n2 = RegionNumRects(&src2);
    const BoxRec *b1 = RegionRects(&src1);
    const BoxRec *e1 = b1 + n1;
    const BoxRec *b2 = RegionRects(&src2);
    const BoxRec *e2 = b2 + n2;

    RegionRec out;
    out.extents = RegionEmptyBox;
    out.data = allocStorage(std::min((size_t)std::max(n1, n2) * 2, RegionBoxBudget));
    if (!out.data)
        return FALSE;

    auto fail = [&]() {
        freeStorage(&out);
        return FALSE;
    };

    int prevBand = 0;
    short ybot = std::min(b1->y1, b2->y1);
    const BoxRec *r1 = b1;
    const BoxRec *r2 = b2;
    do {
        const BoxRec *r1BandEnd = bandEnd(r1, e1);
        const BoxRec *r2BandEnd = bandEnd(r2, e2);
        short ytop;
        // The part of a band that lies above the other region's current band.
        if (r1->y1 < r2->y1) {
            short top = std::max(r1->y1, ybot);
            short bot = std::min(r1->y2, r2->y1);
            if (top < bot) {
                int curBand = (int)out.data->numRects;
                if (!copyBand(&out, r1, r1BandEnd, top, bot))
                    return fail();
                prevBand = coalesce(&out, prevBand, curBand);
            }
            ytop = r2->y1;
        } else if (r2->y1 < r1->y1) {
            short top = std::max(r2->y1, ybot);
            short bot = std::min(r2->y2, r1->y1);
            if (top < bot) {
                int curBand = (int)out.data->numRects;
                if (!copyBand(&out, r2, r2BandEnd, top, bot))
                    return fail();
                prevBand = coalesce(&out, prevBand, curBand);
            }
            ytop = r1->y1;
        } else {
            ytop = r1->y1;
        }

        ybot = std::min(r1->y2, r2->y2);
        if (ybot > ytop) {
            int curBand = (int)out.data->numRects;
            if (!unionSpans(&out, r1, r1BandEnd, r2, r2BandEnd, ytop, ybot, overlap))
                return fail();
            prevBand = coalesce(&out, prevBand, curBand);
        }

        if (r1->y2 == ybot)
            r1 = r1BandEnd;
        if (r2->y2 == ybot)
            r2 = r2BandEnd;
    } while (r1 != e1 && r2 != e2);

    // What is left of one region: its first band below ybot, then the rest.
    const BoxRec *r = r1 != e1 ? r1 : r2;
    const BoxRec *e = r1 != e1 ? e1 : e2;
    if (r != e) {
        const BoxRec *rBandEnd = bandEnd(r, e);
        int curBand = (int)out.data->numRects;
        if (!copyBand(&out, r, rBandEnd, std::max(r->y1, ybot), r->y2))
            return fail();
        coalesce(&out, prevBand, curBand);
        for (r = rBandEnd; r != e; r++) {
            if (!ensureRoom(&out))
                return fail();
            appendBox(&out, r->x1, r->y1, r->x2, r->y2);
        }
    }

    if (out.data->numRects == 0) {
        freeStorage(&out);
        out.data = &RegionEmptyData;
    } else if (out.data->numRects == 1) {
        out.extents = *RegionBoxptr(&out);
        freeStorage(&out);
        out.data = NULL;
    } else {
        trimStorage(&out);
    }
    freeStorage(&src1);
    reg1->data = out.data;
    if (!out.data)
        reg1->extents = out.extents;
    return TRUE;
}

// A partial region of validation: a banded region with its last two bands.
struct RegionInfo {
    RegionRec reg;
    int prevBand;
    int curBand;
};

// Whether the band starting at a and the band starting at b (with a's band
// directly above b's, b's ending at end) touch and have the same x spans.
bool bandsWouldMerge(const BoxRec *a, const BoxRec *b, const BoxRec *end)
{
    const BoxRec *aEnd = b;
    const BoxRec *bEnd = bandEnd(b, end);
    if (aEnd - a != bEnd - b || a->y2 != b->y1)
        return false;
    for (; a != aEnd; a++, b++) {
        if (a->x1 != b->x1 || a->x2 != b->x2)
            return false;
    }
    return true;
}

// After two lists were joined inside one band, that band may have become a
// copy of a touching neighbour, which a valid region would hold coalesced.
bool joinedBandCoalesces(RegionPtr reg, int joinIndex)
{
    const BoxRec *boxes = RegionBoxptr(reg);
    const BoxRec *end = boxes + reg->data->numRects;
    const BoxRec *start = boxes + joinIndex;
    while (start != boxes && start[-1].y1 == start->y1)
        start--;
    const BoxRec *stop = bandEnd(start, end);
    if (start != boxes) {
        const BoxRec *above = start - 1;
        while (above != boxes && above[-1].y1 == above->y1)
            above--;
        if (bandsWouldMerge(above, start, end))
            return true;
    }
    return stop != end && bandsWouldMerge(start, stop, end);
}

// Walks a region's bands from top to bottom: the current band's vertical
// span and box count.
struct BandCursor {
    const BoxRec *next;
    const BoxRec *end;
    int y1 = 0, y2 = 0;
    uint64_t count = 0;
    bool valid = false;

    explicit BandCursor(const RegionRec *reg)
    {
        next = RegionNil(reg) ? nullptr
                              : (reg->data ? (const BoxRec *)(reg->data + 1) : &reg->extents);
        end = next ? next + RegionNumRects(reg) : nullptr;
        advance();
    }
    void advance()
    {
        valid = next && next != end;
        if (!valid)
            return;
        const BoxRec *stop = bandEnd(next, end);
        y1 = next->y1;
        y2 = next->y2;
        count = (uint64_t)(stop - next);
        next = stop;
    }
};

}  // namespace

Bool RegionOpFits(RegionOpKind op, const RegionRec *reg1, const RegionRec *reg2)
{
    const uint64_t n1 = RegionNil(reg1) ? 0 : (uint64_t)RegionNumRects(reg1);
    const uint64_t n2 = RegionNil(reg2) ? 0 : (uint64_t)RegionNumRects(reg2);
    // Each band of one region meets at most 2 * n + 1 slices of the other.
    if (n1 + n2 + 4 * n1 * n2 <= RegionBoxBudget)
        return TRUE;
    // Cut the plane into horizontal slices at every band edge of both
    // regions; within a slice each box of a covering band gives at most one
    // box of the result (a box of the subtrahend splits at most one span in
    // two), before bands coalesce.
    BandCursor a(reg1), b(reg2);
    uint64_t total = 0;
    int y = INT_MIN;
    for (;;) {
        while (a.valid && a.y2 <= y)
            a.advance();
        while (b.valid && b.y2 <= y)
            b.advance();
        if (!a.valid && !b.valid)
            break;
        const uint64_t ca = a.valid && a.y1 <= y ? a.count : 0;
        const uint64_t cb = b.valid && b.y1 <= y ? b.count : 0;
        int next = INT_MAX;
        if (a.valid)
            next = std::min(next, a.y1 > y ? a.y1 : a.y2);
        if (b.valid)
            next = std::min(next, b.y1 > y ? b.y1 : b.y2);
        switch (op) {
        case RegionOpKind::Union:
            total += ca + cb;
            break;
        case RegionOpKind::Intersect:
            total += ca && cb ? ca + cb : 0;
            break;
        case RegionOpKind::Subtract:
            total += ca ? ca + cb : 0;
            break;
        }
        if (total > RegionBoxBudget)
            return FALSE;
        y = next;
    }
    return TRUE;
}

void InitRegions(void)
{
    pixman_region_set_static_pointers(&RegionEmptyBox, &RegionEmptyData, &RegionBrokenData);
}

RegionPtr RegionCreate(BoxPtr rect, int size)
{
    auto reg = (RegionPtr)regionAllocator.alloc(sizeof(RegionRec));
    if (!reg)
        return &RegionBrokenRegion;
    RegionInit(reg, rect, size);
    return reg;
}

void RegionDestroy(RegionPtr reg)
{
    pixman_region_fini(reg);
    if (reg != &RegionBrokenRegion)
        free(reg);
}

RegionPtr RegionDuplicate(RegionPtr pOld)
{
    RegionPtr pNew = RegionCreate(&pOld->extents, 0);
    if (pNew == &RegionBrokenRegion)
        return NULL;
    if (!RegionCopy(pNew, pOld)) {
        RegionDestroy(pNew);
        return NULL;
    }
    return pNew;
}

Bool RegionBreak(RegionPtr reg)
{
    if (reg == &RegionBrokenRegion)
        return FALSE;
    freeStorage(reg);
    markBroken(reg);
    return FALSE;
}

Bool RegionRectAlloc(RegionPtr reg, int n)
{
    if (reg == &RegionBrokenRegion)
        return FALSE;
    // A request for no room would make owned storage of capacity 0, which
    // reads as a shared static; ask for one box instead.
    if (n < 1)
        n = 1;
    if (!reg->data) {
        RegDataPtr data = allocStorage((size_t)n + 1);
        if (!data)
            return RegionBreak(reg);
        data->numRects = 1;
        *(BoxPtr)(data + 1) = reg->extents;
        reg->data = data;
        return TRUE;
    }
    if (!reg->data->size) {
        RegDataPtr data = allocStorage((size_t)n);
        if (!data)
            return RegionBreak(reg);
        reg->data = data;
        return TRUE;
    }
    long numRects = reg->data->numRects;
    long increment = n;
    if (n == 1) {
        increment = numRects > kDoublingLimit ? std::max(kGrowthStep, numRects / 8) : numRects;
        if (increment < 1)
            increment = 1;
    }
    size_t newSize = (size_t)(numRects + increment);
    // Growing by one box may stop short at the budget; a request for n more
    // boxes beyond it fails.
    if (n == 1 && newSize > RegionBoxBudget && (size_t)numRects < RegionBoxBudget)
        newSize = RegionBoxBudget;
    size_t bytes = newSize <= RegionBoxBudget ? RegionSizeof(newSize) : 0;
    RegDataPtr data = bytes ? (RegDataPtr)regionAllocator.grow(reg->data, bytes) : NULL;
    if (!data)
        return RegionBreak(reg);
    data->size = (long)newSize;
    reg->data = data;
    return TRUE;
}

Bool RegionAppend(RegionPtr dst, RegionPtr src)
{
    if (dst == &RegionBrokenRegion)
        return FALSE;
    if (RegionNar(src))
        return RegionBreak(dst);

    if (!src->data && dst->data == &RegionEmptyData) {
        dst->extents = src->extents;
        dst->data = NULL;
        return TRUE;
    }

    int numRects = RegionNumRects(src);
    if (!numRects)
        return TRUE;
    int dnumRects = RegionNumRects(dst);
    int room = numRects;
    if (!dnumRects && room < kAppendReserve)
        room = kAppendReserve;
    if (!dst->data || dst->data->numRects + room > dst->data->size) {
        if (!RegionRectAlloc(dst, room))
            return FALSE;
    }

    const BoxRec *old = RegionRects(src);
    bool prepend = false;
    bool sameBand = false;
    if (!dnumRects) {
        dst->extents = src->extents;
    } else if (dst->extents.x2 > dst->extents.x1) {
        const BoxRec *first = old;
        const BoxRec *last = RegionBoxptr(dst) + (dnumRects - 1);
        bool bandOrJoin = first->y1 == last->y1 && first->y2 == last->y2 && first->x1 > last->x2;
        if (first->y1 > last->y2 || bandOrJoin) {
            sameBand = bandOrJoin;
            if (src->extents.x1 < dst->extents.x1)
                dst->extents.x1 = src->extents.x1;
            if (src->extents.x2 > dst->extents.x2)
                dst->extents.x2 = src->extents.x2;
            dst->extents.y2 = src->extents.y2;
        } else {
            first = RegionBoxptr(dst);
            last = old + (numRects - 1);
            bandOrJoin = first->y1 == last->y1 && first->y2 == last->y2 && first->x1 > last->x2;
            if (first->y1 > last->y2 || bandOrJoin) {
                prepend = true;
                sameBand = bandOrJoin;
                if (src->extents.x1 < dst->extents.x1)
                    dst->extents.x1 = src->extents.x1;
                if (src->extents.x2 > dst->extents.x2)
                    dst->extents.x2 = src->extents.x2;
                dst->extents.y1 = src->extents.y1;
            } else {
                dst->extents.x2 = dst->extents.x1;
            }
        }
    }

    BoxPtr boxes = RegionBoxptr(dst);
    if (prepend) {
        memmove(boxes + numRects, boxes, (size_t)dnumRects * sizeof(BoxRec));
        memcpy(boxes, old, (size_t)numRects * sizeof(BoxRec));
    } else {
        memcpy(boxes + dnumRects, old, (size_t)numRects * sizeof(BoxRec));
    }
    dst->data->numRects += numRects;

    // Joining two lists inside one band can leave that band equal to a
    // touching neighbour; such a list is no longer a valid region as it stands.
    if (sameBand && joinedBandCoalesces(dst, prepend ? numRects : dnumRects))
        dst->extents.x2 = dst->extents.x1;
    return TRUE;
}

Bool RegionValidate(RegionPtr badreg, Bool *pOverlap)
{
    *pOverlap = FALSE;
    if (!badreg->data)
        return TRUE;
    int numRects = (int)badreg->data->numRects;
    if (!numRects)
        return !RegionNar(badreg);

    if (badreg->extents.x1 < badreg->extents.x2) {
        if (numRects == 1) {
            freeStorage(badreg);
            badreg->data = NULL;
        } else {
            trimStorage(badreg);
        }
        return TRUE;
    }

    sortRects(RegionBoxptr(badreg), numRects);

    int sizeRI = 4;
    auto ri = (RegionInfo *)regionAllocator.alloc(sizeRI * sizeof(RegionInfo));
    if (!ri)
        return RegionBreak(badreg);

    // Region 0 takes over the sorted storage and reads the boxes from it; it
    // never holds more boxes than have been read, so it never grows.
    int numRI = 1;
    ri[0].prevBand = 0;
    ri[0].curBand = 0;
    ri[0].reg = *badreg;
    ri[0].reg.extents = *RegionBoxptr(&ri[0].reg);
    ri[0].reg.data->numRects = 1;
    badreg->extents = RegionEmptyBox;
    badreg->data = &RegionEmptyData;

    auto bail = [&]() {
        for (int j = 0; j < numRI; j++)
            freeStorage(&ri[j].reg);
        free(ri);
        markBroken(badreg);
        return FALSE;
    };

    for (int index = 1; index < numRects; index++) {
        const BoxRec box = RegionBoxptr(&ri[0].reg)[index];
        bool placed = false;
        for (int j = 0; j < numRI && !placed; j++) {
            RegionInfo *rit = &ri[j];
            RegionPtr reg = &rit->reg;
            BoxPtr riBox = RegionEnd(reg);
            if (box.y1 == riBox->y1 && box.y2 == riBox->y2) {
                if (box.x1 <= riBox->x2) {
                    if (box.x1 < riBox->x2)
                        *pOverlap = TRUE;
                    if (box.x2 > riBox->x2)
                        riBox->x2 = box.x2;
                } else {
                    if (!ensureRoom(reg))
                        return bail();
                    *RegionTop(reg) = box;
                    reg->data->numRects++;
                }
                placed = true;
            } else if (box.y1 >= riBox->y2) {
                if (reg->extents.x2 < riBox->x2)
                    reg->extents.x2 = riBox->x2;
                if (reg->extents.x1 > box.x1)
                    reg->extents.x1 = box.x1;
                rit->prevBand = coalesce(reg, rit->prevBand, rit->curBand);
                rit->curBand = (int)reg->data->numRects;
                if (!ensureRoom(reg))
                    return bail();
                *RegionTop(reg) = box;
                reg->data->numRects++;
                placed = true;
            }
        }
        if (placed)
            continue;

        // No partial region takes the box: start another one.
        if (sizeRI == numRI) {
            auto grown = (RegionInfo *)regionAllocator.grow(ri, 2 * sizeRI * sizeof(RegionInfo));
            if (!grown)
                return bail();
            ri = grown;
            sizeRI *= 2;
        }
        RegionInfo *rit = &ri[numRI++];
        rit->prevBand = 0;
        rit->curBand = 0;
        rit->reg.extents = box;
        rit->reg.data = NULL;
        int remaining = numRects - index;
        if (!RegionRectAlloc(&rit->reg, (remaining + numRI) / numRI))
            return bail();
    }

    for (int j = 0; j < numRI; j++) {
        RegionInfo *rit = &ri[j];
        RegionPtr reg = &rit->reg;
        BoxPtr riBox = RegionEnd(reg);
        reg->extents.y2 = riBox->y2;
        if (reg->extents.x2 < riBox->x2)
            reg->extents.x2 = riBox->x2;
        coalesce(reg, rit->prevBand, rit->curBand);
        if (reg->data->numRects == 1) {
            freeStorage(reg);
            reg->data = NULL;
        }
    }

    // Union the partial regions pairwise, in rounds.
    while (numRI > 1) {
        int half = numRI / 2;
        int odd = numRI & 1;
        for (int j = odd; j < half + odd; j++) {
            RegionPtr reg = &ri[j].reg;
            RegionPtr hreg = &ri[j + half].reg;
            if (!unionBands(reg, hreg, pOverlap))
                return bail();
            if (hreg->extents.x1 < reg->extents.x1)
                reg->extents.x1 = hreg->extents.x1;
            if (hreg->extents.y1 < reg->extents.y1)
                reg->extents.y1 = hreg->extents.y1;
            if (hreg->extents.x2 > reg->extents.x2)
                reg->extents.x2 = hreg->extents.x2;
            if (hreg->extents.y2 > reg->extents.y2)
                reg->extents.y2 = hreg->extents.y2;
            freeStorage(hreg);
            hreg->data = NULL;
        }
        numRI -= half;
    }

    *badreg = ri[0].reg;
    free(ri);
    trimStorage(badreg);
    return TRUE;
}

namespace {

RegionPtr regionFromRects(int nrects, const xRectangle *prect, int ordering, const BoxRec &bounds)
{
    RegionPtr reg = RegionCreate(NULL, 0);
    if (RegionNar(reg) || nrects <= 0)
        return reg;

    // Protocol rectangles end at most at the largest 16-bit coordinate; each
    // is clipped to bounds (a box row keeps its vertical span, so a banded
    // list stays banded).
    auto toBox = [&bounds](const xRectangle &r, BoxRec &box) {
        int x1 = std::max((int)r.x, (int)bounds.x1);
        int y1 = std::max((int)r.y, (int)bounds.y1);
        int x2 = std::min({(int)r.x + (int)r.width, (int)SHRT_MAX, (int)bounds.x2});
        int y2 = std::min({(int)r.y + (int)r.height, (int)SHRT_MAX, (int)bounds.y2});
        if (x1 >= x2 || y1 >= y2)
            return false;
        box.x1 = (short)x1;
        box.y1 = (short)y1;
        box.x2 = (short)x2;
        box.y2 = (short)y2;
        return true;
    };

    if (nrects == 1) {
        BoxRec box;
        if (toBox(prect[0], box)) {
            reg->extents = box;
            reg->data = NULL;
        }
        return reg;
    }

    // Rectangles that clipping drops take no room; a list with more boxes
    // than a region may hold is refused.
    const size_t room = std::min((size_t)nrects, RegionBoxBudget);
    RegDataPtr data = allocStorage(room);
    if (!data) {
        RegionBreak(reg);
        return reg;
    }
    auto first = (BoxPtr)(data + 1);
    BoxPtr box = first;
    for (int i = 0; i < nrects; i++) {
        BoxRec b;
        if (!toBox(prect[i], b))
            continue;
        if ((size_t)(box - first) == room) {
            free(data);
            RegionBreak(reg);
            return reg;
        }
        *box++ = b;
    }
    if (box == first) {
        free(data);
        return reg;
    }
    data->numRects = box - first;
    reg->data = data;
    if (ordering != kYXBandedClip) {
        reg->extents.x1 = reg->extents.x2 = 0;
        Bool overlap;
        RegionValidate(reg, &overlap);
    } else {
        reg->extents.y1 = first->y1;
        reg->extents.y2 = box[-1].y2;
        reg->extents.x1 = first->x1;
        reg->extents.x2 = first->x2;
        for (BoxPtr b = first + 1; b != box; b++) {
            if (b->x1 < reg->extents.x1)
                reg->extents.x1 = b->x1;
            if (b->x2 > reg->extents.x2)
                reg->extents.x2 = b->x2;
        }
    }
    return reg;
}

}  // namespace

RegionPtr RegionFromRects(int nrects, xRectangle *prect, int ordering)
{
    return regionFromRects(nrects, prect, ordering, BoxRec{SHRT_MIN, SHRT_MIN, SHRT_MAX, SHRT_MAX});
}

RegionPtr RegionFromRectsWithin(int nrects, xRectangle *prect, int ordering, const BoxRec &bounds)
{
    return regionFromRects(nrects, prect, ordering, bounds);
}

void RegionPrint(RegionPtr reg)
{
    int num = RegionNumRects(reg);
    int size = RegionSize(reg);
    BoxPtr rects = RegionRects(reg);
    ErrorF("[mi] num: %d size: %d\n", num, size);
    ErrorF("[mi] extents: %d %d %d %d\n", reg->extents.x1, reg->extents.y1, reg->extents.x2,
           reg->extents.y2);
    for (int i = 0; i < num; i++)
        ErrorF("[mi] %d %d %d %d \n", rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    ErrorF("[mi] \n");
}
