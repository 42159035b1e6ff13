// Window records and the window tree: root windows and their start-up
// attributes, creating a window with its attribute list, destroying a window
// with its subtree, the optional record, the clipped size regions, the tree
// walks, and changing and reporting window attributes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <X11/Xproto.h>

#include "colormapst.h"
#include "dixaccess.h"
#include "dixevents.h"
#include "colormap.h"
#include "cursor.h"
#include "dixstruct.h"
#include "extinit.h"
#include "gc.h"
#include "mi/mi.h"
#include "opaque.h"
#include "os.h"
#include "property.h"
#include "resource.h"
#include "scrnintstr.h"
#include "selection.h"
#include "neighbours.h"
#include "windowstr.h"
#include "xace.h"

namespace {

RealChildHeadProc realChildHeadProc = nullptr;

// The defaults every new window record starts from.
void SetWindowToDefaults(WindowPtr pWin)
{
    pWin->prevSib = pWin->nextSib = nullptr;
    pWin->firstChild = pWin->lastChild = nullptr;
    pWin->valdata = nullptr;
    pWin->optional = nullptr;
    pWin->cursorIsNone = TRUE;
    pWin->backingStore = NotUseful;
    pWin->DIXsaveUnder = FALSE;
    pWin->backStorage = nullptr;
    pWin->mapped = FALSE;
    pWin->realized = FALSE;
    pWin->viewable = FALSE;
    pWin->visibility = VisibilityNotViewable;
    pWin->overrideRedirect = FALSE;
    pWin->saveUnder = FALSE;
    pWin->bitGravity = ForgetGravity;
    pWin->winGravity = NorthWestGravity;
    pWin->eventMask = 0;
    pWin->deliverableEvents = 0;
    pWin->dontPropagate = 0;
    pWin->forcedBS = FALSE;
    pWin->redirectDraw = 0;
    pWin->forcedBG = FALSE;
    pWin->damagedDescendants = FALSE;
}

// Bits per pixel of the first pixmap format of the depth, 0 when none.
int FormatBitsPerPixel(int depth)
{
    for (int i = 0; i < screenInfo.numPixmapFormats; i++)
        if (screenInfo.formats[i].depth == depth)
            return screenInfo.formats[i].bitsPerPixel;
    return 0;
}

// A new optional record with the defaults; visual, colormap and cursor are
// the caller's.
WindowOptPtr NewOptional()
{
    auto *opt = static_cast<WindowOptPtr>(calloc(1, sizeof(WindowOptRec)));
    if (!opt)
        return nullptr;
    opt->backingBitPlanes = ~0u;
    opt->backingPixel = 0;
    return opt;
}

// A structure event goes to the window's StructureNotify and the parent's
// SubstructureNotify selectors.
bool SubStrSend(WindowPtr pWin, WindowPtr pParent)
{
    return (wAllEventMasks(pWin) & StructureNotifyMask) ||
           (pParent && (wAllEventMasks(pParent) & SubstructureNotifyMask));
}

void SendDestroyNotify(WindowPtr pWin)
{
    xEvent event{};
    event.u.u.type = DestroyNotify;
    event.u.destroyNotify.window = pWin->drawable.id;
    DeliverEvents(pWin, &event, 1, nullptr);
}

void DisposeWindowOptional(WindowPtr pWin)
{
    WindowOptPtr opt = pWin->optional;
    if (!opt)
        return;
    if (opt->cursor) {
        FreeCursor(opt->cursor, 0);
        pWin->cursorIsNone = FALSE;
    } else {
        pWin->cursorIsNone = TRUE;
    }
    for (DevCursNodePtr node = opt->deviceCursors; node;) {
        DevCursNodePtr next = node->next;
        if (node->cursor)
            FreeCursor(node->cursor, 0);
        free(node);
        node = next;
    }
    free(opt);
    pWin->optional = nullptr;
}

void FreeWindowResources(WindowPtr pWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    DeleteWindowFromAnySaveSet(pWin);
    DeleteWindowFromAnySelections(pWin);
    DeleteWindowFromAnyEvents(pWin, TRUE);
    ForgetCrossingWindow(pWin);
    RegionUninit(&pWin->clipList);
    RegionUninit(&pWin->winSize);
    RegionUninit(&pWin->borderClip);
    RegionUninit(&pWin->borderSize);
    if (WindowOptPtr opt = pWin->optional) {
        for (RegionPtr *shape : {&opt->boundingShape, &opt->clipShape, &opt->inputShape}) {
            if (*shape)
                RegionDestroy(*shape);
            *shape = nullptr;
        }
    }
    if (!pWin->borderIsPixel)
        pScreen->DestroyPixmap(pWin->border.pixmap);
    if (pWin->backgroundState == BackgroundPixmap)
        pScreen->DestroyPixmap(pWin->background.pixmap);
    DeleteAllWindowProperties(pWin);
    if (pScreen->DestroyWindow)
        pScreen->DestroyWindow(pWin);
    DisposeWindowOptional(pWin);
}

// Destroys every descendant, deepest first, each window's children from
// the top before the window itself.
void CrushTree(WindowPtr pWin)
{
    WindowPtr pChild = pWin->firstChild;
    if (!pChild)
        return;
    UnrealizeWindowProcPtr unrealize = pWin->drawable.pScreen->UnrealizeWindow;
    for (;;) {
        if (pChild->firstChild) {
            pChild = pChild->firstChild;
            continue;
        }
        for (;;) {
            WindowPtr pParent = pChild->parent;
            if (SubStrSend(pChild, pParent))
                SendDestroyNotify(pChild);
            // The entry goes without running this delete function again.
            FreeResource(pChild->drawable.id, RESTYPE_WINDOW);
            WindowPtr pSib = pChild->nextSib;
            pChild->viewable = FALSE;
            if (pChild->realized) {
                pChild->realized = FALSE;
                if (unrealize)
                    unrealize(pChild);
            }
            FreeWindowResources(pChild);
            dixFreeObjectWithPrivates(pChild, PRIVATE_WINDOW);
            if ((pChild = pSib))
                break;
            pChild = pParent;
            pChild->firstChild = pChild->lastChild = nullptr;
            if (pChild == pWin)
                return;
        }
    }
}

// The background a root window gets when a client sets None or
// ParentRelative; *index is the changed-mask bit to report.
void SetRootWindowBackground(WindowPtr pWin, ScreenPtr pScreen, Mask *index)
{
    if (bgNoneRoot) {
        pWin->backgroundState = pWin->forcedBG ? BackgroundPixel : None_BG;
        pWin->background.pixel = pScreen->whitePixel;
    } else if (party_like_its_1989) {
        MakeRootTile(pWin);
    } else {
        pWin->backgroundState = BackgroundPixel;
        pWin->background.pixel = whiteRoot ? pScreen->whitePixel : pScreen->blackPixel;
        *index = CWBackPixel;
    }
}

}  // namespace

