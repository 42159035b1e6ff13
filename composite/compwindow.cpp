// The window-tree wrappers of Composite: redirected windows keep their
// pixmaps placed and sized through moves, resizes, border changes and
// reparenting; the clip computation gets a redirected window's border clip
// from here; and automatically redirected windows are painted back into
// their parents before the server waits, or when somebody reads the parent.
#include "compint.h"

#include <type_traits>
#include <utility>

#include "dix.h"
#include "gc.h"
#include "gcstruct.h"
#include "miext/damage/damage.h"
#include "opaque.h"
#include "pixmapstr.h"
#include "render/picturestr.h"
#include "scrnintstr.h"
#include "window.h"
#include "windowstr.h"

namespace {

// While alive, the screen slot holds the operation below this layer; on
// the way out whatever the slot then holds is saved and the wrapper goes
// back in, so that layers below may rewrap during the call.
template <auto Slot, auto Saved>
class Unwrapped {
  public:
    explicit Unwrapped(ScreenPtr pScreen)
        : pScreen_(pScreen), cs_(GetCompScreen(pScreen)), mine_(pScreen->*Slot)
    {
        pScreen_->*Slot = cs_->*Saved;
    }
    ~Unwrapped()
    {
        cs_->*Saved = pScreen_->*Slot;
        pScreen_->*Slot = mine_;
    }
    Unwrapped(const Unwrapped &) = delete;
    Unwrapped &operator=(const Unwrapped &) = delete;

  private:
    ScreenPtr pScreen_;
    CompScreenPtr cs_;
    std::remove_reference_t<decltype(std::declval<ScreenRec &>().*Slot)> mine_;
};

#define COMP_UNWRAP(screen, op) Unwrapped<&ScreenRec::op, &CompScreenRec::op> unwrapped##op(screen)

// One automatically redirected window's damage, clipped to where the window
// would lie without redirection, painted into its parent.
void compWindowUpdateAutomatic(WindowPtr pWin)
{
    CompWindowPtr cw = GetCompWindow(pWin);
    WindowPtr pParent = pWin->parent;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    PixmapPtr pSrcPixmap = pScreen->GetWindowPixmap(pWin);
    int error;
    XID inferiors = IncludeInferiors;
    PicturePtr pSrc = CreatePicture(None, &pSrcPixmap->drawable, PictureWindowFormat(pWin), 0,
                                    nullptr, serverClient, &error);
    PicturePtr pDst = CreatePicture(None, &pParent->drawable, PictureWindowFormat(pParent),
                                    CPSubwindowMode, &inferiors, serverClient, &error);
    RegionPtr pRegion = DamageRegion(cw->damage);
    if (pSrc && pDst) {
        RegionTranslate(pRegion, pWin->drawable.x, pWin->drawable.y);
        RegionIntersect(pRegion, pRegion, &cw->borderClip);
        RegionTranslate(pRegion, -pParent->drawable.x, -pParent->drawable.y);
        if (SetPictureClipRegion(pDst, 0, 0, pRegion) == Success)
            CompositePicture(PictOpSrc, pSrc, nullptr, pDst, 0, 0, 0, 0,
                             (INT16)(pSrcPixmap->screen_x - pParent->drawable.x),
                             (INT16)(pSrcPixmap->screen_y - pParent->drawable.y),
                             pSrcPixmap->drawable.width, pSrcPixmap->drawable.height);
    }
    if (pSrc)
        FreePicture(pSrc, 0);
    if (pDst)
        FreePicture(pDst, 0);
    DamageEmpty(cw->damage);
}

void compPaintOne(WindowPtr pWin)
{
    if (!pWin->redirectDraw)
        return;
    CompWindowPtr cw = GetCompWindow(pWin);
    if (cw && cw->damaged) {
        if (cw->damage)
            compWindowUpdateAutomatic(pWin);
        cw->damaged = FALSE;
    }
}

}  // namespace

