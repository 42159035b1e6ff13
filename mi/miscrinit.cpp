// Machine-independent screen set-up: the screen record's geometry, depths,
// visuals and generic operations, the screen pixmap made over the
// framebuffer, pixmap header rewriting, and the per-screen bias of
// zero-width lines.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "Xext/shmint.h"
#include "mi/mi.h"
#include "os.h"
#include "pixmapstr.h"
#include "scrnintstr.h"

DevPrivateKeyRec miZeroLineScreenKeyRec;

namespace {

// What the screen's devPrivate holds, kept in a screen private of its own:
// between miScreenInit and miCreateScreenResources the parameters must not
// be taken for a pixmap, nor framebuffer memory for either.
enum DevPrivateKind : uintptr_t {
    HoldsNothing,
    HoldsParms,
    HoldsPixmap,
    HoldsBits
};
DevPrivateKeyRec miScreenDevPrivateKindKeyRec;

DevPrivateKind devPrivateKind(ScreenPtr pScreen)
{
    if (!dixPrivateKeyRegistered(&miScreenDevPrivateKindKeyRec))
        return HoldsNothing;
    return (DevPrivateKind)(uintptr_t)dixGetPrivate(&pScreen->devPrivates,
                                                    &miScreenDevPrivateKindKeyRec);
}

void setDevPrivateKind(ScreenPtr pScreen, DevPrivateKind kind)
{
    if (dixPrivateKeyRegistered(&miScreenDevPrivateKindKeyRec))
        dixSetPrivate(&pScreen->devPrivates, &miScreenDevPrivateKindKeyRec, (void *)kind);
}

// The screen's block and wakeup handlers do nothing until a layer wraps
// them (typed no-ops: calling NoopDDA through another type is undefined).
void miNoopBlockHandler(ScreenPtr, struct timeval **, fd_set *) {}
void miNoopWakeupHandler(ScreenPtr, int, fd_set *) {}

// Millimetres of a length in pixels at a resolution, rounded to nearest.
// Computed wide, since -dpi takes any number, and kept within the field.
short Millimetres(int pixels, int dpi)
{
    if (dpi <= 0)
        return 0;
    long long mm = ((long long)pixels * 254 + (long long)dpi * 5) / ((long long)dpi * 10);
    return (short)std::clamp(mm, 0LL, (long long)SHRT_MAX);
}

}  // namespace

Bool miScreenInit(ScreenPtr pScreen, void *pbits, int xsize, int ysize, int dpix, int dpiy,
                  int width, int rootDepth, int numDepths, DepthPtr depths, VisualID rootVisual,
                  int numVisuals, VisualPtr visuals)
{
    pScreen->width = (short)xsize;
    pScreen->height = (short)ysize;
    pScreen->mmWidth = Millimetres(xsize, dpix);
    pScreen->mmHeight = Millimetres(ysize, dpiy);

    pScreen->numDepths = (short)numDepths;
    pScreen->rootDepth = (unsigned char)rootDepth;
    pScreen->allowedDepths = depths;
    pScreen->rootVisual = rootVisual;
    pScreen->minInstalledCmaps = 1;
    pScreen->maxInstalledCmaps = 1;
    pScreen->backingStoreSupport = NotUseful;
    pScreen->saveUnderSupport = NotUseful;

    pScreen->ModifyPixmapHeader = miModifyPixmapHeader;
    pScreen->CreateScreenResources = miCreateScreenResources;
    pScreen->GetScreenPixmap = miGetScreenPixmap;
    pScreen->SetScreenPixmap = miSetScreenPixmap;
    pScreen->numVisuals = (short)numVisuals;
    pScreen->visuals = visuals;

    if (width) {
        // MIT-SHM registers its pixmap functions here; the close function
        // set next replaces the wrap it made, on purpose.
        ShmRegisterFbFuncs(pScreen);
        pScreen->CloseScreen = miCloseScreen;
    }

    pScreen->SourceValidate = nullptr;
    pScreen->PostValidateTree = nullptr;
    pScreen->ClipNotify = nullptr;
    pScreen->RestackWindow = nullptr;
    pScreen->ReparentWindow = nullptr;
    pScreen->ValidateTree = miValidateTree;
    pScreen->WindowExposures = miWindowExposures;
    pScreen->SendGraphicsExpose = miSendGraphicsExpose;
    pScreen->ClearToBackground = miClearToBackground;
    pScreen->BlockHandler = miNoopBlockHandler;
    pScreen->WakeupHandler = miNoopWakeupHandler;
    pScreen->MarkWindow = miMarkWindow;
    pScreen->MarkOverlappedWindows = miMarkOverlappedWindows;
    pScreen->MoveWindow = miMoveWindow;
    pScreen->ResizeWindow = miSlideAndSizeWindow;
    pScreen->GetLayerWindow = miGetLayerWindow;
    pScreen->HandleExposures = miHandleValidateExposures;
    pScreen->ChangeBorderWidth = miChangeBorderWidth;
    pScreen->SetShape = miSetShape;
    pScreen->MarkUnrealizedWindow = miMarkUnrealizedWindow;

    miSetZeroLineBias(pScreen, MI_DEFAULT_ZERO_LINE_BIAS);

    return miScreenDevPrivateInit(pScreen, width, pbits);
}

Bool miScreenDevPrivateInit(ScreenPtr pScreen, int width, void *pbits)
{
    if (!dixRegisterPrivateKey(&miScreenDevPrivateKindKeyRec, PRIVATE_SCREEN, 0))
        return FALSE;
    auto *parms = static_cast<miScreenInitParmsPtr>(malloc(sizeof(miScreenInitParmsRec)));
    if (!parms)
        return FALSE;
    parms->pbits = pbits;
    parms->width = width;
    pScreen->devPrivate = parms;
    setDevPrivateKind(pScreen, HoldsParms);
    return TRUE;
}

