// The software cursor's sprite layer: the pointer layer's sprite back end.
// It keeps each cursor's saved screen area, takes the cursor down before
// any drawing, read or copy touches that area (through an internal damage
// record and wraps of GetImage, GetSpans, SourceValidate and CopyWindow),
// follows colormap changes, and puts removed cursors back from a screen
// block handler installed only while a cursor waits.
#include <cstdlib>
#include <cstring>

#include "colormap.h"
#include "colormapst.h"
#include "cursorstr.h"
#include "miext/damage/damage.h"
#include "misprite.h"
#include "pixmapstr.h"
#include "privates.h"
#include "regionstr.h"
#include "windowstr.h"

namespace {

struct miSpriteScreenRec {
    CloseScreenProcPtr CloseScreen;
    GetImageProcPtr GetImage;
    GetSpansProcPtr GetSpans;
    SourceValidateProcPtr SourceValidate;
    CopyWindowProcPtr CopyWindow;
    InstallColormapProcPtr InstallColormap;
    StoreColorsProcPtr StoreColors;
    ScreenBlockHandlerProcPtr BlockHandler;  // saved while ours is installed
    xColorItem colors[2];                    // source, mask
    ColormapPtr pInstalledMap;
    ColormapPtr pColormap;
    DamagePtr pDamage;
    Bool damageRegistered;
    int numberOfCursors;
};
using miSpriteScreenPtr = miSpriteScreenRec *;

struct miCursorInfoRec {
    CursorPtr pCursor;
    int x, y;
    BoxRec saved;
    Bool isUp;
    Bool shouldBeUp;
    Bool checkPixels;
    ScreenPtr pScreen;
};
using miCursorInfoPtr = miCursorInfoRec *;

DevPrivateKeyRec miSpriteScreenKeyRec;
DevPrivateKeyRec miSpriteDevPrivatesKeyRec;

miSpriteScreenPtr GetScreen(ScreenPtr s)
{
    return static_cast<miSpriteScreenPtr>(dixLookupPrivate(&s->devPrivates, &miSpriteScreenKeyRec));
}

// The record of a floating device is its own, of an attached one its master's.
miCursorInfoPtr GetCursorInfo(DeviceIntPtr dev)
{
    if (!IsMaster(dev) && dev->master)
        dev = GetMaster(dev, PICK_MASTER_PTR);
    return static_cast<miCursorInfoPtr>(
        dixGetPrivateAddr(&dev->devPrivates, &miSpriteDevPrivatesKeyRec));
}

void DisableDamage(ScreenPtr, miSpriteScreenPtr p)
{
    if (p->damageRegistered) {
        DamageUnregister(p->pDamage);
        p->damageRegistered = FALSE;
    }
}

void EnableDamage(ScreenPtr pScreen, miSpriteScreenPtr p)
{
    if (!p->damageRegistered && p->pDamage) {
        DamageRegister(&pScreen->GetScreenPixmap(pScreen)->drawable, p->pDamage);
        p->damageRegistered = TRUE;
    }
}

void ComputeSaved(DeviceIntPtr pDev, ScreenPtr)
{
    miCursorInfoPtr ci = GetCursorInfo(pDev);
    CursorBitsPtr bits = ci->pCursor->bits;
    int x = ci->x - (int)bits->xhot - 8, y = ci->y - (int)bits->yhot - 8;
    ci->saved.x1 = (short)x;
    ci->saved.y1 = (short)y;
    ci->saved.x2 = (short)(x + bits->width + 16);
    ci->saved.y2 = (short)(y + bits->height + 16);
}

void miSpriteBlockHandler(ScreenPtr pScreen, struct timeval **timeout, fd_set *readmask);

void RegisterBlockHandler(ScreenPtr pScreen, miSpriteScreenPtr p)
{
    if (!p->BlockHandler) {
        p->BlockHandler = pScreen->BlockHandler;
        pScreen->BlockHandler = miSpriteBlockHandler;
    }
}

void FindColors(miCursorInfoPtr ci, ScreenPtr pScreen)
{
    miSpriteScreenPtr p = GetScreen(pScreen);
    CursorPtr c = ci->pCursor;
    if (p->pColormap != p->pInstalledMap || p->colors[0].red != c->foreRed ||
        p->colors[0].green != c->foreGreen || p->colors[0].blue != c->foreBlue ||
        p->colors[1].red != c->backRed || p->colors[1].green != c->backGreen ||
        p->colors[1].blue != c->backBlue) {
        p->pColormap = p->pInstalledMap;
        p->colors[0].red = c->foreRed;
        p->colors[0].green = c->foreGreen;
        p->colors[0].blue = c->foreBlue;
        p->colors[1].red = c->backRed;
        p->colors[1].green = c->backGreen;
        p->colors[1].blue = c->backBlue;
        if (p->pColormap) {
            FakeAllocColor(p->pColormap, &p->colors[0]);
            FakeAllocColor(p->pColormap, &p->colors[1]);
            FakeFreeColor(p->pColormap, p->colors[0].pixel);
            FakeFreeColor(p->pColormap, p->colors[1].pixel);
        } else {
            p->colors[0].pixel = pScreen->whitePixel;
            p->colors[1].pixel = pScreen->blackPixel;
        }
    }
    ci->checkPixels = FALSE;
}

void SaveUnderCursor(DeviceIntPtr pDev, ScreenPtr pScreen)
{
    if (IsFloating(pDev))
        return;
    miSpriteScreenPtr p = GetScreen(pScreen);
    miCursorInfoPtr ci = GetCursorInfo(pDev);
    DamageDrawInternal(pScreen, TRUE);
    DisableDamage(pScreen, p);
    ComputeSaved(pDev, pScreen);
    miDCSaveUnderCursor(pDev, pScreen, ci->saved.x1, ci->saved.y1, ci->saved.x2 - ci->saved.x1,
                        ci->saved.y2 - ci->saved.y1);
    EnableDamage(pScreen, p);
    DamageDrawInternal(pScreen, FALSE);
}

void RestoreCursor(DeviceIntPtr pDev, ScreenPtr pScreen)
{
    if (IsFloating(pDev))
        return;
    miSpriteScreenPtr p = GetScreen(pScreen);
    miCursorInfoPtr ci = GetCursorInfo(pDev);
    DamageDrawInternal(pScreen, TRUE);
    DisableDamage(pScreen, p);
    ComputeSaved(pDev, pScreen);
    if (ci->checkPixels)
        FindColors(ci, pScreen);
    CursorBitsPtr bits = ci->pCursor->bits;
    if (miDCPutUpCursor(pDev, pScreen, ci->pCursor, ci->x - bits->xhot, ci->y - bits->yhot,
                        p->colors[0].pixel, p->colors[1].pixel)) {
        ci->isUp = TRUE;
        ci->pScreen = pScreen;
    }
    EnableDamage(pScreen, p);
    DamageDrawInternal(pScreen, FALSE);
}

void RemoveCursor(DeviceIntPtr pDev, ScreenPtr pScreen)
{
    if (IsFloating(pDev))
        return;
    miSpriteScreenPtr p = GetScreen(pScreen);
    miCursorInfoPtr ci = GetCursorInfo(pDev);
    DamageDrawInternal(pScreen, TRUE);
    DisableDamage(pScreen, p);
    ci->isUp = FALSE;
    RegisterBlockHandler(pScreen, p);
    if (!miDCRestoreUnderCursor(pDev, pScreen, ci->saved.x1, ci->saved.y1,
                                ci->saved.x2 - ci->saved.x1, ci->saved.y2 - ci->saved.y1))
        ci->isUp = TRUE;
    EnableDamage(pScreen, p);
    DamageDrawInternal(pScreen, FALSE);
}

// Removes every cursor up on the screen whose saved box passes the test.
template <typename Overlaps>
void RemoveWhere(ScreenPtr pScreen, Overlaps overlaps)
{
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next) {
        if (!DevHasCursor(dev))
            continue;
        miCursorInfoPtr ci = GetCursorInfo(dev);
        if (ci->isUp && ci->pScreen == pScreen && overlaps(ci->saved))
            RemoveCursor(dev, pScreen);
    }
}