// ---- paint-back -------------------------------------------------------------------------------

void compReportDamage(DamagePtr, RegionPtr, void *closure)
{
    auto pWin = static_cast<WindowPtr>(closure);
    ScreenPtr pScreen = pWin->drawable.pScreen;
    CompScreenPtr cs = GetCompScreen(pScreen);
    CompWindowPtr cw = GetCompWindow(pWin);
    if (!cs->BlockHandler) {
        cs->BlockHandler = pScreen->BlockHandler;
        pScreen->BlockHandler = compBlockHandler;
    }
    if (cw)
        cw->damaged = TRUE;
    for (WindowPtr p = pWin->parent; p && !p->damagedDescendants; p = p->parent)
        p->damagedDescendants = TRUE;
}

void compDestroyDamage(DamagePtr, void *closure)
{
    auto pWin = static_cast<WindowPtr>(closure);
    if (CompWindowPtr cw = GetCompWindow(pWin)) {
        cw->damage = nullptr;
        cw->damageRegistered = FALSE;
    }
}

void compBlockHandler(ScreenPtr pScreen, struct timeval **timeout, fd_set *readmask)
{
    CompScreenPtr cs = GetCompScreen(pScreen);
    pScreen->BlockHandler = cs->BlockHandler;
    cs->BlockHandler = nullptr;
    compPaintChildrenToWindow(pScreen->root);
    // A report during the painting wrapped the handler again; the next
    // call through the slot then paints what it reported.
    if (pScreen->BlockHandler)
        pScreen->BlockHandler(pScreen, timeout, readmask);
}

// Children bottom first, each after its own descendants, without recursion:
// nesting depth is a client's choice.
void compPaintChildrenToWindow(WindowPtr pTop)
{
    if (!pTop->damagedDescendants)
        return;
    WindowPtr pWin = pTop->lastChild;
    while (pWin) {
        while (pWin->damagedDescendants && pWin->lastChild)
            pWin = pWin->lastChild;
        for (;;) {
            pWin->damagedDescendants = FALSE;
            compPaintOne(pWin);
            if (pWin->prevSib) {
                pWin = pWin->prevSib;
                break;
            }
            pWin = pWin->parent;
            if (pWin == pTop) {
                pWin = nullptr;
                break;
            }
        }
    }
    pTop->damagedDescendants = FALSE;
}

// ---- border clip hooks ------------------------------------------------------------------------

void compSetRedirectBorderClip(WindowPtr pWin, RegionPtr pRegion)
{
    CompWindowPtr cw = GetCompWindow(pWin);
    if (!cw)
        return;
    RegionTranslate(&cw->borderClip, pWin->drawable.x - cw->borderClipX,
                    pWin->drawable.y - cw->borderClipY);
    RegionRec exposed;
    RegionNull(&exposed);
    RegionSubtract(&exposed, pRegion, &cw->borderClip);
    RegionCopy(&cw->borderClip, pRegion);
    cw->borderClipX = pWin->drawable.x;
    cw->borderClipY = pWin->drawable.y;
    // What now shows on screen is painted back at the next block.
    if (RegionNotEmpty(&exposed))
        DamageDamageRegion(&pWin->drawable, &exposed);
    RegionUninit(&exposed);
}

RegionPtr compGetRedirectBorderClip(WindowPtr pWin)
{
    CompWindowPtr cw = GetCompWindow(pWin);
    return cw ? &cw->borderClip : nullptr;
}

// ---- window-tree wrappers ---------------------------------------------------------------------

