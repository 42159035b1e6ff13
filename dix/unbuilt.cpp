// Entry points of DIX layers that are not built yet, in their least form:
// just enough for a server generation to start, dispatch and tear down.
// Each one is replaced when its layer lands: selections, the font
// library glue, the protocol-name registry, fonts, the root cursor, the screen saver's state machine,
// XINERAMA, mapping and destroying windows (only root windows exist), the
// machine-independent window tree and exposures, ColormapNotify delivery,
// MIT-SHM's renderer hook, and the drawing operations of later work (lines,
// points, arcs, polygons, text, glyph blits, push-pixels).
#include <cstdlib>
#include <cstring>

#include <X11/Xproto.h>

#include "dixstruct.h"
#include "extnsionst.h"
#include "input.h"
#include "opaque.h"
#include "os.h"
#include "privates.h"
#include "resource.h"
#include "scrnintstr.h"
#include "unbuilt.h"
#include "pixmapstr.h"
#include "gcstruct.h"
#include "colormapst.h"
#include "dixaccess.h"
#include "fb/fb.h"
#include "mi/mi.h"
#include "regionstr.h"
#include "window.h"
#include "windowstr.h"
#include "xace.h"
#include "Xext/shmint.h"

// ---- atoms, selections, font library glue, protocol names ------------------------------

// No selection table yet.
void InitSelections(void) {}
void DeleteClientFromAnySelections(ClientPtr) {}

// No protocol names are loaded yet.
void dixResetRegistry(void) {}
void dixFreeRegistry(void) {}

// ---- screen saver -------------------------------------------------------------------------

int screenIsSaved = SAVER_OFF;
Bool screenSaverSuspended = FALSE;

// The state machine without saver windows: every screen is asked to save or
// restore itself, the state follows the request, and a reset re-arms the
// timer (a forced reset also restarts the idle time).
int dixSaveScreens(ClientPtr client, int on, int mode)
{
    int what, type;
    if (on == SAVER_FORCE) {
        what = (mode == ScreenSaverReset) ? SAVER_OFF : SAVER_ON;
        type = what;
    } else {
        what = on;
        type = (on == screenIsSaved) ? SAVER_CYCLE : on;
    }
    // A policy may refuse any screen; then nothing is done.
    for (int i = 0; i < screenInfo.numScreens; i++) {
        int rc = XaceHook(XACE_HOOK_SCREENSAVER_ACCESS, client, screenInfo.screens[i],
                          ACCESS_HIDE | ACCESS_SHOW);
        if (rc != Success)
            return rc;
    }
    if (type != screenIsSaved) {
        for (int i = 0; i < screenInfo.numScreens; i++) {
            ScreenPtr pScreen = screenInfo.screens[i];
            if (pScreen->SaveScreen)
                pScreen->SaveScreen(pScreen, type);
        }
    }
    screenIsSaved = what;
    if (mode == ScreenSaverReset) {
        if (on == SAVER_FORCE) {
            UpdateCurrentTimeIf();
            NoticeTime(nullptr, currentTime);
        }
        SetScreenSaverTimer();
    }
    return Success;
}

// ---- XINERAMA -----------------------------------------------------------------------------

void PanoramiXConsolidate(void) {}
Bool PanoramiXCreateConnectionBlock(void) { return CreateConnectionBlock(); }

// ---- delete functions of the predefined resource types ------------------------------------

// No client holds colormap cells yet, so no such resource can exist to be
// freed.
int FreeClientPixels(void *, XID) { return Success; }