bool BoxOverlaps(const BoxRec &b, int x1, int y1, int x2, int y2)
{
    return b.x1 <= x2 && x1 <= b.x2 && b.y1 <= y2 && y1 <= b.y2;
}

void miSpriteReportDamage(DamagePtr, RegionPtr pRegion, void *closure)
{
    ScreenPtr pScreen = static_cast<ScreenPtr>(closure);
    RemoveWhere(pScreen, [&](const BoxRec &saved) {
        BoxRec box = saved;
        return RegionContainsRect(pRegion, &box) != PIXMAN_REGION_OUT;
    });
}

// The tracker goes with the pixmap it watches, and the screen pixmap may go
// before this layer closes: the sprite then forgets it.
void miSpriteDamageDestroy(DamagePtr pDamage, void *closure)
{
    miSpriteScreenPtr p = GetScreen(static_cast<ScreenPtr>(closure));
    if (p && p->pDamage == pDamage) {
        p->pDamage = nullptr;
        p->damageRegistered = FALSE;
    }
}

void miSpriteBlockHandler(ScreenPtr pScreen, struct timeval **timeout, fd_set *readmask)
{
    miSpriteScreenPtr p = GetScreen(pScreen);
    auto waiting = [&](DeviceIntPtr dev) {
        miCursorInfoPtr ci = GetCursorInfo(dev);
        return DevHasCursor(dev) && !ci->isUp && ci->shouldBeUp && ci->pScreen == pScreen;
    };
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next)
        if (DevHasCursor(dev) && waiting(dev))
            SaveUnderCursor(dev, pScreen);
    bool stillDown = false;
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next) {
        if (!DevHasCursor(dev) || !waiting(dev))
            continue;
        RestoreCursor(dev, pScreen);
        if (!GetCursorInfo(dev)->isUp)
            stillDown = true;
    }
    pScreen->BlockHandler = p->BlockHandler;
    if (pScreen->BlockHandler)
        pScreen->BlockHandler(pScreen, timeout, readmask);
    if (stillDown) {
        p->BlockHandler = pScreen->BlockHandler;
        pScreen->BlockHandler = miSpriteBlockHandler;
    } else {
        p->BlockHandler = nullptr;
    }
}

