// DOUBLE-BUFFER's pixmap implementation of a screen: each double-buffered
// window has a front and a back pixmap of its size; a swap copies the back
// pixmap onto the window, and the buffers follow the window's resizes
// through a PositionWindow wrap.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <X11/Xproto.h>
#include <X11/extensions/dbeproto.h>

#include "dbestruct.h"
#include "dix.h"
#include "dixaccess.h"
#include "gc.h"
#include "gcstruct.h"
#include "pixmapstr.h"
#include "resource.h"
#include "scrnintstr.h"
#include "window.h"
#include "windowstr.h"
#include "xace.h"

namespace {

// Every visual of every allowed depth, in the screen's depth order.
Bool miDbeGetVisualInfo(ScreenPtr pScreen, XdbeScreenVisualInfo *pVisInfo)
{
    int count = 0;
    for (int i = 0; i < pScreen->numDepths; i++)
        count += pScreen->allowedDepths[i].numVids;
    auto *visinfo =
        static_cast<XdbeVisualInfo *>(calloc(count ? count : 1, sizeof(XdbeVisualInfo)));
    if (!visinfo)
        return FALSE;
    int k = 0;
    for (int i = 0; i < pScreen->numDepths; i++) {
        const DepthRec &d = pScreen->allowedDepths[i];
        for (int j = 0; j < d.numVids; j++)
            visinfo[k++] = {d.vids[j], d.depth, 0};
    }
    pVisInfo->count = count;
    pVisInfo->visinfo = visinfo;
    return TRUE;
}

// Points every buffer id of the window at its current back pixmap.
void miDbeAliasBuffers(DbeWindowPrivPtr pPriv)
{
    for (int i = 0; i < pPriv->nBufferIDs; i++)
        ChangeResourceValue(pPriv->IDs[i], dbeDrawableResType, pPriv->pBackBuffer);
}

// Whether a window of w x h at depth may have buffers. Each buffer is as
// large as its window, a new one and a swap fill the back buffer and a
// resize both: their size is bounded by what the screen can show, not by
// what a client asks of a window. The screen at 32 bits per pixel, or 32
// MiB (a 4K screen) on a smaller one.
bool BuffersFit(ScreenPtr pScreen, int depth, int w, int h)
{
    constexpr int64_t kFloor = int64_t{32} << 20;
    const int64_t bound = std::max(kFloor, int64_t{pScreen->width} * pScreen->height * 4);
    return PixmapDataBytes(depth, w, h) <= bound;
}

// Fills the whole pixmap through the GC.
void FillPixmap(PixmapPtr pPixmap, GCPtr pGC, int width, int height)
{
    xRectangle rect = {0, 0, (CARD16)width, (CARD16)height};
    ValidateGC(&pPixmap->drawable, pGC);
    pGC->ops->PolyFillRect(&pPixmap->drawable, pGC, 1, &rect);
}

int miDbeAllocBackBufferName(WindowPtr pWin, XID bufId, int)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    DbeWindowPrivPtr pPriv = DBE_WINDOW_PRIV(pWin);
    if (pPriv->nBufferIDs == 0) {
        int depth = pWin->drawable.depth;
        if (!BuffersFit(pScreen, depth, pPriv->width, pPriv->height))
            return BadAlloc;
        pPriv->pFrontBuffer = pScreen->CreatePixmap(pScreen, pPriv->width, pPriv->height, depth, 0);
        if (!pPriv->pFrontBuffer)
            return BadAlloc;
        pPriv->pBackBuffer = pScreen->CreatePixmap(pScreen, pPriv->width, pPriv->height, depth, 0);
        if (!pPriv->pBackBuffer) {
            pScreen->DestroyPixmap(pPriv->pFrontBuffer);
            pPriv->pFrontBuffer = nullptr;
            return BadAlloc;
        }
        auto dropPixmaps = [&] {
            pScreen->DestroyPixmap(pPriv->pFrontBuffer);
            pScreen->DestroyPixmap(pPriv->pBackBuffer);
            pPriv->pFrontBuffer = pPriv->pBackBuffer = nullptr;
        };
        int rc = XaceHook(XACE_HOOK_RESOURCE_ACCESS, serverClient, bufId, dbeDrawableResType,
                          pPriv->pBackBuffer, RT_WINDOW, pWin, (Mask)ACCESS_CREATE);
        if (rc != Success) {
            dropPixmaps();
            return rc;
        }
        if (!AddResource(bufId, dbeDrawableResType, pPriv->pBackBuffer)) {
            dropPixmaps();
            return BadAlloc;
        }
        // A new back buffer shows the window's background.
        if (GCPtr pGC = GetScratchGC(depth, pScreen)) {
            DbeScreenPrivPtr pScreenPriv = DBE_SCREEN_PRIV(pScreen);
            if (pScreenPriv->SetupBackgroundPainter(pWin, pGC))
                FillPixmap(pPriv->pBackBuffer, pGC, pPriv->width, pPriv->height);
            FreeScratchGC(pGC);
        }
        return Success;
    }
    if (!AddResource(bufId, dbeDrawableResType, pPriv->pBackBuffer))
        return BadAlloc;
    return Success;
}