// Only root windows exist yet: no parent, no children, no properties,
// selections or event selections. Destroying one releases what the window
// record holds and clears the screen's root.
int DeleteWindow(void *value, XID)
{
    auto pWin = static_cast<WindowPtr>(value);
    ScreenPtr pScreen = pWin->drawable.pScreen;
    BUG_WARN(pWin->parent || pWin->firstChild);
    DeleteWindowFromAnySaveSet(pWin);
    RegionUninit(&pWin->clipList);
    RegionUninit(&pWin->winSize);
    RegionUninit(&pWin->borderClip);
    RegionUninit(&pWin->borderSize);
    if (!pWin->borderIsPixel)
        pScreen->DestroyPixmap(pWin->border.pixmap);
    if (pWin->backgroundState == BackgroundPixmap)
        pScreen->DestroyPixmap(pWin->background.pixmap);
    if (pScreen->DestroyWindow)
        pScreen->DestroyWindow(pWin);
    if (WindowOptPtr opt = pWin->optional) {
        if (opt->cursor)
            FreeCursor(opt->cursor, 0);
        for (RegionPtr shape : {opt->boundingShape, opt->clipShape, opt->inputShape})
            if (shape)
                RegionDestroy(shape);
        free(opt);
    }
    if (!pWin->parent && pScreen->root == pWin)
        pScreen->root = nullptr;
    dixFreeObjectWithPrivates(pWin, PRIVATE_WINDOW);
    return Success;
}

// Mapping as far as root windows need it: a root becomes mapped, realized
// and viewable, is realized by its screen and has its whole clip list
// exposed. No other window exists yet.
int MapWindow(WindowPtr pWin, ClientPtr client)
{
    if (pWin->mapped)
        return Success;
    if (XaceHook(XACE_HOOK_RESOURCE_ACCESS, client, pWin->drawable.id, RESTYPE_WINDOW, pWin,
                 RESTYPE_NONE, nullptr, ACCESS_SHOW) != Success)
        return Success;
    BUG_RETURN_VAL(pWin->parent != nullptr, Success);
    ScreenPtr pScreen = pWin->drawable.pScreen;
    pWin->mapped = TRUE;
    pWin->realized = TRUE;
    pWin->viewable = pWin->drawable.c_class == InputOutput;
    if (pScreen->RealizeWindow)
        pScreen->RealizeWindow(pWin);
    if (pScreen->ClipNotify)
        pScreen->ClipNotify(pWin, 0, 0);
    if (pScreen->PostValidateTree)
        pScreen->PostValidateTree(nullptr, pWin, VTMap);
    RegionRec exposed;
    RegionNull(&exposed);
    RegionCopy(&exposed, &pWin->clipList);
    if (pScreen->WindowExposures)
        pScreen->WindowExposures(pWin, &exposed, nullptr);
    RegionUninit(&exposed);
    return Success;
}

// ColormapNotify needs event delivery, and no client can select it yet.
int TellLostMap(WindowPtr, void *) { return VISIT_CHILDREN; }
int TellGainedMap(WindowPtr, void *) { return VISIT_CHILDREN; }

// ---- machine-independent window tree and exposures ----------------------------------------

// Only root windows exist, and nothing moves, restacks, reshapes or marks
// them yet: validation has nothing to recompute, and exposures have no
// client that selected them and no GC to paint the background with.
int miValidateTree(WindowPtr, WindowPtr, VTKind) { return TRUE; }
void miWindowExposures(WindowPtr, RegionPtr, RegionPtr) {}

// Graphics exposures: one GraphicsExpose per box of the region, or one
// NoExpose.
void miSendGraphicsExpose(ClientPtr client, RegionPtr pRgn, XID drawable, int major, int minor)
{
    if (pRgn && RegionNotEmpty(pRgn)) {
        int n = RegionNumRects(pRgn);
        BoxPtr pBox = RegionRects(pRgn);
        auto *events = static_cast<xEvent *>(calloc((size_t)n, sizeof(xEvent)));
        if (!events)
            return;
        for (int i = 0; i < n; i++, pBox++) {
            xEvent &e = events[i];
            e.u.u.type = GraphicsExpose;
            e.u.graphicsExposure.drawable = drawable;
            e.u.graphicsExposure.x = pBox->x1;
            e.u.graphicsExposure.y = pBox->y1;
            e.u.graphicsExposure.width = (CARD16)(pBox->x2 - pBox->x1);
            e.u.graphicsExposure.height = (CARD16)(pBox->y2 - pBox->y1);
            e.u.graphicsExposure.count = (CARD16)(n - i - 1);
            e.u.graphicsExposure.majorEvent = (CARD8)major;
            e.u.graphicsExposure.minorEvent = (CARD16)minor;
        }
        WriteEventsToClient(client, n, events);
        free(events);
    } else {
        xEvent event = {};
        event.u.u.type = NoExpose;
        event.u.noExposure.drawable = drawable;
        event.u.noExposure.majorEvent = (CARD8)major;
        event.u.noExposure.minorEvent = (CARD16)minor;
        WriteEventsToClient(client, 1, &event);
    }
}

