// Stand-in for the renderer's drawable resolution and fill until the fill
// layer lands.
#pragma once

#include "fb.h"
#include "mi/migcpending.h"

struct FbDrawableBits {
    FbBits *bits;
    FbStride stride;
    int bpp;
    int xoff, yoff;
};
FbDrawableBits fbGetDrawableBits(DrawablePtr pDrawable);
void fbFill(DrawablePtr pDrawable, GCPtr pGC, int x, int y, int width, int height);
