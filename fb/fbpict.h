// The renderer's picture operations over pixman: every picture taking part
// in an operation is wrapped for the call in a pixman image over its
// pixels (or its solid colour or gradient), and pixman composites,
// renders glyphs through one process-wide glyph cache, and rasterises
// trapezoids and triangles.
#pragma once

#include "render/picturestr.h"

Bool fbPictureInit(ScreenPtr pScreen, PictFormatPtr formats, int nformats);
void fbComposite(CARD8 op, PicturePtr pSrc, PicturePtr pMask, PicturePtr pDst, INT16 xSrc,
                 INT16 ySrc, INT16 xMask, INT16 yMask, INT16 xDst, INT16 yDst, CARD16 width,
                 CARD16 height);
void fbGlyphs(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat, INT16 xSrc,
              INT16 ySrc, int nlist, GlyphListPtr list, GlyphPtr *glyphs);
void fbTrapezoids(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat, INT16 xSrc,
                  INT16 ySrc, int ntrap, xTrapezoid *traps);
void fbTriangles(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat, INT16 xSrc,
                 INT16 ySrc, int ntri, xTriangle *tris);
void fbAddTraps(PicturePtr pPicture, INT16 xOff, INT16 yOff, int ntrap, xTrap *traps);
void fbAddTriangles(PicturePtr pPicture, INT16 xOff, INT16 yOff, int ntri, xTriangle *tris);
void fbRasterizeTrapezoid(PicturePtr pPicture, xTrapezoid *trap, int xOff, int yOff);
void fbUnrealizeGlyph(ScreenPtr pScreen, GlyphPtr glyph);
void fbDestroyGlyphCache(void);

// A pixman image of the picture (null when none can be made) with the
// offsets that turn picture coordinates into image coordinates; has_clip
// for the destination. Dropped with free_pixman_pict.
pixman_image_t *image_from_pict(PicturePtr pict, Bool has_clip, int *xoff, int *yoff);
void free_pixman_pict(PicturePtr pict, pixman_image_t *image);
