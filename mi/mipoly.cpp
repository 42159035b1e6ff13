// Polygon fill: coordinate set-up, a convex filler walking the two chains,
// an edge-table filler for any polygon with the even-odd or winding rule,
// and a convex filler for real vertices. A pixel is inside when its centre
// is; spans run from a left edge up to, not including, a right edge.
#include <X11/X.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "gc.h"
#include "miline.h"
#include "mispanclip.h"
#include "miwideline.h"

namespace {

// Integer stepping of one polygon edge, one scanline at a time.
struct BresInfo {
    int minor_axis;  // current x
    int d;           // decision variable
    int m, m1;       // whole step, and the step one further
    int incr1, incr2;
};

void bresInit(int dy, int x1, int x2, BresInfo &b)
{
    b.minor_axis = x1;
    if (dy == 0) {  // horizontal: never stepped
        b.d = b.m = b.m1 = b.incr1 = b.incr2 = 0;
        return;
    }
    int dx = x2 - x1;
    b.m = dx / dy;
    if (dx < 0) {
        b.m1 = b.m - 1;
        b.incr1 = -2 * dx + 2 * dy * b.m1;
        b.incr2 = -2 * dx + 2 * dy * b.m;
        b.d = 2 * b.m * dy - 2 * dx - 2 * dy;
    } else {
        b.m1 = b.m + 1;
        b.incr1 = 2 * dx - 2 * dy * b.m1;
        b.incr2 = 2 * dx - 2 * dy * b.m;
        b.d = -2 * b.m * dy + 2 * dx;
    }
}

void bresIncr(BresInfo &b)
{
    bool big = b.m1 > 0 ? b.d > 0 : b.d >= 0;
    if (big) {
        b.minor_axis += b.m1;
        b.d += b.incr1;
    } else {
        b.minor_axis += b.m;
        b.d += b.incr2;
    }
}

// Steps an edge over k scanlines at once, as k calls of bresIncr would.
// The decision variable moves by incr2 a line and by incr1 on the lines
// that take the step one further; shifted by incr2 (and by one more for
// edges running left, which step on d >= 0) it stays in (incr1 - incr2, 0].
void bresAdvance(BresInfo &b, int k)
{
    if (k <= 0 || b.incr2 == b.incr1)
        return;
    const int64_t span = (int64_t)b.incr2 - b.incr1;
    const int sign = b.m1 > b.m ? 1 : -1;
    const int64_t shift = (int64_t)b.incr2 - (sign > 0 ? 0 : 1);
    const int64_t t = (int64_t)b.d - shift + (int64_t)k * b.incr2;
    const int64_t extra = t > 0 ? (t + span - 1) / span : 0;
    b.d = (int)(t - extra * span + shift);
    b.minor_axis = (int)(b.minor_axis + (int64_t)k * b.m + extra * sign);
}

}  // namespace

unsigned long long miPolyEdgeSteps = 0;

void miFillPolygon(DrawablePtr pDraw, GCPtr pGC, int shape, int mode, int count, DDXPointPtr pPts)
{
    if (count <= 0)
        return;
    if (mode == CoordModePrevious) {
        for (int i = 1; i < count; i++) {
            pPts[i].x = (short)(pPts[i].x + pPts[i - 1].x);
            pPts[i].y = (short)(pPts[i].y + pPts[i - 1].y);
        }
    }
    if (pGC->miTranslate) {
        for (int i = 0; i < count; i++) {
            pPts[i].x = (short)(pPts[i].x + pDraw->x);
            pPts[i].y = (short)(pPts[i].y + pDraw->y);
        }
    }
    if (shape == Convex)
        miFillConvexPoly(pDraw, pGC, count, pPts);
    else
        miFillGeneralPoly(pDraw, pGC, count, pPts);
}

// ---- convex polygons -----------------------------------------------------------------

