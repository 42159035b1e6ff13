// Composite's records and the functions its files share: the per-screen
// record with the screen operations it wraps, the per-window redirection
// records, the overlay window's holds, and the window-pixmap and window-tree
// operations that redirection relies on.
#pragma once

#include <cstdint>

#include <X11/X.h>
#include <X11/extensions/composite.h>

#include "compositeext.h"
#include "dix.h"
#include "miext/damage/damage.h"
#include "pixmapstr.h"
#include "privates.h"
#include "regionstr.h"
#include "resource.h"
#include "scrnintstr.h"
#include "window.h"
#include "windowstr.h"

// One client's redirection of one window (a CompositeClientWindowType
// resource whose value is the window) or of one window's children (a
// CompositeClientSubwindowsType resource whose value is the parent). Made by
// the redirect requests and by the server for implicit redirection; dies
// with its resource: unredirection, the client's close, or the window's
// destruction.
typedef struct _CompClientWindow {
    struct _CompClientWindow *next;
    XID id;      // server-made, in the redirecting client's id space
    int update;  // CompositeRedirectManual, or any other value for automatic
} CompClientWindowRec, *CompClientWindowPtr;

// The redirection state of a window that at least one client redirects;
// kept in the window private CompWindowPrivateKeyRec, made with the first
// record and freed with the last.
typedef struct _CompWindow {
    RegionRec borderClip;  // the unredirected border clip, screen coordinates
    DamagePtr damage;      // notices drawing into the window's pixmap (NonEmpty)
    Bool damageRegistered; // damage is attached to the window
    Bool damaged;          // damage not yet painted back
    int update;            // Manual while some client redirects manually
    CompClientWindowPtr clients;  // newest first
    int oldx, oldy;        // pixmap origin before the last reallocation, or COMP_ORIGIN_INVALID
    PixmapPtr pOldPixmap;  // replaced by the last reallocation until the change ends
    int borderClipX, borderClipY;  // window origin at which borderClip was taken
} CompWindowRec, *CompWindowPtr;

#define COMP_ORIGIN_INVALID ((int)0x80000000)

// A parent's redirection of its children, present and future; window
// private CompSubwindowsPrivateKeyRec, freed with the last record.
typedef struct _CompSubwindows {
    int update;  // Manual while some client redirects the children manually
    CompClientWindowPtr clients;
} CompSubwindowsRec, *CompSubwindowsPtr;

// One hold on a screen's overlay window (a CompositeClientOverlayType
// resource whose value is this record), kept in the screen record's list;
// dies with its resource: ReleaseOverlayWindow or the holder's close.
typedef struct _CompOverlayClientRec *CompOverlayClientPtr;
typedef struct _CompOverlayClientRec {
    CompOverlayClientPtr pNext;
    ClientPtr pClient;
    ScreenPtr pScreen;
    XID resource;  // server-made, in the holder's id space
} CompOverlayClientRec;

// A screen's Composite record (screen private CompScreenPrivateKeyRec),
// made by compScreenInit and freed by compCloseScreen. The saved slots hold
// the operations under Composite's wrappers.
typedef struct _CompScreen {
    PositionWindowProcPtr PositionWindow;
    CopyWindowProcPtr CopyWindow;
    CreateWindowProcPtr CreateWindow;
    DestroyWindowProcPtr DestroyWindow;
    RealizeWindowProcPtr RealizeWindow;
    UnrealizeWindowProcPtr UnrealizeWindow;
    ClipNotifyProcPtr ClipNotify;
    ConfigNotifyProcPtr ConfigNotify;
    MoveWindowProcPtr MoveWindow;
    ResizeWindowProcPtr ResizeWindow;
    ChangeBorderWidthProcPtr ChangeBorderWidth;
    ReparentWindowProcPtr ReparentWindow;
    InstallColormapProcPtr InstallColormap;
    ChangeWindowAttributesProcPtr ChangeWindowAttributes;
    ScreenBlockHandlerProcPtr BlockHandler;  // null while paint-back is not pending
    CloseScreenProcPtr CloseScreen;

    int numAlternateVisuals;
    VisualID *alternateVisuals;  // malloc'd

    WindowPtr pOverlayWin;  // while some client holds it; see compOverlayWindow
    Window overlayWid;      // a server id chosen at set-up
    CompOverlayClientPtr pOverlayClients;  // newest first

    GetImageProcPtr GetImage;
    SourceValidateProcPtr SourceValidate;
} CompScreenRec, *CompScreenPtr;

