// The software cursor's drawing layer: turns a cursor into two depth-1
// pixmaps (or, for an ARGB cursor, an a8r8g8b8 picture) once per screen,
// saves the screen area under the cursor into a per-device pixmap, draws
// the cursor through two GCs with push-pixels (or composites the picture
// over the root), and copies the saved pixels back.
#include <cstdlib>

#include "cursorstr.h"
#include "gc.h"
#include "gcstruct.h"
#include "misprite.h"
#include "pixmapstr.h"
#include "privates.h"
#include "render/picturestr.h"
#include "scrnintstr.h"
#include "windowstr.h"

namespace {

// One screen's cached drawable form of one cursor; from miDCInitialize to
// the screen's close.
struct miDCScreenRec {
    CloseScreenProcPtr CloseScreen;
    PixmapPtr sourceBits;  // source AND mask
    PixmapPtr maskBits;    // mask AND NOT source
    PicturePtr pPicture;   // ARGB form
    CursorPtr pCursor;
};
using miDCScreenPtr = miDCScreenRec *;

// Per device and screen, for sprite owners only.
struct miDCBufferRec {
    GCPtr pSourceGC, pMaskGC;
    GCPtr pSaveGC, pRestoreGC;
    PixmapPtr pSave;
    PicturePtr pRootPicture;  // on the root window, which frees it
};
using miDCBufferPtr = miDCBufferRec *;

DevPrivateKeyRec miDCScreenKeyRec;
DevScreenPrivateKeyRec miDCDeviceKeyRec;

miDCScreenPtr DCScreen(ScreenPtr s)
{
    return static_cast<miDCScreenPtr>(dixLookupPrivate(&s->devPrivates, &miDCScreenKeyRec));
}

miDCBufferPtr Buffer(DeviceIntPtr dev, ScreenPtr s)
{
    if (!DevHasCursor(dev)) {
        DeviceIntPtr master = GetMaster(dev, PICK_MASTER_PTR);
        if (master)
            dev = master;
    }
    return static_cast<miDCBufferPtr>(
        dixLookupScreenPrivate(&dev->devPrivates, &miDCDeviceKeyRec, s));
}

void SwitchScreenCursor(ScreenPtr pScreen, CursorPtr pCursor, PixmapPtr sourceBits,
                        PixmapPtr maskBits, PicturePtr pPicture)
{
    miDCScreenPtr p = DCScreen(pScreen);
    if (p->sourceBits)
        pScreen->DestroyPixmap(p->sourceBits);
    if (p->maskBits)
        pScreen->DestroyPixmap(p->maskBits);
    if (p->pPicture)
        FreePicture(p->pPicture, 0);
    p->sourceBits = sourceBits;
    p->maskBits = maskBits;
    p->pPicture = pPicture;
    p->pCursor = pCursor;
}

Bool miDCCloseScreen(ScreenPtr pScreen)
{
    miDCScreenPtr p = DCScreen(pScreen);
    pScreen->CloseScreen = p->CloseScreen;
    SwitchScreenCursor(pScreen, nullptr, nullptr, nullptr, nullptr);
    free(p);
    dixSetPrivate(&pScreen->devPrivates, &miDCScreenKeyRec, nullptr);
    return pScreen->CloseScreen(pScreen);
}

// The a8r8g8b8 picture of an ARGB cursor.
Bool miDCRealizeARGB(ScreenPtr pScreen, CursorPtr pCursor)
{
    CursorBitsPtr bits = pCursor->bits;
    PictFormatPtr pFormat = PictureMatchFormat(pScreen, 32, PICT_a8r8g8b8);
    if (!pFormat)
        return FALSE;
    PixmapPtr pPixmap =
        pScreen->CreatePixmap(pScreen, bits->width, bits->height, 32, CREATE_PIXMAP_USAGE_SCRATCH);
    if (!pPixmap)
        return FALSE;
    GCPtr pGC = GetScratchGC(32, pScreen);
    if (!pGC) {
        pScreen->DestroyPixmap(pPixmap);
        return FALSE;
    }
    ValidateGC(&pPixmap->drawable, pGC);
    pGC->ops->PutImage(&pPixmap->drawable, pGC, 32, 0, 0, bits->width, bits->height, 0, ZPixmap,
                       reinterpret_cast<char *>(bits->argb));
    FreeScratchGC(pGC);
    int error;
    PicturePtr pPicture =
        CreatePicture(0, &pPixmap->drawable, pFormat, 0, nullptr, serverClient, &error);
    pScreen->DestroyPixmap(pPixmap);
    if (!pPicture)
        return FALSE;
    SwitchScreenCursor(pScreen, pCursor, nullptr, nullptr, pPicture);
    return TRUE;
}

// The two depth-1 pixmaps of a core cursor, or the picture of an ARGB one.
Bool miDCRealize(ScreenPtr pScreen, CursorPtr pCursor)
{
    CursorBitsPtr bits = pCursor->bits;
    if (bits->argb)
        return miDCRealizeARGB(pScreen, pCursor);
    PixmapPtr sourceBits = pScreen->CreatePixmap(pScreen, bits->width, bits->height, 1, 0);
    PixmapPtr maskBits = pScreen->CreatePixmap(pScreen, bits->width, bits->height, 1, 0);
    if (!sourceBits || !maskBits) {
        if (sourceBits)
            pScreen->DestroyPixmap(sourceBits);
        if (maskBits)
            pScreen->DestroyPixmap(maskBits);
        return FALSE;
    }
    // The cursor's bitmaps have the depth-1 pixmap layout (rows padded to
    // 32 bits, the server's bit order), so source AND mask and mask AND NOT
    // source are formed word by word.
    int words = (bits->width + 31) / 32;
    for (int y = 0; y < bits->height; y++) {
        auto *src = reinterpret_cast<const CARD32 *>(bits->source) + (size_t)y * words;
        auto *msk = reinterpret_cast<const CARD32 *>(bits->mask) + (size_t)y * words;
        auto *sdst = reinterpret_cast<CARD32 *>(static_cast<char *>(sourceBits->devPrivate.ptr) +
                                                (size_t)y * sourceBits->devKind);
        auto *mdst = reinterpret_cast<CARD32 *>(static_cast<char *>(maskBits->devPrivate.ptr) +
                                                (size_t)y * maskBits->devKind);
        for (int i = 0; i < words; i++) {
            sdst[i] = src[i] & msk[i];
            mdst[i] = msk[i] & ~src[i];
        }
    }
    SwitchScreenCursor(pScreen, pCursor, sourceBits, maskBits, nullptr);
    return TRUE;
}

GCPtr MakeGC(WindowPtr pWin)
{
    XID gcvals[2] = {IncludeInferiors, FALSE};
    int status;
    GCPtr pGC = CreateGC(&pWin->drawable, GCSubwindowMode | GCGraphicsExposures, gcvals, &status, 0,
                         serverClient);
    return pGC;
}

void PutBits(DrawablePtr pDrawable, GCPtr gc, PixmapPtr bitmap, int x, int y, unsigned w,
             unsigned h, Pixel pixel)
{
    if (gc->fgPixel != pixel) {
        ChangeGCVal gcval;
        gcval.val = (CARD32)pixel;
        ChangeGC(nullptr, gc, GCForeground, &gcval);
    }
    if (gc->serialNumber != pDrawable->serialNumber)
        ValidateGC(pDrawable, gc);
    if (gc->miTranslate) {
        x += pDrawable->x;
        y += pDrawable->y;
    }
    gc->ops->PushPixels(gc, bitmap, pDrawable, (int)w, (int)h, x, y);
}

}  // namespace

