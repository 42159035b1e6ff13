// The framebuffer renderer's interface: the packed pixel units, its screen
// and GC privates with their keys, and the screen, pixmap, window and
// colormap operations it installs.
//
// Every drawable the renderer draws is, or lies inside, a pixmap whose rows
// are 32-bit units (FbBits), the first pixel in the least significant bits.
// A window draws into its window pixmap (the screen pixmap unless another
// layer sets one), offset by the pixmap's screen_x and screen_y.
#pragma once

#include <cstdint>

#include "misc.h"
#include "pixmapstr.h"
#include "privates.h"
#include "scrnintstr.h"
#include "windowstr.h"

typedef uint32_t FbBits;  // the unit of every row
typedef uint32_t FbStip;  // the same, for one-bit-per-pixel data
typedef int FbStride;     // a row stride in units

#define FB_UNIT       32
#define FB_SHIFT      5
#define FB_MASK       (FB_UNIT - 1)
#define FbFullMask(n) ((n) == FB_UNIT ? (FbBits)~0u : (((FbBits)1 << (n)) - 1))

// Largest stride (bytes) and height of a pixmap the renderer makes.
#define FB_MAX_PIXMAP_STRIDE 131071
#define FB_MAX_PIXMAP_HEIGHT 32767

// The renderer's per-screen record, a sized screen private. It holds the
// keys of the renderer's screen-specific GC and window privates, which
// exist only on this screen's GCs and windows.
typedef struct {
    unsigned char win32bpp;             // bits per pixel of windows of a 32-bit format
    unsigned char pix32bpp;             // the same for pixmaps
    DevPrivateKeyRec gcPrivateKeyRec;   // FbGCPrivRec in every GC of the screen
    DevPrivateKeyRec winPrivateKeyRec;  // the window's pixmap, one pointer
} FbScreenPrivRec, *FbScreenPrivPtr;

// The renderer's GC private: the raster operation reduced to and/xor masks
// for the foreground and background, the pixels and plane mask replicated to
// 32 bits, and what the drawing code needs of the dash list and stipple.
typedef struct {
    FbBits and_, xor_;    // the reduced operation for the foreground (and, xor: C++ keywords)
    FbBits bgand, bgxor;  // the same for the background
    FbBits fg, bg, pm;
    unsigned int dashLength;
    unsigned char evenStipple;
    unsigned char bpp;  // the bits per pixel the fields were computed for
} FbGCPrivRec, *FbGCPrivPtr;

extern DevPrivateKeyRec fbScreenPrivateKeyRec;

inline DevPrivateKey fbGetScreenPrivateKey(void) { return &fbScreenPrivateKeyRec; }

inline FbScreenPrivPtr fbGetScreenPrivate(ScreenPtr pScreen)
{
    return (FbScreenPrivPtr)dixLookupPrivate(&pScreen->devPrivates, &fbScreenPrivateKeyRec);
}

inline DevPrivateKey fbGetGCPrivateKey(GCPtr pGC)
{
    return &fbGetScreenPrivate(pGC->pScreen)->gcPrivateKeyRec;
}

inline FbGCPrivPtr fbGetGCPrivate(GCPtr pGC)
{
    return (FbGCPrivPtr)dixLookupPrivate(&pGC->devPrivates, fbGetGCPrivateKey(pGC));
}

inline DevPrivateKey fbGetWinPrivateKey(WindowPtr pWin)
{
    return &fbGetScreenPrivate(pWin->drawable.pScreen)->winPrivateKeyRec;
}

// The pixmap the window draws into.
inline PixmapPtr fbGetWindowPixmap(WindowPtr pWin)
{
    return (PixmapPtr)dixLookupPrivate(&pWin->devPrivates, fbGetWinPrivateKey(pWin));
}

// The screen pixmap; null until the screen resources exist.
inline PixmapPtr fbGetScreenPixmap(ScreenPtr pScreen)
{
    return pScreen->GetScreenPixmap ? pScreen->GetScreenPixmap(pScreen) : nullptr;
}

// ---- screen set-up -----------------------------------------------------------------

Bool fbAllocatePrivates(ScreenPtr pScreen);
Bool fbSetupScreen(ScreenPtr pScreen, void *pbits, int xsize, int ysize, int dpix, int dpiy,
                   int width, int bpp);
Bool fbFinishScreenInit(ScreenPtr pScreen, void *pbits, int xsize, int ysize, int dpix, int dpiy,
                        int width, int bpp);
Bool fbScreenInit(ScreenPtr pScreen, void *pbits, int xsize, int ysize, int dpix, int dpiy,
                  int width, int bpp);
Bool fbCloseScreen(ScreenPtr pScreen);
void fbQueryBestSize(int c_class, unsigned short *width, unsigned short *height, ScreenPtr pScreen);
Bool fbRealizeFont(ScreenPtr pScreen, FontPtr pFont);
Bool fbUnrealizeFont(ScreenPtr pScreen, FontPtr pFont);

// ---- pixmaps -------------------------------------------------------------------------

PixmapPtr fbCreatePixmap(ScreenPtr pScreen, int width, int height, int depth, unsigned usage_hint);
PixmapPtr fbCreatePixmapBpp(ScreenPtr pScreen, int width, int height, int depth, int bpp,
                            unsigned usage_hint);
Bool fbDestroyPixmap(PixmapPtr pPixmap);
RegionPtr fbPixmapToRegion(PixmapPtr pPix);
// Replicates each row's first unit from its first width × bpp bits.
void fbPadPixmap(PixmapPtr pPixmap);

// ---- windows -------------------------------------------------------------------------

Bool fbCreateWindow(WindowPtr pWin);
Bool fbDestroyWindow(WindowPtr pWin);
Bool fbMapWindow(WindowPtr pWin);
Bool fbUnmapWindow(WindowPtr pWin);
Bool fbPositionWindow(WindowPtr pWin, int x, int y);
Bool fbChangeWindowAttributes(WindowPtr pWin, unsigned long mask);
PixmapPtr _fbGetWindowPixmap(WindowPtr pWin);
void _fbSetWindowPixmap(WindowPtr pWin, PixmapPtr pPixmap);

// ---- visuals and colormaps (the machine-independent versions) ------------------------

Bool fbInitVisuals(VisualPtr *visualp, DepthPtr *depthp, int *nvisualp, int *ndepthp,
                   int *rootDepthp, VisualID *defaultVisp, unsigned long sizes, int bitsPerRGB);
Bool fbSetVisualTypes(int depth, int visuals, int bitsPerRGB);
Bool fbSetVisualTypesAndMasks(int depth, int visuals, int bitsPerRGB, Pixel redMask,
                              Pixel greenMask, Pixel blueMask);
void fbClearVisualTypes(void);
Bool fbCreateDefColormap(ScreenPtr pScreen);
Bool fbInitializeColormap(ColormapPtr pmap);
void fbInstallColormap(ColormapPtr pmap);
void fbUninstallColormap(ColormapPtr pmap);
int fbListInstalledColormaps(ScreenPtr pScreen, Colormap *pmaps);
void fbResolveColor(unsigned short *pred, unsigned short *pgreen, unsigned short *pblue,
                    VisualPtr pVisual);
int fbExpandDirectColors(ColormapPtr pmap, int ndef, xColorItem *indefs, xColorItem *outdefs);