// The argument of the subtree walk that sets a window pixmap.
typedef struct _CompPixmapVisit {
    WindowPtr pWindow;
    PixmapPtr pPixmap;
} CompPixmapVisitRec, *CompPixmapVisitPtr;

// One alternate visual that set-up adds to every screen that allows it.
typedef struct _CompAlternateVisual {
    int depth;
    CARD32 format;  // picture format code
} CompAlternateVisual;

extern DevPrivateKeyRec CompScreenPrivateKeyRec;
extern DevPrivateKeyRec CompWindowPrivateKeyRec;
extern DevPrivateKeyRec CompSubwindowsPrivateKeyRec;

inline CompScreenPtr GetCompScreen(ScreenPtr s)
{
    return static_cast<CompScreenPtr>(dixLookupPrivate(&s->devPrivates, &CompScreenPrivateKeyRec));
}
inline CompWindowPtr GetCompWindow(WindowPtr w)
{
    return static_cast<CompWindowPtr>(dixLookupPrivate(&w->devPrivates, &CompWindowPrivateKeyRec));
}
inline CompSubwindowsPtr GetCompSubwindows(WindowPtr w)
{
    return static_cast<CompSubwindowsPtr>(
        dixLookupPrivate(&w->devPrivates, &CompSubwindowsPrivateKeyRec));
}

extern RESTYPE CompositeClientWindowType;
extern RESTYPE CompositeClientSubwindowsType;
extern RESTYPE CompositeClientOverlayType;
extern CARD8 CompositeReqCode;

// A client's id space, from the client bits of an id.
#define COMP_CLIENT_ID(id) ((int)CLIENT_ID(id))

// ---- set-up, screen record and screen wraps (compinit.cpp) ------------------

Bool compScreenInit(ScreenPtr pScreen);
Bool compIsAlternateVisual(ScreenPtr pScreen, XID visual);
// TRUE when the window's visual differs from the parent's and either is an
// alternate visual: such windows are redirected automatically by the server.
Bool compImplicitRedirect(WindowPtr pWin, WindowPtr pParent);
Bool compCloseScreen(ScreenPtr pScreen);
Bool compChangeWindowAttributes(WindowPtr pWin, unsigned long mask);
void compInstallColormap(ColormapPtr pColormap);

// ---- redirection records (compredirect.cpp) ---------------------------------

int compRedirectWindow(ClientPtr pClient, WindowPtr pWin, int update);
int compUnredirectWindow(ClientPtr pClient, WindowPtr pWin, int update);
int compRedirectSubwindows(ClientPtr pClient, WindowPtr pWin, int update);
int compUnredirectSubwindows(ClientPtr pClient, WindowPtr pWin, int update);
int compRedirectOneSubwindow(WindowPtr pParent, WindowPtr pWin);
int compUnredirectOneSubwindow(WindowPtr pParent, WindowPtr pWin);
void compFreeClientWindow(WindowPtr pWin, XID id);
void compFreeClientSubwindows(WindowPtr pWin, XID id);
int FreeCompositeClientWindow(void *value, XID ccwid);
int FreeCompositeClientSubwindows(void *value, XID ccwid);
Bool compCheckRedirect(WindowPtr pWin);
void GetCompositeClientWindowBytes(void *value, XID id, ResourceSizePtr size);
Bool compMarkWindows(WindowPtr pWin, WindowPtr *ppLayerWin);
void compHandleMarkedWindows(WindowPtr pWin, WindowPtr pLayerWin);

// ---- protocol and overlay window (compext.cpp, compoverlay.cpp) --------------

int ProcCompositeDispatch(ClientPtr client);
int SProcCompositeDispatch(ClientPtr client);
extern int (*ProcCompositeVector[CompositeNumberRequests])(ClientPtr);

CompOverlayClientPtr compFindOverlayClient(ScreenPtr pScreen, ClientPtr pClient);
CompOverlayClientPtr compCreateOverlayClient(ScreenPtr pScreen, ClientPtr pClient);
void compFreeOverlayClient(CompOverlayClientPtr pOcc);
int FreeCompositeClientOverlay(void *value, XID ccwid);
Bool compCreateOverlayWindow(ScreenPtr pScreen);
void compDestroyOverlayWindow(ScreenPtr pScreen);
// The screen's overlay window, or null. A client may destroy the overlay
// with the core DestroyWindow request; the record then forgets it here, so
// every user of the overlay asks through this function.
WindowPtr compOverlayWindow(ScreenPtr pScreen);
WindowPtr CompositeRealChildHead(WindowPtr pWin);

