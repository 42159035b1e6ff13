// How the framebuffer renderer attaches itself to a screen: its privates,
// the screen operations it fills, the visuals and the machine-independent
// screen set-up it finishes with, its close function, the best-size answer,
// and the colormap and visual operations it takes from the
// machine-independent layer.
#include <cstdlib>

#include "dixstruct.h"
#include "fb/fb.h"
#include "fb/fb24_32.h"
#include "fb/fbpict.h"
#include "mi/mi.h"
#include "mi/micmap.h"
#include "resource.h"

DevPrivateKeyRec fbScreenPrivateKeyRec;

Bool fbAllocatePrivates(ScreenPtr pScreen)
{
    if (!dixRegisterPrivateKey(&fbScreenPrivateKeyRec, PRIVATE_SCREEN, sizeof(FbScreenPrivRec)))
        return FALSE;
    FbScreenPrivPtr priv = fbGetScreenPrivate(pScreen);
    if (!dixRegisterScreenSpecificPrivateKey(pScreen, &priv->gcPrivateKeyRec, PRIVATE_GC,
                                             sizeof(FbGCPrivRec)))
        return FALSE;
    // The screen's private area may have moved while the GC key was
    // registered; look the record up again.
    priv = fbGetScreenPrivate(pScreen);
    return dixRegisterScreenSpecificPrivateKey(pScreen, &priv->winPrivateKeyRec, PRIVATE_WINDOW, 0);
}

Bool fbSetupScreen(ScreenPtr pScreen, void *, int, int, int, int, int, int)
{
    if (!fbAllocatePrivates(pScreen))
        return FALSE;
    pScreen->defColormap = FakeClientID(0);
    pScreen->whitePixel = pScreen->blackPixel = 0;

    pScreen->QueryBestSize = fbQueryBestSize;
    pScreen->GetImage = fbGetImage;
    pScreen->GetSpans = fbGetSpans;
    pScreen->CreateWindow = fbCreateWindow;
    pScreen->DestroyWindow = fbDestroyWindow;
    pScreen->PositionWindow = fbPositionWindow;
    pScreen->ChangeWindowAttributes = fbChangeWindowAttributes;
    pScreen->RealizeWindow = fbMapWindow;
    pScreen->UnrealizeWindow = fbUnmapWindow;
    pScreen->CopyWindow = fbCopyWindow;
    pScreen->CreatePixmap = fbCreatePixmap;
    pScreen->DestroyPixmap = fbDestroyPixmap;
    pScreen->RealizeFont = fbRealizeFont;
    pScreen->UnrealizeFont = fbUnrealizeFont;
    pScreen->CreateGC = fbCreateGC;
    pScreen->CreateColormap = fbInitializeColormap;
    pScreen->DestroyColormap = [](ColormapPtr) {};
    pScreen->InstallColormap = fbInstallColormap;
    pScreen->UninstallColormap = fbUninstallColormap;
    pScreen->ListInstalledColormaps = fbListInstalledColormaps;
    pScreen->StoreColors = [](ColormapPtr, int, xColorItem *) {};
    pScreen->ResolveColor = fbResolveColor;
    pScreen->BitmapToRegion = fbPixmapToRegion;
    pScreen->GetWindowPixmap = _fbGetWindowPixmap;
    pScreen->SetWindowPixmap = _fbSetWindowPixmap;
    return TRUE;
}

Bool fbFinishScreenInit(ScreenPtr pScreen, void *pbits, int xsize, int ysize, int dpix, int dpiy,
                        int width, int bpp)
{
    // Windows and pixmaps of a 32-bit format keep 32 bits per pixel unless
    // the framebuffer itself is laid out otherwise.
    FbScreenPrivPtr priv = fbGetScreenPrivate(pScreen);
    priv->win32bpp = priv->pix32bpp = 32;

    VisualPtr visuals = nullptr;
    DepthPtr depths = nullptr;
    int nvisuals = 0, ndepths = 0, rootdepth = 0;
    VisualID defaultVisual = 0;
    if (bpp < 1 || bpp > 32)
        return FALSE;
    if (!fbInitVisuals(&visuals, &depths, &nvisuals, &ndepths, &rootdepth, &defaultVisual,
                       1ul << (bpp - 1), 8))
        return FALSE;
    if (!miScreenInit(pScreen, pbits, xsize, ysize, dpix, dpiy, width, rootdepth, ndepths, depths,
                      defaultVisual, nvisuals, visuals)) {
        for (int d = 0; d < ndepths; d++)
            free(depths[d].vids);
        free(depths);
        free(visuals);
        pScreen->allowedDepths = nullptr;
        pScreen->numDepths = 0;
        pScreen->visuals = nullptr;
        pScreen->numVisuals = 0;
        return FALSE;
    }
    pScreen->CloseScreen = fbCloseScreen;
    // A framebuffer of packed 24-bit pixels under 32-bit pixmaps: the screen
    // pixmap and the windows in it are packed, and the conversions meet them.
    if (bpp == 24) {
        priv = fbGetScreenPrivate(pScreen);
        priv->win32bpp = 24;
        pScreen->CreateScreenResources = fb24_32CreateScreenResources;
        pScreen->ModifyPixmapHeader = fb24_32ModifyPixmapHeader;
    }
    return TRUE;
}