// ---- root windows ------------------------------------------------------------------------------

Bool CreateRootWindow(ScreenPtr pScreen)
{
    WindowPtr pWin = dixAllocateScreenObjectWithPrivates(pScreen, WindowRec, PRIVATE_WINDOW);
    if (!pWin)
        return FALSE;

    pScreen->screensaver.pWindow = nullptr;
    pScreen->screensaver.wid = FakeClientID(0);
    pScreen->screensaver.ExternalScreenSaver = nullptr;
    screenIsSaved = SAVER_OFF;

    pWin->drawable.pScreen = pScreen;
    pWin->drawable.type = DRAWABLE_WINDOW;
    pWin->drawable.depth = pScreen->rootDepth;
    pWin->drawable.bitsPerPixel = (unsigned char)FormatBitsPerPixel(pScreen->rootDepth);
    pWin->drawable.serialNumber = NextSerialNumber();
    pWin->parent = nullptr;
    SetWindowToDefaults(pWin);

    WindowOptPtr opt = NewOptional();
    if (!opt) {
        dixFreeObjectWithPrivates(pWin, PRIVATE_WINDOW);
        return FALSE;
    }
    pWin->optional = opt;
    opt->colormap = pScreen->defColormap;
    opt->visual = pScreen->rootVisual;
    opt->cursor = nullptr;  // set by InitRootWindow

    pWin->drawable.id = FakeClientID(0);
    pWin->origin.x = pWin->origin.y = 0;
    pWin->drawable.x = pWin->drawable.y = 0;
    pWin->drawable.width = (unsigned short)pScreen->width;
    pWin->drawable.height = (unsigned short)pScreen->height;
    BoxRec box = {0, 0, pScreen->width, pScreen->height};
    RegionInit(&pWin->clipList, &box, 1);
    RegionInit(&pWin->winSize, &box, 1);
    RegionInit(&pWin->borderSize, &box, 1);
    RegionInit(&pWin->borderClip, &box, 1);
    pWin->drawable.c_class = InputOutput;
    pWin->backgroundState = BackgroundPixel;
    pWin->background.pixel = pScreen->whitePixel;
    pWin->borderIsPixel = TRUE;
    pWin->border.pixel = pScreen->blackPixel;
    pWin->borderWidth = 0;

    pScreen->root = pWin;

    // From here on the resource's delete function owns the record.
    if (XaceHook(XACE_HOOK_RESOURCE_ACCESS, serverClient, pWin->drawable.id, RESTYPE_WINDOW, pWin,
                 RESTYPE_NONE, nullptr, ACCESS_CREATE) != Success) {
        DeleteWindow(pWin, None);
        return FALSE;
    }
    if (!AddResource(pWin->drawable.id, RESTYPE_WINDOW, pWin))
        return FALSE;

    if (disableBackingStore)
        pScreen->backingStoreSupport = NotUseful;
    if (enableBackingStore)
        pScreen->backingStoreSupport = WhenMapped;
    if (noCompositeExtension)
        pScreen->backingStoreSupport = NotUseful;
    pScreen->saveUnderSupport = NotUseful;
    return TRUE;
}

void InitRootWindow(WindowPtr pWin)
{
    if (!pWin)
        return;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    if (!pScreen->CreateWindow || !pScreen->CreateWindow(pWin))
        return;
    if (pScreen->PositionWindow)
        pScreen->PositionWindow(pWin, 0, 0);

    pWin->cursorIsNone = FALSE;
    pWin->optional->cursor = RefCursor(rootCursor);

    Mask backFlag;
    if (party_like_its_1989) {
        MakeRootTile(pWin);
        backFlag = CWBackPixmap;
    } else if (pScreen->canDoBGNoneRoot && bgNoneRoot) {
        pWin->backgroundState = pWin->forcedBG ? BackgroundPixel : None_BG;
        pWin->background.pixel = pScreen->whitePixel;
        backFlag = CWBackPixmap;
    } else {
        pWin->backgroundState = BackgroundPixel;
        pWin->background.pixel = whiteRoot ? pScreen->whitePixel : pScreen->blackPixel;
        backFlag = CWBackPixel;
    }

    pWin->backingStore = (unsigned)defaultBackingStore;
    pWin->forcedBS = defaultBackingStore != NotUseful;

    if (pScreen->ChangeWindowAttributes)
        pScreen->ChangeWindowAttributes(pWin, backFlag | CWBorderPixel | CWCursor | CWBackingStore);

    MapWindow(pWin, serverClient);
}

void MakeRootTile(WindowPtr pWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    static const unsigned char kBackLsb[4] = {0x88, 0x22, 0x44, 0x11};
    static const unsigned char kBackMsb[4] = {0x11, 0x44, 0x22, 0x88};

    pWin->background.pixmap = pScreen->CreatePixmap(pScreen, 4, 4, pScreen->rootDepth, 0);
    pWin->backgroundState = BackgroundPixmap;
    GCPtr pGC = GetScratchGC(pScreen->rootDepth, pScreen);
    if (!pWin->background.pixmap || !pGC)
        FatalError("could not create root tile");
    ChangeGCVal attributes[2];
    attributes[0].val = (CARD32)pScreen->whitePixel;
    attributes[1].val = (CARD32)pScreen->blackPixel;
    ChangeGC(nullptr, pGC, GCForeground | GCBackground, attributes);
    ValidateGC(&pWin->background.pixmap->drawable, pGC);

    // Four rows of four bytes, each row one byte of the pattern repeated.
    const unsigned char *from = screenInfo.bitmapBitOrder == LSBFirst ? kBackLsb : kBackMsb;
    unsigned char back[16];
    for (int i = 0; i < 4; i++)
        memset(back + 4 * i, from[i], 4);
    pGC->ops->PutImage(&pWin->background.pixmap->drawable, pGC, 1, 0, 0, 4, 4, 0, XYBitmap,
                       reinterpret_cast<char *>(back));
    FreeScratchGC(pGC);
}