Bool miFillConvexPoly(DrawablePtr pDrawable, GCPtr pGC, int count, DDXPointPtr ptsIn)
{
    if (count < 3)
        return TRUE;
    int imin = 0;
    int ymin = ptsIn[0].y, ymax = ptsIn[0].y;
    for (int i = 1; i < count; i++) {
        if (ptsIn[i].y < ymin) {
            ymin = ptsIn[i].y;
            imin = i;
        }
        if (ptsIn[i].y > ymax)
            ymax = ptsIn[i].y;
    }
    int rows = ymax - ymin + 1;
    auto *points = (DDXPointPtr)malloc(rows * sizeof(DDXPointRec));
    auto *widths = (int *)malloc(rows * sizeof(int));
    if (!points || !widths) {
        free(points);
        free(widths);
        return FALSE;
    }
    int n = 0;
    int nextleft = imin, nextright = imin;
    int y = ptsIn[imin].y;
    BresInfo l{}, r{};
    do {
        if (ptsIn[nextleft].y == y) {
            int left = nextleft;
            if (++nextleft >= count)
                nextleft = 0;
            bresInit(ptsIn[nextleft].y - ptsIn[left].y, ptsIn[left].x, ptsIn[nextleft].x, l);
        }
        if (ptsIn[nextright].y == y) {
            int right = nextright;
            if (--nextright < 0)
                nextright = count - 1;
            bresInit(ptsIn[nextright].y - ptsIn[right].y, ptsIn[right].x, ptsIn[nextright].x, r);
        }
        int i =
            (ptsIn[nextleft].y < ptsIn[nextright].y ? ptsIn[nextleft].y : ptsIn[nextright].y) - y;
        if (i < 0) {
            // A chain turned upwards: the polygon is not convex.
            free(points);
            free(widths);
            return TRUE;
        }
        while (i-- > 0 && n < rows) {
            points[n].y = (short)y;
            if (l.minor_axis < r.minor_axis) {
                widths[n] = r.minor_axis - l.minor_axis;
                points[n++].x = (short)l.minor_axis;
            } else {
                widths[n] = l.minor_axis - r.minor_axis;
                points[n++].x = (short)r.minor_axis;
            }
            y++;
            bresIncr(l);
            bresIncr(r);
        }
    } while (y != ymax);
    pGC->ops->FillSpans(pDrawable, pGC, n, points, widths, TRUE);
    free(points);
    free(widths);
    return TRUE;
}

// ---- general polygons ----------------------------------------------------------------

