// Placeholders until the window-pixmap code replaces this file: the
// window-tree wrappers pass every call through unchanged, and no window gets
// a pixmap of its own.
#include "compint.h"

PixmapPtr compNewPixmap(WindowPtr, int, int, int, int) { return nullptr; }
Bool compAllocPixmap(WindowPtr) { return TRUE; }
Bool compReallocPixmap(WindowPtr, int, int, unsigned int, unsigned int, int) { return TRUE; }
void compSetParentPixmap(WindowPtr) {}
void compRestoreWindow(WindowPtr, PixmapPtr) {}
void compFreeOldPixmap(WindowPtr) {}
void compSetPixmap(WindowPtr, PixmapPtr) {}
int compSetPixmapVisitWindow(WindowPtr, void *) { return VISIT_CHILDREN; }
Bool compRepaintBorder(ClientPtr, void *) { return TRUE; }

Bool compPositionWindow(WindowPtr pWin, int x, int y)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    CompScreenPtr cs = GetCompScreen(pScreen);
    pScreen->PositionWindow = cs->PositionWindow;
    const Bool ret = pScreen->PositionWindow ? pScreen->PositionWindow(pWin, x, y) : TRUE;
    cs->PositionWindow = pScreen->PositionWindow;
    pScreen->PositionWindow = compPositionWindow;
    return ret;
}

void compCopyWindow(WindowPtr pWin, DDXPointRec ptOldOrg, RegionPtr prgnSrc)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    CompScreenPtr cs = GetCompScreen(pScreen);
    pScreen->CopyWindow = cs->CopyWindow;
    if (pScreen->CopyWindow)
        pScreen->CopyWindow(pWin, ptOldOrg, prgnSrc);
    cs->CopyWindow = pScreen->CopyWindow;
    pScreen->CopyWindow = compCopyWindow;
}

Bool compCreateWindow(WindowPtr pWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    CompScreenPtr cs = GetCompScreen(pScreen);
    pScreen->CreateWindow = cs->CreateWindow;
    const Bool ret = pScreen->CreateWindow ? pScreen->CreateWindow(pWin) : TRUE;
    cs->CreateWindow = pScreen->CreateWindow;
    pScreen->CreateWindow = compCreateWindow;
    return ret;
}

Bool compDestroyWindow(WindowPtr pWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    CompScreenPtr cs = GetCompScreen(pScreen);
    // The records name the window: they go before it does.
    while (CompWindowPtr cw = GetCompWindow(pWin))
        FreeResource(cw->clients->id, RT_NONE);
    while (CompSubwindowsPtr csw = GetCompSubwindows(pWin))
        FreeResource(csw->clients->id, RT_NONE);
    pScreen->DestroyWindow = cs->DestroyWindow;
    const Bool ret = pScreen->DestroyWindow ? pScreen->DestroyWindow(pWin) : TRUE;
    cs->DestroyWindow = pScreen->DestroyWindow;
    pScreen->DestroyWindow = compDestroyWindow;
    return ret;
}

Bool compRealizeWindow(WindowPtr pWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    CompScreenPtr cs = GetCompScreen(pScreen);
    pScreen->RealizeWindow = cs->RealizeWindow;
    const Bool ret = pScreen->RealizeWindow ? pScreen->RealizeWindow(pWin) : TRUE;
    cs->RealizeWindow = pScreen->RealizeWindow;
    pScreen->RealizeWindow = compRealizeWindow;
    return ret;
}

Bool compUnrealizeWindow(WindowPtr pWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    CompScreenPtr cs = GetCompScreen(pScreen);
    pScreen->UnrealizeWindow = cs->UnrealizeWindow;
    const Bool ret = pScreen->UnrealizeWindow ? pScreen->UnrealizeWindow(pWin) : TRUE;
    cs->UnrealizeWindow = pScreen->UnrealizeWindow;
    pScreen->UnrealizeWindow = compUnrealizeWindow;
    return ret;
}

void compClipNotify(WindowPtr pWin, int dx, int dy)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    CompScreenPtr cs = GetCompScreen(pScreen);
    pScreen->ClipNotify = cs->ClipNotify;
    if (pScreen->ClipNotify)
        pScreen->ClipNotify(pWin, dx, dy);
    cs->ClipNotify = pScreen->ClipNotify;
    pScreen->ClipNotify = compClipNotify;
}

