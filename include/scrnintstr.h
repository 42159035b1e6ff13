// The screen record, its depths and visuals, the pixmap formats and the
// registry of screens.
//
// A screen record is allocated zeroed by AddScreen when the device layer's
// InitOutput adds a screen, filled by the device layer's screen initialiser
// (through the renderer and the machine-independent screen set-up) and then
// wrapped by other layers: each layer saves the slot it replaces in its own
// screen private, calls through the saved function with the slot restored,
// and puts the saved function back in its CloseScreen. The record, its depth
// and visual arrays and its private area live until the tear-down of their
// generation, which closes screens last first and frees each record.
#pragma once

#include <X11/Xproto.h>

#include "dix.h"
#include "list.h"
#include "privates.h"

typedef struct _Window *WindowPtr;
typedef struct _Pixmap *PixmapPtr;
typedef struct _Drawable *DrawablePtr;
typedef struct _GC *GCPtr;
typedef struct _Cursor *CursorPtr;
typedef struct _ColormapRec *ColormapPtr;
typedef struct _DeviceIntRec *DeviceIntPtr;
typedef struct _Font *FontPtr;
typedef struct _Private PrivateRec;
typedef struct pixman_region16 RegionRec, *RegionPtr;
typedef struct pixman_box16 BoxRec, *BoxPtr;

typedef struct _PixmapFormat {
    unsigned char depth;
    unsigned char bitsPerPixel;
    unsigned char scanlinePad;
} PixmapFormatRec;

// One allowed depth of a screen with the ids of its visuals.
typedef struct _Depth {
    unsigned char depth;
    short numVids;
    VisualID *vids;
} DepthRec, *DepthPtr;

typedef struct _Visual {
    VisualID vid;
    short c_class;  // StaticGray .. DirectColor
    short bitsPerRGBValue;
    short ColormapEntries;
    short nplanes;
    unsigned long redMask, greenMask, blueMask;
    int offsetRed, offsetGreen, offsetBlue;  // lowest set bit of each mask
} VisualRec, *VisualPtr;

// Kinds of change that a window-tree validation follows.
typedef enum {
    VTOther,
    VTStack,
    VTMove,
    VTUnmap,
    VTMap,
    VTBroken
} VTKind;

// The screen saver's state on one screen.
typedef Bool (*ScreenSaverProcPtr)(ScreenPtr pScreen, int xstate, Bool force);
typedef struct _ScreenSaverStuff {
    WindowPtr pWindow;  // the saver window, or none
    XID wid;            // id of the saver window
    char blanked;       // SCREEN_IS_BLANKED, ... (screen saver)
    ScreenSaverProcPtr ExternalScreenSaver;
} ScreenSaverStuffRec;

// ---- screen operation types -------------------------------------------------

typedef Bool (*CloseScreenProcPtr)(ScreenPtr pScreen);
typedef void (*QueryBestSizeProcPtr)(int c_class, unsigned short *pwidth, unsigned short *pheight,
                                     ScreenPtr pScreen);
typedef Bool (*SaveScreenProcPtr)(ScreenPtr pScreen, int on);
typedef void (*GetImageProcPtr)(DrawablePtr pDrawable, int sx, int sy, int w, int h,
                                unsigned int format, unsigned long planeMask, char *pdstLine);
typedef void (*GetSpansProcPtr)(DrawablePtr pDrawable, int wMax, struct _DDXPoint *ppt, int *pwidth,
                                int nspans, char *pdstStart);
typedef void (*SourceValidateProcPtr)(DrawablePtr pDrawable, int x, int y, int width, int height,
                                      unsigned int subWindowMode);
