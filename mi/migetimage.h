// Reads of a drawable's image that stay inside the pixmap holding its
// pixels: a window lives in its window pixmap (the screen pixmap, or the
// one of a redirected ancestor), which need not cover the whole window.
#pragma once

#include "pixmapstr.h"
#include "scrnintstr.h"

// The rectangle of the backing pixmap, in the drawable's coordinates (64-bit
// so no sum of request values overflows).
struct miPixmapBounds {
    long x1, y1, x2, y2;
};
miPixmapBounds miGetPixmapBounds(DrawablePtr pDraw);

// The screen's GetImage of w x h at (x, y) of the drawable, but only what
// lies inside the backing pixmap is read; every other pixel of the image is
// zero. XYPixmap reads one plane (a single bit of planeMask), as the
// screen's GetImage does.
void miGetImageInsidePixmap(DrawablePtr pDraw, int x, int y, int w, int h, unsigned int format,
                            unsigned long planeMask, char *dst);
