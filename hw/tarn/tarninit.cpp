// The virtual-screen device layer's entry points: pixmap formats and
// screens (InitOutput), the virtual input (InitInput), termination and
// abort, DPMS answers, its command-line hook and OS hooks.
//
// Screens are records without a framebuffer yet: one default screen of
// 1280x1024 at depth 8. The framebuffers (memory, shared memory, files),
// the screen options and the virtual devices come with the renderer.
#include <cstdarg>

#include "dixstruct.h"
#include "extinit.h"
#include "input.h"
#include "os.h"
#include "scrnintstr.h"

namespace {

constexpr int defaultWidth = 1280;
constexpr int defaultHeight = 1024;
constexpr int defaultDepth = 8;
constexpr int defaultDpi = 100;

// Bits per pixel that a pixmap of a depth is stored in.
constexpr int BitsPerPixelOfDepth(int depth)
{
    if (depth == 1)
        return 1;
    if (depth <= 8)
        return 8;
    if (depth <= 16)
        return 16;
    return 32;
}

Bool tarnSaveScreen(ScreenPtr, int) { return TRUE; }

Bool tarnCloseScreen(ScreenPtr) { return TRUE; }

void tarnBlockHandler(ScreenPtr, struct timeval **, fd_set *) {}
void tarnWakeupHandler(ScreenPtr, int, fd_set *) {}

Bool tarnScreenInit(ScreenPtr pScreen, int, char **)
{
    pScreen->width = defaultWidth;
    pScreen->height = defaultHeight;
    pScreen->mmWidth = (short)((defaultWidth * 254 + defaultDpi * 5) / (defaultDpi * 10));
    pScreen->mmHeight = (short)((defaultHeight * 254 + defaultDpi * 5) / (defaultDpi * 10));
    pScreen->rootDepth = defaultDepth;
    pScreen->blackPixel = 0;
    pScreen->whitePixel = 1;
    pScreen->minInstalledCmaps = pScreen->maxInstalledCmaps = 1;
    pScreen->SaveScreen = tarnSaveScreen;
    pScreen->CloseScreen = tarnCloseScreen;
    pScreen->BlockHandler = tarnBlockHandler;
    pScreen->WakeupHandler = tarnWakeupHandler;
    return TRUE;
}

}  // namespace

void InitOutput(ScreenInfo *pScreenInfo, int argc, char **argv)
{
    // Pixmap depths: every screen's depth and, with RENDER, the depths its
    // picture formats need.
    bool depths[33] = {};
    depths[defaultDepth] = true;
    if (!noRenderExtension)
        for (int d : {1, 4, 8, 16, 24, 32})
            depths[d] = true;

    pScreenInfo->imageByteOrder = LSBFirst;
    pScreenInfo->bitmapScanlineUnit = 32;
    pScreenInfo->bitmapScanlinePad = 32;
    pScreenInfo->bitmapBitOrder = LSBFirst;
    pScreenInfo->numPixmapFormats = 0;
    for (int d = 1; d <= 32; d++) {
        if (!depths[d])
            continue;
        if (pScreenInfo->numPixmapFormats >= MAXFORMATS)
            FatalError("MAXFORMATS is too small for this server\n");
        PixmapFormatRec &f = pScreenInfo->formats[pScreenInfo->numPixmapFormats++];
        f.depth = (unsigned char)d;
        f.bitsPerPixel = (unsigned char)BitsPerPixelOfDepth(d);
        f.scanlinePad = 32;
    }

    constexpr int numScreens = 1;
    for (int i = 0; i < numScreens; i++)
        if (AddScreen(tarnScreenInit, argc, argv) == -1)
            FatalError("Couldn't add screen %d", i);
}

void InitInput(int, char **)
{
    mieqInit();
}

void CloseInput(void) { mieqFini(); }

void ProcessInputEvents(void) { mieqProcessInputEvents(); }

// No framebuffer is allocated yet, so termination and abort have nothing
// to release.
void ddxGiveUp(ExitCode) {}

void AbortDDX(ExitCode) {}

Bool DPMSSupported(void) { return FALSE; }

int DPMSSet(ClientPtr, int) { return Success; }

// No device-layer option is taken yet.
int ddxProcessArgument(int, char *[], int) { return 0; }

void ddxUseMsg(void) {}

void OsVendorInit(void) {}

void OsVendorFatalError(const char *, va_list) {}
