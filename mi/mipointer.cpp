// The machine-independent pointer layer: per-screen and per-device pointer
// records, the screen's cursor slots, position clamping and screen
// crossing, warps, and keeping the drawn cursor in step with the position.
#include <cstdlib>
#include <cstring>

#include "cursorstr.h"
#include "dix/neighbours.h"
#include "inpututils.h"
#include "mipointer.h"
#include "opaque.h"
#include "os.h"
#include "privates.h"

DevPrivateKeyRec miPointerScreenKeyRec;
DevPrivateKeyRec miPointerPrivKeyRec;

static InternalEvent *mipointermove_events = nullptr;

static miPointerScreenPtr GetScreenPrivate(ScreenPtr s)
{
    return static_cast<miPointerScreenPtr>(
        dixLookupPrivate(&s->devPrivates, &miPointerScreenKeyRec));
}

// The record of a floating device is its own, of an attached one its master's.
static miPointerPtr MIPOINTER(DeviceIntPtr dev)
{
    DeviceIntPtr d = (!IsMaster(dev) && !dev->master) ? dev : GetMaster(dev, PICK_MASTER_PTR);
    if (!d || !d->devPrivates)
        return nullptr;
    return static_cast<miPointerPtr>(dixLookupPrivate(&d->devPrivates, &miPointerPrivKeyRec));
}

static bool CursorEmptyMask(CursorPtr c) { return c->bits->emptyMask; }
static bool CursorShown(CursorPtr c) { return c && !CursorEmptyMask(c); }

static Bool miPointerRealizeCursor(DeviceIntPtr pDev, ScreenPtr pScreen, CursorPtr pCursor)
{
    return GetScreenPrivate(pScreen)->spriteFuncs->RealizeCursor(pDev, pScreen, pCursor);
}

static Bool miPointerUnrealizeCursor(DeviceIntPtr pDev, ScreenPtr pScreen, CursorPtr pCursor)
{
    return GetScreenPrivate(pScreen)->spriteFuncs->UnrealizeCursor(pDev, pScreen, pCursor);
}

static Bool miPointerDisplayCursor(DeviceIntPtr pDev, ScreenPtr pScreen, CursorPtr pCursor)
{
    if (!IsPointerDevice(pDev))
        return FALSE;
    miPointerPtr pPointer = MIPOINTER(pDev);
    if (!pPointer)
        return FALSE;
    pPointer->pCursor = pCursor;
    pPointer->pScreen = pScreen;
    miPointerUpdateSprite(pDev);
    return TRUE;
}

static void miPointerConstrainCursor(DeviceIntPtr pDev, ScreenPtr, BoxPtr pBox)
{
    miPointerPtr pPointer = MIPOINTER(pDev);
    if (!pPointer)
        return;
    pPointer->limits = *pBox;
    pPointer->confined = PointerConfinedToScreen(pDev);
}

static void miPointerCursorLimits(DeviceIntPtr, ScreenPtr, CursorPtr, BoxPtr pHotBox,
                                  BoxPtr pTopLeftBox)
{
    *pTopLeftBox = *pHotBox;
}

static Bool miPointerSetCursorPosition(DeviceIntPtr pDev, ScreenPtr pScreen, int x, int y,
                                       Bool generateEvent)
{
    miPointerPtr pPointer = MIPOINTER(pDev);
    if (!pPointer)
        return TRUE;
    pPointer->generateEvent = generateEvent;
    if (pScreen->ConstrainCursorHarder)
        pScreen->ConstrainCursorHarder(pDev, pScreen, Absolute, &x, &y);
    GetScreenPrivate(pScreen)->screenFuncs->WarpCursor(pDev, pScreen, x, y);
    if (!generateEvent)
        miPointerUpdateSprite(pDev);
    return TRUE;
}

void miRecolorCursor(DeviceIntPtr pDev, ScreenPtr pScr, CursorPtr pCurs, Bool displayed)
{
    pScr->UnrealizeCursor(pDev, pScr, pCurs);
    pScr->RealizeCursor(pDev, pScr, pCurs);
    if (displayed)
        pScr->DisplayCursor(pDev, pScr, pCurs);
}