// The area of a copy whose source was not available, without painting
// window backgrounds (exposures and window painting are not built yet).
RegionPtr miHandleExposures(DrawablePtr pSrcDrawable, DrawablePtr pDstDrawable, GCPtr pGC, int srcx,
                            int srcy, int width, int height, int dstx, int dsty, unsigned long)
{
    if (!pGC->graphicsExposures)
        return nullptr;
    auto clamp = [](long v) { return (short)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); };
    BoxRec srcBox = {clamp(srcx), clamp(srcy), clamp((long)srcx + width),
                     clamp((long)srcy + height)};
    RegionPtr prgnSrcClip;
    if (pSrcDrawable->type == DRAWABLE_WINDOW) {
        auto pWin = reinterpret_cast<WindowPtr>(pSrcDrawable);
        BoxRec screenBox = srcBox;
        screenBox.x1 = clamp((long)srcBox.x1 + pSrcDrawable->x);
        screenBox.y1 = clamp((long)srcBox.y1 + pSrcDrawable->y);
        screenBox.x2 = clamp((long)srcBox.x2 + pSrcDrawable->x);
        screenBox.y2 = clamp((long)srcBox.y2 + pSrcDrawable->y);
        if (pGC->subWindowMode == IncludeInferiors) {
            prgnSrcClip = NotClippedByChildren(pWin);
            if (RegionContainsRect(prgnSrcClip, &screenBox) == PIXMAN_REGION_IN) {
                RegionDestroy(prgnSrcClip);
                return nullptr;
            }
        } else {
            if (RegionContainsRect(&pWin->clipList, &screenBox) == PIXMAN_REGION_IN)
                return nullptr;
            prgnSrcClip = RegionCreate(nullptr, 0);
            RegionCopy(prgnSrcClip, &pWin->clipList);
        }
        RegionTranslate(prgnSrcClip, -pSrcDrawable->x, -pSrcDrawable->y);
    } else {
        BoxRec box = {0, 0, (short)pSrcDrawable->width, (short)pSrcDrawable->height};
        if (srcBox.x1 >= 0 && srcBox.y1 >= 0 && srcBox.x2 <= box.x2 && srcBox.y2 <= box.y2)
            return nullptr;
        prgnSrcClip = RegionCreate(&box, 1);
    }

    RegionPtr prgnDstClip;
    if (pDstDrawable == pSrcDrawable) {
        prgnDstClip = prgnSrcClip;
    } else if (pDstDrawable->type == DRAWABLE_WINDOW) {
        auto pWin = reinterpret_cast<WindowPtr>(pDstDrawable);
        if (pGC->subWindowMode == IncludeInferiors) {
            prgnDstClip = NotClippedByChildren(pWin);
        } else {
            prgnDstClip = RegionCreate(nullptr, 0);
            RegionCopy(prgnDstClip, &pWin->clipList);
        }
        RegionTranslate(prgnDstClip, -pDstDrawable->x, -pDstDrawable->y);
    } else {
        BoxRec box = {0, 0, (short)pDstDrawable->width, (short)pDstDrawable->height};
        prgnDstClip = RegionCreate(&box, 1);
    }

    RegionPtr prgnExposed = RegionCreate(&srcBox, 1);
    RegionSubtract(prgnExposed, prgnExposed, prgnSrcClip);
    RegionTranslate(prgnExposed, dstx - srcx, dsty - srcy);
    RegionIntersect(prgnExposed, prgnExposed, prgnDstClip);
    if (pGC->clientClipType == CLIPTYPE_REGION) {
        auto clientClip = static_cast<RegionPtr>(pGC->clientClip);
        RegionTranslate(prgnExposed, -pGC->clipOrg.x, -pGC->clipOrg.y);
        RegionIntersect(prgnExposed, prgnExposed, clientClip);
        RegionTranslate(prgnExposed, pGC->clipOrg.x, pGC->clipOrg.y);
    }
    if (prgnDstClip != prgnSrcClip)
        RegionDestroy(prgnDstClip);
    RegionDestroy(prgnSrcClip);
    return prgnExposed;
}

