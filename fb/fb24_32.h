// Conversions between packed 24-bit framebuffer pixels and the 32-bit
// pixels of pixmaps and clients, for a screen whose framebuffer packs three
// bytes per pixel. No screen of this server is set up so; the renderer
// carries them as part of its interface.
#pragma once

#include <cstdint>

#include "fb/fb.h"

// Row conversions on byte addresses (strides in bytes, positions in pixels)
// through a raster operation and plane mask.
void fb24_32BltDown(uint8_t *srcLine, FbStride srcStride, int srcX, uint8_t *dstLine,
                    FbStride dstStride, int dstX, int width, int height, int alu, FbBits pm);
void fb24_32BltUp(uint8_t *srcLine, FbStride srcStride, int srcX, uint8_t *dstLine,
                  FbStride dstStride, int dstX, int width, int height, int alu, FbBits pm);

void fb24_32GetSpans(DrawablePtr pDrawable, int wMax, DDXPointPtr ppt, int *pwidth, int nspans,
                     char *pchardstStart);
void fb24_32SetSpans(DrawablePtr pDrawable, GCPtr pGC, char *src, DDXPointPtr ppt, int *pwidth,
                     int nspans, int fSorted);
// x, y in screen coordinates; src rows of 32-bit pixels, srcStride bytes.
void fb24_32PutZImage(DrawablePtr pDrawable, RegionPtr pClip, int alu, FbBits pm, int x, int y,
                      int width, int height, uint8_t *src, FbStride srcStride);
void fb24_32GetImage(DrawablePtr pDrawable, int x, int y, int w, int h, unsigned int format,
                     unsigned long planeMask, char *d);
void fb24_32CopyMtoN(DrawablePtr pSrcDrawable, DrawablePtr pDstDrawable, GCPtr pGC, BoxPtr pbox,
                     int nbox, int dx, int dy, Bool reverse, Bool upsidedown, Pixel bitplane,
                     void *closure);
PixmapPtr fb24_32ReformatTile(PixmapPtr pOldTile, int bitsPerPixel);
Bool fb24_32CreateScreenResources(ScreenPtr pScreen);
Bool fb24_32ModifyPixmapHeader(PixmapPtr pPixmap, int width, int height, int depth,
                               int bitsPerPixel, int devKind, void *pPixData);
