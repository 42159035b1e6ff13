// Windows as far as they exist so far: the root window of each screen (its
// record, optional record and resource, and its start-up attributes and
// mapping), the walks over a screen's window tree and the lookup of the
// nearest optional record.
#include <cstdlib>

#include "dixaccess.h"
#include "cursor.h"
#include "dixstruct.h"
#include "extinit.h"
#include "opaque.h"
#include "os.h"
#include "resource.h"
#include "scrnintstr.h"
#include "unbuilt.h"
#include "windowstr.h"
#include "xace.h"

namespace {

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

int FirstBitsPerPixelOfDepth(int depth)
{
    for (int i = 0; i < screenInfo.numPixmapFormats; i++)
        if (screenInfo.formats[i].depth == depth)
            return screenInfo.formats[i].bitsPerPixel;
    return 0;
}

}  // namespace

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
    pWin->drawable.bitsPerPixel = (unsigned char)FirstBitsPerPixelOfDepth(pScreen->rootDepth);
    pWin->drawable.serialNumber = NextSerialNumber();
    pWin->parent = nullptr;
    SetWindowToDefaults(pWin);

    auto *opt = static_cast<WindowOptPtr>(calloc(1, sizeof(WindowOptRec)));
    if (!opt) {
        dixFreeObjectWithPrivates(pWin, PRIVATE_WINDOW);
        return FALSE;
    }
    pWin->optional = opt;
    opt->dontPropagateMask = 0;
    opt->otherEventMasks = 0;
    opt->otherClients = nullptr;
    opt->passiveGrabs = nullptr;
    opt->userProps = nullptr;
    opt->backingBitPlanes = ~0u;
    opt->backingPixel = 0;
    opt->boundingShape = opt->clipShape = opt->inputShape = nullptr;
    opt->inputMasks = nullptr;
    opt->deviceCursors = nullptr;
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

    // The -retro root tile is drawn with a scratch GC; until GCs exist the
    // root takes the pixel background below.
    unsigned long backFlag;
    if (pScreen->canDoBGNoneRoot && bgNoneRoot) {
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

void CheckWindowOptionalNeed(WindowPtr) {}

WindowPtr FindWindowWithOptional(WindowPtr w)
{
    do {
        w = w->parent;
    } while (w && !w->optional);
    return w;
}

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