Bool miDCRealizeCursor(DeviceIntPtr, ScreenPtr, CursorPtr) { return TRUE; }

Bool miDCUnrealizeCursor(DeviceIntPtr, ScreenPtr pScreen, CursorPtr pCursor)
{
    miDCScreenPtr p = DCScreen(pScreen);
    if (p && pCursor == p->pCursor)
        SwitchScreenCursor(pScreen, nullptr, nullptr, nullptr, nullptr);
    return TRUE;
}

Bool miDCPutUpCursor(DeviceIntPtr pDev, ScreenPtr pScreen, CursorPtr pCursor, int x, int y,
                     unsigned long source, unsigned long mask)
{
    miDCScreenPtr p = DCScreen(pScreen);
    if (p->pCursor != pCursor && !miDCRealize(pScreen, pCursor))
        return FALSE;
    miDCBufferPtr buffer = Buffer(pDev, pScreen);
    if (!buffer)
        return FALSE;
    WindowPtr pWin = pScreen->root;
    if (p->pPicture) {
        if (!buffer->pRootPicture) {
            PictFormatPtr pFormat = PictureWindowFormat(pWin);
            if (!pFormat)
                return FALSE;
            XID mode = IncludeInferiors;
            int error;
            buffer->pRootPicture = CreatePicture(0, &pWin->drawable, pFormat, CPSubwindowMode,
                                                 &mode, serverClient, &error);
            if (!buffer->pRootPicture)
                return FALSE;
        }
        CompositePicture(PictOpOver, p->pPicture, nullptr, buffer->pRootPicture, 0, 0, 0, 0,
                         (INT16)x, (INT16)y, pCursor->bits->width, pCursor->bits->height);
        return TRUE;
    }
    PutBits(&pWin->drawable, buffer->pSourceGC, p->sourceBits, x, y, pCursor->bits->width,
            pCursor->bits->height, source);
    PutBits(&pWin->drawable, buffer->pMaskGC, p->maskBits, x, y, pCursor->bits->width,
            pCursor->bits->height, mask);
    return TRUE;
}

