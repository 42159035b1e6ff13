// The renderer's kernels behind text, push pixels and points: the glyph
// writers by pixel size, the clip test of the glyph blits, the push
// functions over raw one-bit buffers, and the point kernels by pixel size.
// Kernels take positions in pixels of the drawable's pixmap and never clip.
#pragma once

#include "fb.h"

// Stores fg into the pixels of the set bits of a glyph at most 32 pixels
// wide: one stipple word per row, bit 0 leftmost, starting at pixel column
// x of the row dstBits; height rows dstStride units apart.
void fbGlyph8(FbBits *dstBits, FbStride dstStride, int dstBpp, FbStip *stipple, FbBits fg, int x,
              int height);
void fbGlyph16(FbBits *dstBits, FbStride dstStride, int dstBpp, FbStip *stipple, FbBits fg, int x,
               int height);
void fbGlyph32(FbBits *dstBits, FbStride dstStride, int dstBpp, FbStip *stipple, FbBits fg, int x,
               int height);

// Whether the box lies wholly inside the region.
Bool fbGlyphIn(RegionPtr region, int x, int y, int width, int height);

// Pushes the rectangle of bits (rows srcStride units apart, from bit srcX)
// through the GC's fill onto [x, x + width) × [y, y + height), clipped by
// the composite clip; 0 bits leave the destination alone.
void fbPushImage(DrawablePtr pDrawable, GCPtr pGC, FbStip *src, FbStride srcStride, int srcX, int x,
                 int y, int width, int height);
// The same for one rectangle known to be visible.
void fbPushFill(DrawablePtr pDrawable, GCPtr pGC, FbStip *src, FbStride srcStride, int srcX, int x,
                int y, int width, int height);
// The non-solid fills: runs of set bits filled with fbFill.
void fbPushPattern(DrawablePtr pDrawable, GCPtr pGC, FbStip *src, FbStride srcStride, int srcX,
                   int x, int y, int width, int height);

// Draws the points that fall inside pBox: point (x, y) of the drawable is
// at (x + xorg, y + yorg) in box coordinates and at (x + xorg + xoff,
// y + yorg + yoff) in the pixmap.
void fbDots(FbBits *dst, FbStride dstStride, int dstBpp, BoxPtr pBox, xPoint *pts, int npt,
            int xorg, int yorg, int xoff, int yoff, FbBits and_, FbBits xor_);
void fbDots8(FbBits *dst, FbStride dstStride, int dstBpp, BoxPtr pBox, xPoint *pts, int npt,
             int xorg, int yorg, int xoff, int yoff, FbBits and_, FbBits xor_);
void fbDots16(FbBits *dst, FbStride dstStride, int dstBpp, BoxPtr pBox, xPoint *pts, int npt,
              int xorg, int yorg, int xoff, int yoff, FbBits and_, FbBits xor_);
void fbDots24(FbBits *dst, FbStride dstStride, int dstBpp, BoxPtr pBox, xPoint *pts, int npt,
              int xorg, int yorg, int xoff, int yoff, FbBits and_, FbBits xor_);
void fbDots32(FbBits *dst, FbStride dstStride, int dstBpp, BoxPtr pBox, xPoint *pts, int npt,
              int xorg, int yorg, int xoff, int yoff, FbBits and_, FbBits xor_);
