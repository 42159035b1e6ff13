// Pointer confinement to the visible CRTCs, re-placement of pointers after
// a layout change, and scan-out pixmap replacement.
#include <climits>
#include <cstdlib>

#include "inputstr.h"
#include "mipointer.h"
#include "randrint.h"
#include "window.h"
#include "windowstr.h"

namespace {

bool InBounds(RRCrtcPtr crtc, int x, int y)
{
    if (!crtc->mode)
        return false;
    int left, right, top, bottom;
    RRCrtcBounds(crtc, &left, &right, &top, &bottom);
    return left <= x && x < right && top <= y && y < bottom;
}

}  // namespace

void RRConstrainCursorHarder(DeviceIntPtr pDev, ScreenPtr pScreen, int, int *x, int *y)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    if (!pScrPriv || pScrPriv->discontiguous)
        return;
    for (int i = 0; i < pScrPriv->numCrtcs; i++) {
        if (InBounds(pScrPriv->crtcs[i], *x, *y))
            return;
    }
    int curX, curY;
    miPointerGetPosition(pDev, &curX, &curY);
    for (int i = 0; i < pScrPriv->numCrtcs; i++) {
        RRCrtcPtr crtc = pScrPriv->crtcs[i];
        if (!InBounds(crtc, curX, curY))
            continue;
        int left, right, top, bottom;
        RRCrtcBounds(crtc, &left, &right, &top, &bottom);
        if (*x < left)
            *x = left;
        if (*x >= right)
            *x = right - 1;
        if (*y < top)
            *y = top;
        if (*y >= bottom)
            *y = bottom - 1;
        return;
    }
}

Bool RRCrtcContainsPosition(RRCrtcPtr crtc, int x, int y)
{
    if (!crtc->mode)
        return FALSE;
    int width, height;
    RRCrtcGetScanoutSize(crtc, &width, &height);
    return crtc->x <= x && x < crtc->x + width && crtc->y <= y && y < crtc->y + height;
}

void RRPointerToNearestCrtc(DeviceIntPtr pDev, ScreenPtr pScreen, int x, int y, RRCrtcPtr skip)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    RRCrtcPtr nearest = nullptr;
    long best = LONG_MAX;
    int bestDx = 0, bestDy = 0;
    for (int c = 0; c < pScrPriv->numCrtcs; c++) {
        RRCrtcPtr crtc = pScrPriv->crtcs[c];
        if (!crtc->mode || crtc == skip)
            continue;
        int w, h;
        RRCrtcGetScanoutSize(crtc, &w, &h);
        long dx = 0, dy = 0;
        if (x < crtc->x)
            dx = crtc->x - x;
        else if (x > crtc->x + w - 1)
            dx = x - (crtc->x + w - 1);
        if (y < crtc->y)
            dy = crtc->y - y;
        else if (y > crtc->y + h - 1)
            dy = y - (crtc->y + h - 1);
        if (!nearest || dx + dy < best) {
            nearest = crtc;
            best = dx + dy;
            bestDx = (int)dx;
            bestDy = (int)dy;
        }
    }
    if (nearest && (bestDx || bestDy)) {
        int w, h;
        RRCrtcGetScanoutSize(nearest, &w, &h);
        if (x < nearest->x)
            x = nearest->x;
        else if (x > nearest->x + w - 1)
            x = nearest->x + w - 1;
        if (y < nearest->y)
            y = nearest->y;
        else if (y > nearest->y + h - 1)
            y = nearest->y + h - 1;
        (*pScreen->SetCursorPosition)(pDev, pScreen, x, y, TRUE);
    }
    pScrPriv->pointerCrtc = nearest;
}

void RRPointerScreenConfigured(ScreenPtr pScreen)
{
    for (DeviceIntPtr pDev = inputInfo.devices; pDev; pDev = pDev->next) {
        if (!IsPointerDevice(pDev))
            continue;
        WindowPtr root = GetCurrentRootWindow(pDev);
        if (!root || root->drawable.pScreen != pScreen)
            continue;
        int x, y;
        GetSpritePosition(pDev, &x, &y);
        RRPointerToNearestCrtc(pDev, pScreen, x, y, nullptr);
    }
}

void RRPointerMoved(ScreenPtr pScreen, int x, int y)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    RRCrtcPtr pointerCrtc = pScrPriv->pointerCrtc;
    if (pointerCrtc && RRCrtcContainsPosition(pointerCrtc, x, y))
        return;
    for (int i = 0; i < pScrPriv->numCrtcs; i++) {
        if (RRCrtcContainsPosition(pScrPriv->crtcs[i], x, y)) {
            pScrPriv->pointerCrtc = pScrPriv->crtcs[i];
            return;
        }
    }
    ErrorF("RRPointerMoved: Untested, may cause \"bogus pointer event\"\n");
    RRPointerToNearestCrtc(inputInfo.pointer, pScreen, x, y, pointerCrtc);
}

Bool RRReplaceScanoutPixmap(DrawablePtr pDrawable, PixmapPtr pPixmap, Bool enable)
{
    ScreenPtr pScreen = pDrawable->pScreen;
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    if (!pScrPriv || !pScrPriv->rrCrtcSetScanoutPixmap)
        return FALSE;
    Bool ret = TRUE;
    bool fits = false;
    for (int c = 0; c < pScrPriv->numCrtcs; c++) {
        RRCrtcPtr crtc = pScrPriv->crtcs[c];
        if (!crtc->mode && enable)
            continue;
        bool changed = false;
        if (crtc->mode && crtc->x == pDrawable->x && crtc->y == pDrawable->y) {
            int w = crtc->mode->mode.width, h = crtc->mode->mode.height;
            if (crtc->rotation & (RR_Rotate_90 | RR_Rotate_270))
                std::swap(w, h);
            if (w == pDrawable->width && h == pDrawable->height)
                fits = true;
        }
        if (crtc->scanout_pixmap == pPixmap) {
            if (!enable) {
                crtc->scanout_pixmap = nullptr;
                changed = true;
            } else if (fits) {
                return TRUE;
            } else {
                crtc->scanout_pixmap = nullptr;
                changed = true;
                ret = FALSE;
            }
        } else {
            if (!fits)
                return FALSE;
            if (enable) {
                crtc->scanout_pixmap = pPixmap;
                pScrPriv->rrCrtcSetScanoutPixmap(crtc, pPixmap);
                changed = true;
            }
        }
        if (changed && pScrPriv->rrCrtcSet) {
            pScrPriv->rrCrtcSetScanoutPixmap(crtc, crtc->scanout_pixmap);
            pScrPriv->rrCrtcSet(pScreen, crtc, crtc->mode, crtc->x, crtc->y, crtc->rotation,
                                crtc->numOutputs, crtc->outputs);
        }
    }
    return ret;
}