Bool miDCSaveUnderCursor(DeviceIntPtr pDev, ScreenPtr pScreen, int x, int y, int w, int h)
{
    miDCBufferPtr buffer = Buffer(pDev, pScreen);
    if (!buffer)
        return FALSE;
    PixmapPtr pSave = buffer->pSave;
    WindowPtr pWin = pScreen->root;
    if (!pSave || pSave->drawable.width < w || pSave->drawable.height < h) {
        if (pSave)
            pScreen->DestroyPixmap(pSave);
        buffer->pSave = pSave = pScreen->CreatePixmap(pScreen, w, h, pScreen->rootDepth, 0);
        if (!pSave)
            return FALSE;
    }
    GCPtr pGC = buffer->pSaveGC;
    if (pSave->drawable.serialNumber != pGC->serialNumber)
        ValidateGC(&pSave->drawable, pGC);
    pGC->ops->CopyArea(&pWin->drawable, &pSave->drawable, pGC, x, y, w, h, 0, 0);
    return TRUE;
}

Bool miDCRestoreUnderCursor(DeviceIntPtr pDev, ScreenPtr pScreen, int x, int y, int w, int h)
{
    miDCBufferPtr buffer = Buffer(pDev, pScreen);
    if (!buffer || !buffer->pSave)
        return FALSE;
    WindowPtr pWin = pScreen->root;
    GCPtr pGC = buffer->pRestoreGC;
    if (pWin->drawable.serialNumber != pGC->serialNumber)
        ValidateGC(&pWin->drawable, pGC);
    pGC->ops->CopyArea(&buffer->pSave->drawable, &pWin->drawable, pGC, 0, 0, w, h, x, y);
    return TRUE;
}

void miDCDeviceCleanup(DeviceIntPtr pDev, ScreenPtr)
{
    if (!DevHasCursor(pDev))
        return;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr s = screenInfo.screens[i];
        miDCBufferPtr buffer = static_cast<miDCBufferPtr>(
            dixLookupScreenPrivate(&pDev->devPrivates, &miDCDeviceKeyRec, s));
        if (!buffer)
            continue;
        for (GCPtr gc : {buffer->pSourceGC, buffer->pMaskGC, buffer->pSaveGC, buffer->pRestoreGC})
            if (gc)
                FreeGC(gc, 0);
        if (buffer->pSave)
            s->DestroyPixmap(buffer->pSave);
        free(buffer);
        dixSetScreenPrivate(&pDev->devPrivates, &miDCDeviceKeyRec, s, nullptr);
    }
}

Bool miDCDeviceInitialize(DeviceIntPtr pDev, ScreenPtr)
{
    if (!DevHasCursor(pDev))
        return TRUE;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr s = screenInfo.screens[i];
        auto *buffer = static_cast<miDCBufferPtr>(calloc(1, sizeof(miDCBufferRec)));
        if (!buffer) {
            miDCDeviceCleanup(pDev, s);
            return FALSE;
        }
        dixSetScreenPrivate(&pDev->devPrivates, &miDCDeviceKeyRec, s, buffer);
        WindowPtr root = s->root;
        if (!root || !(buffer->pSourceGC = MakeGC(root)) || !(buffer->pMaskGC = MakeGC(root)) ||
            !(buffer->pSaveGC = MakeGC(root)) || !(buffer->pRestoreGC = MakeGC(root))) {
            miDCDeviceCleanup(pDev, s);
            return FALSE;
        }
    }
    return TRUE;
}

Bool miDCInitialize(ScreenPtr pScreen, miPointerScreenFuncPtr screenFuncs)
{
    if (!dixRegisterPrivateKey(&miDCScreenKeyRec, PRIVATE_SCREEN, 0))
        return FALSE;
    if (!dixRegisterScreenPrivateKey(&miDCDeviceKeyRec, pScreen, PRIVATE_DEVICE, 0))
        return FALSE;
    auto *p = static_cast<miDCScreenPtr>(calloc(1, sizeof(miDCScreenRec)));
    if (!p)
        return FALSE;
    p->CloseScreen = pScreen->CloseScreen;
    pScreen->CloseScreen = miDCCloseScreen;
    dixSetPrivate(&pScreen->devPrivates, &miDCScreenKeyRec, p);
    if (!miSpriteInitialize(pScreen, screenFuncs)) {
        pScreen->CloseScreen = p->CloseScreen;
        dixSetPrivate(&pScreen->devPrivates, &miDCScreenKeyRec, nullptr);
        free(p);
        return FALSE;
    }
    return TRUE;
}