static Bool miPointerDeviceInitialize(DeviceIntPtr pDev, ScreenPtr pScreen)
{
    auto *pPointer = static_cast<miPointerPtr>(calloc(1, sizeof(miPointerRec)));
    if (!pPointer)
        return FALSE;
    pPointer->limits.x1 = 0;
    pPointer->limits.y1 = 0;
    pPointer->limits.x2 = 32767;
    pPointer->limits.y2 = 32767;
    if (!GetScreenPrivate(pScreen)->spriteFuncs->DeviceCursorInitialize(pDev, pScreen)) {
        free(pPointer);
        return FALSE;
    }
    // A device floated again replaces the record of its earlier float.
    free(dixLookupPrivate(&pDev->devPrivates, &miPointerPrivKeyRec));
    dixSetPrivate(&pDev->devPrivates, &miPointerPrivKeyRec, pPointer);
    return TRUE;
}

static void miPointerDeviceCleanup(DeviceIntPtr pDev, ScreenPtr pScreen)
{
    if (!IsMaster(pDev) && pDev->master)
        return;
    GetScreenPrivate(pScreen)->spriteFuncs->DeviceCursorCleanup(pDev, pScreen);
    free(dixLookupPrivate(&pDev->devPrivates, &miPointerPrivKeyRec));
    dixSetPrivate(&pDev->devPrivates, &miPointerPrivKeyRec, nullptr);
}

static Bool miPointerCloseScreen(ScreenPtr pScreen)
{
    miPointerScreenPtr pScreenPriv = GetScreenPrivate(pScreen);
    pScreen->CloseScreen = pScreenPriv->CloseScreen;
    free(pScreenPriv);
    dixSetPrivate(&pScreen->devPrivates, &miPointerScreenKeyRec, nullptr);
    FreeEventList(mipointermove_events, GetMaximumEventsNum());
    mipointermove_events = nullptr;
    return pScreen->CloseScreen(pScreen);
}

Bool miPointerInitialize(ScreenPtr pScreen, miPointerSpriteFuncPtr spriteFuncs,
                         miPointerScreenFuncPtr screenFuncs, Bool waitForUpdate)
{
    if (!dixRegisterPrivateKey(&miPointerScreenKeyRec, PRIVATE_SCREEN, 0))
        return FALSE;
    if (!dixRegisterPrivateKey(&miPointerPrivKeyRec, PRIVATE_DEVICE, 0))
        return FALSE;
    auto *pScreenPriv = static_cast<miPointerScreenPtr>(calloc(1, sizeof(miPointerScreenRec)));
    if (!pScreenPriv)
        return FALSE;
    pScreenPriv->spriteFuncs = spriteFuncs;
    pScreenPriv->screenFuncs = screenFuncs;
    pScreenPriv->waitForUpdate = waitForUpdate;
    pScreenPriv->showTransparent = FALSE;
    pScreenPriv->CloseScreen = pScreen->CloseScreen;
    pScreen->CloseScreen = miPointerCloseScreen;
    dixSetPrivate(&pScreen->devPrivates, &miPointerScreenKeyRec, pScreenPriv);

    pScreen->ConstrainCursor = miPointerConstrainCursor;
    pScreen->CursorLimits = miPointerCursorLimits;
    pScreen->DisplayCursor = miPointerDisplayCursor;
    pScreen->RealizeCursor = miPointerRealizeCursor;
    pScreen->UnrealizeCursor = miPointerUnrealizeCursor;
    pScreen->SetCursorPosition = miPointerSetCursorPosition;
    pScreen->RecolorCursor = miRecolorCursor;
    pScreen->DeviceCursorInitialize = miPointerDeviceInitialize;
    pScreen->DeviceCursorCleanup = miPointerDeviceCleanup;
    mipointermove_events = nullptr;
    return TRUE;
}