// ---- creating and destroying windows -----------------------------------------------------------

WindowPtr CreateWindow(Window wid, WindowPtr pParent, int x, int y, unsigned w, unsigned h,
                       unsigned bw, unsigned c_class, Mask vmask, XID *vlist, int depth,
                       ClientPtr client, VisualID visual, int *error)
{
    ScreenPtr pScreen = pParent->drawable.pScreen;

    if (c_class == CopyFromParent)
        c_class = pParent->drawable.c_class;
    if (c_class != InputOutput && c_class != InputOnly) {
        *error = BadValue;
        client->errorValue = c_class;
        return nullptr;
    }
    if (c_class != InputOnly && pParent->drawable.c_class == InputOnly) {
        *error = BadMatch;
        return nullptr;
    }
    if (c_class == InputOnly && (bw != 0 || depth != 0)) {
        *error = BadMatch;
        return nullptr;
    }
    if (c_class == InputOnly)
        depth = 0;
    else if (depth == 0)
        depth = pParent->drawable.depth;

    VisualID parentVisual = wVisual(pParent);
    if (visual == CopyFromParent)
        visual = parentVisual;
    if (visual != parentVisual || depth != pParent->drawable.depth) {
        bool allowed = false;
        for (int idepth = 0; idepth < pScreen->numDepths && !allowed; idepth++) {
            DepthPtr pDepth = &pScreen->allowedDepths[idepth];
            if (depth != 0 && depth != pDepth->depth)
                continue;
            for (int ivis = 0; ivis < pDepth->numVids; ivis++)
                if (visual == pDepth->vids[ivis]) {
                    allowed = true;
                    break;
                }
        }
        if (!allowed) {
            *error = BadMatch;
            return nullptr;
        }
    }

    if (c_class == InputOutput) {
        if (!(vmask & (CWBorderPixmap | CWBorderPixel)) && depth != pParent->drawable.depth) {
            *error = BadMatch;
            return nullptr;
        }
        if (!(vmask & CWColormap) && (visual != parentVisual || wColormap(pParent) == None)) {
            *error = BadMatch;
            return nullptr;
        }
    }

    WindowPtr pWin = dixAllocateScreenObjectWithPrivates(pScreen, WindowRec, PRIVATE_WINDOW);
    if (!pWin) {
        *error = BadAlloc;
        return nullptr;
    }
    pWin->drawable = pParent->drawable;
    pWin->drawable.depth = (unsigned char)depth;
    if (depth != pParent->drawable.depth)
        pWin->drawable.bitsPerPixel = (unsigned char)FormatBitsPerPixel(depth);
    pWin->drawable.type = c_class == InputOnly ? UNDRAWABLE_WINDOW : DRAWABLE_WINDOW;
    pWin->drawable.serialNumber = NextSerialNumber();
    pWin->drawable.c_class = (unsigned char)c_class;
    pWin->drawable.id = wid;
    pWin->parent = pParent;
    SetWindowToDefaults(pWin);

    if (visual != parentVisual) {
        if (!MakeWindowOptional(pWin)) {
            dixFreeObjectWithPrivates(pWin, PRIVATE_WINDOW);
            *error = BadAlloc;
            return nullptr;
        }
        pWin->optional->visual = visual;
        pWin->optional->colormap = None;
    }

    pWin->borderWidth = (unsigned short)bw;

    int rc = XaceHook(XACE_HOOK_RESOURCE_ACCESS, client, wid, RESTYPE_WINDOW, pWin, RESTYPE_WINDOW,
                      pParent, ACCESS_CREATE | ACCESS_SET_ATTR);
    if (rc != Success) {
        DisposeWindowOptional(pWin);
        dixFreeObjectWithPrivates(pWin, PRIVATE_WINDOW);
        *error = rc;
        return nullptr;
    }

    pWin->backgroundState = pWin->forcedBG ? BackgroundPixel : None_BG;
    pWin->background.pixel = pScreen->whitePixel;
    pWin->borderIsPixel = pParent->borderIsPixel;
    pWin->border = pParent->border;
    if (!pWin->borderIsPixel)
        pWin->border.pixmap->refcnt++;

    pWin->origin.x = (short)(x + (int)bw);
    pWin->origin.y = (short)(y + (int)bw);
    pWin->drawable.width = (unsigned short)w;
    pWin->drawable.height = (unsigned short)h;
    pWin->drawable.x = (short)(pParent->drawable.x + x + (int)bw);
    pWin->drawable.y = (short)(pParent->drawable.y + y + (int)bw);
    RegionNull(&pWin->clipList);
    RegionNull(&pWin->borderClip);
    RegionNull(&pWin->winSize);
    RegionNull(&pWin->borderSize);

    if (WindowPtr pHead = RealChildHead(pParent)) {
        pWin->nextSib = pHead->nextSib;
        if (pHead->nextSib)
            pHead->nextSib->prevSib = pWin;
        else
            pParent->lastChild = pWin;
        pHead->nextSib = pWin;
        pWin->prevSib = pHead;
    } else {
        pWin->nextSib = pParent->firstChild;
        if (pParent->firstChild)
            pParent->firstChild->prevSib = pWin;
        else
            pParent->lastChild = pWin;
        pParent->firstChild = pWin;
    }

    SetWinSize(pWin);
    SetBorderSize(pWin);

    if (!pScreen->CreateWindow(pWin)) {
        *error = BadAlloc;
        DeleteWindow(pWin, None);
        return nullptr;
    }
    pScreen->PositionWindow(pWin, pWin->drawable.x, pWin->drawable.y);

    if (!(vmask & CWEventMask))
        RecalculateDeliverableEvents(pWin);

    if (vmask) {
        *error = ChangeWindowAttributes(pWin, vmask, vlist, wClient(pWin));
        if (*error != Success) {
            DeleteWindow(pWin, None);
            return nullptr;
        }
    } else {
        *error = Success;
    }

    if (!(vmask & CWBackingStore) && defaultBackingStore != NotUseful) {
        XID value = (XID)defaultBackingStore;
        ChangeWindowAttributes(pWin, CWBackingStore, &value, wClient(pWin));
        pWin->forcedBS = TRUE;
    }

    if (wAllEventMasks(pParent) & SubstructureNotifyMask) {
        xEvent event{};
        event.u.u.type = CreateNotify;
        event.u.createNotify.window = wid;
        event.u.createNotify.parent = pParent->drawable.id;
        event.u.createNotify.x = (INT16)x;
        event.u.createNotify.y = (INT16)y;
        event.u.createNotify.width = (CARD16)w;
        event.u.createNotify.height = (CARD16)h;
        event.u.createNotify.borderWidth = (CARD16)bw;
        event.u.createNotify.override = pWin->overrideRedirect;
        DeliverEvents(pParent, &event, 1, nullptr);
    }
    return pWin;
}

