// Span groups: batches of spans collected per drawing operation, pixels of
// one group cut out of another, and one merged fill at the end.
#include "mispans.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "gc.h"

namespace {

void freeSpans(Spans *spans)
{
    free(spans->points);
    free(spans->widths);
    spans->points = nullptr;
    spans->widths = nullptr;
    spans->count = 0;
}

// Cuts the pixels of sub out of every batch of spanGroup that shares rows
// with it; only the first span of sub on a row is used.
void miSubtractSpans(SpanGroup *spanGroup, Spans *sub)
{
    int subFirstY = sub->points[0].y;
    int subLastY = sub->points[sub->count - 1].y;

    for (int g = 0; g < spanGroup->count; g++) {
        Spans *spans = &spanGroup->group[g];
        if (spans->count == 0)
            continue;
        int firstY = spans->points[0].y;
        int lastY = spans->points[spans->count - 1].y;
        if (firstY > subLastY || subFirstY > lastY)
            continue;

        int extra = 0;  // spare slots at the end of this batch's arrays
        int i = 0;      // current span of the batch
        int s = 0;      // current span of sub
        while (i < spans->count && s < sub->count) {
            DDXPointPtr pt = &spans->points[i];
            DDXPointPtr spt = &sub->points[s];
            if (pt->y < spt->y) {
                i++;
                continue;
            }
            if (spt->y < pt->y) {
                s++;
                continue;
            }
            int xmin = spt->x;
            int xmax = xmin + sub->widths[s];
            int x = pt->x;
            int end = x + spans->widths[i];
            if (xmin < end && x < xmax) {
                if (xmin <= x) {
                    if (xmax >= end) {
                        int rest = spans->count - i - 1;
                        memmove(pt, pt + 1, rest * sizeof(*pt));
                        memmove(&spans->widths[i], &spans->widths[i + 1], rest * sizeof(int));
                        spans->count--;
                        extra++;
                        continue;  // the next span moved into this slot
                    }
                    pt->x = (short)xmax;
                    spans->widths[i] = end - xmax;
                } else if (xmax >= end) {
                    spans->widths[i] = xmin - x;
                } else {
                    if (!extra) {
                        size_t n = spans->count + 8;
                        auto *np = (DDXPointPtr)realloc(spans->points, n * sizeof(DDXPointRec));
                        if (!np)
                            break;
                        spans->points = np;
                        auto *nw = (int *)realloc(spans->widths, n * sizeof(int));
                        if (!nw)
                            break;
                        spans->widths = nw;
                        extra = 8;
                        pt = &spans->points[i];
                    }
                    int rest = spans->count - i;
                    memmove(pt + 1, pt, rest * sizeof(*pt));
                    memmove(&spans->widths[i + 1], &spans->widths[i], rest * sizeof(int));
                    spans->count++;
                    extra--;
                    spans->widths[i] = xmin - x;
                    spans->points[i + 1].x = (short)xmax;
                    spans->widths[i + 1] = end - xmax;
                    i++;  // the right part cannot meet this span of sub again
                }
            }
            i++;
        }
    }
}

void swapSpan(DDXPointPtr pts, int *widths, int a, int b)
{
    std::swap(pts[a], pts[b]);
    std::swap(widths[a], widths[b]);
}

// Sorts spans by x, moving points and widths together.
void QuickSortSpansX(DDXPointPtr points, int *widths, int numSpans)
{
    while (numSpans > 8) {
        int m = numSpans / 2;
        if (points[m].x > points[0].x)
            swapSpan(points, widths, 0, m);
        if (points[m].x > points[numSpans - 1].x)
            swapSpan(points, widths, m, numSpans - 1);
        if (points[m].x > points[0].x)
            swapSpan(points, widths, 0, m);
        int pivot = points[0].x;
        int i = 0;
        int j = numSpans;
        for (;;) {
            do
                i++;
            while (i < numSpans && points[i].x < pivot);
            do
                j--;
            while (points[j].x > pivot);
            if (i >= j)
                break;
            swapSpan(points, widths, i, j);
        }
        swapSpan(points, widths, 0, j);
        int right = numSpans - j - 1;
        if (right > 1)
            QuickSortSpansX(points + j + 1, widths + j + 1, right);
        numSpans = j;
    }
    for (int i = 1; i < numSpans; i++) {
        if (points[i].x >= points[i - 1].x)
            continue;
        DDXPointRec p = points[i];
        int w = widths[i];
        int k = 0;
        while (points[k].x <= p.x)
            k++;
        memmove(&points[k + 1], &points[k], (i - k) * sizeof(DDXPointRec));
        memmove(&widths[k + 1], &widths[k], (i - k) * sizeof(int));
        points[k] = p;
        widths[k] = w;
    }
}

// Merges x-sorted spans of one row into runs; returns the number written.
int UniquifySpansX(const Spans *spans, DDXPointPtr newPoints, int *newWidths)
{
    int y = spans->points[0].y;
    int start = spans->points[0].x;
    int end = start + spans->widths[0];
    int n = 0;
    for (int i = 1; i < spans->count; i++) {
        int x = spans->points[i].x;
        int e = x + spans->widths[i];
        if (x > end) {
            newPoints[n].x = (short)start;
            newPoints[n].y = (short)y;
            newWidths[n++] = end - start;
            start = x;
            end = e;
        } else if (e > end) {
            end = e;
        }
    }
    newPoints[n].x = (short)start;
    newPoints[n].y = (short)y;
    newWidths[n++] = end - start;
    return n;
}

void emptyGroup(SpanGroup *spanGroup)
{
    spanGroup->count = 0;
    spanGroup->ymin = 32767;
    spanGroup->ymax = -32768;
}

}  // namespace

