// DOUBLE-BUFFER's records: the per-screen record (the saved screen
// operations and the screen implementation's functions) and the per-window
// record of back-buffer ids with their front and back pixmaps.
#pragma once

#include <X11/Xproto.h>
#include <X11/extensions/dbeproto.h>

#include "privates.h"
#include "resource.h"
#include "scrnintstr.h"
#include "windowstr.h"

// Room in a window record's own id array.
constexpr int DBE_INIT_MAX_IDS = 2;
// Growth of a separate id array.
constexpr int DBE_INCR_MAX_IDS = 4;

// One visual that can be double-buffered, with its depth.
typedef struct {
    VisualID visual;
    int depth;
    int perflevel;
} XdbeVisualInfo;

// The visuals of one screen: an allocated array the caller frees.
typedef struct {
    int count;
    XdbeVisualInfo *visinfo;
} XdbeScreenVisualInfo;

typedef struct {
    WindowPtr pWindow;
    int swapAction;
} DbeSwapInfoRec, *DbeSwapInfoPtr;

// A window's back buffers: made with the window's first buffer id (as the
// window private), freed when its last id goes (deallocation, the owner's
// close-down, the window's destruction, a resize that fails). Owns the
// window's front and back pixmaps, of the window's size and depth.
typedef struct _DbeWindowPrivRec {
    WindowPtr pWindow;
    unsigned char swapAction;  // of the last allocation
    unsigned short width, height;
    short x, y;  // the window's geometry when the buffers were last sized
    int nBufferIDs;
    int maxAvailableIDs;
    XID *IDs;  // initIDs or a separate array; used slots packed at the front, the rest 0
    XID initIDs[DBE_INIT_MAX_IDS];
    PixmapPtr pBackBuffer;
    PixmapPtr pFrontBuffer;
} DbeWindowPrivRec, *DbeWindowPrivPtr;

// Per screen, for the extension's generation: the operations it wrapped and
// the implementation's functions (null on a screen it could not serve).
typedef struct _DbeScreenPrivRec {
    PositionWindowProcPtr PositionWindow;
    DestroyWindowProcPtr DestroyWindow;
    CloseScreenProcPtr CloseScreen;
    Bool (*SetupBackgroundPainter)(WindowPtr pWin, GCPtr pGC);
    Bool (*GetVisualInfo)(ScreenPtr pScreen, XdbeScreenVisualInfo *pVisInfo);
    int (*AllocBackBufferName)(WindowPtr pWin, XID bufId, int swapAction);
    int (*SwapBuffers)(ClientPtr client, int *pNumWindows, DbeSwapInfoPtr swapInfo);
    void (*WinPrivDelete)(DbeWindowPrivPtr pDbeWindowPriv, XID bufId);
} DbeScreenPrivRec, *DbeScreenPrivPtr;

extern DevPrivateKeyRec dbeScreenPrivKeyRec;
extern DevPrivateKeyRec dbeWindowPrivKeyRec;
extern RESTYPE dbeDrawableResType;
extern RESTYPE dbeWindowPrivResType;

inline DbeScreenPrivPtr DBE_SCREEN_PRIV(ScreenPtr pScreen)
{
    return static_cast<DbeScreenPrivPtr>(
        dixGetPrivate(&pScreen->devPrivates, &dbeScreenPrivKeyRec));
}

inline DbeWindowPrivPtr DBE_WINDOW_PRIV(WindowPtr pWin)
{
    return static_cast<DbeWindowPrivPtr>(dixGetPrivate(&pWin->devPrivates, &dbeWindowPrivKeyRec));
}

// The protocol layer's background painter: sets the GC to paint the
// window's background; FALSE (nothing set) for background None.
Bool DbeSetupBackgroundPainter(WindowPtr pWin, GCPtr pGC);

// The pixmap implementation of a screen (midbe.cpp).
Bool miDbeInit(ScreenPtr pScreen, DbeScreenPrivPtr pDbeScreenPriv);
