// Rectangle outlines: solid mitred wide outlines as filled rectangles, all
// others as closed polylines through the GC's own operations.
#include <X11/X.h>

#include <cstdlib>

#include "gc.h"
#include "miline.h"

namespace {

INT16 clampCoord(int v) { return (INT16)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
CARD16 clampSize(int v) { return (CARD16)(v < 0 ? 0 : v > 65535 ? 65535 : v); }

}  // namespace

void miPolyRectangle(DrawablePtr pDraw, GCPtr pGC, int nrects, xRectangle *pRects)
{
    int lw = pGC->lineWidth;
    if (pGC->lineStyle == LineSolid && pGC->joinStyle == JoinMiter && lw != 0) {
        if (nrects <= 0)
            return;
        auto *tmp = (xRectangle *)malloc(sizeof(xRectangle) * 4 * nrects);
        if (!tmp)
            return;
        int o1 = lw >> 1;
        int o3 = lw - o1;
        xRectangle *t = tmp;
        auto add = [&t](int x, int y, int w, int h) {
            t->x = clampCoord(x);
            t->y = clampCoord(y);
            t->width = clampSize(w);
            t->height = clampSize(h);
            t++;
        };
        for (int i = 0; i < nrects; i++) {
            int x = pRects[i].x, y = pRects[i].y;
            int width = pRects[i].width, height = pRects[i].height;
            if (width == 0 && height == 0) {
                DDXPointRec rect[2] = {{(short)x, (short)y}, {(short)x, (short)y}};
                pGC->ops->Polylines(pDraw, pGC, CoordModeOrigin, 2, rect);
            } else if (height < lw || width < o1) {
                // Too small for a hole: one rectangle, grown only across
                // the sides that have length.
                add(height ? x - o1 : x, width ? y - o1 : y, height ? width + lw : width,
                    width ? height + lw : height);
            } else {
                add(x - o1, y - o1, width + lw, lw);
                add(x - o1, y + o3, lw, height - lw);
                add(x + width - o1, y + o3, lw, height - lw);
                add(x - o1, y + height - o1, width + lw, lw);
            }
        }
        pGC->ops->PolyFillRect(pDraw, pGC, (int)(t - tmp), tmp);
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