int miDbeSwapBuffers(ClientPtr, int *pNumWindows, DbeSwapInfoPtr swapInfo)
{
    WindowPtr pWin = swapInfo[0].pWindow;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    DbeWindowPrivPtr pPriv = DBE_WINDOW_PRIV(pWin);
    GCPtr pGC = GetScratchGC(pWin->drawable.depth, pScreen);
    if (!pGC)
        return BadAlloc;
    int w = pWin->drawable.width, h = pWin->drawable.height;

    if (swapInfo[0].swapAction == XdbeUntouched) {
        ValidateGC(&pPriv->pFrontBuffer->drawable, pGC);
        pGC->ops->CopyArea(&pWin->drawable, &pPriv->pFrontBuffer->drawable, pGC, 0, 0, w, h, 0, 0);
    }
    ValidateGC(&pWin->drawable, pGC);
    pGC->ops->CopyArea(&pPriv->pBackBuffer->drawable, &pWin->drawable, pGC, 0, 0, w, h, 0, 0);

    switch (swapInfo[0].swapAction) {
    case XdbeBackground:
        if (DBE_SCREEN_PRIV(pScreen)->SetupBackgroundPainter(pWin, pGC))
            FillPixmap(pPriv->pBackBuffer, pGC, w, h);
        break;
    case XdbeUntouched: {
        PixmapPtr tmp = pPriv->pFrontBuffer;
        pPriv->pFrontBuffer = pPriv->pBackBuffer;
        pPriv->pBackBuffer = tmp;
        miDbeAliasBuffers(pPriv);
        break;
    }
    default:  // Undefined and Copied leave the back buffer as it is.
        break;
    }
    FreeScratchGC(pGC);

    swapInfo[0] = swapInfo[*pNumWindows - 1];
    swapInfo[*pNumWindows - 1] = {nullptr, 0};
    (*pNumWindows)--;
    return Success;
}

void miDbeWinPrivDelete(DbeWindowPrivPtr pPriv, XID)
{
    if (pPriv->nBufferIDs != 0)
        return;
    ScreenPtr pScreen = pPriv->pWindow->drawable.pScreen;
    if (pPriv->pFrontBuffer)
        pScreen->DestroyPixmap(pPriv->pFrontBuffer);
    if (pPriv->pBackBuffer)
        pScreen->DestroyPixmap(pPriv->pBackBuffer);
    pPriv->pFrontBuffer = pPriv->pBackBuffer = nullptr;
}

// Copies what the old pixmap keeps into the new one.
void CopyKept(PixmapPtr from, PixmapPtr to, GCPtr pGC, int sx, int sy, int w, int h, int dx, int dy)
{
    ValidateGC(&to->drawable, pGC);
    pGC->ops->CopyArea(&from->drawable, &to->drawable, pGC, sx, sy, w, h, dx, dy);
}