int DeleteWindow(void *value, XID wid)
{
    auto pWin = static_cast<WindowPtr>(value);
    UnmapWindow(pWin, FALSE);
    CrushTree(pWin);

    WindowPtr pParent = pWin->parent;
    if (wid != None && pParent && SubStrSend(pWin, pParent))
        SendDestroyNotify(pWin);

    FreeWindowResources(pWin);
    // A client may destroy the saver window (DestroySubwindows of the root);
    // the saver must not move or free it afterwards.
    if (pWin->drawable.pScreen->screensaver.pWindow == pWin)
        pWin->drawable.pScreen->screensaver.pWindow = nullptr;
    if (pParent) {
        if (pParent->firstChild == pWin)
            pParent->firstChild = pWin->nextSib;
        if (pParent->lastChild == pWin)
            pParent->lastChild = pWin->prevSib;
        if (pWin->nextSib)
            pWin->nextSib->prevSib = pWin->prevSib;
        if (pWin->prevSib)
            pWin->prevSib->nextSib = pWin->nextSib;
    } else {
        pWin->drawable.pScreen->root = nullptr;
    }
    dixFreeObjectWithPrivates(pWin, PRIVATE_WINDOW);
    return Success;
}

int DestroySubwindows(WindowPtr pWin, ClientPtr client)
{
    // A child the client may not destroy leaves every child as it was.
    if (int rc = CheckChildrenAccess(pWin, client, ACCESS_DESTROY))
        return rc;
    // Every UnmapNotify goes out before the first DestroyNotify.
    UnmapSubwindows(pWin);
    while (WindowPtr pChild = pWin->lastChild) {
        int rc = XaceHook(XACE_HOOK_RESOURCE_ACCESS, client, pChild->drawable.id, RESTYPE_WINDOW,
                          pChild, RESTYPE_NONE, nullptr, ACCESS_DESTROY);
        if (rc != Success)
            return rc;
        FreeResource(pChild->drawable.id, RESTYPE_NONE);
    }
    return Success;
}

// ---- the optional record -----------------------------------------------------------------------

Bool MakeWindowOptional(WindowPtr pWin)
{
    if (pWin->optional)
        return TRUE;
    WindowOptPtr opt = NewOptional();
    if (!opt)
        return FALSE;
    opt->dontPropagateMask = DontPropagateMasks[pWin->dontPropagate];
    WindowOptPtr parentOpt = FindWindowWithOptional(pWin)->optional;
    opt->visual = parentOpt->visual;
    opt->colormap = parentOpt->colormap;
    opt->cursor = pWin->cursorIsNone ? nullptr : RefCursor(parentOpt->cursor);
    pWin->optional = opt;
    return TRUE;
}

// An optional record, once made, stays until the window is destroyed: the
// callers offer it back, but nothing is gained by freeing it early.
void CheckWindowOptionalNeed(WindowPtr) {}

WindowPtr FindWindowWithOptional(WindowPtr w)
{
    do {
        w = w->parent;
    } while (w && !w->optional);
    return w;
}

// ---- stacking head -----------------------------------------------------------------------------

void RegisterRealChildHeadProc(RealChildHeadProc proc) { realChildHeadProc = proc; }

WindowPtr RealChildHead(WindowPtr pWin)
{
    if (realChildHeadProc)
        return realChildHeadProc(pWin);
    if (!pWin->parent && screenIsSaved == SAVER_ON && pWin->drawable.pScreen->screensaver.pWindow)
        return pWin->firstChild;
    return nullptr;
}

// ---- clipped sizes -----------------------------------------------------------------------------

void ClippedRegionFromBox(WindowPtr pWin, RegionPtr pRgn, int x, int y, int w, int h)
{
    BoxRec box = *RegionExtents(&pWin->winSize);
    if (x > box.x1)
        box.x1 = (short)x;
    if (y > box.y1)
        box.y1 = (short)y;
    int x2 = x + w, y2 = y + h;
    if (x2 < box.x2)
        box.x2 = (short)x2;
    if (y2 < box.y2)
        box.y2 = (short)y2;
    if (box.x1 > box.x2)
        box.x2 = box.x1;
    if (box.y1 > box.y2)
        box.y2 = box.y1;
    RegionReset(pRgn, &box);
    RegionIntersect(pRgn, pRgn, &pWin->winSize);
}

void SetWinSize(WindowPtr pWin)
{
    if (pWin->redirectDraw) {
        BoxRec box = {pWin->drawable.x, pWin->drawable.y,
                      (short)(pWin->drawable.x + pWin->drawable.width),
                      (short)(pWin->drawable.y + pWin->drawable.height)};
        RegionReset(&pWin->winSize, &box);
    } else {
        ClippedRegionFromBox(pWin->parent, &pWin->winSize, pWin->drawable.x, pWin->drawable.y,
                             (int)pWin->drawable.width, (int)pWin->drawable.height);
    }
    if (wBoundingShape(pWin) || wClipShape(pWin)) {
        RegionTranslate(&pWin->winSize, -pWin->drawable.x, -pWin->drawable.y);
        if (RegionPtr shape = wBoundingShape(pWin))
            RegionIntersect(&pWin->winSize, &pWin->winSize, shape);
        if (RegionPtr shape = wClipShape(pWin))
            RegionIntersect(&pWin->winSize, &pWin->winSize, shape);
        RegionTranslate(&pWin->winSize, pWin->drawable.x, pWin->drawable.y);
    }
}