// Moves the hot spot without generating an event; draws at once only when
// the screen does not wait for the sprite update.
static void miPointerMoveNoEvent(DeviceIntPtr pDev, ScreenPtr pScreen, int x, int y)
{
    miPointerPtr pPointer = MIPOINTER(pDev);
    if (!pPointer)
        return;
    DeviceIntPtr master = GetMaster(pDev, PICK_MASTER_PTR);
    miPointerScreenPtr pScreenPriv = GetScreenPrivate(pScreen);
    if (master == inputInfo.pointer && !pScreenPriv->waitForUpdate &&
        pScreen == pPointer->pSpriteScreen) {
        pPointer->devx = x;
        pPointer->devy = y;
        if (CursorShown(pPointer->pCursor))
            pScreenPriv->spriteFuncs->MoveCursor(pDev, pScreen, x, y);
    }
    pPointer->x = x;
    pPointer->y = y;
    pPointer->pScreen = pScreen;
}

void miPointerUpdateSprite(DeviceIntPtr pDev)
{
    if (!pDev || !pDev->coreEvents)
        return;
    miPointerPtr pPointer = MIPOINTER(pDev);
    if (!pPointer || !pPointer->pScreen)
        return;
    ScreenPtr pScreen = pPointer->pScreen;
    int x = pPointer->x, y = pPointer->y;
    int devx = pPointer->devx, devy = pPointer->devy;
    miPointerScreenPtr pScreenPriv = GetScreenPrivate(pScreen);

    if (pScreen != pPointer->pSpriteScreen) {
        if (pPointer->pSpriteScreen) {
            miPointerScreenPtr pOldPriv = GetScreenPrivate(pPointer->pSpriteScreen);
            // What the old screen shows goes, even when no cursor follows.
            if (pPointer->pSpriteCursor)
                pOldPriv->spriteFuncs->SetCursor(pDev, pPointer->pSpriteScreen, nullptr, 0, 0);
            pOldPriv->screenFuncs->CrossScreen(pPointer->pSpriteScreen, FALSE);
        }
        pScreenPriv->screenFuncs->CrossScreen(pScreen, TRUE);
        pScreenPriv->spriteFuncs->SetCursor(pDev, pScreen, pPointer->pCursor, x, y);
        pPointer->devx = x;
        pPointer->devy = y;
        pPointer->pSpriteCursor = pPointer->pCursor;
        pPointer->pSpriteScreen = pScreen;
    } else if (pPointer->pCursor != pPointer->pSpriteCursor) {
        CursorPtr pCursor = pPointer->pCursor;
        if (!pCursor || (CursorEmptyMask(pCursor) && !pScreenPriv->showTransparent))
            pCursor = nullptr;
        pScreenPriv->spriteFuncs->SetCursor(pDev, pScreen, pCursor, x, y);
        pPointer->devx = x;
        pPointer->devy = y;
        pPointer->pSpriteCursor = pPointer->pCursor;
    } else if (x != devx || y != devy) {
        pPointer->devx = x;
        pPointer->devy = y;
        if (CursorShown(pPointer->pCursor))
            pScreenPriv->spriteFuncs->MoveCursor(pDev, pScreen, x, y);
    }
}

ScreenPtr miPointerGetScreen(DeviceIntPtr pDev)
{
    miPointerPtr pPointer = pDev ? MIPOINTER(pDev) : nullptr;
    return pPointer ? pPointer->pScreen : nullptr;
}

void miPointerGetPosition(DeviceIntPtr pDev, int *x, int *y)
{
    miPointerPtr pPointer = MIPOINTER(pDev);
    if (pPointer) {
        *x = pPointer->x;
        *y = pPointer->y;
    } else {
        *x = *y = 0;
    }
}

Bool miPointerSetWaitForUpdate(ScreenPtr pScreen, Bool wait)
{
    miPointerScreenPtr pScreenPriv = GetScreenPrivate(pScreen);
    Bool prevWait = pScreenPriv->waitForUpdate;
    pScreenPriv->waitForUpdate = wait;
    return prevWait;
}

void miPointerSetScreen(DeviceIntPtr pDev, int screen_no, int x, int y)
{
    ScreenPtr pScreen = screenInfo.screens[screen_no];
    miPointerPtr pPointer = MIPOINTER(pDev);
    if (!pPointer)
        return;
    mieqSwitchScreen(pDev, pScreen, FALSE);
    NewCurrentScreen(pDev, pScreen, x, y);
    pPointer->limits.x2 = pScreen->width;
    pPointer->limits.y2 = pScreen->height;
}

