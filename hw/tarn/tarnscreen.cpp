// Screen set-up of the virtual screens: framebuffer, visuals by depth, the
// renderer, the single installed colormap mirrored into the XWD image, the
// screen saver and pointer-screen hooks, and the CloseScreen wrapper.
#include "mipointer.h"
#include <cstdlib>

#include "colormapst.h"
#include "dix.h"
#include "dixaccess.h"
#include "fb/fb.h"
#include "fb/fbpict.h"
#include "miext/damage/damage.h"
#include "mi/micmap.h"
#include "mi/mi.h"
#include "opaque.h"
#include "os.h"
#include "resource.h"
#include "scrnintstr.h"
#include "tarn.h"
#include "window.h"
#include "windowstr.h"

namespace {

// The screen's installed colormap (one pointer in the screen private).
DevPrivateKeyRec cmapScrPrivateKeyRec;

ColormapPtr installedColormap(ScreenPtr pScreen)
{
    return static_cast<ColormapPtr>(dixGetPrivate(&pScreen->devPrivates, &cmapScrPrivateKeyRec));
}

void setInstalledColormap(ScreenPtr pScreen, ColormapPtr pmap)
{
    dixSetPrivate(&pScreen->devPrivates, &cmapScrPrivateKeyRec, pmap);
}

tarnScreenInfoPtr recordOf(ScreenPtr pScreen) { return &tarnScreens[pScreen->myNum]; }

// Visuals the screen offers at its depth; false for a depth it cannot have.
struct DepthVisuals {
    int depth;
    int classes;  // bit mask by visual class
    int bitsPerRGB;
    int preferred;
    Pixel red, green, blue;
};
constexpr int allClasses = (1 << StaticGray) | (1 << GrayScale) | (1 << StaticColor) |
                           (1 << PseudoColor) | (1 << TrueColor) | (1 << DirectColor);
constexpr int trueAndDirect = (1 << TrueColor) | (1 << DirectColor);
constexpr DepthVisuals depthVisuals[] = {
    {8, allClasses, 8, PseudoColor, 0, 0, 0},
    {15, trueAndDirect, 8, TrueColor, 0x7c00, 0x3e0, 0x1f},
    {16, trueAndDirect, 8, TrueColor, 0xf800, 0x7e0, 0x1f},
    {24, trueAndDirect, 8, TrueColor, 0xff0000, 0xff00, 0xff},
    {30, trueAndDirect, 10, TrueColor, 0x3ff00000, 0xffc00, 0x3ff},
};

const DepthVisuals *visualsForDepth(int depth)
{
    for (const DepthVisuals &v : depthVisuals)
        if (v.depth == depth)
            return &v;
    return nullptr;
}

// Mirrors a newly installed colormap into the image: its visual in the
// header and every entry's colour through the StoreColors slot, so that
// layers wrapping it see the colours too.
void writeColormapToImage(ColormapPtr pmap)
{
    ScreenPtr pScreen = pmap->pScreen;
    tarnWriteXWDVisual(recordOf(pScreen), *pmap->pVisual);

    int entries = pmap->pVisual->ColormapEntries;
    auto *pixels = static_cast<Pixel *>(calloc(size_t(entries), sizeof(Pixel)));
    auto *colors = static_cast<xrgb *>(calloc(size_t(entries), sizeof(xrgb)));
    auto *items = static_cast<xColorItem *>(calloc(size_t(entries), sizeof(xColorItem)));
    if (pixels && colors && items) {
        for (int i = 0; i < entries; i++)
            pixels[i] = Pixel(i);
        QueryColors(pmap, entries, pixels, colors, serverClient);
        for (int i = 0; i < entries; i++) {
            items[i].pixel = CARD32(i % 256);
            items[i].red = colors[i].red;
            items[i].green = colors[i].green;
            items[i].blue = colors[i].blue;
            items[i].flags = DoRed | DoGreen | DoBlue;
        }
        pScreen->StoreColors(pmap, entries, items);
    }
    free(pixels);
    free(colors);
    free(items);
}

void tarnInstallColormap(ColormapPtr pmap)
{
    ScreenPtr pScreen = pmap->pScreen;
    ColormapPtr old = installedColormap(pScreen);
    if (pmap == old)
        return;
    if (old)
        WalkTree(pScreen, TellLostMap, &old->mid);
    setInstalledColormap(pScreen, pmap);
    WalkTree(pScreen, TellGainedMap, &pmap->mid);
    writeColormapToImage(pmap);
}

void tarnUninstallColormap(ColormapPtr pmap)
{
    ScreenPtr pScreen = pmap->pScreen;
    if (pmap != installedColormap(pScreen) || pmap->mid == pScreen->defColormap)
        return;
    void *defMap = nullptr;
    if (dixLookupResourceByType(&defMap, pScreen->defColormap, RT_COLORMAP, serverClient,
                                ACCESS_INSTALL) == Success)
        pScreen->InstallColormap(static_cast<ColormapPtr>(defMap));
}

int tarnListInstalledColormaps(ScreenPtr pScreen, Colormap *pmaps)
{
    ColormapPtr pmap = installedColormap(pScreen);
    if (!pmap)
        return 0;
    pmaps[0] = pmap->mid;
    return 1;
}

void tarnStoreColors(ColormapPtr pmap, int ndef, xColorItem *pdefs)
{
    ScreenPtr pScreen = pmap->pScreen;
    if (pmap != installedColormap(pScreen))
        return;
    int c = pmap->pVisual->c_class;
    if (c == TrueColor || c == DirectColor)
        return;
    tarnScreenInfoPtr pvfb = recordOf(pScreen);
    for (int i = 0; i < ndef; i++)
        tarnWriteXWDColor(pvfb, pdefs[i]);
}

Bool tarnSaveScreen(ScreenPtr, int) { return TRUE; }

Bool tarnCloseScreen(ScreenPtr pScreen)
{
    pScreen->CloseScreen = recordOf(pScreen)->closeScreen;

    // Colormaps go with the generation; every screen forgets its installed one.
    for (int i = 0; i < screenInfo.numScreens; i++)
        if (screenInfo.screens[i])
            setInstalledColormap(screenInfo.screens[i], nullptr);

    // Only a screen pixmap is destroyed here; set-up parameters that no
    // CreateScreenResources turned into one are the renderer's to free.
    PixmapPtr pPixmap = pScreen->GetScreenPixmap ? pScreen->GetScreenPixmap(pScreen) : nullptr;
    if (pPixmap) {
        pScreen->DestroyPixmap(pPixmap);
        pScreen->devPrivate = nullptr;
    }
    return pScreen->CloseScreen(pScreen);
}

}  // namespace