typedef Bool (*CreateWindowProcPtr)(WindowPtr pWindow);
typedef Bool (*DestroyWindowProcPtr)(WindowPtr pWindow);
typedef Bool (*PositionWindowProcPtr)(WindowPtr pWindow, int x, int y);
typedef Bool (*ChangeWindowAttributesProcPtr)(WindowPtr pWindow, unsigned long mask);
typedef Bool (*RealizeWindowProcPtr)(WindowPtr pWindow);
typedef Bool (*UnrealizeWindowProcPtr)(WindowPtr pWindow);
typedef int (*ValidateTreeProcPtr)(WindowPtr pParent, WindowPtr pChild, VTKind kind);
typedef void (*PostValidateTreeProcPtr)(WindowPtr pParent, WindowPtr pChild, VTKind kind);
typedef void (*WindowExposuresProcPtr)(WindowPtr pWindow, RegionPtr prgn, RegionPtr other_exposed);
typedef void (*CopyWindowProcPtr)(WindowPtr pWindow, struct _DDXPoint ptOldOrg, RegionPtr prgnSrc);
typedef void (*ClearToBackgroundProcPtr)(WindowPtr pWindow, int x, int y, int w, int h,
                                         Bool generateExposures);
typedef void (*ClipNotifyProcPtr)(WindowPtr pWindow, int dx, int dy);
typedef void (*RestackWindowProcPtr)(WindowPtr pWindow, WindowPtr pOldNextSib);
typedef PixmapPtr (*CreatePixmapProcPtr)(ScreenPtr pScreen, int width, int height, int depth,
                                         unsigned usage_hint);
typedef Bool (*DestroyPixmapProcPtr)(PixmapPtr pPixmap);
typedef Bool (*RealizeFontProcPtr)(ScreenPtr pScreen, FontPtr pFont);
typedef Bool (*UnrealizeFontProcPtr)(ScreenPtr pScreen, FontPtr pFont);
typedef void (*ConstrainCursorProcPtr)(DeviceIntPtr pDev, ScreenPtr pScreen, BoxPtr pBox);
typedef void (*ConstrainCursorHarderProcPtr)(DeviceIntPtr pDev, ScreenPtr pScreen, int mode, int *x,
                                             int *y);
typedef void (*CursorLimitsProcPtr)(DeviceIntPtr pDev, ScreenPtr pScreen, CursorPtr pCursor,
                                    BoxPtr pHotBox, BoxPtr pTopLeftBox);
typedef Bool (*DisplayCursorProcPtr)(DeviceIntPtr pDev, ScreenPtr pScreen, CursorPtr pCursor);
typedef Bool (*RealizeCursorProcPtr)(DeviceIntPtr pDev, ScreenPtr pScreen, CursorPtr pCursor);
typedef Bool (*UnrealizeCursorProcPtr)(DeviceIntPtr pDev, ScreenPtr pScreen, CursorPtr pCursor);
typedef void (*RecolorCursorProcPtr)(DeviceIntPtr pDev, ScreenPtr pScreen, CursorPtr pCursor,
                                     Bool displayed);
typedef Bool (*SetCursorPositionProcPtr)(DeviceIntPtr pDev, ScreenPtr pScreen, int x, int y,
                                         Bool generateEvent);
typedef Bool (*CreateGCProcPtr)(GCPtr pGC);
typedef Bool (*CreateColormapProcPtr)(ColormapPtr pColormap);
typedef void (*DestroyColormapProcPtr)(ColormapPtr pColormap);
typedef void (*InstallColormapProcPtr)(ColormapPtr pColormap);
typedef void (*UninstallColormapProcPtr)(ColormapPtr pColormap);
typedef int (*ListInstalledColormapsProcPtr)(ScreenPtr pScreen, Colormap *pmaps);
typedef void (*StoreColorsProcPtr)(ColormapPtr pColormap, int ndef, xColorItem *pdef);
typedef void (*ResolveColorProcPtr)(unsigned short *pred, unsigned short *pgreen,
                                    unsigned short *pblue, VisualPtr pVisual);
typedef RegionPtr (*BitmapToRegionProcPtr)(PixmapPtr pPix);
typedef void (*SendGraphicsExposeProcPtr)(ClientPtr client, RegionPtr pRgn, XID drawable, int major,
                                          int minor);
typedef void (*ScreenBlockHandlerProcPtr)(ScreenPtr pScreen, struct timeval **timeout,
                                          fd_set *readmask);
typedef void (*ScreenWakeupHandlerProcPtr)(ScreenPtr pScreen, int result, fd_set *readmask);
typedef Bool (*CreateScreenResourcesProcPtr)(ScreenPtr pScreen);
typedef Bool (*ModifyPixmapHeaderProcPtr)(PixmapPtr pPixmap, int width, int height, int depth,
                                          int bitsPerPixel, int devKind, void *pPixData);