Bool compPositionWindow(WindowPtr pWin, int x, int y)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    if (pWin->redirectDraw) {
        PixmapPtr pPixmap = pScreen->GetWindowPixmap(pWin);
        int bw = (int)pWin->borderWidth;
        short nx = (short)(pWin->drawable.x - bw), ny = (short)(pWin->drawable.y - bw);
        if (pPixmap->screen_x != nx || pPixmap->screen_y != ny) {
            pPixmap->screen_x = nx;
            pPixmap->screen_y = ny;
            // GCs drawing into the pixmap revalidate their offsets.
            pPixmap->drawable.serialNumber = NextSerialNumber();
        }
    }
    Bool ret;
    {
        COMP_UNWRAP(pScreen, PositionWindow);
        ret = pScreen->PositionWindow(pWin, x, y);
    }
    if (WindowPtr pOverlay = compOverlayWindow(pScreen)) {
        int w = noPanoramiXExtension ? pScreen->width : screenInfo.width;
        int h = noPanoramiXExtension ? pScreen->height : screenInfo.height;
        if (pOverlay->drawable.width != w || pOverlay->drawable.height != h) {
            XID vlist[2] = {(XID)w, (XID)h};
            if (ConfigureWindow(pOverlay, CWWidth | CWHeight, vlist, serverClient) != Success)
                ret = FALSE;
        }
    }
    return ret;
}

bool compDescendantPixmapsFit(WindowPtr pWin, int x, int y, int dw, int dh)
{
    // The children move as the resize places them: with the inside, or by
    // their window gravity; their own descendants move with them.
    const int dx = x - pWin->drawable.x, dy = y - pWin->drawable.y;
    const short nx = (short)x, ny = (short)y;
    for (WindowPtr pChild = pWin->firstChild; pChild; pChild = pChild->nextSib) {
        int ox = pChild->origin.x, oy = pChild->origin.y;
        if ((dw || dh) && pChild->winGravity > NorthWestGravity)
            GravityTranslate(ox, oy, ox - dx, oy - dy, dw, dh, pChild->winGravity, &ox, &oy);
        int cdx = (short)(nx + (short)ox) - pChild->drawable.x;
        int cdy = (short)(ny + (short)oy) - pChild->drawable.y;
        if (!RedirectedPixmapsFit(pChild, cdx, cdy))
            return false;
    }
    return true;
}

int compConfigNotify(WindowPtr pWin, int x, int y, int w, int h, int bw, WindowPtr pSib)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    WindowPtr pParent = pWin->parent;
    if (!compDescendantPixmapsFit(pWin, pParent->drawable.x + x + bw, pParent->drawable.y + y + bw,
                                  (short)(w - (int)pWin->drawable.width),
                                  (short)(h - (int)pWin->drawable.height)))
        return BadAlloc;
    int ret = Success;
    {
        COMP_UNWRAP(pScreen, ConfigNotify);
        if (pScreen->ConfigNotify)
            ret = pScreen->ConfigNotify(pWin, x, y, w, h, bw, pSib);
    }
    if (ret != Success)
        return ret;
    if (!pWin->redirectDraw)
        return Success;
    if (!compReallocPixmap(pWin, pParent->drawable.x + x + bw, pParent->drawable.y + y + bw,
                           (unsigned)w, (unsigned)h, bw))
        return BadAlloc;
    return Success;
}

void compMoveWindow(WindowPtr pWin, int x, int y, WindowPtr pSib, VTKind kind)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    {
        COMP_UNWRAP(pScreen, MoveWindow);
        pScreen->MoveWindow(pWin, x, y, pSib, kind);
    }
    compFreeOldPixmap(pWin);
}

void compResizeWindow(WindowPtr pWin, int x, int y, unsigned int w, unsigned int h, WindowPtr pSib)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    {
        COMP_UNWRAP(pScreen, ResizeWindow);
        pScreen->ResizeWindow(pWin, x, y, w, h, pSib);
    }
    compFreeOldPixmap(pWin);
}

void compChangeBorderWidth(WindowPtr pWin, unsigned int width)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    {
        COMP_UNWRAP(pScreen, ChangeBorderWidth);
        pScreen->ChangeBorderWidth(pWin, width);
    }
    compFreeOldPixmap(pWin);
}