namespace {

// One non-horizontal edge, in a scanline's list or the active edge table.
struct EdgeTableEntry {
    int ymax;  // last scanline of the edge
    BresInfo bres;
    EdgeTableEntry *next, *back;
    EdgeTableEntry *nextWETE;  // next edge of the winding sub-list
    int ClockWise;             // 1 when the edge runs down in vertex order
};

struct ScanLineList {
    int scanline;
    EdgeTableEntry *edgelist;  // edges starting here, by x
    ScanLineList *next;
};

struct EdgeTable {
    int ymax, ymin;
    ScanLineList scanlines;  // list head
};

constexpr int NUMPTSTOBUFFER = 200;

// Builds the edge table: one scanline list per first row, edges in it by x
// (of equal x, the later edge of the outline first). Edges that end above
// the clip's rows or start below them cannot change a drawn row and are
// left out. Sorting keeps the build O(n log n) however the edges lie.
bool miCreateETandAET(int count, DDXPointPtr pts, EdgeTable *ET, EdgeTableEntry *AET,
                      EdgeTableEntry *pETEs, ScanLineList **pSLLs, const SpanClip &clip)
{
    AET->next = nullptr;
    AET->back = nullptr;
    AET->nextWETE = nullptr;
    AET->bres.minor_axis = INT_MIN;
    ET->scanlines.next = nullptr;
    ET->ymax = INT_MIN;
    ET->ymin = INT_MAX;
    *pSLLs = nullptr;
    if (count < 2)
        return true;
    auto *tops = (int *)malloc(sizeof(int) * count);
    if (!tops)
        return false;
    int m = 0;
    DDXPointPtr PrevPt = &pts[count - 1];
    for (int i = 0; i < count; i++) {
        DDXPointPtr CurrPt = &pts[i];
        DDXPointPtr top, bottom;
        EdgeTableEntry *e = &pETEs[m];
        if (PrevPt->y > CurrPt->y) {
            bottom = PrevPt;
            top = CurrPt;
            e->ClockWise = 0;
        } else {
            bottom = CurrPt;
            top = PrevPt;
            e->ClockWise = 1;
        }
        if (bottom->y != top->y) {
            if (PrevPt->y > ET->ymax)
                ET->ymax = PrevPt->y;
            if (PrevPt->y < ET->ymin)
                ET->ymin = PrevPt->y;
            if (bottom->y - 1 >= clip.y1 && top->y < clip.y2) {
                e->ymax = bottom->y - 1;
                bresInit(bottom->y - top->y, top->x, bottom->x, e->bres);
                tops[m++] = top->y;
            }
        }
        PrevPt = CurrPt;
    }
    auto *order = (int *)malloc(sizeof(int) * (m ? m : 1));
    auto *slls = (ScanLineList *)malloc(sizeof(ScanLineList) * (m ? m : 1));
    if (!order || !slls) {
        free(tops);
        free(order);
        free(slls);
        return false;
    }
    for (int i = 0; i < m; i++)
        order[i] = i;
    std::sort(order, order + m, [&](int a, int b) {
        if (tops[a] != tops[b])
            return tops[a] < tops[b];
        if (pETEs[a].bres.minor_axis != pETEs[b].bres.minor_axis)
            return pETEs[a].bres.minor_axis < pETEs[b].bres.minor_axis;
        return a > b;
    });
    ScanLineList *last = &ET->scanlines;
    int nslls = 0;
    EdgeTableEntry *tail = nullptr;
    for (int k = 0; k < m; k++) {
        EdgeTableEntry *e = &pETEs[order[k]];
        if (last == &ET->scanlines || last->scanline != tops[order[k]]) {
            ScanLineList *sll = &slls[nslls++];
            sll->scanline = tops[order[k]];
            sll->edgelist = e;
            sll->next = nullptr;
            last->next = sll;
            last = sll;
        } else {
            tail->next = e;
        }
        e->next = nullptr;
        tail = e;
    }
    free(tops);
    free(order);
    *pSLLs = slls;
    return true;
}

// Merges a scanline's edges into the active table by x.
void miloadAET(EdgeTableEntry *AET, EdgeTableEntry *ETEs)
{
    EdgeTableEntry *pPrevAET = AET;
    AET = AET->next;
    while (ETEs) {
        while (AET && AET->bres.minor_axis < ETEs->bres.minor_axis) {
            pPrevAET = AET;
            AET = AET->next;
        }
        EdgeTableEntry *tmp = ETEs->next;
        ETEs->next = AET;
        if (AET)
            AET->back = ETEs;
        ETEs->back = pPrevAET;
        pPrevAET->next = ETEs;
        pPrevAET = ETEs;
        ETEs = tmp;
    }
}

void micomputeWAET(EdgeTableEntry *AET)
{
    EdgeTableEntry *pWETE = AET;
    AET->nextWETE = nullptr;
    AET = AET->next;
    bool inside = true;
    int isInside = 0;
    while (AET) {
        if (AET->ClockWise)
            isInside++;
        else
            isInside--;
        if ((!inside && !isInside) || (inside && isInside)) {
            pWETE->nextWETE = AET;
            pWETE = AET;
            inside = !inside;
        }
        AET = AET->next;
    }
    pWETE->nextWETE = nullptr;
}

bool insertionSort(EdgeTableEntry *AET);

// Sorts the n edges of list by x, keeping the order of equal x, makes them
// the whole active table after AET, and frees list.
void linkSortedByX(EdgeTableEntry *AET, EdgeTableEntry **list, int n)
{
    std::stable_sort(list, list + n, [](const EdgeTableEntry *a, const EdgeTableEntry *b) {
        return a->bres.minor_axis < b->bres.minor_axis;
    });
    EdgeTableEntry *prev = AET;
    for (int i = 0; i < n; i++) {
        prev->next = list[i];
        list[i]->back = prev;
        prev = list[i];
    }
    prev->next = nullptr;
    free(list);
}

// Re-sorts the active table by x, keeping the order of equal x; true when
// an edge moved. Edges that cross many others would make insertion
// quadratic, so an unsorted table of more than a few edges is merge sorted.
bool miInsertionSort(EdgeTableEntry *AET)
{
    int n = 0, inversions = 0;
    for (EdgeTableEntry *e = AET->next; e; e = e->next) {
        n++;
        if (e->back != AET && e->back->bres.minor_axis > e->bres.minor_axis)
            inversions++;
    }
    if (inversions == 0)
        return false;
    if (n <= 16)
        return insertionSort(AET);
    auto *list = (EdgeTableEntry **)malloc(sizeof(EdgeTableEntry *) * n);
    if (!list)
        return insertionSort(AET);
    int i = 0;
    for (EdgeTableEntry *e = AET->next; e; e = e->next)
        list[i++] = e;
    linkSortedByX(AET, list, n);
    return true;
}

bool insertionSort(EdgeTableEntry *AET)
{
    bool changed = false;
    AET = AET->next;
    while (AET) {
        EdgeTableEntry *pETEinsert = AET;
        EdgeTableEntry *pETEchase = AET;
        while (pETEchase->back->bres.minor_axis > AET->bres.minor_axis)
            pETEchase = pETEchase->back;
        AET = AET->next;
        if (pETEchase != pETEinsert) {
            EdgeTableEntry *pETEchaseBackTMP = pETEchase->back;
            pETEinsert->back->next = AET;
            if (AET)
                AET->back = pETEinsert->back;
            pETEinsert->next = pETEchase;
            pETEchase->back->next = pETEinsert;
            pETEchase->back = pETEinsert;
            pETEinsert->back = pETEchaseBackTMP;
            changed = true;
        }
    }
    return changed;
}

// Steps an active edge, or removes it on its last scanline; true when removed.
bool evaluateEdge(EdgeTableEntry *&pAET, EdgeTableEntry *&pPrevAET, int y)
{
    if (pAET->ymax == y) {
        pPrevAET->next = pAET->next;
        pAET = pPrevAET->next;
        if (pAET)
            pAET->back = pPrevAET;
        return true;
    }
    miPolyEdgeSteps++;
    bresIncr(pAET->bres);
    pPrevAET = pAET;
    pAET = pAET->next;
    return false;
}

// Makes the active edge table what walking the rows above row would leave:
// every edge that starts above it, stepped down to it, in order of x (the
// order of edges of equal x does not change a drawn pixel).
bool fastForwardToRow(EdgeTableEntry *AET, ScanLineList **pSLL, int row)
{
    int n = 0;
    ScanLineList *sll = *pSLL;
    for (; sll && sll->scanline < row; sll = sll->next)
        for (EdgeTableEntry *e = sll->edgelist; e; e = e->next)
            n++;
    if (n == 0) {
        *pSLL = sll;
        return true;
    }
    auto *list = (EdgeTableEntry **)malloc(sizeof(EdgeTableEntry *) * n);
    if (!list)
        return false;
    int i = 0;
    for (sll = *pSLL; sll && sll->scanline < row; sll = sll->next)
        for (EdgeTableEntry *e = sll->edgelist; e; e = e->next) {
            bresAdvance(e->bres, row - sll->scanline);
            list[i++] = e;
        }
    *pSLL = sll;
    linkSortedByX(AET, list, n);
    return true;
}

}  // namespace

