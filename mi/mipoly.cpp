// Polygon fill: coordinate set-up, a convex filler walking the two chains,
// an edge-table filler for any polygon with the even-odd or winding rule,
// and a convex filler for real vertices. A pixel is inside when its centre
// is; spans run from a left edge up to, not including, a right edge.
#include <X11/X.h>

#include <climits>
#include <cmath>
#include <cstdlib>

#include "gc.h"
#include "miline.h"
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

}  // namespace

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

constexpr int SLLSPERBLOCK = 25;
struct ScanLineListBlock {
    ScanLineList SLLs[SLLSPERBLOCK];
    ScanLineListBlock *next;
};

constexpr int NUMPTSTOBUFFER = 200;

void miFreeStorage(ScanLineListBlock *block)
{
    while (block) {
        ScanLineListBlock *next = block->next;
        free(block);
        block = next;
    }
}

bool miInsertEdgeInET(EdgeTable *ET, EdgeTableEntry *ETE, int scanline,
                      ScanLineListBlock **SLLBlock, int *iSLLBlock)
{
    ScanLineList *pPrevSLL = &ET->scanlines;
    ScanLineList *pSLL = pPrevSLL->next;
    while (pSLL && pSLL->scanline < scanline) {
        pPrevSLL = pSLL;
        pSLL = pSLL->next;
    }
    if (!pSLL || pSLL->scanline > scanline) {
        if (*iSLLBlock > SLLSPERBLOCK - 1) {
            auto *tmp = (ScanLineListBlock *)malloc(sizeof(ScanLineListBlock));
            if (!tmp)
                return false;
            (*SLLBlock)->next = tmp;
            tmp->next = nullptr;
            *SLLBlock = tmp;
            *iSLLBlock = 0;
        }
        pSLL = &((*SLLBlock)->SLLs[(*iSLLBlock)++]);
        pSLL->next = pPrevSLL->next;
        pSLL->edgelist = nullptr;
        pPrevSLL->next = pSLL;
    }
    pSLL->scanline = scanline;
    EdgeTableEntry *prev = nullptr;
    EdgeTableEntry *start = pSLL->edgelist;
    while (start && start->bres.minor_axis < ETE->bres.minor_axis) {
        prev = start;
        start = start->next;
    }
    ETE->next = start;
    if (prev)
        prev->next = ETE;
    else
        pSLL->edgelist = ETE;
    return true;
}

bool miCreateETandAET(int count, DDXPointPtr pts, EdgeTable *ET, EdgeTableEntry *AET,
                      EdgeTableEntry *pETEs, ScanLineListBlock *pSLLBlock)
{
    AET->next = nullptr;
    AET->back = nullptr;
    AET->nextWETE = nullptr;
    AET->bres.minor_axis = INT_MIN;
    ET->scanlines.next = nullptr;
    ET->ymax = INT_MIN;
    ET->ymin = INT_MAX;
    pSLLBlock->next = nullptr;
    ScanLineListBlock *block = pSLLBlock;
    int iSLLBlock = 0;
    if (count < 2)
        return true;
    DDXPointPtr PrevPt = &pts[count - 1];
    for (int i = 0; i < count; i++) {
        DDXPointPtr CurrPt = &pts[i];
        DDXPointPtr top, bottom;
        if (PrevPt->y > CurrPt->y) {
            bottom = PrevPt;
            top = CurrPt;
            pETEs->ClockWise = 0;
        } else {
            bottom = CurrPt;
            top = PrevPt;
            pETEs->ClockWise = 1;
        }
        if (bottom->y != top->y) {
            pETEs->ymax = bottom->y - 1;
            bresInit(bottom->y - top->y, top->x, bottom->x, pETEs->bres);
            if (!miInsertEdgeInET(ET, pETEs, top->y, &block, &iSLLBlock)) {
                miFreeStorage(pSLLBlock->next);
                pSLLBlock->next = nullptr;
                return false;
            }
            if (PrevPt->y > ET->ymax)
                ET->ymax = PrevPt->y;
            if (PrevPt->y < ET->ymin)
                ET->ymin = PrevPt->y;
            pETEs++;
        }
        PrevPt = CurrPt;
    }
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

// Re-sorts the active table by x; true when an edge moved.
bool miInsertionSort(EdgeTableEntry *AET)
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
    bresIncr(pAET->bres);
    pPrevAET = pAET;
    pAET = pAET->next;
    return false;
}

}  // namespace

Bool miFillGeneralPoly(DrawablePtr pDrawable, GCPtr pGC, int count, DDXPointPtr ptsIn)
{
    if (count < 3)
        return TRUE;
    auto *pETEs = (EdgeTableEntry *)malloc(sizeof(EdgeTableEntry) * count);
    if (!pETEs)
        return FALSE;
    EdgeTable ET;
    EdgeTableEntry AET;
    ScanLineListBlock SLLBlock;
    if (!miCreateETandAET(count, ptsIn, &ET, &AET, pETEs, &SLLBlock)) {
        free(pETEs);
        return FALSE;
    }
    DDXPointRec FirstPoint[NUMPTSTOBUFFER];
    int FirstWidth[NUMPTSTOBUFFER];
    int nPts = 0;
    auto emit = [&](int x, int y, int w) {
        FirstPoint[nPts].x = (short)x;
        FirstPoint[nPts].y = (short)y;
        FirstWidth[nPts++] = w;
        if (nPts == NUMPTSTOBUFFER) {
            pGC->ops->FillSpans(pDrawable, pGC, nPts, FirstPoint, FirstWidth, TRUE);
            nPts = 0;
        }
    };
    ScanLineList *pSLL = ET.scanlines.next;
    if (pGC->fillRule == EvenOddRule) {
        for (int y = ET.ymin; y < ET.ymax; y++) {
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
        for (int y = ET.ymin; y < ET.ymax; y++) {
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
    miFreeStorage(SLLBlock.next);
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
            points[n].y = (short)(y + yTrans);
            if (xl < xr) {
                widths[n] = cxr - cxl;
                points[n++].x = (short)(cxl + xTrans);
            } else {
                widths[n] = cxl - cxr;
                points[n++].x = (short)(cxr + xTrans);
            }
            y++;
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
