// The renderer's zero-width lines: the polyline and segment operations, the
// clipping segment drawer, and the Bresenham routines (general and one per
// pixel size) it hands the visible pieces to.
#pragma once

#include <X11/Xproto.h>

#include "fb.h"
#include "gc.h"

#define X_AXIS 0
#define Y_AXIS 1

// Draws len pixels from (x1, y1) (screen coordinates, the drawable's
// origin added): draw, step along the major axis, e += e1, and when
// e >= 0 step along the minor axis and e += e3. dashOffset is the dash
// position of the first pixel. Never clips.
typedef void FbBres(DrawablePtr pDrawable, GCPtr pGC, int dashOffset, int signdx, int signdy,
                    int axis, int x1, int y1, int e, int e1, int e3, int len);

void fbZeroLine(DrawablePtr pDrawable, GCPtr pGC, int mode, int npt, DDXPointPtr ppt);
void fbZeroSegment(DrawablePtr pDrawable, GCPtr pGC, int nseg, xSegment *pSegs);
// One segment in screen coordinates, clipped to the composite clip;
// *dashOffset is read and advanced by the segment's length.
void fbSegment(DrawablePtr pDrawable, GCPtr pGC, int x1, int y1, int x2, int y2, Bool drawLast,
               int *dashOffset);
FbBres *fbSelectBres(DrawablePtr pDrawable, GCPtr pGC);
FbBres fbBres;
void fbFixCoordModePrevious(int npt, DDXPointPtr ppt);

FbBres fbBresSolid, fbBresDash, fbBresFill, fbBresFillDash;
FbBres fbBresSolid24RRop, fbBresDash24RRop;
FbBres fbBresSolid8, fbBresSolid16, fbBresSolid24, fbBresSolid32;
FbBres fbBresDash8, fbBresDash16, fbBresDash24, fbBresDash32;

// Fast paths for solid thin lines under a single clip rectangle.
void fbPolyline8(DrawablePtr pDrawable, GCPtr pGC, int mode, int npt, DDXPointPtr ptsOrig);
void fbPolyline16(DrawablePtr pDrawable, GCPtr pGC, int mode, int npt, DDXPointPtr ptsOrig);
void fbPolyline24(DrawablePtr pDrawable, GCPtr pGC, int mode, int npt, DDXPointPtr ptsOrig);
void fbPolyline32(DrawablePtr pDrawable, GCPtr pGC, int mode, int npt, DDXPointPtr ptsOrig);
void fbPolySegment8(DrawablePtr pDrawable, GCPtr pGC, int nseg, xSegment *pseg);
void fbPolySegment16(DrawablePtr pDrawable, GCPtr pGC, int nseg, xSegment *pseg);
void fbPolySegment24(DrawablePtr pDrawable, GCPtr pGC, int nseg, xSegment *pseg);
void fbPolySegment32(DrawablePtr pDrawable, GCPtr pGC, int nseg, xSegment *pseg);

// A dash position: the current dash, its parity and the pixels left in it.
struct FbDashWalk {
    const unsigned char *dash, *first, *last;
    bool even;
    int left;

    FbDashWalk(GCPtr pGC, int dashOffset);
    // Consumes n pixels (at most left).
    void advance(int n)
    {
        left -= n;
        if (left == 0) {
            if (++dash == last)
                dash = first;
            even = !even;
            left = *dash;
        }
    }
};