void SetBorderSize(WindowPtr pWin)
{
    if (!HasBorder(pWin)) {
        RegionCopy(&pWin->borderSize, &pWin->winSize);
        return;
    }
    int bw = pWin->borderWidth;
    int x = pWin->drawable.x - bw, y = pWin->drawable.y - bw;
    int w = (int)pWin->drawable.width + 2 * bw, h = (int)pWin->drawable.height + 2 * bw;
    if (pWin->redirectDraw) {
        BoxRec box = {(short)x, (short)y, (short)(x + w), (short)(y + h)};
        RegionReset(&pWin->borderSize, &box);
    } else {
        ClippedRegionFromBox(pWin->parent, &pWin->borderSize, x, y, w, h);
    }
    if (RegionPtr shape = wBoundingShape(pWin)) {
        RegionTranslate(&pWin->borderSize, -pWin->drawable.x, -pWin->drawable.y);
        RegionIntersect(&pWin->borderSize, &pWin->borderSize, shape);
        RegionTranslate(&pWin->borderSize, pWin->drawable.x, pWin->drawable.y);
        RegionUnion(&pWin->borderSize, &pWin->borderSize, &pWin->winSize);
    }
}

// ---- tree walks --------------------------------------------------------------------------------

int TraverseTree(WindowPtr pWin, VisitWindowProcPtr func, void *data)
{
    if (!pWin)
        return VISIT_NO_MATCH;
    WindowPtr pChild = pWin;
    for (;;) {
        int result = func(pChild, data);
        if (result == VISIT_STOP)
            return VISIT_STOP;
        if (result == VISIT_CHILDREN && pChild->firstChild) {
            pChild = pChild->firstChild;
            continue;
        }
        while (!pChild->nextSib && pChild != pWin)
            pChild = pChild->parent;
        if (pChild == pWin)
            break;
        pChild = pChild->nextSib;
    }
    return VISIT_NO_MATCH;
}

int WalkTree(ScreenPtr pScreen, VisitWindowProcPtr func, void *data)
{
    return TraverseTree(pScreen->root, func, data);
}

namespace {

struct StorageMove {
    int dx, dy;
    bool fits;
};

int CheckStorageMove(WindowPtr pWin, void *data)
{
    auto *move = static_cast<StorageMove *>(data);
    if (!pWin->redirectDraw)
        return VISIT_CHILDREN;
    // The window's new inside, in 16 bits as the server keeps it; its
    // pixmap holds the window with its border.
    int bw = (int)pWin->borderWidth;
    int64_t x = (short)(pWin->drawable.x + move->dx) - bw,
            y = (short)(pWin->drawable.y + move->dy) - bw;
    int64_t w = (int64_t)pWin->drawable.width + 2 * bw, h = (int64_t)pWin->drawable.height + 2 * bw;
    if (x < INT16_MIN || y < INT16_MIN || x + w > INT16_MAX || y + h > INT16_MAX) {
        move->fits = false;
        return VISIT_STOP;
    }
    return VISIT_CHILDREN;
}

}  // namespace

bool RedirectedPixmapsFit(WindowPtr pWin, int dx, int dy)
{
    if (dx == 0 && dy == 0)
        return true;
    StorageMove move = {dx, dy, true};
    TraverseTree(pWin, CheckStorageMove, &move);
    return move.fits;
}

int CompareWIDs(WindowPtr pWin, void *data)
{
    return pWin->drawable.id == *static_cast<XID *>(data) ? VISIT_STOP : VISIT_CHILDREN;
}

// ---- attributes --------------------------------------------------------------------------------

namespace {

// The pixmap pixID names for a window's background or border: of the
// window's depth and on its screen.
int LookupWindowPixmap(ClientPtr client, WindowPtr pWin, XID pixID, PixmapPtr *ppPixmap)
{
    void *res;
    int rc = dixLookupResourceByType(&res, pixID, RESTYPE_PIXMAP, client, ACCESS_READ);
    if (rc != Success) {
        client->errorValue = pixID;
        return rc;
    }
    auto pPixmap = static_cast<PixmapPtr>(res);
    if (pPixmap->drawable.depth != pWin->drawable.depth ||
        pPixmap->drawable.pScreen != pWin->drawable.pScreen)
        return BadMatch;
    *ppPixmap = pPixmap;
    return Success;
}

}  // namespace