void compCopyWindow(WindowPtr pWin, DDXPointRec ptOldOrg, RegionPtr prgnSrc)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    int dx = 0, dy = 0;
    DDXPointRec ptCameIn = ptOldOrg;

    if (pWin->redirectDraw) {
        PixmapPtr pPixmap = pScreen->GetWindowPixmap(pWin);
        CompWindowPtr cw = GetCompWindow(pWin);
        if (cw->pOldPixmap) {
            // The contents move from the replaced pixmap into the new one.
            dx = ptOldOrg.x - pWin->drawable.x;
            dy = ptOldOrg.y - pWin->drawable.y;
            RegionTranslate(prgnSrc, -dx, -dy);
            RegionRec rgnDst;
            RegionNull(&rgnDst);
            RegionIntersect(&rgnDst, &pWin->borderClip, prgnSrc);
            RegionTranslate(&rgnDst, -pPixmap->screen_x, -pPixmap->screen_y);
            dx += pPixmap->screen_x - cw->oldx;
            dy += pPixmap->screen_y - cw->oldy;
            if (GCPtr pGC = GetScratchGC(pPixmap->drawable.depth, pScreen)) {
                ValidateGC(&pPixmap->drawable, pGC);
                int nBox = RegionNumRects(&rgnDst);
                BoxPtr pBox = RegionRects(&rgnDst);
                for (int i = 0; i < nBox; i++, pBox++)
                    pGC->ops->CopyArea(&cw->pOldPixmap->drawable, &pPixmap->drawable, pGC,
                                       pBox->x1 + dx, pBox->y1 + dy, pBox->x2 - pBox->x1,
                                       pBox->y2 - pBox->y1, pBox->x1, pBox->y1);
                FreeScratchGC(pGC);
            }
            RegionUninit(&rgnDst);
            return;
        }
        dx = pPixmap->screen_x - cw->oldx;
        dy = pPixmap->screen_y - cw->oldy;
        ptOldOrg.x = (short)(ptOldOrg.x + dx);
        ptOldOrg.y = (short)(ptOldOrg.y + dy);
    }

    if (ptOldOrg.x == pWin->drawable.x && ptOldOrg.y == pWin->drawable.y) {
        // The pixels did not move in the window's storage: only where they
        // show has changed, which is reported for painting back.
        RegionTranslate(prgnSrc, pWin->drawable.x - ptCameIn.x, pWin->drawable.y - ptCameIn.y);
        DamageDamageRegion(&pWin->drawable, prgnSrc);
        return;
    }

    COMP_UNWRAP(pScreen, CopyWindow);
    if (dx || dy)
        RegionTranslate(prgnSrc, dx, dy);
    pScreen->CopyWindow(pWin, ptOldOrg, prgnSrc);
    if (dx || dy)
        RegionTranslate(prgnSrc, -dx, -dy);
}

Bool compCreateWindow(WindowPtr pWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    Bool ret;
    {
        COMP_UNWRAP(pScreen, CreateWindow);
        ret = pScreen->CreateWindow(pWin);
    }
    WindowPtr pParent = pWin->parent;
    if (ret && pParent) {
        pScreen->SetWindowPixmap(pWin, pScreen->GetWindowPixmap(pParent));
        if (CompSubwindowsPtr csw = GetCompSubwindows(pParent))
            for (CompClientWindowPtr ccw = csw->clients; ccw; ccw = ccw->next)
                compRedirectWindow(clients[CLIENT_ID(ccw->id)], pWin, ccw->update);
        if (compImplicitRedirect(pWin, pParent))
            compRedirectWindow(serverClient, pWin, CompositeRedirectAutomatic);
    }
    return ret;
}

