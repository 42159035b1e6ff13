// The screen record and the registry of screens.
//
// A screen record is allocated zeroed by AddScreen when the device layer's
// InitOutput adds a screen, filled by the device layer's screen initialiser
// and wrapped by other layers (each saving the slot it replaces in its own
// screen private and restoring it in its CloseScreen). It lives until the
// tear-down of its generation, which closes screens last first and frees
// each record.
#pragma once

#include "dix.h"
#include "privates.h"

typedef struct _Window *WindowPtr;
typedef struct _Pixmap *PixmapPtr;
typedef struct _GC *GCPtr;
typedef struct _Private PrivateRec;

typedef struct _PixmapFormat {
    unsigned char depth;
    unsigned char bitsPerPixel;
    unsigned char scanlinePad;
} PixmapFormatRec;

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
    int offsetRed, offsetGreen, offsetBlue;
} VisualRec, *VisualPtr;

typedef Bool (*CloseScreenProcPtr)(ScreenPtr pScreen);
typedef Bool (*SaveScreenProcPtr)(ScreenPtr pScreen, int mode);
typedef void (*ScreenBlockHandlerProcPtr)(ScreenPtr pScreen, struct timeval **timeout,
                                          fd_set *readmask);
typedef void (*ScreenWakeupHandlerProcPtr)(ScreenPtr pScreen, int result, fd_set *readmask);
typedef Bool (*CreateScreenResourcesProcPtr)(ScreenPtr pScreen);

typedef struct _Screen {
    int myNum;  // index; GPU screens 256 + their index
    Atom id;
    short x, y;
    short width, height;
    short mmWidth, mmHeight;
    short numDepths;
    unsigned char rootDepth;
    DepthPtr allowedDepths;
    VisualID rootVisual;
    Colormap defColormap;
    short minInstalledCmaps, maxInstalledCmaps;
    char backingStoreSupport, saveUnderSupport;
    unsigned long whitePixel, blackPixel;
    GCPtr GCperDepth[MAXFORMATS + 1];
    PixmapPtr PixmapPerDepth[1];
    void *devPrivate;  // the screen pixmap once CreateScreenResources made it
    short numVisuals;
    VisualPtr visuals;
    WindowPtr root;
    DevPrivateSetRec screenSpecificPrivates[PRIVATE_LAST];  // screen-specific private keys by kind

    CloseScreenProcPtr CloseScreen;
    SaveScreenProcPtr SaveScreen;
    ScreenBlockHandlerProcPtr BlockHandler;
    ScreenWakeupHandlerProcPtr WakeupHandler;

    PrivateRec *devPrivates;

    CreateScreenResourcesProcPtr CreateScreenResources;

    Bool isGPU;
} ScreenRec;

typedef struct _ScreenInfo {
    int imageByteOrder;
    int bitmapScanlineUnit;
    int bitmapScanlinePad;
    int bitmapBitOrder;
    int numPixmapFormats;
    PixmapFormatRec formats[MAXFORMATS];
    int numScreens;
    ScreenPtr screens[MAXSCREENS];
    int numGPUScreens;
    ScreenPtr gpuscreens[MAXGPUSCREENS];
    int x, y, width, height;  // bounding box of all screens
} ScreenInfo;

extern ScreenInfo screenInfo;

typedef Bool (*ScreenInitProcPtr)(ScreenPtr pScreen, int argc, char **argv);

// Adds a screen and runs its initialiser; the screen's index, or -1.
int AddScreen(ScreenInitProcPtr pfnInit, int argc, char **argv);

// The device layer fills the pixmap formats and adds its screens.
void InitOutput(ScreenInfo *pScreenInfo, int argc, char **argv);
