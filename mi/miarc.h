// Generic arc drawing: thin, wide and dashed arc outlines and filled arcs
// (chords and pie slices), and the thin-arc stepping state that the
// renderer's own arc kernels share.
#pragma once

#include <X11/Xproto.h>

#include "gcstruct.h"
#include "misc.h"

#define FULLCIRCLE (360 * 64)
#define HALFCIRCLE (180 * 64)
#define QUADRANT   (90 * 64)
#define QUADRANT3  (270 * 64)

// The GC operations.
void miPolyArc(DrawablePtr pDraw, GCPtr pGC, int narcs, xArc *parcs);
void miZeroPolyArc(DrawablePtr pDraw, GCPtr pGC, int narcs, xArc *parcs);
void miPolyFillArc(DrawablePtr pDraw, GCPtr pGC, int narcs, xArc *parcs);

// Dash and arc pieces handed to the wide-arc code by miPolyArc so far, for
// tests that check that the work follows the clip.
long miArcPiecesDrawn(void);

// A point of the traced quadrant at which the quadrant mask changes: matched
// when the traced x equals x or the traced y equals y.
typedef struct {
    int x, y, mask;
} miZeroArcPtRec;

// Stepping state of one thin arc, filled by miZeroArcSetup. The trace runs
// over one quadrant from 12 to 3 o'clock; each point is mirrored into the
// quadrants whose bit is set in the current mask.
typedef struct {
    int x, y;
    int k1, k3, a, b, d, dx, dy;
    int alpha, beta;
    int xorigin, yorg;    // origin of the right and lower copies
    int xorigino, yorgo;  // origin of the left and upper copies
    int w, h;
    int initialMask;
    miZeroArcPtRec start, altstart, end, altend;
    int firstx, firsty;
    int startAngle, endAngle;
} miZeroArcRec;

// TRUE only when ok360 is set and the arc is a whole ellipse of non-zero size.
Bool miZeroArcSetup(xArc *arc, miZeroArcRec *info, Bool ok360);

// Exact at multiples of 90 degrees.
double miDcos(double a);
double miDsin(double a);
double miDasin(double v);
double miDatan2(double dy, double dx);