void miInitSpanGroup(SpanGroup *spanGroup)
{
    spanGroup->size = 0;
    spanGroup->group = nullptr;
    emptyGroup(spanGroup);
}

void miAppendSpans(SpanGroup *spanGroup, SpanGroup *otherGroup, Spans *spans)
{
    if (spans->count == 0) {
        freeSpans(spans);
        return;
    }
    if (spanGroup->size == spanGroup->count) {
        int size = (spanGroup->size + 8) * 2;
        auto *ng = (Spans *)realloc(spanGroup->group, size * sizeof(Spans));
        if (!ng) {
            freeSpans(spans);
            return;
        }
        spanGroup->group = ng;
        spanGroup->size = size;
    }
    spanGroup->group[spanGroup->count++] = *spans;
    int ymin = spans->points[0].y;
    int ymax = spans->points[spans->count - 1].y;
    if (ymin < spanGroup->ymin)
        spanGroup->ymin = ymin;
    if (ymax > spanGroup->ymax)
        spanGroup->ymax = ymax;
    // Rows shared at either end count: a batch on the other group's last row
    // must still be cut out of it.
    if (otherGroup && otherGroup->ymin <= ymax && ymin <= otherGroup->ymax)
        miSubtractSpans(otherGroup, spans);
}

void miFreeSpanGroup(SpanGroup *spanGroup)
{
    free(spanGroup->group);
    spanGroup->group = nullptr;
    spanGroup->size = 0;
    emptyGroup(spanGroup);
}

void miFillUniqueSpanGroup(DrawablePtr pDraw, GCPtr pGC, SpanGroup *spanGroup)
{
    if (spanGroup->count == 0)
        return;
    if (spanGroup->count == 1) {
        Spans *spans = spanGroup->group;
        pGC->ops->FillSpans(pDraw, pGC, spans->count, spans->points, spans->widths, TRUE);
        freeSpans(spans);
        emptyGroup(spanGroup);
        return;
    }

    int ylength = spanGroup->ymax - spanGroup->ymin + 1;
    auto *buckets = (Spans *)calloc(ylength, sizeof(Spans));
    auto *sizes = (int *)calloc(ylength, sizeof(int));
    bool failed = !buckets || !sizes;
    int total = 0;
    for (int g = 0; g < spanGroup->count; g++) {
        Spans *spans = &spanGroup->group[g];
        for (int i = 0; i < spans->count && !failed; i++) {
            int row = spans->points[i].y - spanGroup->ymin;
            if (row < 0 || row >= ylength)
                continue;
            Spans *b = &buckets[row];
            if (b->count == sizes[row]) {
                int n = (sizes[row] + 8) * 2;
                auto *np = (DDXPointPtr)realloc(b->points, n * sizeof(DDXPointRec));
                if (np)
                    b->points = np;
                auto *nw = np ? (int *)realloc(b->widths, n * sizeof(int)) : nullptr;
                if (nw)
                    b->widths = nw;
                if (!np || !nw) {
                    failed = true;
                    break;
                }
                sizes[row] = n;
            }
            b->points[b->count] = spans->points[i];
            b->widths[b->count++] = spans->widths[i];
            total++;
        }
        freeSpans(spans);
    }

    DDXPointPtr points = nullptr;
    int *widths = nullptr;
    if (!failed && total > 0) {
        points = (DDXPointPtr)malloc(total * sizeof(DDXPointRec));
        widths = (int *)malloc(total * sizeof(int));
        failed = !points || !widths;
    }
    int count = 0;
    if (buckets) {
        for (int row = 0; row < ylength; row++) {
            Spans *b = &buckets[row];
            if (!failed && b->count == 1) {
                points[count] = b->points[0];
                widths[count++] = b->widths[0];
            } else if (!failed && b->count > 1) {
                QuickSortSpansX(b->points, b->widths, b->count);
                count += UniquifySpansX(b, points + count, widths + count);
            }
            freeSpans(b);
        }
    }
    if (!failed && count > 0)
        pGC->ops->FillSpans(pDraw, pGC, count, points, widths, TRUE);
    free(points);
    free(widths);
    free(buckets);
    free(sizes);
    emptyGroup(spanGroup);
}
