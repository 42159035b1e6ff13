// Stand-in for the renderer's drawable resolution and solid fill.
#include "fbpending.h"

FbDrawableBits fbGetDrawableBits(DrawablePtr pDrawable)
{
    PixmapPtr pPix;
    int xoff = 0, yoff = 0;
    if (pDrawable->type == DRAWABLE_PIXMAP) {
        pPix = (PixmapPtr)pDrawable;
    } else {
        pPix = fbGetWindowPixmap((WindowPtr)pDrawable);
        xoff = -pPix->screen_x;
        yoff = -pPix->screen_y;
    }
    return {(FbBits *)pPix->devPrivate.ptr, (FbStride)(pPix->devKind / (int)sizeof(FbBits)),
            pPix->drawable.bitsPerPixel, xoff, yoff};
}

void fbFill(DrawablePtr pDrawable, GCPtr pGC, int x, int y, int width, int height)
{
    FbDrawableBits d = fbGetDrawableBits(pDrawable);
    FbGCPrivPtr pPriv = fbGetGCPrivate(pGC);
    for (int row = y; row < y + height; row++) {
        for (int col = x; col < x + width; col++) {
            int bit = (col + d.xoff) * d.bpp;
            FbBits *w = d.bits + (row + d.yoff) * d.stride + (bit >> 5);
            FbBits m = FbFullMask(d.bpp) << (bit & 31);
            *w = (*w & (pPriv->and_ | ~m)) ^ (pPriv->xor_ & m);
        }
    }
}
