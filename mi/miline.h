// The machine-independent line, polygon, rectangle and segment drawing that
// the renderer installs in its GC operations or calls for wide lines, and
// the zero-width line helpers (clipping, dash stepping) it shares.
#pragma once

#include <X11/Xproto.h>

#include "gcstruct.h"
#include "misc.h"

// Octant code bits of a zero-width line.
#define XDECREASING 4
#define YDECREASING 2
#define YMAJOR      1

// Outcodes of a point against an inclusive clip rectangle.
#define OUT_LEFT  0x08
#define OUT_RIGHT 0x04
#define OUT_ABOVE 0x02
#define OUT_BELOW 0x01

inline int miOutcode(int x, int y, int xmin, int ymin, int xmax, int ymax)
{
    int oc = 0;
    if (x < xmin)
        oc |= OUT_LEFT;
    else if (x > xmax)
        oc |= OUT_RIGHT;
    if (y < ymin)
        oc |= OUT_ABOVE;
    else if (y > ymax)
        oc |= OUT_BELOW;
    return oc;
}

// Clips a zero-width line (end points in and out) to the inclusive
// rectangle so that the kept pixels are exactly those the unclipped line
// lights there. adx, ady and octant describe the whole line; bias is the
// screen's mask. Returns -1 when nothing is inside, else 1 with
// *pt1_clipped / *pt2_clipped the edges each end was moved against.
int miZeroClipLine(int xmin, int ymin, int xmax, int ymax, int *new_x1, int *new_y1, int *new_x2,
                   int *new_y2, unsigned int adx, unsigned int ady, int *pt1_clipped,
                   int *pt2_clipped, int octant, unsigned int bias, int oc1, int oc2);

// Advances a position (index, offset) in a dash list by dist pixels.
void miStepDash(int dist, int *pDashIndex, unsigned char *pDash, int numInDashList,
                int *pDashOffset);

void miWideLine(DrawablePtr pDrawable, GCPtr pGC, int mode, int npt, DDXPointPtr pPts);
void miWideDash(DrawablePtr pDrawable, GCPtr pGC, int mode, int npt, DDXPointPtr pPts);
void miPolySegment(DrawablePtr pDraw, GCPtr pGC, int nseg, xSegment *pSegs);
void miPolyRectangle(DrawablePtr pDraw, GCPtr pGC, int nrects, xRectangle *pRects);
// The filled rectangles (one or four, in out) that a solid mitred outline of
// r with line width lw > 0 covers; 0 for an empty rectangle (drawn as a point).
int miRectangleSides(const xRectangle &r, int lw, xRectangle out[4]);

// Makes pPts absolute (and screen-relative under miTranslate) in place.
void miFillPolygon(DrawablePtr pDraw, GCPtr pGC, int shape, int mode, int count, DDXPointPtr pPts);
Bool miFillConvexPoly(DrawablePtr pDrawable, GCPtr pGC, int count, DDXPointPtr ptsIn);
Bool miFillGeneralPoly(DrawablePtr pDrawable, GCPtr pGC, int count, DDXPointPtr ptsIn);
// Edge-rows the general polygon filler has stepped (one edge advanced by one
// or more rows counts once per row); read by tests and benchmarks.
extern unsigned long long miPolyEdgeSteps;

// A vertex of a polygon with real coordinates.
typedef struct _SppPoint {
    double x, y;
} SppPointRec, *SppPointPtr;

void miFillSppPoly(DrawablePtr dst, GCPtr pgc, int count, SppPointPtr ptsIn, int xTrans, int yTrans,
                   double xFtrans, double yFtrans);