typedef PixmapPtr (*GetWindowPixmapProcPtr)(WindowPtr pWin);
typedef void (*SetWindowPixmapProcPtr)(WindowPtr pWin, PixmapPtr pPix);
typedef PixmapPtr (*GetScreenPixmapProcPtr)(ScreenPtr pScreen);
typedef void (*SetScreenPixmapProcPtr)(PixmapPtr pPix);
typedef void (*MarkWindowProcPtr)(WindowPtr pWin);
typedef Bool (*MarkOverlappedWindowsProcPtr)(WindowPtr parent, WindowPtr firstChild,
                                             WindowPtr *pLayerWin);
typedef int (*ConfigNotifyProcPtr)(WindowPtr pWin, int x, int y, int w, int h, int bw,
                                   WindowPtr pSib);
typedef void (*MoveWindowProcPtr)(WindowPtr pWin, int x, int y, WindowPtr pSib, VTKind kind);
typedef void (*ResizeWindowProcPtr)(WindowPtr pWin, int x, int y, unsigned int w, unsigned int h,
                                    WindowPtr pSib);
typedef WindowPtr (*GetLayerWindowProcPtr)(WindowPtr pWin);
typedef void (*HandleExposuresProcPtr)(WindowPtr pWin);
typedef void (*ReparentWindowProcPtr)(WindowPtr pWin, WindowPtr pPriorParent);
typedef void (*SetShapeProcPtr)(WindowPtr pWin, int kind);
typedef void (*ChangeBorderWidthProcPtr)(WindowPtr pWin, unsigned int width);
typedef void (*MarkUnrealizedWindowProcPtr)(WindowPtr pChild, WindowPtr pWin, Bool fromConfigure);
typedef Bool (*DeviceCursorInitializeProcPtr)(DeviceIntPtr pDev, ScreenPtr pScreen);
typedef void (*DeviceCursorCleanupProcPtr)(DeviceIntPtr pDev, ScreenPtr pScreen);
typedef Bool (*SharePixmapBackingProcPtr)(PixmapPtr pPix, ScreenPtr slave, void **handle);
typedef Bool (*SetSharedPixmapBackingProcPtr)(PixmapPtr pPix, void *handle);
typedef Bool (*StartPixmapTrackingProcPtr)(PixmapPtr src, PixmapPtr slave_dst, int x, int y);
typedef Bool (*StopPixmapTrackingProcPtr)(PixmapPtr src, PixmapPtr slave_dst);
typedef Bool (*ReplaceScanoutPixmapProcPtr)(DrawablePtr pDrawable, PixmapPtr pPixmap, Bool enable);

// ---- the screen record --------------------------------------------------------
//
// Optional slots (SourceValidate, PostValidateTree, ClipNotify,
// RestackWindow, ConfigNotify, ReparentWindow, CreateScreenResources and the
// pixmap-sharing slots) may be null; every caller and wrapper tests them.

