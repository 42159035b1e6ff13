// Rectangle outlines: solid mitred wide outlines as filled rectangles, all
// others as closed polylines through the GC's own operations.
#include <X11/X.h>

#include <cstdlib>

#include "gc.h"
#include "mifillcost.h"
#include "miline.h"

namespace {

INT16 clampCoord(int v) { return (INT16)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
CARD16 clampSize(int v) { return (CARD16)(v < 0 ? 0 : v > 65535 ? 65535 : v); }

}  // namespace

int miRectangleSides(const xRectangle &r, int lw, xRectangle out[4])
{
    int o1 = lw >> 1;
    int o3 = lw - o1;
    int n = 0;
    auto add = [&](int x, int y, int w, int h) {
        out[n].x = clampCoord(x);
        out[n].y = clampCoord(y);
        out[n].width = clampSize(w);
        out[n].height = clampSize(h);
        n++;
    };
    int x = r.x, y = r.y, width = r.width, height = r.height;
    if (width == 0 && height == 0)
        return 0;
    if (height < lw || width < o1) {
        // Too small for a hole: one rectangle, grown only across the sides
        // that have length.
        add(height ? x - o1 : x, width ? y - o1 : y, height ? width + lw : width,
            width ? height + lw : height);
    } else {
        add(x - o1, y - o1, width + lw, lw);
        add(x - o1, y + o3, lw, height - lw);
        add(x + width - o1, y + o3, lw, height - lw);
        add(x - o1, y + height - o1, width + lw, lw);
    }
    return n;
}

void miPolyRectangle(DrawablePtr pDraw, GCPtr pGC, int nrects, xRectangle *pRects)
{
    int lw = pGC->lineWidth;
    if (pGC->lineStyle == LineSolid && pGC->joinStyle == JoinMiter && lw != 0) {
        if (nrects <= 0)
            return;
        auto *tmp = (xRectangle *)malloc(sizeof(xRectangle) * 4 * nrects);
        if (!tmp)
            return;
        int m = 0;
        for (int i = 0; i < nrects; i++) {
            const int sides = miRectangleSides(pRects[i], lw, tmp + m);
            if (sides == 0) {
                DDXPointRec rect[2] = {{pRects[i].x, pRects[i].y}, {pRects[i].x, pRects[i].y}};
                pGC->ops->Polylines(pDraw, pGC, CoordModeOrigin, 2, rect);
            }
            m += sides;
        }
        // Overlapping sides of an idempotent fill are drawn once; the
        // request's total was bounded before it came here.
        miPolyFillRectBounded(pDraw, pGC, m, tmp);
        free(tmp);
        return;
    }
    for (int i = 0; i < nrects; i++) {
        int x = pRects[i].x, y = pRects[i].y;
        int x2 = x + pRects[i].width, y2 = y + pRects[i].height;
        if (x2 > 32767)
            x2 = 32767;
        if (y2 > 32767)
            y2 = 32767;
        DDXPointRec pts[5] = {{(short)x, (short)y},
                              {(short)x2, (short)y},
                              {(short)x2, (short)y2},
                              {(short)x, (short)y2},
                              {(short)x, (short)y}};
        pGC->ops->Polylines(pDraw, pGC, CoordModeOrigin, 5, pts);
    }
}
