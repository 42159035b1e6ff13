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

inline const BoxRec *bandEnd(const BoxRec *box, const BoxRec *end)
{
    const BoxRec *p = box;
    while (p != end && p->y1 == box->y1)
        p++;
    return p;
}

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

namespace {

// Operations whose bound is at most this many boxes run as they are: pixman
// doubles a result's storage up to 500 boxes.
constexpr uint64_t kSmallOpBound = 1000;

// An upper bound on the boxes of op(reg1, reg2); any value above the budget
// once the bound passes it.
uint64_t opBound(RegionOpKind op, const RegionRec *reg1, const RegionRec *reg2)
{
    const uint64_t n1 = RegionNil(reg1) ? 0 : (uint64_t)RegionNumRects(reg1);
    const uint64_t n2 = RegionNil(reg2) ? 0 : (uint64_t)RegionNumRects(reg2);
    // Each band of one region meets at most 2 * n + 1 slices of the other.
    const uint64_t cheap = n1 + n2 + 4 * n1 * n2;
    if (cheap <= kSmallOpBound)
        return cheap;
    // Cut the plane into horizontal slices at every band edge of both
    // regions; within a slice each box of a covering band gives at most one
    // box of the result (a box of the subtrahend splits at most one span in
    // two), before bands coalesce. Pixman's work is of the same order.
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
            // Each span of the result ends where a span of one side ends,
            // the last one where both do.
            total += ca && cb ? ca + cb - 1 : 0;
            break;
        case RegionOpKind::Subtract:
            total += ca ? ca + cb : 0;
            break;
        }
        if (total >= cheap)
            return cheap;
        if (total > RegionBoxBudget)
            return total;
        y = next;
    }
    return total;
}

// Runs a pixman operation whose result has at most `bound` boxes. Pixman
// sizes the result at twice the larger operand and then grows it by 250
// boxes at a time, copying it each time wherever realloc copies (always in
// the sanitizer build): a result of a million boxes would be copied
// thousands of times. A result that may outgrow that first guess is built in
// storage of the bound's size instead, and replaces newReg when done.
template <class Run>
Bool runSized(RegionPtr newReg, uint64_t bound, uint64_t larger, Run run)
{
    if (bound > RegionBoxBudget)
        return RegionBreak(newReg);
    if (bound <= kSmallOpBound || bound <= 2 * larger)
        return run(newReg);
    RegionRec result = {RegionEmptyBox, allocStorage((size_t)bound)};
    if (!result.data)
        return RegionBreak(newReg);
    if (!run(&result)) {
        RegionUninit(&result);
        return RegionBreak(newReg);
    }
    RegionUninit(newReg);
    *newReg = result;
    return TRUE;
}

uint64_t boxCount(const RegionRec *reg)
{
    return RegionNil(reg) ? 0 : (uint64_t)RegionNumRects(reg);
}

}  // namespace

Bool RegionOpFits(RegionOpKind op, const RegionRec *reg1, const RegionRec *reg2)
{
    return opBound(op, reg1, reg2) <= RegionBoxBudget;
}

Bool RegionOp(RegionOpKind op, RegionPtr newReg, RegionPtr reg1, RegionPtr reg2)
{
    if (newReg == &RegionBrokenRegion)
        return FALSE;
    const uint64_t larger = std::max(boxCount(reg1), boxCount(reg2));
    return runSized(newReg, opBound(op, reg1, reg2), larger, [&](RegionPtr dst) -> Bool {
        switch (op) {
        case RegionOpKind::Union:
            return pixman_region_union(dst, reg1, reg2);
        case RegionOpKind::Intersect:
            return pixman_region_intersect(dst, reg1, reg2);
        case RegionOpKind::Subtract:
            return pixman_region_subtract(dst, reg1, reg2);
        }
        return FALSE;
    });
}