typedef struct _Screen {
    int myNum;  // index; GPU screens 256 + their index
    Atom id;
    short x, y;  // position in the desktop
    short width, height;
    short mmWidth, mmHeight;
    short numDepths;
    unsigned char rootDepth;
    DepthPtr allowedDepths;
    VisualID rootVisual;
    Colormap defColormap;
    short minInstalledCmaps, maxInstalledCmaps;
    char backingStoreSupport, saveUnderSupport;  // NotUseful, WhenMapped, Always
    unsigned long whitePixel, blackPixel;
    GCPtr GCperDepth[MAXFORMATS + 1];  // scratch GCs: depth 1, then one per allowed depth
    PixmapPtr PixmapPerDepth[1];       // the default stipple
    // The screen pixmap once CreateScreenResources made it; before that the
    // machine-independent set-up parameters (never a pixmap then).
    void *devPrivate;
    short numVisuals;
    VisualPtr visuals;
    WindowPtr root;  // null before CreateRootWindow and during tear-down
    ScreenSaverStuffRec screensaver;
    DevPrivateSetRec screenSpecificPrivates[PRIVATE_LAST];  // screen-specific keys by kind

    CloseScreenProcPtr CloseScreen;
    QueryBestSizeProcPtr QueryBestSize;
    SaveScreenProcPtr SaveScreen;
    GetImageProcPtr GetImage;
    GetSpansProcPtr GetSpans;
    SourceValidateProcPtr SourceValidate;
    CreateWindowProcPtr CreateWindow;
    DestroyWindowProcPtr DestroyWindow;
    PositionWindowProcPtr PositionWindow;
    ChangeWindowAttributesProcPtr ChangeWindowAttributes;
    RealizeWindowProcPtr RealizeWindow;
    UnrealizeWindowProcPtr UnrealizeWindow;
    ValidateTreeProcPtr ValidateTree;
    PostValidateTreeProcPtr PostValidateTree;
    WindowExposuresProcPtr WindowExposures;
    CopyWindowProcPtr CopyWindow;
    ClearToBackgroundProcPtr ClearToBackground;
    ClipNotifyProcPtr ClipNotify;
    RestackWindowProcPtr RestackWindow;
    CreatePixmapProcPtr CreatePixmap;
    DestroyPixmapProcPtr DestroyPixmap;
    RealizeFontProcPtr RealizeFont;
    UnrealizeFontProcPtr UnrealizeFont;
    ConstrainCursorProcPtr ConstrainCursor;
    ConstrainCursorHarderProcPtr ConstrainCursorHarder;
    CursorLimitsProcPtr CursorLimits;
    DisplayCursorProcPtr DisplayCursor;
    RealizeCursorProcPtr RealizeCursor;
    UnrealizeCursorProcPtr UnrealizeCursor;
    RecolorCursorProcPtr RecolorCursor;
    SetCursorPositionProcPtr SetCursorPosition;
    CreateGCProcPtr CreateGC;
    CreateColormapProcPtr CreateColormap;
    DestroyColormapProcPtr DestroyColormap;
    InstallColormapProcPtr InstallColormap;
    UninstallColormapProcPtr UninstallColormap;
    ListInstalledColormapsProcPtr ListInstalledColormaps;
    StoreColorsProcPtr StoreColors;
    ResolveColorProcPtr ResolveColor;
    BitmapToRegionProcPtr BitmapToRegion;
    SendGraphicsExposeProcPtr SendGraphicsExpose;
    ScreenBlockHandlerProcPtr BlockHandler;
    ScreenWakeupHandlerProcPtr WakeupHandler;

    PrivateRec *devPrivates;  // where wrapping layers keep their saved slots

    CreateScreenResourcesProcPtr CreateScreenResources;
    ModifyPixmapHeaderProcPtr ModifyPixmapHeader;
    GetWindowPixmapProcPtr GetWindowPixmap;
    SetWindowPixmapProcPtr SetWindowPixmap;
    GetScreenPixmapProcPtr GetScreenPixmap;
    SetScreenPixmapProcPtr SetScreenPixmap;

    PixmapPtr pScratchPixmap;      // the spare scratch pixmap header
    unsigned int totalPixmapSize;  // pixmap record plus its privates, rounded to 4

    MarkWindowProcPtr MarkWindow;
    MarkOverlappedWindowsProcPtr MarkOverlappedWindows;
    ConfigNotifyProcPtr ConfigNotify;
    MoveWindowProcPtr MoveWindow;
    ResizeWindowProcPtr ResizeWindow;
    GetLayerWindowProcPtr GetLayerWindow;
    HandleExposuresProcPtr HandleExposures;
    ReparentWindowProcPtr ReparentWindow;
    SetShapeProcPtr SetShape;
    ChangeBorderWidthProcPtr ChangeBorderWidth;
    MarkUnrealizedWindowProcPtr MarkUnrealizedWindow;
    DeviceCursorInitializeProcPtr DeviceCursorInitialize;
    DeviceCursorCleanupProcPtr DeviceCursorCleanup;

    Bool canDoBGNoneRoot;  // the root may keep background None
    Bool isGPU;
    struct corvid_list unattached_list;  // GPU screens not bound to this screen
    struct corvid_list unattached_head;  // link in such a list
    ScreenPtr current_master;            // the screen a GPU screen is bound to
    struct corvid_list output_slave_list;
    struct corvid_list output_head;

    SharePixmapBackingProcPtr SharePixmapBacking;
    SetSharedPixmapBackingProcPtr SetSharedPixmapBacking;
    StartPixmapTrackingProcPtr StartPixmapTracking;
    StopPixmapTrackingProcPtr StopPixmapTracking;

    struct corvid_list pixmap_dirty_list;  // pixmaps tracked for copying to another screen
    struct corvid_list offload_slave_list;
    struct corvid_list offload_head;

    ReplaceScanoutPixmapProcPtr ReplaceScanoutPixmap;
} ScreenRec;