Bool miFillGeneralPoly(DrawablePtr pDrawable, GCPtr pGC, int count, DDXPointPtr ptsIn)
{
    if (count < 3)
        return TRUE;
    auto *pETEs = (EdgeTableEntry *)malloc(sizeof(EdgeTableEntry) * count);
    if (!pETEs)
        return FALSE;
    // Rows below the clip are never walked; rows above it draw nothing.
    const SpanClip clip = SpanClip::forSpans(pDrawable, pGC);
    EdgeTable ET;
    EdgeTableEntry AET;
    ScanLineList *SLLs;
    if (!miCreateETandAET(count, ptsIn, &ET, &AET, pETEs, &SLLs, clip)) {
        free(pETEs);
        return FALSE;
    }
    const int yend = std::min(ET.ymax, clip.y2);
    DDXPointRec FirstPoint[NUMPTSTOBUFFER];
    int FirstWidth[NUMPTSTOBUFFER];
    int nPts = 0;
    auto emit = [&](int x, int y, int w) {
        clip.add(FirstPoint, FirstWidth, nPts, NUMPTSTOBUFFER, x, y, w);
        if (nPts == NUMPTSTOBUFFER) {
            pGC->ops->FillSpans(pDrawable, pGC, nPts, FirstPoint, FirstWidth, TRUE);
            nPts = 0;
        }
    };
    ScanLineList *pSLL = ET.scanlines.next;
    int ystart = ET.ymin;
    if (ystart < clip.y1 && !fastForwardToRow(&AET, &pSLL, clip.y1)) {
        free(pETEs);
        free(SLLs);
        return FALSE;
    }
    ystart = std::max(ystart, clip.y1);
    if (pGC->fillRule == EvenOddRule) {
        for (int y = ystart; y < yend; y++) {
            if (pSLL && y == pSLL->scanline) {
                miloadAET(&AET, pSLL->edgelist);
                pSLL = pSLL->next;
            }
            EdgeTableEntry *pPrevAET = &AET;
            EdgeTableEntry *pAET = AET.next;
            while (pAET && pAET->next) {
                emit(pAET->bres.minor_axis, y, pAET->next->bres.minor_axis - pAET->bres.minor_axis);
                evaluateEdge(pAET, pPrevAET, y);
                evaluateEdge(pAET, pPrevAET, y);
            }
            while (pAET)  // an unpaired edge (never for a closed outline)
                evaluateEdge(pAET, pPrevAET, y);
            miInsertionSort(&AET);
        }
    } else {
        bool fixWAET = false;
        if (AET.next)
            micomputeWAET(&AET);
        for (int y = ystart; y < yend; y++) {
            if (pSLL && y == pSLL->scanline) {
                miloadAET(&AET, pSLL->edgelist);
                micomputeWAET(&AET);
                pSLL = pSLL->next;
            }
            EdgeTableEntry *pPrevAET = &AET;
            EdgeTableEntry *pAET = AET.next;
            EdgeTableEntry *pWETE = pAET;
            while (pAET) {
                if (pWETE == pAET && pAET->nextWETE) {
                    emit(pAET->bres.minor_axis, y,
                         pAET->nextWETE->bres.minor_axis - pAET->bres.minor_axis);
                    pWETE = pWETE->nextWETE;
                    while (pAET && pWETE != pAET)
                        fixWAET |= evaluateEdge(pAET, pPrevAET, y);
                    if (!pAET)
                        break;
                    pWETE = pWETE->nextWETE;
                }
                fixWAET |= evaluateEdge(pAET, pPrevAET, y);
            }
            if (miInsertionSort(&AET) || fixWAET) {
                micomputeWAET(&AET);
                fixWAET = false;
            }
        }
    }
    pGC->ops->FillSpans(pDrawable, pGC, nPts, FirstPoint, FirstWidth, TRUE);
    free(pETEs);
    free(SLLs);
    return TRUE;
}