// ---- screen wraps -------------------------------------------------------------------------

Bool miSpriteCloseScreen(ScreenPtr pScreen)
{
    miSpriteScreenPtr p = GetScreen(pScreen);
    pScreen->CloseScreen = p->CloseScreen;
    pScreen->GetImage = p->GetImage;
    pScreen->GetSpans = p->GetSpans;
    pScreen->SourceValidate = p->SourceValidate;
    pScreen->InstallColormap = p->InstallColormap;
    pScreen->StoreColors = p->StoreColors;
    if (p->BlockHandler)
        pScreen->BlockHandler = p->BlockHandler;
    if (p->pDamage)
        DamageDestroy(p->pDamage);
    free(p);
    dixSetPrivate(&pScreen->devPrivates, &miSpriteScreenKeyRec, nullptr);
    return pScreen->CloseScreen(pScreen);
}

void miSpriteGetImage(DrawablePtr pDrawable, int sx, int sy, int w, int h, unsigned int format,
                      unsigned long planemask, char *pdstLine)
{
    ScreenPtr pScreen = pDrawable->pScreen;
    miSpriteScreenPtr p = GetScreen(pScreen);
    if (pDrawable->type == DRAWABLE_WINDOW) {
        int x1 = sx + pDrawable->x, y1 = sy + pDrawable->y;
        RemoveWhere(pScreen,
                    [&](const BoxRec &b) { return BoxOverlaps(b, x1, y1, x1 + w, y1 + h); });
    }
    pScreen->GetImage = p->GetImage;
    pScreen->GetImage(pDrawable, sx, sy, w, h, format, planemask, pdstLine);
    p->GetImage = pScreen->GetImage;
    pScreen->GetImage = miSpriteGetImage;
}

