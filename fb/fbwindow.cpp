// The renderer's window operations: each window draws into its window
// pixmap (the screen pixmap unless another layer sets one); tile and
// border pixmaps narrower than a unit are replicated when they are set.
#include "fb/fb.h"

PixmapPtr _fbGetWindowPixmap(WindowPtr pWin) { return fbGetWindowPixmap(pWin); }

void _fbSetWindowPixmap(WindowPtr pWin, PixmapPtr pPixmap)
{
    dixSetPrivate(&pWin->devPrivates, fbGetWinPrivateKey(pWin), pPixmap);
}

Bool fbCreateWindow(WindowPtr pWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    _fbSetWindowPixmap(pWin, fbGetScreenPixmap(pScreen));
    if (pWin->drawable.bitsPerPixel == 32 && pWin->drawable.depth <= 24)
        pWin->drawable.bitsPerPixel = fbGetScreenPrivate(pScreen)->win32bpp;
    return TRUE;
}

Bool fbDestroyWindow(WindowPtr) { return TRUE; }
Bool fbMapWindow(WindowPtr) { return TRUE; }
Bool fbUnmapWindow(WindowPtr) { return TRUE; }
Bool fbPositionWindow(WindowPtr, int, int) { return TRUE; }

namespace {

// A pixmap whose row is a power of two of at most one unit is tiled by
// replicating it across the unit.
void PrepareTile(PixmapPtr pPixmap)
{
    int w = pPixmap->drawable.width * pPixmap->drawable.bitsPerPixel;
    if (w > 0 && w <= FB_UNIT && !(w & (w - 1)))
        fbPadPixmap(pPixmap);
}

}  // namespace

Bool fbChangeWindowAttributes(WindowPtr pWin, unsigned long mask)
{
    if ((mask & CWBackPixmap) && pWin->backgroundState == BackgroundPixmap)
        PrepareTile(pWin->background.pixmap);
    if ((mask & CWBorderPixmap) && !pWin->borderIsPixel)
        PrepareTile(pWin->border.pixmap);
    return TRUE;
}