Bool compDestroyWindow(WindowPtr pWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    while (CompWindowPtr cw = GetCompWindow(pWin)) {
        if (!cw->clients)
            break;
        FreeResource(cw->clients->id, RT_NONE);
    }
    while (CompSubwindowsPtr csw = GetCompSubwindows(pWin)) {
        if (!csw->clients)
            break;
        FreeResource(csw->clients->id, RT_NONE);
    }
    if (pWin->redirectDraw && GetCompWindow(pWin)) {
        PixmapPtr pPixmap = pScreen->GetWindowPixmap(pWin);
        compSetParentPixmap(pWin);
        pScreen->DestroyPixmap(pPixmap);
    }
    COMP_UNWRAP(pScreen, DestroyWindow);
    return pScreen->DestroyWindow(pWin);
}

Bool compRealizeWindow(WindowPtr pWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    compCheckRedirect(pWin);
    COMP_UNWRAP(pScreen, RealizeWindow);
    return pScreen->RealizeWindow(pWin);
}

Bool compUnrealizeWindow(WindowPtr pWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    compCheckRedirect(pWin);
    COMP_UNWRAP(pScreen, UnrealizeWindow);
    return pScreen->UnrealizeWindow(pWin);
}

void compClipNotify(WindowPtr pWin, int dx, int dy)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    CompWindowPtr cw = GetCompWindow(pWin);
    if (cw && (cw->borderClipX != pWin->drawable.x || cw->borderClipY != pWin->drawable.y)) {
        RegionTranslate(&cw->borderClip, pWin->drawable.x - cw->borderClipX,
                        pWin->drawable.y - cw->borderClipY);
        cw->borderClipX = pWin->drawable.x;
        cw->borderClipY = pWin->drawable.y;
    }
    COMP_UNWRAP(pScreen, ClipNotify);
    if (pScreen->ClipNotify)
        pScreen->ClipNotify(pWin, dx, dy);
}

void compReparentWindow(WindowPtr pWin, WindowPtr pPriorParent)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    WindowPtr pParent = pWin->parent;
    if (compImplicitRedirect(pWin, pPriorParent))
        compUnredirectWindow(serverClient, pWin, CompositeRedirectAutomatic);
    compUnredirectOneSubwindow(pPriorParent, pWin);
    compRedirectOneSubwindow(pParent, pWin);
    if (compImplicitRedirect(pWin, pParent))
        compRedirectWindow(serverClient, pWin, CompositeRedirectAutomatic);
    compCheckRedirect(pWin);
    if (pParent && !pWin->redirectDraw)
        compSetPixmap(pWin, pScreen->GetWindowPixmap(pParent));
    COMP_UNWRAP(pScreen, ReparentWindow);
    if (pScreen->ReparentWindow)
        pScreen->ReparentWindow(pWin, pPriorParent);
}

// ---- reading windows --------------------------------------------------------------------------

// Reading a window first paints its automatically redirected descendants
// into it, so that the read sees their current contents.
void compGetImage(DrawablePtr pDrawable, int sx, int sy, int w, int h, unsigned int format,
                  unsigned long planemask, char *pdstLine)
{
    ScreenPtr pScreen = pDrawable->pScreen;
    COMP_UNWRAP(pScreen, GetImage);
    if (pDrawable->type == DRAWABLE_WINDOW)
        compPaintChildrenToWindow(reinterpret_cast<WindowPtr>(pDrawable));
    pScreen->GetImage(pDrawable, sx, sy, w, h, format, planemask, pdstLine);
}

void compSourceValidate(DrawablePtr pDrawable, int x, int y, int width, int height,
                        unsigned int subWindowMode)
{
    ScreenPtr pScreen = pDrawable->pScreen;
    COMP_UNWRAP(pScreen, SourceValidate);
    if (pDrawable->type == DRAWABLE_WINDOW && subWindowMode == IncludeInferiors)
        compPaintChildrenToWindow(reinterpret_cast<WindowPtr>(pDrawable));
    if (pScreen->SourceValidate)
        pScreen->SourceValidate(pDrawable, x, y, width, height, subWindowMode);
}
