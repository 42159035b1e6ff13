// The machine-independent layer's screen set-up and the window-tree and
// exposure operations it installs in every screen.
#pragma once

#include "gcstruct.h"
#include "miline.h"
#include "misc.h"
#include "privates.h"
#include "scrnintstr.h"

// ---- screen set-up -------------------------------------------------------------

// Set-up parameters kept in the screen's devPrivate from miScreenInit until
// miCreateScreenResources turns them into the screen pixmap.
typedef struct {
    void *pbits;  // framebuffer memory
    int width;    // framebuffer width in pixels; 0: no screen pixmap
} miScreenInitParmsRec, *miScreenInitParmsPtr;

Bool miScreenInit(ScreenPtr pScreen, void *pbits, int xsize, int ysize, int dpix, int dpiy,
                  int width, int rootDepth, int numDepths, DepthPtr depths, VisualID rootVisual,
                  int numVisuals, VisualPtr visuals);
Bool miScreenDevPrivateInit(ScreenPtr pScreen, int width, void *pbits);
Bool miCreateScreenResources(ScreenPtr pScreen);
Bool miModifyPixmapHeader(PixmapPtr pPixmap, int width, int height, int depth, int bitsPerPixel,
                          int devKind, void *pPixData);
Bool miCloseScreen(ScreenPtr pScreen);
PixmapPtr miGetScreenPixmap(ScreenPtr pScreen);
void miSetScreenPixmap(PixmapPtr pPix);

// Releases what the machine-independent set-up left in the screen's
// devPrivate: the parameters when the screen pixmap was never made, else the
// screen pixmap itself (FreePixmap); framebuffer memory kept there for a
// screen without a screen pixmap belongs to the device layer and stays.
// devPrivate is null afterwards.
void miFreeScreenDevPrivate(ScreenPtr pScreen);

// ---- zero-width line bias --------------------------------------------------------

// The screen private whose pointer-sized slot holds the bias mask: bit n set
// means lines of octant code n take the rounding bias.
extern DevPrivateKeyRec miZeroLineScreenKeyRec;
#define MI_DEFAULT_ZERO_LINE_BIAS 216

void miSetZeroLineBias(ScreenPtr pScreen, unsigned int bias);
// The screen's bias; 0 when none was ever set.
unsigned int miGetZeroLineBias(ScreenPtr pScreen);

// ---- window tree and exposures (the screen's generic window operations) ---------

// Recomputes the clips of the marked children of pParent (pChild: the first
// that changed, null for the first child) after windows were marked with
// miMarkWindow or miMarkOverlappedWindows.

int miValidateTree(WindowPtr pParent, WindowPtr pChild, VTKind kind);
void miWindowExposures(WindowPtr pWin, RegionPtr prgn, RegionPtr other_exposed);
void miSendGraphicsExpose(ClientPtr client, RegionPtr pRgn, XID drawable, int major, int minor);
void miClearToBackground(WindowPtr pWin, int x, int y, int w, int h, Bool generateExposures);
void miMarkWindow(WindowPtr pWin);
Bool miMarkOverlappedWindows(WindowPtr pWin, WindowPtr pFirst, WindowPtr *ppLayerWin);
void miMoveWindow(WindowPtr pWin, int x, int y, WindowPtr pNextSib, VTKind kind);
void miSlideAndSizeWindow(WindowPtr pWin, int x, int y, unsigned int w, unsigned int h,
                          WindowPtr pSib);
WindowPtr miGetLayerWindow(WindowPtr pWin);
void miHandleValidateExposures(WindowPtr pWin);
void miChangeBorderWidth(WindowPtr pWin, unsigned int width);
void miSetShape(WindowPtr pWin, int kind);
void miMarkUnrealizedWindow(WindowPtr pChild, WindowPtr pWin, Bool fromConfigure);
// TraverseTree visitor of resizing: the exposures of a gravitated window
// outside value, the region its pixels were copied to.
int miRecomputeExposures(WindowPtr pWin, void *value);
// Unites into pReg the border clips of all descendants of the given depth.
void miSegregateChildren(WindowPtr pWin, RegionPtr pReg, int depth);