void miSpriteGetSpans(DrawablePtr pDrawable, int wMax, DDXPointPtr ppt, int *pwidth, int nspans,
                      char *pdstStart)
{
    ScreenPtr pScreen = pDrawable->pScreen;
    miSpriteScreenPtr p = GetScreen(pScreen);
    if (pDrawable->type == DRAWABLE_WINDOW) {
        RemoveWhere(pScreen, [&](const BoxRec &b) {
            for (int i = 0; i < nspans; i++) {
                int x = ppt[i].x + pDrawable->x, y = ppt[i].y + pDrawable->y;
                if (BoxOverlaps(b, x, y, x + pwidth[i], y))
                    return true;
            }
            return false;
        });
    }
    pScreen->GetSpans = p->GetSpans;
    pScreen->GetSpans(pDrawable, wMax, ppt, pwidth, nspans, pdstStart);
    p->GetSpans = pScreen->GetSpans;
    pScreen->GetSpans = miSpriteGetSpans;
}

void miSpriteSourceValidate(DrawablePtr pDrawable, int x, int y, int width, int height,
                            unsigned int subWindowMode)
{
    ScreenPtr pScreen = pDrawable->pScreen;
    miSpriteScreenPtr p = GetScreen(pScreen);
    if (pDrawable->type == DRAWABLE_WINDOW) {
        int x1 = x + pDrawable->x, y1 = y + pDrawable->y;
        RemoveWhere(pScreen, [&](const BoxRec &b) {
            return BoxOverlaps(b, x1, y1, x1 + width, y1 + height);
        });
    }
    pScreen->SourceValidate = p->SourceValidate;
    if (pScreen->SourceValidate)
        pScreen->SourceValidate(pDrawable, x, y, width, height, subWindowMode);
    p->SourceValidate = pScreen->SourceValidate;
    pScreen->SourceValidate = miSpriteSourceValidate;
}

void miSpriteCopyWindow(WindowPtr pWindow, DDXPointRec ptOldOrg, RegionPtr prgnSrc)
{
    ScreenPtr pScreen = pWindow->drawable.pScreen;
    miSpriteScreenPtr p = GetScreen(pScreen);
    RemoveWhere(pScreen, [&](const BoxRec &saved) {
        BoxRec box = saved;
        return RegionContainsRect(prgnSrc, &box) != PIXMAN_REGION_OUT;
    });
    pScreen->CopyWindow = p->CopyWindow;
    pScreen->CopyWindow(pWindow, ptOldOrg, prgnSrc);
    p->CopyWindow = pScreen->CopyWindow;
    pScreen->CopyWindow = miSpriteCopyWindow;
}

void RecheckAllCursors(ScreenPtr pScreen)
{
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next) {
        if (!DevHasCursor(dev))
            continue;
        miCursorInfoPtr ci = GetCursorInfo(dev);
        ci->checkPixels = TRUE;
        if (ci->isUp && ci->pScreen == pScreen)
            RemoveCursor(dev, pScreen);
    }
}

void miSpriteInstallColormap(ColormapPtr pMap)
{
    ScreenPtr pScreen = pMap->pScreen;
    miSpriteScreenPtr p = GetScreen(pScreen);
    pScreen->InstallColormap = p->InstallColormap;
    pScreen->InstallColormap(pMap);
    p->InstallColormap = pScreen->InstallColormap;
    pScreen->InstallColormap = miSpriteInstallColormap;
    p->pInstalledMap = pMap;
    if (p->pColormap != pMap)
        RecheckAllCursors(pScreen);
}

