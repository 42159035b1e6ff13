// The machine-independent pointer layer: the hot-spot position of every
// pointer (master pointers and floating slaves) in its current screen's
// coordinates, confinement limits, screen crossing, warps, and keeping the
// drawn cursor in step through a sprite back end.
#pragma once

#include "inputstr.h"
#include "scrnintstr.h"

// The sprite back end: draws the cursor.
typedef struct _miPointerSpriteFuncRec {
    Bool (*RealizeCursor)(DeviceIntPtr pDev, ScreenPtr pScr, CursorPtr pCurs);
    Bool (*UnrealizeCursor)(DeviceIntPtr pDev, ScreenPtr pScr, CursorPtr pCurs);
    void (*SetCursor)(DeviceIntPtr pDev, ScreenPtr pScr, CursorPtr pCurs, int x, int y);
    void (*MoveCursor)(DeviceIntPtr pDev, ScreenPtr pScr, int x, int y);
    Bool (*DeviceCursorInitialize)(DeviceIntPtr pDev, ScreenPtr pScr);
    void (*DeviceCursorCleanup)(DeviceIntPtr pDev, ScreenPtr pScr);
} miPointerSpriteFuncRec, *miPointerSpriteFuncPtr;

// The device layer's screen operations.
typedef struct _miPointerScreenFuncRec {
    Bool (*CursorOffScreen)(ScreenPtr *ppScr, int *x, int *y);
    void (*CrossScreen)(ScreenPtr pScr, Bool entering);
    void (*WarpCursor)(DeviceIntPtr pDev, ScreenPtr pScr, int x, int y);
} miPointerScreenFuncRec, *miPointerScreenFuncPtr;

// Per screen, from miPointerInitialize to the screen's close.
typedef struct {
    miPointerSpriteFuncPtr spriteFuncs;
    miPointerScreenFuncPtr screenFuncs;
    CloseScreenProcPtr CloseScreen;
    Bool waitForUpdate;  // moves never draw; only miPointerUpdateSprite does
    Bool showTransparent;
} miPointerScreenRec, *miPointerScreenPtr;

// Per pointer-owning device, from DeviceCursorInitialize to DeviceCursorCleanup.
typedef struct {
    ScreenPtr pScreen;
    ScreenPtr pSpriteScreen;  // where the cursor is drawn; NULL before the first draw
    CursorPtr pCursor;
    CursorPtr pSpriteCursor;
    BoxRec limits;  // current screen's coordinates, x2 and y2 exclusive
    Bool confined;
    int x, y;
    int devx, devy;
    Bool generateEvent;
} miPointerRec, *miPointerPtr;

extern DevPrivateKeyRec miPointerScreenKeyRec;
extern DevPrivateKeyRec miPointerPrivKeyRec;

Bool miPointerInitialize(ScreenPtr pScreen, miPointerSpriteFuncPtr spriteFuncs,
                         miPointerScreenFuncPtr screenFuncs, Bool waitForUpdate);
ScreenPtr miPointerSetPosition(DeviceIntPtr pDev, int mode, double *screenx, double *screeny,
                               int *nevents, InternalEvent *events);
void miPointerMove(DeviceIntPtr pDev, ScreenPtr pScreen, int x, int y);
void miPointerWarpCursor(DeviceIntPtr pDev, ScreenPtr pScreen, int x, int y);
void miPointerUpdateSprite(DeviceIntPtr pDev);
ScreenPtr miPointerGetScreen(DeviceIntPtr pDev);
void miPointerGetPosition(DeviceIntPtr pDev, int *x, int *y);
Bool miPointerSetWaitForUpdate(ScreenPtr pScreen, Bool wait);
void miPointerSetScreen(DeviceIntPtr pDev, int screen_no, int x, int y);
void miRecolorCursor(DeviceIntPtr pDev, ScreenPtr pScr, CursorPtr pCurs, Bool displayed);

// The cursor back end of a screen: saves, draws and restores the cursor
// image and sets up the pointer layer over it.
Bool miDCInitialize(ScreenPtr pScreen, miPointerScreenFuncPtr screenFuncs);
Bool miSpriteInitialize(ScreenPtr pScreen, miPointerScreenFuncPtr screenFuncs);
extern miPointerSpriteFuncRec miSpritePointerFuncs;