int compConfigNotify(WindowPtr pWin, int x, int y, int w, int h, int bw, WindowPtr pSib)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    CompScreenPtr cs = GetCompScreen(pScreen);
    pScreen->ConfigNotify = cs->ConfigNotify;
    const int ret = pScreen->ConfigNotify ? pScreen->ConfigNotify(pWin, x, y, w, h, bw, pSib)
                                          : Success;
    cs->ConfigNotify = pScreen->ConfigNotify;
    pScreen->ConfigNotify = compConfigNotify;
    return ret;
}

void compMoveWindow(WindowPtr pWin, int x, int y, WindowPtr pSib, VTKind kind)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    CompScreenPtr cs = GetCompScreen(pScreen);
    pScreen->MoveWindow = cs->MoveWindow;
    pScreen->MoveWindow(pWin, x, y, pSib, kind);
    cs->MoveWindow = pScreen->MoveWindow;
    pScreen->MoveWindow = compMoveWindow;
}

void compResizeWindow(WindowPtr pWin, int x, int y, unsigned int w, unsigned int h,
                      WindowPtr pSib)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    CompScreenPtr cs = GetCompScreen(pScreen);
    pScreen->ResizeWindow = cs->ResizeWindow;
    pScreen->ResizeWindow(pWin, x, y, w, h, pSib);
    cs->ResizeWindow = pScreen->ResizeWindow;
    pScreen->ResizeWindow = compResizeWindow;
}

void compChangeBorderWidth(WindowPtr pWin, unsigned int width)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    CompScreenPtr cs = GetCompScreen(pScreen);
    pScreen->ChangeBorderWidth = cs->ChangeBorderWidth;
    pScreen->ChangeBorderWidth(pWin, width);
    cs->ChangeBorderWidth = pScreen->ChangeBorderWidth;
    pScreen->ChangeBorderWidth = compChangeBorderWidth;
}

void compReparentWindow(WindowPtr pWin, WindowPtr pPriorParent)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    CompScreenPtr cs = GetCompScreen(pScreen);
    pScreen->ReparentWindow = cs->ReparentWindow;
    if (pScreen->ReparentWindow)
        pScreen->ReparentWindow(pWin, pPriorParent);
    cs->ReparentWindow = pScreen->ReparentWindow;
    pScreen->ReparentWindow = compReparentWindow;
}

void compSetRedirectBorderClip(WindowPtr, RegionPtr) {}
RegionPtr compGetRedirectBorderClip(WindowPtr) { return nullptr; }

void compReportDamage(DamagePtr, RegionPtr, void *) {}
void compDestroyDamage(DamagePtr, void *) {}

void compBlockHandler(ScreenPtr pScreen, struct timeval **timeout, fd_set *readmask)
{
    CompScreenPtr cs = GetCompScreen(pScreen);
    pScreen->BlockHandler = cs->BlockHandler;
    cs->BlockHandler = nullptr;
    if (pScreen->BlockHandler)
        pScreen->BlockHandler(pScreen, timeout, readmask);
}

void compPaintChildrenToWindow(WindowPtr) {}

void compGetImage(DrawablePtr pDrawable, int sx, int sy, int w, int h, unsigned int format,
                  unsigned long planemask, char *pdstLine)
{
    ScreenPtr pScreen = pDrawable->pScreen;
    CompScreenPtr cs = GetCompScreen(pScreen);
    pScreen->GetImage = cs->GetImage;
    pScreen->GetImage(pDrawable, sx, sy, w, h, format, planemask, pdstLine);
    cs->GetImage = pScreen->GetImage;
    pScreen->GetImage = compGetImage;
}

void compSourceValidate(DrawablePtr pDrawable, int x, int y, int width, int height,
                        unsigned int subWindowMode)
{
    ScreenPtr pScreen = pDrawable->pScreen;
    CompScreenPtr cs = GetCompScreen(pScreen);
    pScreen->SourceValidate = cs->SourceValidate;
    if (pScreen->SourceValidate)
        pScreen->SourceValidate(pDrawable, x, y, width, height, subWindowMode);
    cs->SourceValidate = pScreen->SourceValidate;
    pScreen->SourceValidate = compSourceValidate;
}