void miSpriteStoreColors(ColormapPtr pMap, int ndef, xColorItem *pdef)
{
    ScreenPtr pScreen = pMap->pScreen;
    miSpriteScreenPtr p = GetScreen(pScreen);
    pScreen->StoreColors = p->StoreColors;
    pScreen->StoreColors(pMap, ndef, pdef);
    p->StoreColors = pScreen->StoreColors;
    pScreen->StoreColors = miSpriteStoreColors;
    if (p->pColormap != pMap)
        return;
    bool updated = false;
    VisualPtr v = pMap->pVisual;
    if ((v->c_class | DynamicClass) == DirectColor) {
        struct Channel {
            unsigned long mask;
            unsigned short xColorItem::*value;
            char flag;
        } channels[3] = {{v->redMask, &xColorItem::red, DoRed},
                         {v->greenMask, &xColorItem::green, DoGreen},
                         {v->blueMask, &xColorItem::blue, DoBlue}};
        for (int i = 0; i < ndef; i++)
            for (const Channel &c : channels)
                for (xColorItem &col : p->colors)
                    if ((pdef[i].pixel & c.mask) == (col.pixel & c.mask) &&
                        (pdef[i].flags & c.flag)) {
                        col.*(c.value) = pdef[i].*(c.value);
                        updated = true;
                        break;
                    }
    } else {
        int replaced = 0;
        for (int i = 0; i < ndef && replaced < 2; i++) {
            if (pdef[i].pixel == p->colors[0].pixel) {
                p->colors[0] = pdef[i];
                replaced++;
                updated = true;
            } else if (pdef[i].pixel == p->colors[1].pixel) {
                p->colors[1] = pdef[i];
                replaced++;
                updated = true;
            }
        }
    }
    if (updated)
        RecheckAllCursors(pScreen);
}

// ---- the pointer layer's sprite functions ---------------------------------------------------

Bool miSpriteRealizeCursor(DeviceIntPtr pDev, ScreenPtr pScreen, CursorPtr pCursor)
{
    if (IsFloating(pDev))
        return FALSE;
    miCursorInfoPtr ci = GetCursorInfo(pDev);
    if (pCursor == ci->pCursor)
        ci->checkPixels = TRUE;
    return miDCRealizeCursor(pDev, pScreen, pCursor);
}

Bool miSpriteUnrealizeCursor(DeviceIntPtr pDev, ScreenPtr pScreen, CursorPtr pCursor)
{
    return miDCUnrealizeCursor(pDev, pScreen, pCursor);
}

void miSpriteSetCursor(DeviceIntPtr pDev, ScreenPtr pScreen, CursorPtr pCursor, int x, int y)
{
    if (IsFloating(pDev))
        return;
    miSpriteScreenPtr p = GetScreen(pScreen);
    miCursorInfoPtr ci = GetCursorInfo(pDev);
    if (!pCursor) {
        if (ci->shouldBeUp)
            p->numberOfCursors--;
        ci->shouldBeUp = FALSE;
        if (ci->isUp)
            RemoveCursor(pDev, pScreen);
        if (p->numberOfCursors == 0)
            DisableDamage(pScreen, p);
        ci->pCursor = nullptr;
        return;
    }
    if (!ci->shouldBeUp)
        p->numberOfCursors++;
    ci->shouldBeUp = TRUE;
    if (!ci->isUp)
        RegisterBlockHandler(pScreen, p);
    if (ci->x == x && ci->y == y && ci->pCursor == pCursor && !ci->checkPixels)
        return;
    ci->x = x;
    ci->y = y;
    if (ci->checkPixels || ci->pCursor != pCursor) {
        ci->pCursor = pCursor;
        FindColors(ci, pScreen);
    }
    if (ci->isUp) {
        RemoveCursor(pDev, pScreen);
        if (ci->isUp)
            return;
    }
    SaveUnderCursor(pDev, pScreen);
    RestoreCursor(pDev, pScreen);
}