int ChangeWindowAttributes(WindowPtr pWin, Mask vmask, XID *vlist, ClientPtr client)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    if (pWin->drawable.c_class == InputOnly && (vmask & ~(Mask)0x5A20))
        return BadMatch;
    if (!vmask) {
        if (pScreen->ChangeWindowAttributes)
            pScreen->ChangeWindowAttributes(pWin, 0);
        return Success;
    }

    int error = Success;
    Mask vmaskCopy = 0;
    bool borderRelative = false;
    XID *pVlist = vlist;
    Mask tmask = vmask;
    while (tmask && error == Success) {
        Mask index = (Mask)1 << __builtin_ctzl(tmask);
        tmask &= ~index;
        switch (index) {
        case CWBackPixmap: {
            XID pixID = *pVlist;
            if (pWin->backgroundState == ParentRelative_BG)
                borderRelative = true;
            if (pixID == None) {
                if (pWin->backgroundState == BackgroundPixmap)
                    pScreen->DestroyPixmap(pWin->background.pixmap);
                if (!pWin->parent) {
                    SetRootWindowBackground(pWin, pScreen, &index);
                } else {
                    pWin->backgroundState = pWin->forcedBG ? BackgroundPixel : None_BG;
                    pWin->background.pixel = pScreen->whitePixel;
                }
            } else if (pixID == ParentRelative) {
                if (pWin->parent && pWin->drawable.depth != pWin->parent->drawable.depth) {
                    error = BadMatch;
                    goto Patch;
                }
                if (pWin->backgroundState == BackgroundPixmap)
                    pScreen->DestroyPixmap(pWin->background.pixmap);
                if (!pWin->parent)
                    SetRootWindowBackground(pWin, pScreen, &index);
                else
                    pWin->backgroundState = ParentRelative_BG;
                borderRelative = true;
            } else {
                PixmapPtr pPixmap;
                error = LookupWindowPixmap(client, pWin, pixID, &pPixmap);
                if (error != Success)
                    goto Patch;
                if (pWin->backgroundState == BackgroundPixmap)
                    pScreen->DestroyPixmap(pWin->background.pixmap);
                pWin->backgroundState = BackgroundPixmap;
                pWin->background.pixmap = pPixmap;
                pPixmap->refcnt++;
            }
            pVlist++;
            break;
        }
        case CWBackPixel:
            if (pWin->backgroundState == ParentRelative_BG)
                borderRelative = true;
            if (pWin->backgroundState == BackgroundPixmap)
                pScreen->DestroyPixmap(pWin->background.pixmap);
            pWin->backgroundState = BackgroundPixel;
            pWin->background.pixel = *pVlist++;
            vmaskCopy &= ~(Mask)CWBackPixmap;
            break;
        case CWBorderPixmap: {
            XID pixID = *pVlist;
            if (pixID == CopyFromParent) {
                if (!pWin->parent || pWin->drawable.depth != pWin->parent->drawable.depth) {
                    error = BadMatch;
                    goto Patch;
                }
                if (pWin->parent->borderIsPixel) {
                    if (!pWin->borderIsPixel)
                        pScreen->DestroyPixmap(pWin->border.pixmap);
                    pWin->border = pWin->parent->border;
                    pWin->borderIsPixel = TRUE;
                    index = CWBorderPixel;
                    pVlist++;
                    break;
                }
                pixID = pWin->parent->border.pixmap->drawable.id;
            }
            PixmapPtr pPixmap;
            error = LookupWindowPixmap(client, pWin, pixID, &pPixmap);
            if (error != Success)
                goto Patch;
            if (!pWin->borderIsPixel)
                pScreen->DestroyPixmap(pWin->border.pixmap);
            pWin->borderIsPixel = FALSE;
            pWin->border.pixmap = pPixmap;
            pPixmap->refcnt++;
            pVlist++;
            break;
        }
        case CWBorderPixel:
            if (!pWin->borderIsPixel)
                pScreen->DestroyPixmap(pWin->border.pixmap);
            pWin->borderIsPixel = TRUE;
            pWin->border.pixel = *pVlist++;
            vmaskCopy &= ~(Mask)CWBorderPixmap;
            break;
        case CWBitGravity:
        case CWWinGravity: {
            unsigned val = (CARD8)*pVlist;
            if (val > StaticGravity) {
                error = BadValue;
                client->errorValue = val;
                goto Patch;
            }
            if (index == CWBitGravity)
                pWin->bitGravity = val;
            else
                pWin->winGravity = val;
            pVlist++;
            break;
        }
        case CWBackingStore: {
            unsigned val = (CARD8)*pVlist;
            if (val != NotUseful && val != WhenMapped && val != Always) {
                error = BadValue;
                client->errorValue = val;
                goto Patch;
            }
            pWin->backingStore = val;
            pWin->forcedBS = FALSE;
            pVlist++;
            break;
        }
        case CWBackingPlanes:
            if (pWin->optional || *pVlist != ~(XID)0) {
                if (!MakeWindowOptional(pWin)) {
                    error = BadAlloc;
                    goto Patch;
                }
                pWin->optional->backingBitPlanes = (CARD32)*pVlist;
            }
            pVlist++;
            break;
        case CWBackingPixel:
            if (pWin->optional || *pVlist) {
                if (!MakeWindowOptional(pWin)) {
                    error = BadAlloc;
                    goto Patch;
                }
                pWin->optional->backingPixel = (CARD32)*pVlist;
            }
            pVlist++;
            break;
        case CWOverrideRedirect:
        case CWSaveUnder: {
            unsigned val = (CARD8)*pVlist;
            if (val != xTrue && val != xFalse) {
                error = BadValue;
                client->errorValue = val;
                goto Patch;
            }
            if (index == CWOverrideRedirect) {
                if (val == xTrue) {
                    int rc = XaceHook(XACE_HOOK_RESOURCE_ACCESS, client, pWin->drawable.id,
                                      RESTYPE_WINDOW, pWin, RESTYPE_NONE, nullptr, ACCESS_GRAB);
                    if (rc != Success) {
                        error = rc;
                        client->errorValue = pWin->drawable.id;
                        goto Patch;
                    }
                }
                pWin->overrideRedirect = val;
            } else {
                pWin->saveUnder = val;
            }
            pVlist++;
            break;
        }
        case CWEventMask: {
            int rc = EventSelectForWindow(pWin, client, (Mask)*pVlist);
            if (rc != Success) {
                error = rc;
                goto Patch;
            }
            pVlist++;
            break;
        }
        case CWDontPropagate: {
            Bool checkOptional = FALSE;
            int rc = EventSuppressForWindow(pWin, client, (Mask)*pVlist, &checkOptional);
            if (rc != Success) {
                error = rc;
                goto Patch;
            }
            pVlist++;
            break;
        }
        case CWColormap: {
            Colormap cmap = (Colormap)*pVlist;
            WindowPtr pParent = pWin->parent;
            if (cmap == CopyFromParent) {
                if (pParent && (!pWin->optional || pWin->optional->visual == wVisual(pParent)))
                    cmap = wColormap(pParent);
                else
                    cmap = None;
            }
            if (cmap == None) {
                error = BadMatch;
                goto Patch;
            }
            void *res;
            int rc = dixLookupResourceByType(&res, cmap, RESTYPE_COLORMAP, client, ACCESS_USE);
            if (rc != Success) {
                error = rc;
                client->errorValue = cmap;
                goto Patch;
            }
            auto pCmap = static_cast<ColormapPtr>(res);
            if (pCmap->pVisual->vid != wVisual(pWin) || pCmap->pScreen != pScreen) {
                error = BadMatch;
                goto Patch;
            }
            if (cmap != wColormap(pWin)) {
                if (!pWin->optional && !MakeWindowOptional(pWin)) {
                    error = BadAlloc;
                    goto Patch;
                }
                // Children that inherited keep the old colormap.
                for (WindowPtr pChild = pWin->firstChild; pChild; pChild = pChild->nextSib)
                    if (!pChild->optional && !MakeWindowOptional(pChild)) {
                        error = BadAlloc;
                        goto Patch;
                    }
                pWin->optional->colormap = cmap;
                xEvent event{};
                event.u.u.type = ColormapNotify;
                event.u.colormap.window = pWin->drawable.id;
                event.u.colormap.colormap = cmap;
                event.u.colormap.c_new = xTrue;
                event.u.colormap.state =
                    IsMapInstalled(cmap, pWin) ? ColormapInstalled : ColormapUninstalled;
                DeliverEvents(pWin, &event, 1, nullptr);
            }
            pVlist++;
            break;
        }
        case CWCursor: {
            if (client != serverClient)
                CursorVisible = TRUE;  // a client has set a cursor: cursors may show
            Cursor cursorID = (Cursor)*pVlist;
            CursorPtr pCursor = nullptr;
            if (cursorID == None) {
                if (!pWin->parent)
                    pCursor = rootCursor;
            } else {
                void *res;
                int rc =
                    dixLookupResourceByType(&res, cursorID, RESTYPE_CURSOR, client, ACCESS_USE);
                if (rc != Success) {
                    error = rc;
                    client->errorValue = cursorID;
                    goto Patch;
                }
                pCursor = static_cast<CursorPtr>(res);
            }
            if (pCursor != wCursor(pWin)) {
                // Children keep showing what they showed.
                for (WindowPtr pChild = pWin->firstChild; pChild; pChild = pChild->nextSib)
                    if (!pChild->optional && !pChild->cursorIsNone && !MakeWindowOptional(pChild)) {
                        error = BadAlloc;
                        goto Patch;
                    }
                CursorPtr pOldCursor = nullptr;
                if (!pCursor) {
                    pWin->cursorIsNone = TRUE;
                    if (pWin->optional) {
                        pOldCursor = pWin->optional->cursor;
                        pWin->optional->cursor = nullptr;
                    }
                } else {
                    if (!pWin->optional && !MakeWindowOptional(pWin)) {
                        error = BadAlloc;
                        goto Patch;
                    }
                    pOldCursor = pWin->optional->cursor;
                    pWin->optional->cursor = RefCursor(pCursor);
                    pWin->cursorIsNone = FALSE;
                }
                if (pWin->realized)
                    WindowHasNewCursor(pWin);
                // Only now: the input core may still look at the old one.
                if (pOldCursor)
                    FreeCursor(pOldCursor, 0);
            }
            pVlist++;
            break;
        }
        default:
            error = BadValue;
            client->errorValue = vmask;
            goto Patch;
        }
        vmaskCopy |= index;
    }