Bool miCreateScreenResources(ScreenPtr pScreen)
{
    BUG_RETURN_VAL(devPrivateKind(pScreen) != HoldsParms, FALSE);
    auto *parms = static_cast<miScreenInitParmsPtr>(pScreen->devPrivate);
    void *value;
    DevPrivateKind kind;

    if (parms->width) {
        int depth = pScreen->rootDepth;
        PixmapPtr pPixmap = pScreen->CreatePixmap(pScreen, 0, 0, depth, 0);
        if (!pPixmap)
            return FALSE;
        if (!pScreen->ModifyPixmapHeader(pPixmap, pScreen->width, pScreen->height, depth,
                                         BitsPerPixel(depth), PixmapBytePad(parms->width, depth),
                                         parms->pbits)) {
            pScreen->DestroyPixmap(pPixmap);
            return FALSE;
        }
        value = pPixmap;
        kind = HoldsPixmap;
    } else {
        value = parms->pbits;
        kind = HoldsBits;
    }
    free(parms);
    pScreen->devPrivate = value;
    setDevPrivateKind(pScreen, kind);
    return TRUE;
}

Bool miModifyPixmapHeader(PixmapPtr pPixmap, int width, int height, int depth, int bitsPerPixel,
                          int devKind, void *pPixData)
{
    if (!pPixmap)
        return FALSE;

    if (width > 0 && height > 0 && depth > 0 && bitsPerPixel > 0 && devKind > 0 && pPixData) {
        pPixmap->drawable.depth = (unsigned char)depth;
        pPixmap->drawable.bitsPerPixel = (unsigned char)bitsPerPixel;
        pPixmap->drawable.id = 0;
        pPixmap->drawable.x = 0;
        pPixmap->drawable.y = 0;
        pPixmap->drawable.width = (unsigned short)width;
        pPixmap->drawable.height = (unsigned short)height;
        pPixmap->devKind = devKind;
        pPixmap->refcnt = 1;
        pPixmap->devPrivate.ptr = pPixData;
    } else {
        if (width > 0)
            pPixmap->drawable.width = (unsigned short)width;
        if (height > 0)
            pPixmap->drawable.height = (unsigned short)height;
        if (depth > 0)
            pPixmap->drawable.depth = (unsigned char)depth;
        if (bitsPerPixel > 0)
            pPixmap->drawable.bitsPerPixel = (unsigned char)bitsPerPixel;
        else if (bitsPerPixel < 0 && depth > 0 && depth <= 32)
            pPixmap->drawable.bitsPerPixel = (unsigned char)BitsPerPixel(depth);
        if (devKind > 0)
            pPixmap->devKind = devKind;
        else if (devKind < 0 && (width > 0 || depth > 0) && pPixmap->drawable.depth <= 32)
            pPixmap->devKind = PixmapBytePad(pPixmap->drawable.width, pPixmap->drawable.depth);
        if (pPixData)
            pPixmap->devPrivate.ptr = pPixData;
    }
    pPixmap->drawable.serialNumber = NextSerialNumber();
    return TRUE;
}

Bool miCloseScreen(ScreenPtr pScreen)
{
    if (devPrivateKind(pScreen) != HoldsPixmap || !pScreen->devPrivate)
        return TRUE;
    auto pPixmap = static_cast<PixmapPtr>(pScreen->devPrivate);
    pScreen->devPrivate = nullptr;
    setDevPrivateKind(pScreen, HoldsNothing);
    return pScreen->DestroyPixmap(pPixmap);
}

// Null while devPrivate still holds the set-up parameters or framebuffer
// memory: neither is a pixmap.
PixmapPtr miGetScreenPixmap(ScreenPtr pScreen)
{
    DevPrivateKind kind = devPrivateKind(pScreen);
    if (kind == HoldsParms || kind == HoldsBits)
        return nullptr;
    return static_cast<PixmapPtr>(pScreen->devPrivate);
}

void miSetScreenPixmap(PixmapPtr pPix)
{
    if (!pPix)
        return;
    pPix->drawable.pScreen->devPrivate = pPix;
    setDevPrivateKind(pPix->drawable.pScreen, HoldsPixmap);
}

void miFreeScreenDevPrivate(ScreenPtr pScreen)
{
    void *value = pScreen->devPrivate;
    if (value) {
        switch (devPrivateKind(pScreen)) {
        case HoldsParms:
            free(value);
            break;
        case HoldsPixmap:
            FreePixmap(static_cast<PixmapPtr>(value));
            break;
        case HoldsBits:
        case HoldsNothing:
            break;
        }
    }
    pScreen->devPrivate = nullptr;
    setDevPrivateKind(pScreen, HoldsNothing);
}

void miSetZeroLineBias(ScreenPtr pScreen, unsigned int bias)
{
    if (!dixRegisterPrivateKey(&miZeroLineScreenKeyRec, PRIVATE_SCREEN, 0))
        return;
    dixSetPrivate(&pScreen->devPrivates, &miZeroLineScreenKeyRec, (void *)(uintptr_t)bias);
}

unsigned int miGetZeroLineBias(ScreenPtr pScreen)
{
    if (!dixPrivateKeyRegistered(&miZeroLineScreenKeyRec))
        return 0;
    return (unsigned int)(uintptr_t)dixGetPrivate(&pScreen->devPrivates, &miZeroLineScreenKeyRec);
}
