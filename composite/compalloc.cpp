// Window pixmaps of redirected windows: a new pixmap filled with what the
// parent shows, the walk that gives a subtree its pixmap, reallocation
// before a configuration change, and the way back to the parent's pixmap
// with the contents copied home when redirection ends.
#include "compint.h"

#include <algorithm>
#include <cstdint>

#include "dix.h"
#include "gc.h"
#include "gcstruct.h"
#include "mi/mi.h"
#include "miext/damage/damage.h"
#include "opaque.h"
#include "pixmapstr.h"
#include "render/picturestr.h"
#include "scrnintstr.h"
#include "window.h"
#include "windowstr.h"

namespace {

// A scratch GC of the depth drawing through inferiors, validated for the
// destination; null when the screen has none to spare.
GCPtr InferiorsGC(DrawablePtr pDst, unsigned depth)
{
    GCPtr pGC = GetScratchGC(depth, pDst->pScreen);
    if (!pGC)
        return nullptr;
    ChangeGCVal val;
    val.val = IncludeInferiors;
    ChangeGC(nullptr, pGC, GCSubwindowMode, &val);
    ValidateGC(pDst, pGC);
    return pGC;
}

// The parent's pixels at (x, y) (screen coordinates) of w x h into the
// pixmap at (0, 0): a plain copy at the same depth, RENDER across depths.
void FillFromParent(WindowPtr pWin, PixmapPtr pPixmap, int x, int y, int w, int h)
{
    WindowPtr pParent = pWin->parent;
    int sx = x - pParent->drawable.x, sy = y - pParent->drawable.y;
    if (pParent->drawable.depth == pWin->drawable.depth) {
        if (GCPtr pGC = InferiorsGC(&pPixmap->drawable, pWin->drawable.depth)) {
            pGC->ops->CopyArea(&pParent->drawable, &pPixmap->drawable, pGC, sx, sy, w, h, 0, 0);
            FreeScratchGC(pGC);
        }
        return;
    }
    int error;
    XID inferiors = IncludeInferiors;
    PicturePtr pSrc = CreatePicture(None, &pParent->drawable, PictureWindowFormat(pParent),
                                    CPSubwindowMode, &inferiors, serverClient, &error);
    PicturePtr pDst = CreatePicture(None, &pPixmap->drawable, PictureWindowFormat(pWin), 0, nullptr,
                                    serverClient, &error);
    if (pSrc && pDst)
        CompositePicture(PictOpSrc, pSrc, nullptr, pDst, (INT16)sx, (INT16)sy, 0, 0, 0, 0,
                         (CARD16)w, (CARD16)h);
    if (pSrc)
        FreePicture(pSrc, 0);
    if (pDst)
        FreePicture(pDst, 0);
}

}  // namespace

// The window's border area in its new storage is painted from a work
// procedure, once the change that gave it the storage is complete.
Bool compRepaintBorder(ClientPtr client, void *closure)
{
    WindowPtr pWin;
    XID id = (XID)(uintptr_t)closure;
    if (dixLookupWindow(&pWin, id, client, ACCESS_WRITE) == Success) {
        RegionRec exposed;
        RegionNull(&exposed);
        RegionSubtract(&exposed, &pWin->borderClip, &pWin->winSize);
        miPaintWindow(pWin, &exposed, PW_BORDER);
        RegionUninit(&exposed);
    }
    return TRUE;
}

int compSetPixmapVisitWindow(WindowPtr pWin, void *data)
{
    auto *visit = static_cast<CompPixmapVisitPtr>(data);
    // A redirected descendant keeps its own pixmap, and so does its subtree.
    if (pWin != visit->pWindow && pWin->redirectDraw)
        return VISIT_SKIP_CHILDREN;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    pScreen->SetWindowPixmap(pWin, visit->pPixmap);
    // Redirection changes whether the parent clips the window's sizes.
    SetWinSize(pWin);
    SetBorderSize(pWin);
    if (HasBorder(pWin))
        QueueWorkProc(compRepaintBorder, serverClient, (void *)(uintptr_t)pWin->drawable.id);
    return VISIT_CHILDREN;
}

void compSetPixmap(WindowPtr pWin, PixmapPtr pPixmap)
{
    CompPixmapVisitRec visit = {pWin, pPixmap};
    TraverseTree(pWin, compSetPixmapVisitWindow, &visit);
}

bool compPixmapAreaFits(int64_t x, int64_t y, int64_t w, int64_t h)
{
    return x >= INT16_MIN && y >= INT16_MIN && x + w <= INT16_MAX && y + h <= INT16_MAX;
}

int64_t compMaxPixmapBytes(ScreenPtr pScreen)
{
    // 128 MiB holds four times a 4K screen at 32 bits per pixel (an 8192 x
    // 4096 window), and keeps what one request may fill (a redirection, a
    // resize) well below what the server allows a single request. A screen
    // may be as large as 32767 x 32767: a larger one allows four times its
    // own size at 32 bits per pixel, so that a window twice the screen's
    // size either way still gets its pixmap.
    constexpr int64_t kFloor = int64_t{128} << 20;
    int64_t w = pScreen->width, h = pScreen->height;
    if (!noPanoramiXExtension) {
        w = std::max<int64_t>(w, screenInfo.width);
        h = std::max<int64_t>(h, screenInfo.height);
    }
    return std::max(kFloor, 4 * w * h * 4);
}

