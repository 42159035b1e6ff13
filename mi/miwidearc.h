// Wide arc spans: the span table of a wide ellipse, the spans of one wide
// arc piece between its end cross-sections, and the accumulator that merges
// them per scan line until they are filled at once.
#pragma once

#include <X11/Xproto.h>

#include "gcstruct.h"
#include "mi/miline.h"
#include "mi/mispanclip.h"

// One scan line of a whole wide ellipse, relative to its centre: the
// left-hand run and, when the line has a hole at this height, the right.
typedef struct {
    int lx, lw, rx, rw;
} miArcSpan;

// The span table of one wide ellipse (malloc'd with its spans; freed by
// the caller with free()).
typedef struct {
    int k;
    miArcSpan *spans;
    int count1, count2;
    char top, bot, hole;
} miArcSpanData;

// The cross-section of a wide arc at one end, relative to the arc's
// centre, y growing downwards.
typedef struct _miArcFace {
    SppPointRec clock, center, counterClock;
} miArcFaceRec, *miArcFacePtr;

miArcSpanData *miComputeWideEllipse(int lw, const xArc *parc);
// Adds the spans of the arc from a0 to a1 (1/64 degree, a1 < a0 wraps
// through 0) with line width l to the accumulator, and fills the faces.
// The arc lies at (x + xoff, y + yoff), so that a translated arc need not
// fit 16 bits. With a clip, only spans inside it are made and kept (the
// faces are the same).
void drawArc(const xArc *tarc, int l, int a0, int a1, miArcFacePtr right, miArcFacePtr left,
             int xoff = 0, int yoff = 0, const SpanClip *clip = nullptr);
// Frees the span table that drawArc keeps for the pieces of one arc.
void miArcReleaseCache(void);
// Adds [xmin, xmax) on row y.
void newFinalSpan(int y, int xmin, int xmax);
// Fills every accumulated span once and empties the accumulator.
void miArcFillSpans(DrawablePtr pDrawable, GCPtr pGC);
// Empties the accumulator without drawing.
void miArcClearSpans(void);