ScreenPtr miPointerSetPosition(DeviceIntPtr pDev, int mode, double *screenx, double *screeny,
                               int *nevents, InternalEvent *events)
{
    miPointerPtr pPointer = MIPOINTER(pDev);
    if (!pPointer)
        return nullptr;
    ScreenPtr pScreen = pPointer->pScreen;
    if (!pScreen)
        return nullptr;

    int x = (int)*screenx, y = (int)*screeny;
    bool switch_screen = !point_on_screen(pScreen, x, y);
    x -= pScreen->x;
    y -= pScreen->y;

    if (mode == Relative) {
        int current_x = pPointer->x - pScreen->x;
        int current_y = pPointer->y - pScreen->y;
        int cx, cy;
        input_constrain_cursor(pDev, pScreen, current_x, current_y, x, y, &cx, &cy, nevents,
                               events);
        x = cx;
        y = cy;
    }

    if (switch_screen && !pPointer->confined) {
        ScreenPtr newScreen = pScreen;
        miPointerScreenPtr pScreenPriv = GetScreenPrivate(pScreen);
        pScreenPriv->screenFuncs->CursorOffScreen(&newScreen, &x, &y);
        if (newScreen != pScreen) {
            pScreen = newScreen;
            mieqSwitchScreen(pDev, pScreen, FALSE);
            pPointer->limits.x2 = pScreen->width;
            pPointer->limits.y2 = pScreen->height;
        }
    }

    if (x < pPointer->limits.x1)
        x = pPointer->limits.x1;
    if (x >= pPointer->limits.x2)
        x = pPointer->limits.x2 - 1;
    if (y < pPointer->limits.y1)
        y = pPointer->limits.y1;
    if (y >= pPointer->limits.y2)
        y = pPointer->limits.y2 - 1;

    if (pScreen->ConstrainCursorHarder)
        pScreen->ConstrainCursorHarder(pDev, pScreen, mode, &x, &y);

    if (pPointer->x != x || pPointer->y != y || pPointer->pScreen != pScreen)
        miPointerMoveNoEvent(pDev, pScreen, x, y);

    if (mode == Relative && nevents && events) {
        for (int i = 0; i < *nevents; i++) {
            InternalEvent *ev = &events[i];
            if (ev->any.type == ET_BarrierHit || ev->any.type == ET_BarrierLeave) {
                ev->barrier_event.root_x = x;
                ev->barrier_event.root_y = y;
            }
        }
    }

    x += pScreen->x;
    y += pScreen->y;
    if (x != (int)*screenx)
        *screenx = x;
    if (y != (int)*screeny)
        *screeny = y;
    return pScreen;
}

void miPointerMove(DeviceIntPtr pDev, ScreenPtr pScreen, int x, int y)
{
    miPointerMoveNoEvent(pDev, pScreen, x, y);
    if (!mipointermove_events) {
        mipointermove_events = InitEventList(GetMaximumEventsNum());
        if (!mipointermove_events)
            FatalError("Could not allocate event store.\n");
    }
    ValuatorMask mask;
    valuator_mask_zero(&mask);
    valuator_mask_set(&mask, 0, x);
    valuator_mask_set(&mask, 1, y);
    int nevents = GetPointerEvents(mipointermove_events, pDev, ET_Motion, 0,
                                   EVGEN_SCREEN_COORDS | EVGEN_ABSOLUTE | EVGEN_NO_RAW, &mask);
    OsBlockSignals();
    for (int i = 0; i < nevents; i++)
        mieqEnqueue(pDev, &mipointermove_events[i]);
    OsReleaseSignals();
}

void miPointerWarpCursor(DeviceIntPtr pDev, ScreenPtr pScreen, int x, int y)
{
    miPointerPtr pPointer = MIPOINTER(pDev);
    if (!pPointer)
        return;
    bool changedScreen = false;
    if (pPointer->pScreen != pScreen) {
        mieqSwitchScreen(pDev, pScreen, TRUE);
        changedScreen = true;
    }
    if (pPointer->generateEvent)
        miPointerMove(pDev, pScreen, x, y);
    else
        miPointerMoveNoEvent(pDev, pScreen, x, y);
    if (changedScreen && noPanoramiXExtension)
        UpdateSpriteForScreen(pDev, pScreen);
}