Patch:
    if (pScreen->ChangeWindowAttributes)
        pScreen->ChangeWindowAttributes(pWin, vmaskCopy);
    // After the screen call, which prepares a new border tile.
    if (((vmaskCopy & (CWBorderPixel | CWBorderPixmap)) || borderRelative) && pWin->viewable &&
        HasBorder(pWin)) {
        RegionRec exposed;
        RegionNull(&exposed);
        RegionSubtract(&exposed, &pWin->borderClip, &pWin->winSize);
        miPaintWindow(pWin, &exposed, PW_BORDER);
        RegionUninit(&exposed);
    }
    return error;
}

void GetWindowAttributes(WindowPtr pWin, ClientPtr client, xGetWindowAttributesReply *wa)
{
    wa->type = X_Reply;
    wa->bitGravity = pWin->bitGravity;
    wa->winGravity = pWin->winGravity;
    wa->backingStore =
        (pWin->forcedBS && pWin->backingStore != Always) ? NotUseful : pWin->backingStore;
    wa->length = bytes_to_int32(sizeof(xGetWindowAttributesReply) - sizeof(xGenericReply));
    wa->sequenceNumber = (CARD16)client->sequence;
    wa->backingBitPlanes = wBackingBitPlanes(pWin);
    wa->backingPixel = wBackingPixel(pWin);
    wa->saveUnder = (BOOL)pWin->saveUnder;
    wa->override = pWin->overrideRedirect;
    if (!pWin->mapped)
        wa->mapState = IsUnmapped;
    else if (pWin->realized)
        wa->mapState = IsViewable;
    else
        wa->mapState = IsUnviewable;
    wa->colormap = wColormap(pWin);
    wa->mapInstalled = wa->colormap != None ? IsMapInstalled(wa->colormap, pWin) : xFalse;
    wa->yourEventMask = EventMaskForClient(pWin, client);
    wa->allEventMasks = wAllEventMasks(pWin);
    wa->doNotPropagateMask = (CARD16)wDontPropagateMask(pWin);
    wa->c_class = pWin->drawable.c_class;
    wa->visualID = wVisual(pWin);
}

// ---- per-device cursors and the visual record ----------------------------------------------

namespace {

// The device's entry in the window's list, and the entry before it.
DevCursNodePtr WindowSeekDeviceCursor(WindowPtr pWin, DeviceIntPtr pDev, DevCursNodePtr *pPrev)
{
    *pPrev = nullptr;
    if (!pWin->optional)
        return nullptr;
    for (DevCursNodePtr node = pWin->optional->deviceCursors; node; node = node->next) {
        if (node->dev == pDev)
            return node;
        *pPrev = node;
    }
    return nullptr;
}

// Whether the nearest ancestor that sets a cursor for the device shows
// exactly pCursor; a parent without an entry for the device ends the walk.
bool WindowParentHasDeviceCursor(WindowPtr pWin, DeviceIntPtr pDev, CursorPtr pCursor)
{
    for (WindowPtr pParent = pWin->parent; pParent; pParent = pParent->parent) {
        DevCursNodePtr prev;
        DevCursNodePtr node = WindowSeekDeviceCursor(pParent, pDev, &prev);
        if (!node)
            return false;
        if (node->cursor)
            return node->cursor == pCursor;
    }
    return false;
}

}  // namespace

