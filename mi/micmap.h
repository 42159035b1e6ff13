// Visual set-up and the generic colormap operations of a screen with one
// hardware colormap.
#pragma once

#include "misc.h"
#include "privates.h"
#include "scrnintstr.h"

// Class masks of the visual requests: bit n for visual class n.
#define StaticGrayMask  (1 << StaticGray)
#define GrayScaleMask   (1 << GrayScale)
#define StaticColorMask (1 << StaticColor)
#define PseudoColorMask (1 << PseudoColor)
#define TrueColorMask   (1 << TrueColor)
#define DirectColorMask (1 << DirectColor)
#define ALL_VISUALS                                                                                \
    (StaticGrayMask | GrayScaleMask | StaticColorMask | PseudoColorMask | TrueColorMask |          \
     DirectColorMask)
#define LARGE_VISUALS (TrueColorMask | DirectColorMask)

// The screen private holding the installed colormap (null until the first
// installation).
extern DevPrivateKeyRec micmapScrPrivateKeyRec;
inline ColormapPtr miInstalledColormap(ScreenPtr pScreen)
{
    if (!dixPrivateKeyRegistered(&micmapScrPrivateKeyRec))
        return nullptr;
    return (ColormapPtr)dixLookupPrivate(&pScreen->devPrivates, &micmapScrPrivateKeyRec);
}

// ---- visual requests ----------------------------------------------------------------

Bool miSetVisualTypesAndMasks(int depth, int visuals, int bitsPerRGB, int preferredCVC,
                              Pixel redMask, Pixel greenMask, Pixel blueMask);
Bool miSetVisualTypes(int depth, int visuals, int bitsPerRGB, int preferredCVC);
Bool miSetPixmapDepths(void);
void miClearVisualTypes(void);
int miGetDefaultVisualMask(int depth);

// Builds the depth and visual arrays from the pending requests (consuming
// them) and picks the root depth (non-zero on entry: only that depth) and
// the default visual. sizes: bit b - 1 for b bits per pixel. The arrays
// belong to the caller (the screen once it holds them).
Bool miInitVisuals(VisualPtr *visualp, DepthPtr *depthp, int *nvisualp, int *ndepthp,
                   int *rootDepthp, VisualID *defaultVisp, unsigned long sizes, int bitsPerRGB,
                   int preferredVis);

// ---- colormap operations ---------------------------------------------------------------

Bool miCreateDefColormap(ScreenPtr pScreen);
Bool miInitializeColormap(ColormapPtr pmap);
void miResolveColor(unsigned short *pred, unsigned short *pgreen, unsigned short *pblue,
                    VisualPtr pVisual);
int miExpandDirectColors(ColormapPtr pmap, int ndef, xColorItem *indefs, xColorItem *outdefs);
void miInstallColormap(ColormapPtr pmap);
void miUninstallColormap(ColormapPtr pmap);
int miListInstalledColormaps(ScreenPtr pScreen, Colormap *pmaps);
