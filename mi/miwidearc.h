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
// the caller with free()). Index 0 is the top span; spans holds the rows
// [first, first + len) of the table, the others read as empty.
typedef struct {
    int k;
    miArcSpan *spans;
    int count1, count2;
    char top, bot, hole;
    int first, len;
} miArcSpanData;

inline const miArcSpan &miArcSpanAt(const miArcSpanData *sp, int i)
{
    static const miArcSpan none{};
    return i >= sp->first && i < sp->first + sp->len ? sp->spans[i - sp->first] : none;
}

// Rows of ellipse and circle span tables computed one by one so far, for
// tests that check that the work follows the clip.
long miWideEllipseRowsComputed(void);

// Tables of ellipses (not circles) with more rows than this are made only
// for the rows asked for.
constexpr int kWholeTableRows = 1024;

// The cross-section of a wide arc at one end, relative to the arc's
// centre, y growing downwards.
typedef struct _miArcFace {
    SppPointRec clock, center, counterClock;
} miArcFaceRec, *miArcFacePtr;

miArcSpanData *miComputeWideEllipse(int lw, const xArc *parc);
// The same table holding only the rows [iLo, iHi] (and what the others
// count), for an ellipse of which only some rows can be drawn.
miArcSpanData *miComputeWideEllipseRows(int lw, const xArc *parc, int iLo, int iHi);
// The table rows of the ellipse of parc with line width lw that may be
// drawn on the rows [cy1, cy2), when its upper half's rows lie at yorgu - y
// and its lower half's at yorgl + y for the height y of each table row.
void miArcSpanRowsIn(int lw, const xArc *parc, int yorgu, int yorgl, int cy1, int cy2, int *iLo,
                     int *iHi);
// Adds the spans of the arc from a0 to a1 (1/64 degree, a1 < a0 wraps
// through 0) with line width l to the accumulator, and fills the faces.
// The arc lies at (x + xoff, y + yoff), so that a translated arc need not
// fit 16 bits. With a clip, only spans inside it are made and kept (the
// faces are the same).
void drawArc(const xArc *tarc, int l, int a0, int a1, miArcFacePtr right, miArcFacePtr left,
             int xoff = 0, int yoff = 0, const SpanClip *clip = nullptr);
// Frees the span tables that drawArc keeps, and stops keeping replaced ones.
void miArcReleaseCache(void);
// Until miArcReleaseCache, drawArc keeps the span tables it replaces (up to
// a bound), for requests that draw the same arcs again (double dashes).
void miArcKeepReplacedTables(void);
// Adds [xmin, xmax) on row y.
void newFinalSpan(int y, int xmin, int xmax);
// Fills every accumulated span once and empties the accumulator.
void miArcFillSpans(DrawablePtr pDrawable, GCPtr pGC);
// Empties the accumulator without drawing.
void miArcClearSpans(void);