Bool tarnCursorOffScreen(ScreenPtr *, int *, int *) { return FALSE; }

void tarnCrossScreen(ScreenPtr, Bool) {}

static miPointerScreenFuncRec tarnPointerCursorFuncs = {tarnCursorOffScreen, tarnCrossScreen,
                                                        miPointerWarpCursor};

Bool tarnScreenInit(ScreenPtr pScreen, int, char **)
{
    int screen = pScreen->myNum;
    tarnScreenInfoPtr pvfb = &tarnScreens[screen];

    if (!dixRegisterPrivateKey(&cmapScrPrivateKeyRec, PRIVATE_SCREEN, 0))
        return FALSE;

    // Refuse what cannot become a screen before any storage is made: a
    // depth without visuals, or a size the protocol cannot carry.
    const DepthVisuals *visuals = visualsForDepth(pvfb->depth);
    if (!visuals)
        return FALSE;
    if (pvfb->width < 1 || pvfb->width > 32767 || pvfb->height < 1 || pvfb->height > 32767) {
        ErrorF("Invalid size %dx%d for screen %d\n", pvfb->width, pvfb->height, screen);
        return FALSE;
    }

    int dpi = monitorResolution ? monitorResolution : 100;
    tarnSetLineGeometry(pvfb);

    if (!pvfb->pfbMemory) {
        if (!tarnCreateFramebuffer(pvfb, screen))
            return FALSE;
    } else if (fbmemtype == MMAPPED_FILE_FB) {
        if (!RegisterBlockAndWakeupHandlers(tarnBlockHandler, tarnWakeupHandler, nullptr))
            return FALSE;
    }

    miSetVisualTypesAndMasks(visuals->depth, visuals->classes, visuals->bitsPerRGB,
                             visuals->preferred, visuals->red, visuals->green, visuals->blue);
    miSetPixmapDepths();

    if (!fbScreenInit(pScreen, pvfb->pfbMemory, pvfb->width, pvfb->height, dpi, dpi,
                      pvfb->paddedWidth, pvfb->bitsPerPixel))
        return FALSE;
    // Without picture support the screen simply has no RENDER record.
    if (Render)
        fbPictureInit(pScreen, nullptr, 0);

    pScreen->InstallColormap = tarnInstallColormap;
    pScreen->UninstallColormap = tarnUninstallColormap;
    pScreen->ListInstalledColormaps = tarnListInstalledColormaps;
    pScreen->SaveScreen = tarnSaveScreen;
    pScreen->StoreColors = tarnStoreColors;

    // The damage layer, which the software cursor will stand on, wraps the
    // operations installed so far; like the cursor's set-up, a failure here
    // leaves the screen without it.
    DamageSetup(pScreen);

    miDCInitialize(pScreen, &tarnPointerCursorFuncs);

    tarnWriteXWDFileHeader(pvfb, screen);

    pScreen->blackPixel = pvfb->blackPixel;
    pScreen->whitePixel = pvfb->whitePixel;

    Bool ret = fbCreateDefColormap(pScreen);

    miSetZeroLineBias(pScreen, pvfb->lineBias);

    pvfb->closeScreen = pScreen->CloseScreen;
    pScreen->CloseScreen = tarnCloseScreen;
    return ret;
}
