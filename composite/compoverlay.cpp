// The overlay window: one per screen, a child of the root above every other
// window, made by the first hold on it and destroyed with the last; and the
// stacking head that keeps new top-level windows below it.
#include <cstdlib>

#include "compint.h"
#include "dixaccess.h"
#include "dixstruct.h"
#include "opaque.h"
#include "panoramiX.h"

Bool compIsOverlayWindow(WindowPtr pWin)
{
    CompScreenPtr cs = GetCompScreen(pWin->drawable.pScreen);
    return cs && pWin->parent && pWin->drawable.id == cs->overlayWid;
}

WindowPtr compOverlayWindow(ScreenPtr pScreen)
{
    CompScreenPtr cs = GetCompScreen(pScreen);
    if (!cs || !cs->pOverlayWin)
        return nullptr;
    // Gone through the core DestroyWindow request: forget it; the next
    // GetOverlayWindow makes a fresh one with the same id.
    void *value = nullptr;
    if (dixLookupResourceByType(&value, cs->overlayWid, RT_WINDOW, serverClient, ACCESS_GET_ATTR) !=
            Success ||
        value != cs->pOverlayWin)
        cs->pOverlayWin = nullptr;
    return cs->pOverlayWin;
}

CompOverlayClientPtr compFindOverlayClient(ScreenPtr pScreen, ClientPtr pClient)
{
    CompScreenPtr cs = GetCompScreen(pScreen);
    for (CompOverlayClientPtr pOcc = cs->pOverlayClients; pOcc; pOcc = pOcc->pNext)
        if (pOcc->pClient == pClient)
            return pOcc;
    return nullptr;
}

CompOverlayClientPtr compCreateOverlayClient(ScreenPtr pScreen, ClientPtr pClient)
{
    CompScreenPtr cs = GetCompScreen(pScreen);
    auto *pOcc = static_cast<CompOverlayClientPtr>(malloc(sizeof(CompOverlayClientRec)));
    if (!pOcc)
        return nullptr;
    pOcc->pClient = pClient;
    pOcc->pScreen = pScreen;
    pOcc->resource = FakeClientID(pClient->index);
    pOcc->pNext = cs->pOverlayClients;
    cs->pOverlayClients = pOcc;
    // On failure the delete function has unlinked and freed the record.
    if (!AddResource(pOcc->resource, CompositeClientOverlayType, pOcc))
        return nullptr;
    return pOcc;
}

void compFreeOverlayClient(CompOverlayClientPtr pOcc)
{
    ScreenPtr pScreen = pOcc->pScreen;
    CompScreenPtr cs = GetCompScreen(pScreen);
    for (CompOverlayClientPtr *prev = &cs->pOverlayClients; *prev; prev = &(*prev)->pNext)
        if (*prev == pOcc) {
            *prev = pOcc->pNext;
            free(pOcc);
            break;
        }
    if (!cs->pOverlayClients)
        compDestroyOverlayWindow(pScreen);
}

int FreeCompositeClientOverlay(void *value, XID)
{
    compFreeOverlayClient(static_cast<CompOverlayClientPtr>(value));
    return Success;
}

Bool compCreateOverlayWindow(ScreenPtr pScreen)
{
    CompScreenPtr cs = GetCompScreen(pScreen);
    WindowPtr pRoot = pScreen->root;
    XID attrs[] = {None, xTrue};
    int x = 0, y = 0, w = pScreen->width, h = pScreen->height;
    if (!noPanoramiXExtension) {
        x = -pScreen->x;
        y = -pScreen->y;
        w = PanoramiXPixWidth;
        h = PanoramiXPixHeight;
    }
    int result = Success;
    WindowPtr pWin = CreateWindow(cs->overlayWid, pRoot, x, y, (unsigned)w, (unsigned)h, 0,
                                  InputOutput, CWBackPixmap | CWOverrideRedirect, attrs,
                                  pRoot->drawable.depth, serverClient, pScreen->rootVisual, &result);
    if (!pWin)
        return FALSE;
    // A failed registration destroys the window.
    if (!AddResource(pWin->drawable.id, RT_WINDOW, pWin))
        return FALSE;
    cs->pOverlayWin = pWin;
    MapWindow(pWin, serverClient);
    return TRUE;
}

void compDestroyOverlayWindow(ScreenPtr pScreen)
{
    CompScreenPtr cs = GetCompScreen(pScreen);
    const bool alive = compOverlayWindow(pScreen) != nullptr;
    cs->pOverlayWin = nullptr;
    if (alive)
        FreeResource(cs->overlayWid, RT_NONE);
}

WindowPtr CompositeRealChildHead(WindowPtr pWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    WindowPtr fallback = nullptr, candidate = pWin->firstChild;
    if (!pWin->parent && screenIsSaved == SAVER_ON && pScreen->screensaver.pWindow) {
        fallback = pWin->firstChild;
        candidate = fallback ? fallback->nextSib : nullptr;
    }
    if (!candidate)
        return nullptr;
    if (candidate == compOverlayWindow(pScreen))
        return candidate;
    return fallback;
}