// ---- the registry of screens -------------------------------------------------

typedef struct _ScreenInfo {
    int imageByteOrder;
    int bitmapScanlineUnit;
    int bitmapScanlinePad;
    int bitmapBitOrder;
    int numPixmapFormats;
    PixmapFormatRec formats[MAXFORMATS];  // in increasing depth
    int numScreens;
    ScreenPtr screens[MAXSCREENS];
    int numGPUScreens;
    ScreenPtr gpuscreens[MAXGPUSCREENS];
    int x, y, width, height;  // bounding box of all screens
} ScreenInfo;

extern ScreenInfo screenInfo;

// ---- scanline padding per depth ---------------------------------------------
//
// Filled from screenInfo's pixmap formats whenever a screen is added; depths
// without a format keep zeros.

typedef struct _PaddingInfo {
    int padRoundUp;     // pixels per pad unit - 1
    int padPixelsLog2;  // log2 of the pixels per pad unit
    int padBytesLog2;   // log2 of the pad unit in bytes
    int notPower2;      // TRUE only for 24 bits per pixel
    int bytesPerPixel;  // 3, set only with notPower2
    int bitsPerPixel;
} PaddingInfo;

extern PaddingInfo PixmapWidthPaddingInfo[33];

// Bytes in a padded row of w pixels at depth d.
inline int PixmapBytePad(int w, int d)
{
    const PaddingInfo &p = PixmapWidthPaddingInfo[d];
    if (p.notPower2)
        return ((w * p.bytesPerPixel + p.bytesPerPixel) >> p.padBytesLog2) << p.padBytesLog2;
    return ((w + p.padRoundUp) >> p.padPixelsLog2) << p.padBytesLog2;
}

// Bits per pixel of depth d (0 when no pixmap format has that depth).
inline int BitsPerPixel(int d) { return PixmapWidthPaddingInfo[d].bitsPerPixel; }

// Bytes of a w x h pixmap of depth d as the renderer lays it out (rows padded
// to 32 bits), in 64 bits.
inline int64_t PixmapDataBytes(int d, int64_t w, int64_t h)
{
    return (w * BitsPerPixel(d) + 31) / 32 * 4 * h;
}

// ---- screens ---------------------------------------------------------------------

typedef Bool (*ScreenInitProcPtr)(ScreenPtr pScreen, int argc, char **argv);

// Adds a screen and runs its initialiser; the screen's index, or -1 with
// the screen list as it was.
int AddScreen(ScreenInitProcPtr pfnInit, int argc, char **argv);
// The same for GPU screens (index into screenInfo.gpuscreens).
int AddGPUScreen(ScreenInitProcPtr pfnInit, int argc, char **argv);
// Removes a GPU screen (nothing for another screen) and frees its record.
void RemoveGPUScreen(ScreenPtr pScreen);

// Links of GPU screens to the screen they serve; gpu must be a GPU screen.
void AttachUnboundGPU(ScreenPtr pScreen, ScreenPtr gpu);
void DetachUnboundGPU(ScreenPtr gpu);
void AttachOutputGPU(ScreenPtr pScreen, ScreenPtr gpu);
void DetachOutputGPU(ScreenPtr gpu);
void AttachOffloadGPU(ScreenPtr pScreen, ScreenPtr gpu);
void DetachOffloadGPU(ScreenPtr gpu);

// The per-screen key of the cursor kind that every screen registers.
extern DevScreenPrivateKeyRec cursorScreenDevPriv;

// The device layer fills the pixmap formats and adds its screens.
void InitOutput(ScreenInfo *pScreenInfo, int argc, char **argv);