Bool RegionInverse(RegionPtr newReg, RegionPtr reg1, BoxPtr invRect)
{
    if (newReg == &RegionBrokenRegion)
        return FALSE;
    const RegionRec bounds = {*invRect, NULL};
    const uint64_t bound = opBound(RegionOpKind::Subtract, &bounds, reg1);
    return runSized(newReg, bound, boxCount(reg1), [&](RegionPtr dst) -> Bool {
        return pixman_region_inverse(dst, reg1, invRect);
    });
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

namespace {

// How many of the elementary x intervals [xs[i], xs[i + 1]) the boxes
// active at the sweep's current y cover: a segment tree whose nodes count
// the boxes that cover them whole and the covered intervals below them.
class Coverage {
  public:
    Coverage(int32_t *storage, int intervals) : count_(storage), covered_(storage)
    {
        size_ = 1;
        while (size_ < intervals)
            size_ *= 2;
        covered_ = count_ + 2 * size_;
        std::fill(count_, count_ + 4 * size_, 0);
    }
    static size_t words(int intervals)
    {
        size_t size = 1;
        while (size < (size_t)intervals)
            size *= 2;
        return 4 * size;
    }

    void add(int lo, int hi, int delta) { add(1, 0, size_, lo, hi, delta); }
    int total() const { return covered_[1]; }
    bool covers(int lo, int hi) const { return coveredIn(1, 0, size_, lo, hi) == hi - lo; }

    // Calls emit(lo, hi) for each maximal covered run, left to right; stops
    // and returns false as soon as emit does.
    template <class Emit>
    bool runs(Emit emit) const
    {
        int lo = -1, hi = -1;
        bool ok = walk(1, 0, size_, lo, hi, emit);
        if (ok && lo >= 0)
            ok = emit(lo, hi);
        return ok;
    }

  private:
    void pull(int node, int nl, int nr)
    {
        if (count_[node] > 0)
            covered_[node] = nr - nl;
        else
            covered_[node] = nr - nl == 1 ? 0 : covered_[2 * node] + covered_[2 * node + 1];
    }
    void add(int node, int nl, int nr, int lo, int hi, int delta)
    {
        if (hi <= nl || nr <= lo)
            return;
        if (lo <= nl && nr <= hi) {
            count_[node] += delta;
        } else {
            const int mid = (nl + nr) / 2;
            add(2 * node, nl, mid, lo, hi, delta);
            add(2 * node + 1, mid, nr, lo, hi, delta);
        }
        pull(node, nl, nr);
    }
    int coveredIn(int node, int nl, int nr, int lo, int hi) const
    {
        if (hi <= nl || nr <= lo)
            return 0;
        if (count_[node] > 0)
            return std::min(hi, nr) - std::max(lo, nl);
        if (lo <= nl && nr <= hi)
            return covered_[node];
        const int mid = (nl + nr) / 2;
        return coveredIn(2 * node, nl, mid, lo, hi) + coveredIn(2 * node + 1, mid, nr, lo, hi);
    }
    template <class Emit>
    bool walk(int node, int nl, int nr, int &lo, int &hi, Emit &emit) const
    {
        if (!covered_[node])
            return true;
        if (covered_[node] == nr - nl) {
            if (hi == nl) {
                hi = nr;
                return true;
            }
            if (lo >= 0 && !emit(lo, hi))
                return false;
            lo = nl;
            hi = nr;
            return true;
        }
        const int mid = (nl + nr) / 2;
        return walk(2 * node, nl, mid, lo, hi, emit) && walk(2 * node + 1, mid, nr, lo, hi, emit);
    }

    int32_t *count_;
    int32_t *covered_;
    int size_;
};

// When the sorted boxes already fall into bands (boxes with the same top
// share their bottom, and each band starts at or below the previous one's
// bottom), as a valid region's boxes in any order do, the region is made in
// place in one pass: spans within a band merge, equal touching bands
// coalesce. Leaves the boxes as they were and returns false otherwise.
bool validateBanded(RegionPtr reg, int n, Bool *pOverlap)
{
    BoxPtr boxes = RegionBoxptr(reg);
    int bandBottom = INT_MIN;
    for (int i = 0; i < n; i++) {
        if (i && boxes[i].y1 == boxes[i - 1].y1) {
            if (boxes[i].y2 != boxes[i - 1].y2)
                return false;
        } else {
            if (boxes[i].y1 < bandBottom)
                return false;
            bandBottom = boxes[i].y2;
        }
    }
    // Each box read gives at most one written, so writing stays behind
    // reading.
    reg->data->numRects = 0;
    int prevBand = 0;
    for (int i = 0; i < n;) {
        const int curBand = (int)reg->data->numRects;
        boxes[reg->data->numRects++] = boxes[i++];
        while (i < n && boxes[i].y1 == boxes[curBand].y1) {
            BoxPtr last = &boxes[reg->data->numRects - 1];
            if (boxes[i].x1 <= last->x2) {
                if (boxes[i].x1 < last->x2)
                    *pOverlap = TRUE;
                last->x2 = std::max(last->x2, boxes[i].x2);
            } else {
                boxes[reg->data->numRects++] = boxes[i];
            }
            i++;
        }
        prevBand = coalesce(reg, prevBand, curBand);
    }
    const long count = reg->data->numRects;
    BoxRec extents = {boxes[0].x1, boxes[0].y1, boxes[0].x2, boxes[count - 1].y2};
    for (long i = 0; i < count; i++) {
        extents.x1 = std::min(extents.x1, boxes[i].x1);
        extents.x2 = std::max(extents.x2, boxes[i].x2);
    }
    reg->extents = extents;
    if (count == 1) {
        freeStorage(reg);
        reg->data = NULL;
    } else {
        trimStorage(reg);
    }
    return true;
}

// Output storage of a validation, grown by half again up to the budget.
bool reserveBoxes(RegionPtr out, size_t more)
{
    const size_t used = (size_t)out->data->numRects;
    const size_t have = (size_t)out->data->size;
    if (used + more <= have)
        return true;
    if (used + more > RegionBoxBudget)
        return false;
    size_t want = std::min(std::max(used + more, have + have / 2), RegionBoxBudget);
    auto data = (RegDataPtr)regionAllocator.grow(out->data, RegionSizeof(want));
    if (!data)
        return false;
    data->size = (long)want;
    out->data = data;
    return true;
}

}  // namespace

// Sweeps a horizontal line down through the boxes' top and bottom edges,
// keeping the covered x intervals in a segment tree. A band is only closed
// when the covered set really changes (a box that ends leaves part of its
// span uncovered, or one that starts covers something new), so every band
// written is final and no coalescing is needed. The cost is n log n for the
// edges plus log n per box of the result, and the result's box count is
// checked before each band is listed: a list whose region would pass
// RegionBoxBudget fails after at most a budget's worth of work.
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

    // Empty boxes cover nothing; the rest go in top-edge order.
    BoxPtr boxes = RegionBoxptr(badreg);
    int n = 0;
    for (int i = 0; i < numRects; i++) {
        if (boxes[i].x1 < boxes[i].x2 && boxes[i].y1 < boxes[i].y2)
            boxes[n++] = boxes[i];
    }
    if (!n) {
        freeStorage(badreg);
        RegionNull(badreg);
        return TRUE;
    }
    sortRects(boxes, n);
    // Boxes of the same rows that overlap or touch, next to each other in
    // that order, become one (as the grown boxes of one band of a region
    // do); it changes nothing in the union.
    int kept = 0;
    for (int i = 1; i < n; i++) {
        BoxPtr last = &boxes[kept];
        if (boxes[i].y1 == last->y1 && boxes[i].y2 == last->y2 && boxes[i].x1 <= last->x2) {
            if (boxes[i].x1 < last->x2)
                *pOverlap = TRUE;
            last->x2 = std::max(last->x2, boxes[i].x2);
        } else {
            boxes[++kept] = boxes[i];
        }
    }
    n = kept + 1;
    if (validateBanded(badreg, n, pOverlap))
        return TRUE;

    // Working storage: the distinct x edges, the boxes in bottom-edge order,
    // the tree, and the current band's runs.
    const size_t nEdges = 2 * (size_t)n;
    const size_t maxIntervals = std::min(nEdges, (size_t)65536);
    const size_t treeWords = Coverage::words((int)maxIntervals);
    const size_t bytes = nEdges * sizeof(int16_t) + (size_t)n * sizeof(uint32_t) +
                         treeWords * sizeof(int32_t) + (maxIntervals / 2 + 1) * 2 * sizeof(int32_t);
    auto work = (uint8_t *)regionAllocator.alloc(bytes);
    RegionRec out = {RegionEmptyBox, allocStorage(std::min((size_t)n, RegionBoxBudget))};
    auto fail = [&]() {
        free(work);
        if (out.data)
            freeStorage(&out);
        freeStorage(badreg);
        markBroken(badreg);
        return FALSE;
    };
    if (!work || !out.data)
        return fail();
    auto tree = (int32_t *)work;
    auto runs = tree + treeWords;
    auto byBottom = (uint32_t *)(runs + (maxIntervals / 2 + 1) * 2);
    auto xs = (int16_t *)(byBottom + n);

    for (int i = 0; i < n; i++) {
        xs[2 * i] = boxes[i].x1;
        xs[2 * i + 1] = boxes[i].x2;
    }
    std::sort(xs, xs + nEdges);
    const int numXs = (int)(std::unique(xs, xs + nEdges) - xs);
    // From here on a box's x1 and x2 hold the indices of its edges in xs.
    for (int i = 0; i < n; i++) {
        boxes[i].x1 = (int16_t)(uint16_t)(std::lower_bound(xs, xs + numXs, boxes[i].x1) - xs);
        boxes[i].x2 = (int16_t)(uint16_t)(std::lower_bound(xs, xs + numXs, boxes[i].x2) - xs);
    }
    auto lo = [&](const BoxRec &b) { return (int)(uint16_t)b.x1; };
    auto hi = [&](const BoxRec &b) { return (int)(uint16_t)b.x2; };
    for (int i = 0; i < n; i++)
        byBottom[i] = (uint32_t)i;
    std::sort(byBottom, byBottom + n,
              [boxes](uint32_t a, uint32_t b) { return boxes[a].y2 < boxes[b].y2; });

    Coverage cover(tree, numXs - 1);
    int numRuns = 0;  // the current band: runs[2k], runs[2k + 1] as edge indices
    int bandTop = 0;
    // Whether the current band covers all of [l, h).
    auto bandCovers = [&](int l, int h) {
        int first = 0, last = numRuns;
        while (first < last) {
            int mid = (first + last) / 2;
            if (runs[2 * mid] <= l)
                first = mid + 1;
            else
                last = mid;
        }
        return first > 0 && runs[2 * (first - 1) + 1] >= h;
    };

    int nextTop = 0, nextBottom = 0;
    while (nextBottom < n) {
        int y = boxes[byBottom[nextBottom]].y2;
        if (nextTop < n && boxes[nextTop].y1 < y)
            y = boxes[nextTop].y1;
        // Boxes end before others start at the same y: they do not overlap.
        const int endsFrom = nextBottom;
        while (nextBottom < n && boxes[byBottom[nextBottom]].y2 == y) {
            const BoxRec &b = boxes[byBottom[nextBottom++]];
            cover.add(lo(b), hi(b), -1);
        }
        const int startsFrom = nextTop;
        while (nextTop < n && boxes[nextTop].y1 == y) {
            const BoxRec &b = boxes[nextTop++];
            const int before = cover.total();
            cover.add(lo(b), hi(b), 1);
            if (cover.total() - before < hi(b) - lo(b))
                *pOverlap = TRUE;
        }
        bool changed = false;
        for (int i = endsFrom; i < nextBottom && !changed; i++) {
            const BoxRec &b = boxes[byBottom[i]];
            changed = !cover.covers(lo(b), hi(b));
        }
        for (int i = startsFrom; i < nextTop && !changed; i++)
            changed = !bandCovers(lo(boxes[i]), hi(boxes[i]));
        if (!changed)
            continue;

        // Close the current band over [bandTop, y); its room was reserved.
        for (int k = 0; k < numRuns; k++) {
            BoxPtr box = RegionTop(&out);
            *box = BoxRec{xs[runs[2 * k]], (int16_t)bandTop, xs[runs[2 * k + 1]], (int16_t)y};
            out.data->numRects++;
        }
        // List the next band, refusing it as soon as the region would pass
        // the budget.
        numRuns = 0;
        const size_t room = RegionBoxBudget - (size_t)out.data->numRects;
        bool fits = cover.runs([&](int l, int h) {
            if ((size_t)numRuns == room)
                return false;
            runs[2 * numRuns] = l;
            runs[2 * numRuns + 1] = h;
            numRuns++;
            return true;
        });
        if (!fits || !reserveBoxes(&out, (size_t)numRuns))
            return fail();
        bandTop = y;
    }
    free(work);
    freeStorage(badreg);

    const long count = out.data->numRects;
    const BoxRec *first = RegionBoxptr(&out);
    BoxRec extents = {first->x1, first->y1, first->x2, first[count - 1].y2};
    for (long i = 0; i < count; i++) {
        extents.x1 = std::min(extents.x1, first[i].x1);
        extents.x2 = std::max(extents.x2, first[i].x2);
    }
    if (count == 1) {
        freeStorage(&out);
        out.data = NULL;
    }
    badreg->extents = extents;
    badreg->data = out.data;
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