PixmapPtr compNewPixmap(WindowPtr pWin, int x, int y, int w, int h)
{
    // Pixmap sizes and the screen origin are 16-bit quantities, and so are
    // the window's screen coordinates: a pixmap whose screen area leaves
    // that range would not stay where the window's drawing lands.
    if (w <= 0 || h <= 0 || w > INT16_MAX || h > INT16_MAX || !compPixmapAreaFits(x, y, w, h))
        return nullptr;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    // Redirection fills and paints the whole pixmap: its size is bounded
    // by what a compositor shows, not by what a client asks of a window.
    if (PixmapDataBytes(pWin->drawable.depth, w, h) > compMaxPixmapBytes(pScreen))
        return nullptr;
    PixmapPtr pPixmap = pScreen->CreatePixmap(pScreen, w, h, pWin->drawable.depth,
                                              CREATE_PIXMAP_USAGE_BACKING_PIXMAP);
    if (!pPixmap)
        return nullptr;
    pPixmap->screen_x = (short)x;
    pPixmap->screen_y = (short)y;
    FillFromParent(pWin, pPixmap, x, y, w, h);
    return pPixmap;
}

Bool compAllocPixmap(WindowPtr pWin)
{
    int bw = (int)pWin->borderWidth;
    int x = pWin->drawable.x - bw, y = pWin->drawable.y - bw;
    int w = pWin->drawable.width + 2 * bw, h = pWin->drawable.height + 2 * bw;
    CompWindowPtr cw = GetCompWindow(pWin);
    PixmapPtr pPixmap = compNewPixmap(pWin, x, y, w, h);
    if (!pPixmap)
        return FALSE;
    pWin->redirectDraw =
        cw->update == CompositeRedirectManual ? RedirectDrawManual : RedirectDrawAutomatic;
    compSetPixmap(pWin, pPixmap);
    cw->oldx = COMP_ORIGIN_INVALID;
    cw->oldy = COMP_ORIGIN_INVALID;
    if (cw->damageRegistered && cw->damage)
        DamageUnregister(cw->damage);
    cw->damageRegistered = FALSE;
    if (pWin->redirectDraw == RedirectDrawAutomatic && cw->damage) {
        DamageRegister(&pWin->drawable, cw->damage);
        cw->damageRegistered = TRUE;
    }
    RegionCopy(&cw->borderClip, &pWin->borderClip);
    cw->borderClipX = pWin->drawable.x;
    cw->borderClipY = pWin->drawable.y;
    return TRUE;
}

void compSetParentPixmap(WindowPtr pWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    CompWindowPtr cw = GetCompWindow(pWin);
    if (cw->damageRegistered) {
        if (cw->damage) {
            DamageUnregister(cw->damage);
            DamageEmpty(cw->damage);
        }
        cw->damageRegistered = FALSE;
    }
    // The next validation sees the window's area as it really lies.
    RegionCopy(&pWin->borderClip, &cw->borderClip);
    pWin->redirectDraw = RedirectDrawNone;
    compSetPixmap(pWin, pScreen->GetWindowPixmap(pWin->parent));
}

void compRestoreWindow(WindowPtr pWin, PixmapPtr pPixmap)
{
    if (pWin->parent->drawable.depth != pWin->drawable.depth)
        return;
    int bw = (int)pWin->borderWidth;
    if (GCPtr pGC = InferiorsGC(&pWin->drawable, pWin->drawable.depth)) {
        pGC->ops->CopyArea(&pPixmap->drawable, &pWin->drawable, pGC, bw, bw, pWin->drawable.width,
                           pWin->drawable.height, 0, 0);
        FreeScratchGC(pGC);
    }
}

Bool compReallocPixmap(WindowPtr pWin, int draw_x, int draw_y, unsigned int w, unsigned int h,
                       int bw)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    PixmapPtr pOld = pScreen->GetWindowPixmap(pWin);
    CompWindowPtr cw = GetCompWindow(pWin);
    // The window's inside lands where the server keeps it, in 16 bits.
    int pix_x = (short)draw_x - bw, pix_y = (short)draw_y - bw;
    int64_t pix_w = (int64_t)w + 2 * (int64_t)bw, pix_h = (int64_t)h + 2 * (int64_t)bw;
    if (!compPixmapAreaFits(pix_x, pix_y, pix_w, pix_h))
        return FALSE;
    cw->oldx = pOld->screen_x;
    cw->oldy = pOld->screen_y;
    PixmapPtr pNew = pOld;
    if (pix_w != pOld->drawable.width || pix_h != pOld->drawable.height) {
        pNew = compNewPixmap(pWin, pix_x, pix_y, (int)pix_w, (int)pix_h);
        if (!pNew)
            return FALSE;
        cw->pOldPixmap = pOld;
        compSetPixmap(pWin, pNew);
    } else {
        cw->pOldPixmap = nullptr;
    }
    pNew->screen_x = (short)pix_x;
    pNew->screen_y = (short)pix_y;
    return TRUE;
}

void compFreeOldPixmap(WindowPtr pWin)
{
    if (!pWin->redirectDraw)
        return;
    CompWindowPtr cw = GetCompWindow(pWin);
    if (cw && cw->pOldPixmap) {
        pWin->drawable.pScreen->DestroyPixmap(cw->pOldPixmap);
        cw->pOldPixmap = nullptr;
    }
}