// ---- window pixmaps, window-tree wraps and paint-back ----------------------
// (the window-pixmap files)

// Whether a window pixmap at (x, y) of w x h lies in 16-bit screen coordinates.
bool compPixmapAreaFits(int64_t x, int64_t y, int64_t w, int64_t h);
// Whether the pixmaps of pWin's redirected descendants still lie in 16-bit
// screen coordinates once pWin's inside lies at (x, y) (before the server
// keeps it in 16 bits) and has grown by (dw, dh).
bool compDescendantPixmapsFit(WindowPtr pWin, int x, int y, int dw, int dh);
// The most bytes one window pixmap of the screen may take.
int64_t compMaxPixmapBytes(ScreenPtr pScreen);
// A new window pixmap at (x, y) of w x h filled from the parent; null when
// it would leave 16-bit screen coordinates, pass the byte bound above, or
// memory runs out.
PixmapPtr compNewPixmap(WindowPtr pWin, int x, int y, int w, int h);
Bool compAllocPixmap(WindowPtr pWin);
Bool compReallocPixmap(WindowPtr pWin, int x, int y, unsigned int w, unsigned int h, int bw);
void compSetParentPixmap(WindowPtr pWin);
void compRestoreWindow(WindowPtr pWin, PixmapPtr pPixmap);
void compFreeOldPixmap(WindowPtr pWin);
void compSetPixmap(WindowPtr pWin, PixmapPtr pPixmap);
int compSetPixmapVisitWindow(WindowPtr pWin, void *data);
Bool compRepaintBorder(ClientPtr pClient, void *closure);

Bool compPositionWindow(WindowPtr pWin, int x, int y);
void compCopyWindow(WindowPtr pWin, DDXPointRec ptOldOrg, RegionPtr prgnSrc);
Bool compCreateWindow(WindowPtr pWin);
// Frees every redirection record of the dying window first.
Bool compDestroyWindow(WindowPtr pWin);
Bool compRealizeWindow(WindowPtr pWin);
Bool compUnrealizeWindow(WindowPtr pWin);
void compClipNotify(WindowPtr pWin, int dx, int dy);
int compConfigNotify(WindowPtr pWin, int x, int y, int w, int h, int bw, WindowPtr pSib);
void compMoveWindow(WindowPtr pWin, int x, int y, WindowPtr pSib, VTKind kind);
void compResizeWindow(WindowPtr pWin, int x, int y, unsigned int w, unsigned int h,
                      WindowPtr pSib);
void compChangeBorderWidth(WindowPtr pWin, unsigned int width);
void compReparentWindow(WindowPtr pWin, WindowPtr pPriorParent);

void compSetRedirectBorderClip(WindowPtr pWin, RegionPtr pRegion);
RegionPtr compGetRedirectBorderClip(WindowPtr pWin);

void compReportDamage(DamagePtr pDamage, RegionPtr pRegion, void *closure);
void compDestroyDamage(DamagePtr pDamage, void *closure);
void compBlockHandler(ScreenPtr pScreen, struct timeval **timeout, fd_set *readmask);
void compPaintChildrenToWindow(WindowPtr pWin);

void compGetImage(DrawablePtr pDrawable, int sx, int sy, int w, int h, unsigned int format,
                  unsigned long planemask, char *pdstLine);
void compSourceValidate(DrawablePtr pDrawable, int x, int y, int width, int height,
                        unsigned int subWindowMode);

// The values of a window's redirectDraw field.
#define RedirectDrawNone      0
#define RedirectDrawAutomatic 1
#define RedirectDrawManual    2

// Stores the version a client's QueryVersion named (compinit.cpp).
void CompositeSetClientVersion(ClientPtr client, CARD32 major, CARD32 minor);

// TRUE for the screen's overlay window: the window of the id chosen at
// set-up (no client can make a window with a server id). Holds also while
// the overlay is being created, before the screen record knows it.
Bool compIsOverlayWindow(WindowPtr pWin);
