// Screen set-up of the virtual screens: framebuffer, visuals by depth, the
// renderer, the single installed colormap mirrored into the XWD image, the
// screen saver and pointer-screen hooks, and the CloseScreen wrapper.
#include "mipointer.h"
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
#include "randrstr.h"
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

// Fills the framebuffer's pixel lines with the screen's black pixel.
void fillBlack(tarnScreenInfoPtr pvfb, Pixel black)
{
    size_t bytes = size_t(pvfb->paddedBytesWidth) * size_t(pvfb->height);
    switch (pvfb->bitsPerPixel) {
    case 1:
        memset(pvfb->pfbMemory, (black & 1) ? 0xff : 0, bytes);
        break;
    case 8:
        memset(pvfb->pfbMemory, (int)(black & 0xff), bytes);
        break;
    case 16: {
        auto *p = reinterpret_cast<uint16_t *>(pvfb->pfbMemory);
        std::fill(p, p + bytes / 2, (uint16_t)black);
        break;
    }
    default: {
        auto *p = reinterpret_cast<uint32_t *>(pvfb->pfbMemory);
        std::fill(p, p + bytes / 4, (uint32_t)black);
        break;
    }
    }
}

Bool tarnCloseScreen(ScreenPtr pScreen)
{
    pScreen->CloseScreen = recordOf(pScreen)->closeScreen;
    // A screen closed while its power is down gets its pixels back first.
    tarnSetScreenPower(pScreen, TRUE);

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

Bool tarnSetScreenPower(ScreenPtr pScreen, Bool on)
{
    tarnScreenInfoPtr pvfb = recordOf(pScreen);
    PixmapPtr pPixmap = pScreen->GetScreenPixmap ? pScreen->GetScreenPixmap(pScreen) : nullptr;
    if (!pPixmap || !pvfb->pfbMemory || (on ? !pvfb->pDarkPixels : pvfb->pDarkPixels != nullptr))
        return TRUE;
    size_t bytes = size_t(pvfb->paddedBytesWidth) * size_t(pvfb->height);
    if (on) {
        memcpy(pvfb->pfbMemory, pvfb->pDarkPixels, bytes);
        pPixmap->devPrivate.ptr = pvfb->pfbMemory;
        free(pvfb->pDarkPixels);
        pvfb->pDarkPixels = nullptr;
        return TRUE;
    }
    auto *copy = static_cast<char *>(malloc(bytes));
    if (!copy)
        return FALSE;
    memcpy(copy, pvfb->pfbMemory, bytes);
    pvfb->pDarkPixels = copy;
    pPixmap->devPrivate.ptr = copy;
    fillBlack(pvfb, pScreen->blackPixel);
    return TRUE;
}

Bool tarnCursorOffScreen(ScreenPtr *, int *, int *) { return FALSE; }

void tarnCrossScreen(ScreenPtr, Bool) {}

Bool tarnRRGetInfo(ScreenPtr, Rotation *) { return TRUE; }

// Accepts any configuration; nothing but what the server reports changes.
// The CRTC's pending transform becomes its current one, so that clients
// read back what they set.
Bool tarnRRCrtcSet(ScreenPtr, RRCrtcPtr crtc, RRModePtr mode, int x, int y, Rotation rotation,
                   int numOutput, RROutputPtr *outputs)
{
    return RRCrtcNotify(crtc, mode, x, y, rotation, RRCrtcGetTransform(crtc), numOutput, outputs);
}

// The screen and its root window take the new size; the framebuffer keeps
// the size of creation (the size range never allows more), so a smaller
// screen is the upper-left part of the image.
Bool tarnRRScreenSetSize(ScreenPtr pScreen, CARD16 width, CARD16 height, CARD32 mmWidth,
                         CARD32 mmHeight)
{
    SetRootClip(pScreen, FALSE);
    pScreen->width = width;
    pScreen->height = height;
    pScreen->mmWidth = (short)mmWidth;
    pScreen->mmHeight = (short)mmHeight;
    SetRootClip(pScreen, TRUE);
    RRScreenSizeNotify(pScreen);
    RRTellChanged(pScreen);
    return TRUE;
}

Bool tarnRROutputValidateMode(ScreenPtr pScreen, RROutputPtr, RRModePtr mode)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    return pScrPriv->minWidth <= mode->mode.width && mode->mode.width <= pScrPriv->maxWidth &&
           pScrPriv->minHeight <= mode->mode.height && mode->mode.height <= pScrPriv->maxHeight;
}

namespace {

constexpr int kGammaSize = 256;

// The screen's one display configuration: a mode of the screen's size on
// one CRTC driving the output "screen". The CRTC has linear gamma ramps
// and takes client transforms, which only change what is reported.
Bool tarnRandRInit(ScreenPtr pScreen)
{
    if (!RRScreenInit(pScreen))
        return FALSE;
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    pScrPriv->rrGetInfo = tarnRRGetInfo;
    pScrPriv->rrCrtcSet = tarnRRCrtcSet;
    pScrPriv->rrScreenSetSize = tarnRRScreenSetSize;
    pScrPriv->rrOutputValidateMode = tarnRROutputValidateMode;
    RRScreenSetSizeRange(pScreen, 1, 1, pScreen->width, pScreen->height);

    char name[64];
    snprintf(name, sizeof(name), "%dx%d", pScreen->width, pScreen->height);
    xRRModeInfo modeInfo{};
    modeInfo.width = pScreen->width;
    modeInfo.height = pScreen->height;
    modeInfo.nameLength = (CARD16)strlen(name);
    RRModePtr mode = RRModeGet(&modeInfo, name);
    if (!mode)
        return FALSE;
    RRCrtcPtr crtc = RRCrtcCreate(pScreen, nullptr);
    if (!crtc) {
        RRModeDestroy(mode);
        return FALSE;
    }
    RRCrtcSetTransformSupport(crtc, TRUE);
    if (!RRCrtcGammaSetSize(crtc, kGammaSize)) {
        RRModeDestroy(mode);
        return FALSE;
    }
    for (int i = 0; i < kGammaSize; i++)
        crtc->gammaRed[i] = crtc->gammaGreen[i] = crtc->gammaBlue[i] = (CARD16)(i << 8 | i);
    RROutputPtr output = RROutputCreate(pScreen, "screen", 6, nullptr);
    if (!output) {
        RRModeDestroy(mode);
        return FALSE;
    }
    if (!RROutputSetClones(output, nullptr, 0) || !RROutputSetModes(output, &mode, 1, 0))
        return FALSE;
    if (!RROutputSetCrtcs(output, &crtc, 1) || !RROutputSetConnection(output, RR_Connected))
        return FALSE;
    return RRCrtcNotify(crtc, mode, 0, 0, RR_Rotate_0, nullptr, 1, &output);
}

}  // namespace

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
    if (!tarnRandRInit(pScreen))
        return FALSE;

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
