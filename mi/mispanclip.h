// The part of the coordinate space that the spans of one drawing operation
// can reach: the GC's composite clip extents. Span producers compute in int,
// drop what lies outside and narrow to 16-bit points only what is left, so
// that work and memory follow the destination and no coordinate wraps.
#pragma once

#include "gcstruct.h"
#include "regionstr.h"

struct SpanClip {
    int x1, y1, x2, y2;  // [x1, x2) × [y1, y2), in the coordinates of FillSpans

    // For spans handed to FillSpans: screen coordinates when the GC
    // translates, drawable coordinates otherwise. Without a composite clip
    // the whole 16-bit space.
    static SpanClip forSpans(DrawablePtr pDraw, GCPtr pGC)
    {
        return of(pDraw, pGC, pGC->miTranslate ? 0 : pDraw->x, pGC->miTranslate ? 0 : pDraw->y);
    }
    // For rectangles, points and lines given in drawable coordinates.
    static SpanClip forDrawable(DrawablePtr pDraw, GCPtr pGC)
    {
        return of(pDraw, pGC, pDraw->x, pDraw->y);
    }

    bool empty() const { return x1 >= x2 || y1 >= y2; }
    bool rowIn(int y) const { return y1 <= y && y < y2; }
    // Whether the box [bx1, bx2) × [by1, by2) shares a pixel with the clip.
    bool meets(long bx1, long by1, long bx2, long by2) const
    {
        return bx1 < x2 && x1 < bx2 && by1 < y2 && y1 < by2;
    }
    // Clips [x, x + w) on row y; appends what is left to the arrays when
    // there is room (n < room).
    void add(DDXPointPtr points, int *widths, int &n, int room, long x, long y, long w) const
    {
        if (y < y1 || y >= y2 || n >= room)
            return;
        long l = x > x1 ? x : x1;
        long r = x + w < x2 ? x + w : x2;
        if (l >= r)
            return;
        points[n].x = (short)l;
        points[n].y = (short)y;
        widths[n++] = (int)(r - l);
    }

  private:
    static SpanClip of(DrawablePtr, GCPtr pGC, int dx, int dy)
    {
        if (!pGC->pCompositeClip)
            return {-32768, -32768, 32768, 32768};
        const BoxRec &e = *RegionExtents(pGC->pCompositeClip);
        SpanClip c{e.x1 - dx, e.y1 - dy, e.x2 - dx, e.y2 - dy};
        // Whatever is kept must fit the 16-bit points it is narrowed to.
        c.x1 = c.x1 < -32768 ? -32768 : c.x1;
        c.y1 = c.y1 < -32768 ? -32768 : c.y1;
        c.x2 = c.x2 > 32768 ? 32768 : c.x2;
        c.y2 = c.y2 > 32768 ? 32768 : c.y2;
        return c;
    }
};