int ChangeWindowDeviceCursor(WindowPtr pWin, DeviceIntPtr pDev, CursorPtr pCursor)
{
    if (!MakeWindowOptional(pWin))
        return BadAlloc;
    DevCursNodePtr pPrev;
    DevCursNodePtr pNode = WindowSeekDeviceCursor(pWin, pDev, &pPrev);
    CursorPtr pOldCursor = nullptr;

    if (pNode) {
        if (pNode->cursor == pCursor)
            return Success;
        pOldCursor = pNode->cursor;
        if (!pCursor) {
            if (pPrev)
                pPrev->next = pNode->next;
            else
                pWin->optional->deviceCursors = pNode->next;
            free(pNode);
            pNode = nullptr;
        }
    } else {
        if (!pCursor)
            return Success;
        pNode = static_cast<DevCursNodePtr>(malloc(sizeof(DevCursNodeRec)));
        if (!pNode)
            return BadAlloc;
        pNode->dev = pDev;
        pNode->next = pWin->optional->deviceCursors;
        pWin->optional->deviceCursors = pNode;
    }

    if (pNode) {
        // What the parent shows is inherited rather than held twice.
        pNode->cursor =
            WindowParentHasDeviceCursor(pWin, pDev, pCursor) ? nullptr : RefCursor(pCursor);
        // Children that inherited keep showing the old cursor; children that
        // held the new one now inherit it.
        for (WindowPtr pChild = pWin->firstChild; pChild; pChild = pChild->nextSib) {
            DevCursNodePtr prev;
            DevCursNodePtr childNode = WindowSeekDeviceCursor(pChild, pDev, &prev);
            if (!childNode)
                continue;
            if (!childNode->cursor) {
                if (pOldCursor)
                    childNode->cursor = RefCursor(pOldCursor);
            } else if (childNode->cursor == pCursor) {
                childNode->cursor = nullptr;
                FreeCursor(pCursor, 0);
            }
        }
    }

    if (pWin->realized)
        WindowHasNewCursor(pWin);
    if (pOldCursor)
        FreeCursor(pOldCursor, 0);
    if (ScreenPtr pScreen = pWin->drawable.pScreen; pScreen->ChangeWindowAttributes)
        pScreen->ChangeWindowAttributes(pWin, CWCursor);
    return Success;
}

CursorPtr WindowGetDeviceCursor(WindowPtr pWin, DeviceIntPtr pDev)
{
    for (;;) {
        DevCursNodePtr prev;
        DevCursNodePtr node = WindowSeekDeviceCursor(pWin, pDev, &prev);
        if (!node)
            return nullptr;
        if (node->cursor)
            return node->cursor;
        if (!pWin->parent)
            return nullptr;
        pWin = pWin->parent;
    }
}

VisualPtr WindowGetVisual(WindowPtr pWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    VisualID vid = wVisual(pWin);
    for (int i = 0; i < pScreen->numVisuals; i++)
        if (pScreen->visuals[i].vid == vid)
            return &pScreen->visuals[i];
    return nullptr;
}

// ---- diagnostics -------------------------------------------------------------------------------

namespace {

struct PrintState {
    int level;
};

void PrintOneWindow(WindowPtr pWin, int depth)
{
    ErrorF("%*s", depth * 4, "");
    ErrorF("win 0x%.8x (%s), [%d, %d] to [%d, %d]", (unsigned)pWin->drawable.id, WindowName(pWin),
           pWin->drawable.x, pWin->drawable.y, pWin->drawable.x + pWin->drawable.width,
           pWin->drawable.y + pWin->drawable.height);
    if (pWin->overrideRedirect)
        ErrorF(" (override redirect)");
    if (pWin->redirectDraw) {
        PixmapPtr pix = pWin->drawable.pScreen->GetWindowPixmap
                            ? pWin->drawable.pScreen->GetWindowPixmap(pWin)
                            : nullptr;
        ErrorF(" (%s compositing: pixmap %x)", pWin->redirectDraw == 1 ? "automatic" : "manual",
               pix ? (unsigned)pix->drawable.id : 0u);
    }
    static const char *const kVisibility[] = {"unobscured", "partially obscured", "fully obscured",
                                              "unviewable"};
    ErrorF(", %s", kVisibility[pWin->visibility]);
    if (RegionNotEmpty(&pWin->clipList)) {
        ErrorF(", clip list:");
        BoxPtr box = RegionRects(&pWin->clipList);
        for (int i = 0; i < RegionNumRects(&pWin->clipList); i++)
            ErrorF(" [(%d, %d) to (%d, %d)]", box[i].x1, box[i].y1, box[i].x2, box[i].y2);
        BoxPtr ext = RegionExtents(&pWin->clipList);
        ErrorF("; extents [(%d, %d) to (%d, %d)]", ext->x1, ext->y1, ext->x2, ext->y2);
    }
    ErrorF("\n");
}

int WindowDepth(WindowPtr pWin)
{
    int depth = 1;
    for (WindowPtr p = pWin->parent; p; p = p->parent)
        depth++;
    return depth;
}

int PrintVisit(WindowPtr pWin, void *)
{
    PrintOneWindow(pWin, WindowDepth(pWin));
    return VISIT_CHILDREN;
}

}  // namespace

void PrintWindowTree(void)
{
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr pScreen = screenInfo.screens[i];
        PixmapPtr pix = pScreen->GetScreenPixmap ? pScreen->GetScreenPixmap(pScreen) : nullptr;
        ErrorF("[dix] Dumping windows for screen %d (pixmap %x):\n", i,
               pix ? (unsigned)pix->drawable.id : 0u);
        WalkTree(pScreen, PrintVisit, nullptr);
    }
}

// ---- resource sizes ----------------------------------------------------------------------------

void GetWindowBytes(void *value, XID, ResourceSizePtr size)
{
    auto pWin = static_cast<WindowPtr>(value);
    size->resourceSize = 0;
    size->pixmapRefSize = 0;
    size->refCnt = 1;
    SizeType pixmapSizeFunc = GetResourceTypeSizeFunc(RESTYPE_PIXMAP);
    ResourceSizeRec pixmapSize = {0, 0, 0};
    if (pWin->backgroundState == BackgroundPixmap) {
        PixmapPtr pPixmap = pWin->background.pixmap;
        pixmapSizeFunc(pPixmap, pPixmap->drawable.id, &pixmapSize);
        size->pixmapRefSize += pixmapSize.pixmapRefSize;
    }
    if (!pWin->borderIsPixel) {
        PixmapPtr pPixmap = pWin->border.pixmap;
        pixmapSizeFunc(pPixmap, pPixmap->drawable.id, &pixmapSize);
        size->pixmapRefSize += pixmapSize.pixmapRefSize;
    }
}

void FindWindowSubRes(void *value, FindAllRes func, void *cdata)
{
    auto pWin = static_cast<WindowPtr>(value);
    if (pWin->backgroundState == BackgroundPixmap)
        func(pWin->background.pixmap, pWin->background.pixmap->drawable.id, RESTYPE_PIXMAP, cdata);
    if (!pWin->borderIsPixel)
        func(pWin->border.pixmap, pWin->border.pixmap->drawable.id, RESTYPE_PIXMAP, cdata);
}