// Only root windows exist, and nothing covers them.
RegionPtr NotClippedByChildren(WindowPtr pWin)
{
    RegionPtr pReg = RegionCreate(nullptr, 1);
    RegionIntersect(pReg, &pWin->borderClip, &pWin->winSize);
    return pReg;
}
void miClearToBackground(WindowPtr, int, int, int, int, Bool) {}
void miMarkWindow(WindowPtr) {}
Bool miMarkOverlappedWindows(WindowPtr, WindowPtr, WindowPtr *ppLayerWin)
{
    if (ppLayerWin)
        *ppLayerWin = nullptr;
    return FALSE;
}
void miMoveWindow(WindowPtr, int, int, WindowPtr, VTKind) {}
void miSlideAndSizeWindow(WindowPtr, int, int, unsigned int, unsigned int, WindowPtr) {}
WindowPtr miGetLayerWindow(WindowPtr pWin) { return pWin->firstChild; }
void miHandleValidateExposures(WindowPtr) {}
void miChangeBorderWidth(WindowPtr, unsigned int) {}
void miSetShape(WindowPtr, int) {}
void miMarkUnrealizedWindow(WindowPtr, WindowPtr, Bool) {}

// ---- MIT-SHM ----------------------------------------------------------------------------------

// MIT-SHM is not built yet: there are no shared-memory pixmap functions to
// register.
void ShmRegisterFbFuncs(ScreenPtr) {}

// No window exists yet to be reparented or mapped: the save set is only
// released.
void HandleSaveSet(ClientPtr client)
{
    free(client->saveSet);
    client->saveSet = nullptr;
    client->numSaved = 0;
}

// Sizes and sub-resources of windows: only root windows exist yet, and
// they hold no pixmaps.
void GetWindowBytes(void *, XID, ResourceSizePtr size)
{
    size->resourceSize = 0;
    size->pixmapRefSize = 0;
    size->refCnt = 1;
}
void FindWindowSubRes(void *, FindAllRes, void *) {}

// ---- drawing operations of later work ------------------------------------------------------

// Lines, segments, rectangle outlines, arcs, polygons and filled arcs are
// not built yet: their operation slots draw nothing.
void fbPolyLine(DrawablePtr, GCPtr, int, int, DDXPointPtr) {}
void fbPolySegment(DrawablePtr, GCPtr, int, xSegment *) {}
void fbPolyArc(DrawablePtr, GCPtr, int, xArc *) {}
void miPolyRectangle(DrawablePtr, GCPtr, int, xRectangle *) {}
void miFillPolygon(DrawablePtr, GCPtr, int, int, int, DDXPointPtr) {}
void miPolyFillArc(DrawablePtr, GCPtr, int, xArc *) {}

// The protocol-name registry does not keep names yet.
void RegisterResourceName(RESTYPE, const char *) {}
void RegisterExtensionNames(ExtensionEntry *) {}

// ---- authorization and XDMCP of the OS layer ------------------------------------------------

// No authorization entries can be loaded yet, so local access is enabled
// (as with an -auth file that holds no entries) and no offered
// authorization is accepted: the host list decides.
XID CheckAuthorization(unsigned int name_length, const char *name, unsigned int, const char *,
                       ClientPtr, const char **reason)
{
    EnableLocalHost();
    if (name_length == 0)
        *reason = "No protocol specified\n";
    else if (name_length == 18 && !memcmp(name, "MIT-MAGIC-COOKIE-1", 18))
        *reason = "Invalid MIT-MAGIC-COOKIE-1 key";
    else if (!(name_length == 19 && !memcmp(name, "XDM-AUTHORIZATION-1", 19)) &&
             !(name_length == 9 && !memcmp(name, "SUN-DES-1", 9)))
        *reason = "Protocol not supported by server\n";
    return (XID)~0L;
}
void ResetAuthorization(void) {}

// XDMCP never starts yet.
void XdmcpInit(void) {}
void XdmcpReset(void) {}
void XdmcpOpenDisplay(int) {}
void XdmcpCloseDisplay(int) {}