Bool fbScreenInit(ScreenPtr pScreen, void *pbits, int xsize, int ysize, int dpix, int dpiy,
                  int width, int bpp)
{
    return fbSetupScreen(pScreen, pbits, xsize, ysize, dpix, dpiy, width, bpp) &&
           fbFinishScreenInit(pScreen, pbits, xsize, ysize, dpix, dpiy, width, bpp);
}

// Ends the close chain; the glyph cache goes with any screen.
Bool fbCloseScreen(ScreenPtr pScreen)
{
    fbDestroyGlyphCache();
    for (int d = 0; d < pScreen->numDepths; d++)
        free(pScreen->allowedDepths[d].vids);
    free(pScreen->allowedDepths);
    free(pScreen->visuals);
    pScreen->allowedDepths = nullptr;
    pScreen->numDepths = 0;
    pScreen->visuals = nullptr;
    pScreen->numVisuals = 0;
    miFreeScreenDevPrivate(pScreen);
    return TRUE;
}

void fbQueryBestSize(int c_class, unsigned short *width, unsigned short *height, ScreenPtr pScreen)
{
    switch (c_class) {
    case CursorShape:
        if (*width > pScreen->width)
            *width = (unsigned short)pScreen->width;
        if (*height > pScreen->height)
            *height = (unsigned short)pScreen->height;
        break;
    case TileShape:
    case StippleShape: {
        unsigned w = *width;
        if ((w & (w - 1)) && w < FB_UNIT) {
            unsigned p = 1;
            while (p < w)
                p <<= 1;
            *width = (unsigned short)p;
        }
        break;
    }
    default:
        break;
    }
}

Bool fbRealizeFont(ScreenPtr, FontPtr) { return TRUE; }
Bool fbUnrealizeFont(ScreenPtr, FontPtr) { return TRUE; }

// ---- visuals and colormaps ----------------------------------------------------------

Bool fbInitVisuals(VisualPtr *visualp, DepthPtr *depthp, int *nvisualp, int *ndepthp,
                   int *rootDepthp, VisualID *defaultVisp, unsigned long sizes, int bitsPerRGB)
{
    return miInitVisuals(visualp, depthp, nvisualp, ndepthp, rootDepthp, defaultVisp, sizes,
                         bitsPerRGB, -1);
}

Bool fbSetVisualTypes(int depth, int visuals, int bitsPerRGB)
{
    return miSetVisualTypes(depth, visuals, bitsPerRGB, -1);
}

Bool fbSetVisualTypesAndMasks(int depth, int visuals, int bitsPerRGB, Pixel redMask,
                              Pixel greenMask, Pixel blueMask)
{
    return miSetVisualTypesAndMasks(depth, visuals, bitsPerRGB, -1, redMask, greenMask, blueMask);
}

void fbClearVisualTypes(void) { miClearVisualTypes(); }
Bool fbCreateDefColormap(ScreenPtr pScreen) { return miCreateDefColormap(pScreen); }
Bool fbInitializeColormap(ColormapPtr pmap) { return miInitializeColormap(pmap); }
void fbInstallColormap(ColormapPtr pmap) { miInstallColormap(pmap); }
void fbUninstallColormap(ColormapPtr pmap) { miUninstallColormap(pmap); }

int fbListInstalledColormaps(ScreenPtr pScreen, Colormap *pmaps)
{
    return miListInstalledColormaps(pScreen, pmaps);
}

void fbResolveColor(unsigned short *pred, unsigned short *pgreen, unsigned short *pblue,
                    VisualPtr pVisual)
{
    miResolveColor(pred, pgreen, pblue, pVisual);
}

int fbExpandDirectColors(ColormapPtr pmap, int ndef, xColorItem *indefs, xColorItem *outdefs)
{
    return miExpandDirectColors(pmap, ndef, indefs, outdefs);
}
