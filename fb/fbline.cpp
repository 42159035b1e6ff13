// The renderer's Polylines and PolySegment: wide lines go to the
// machine-independent code, thin solid lines under one clip rectangle to
// the per-pixel-size kernels, all other thin lines through fbSegment.
#include <X11/X.h>

#include "fbline.h"
#include "mi/miline.h"
#include "regionstr.h"

void fbFixCoordModePrevious(int npt, DDXPointPtr ppt)
{
    for (int i = 1; i < npt; i++) {
        ppt[i].x = (short)(ppt[i].x + ppt[i - 1].x);
        ppt[i].y = (short)(ppt[i].y + ppt[i - 1].y);
    }
}

void fbZeroLine(DrawablePtr pDrawable, GCPtr pGC, int mode, int npt, DDXPointPtr ppt)
{
    int x = pDrawable->x, y = pDrawable->y;
    int x1 = ppt->x, y1 = ppt->y;
    int dashOffset = pGC->dashOffset;
    bool drawLast = pGC->capStyle != CapNotLast;
    while (--npt > 0) {
        ppt++;
        int x2 = ppt->x, y2 = ppt->y;
        if (mode == CoordModePrevious) {
            x2 += x1;
            y2 += y1;
        }
        fbSegment(pDrawable, pGC, x1 + x, y1 + y, x2 + x, y2 + y, npt == 1 && drawLast,
                  &dashOffset);
        x1 = x2;
        y1 = y2;
    }
}

void fbZeroSegment(DrawablePtr pDrawable, GCPtr pGC, int nseg, xSegment *pSegs)
{
    int x = pDrawable->x, y = pDrawable->y;
    bool drawLast = pGC->capStyle != CapNotLast;
    for (int i = 0; i < nseg; i++) {
        int dashOffset = pGC->dashOffset;
        fbSegment(pDrawable, pGC, pSegs[i].x1 + x, pSegs[i].y1 + y, pSegs[i].x2 + x,
                  pSegs[i].y2 + y, drawLast, &dashOffset);
    }
}

namespace {

// Solid, solid-filled thin lines under one clip rectangle take the kernels.
bool fastThin(GCPtr pGC)
{
    return pGC->fillStyle == FillSolid && pGC->lineStyle == LineSolid &&
           RegionNumRects(pGC->pCompositeClip) == 1;
}

}  // namespace

void fbPolyLine(DrawablePtr pDrawable, GCPtr pGC, int mode, int npt, DDXPointPtr ppt)
{
    if (npt <= 0)
        return;
    void (*line)(DrawablePtr, GCPtr, int, int, DDXPointPtr) = fbZeroLine;
    if (pGC->lineWidth != 0) {
        line = pGC->lineStyle != LineSolid ? miWideDash : miWideLine;
    } else if (fastThin(pGC)) {
        switch (pDrawable->bitsPerPixel) {
        case 8:
            line = fbPolyline8;
            break;
        case 16:
            line = fbPolyline16;
            break;
        case 24:
            line = fbPolyline24;
            break;
        case 32:
            line = fbPolyline32;
            break;
        }
    }
    line(pDrawable, pGC, mode, npt, ppt);
}

void fbPolySegment(DrawablePtr pDrawable, GCPtr pGC, int nseg, xSegment *pseg)
{
    void (*seg)(DrawablePtr, GCPtr, int, xSegment *) = fbZeroSegment;
    if (pGC->lineWidth != 0) {
        seg = miPolySegment;
    } else if (fastThin(pGC)) {
        switch (pDrawable->bitsPerPixel) {
        case 8:
            seg = fbPolySegment8;
            break;
        case 16:
            seg = fbPolySegment16;
            break;
        case 24:
            seg = fbPolySegment24;
            break;
        case 32:
            seg = fbPolySegment32;
            break;
        }
    }
    seg(pDrawable, pGC, nseg, pseg);
}
