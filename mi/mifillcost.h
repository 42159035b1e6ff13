// What filling many rectangles may cost: a request's work follows its
// destination, not the number of rectangles or how often they overlap.
#pragma once

#include <X11/Xproto.h>

#include <cstdint>

#include "gcstruct.h"

// A box [x1, x2) x [y1, y2) in the rectangles' coordinates.
struct MiFillBox {
    int x1, y1, x2, y2;
    uint64_t area() const
    {
        return x1 < x2 && y1 < y2 ? (uint64_t)(x2 - x1) * (uint64_t)(y2 - y1) : 0;
    }
};

// The part of the box [x1, x2) x [y1, y2) inside clip, added to total.
void miAddClippedArea(uint64_t &total, const MiFillBox &clip, int64_t x1, int64_t y1, int64_t x2,
                      int64_t y2);

// The sum of the rectangles' areas, each clipped to clip.
uint64_t miClippedRectsArea(const MiFillBox &clip, int n, const xRectangle *rects);

// The most pixels one request may blend into a destination whose clip
// extents are clip, when every overlap changes the result: 4 times the
// extents plus 16 M pixels. Blending the whole destination over itself more
// than four times in one request is beyond what a real client does; the
// constant lets a small destination take many small fills. At the bound the
// slowest blend (a disjoint or conjoint operator) of a 1234 x 4000 picture
// takes well under a second in the optimised build.
uint64_t miFillAreaBound(const MiFillBox &clip);

// Whether area pixels stay within miFillAreaBound(clip).
inline bool miFillAreaWithin(const MiFillBox &clip, uint64_t area)
{
    return area <= miFillAreaBound(clip);
}

// Whether the rectangles, clipped to clip, stay within miFillAreaBound.
bool miFillAreaAllowed(const MiFillBox &clip, int n, const xRectangle *rects);

// Whether drawing a source pixel twice through raster op alu leaves what
// drawing it once leaves: clear, and, andInverted, copy, noop, or,
// copyInverted, orInverted and set. Every fill style draws a pixel's source
// from its position alone, so for these ops overlapping fills give the
// union's pixels.
bool miAluIsIdempotent(int alu);

// PolyFillRectangle through pGC's own operation, bounded by the GC's
// composite clip: rectangles that together cover no more than the clip's
// extents are drawn as given; more, with an idempotent raster op, become
// their union (clipped to the extents) drawn once; more, with any other op,
// are drawn when within miFillAreaBound. BadAlloc, with nothing drawn, when
// beyond it or when the union cannot be built.
int miPolyFillRectBounded(DrawablePtr pDraw, GCPtr pGC, int n, xRectangle *rects);

// Whether a wide PolyRectangle stays within miFillAreaBound of the GC's
// composite clip extents: the outlines cover about their four sides (corners
// by round or bevel joins and dashes cover no more), each drawn over its own
// area; solid mitred outlines of an idempotent op are drawn as their union
// and are not bounded. Thin outlines count their sides' visible length, four
// times each pixel, against the thin lines' bound (see miPolySegmentCheck).
// Success or BadAlloc.
int miPolyRectangleCheck(DrawablePtr pDraw, GCPtr pGC, int n, const xRectangle *rects);

// Whether wide segments, lines or arcs stay within miFillAreaBound of the
// GC's composite clip extents. Each piece is counted by the smaller of its
// box (grown by the line's reach), clipped, and a strip of the line's width
// along its length (joins and caps included): a crossing diagonal line
// counts about what it covers, a line as wide as the destination the whole
// destination. Filled arcs count their boxes. Dashed segments and lines
// also count each dash within reach of the clip as a piece of 16 pixels (a
// wide line of short dashes costs their number). Unfilled arcs, thin ones
// too (a quarter for each point stepped), count no more than a band of the
// width along their clipped box's sides; the wide-arc code (wide arcs, and
// thin ellipses over 800 pixels that are not circles) also works out each
// row of the box within the clip, which a request may do 2^21 times (four
// times for a row of a partial arc), and counts its dashes as the lines'
// do; a dashed thin arc is traced whole, landing or not. Thin segments and
// lines count their visible length, against a bound of their own: 64 times
// the clip's extents plus 2^29 pixels. Success or BadAlloc.
int miPolySegmentCheck(DrawablePtr pDraw, GCPtr pGC, int n, const xSegment *segs);
int miPolylinesCheck(DrawablePtr pDraw, GCPtr pGC, int mode, int npt, const DDXPointRec *pts);
int miPolyArcCheck(DrawablePtr pDraw, GCPtr pGC, int n, const xArc *arcs, bool filled);