void miSpriteMoveCursor(DeviceIntPtr pDev, ScreenPtr pScreen, int x, int y)
{
    if (IsFloating(pDev))
        return;
    miSpriteSetCursor(pDev, pScreen, GetCursorInfo(pDev)->pCursor, x, y);
}

Bool miSpriteDeviceCursorInitialize(DeviceIntPtr pDev, ScreenPtr pScreen)
{
    if (!miDCDeviceInitialize(pDev, pScreen))
        return FALSE;
    miCursorInfoPtr ci = GetCursorInfo(pDev);
    memset(ci, 0, sizeof(*ci));
    ci->checkPixels = TRUE;
    return TRUE;
}

void miSpriteDeviceCursorCleanup(DeviceIntPtr pDev, ScreenPtr pScreen)
{
    if (DevHasCursor(pDev))
        miDCDeviceCleanup(pDev, pScreen);
    memset(static_cast<miCursorInfoPtr>(
               dixGetPrivateAddr(&pDev->devPrivates, &miSpriteDevPrivatesKeyRec)),
           0, sizeof(miCursorInfoRec));
}

}  // namespace

miPointerSpriteFuncRec miSpritePointerFuncs = {
    miSpriteRealizeCursor, miSpriteUnrealizeCursor,        miSpriteSetCursor,
    miSpriteMoveCursor,    miSpriteDeviceCursorInitialize, miSpriteDeviceCursorCleanup};

Bool miSpriteInitialize(ScreenPtr pScreen, miPointerScreenFuncPtr screenFuncs)
{
    if (!DamageSetup(pScreen))
        return FALSE;
    if (!dixRegisterPrivateKey(&miSpriteScreenKeyRec, PRIVATE_SCREEN, 0))
        return FALSE;
    if (!dixRegisterPrivateKey(&miSpriteDevPrivatesKeyRec, PRIVATE_DEVICE, sizeof(miCursorInfoRec)))
        return FALSE;
    auto *p = static_cast<miSpriteScreenPtr>(calloc(1, sizeof(miSpriteScreenRec)));
    if (!p)
        return FALSE;
    p->pDamage =
        DamageCreate(miSpriteReportDamage, miSpriteDamageDestroy, DamageReportRawRegion, TRUE, pScreen, pScreen);
    if (!p->pDamage) {
        free(p);
        return FALSE;
    }
    if (!miPointerInitialize(pScreen, &miSpritePointerFuncs, screenFuncs, TRUE)) {
        DamageDestroy(p->pDamage);
        free(p);
        return FALSE;
    }
    p->CloseScreen = pScreen->CloseScreen;
    p->GetImage = pScreen->GetImage;
    p->GetSpans = pScreen->GetSpans;
    p->SourceValidate = pScreen->SourceValidate;
    p->CopyWindow = pScreen->CopyWindow;
    p->InstallColormap = pScreen->InstallColormap;
    p->StoreColors = pScreen->StoreColors;
    p->BlockHandler = nullptr;
    dixSetPrivate(&pScreen->devPrivates, &miSpriteScreenKeyRec, p);
    pScreen->CloseScreen = miSpriteCloseScreen;
    pScreen->GetImage = miSpriteGetImage;
    pScreen->GetSpans = miSpriteGetSpans;
    pScreen->SourceValidate = miSpriteSourceValidate;
    pScreen->CopyWindow = miSpriteCopyWindow;
    pScreen->InstallColormap = miSpriteInstallColormap;
    pScreen->StoreColors = miSpriteStoreColors;
    return TRUE;
}