Bool miDbePositionWindow(WindowPtr pWin, int x, int y)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    DbeScreenPrivPtr pScreenPriv = DBE_SCREEN_PRIV(pScreen);
    pScreen->PositionWindow = pScreenPriv->PositionWindow;
    Bool ret = pScreen->PositionWindow ? (*pScreen->PositionWindow)(pWin, x, y) : TRUE;
    pScreenPriv->PositionWindow = pScreen->PositionWindow;
    pScreen->PositionWindow = miDbePositionWindow;

    DbeWindowPrivPtr pPriv = DBE_WINDOW_PRIV(pWin);
    if (!pPriv)
        return ret;
    int width = pWin->drawable.width, height = pWin->drawable.height;
    if (pPriv->width == width && pPriv->height == height)
        return ret;

    // Where the old contents go, by the window's bit gravity.
    int dx = pWin->drawable.x - pPriv->x, dy = pWin->drawable.y - pPriv->y;
    int dw = width - pPriv->width, dh = height - pPriv->height;
    int destx, desty;
    GravityTranslate(0, 0, -dx, -dy, dw, dh, pWin->bitGravity, &destx, &desty);
    int sourcex = 0, sourcey = 0;
    int savewidth = pPriv->width, saveheight = pPriv->height;
    if (destx < 0) {
        savewidth += destx;
        sourcex -= destx;
        destx = 0;
    }
    if (destx + savewidth > width)
        savewidth = width - destx;
    if (desty < 0) {
        saveheight += desty;
        sourcey -= desty;
        desty = 0;
    }
    if (desty + saveheight > height)
        saveheight = height - desty;
    bool clear =
        pPriv->width < width || pPriv->height < height || pWin->bitGravity == ForgetGravity;

    pPriv->width = (unsigned short)width;
    pPriv->height = (unsigned short)height;
    pPriv->x = (short)pWin->drawable.x;
    pPriv->y = (short)pWin->drawable.y;

    GCPtr pGC = GetScratchGC(pWin->drawable.depth, pScreen);
    if (clear && (!pGC || !pScreenPriv->SetupBackgroundPainter(pWin, pGC)))
        clear = false;
    int depth = pWin->drawable.depth;
    const bool fit = BuffersFit(pScreen, depth, width, height);
    PixmapPtr pFront = fit ? pScreen->CreatePixmap(pScreen, width, height, depth, 0) : nullptr;
    PixmapPtr pBack = fit ? pScreen->CreatePixmap(pScreen, width, height, depth, 0) : nullptr;
    if (!pGC || !pFront || !pBack) {
        // Too large, or out of memory: the window loses its buffers.
        if (pFront)
            pScreen->DestroyPixmap(pFront);
        if (pBack)
            pScreen->DestroyPixmap(pBack);
        while ((pPriv = DBE_WINDOW_PRIV(pWin)))
            FreeResource(pPriv->IDs[0], RT_NONE);
        if (pGC)
            FreeScratchGC(pGC);
        return FALSE;
    }
    if (clear) {
        FillPixmap(pFront, pGC, width, height);
        FillPixmap(pBack, pGC, width, height);
    }
    if (pWin->bitGravity != ForgetGravity && savewidth > 0 && saveheight > 0) {
        CopyKept(pPriv->pFrontBuffer, pFront, pGC, sourcex, sourcey, savewidth, saveheight, destx,
                 desty);
        CopyKept(pPriv->pBackBuffer, pBack, pGC, sourcex, sourcey, savewidth, saveheight, destx,
                 desty);
    }
    pScreen->DestroyPixmap(pPriv->pFrontBuffer);
    pScreen->DestroyPixmap(pPriv->pBackBuffer);
    pPriv->pFrontBuffer = pFront;
    pPriv->pBackBuffer = pBack;
    miDbeAliasBuffers(pPriv);
    FreeScratchGC(pGC);
    return ret;
}

}  // namespace

Bool miDbeInit(ScreenPtr pScreen, DbeScreenPrivPtr pDbeScreenPriv)
{
    pDbeScreenPriv->PositionWindow = pScreen->PositionWindow;
    pScreen->PositionWindow = miDbePositionWindow;
    pDbeScreenPriv->GetVisualInfo = miDbeGetVisualInfo;
    pDbeScreenPriv->AllocBackBufferName = miDbeAllocBackBufferName;
    pDbeScreenPriv->SwapBuffers = miDbeSwapBuffers;
    pDbeScreenPriv->WinPrivDelete = miDbeWinPrivDelete;
    return TRUE;
}
