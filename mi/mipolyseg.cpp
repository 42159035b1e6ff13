// Segments as separate two-point polylines through the GC's Polylines.
#include <X11/X.h>

#include "gc.h"
#include "miline.h"

void miPolySegment(DrawablePtr pDraw, GCPtr pGC, int nseg, xSegment *pSegs)
{
    for (int i = 0; i < nseg; i++) {
        DDXPointRec pts[2] = {{pSegs[i].x1, pSegs[i].y1}, {pSegs[i].x2, pSegs[i].y2}};
        pGC->ops->Polylines(pDraw, pGC, CoordModeOrigin, 2, pts);
    }
}