// ---- convex polygons of real vertices --------------------------------------------------

void miFillSppPoly(DrawablePtr dst, GCPtr pgc, int count, SppPointPtr ptsIn, int xTrans, int yTrans,
                   double xFtrans, double yFtrans)
{
    constexpr double EPSILON = 0.000001;
    auto isEqual = [](double a, double b) { return std::fabs(a - b) <= EPSILON; };
    if (pgc->miTranslate) {
        xTrans += dst->x;
        yTrans += dst->y;
    }
    if (count < 3)
        return;
    int imin = 0;
    double ymin = ptsIn[0].y, ymax = ptsIn[0].y;
    for (int i = 1; i < count; i++) {
        if (ptsIn[i].y < ymin) {
            ymin = ptsIn[i].y;
            imin = i;
        }
        if (ptsIn[i].y > ymax)
            ymax = ptsIn[i].y;
    }
    int iymin = ICEIL(ymin + yFtrans);
    int iymax = ICEIL(ymax + yFtrans - 1);
    int rows = iymax - iymin + 1;
    if (rows <= 0)
        return;
    const SpanClip clip = SpanClip::forSpans(dst, pgc);
    auto *points = (DDXPointPtr)malloc(rows * sizeof(DDXPointRec));
    auto *widths = (int *)malloc(rows * sizeof(int));
    auto *Marked = (int *)calloc(count, sizeof(int));
    if (!points || !widths || !Marked) {
        free(points);
        free(widths);
        free(Marked);
        return;
    }
    int n = 0;
    int nextleft = imin, nextright = imin;
    Marked[imin] = -1;
    double xl = 0, xr = 0, ml = 0, mr = 0;
    int y = ICEIL(ptsIn[nextleft].y + yFtrans);
    while (y <= iymax) {
        if ((y > ptsIn[nextleft].y + yFtrans || isEqual(y, ptsIn[nextleft].y + yFtrans)) &&
            Marked[nextleft] != 1) {
            Marked[nextleft]++;
            int left = nextleft++;
            if (nextleft >= count)
                nextleft = 0;
            double dy = ptsIn[nextleft].y - ptsIn[left].y;
            if (dy != 0.0) {
                ml = (ptsIn[nextleft].x - ptsIn[left].x) / dy;
                dy = y - (ptsIn[left].y + yFtrans);
                xl = (ptsIn[left].x + xFtrans) + ml * (dy > 0 ? dy : 0.0);
            }
        }
        if (y > ptsIn[nextright].y + yFtrans ||
            (isEqual(y, ptsIn[nextright].y + yFtrans) && Marked[nextright] != 1)) {
            Marked[nextright]++;
            int right = nextright--;
            if (nextright < 0)
                nextright = count - 1;
            double dy = ptsIn[nextright].y - ptsIn[right].y;
            if (dy != 0.0) {
                mr = (ptsIn[nextright].x - ptsIn[right].x) / dy;
                dy = y - (ptsIn[right].y + yFtrans);
                xr = (ptsIn[right].x + xFtrans) + mr * (dy > 0 ? dy : 0.0);
            }
        }
        double nexty =
            ptsIn[nextleft].y < ptsIn[nextright].y ? ptsIn[nextleft].y : ptsIn[nextright].y;
        double i = (nexty + yFtrans) - y;
        if (i < EPSILON) {
            if (Marked[nextleft] && Marked[nextright])
                break;  // both chains have met
            continue;
        }
        int j = (int)i;
        if (!j)
            j = 1;
        while (j-- > 0 && n < rows) {
            int cxl = ICEIL(xl);
            int cxr = ICEIL(xr);
            if (xl < xr)
                clip.add(points, widths, n, rows, (int64_t)cxl + xTrans, (int64_t)y + yTrans,
                         cxr - cxl);
            else
                clip.add(points, widths, n, rows, (int64_t)cxr + xTrans, (int64_t)y + yTrans,
                         cxl - cxr);
            y++;
            if (y > iymax)
                break;
            xl += ml;
            xr += mr;
        }
        if (n >= rows)
            break;
    }
    pgc->ops->FillSpans(dst, pgc, n, points, widths, TRUE);
    free(points);
    free(widths);
    free(Marked);
}