// Containment of a shaped window's border box in universe (a pixman
// containment result).
int miShapedWindowIn(RegionPtr universe, RegionPtr bounding, BoxPtr rect, int x, int y);

// Where compositing keeps and supplies the border clips of redirected windows.
typedef void (*SetRedirectBorderClipProcPtr)(WindowPtr pWindow, RegionPtr pRegion);
typedef RegionPtr (*GetRedirectBorderClipProcPtr)(WindowPtr pWindow);
void miRegisterRedirectBorderClipProc(SetRedirectBorderClipProcPtr setBorderClip,
                                      GetRedirectBorderClipProcPtr getBorderClip);

// Paints a region (screen coordinates, already clipped) of a window with its
// background or its border.
#define PW_BACKGROUND 0
#define PW_BORDER     1
void miPaintWindow(WindowPtr pWin, RegionPtr prgn, int what);
// One Expose event per box of the region, box coordinates minus (dx, dy).
void miSendExposures(WindowPtr pWin, RegionPtr pRgn, int dx, int dy);
// Fills the whole drawable with the GC's background pixel.
void miClearDrawable(DrawablePtr pDraw, GCPtr pGC);
// After a copy: the destination area (drawable-relative) whose source was
// not available, painted when the destination is a window; returned when
// the GC asks for graphics exposures, else null.
RegionPtr miHandleExposures(DrawablePtr pSrcDrawable, DrawablePtr pDstDrawable, GCPtr pGC, int srcx,
                            int srcy, int width, int height, int dstx, int dsty,
                            unsigned long plane);

// ---- GC clipping and region copies -------------------------------------------------

// The generic GC functions: the client clip is kept as a region.
void miChangeGC(GCPtr pGC, unsigned long mask);
void miCopyGC(GCPtr pGCSrc, unsigned long changes, GCPtr pGCDst);
void miDestroyGC(GCPtr pGC);
void miChangeClip(GCPtr pGC, int type, void *pvalue, int nrects);
void miDestroyClip(GCPtr pGC);
void miCopyClip(GCPtr pgcDst, GCPtr pgcSrc);
// Recomputes the GC's composite clip (and who owns it) for the drawable.
void miComputeCompositeClip(GCPtr pGC, DrawablePtr pDrawable);

// A renderer's copy procedure: boxes in destination screen coordinates (the
// source of each is the box moved by dx, dy), copied in the order given;
// reverse asks for right-to-left lines, upsidedown for the bottom line first.
typedef void (*miCopyProc)(DrawablePtr pSrcDrawable, DrawablePtr pDstDrawable, GCPtr pGC,
                           BoxPtr pDstBox, int nbox, int dx, int dy, Bool reverse, Bool upsidedown,
                           Pixel bitplane, void *closure);

// The clipped copy of CopyArea and CopyPlane; the exposure region or null.
RegionPtr miDoCopy(DrawablePtr pSrcDrawable, DrawablePtr pDstDrawable, GCPtr pGC, int xIn, int yIn,
                   int widthSrc, int heightSrc, int xOut, int yOut, miCopyProc copyProc,
                   Pixel bitplane, void *closure);
// Orders the region's boxes for an overlapping copy and calls copyProc once.
void miCopyRegion(DrawablePtr pSrcDrawable, DrawablePtr pDstDrawable, GCPtr pGC,
                  RegionPtr pDstRegion, int dx, int dy, miCopyProc copyProc, Pixel bitplane,
                  void *closure);

// ---- generic drawing of later work (least forms until they are built) ----------------

void miPolyFillArc(DrawablePtr pDraw, GCPtr pGC, int narcs, xArc *parcs);

// ---- text through glyph blits (mipolytext.cpp) ----------------------------------------

// The PolyText forms return x after the string.
int miPolyText8(DrawablePtr pDraw, GCPtr pGC, int x, int y, int count, char *chars);
int miPolyText16(DrawablePtr pDraw, GCPtr pGC, int x, int y, int count, unsigned short *chars);
void miImageText8(DrawablePtr pDraw, GCPtr pGC, int x, int y, int count, char *chars);
void miImageText16(DrawablePtr pDraw, GCPtr pGC, int x, int y, int count, unsigned short *chars);
