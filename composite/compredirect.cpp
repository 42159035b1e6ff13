// Composite's redirection records: which clients redirect a window or a
// window's children, automatically or manually, the window's redirection
// state derived from them, and the start and end of redirection.
#include <cstdlib>

#include "compint.h"
#include "damageext/damageext.h"
#include "dixstruct.h"

namespace {

int RedirectDrawFor(CompWindowPtr cw)
{
    return cw->update == CompositeRedirectManual ? RedirectDrawManual : RedirectDrawAutomatic;
}

// The client whose id space id lies in (the server client for server ids).
ClientPtr OwnerOf(XID id) { return clients[COMP_CLIENT_ID(id)]; }

}  // namespace

Bool compMarkWindows(WindowPtr pWin, WindowPtr *ppLayerWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    WindowPtr pLayerWin = pWin;
    if (!pWin->viewable)
        return FALSE;
    pScreen->MarkOverlappedWindows(pWin, pWin, &pLayerWin);
    pScreen->MarkWindow(pLayerWin->parent);
    *ppLayerWin = pLayerWin;
    return TRUE;
}

void compHandleMarkedWindows(WindowPtr pWin, WindowPtr pLayerWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    pScreen->ValidateTree(pLayerWin->parent, pLayerWin, VTOther);
    pScreen->HandleExposures(pLayerWin->parent);
    if (pScreen->PostValidateTree)
        pScreen->PostValidateTree(pLayerWin->parent, pLayerWin, VTOther);
}

int compRedirectWindow(ClientPtr pClient, WindowPtr pWin, int update)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    if (compIsOverlayWindow(pWin))
        return Success;
    if (!pWin->parent)
        return BadMatch;

    CompWindowPtr cw = GetCompWindow(pWin);
    if (update == CompositeRedirectManual && cw)
        for (CompClientWindowPtr ccw = cw->clients; ccw; ccw = ccw->next)
            if (ccw->update == CompositeRedirectManual)
                return BadAccess;

    auto *ccw = static_cast<CompClientWindowPtr>(malloc(sizeof(CompClientWindowRec)));
    if (!ccw)
        return BadAlloc;
    ccw->id = FakeClientID(pClient->index);
    ccw->update = update;

    WindowPtr pLayerWin = nullptr;
    Bool anyMarked = FALSE;
    if (!cw) {
        cw = static_cast<CompWindowPtr>(malloc(sizeof(CompWindowRec)));
        if (!cw) {
            free(ccw);
            return BadAlloc;
        }
        cw->damage = DamageCreate(compReportDamage, compDestroyDamage, DamageReportNonEmpty, FALSE,
                                  pScreen, pWin);
        if (!cw->damage) {
            free(ccw);
            free(cw);
            return BadAlloc;
        }
        anyMarked = compMarkWindows(pWin, &pLayerWin);
        RegionNull(&cw->borderClip);
        cw->update = CompositeRedirectAutomatic;
        cw->clients = nullptr;
        cw->oldx = COMP_ORIGIN_INVALID;
        cw->oldy = COMP_ORIGIN_INVALID;
        cw->damageRegistered = FALSE;
        cw->damaged = FALSE;
        cw->pOldPixmap = nullptr;
        cw->borderClipX = 0;
        cw->borderClipY = 0;
        dixSetPrivate(&pWin->devPrivates, &CompWindowPrivateKeyRec, cw);
    }
    ccw->next = cw->clients;
    cw->clients = ccw;
    // On failure the delete function has unlinked the record already.
    if (!AddResource(ccw->id, CompositeClientWindowType, pWin))
        return BadAlloc;

    if (update == CompositeRedirectManual) {
        if (!anyMarked)
            anyMarked = compMarkWindows(pWin, &pLayerWin);
        if (cw->damageRegistered) {
            DamageUnregister(cw->damage);
            cw->damageRegistered = FALSE;
        }
        cw->update = CompositeRedirectManual;
    } else if (cw->update == CompositeRedirectAutomatic && !cw->damageRegistered) {
        if (!anyMarked)
            anyMarked = compMarkWindows(pWin, &pLayerWin);
    }

    if (!compCheckRedirect(pWin)) {
        // The marked windows are validated before the record goes: its
        // delete function handles marks of its own only for the last record.
        if (anyMarked)
            compHandleMarkedWindows(pWin, pLayerWin);
        FreeResource(ccw->id, RT_NONE);
        return BadAlloc;
    }
    if (anyMarked)
        compHandleMarkedWindows(pWin, pLayerWin);
    return Success;
}

void compFreeClientWindow(WindowPtr pWin, XID id)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    CompWindowPtr cw = GetCompWindow(pWin);
    if (!cw)
        return;
    for (CompClientWindowPtr *prev = &cw->clients; *prev; prev = &(*prev)->next) {
        CompClientWindowPtr ccw = *prev;
        if (ccw->id == id) {
            *prev = ccw->next;
            if (ccw->update == CompositeRedirectManual)
                cw->update = CompositeRedirectAutomatic;
            free(ccw);
            break;
        }
    }

    WindowPtr pLayerWin = nullptr;
    Bool anyMarked = FALSE;
    PixmapPtr pPixmap = nullptr;
    if (!cw->clients) {
        anyMarked = compMarkWindows(pWin, &pLayerWin);
        if (pWin->redirectDraw != RedirectDrawNone) {
            pPixmap = pScreen->GetWindowPixmap(pWin);
            compSetParentPixmap(pWin);
        }
        if (cw->damage)
            DamageDestroy(cw->damage);
        RegionUninit(&cw->borderClip);
        dixSetPrivate(&pWin->devPrivates, &CompWindowPrivateKeyRec, nullptr);
        free(cw);
    } else if (cw->update == CompositeRedirectAutomatic && !cw->damageRegistered &&
               pWin->redirectDraw != RedirectDrawNone && cw->damage) {
        // The last manual client has gone: paint everything back.
        anyMarked = compMarkWindows(pWin, &pLayerWin);
        DamageRegister(&pWin->drawable, cw->damage);
        cw->damageRegistered = TRUE;
        pWin->redirectDraw = RedirectDrawAutomatic;
        DamageDamageRegion(&pWin->drawable, &pWin->borderSize);
    }

    if (anyMarked)
        compHandleMarkedWindows(pWin, pLayerWin);
    if (pPixmap) {
        compRestoreWindow(pWin, pPixmap);
        pScreen->DestroyPixmap(pPixmap);
    }
}

int FreeCompositeClientWindow(void *value, XID ccwid)
{
    compFreeClientWindow(static_cast<WindowPtr>(value), ccwid);
    return Success;
}

int compUnredirectWindow(ClientPtr pClient, WindowPtr pWin, int update)
{
    CompWindowPtr cw = GetCompWindow(pWin);
    if (!cw)
        return BadValue;
    for (CompClientWindowPtr ccw = cw->clients; ccw; ccw = ccw->next)
        if (ccw->update == update && COMP_CLIENT_ID(ccw->id) == pClient->index) {
            FreeResource(ccw->id, RT_NONE);
            return Success;
        }
    return BadValue;
}

int compRedirectSubwindows(ClientPtr pClient, WindowPtr pWin, int update)
{
    CompSubwindowsPtr csw = GetCompSubwindows(pWin);
    if (update == CompositeRedirectManual && csw && csw->update == CompositeRedirectManual)
        return BadAccess;

    auto *ccw = static_cast<CompClientWindowPtr>(malloc(sizeof(CompClientWindowRec)));
    if (!ccw)
        return BadAlloc;
    ccw->id = FakeClientID(pClient->index);
    ccw->update = update;
    if (!csw) {
        csw = static_cast<CompSubwindowsPtr>(malloc(sizeof(CompSubwindowsRec)));
        if (!csw) {
            free(ccw);
            return BadAlloc;
        }
        csw->update = CompositeRedirectAutomatic;
        csw->clients = nullptr;
        dixSetPrivate(&pWin->devPrivates, &CompSubwindowsPrivateKeyRec, csw);
    }

    for (WindowPtr pChild = pWin->lastChild; pChild; pChild = pChild->prevSib) {
        const int ret = compRedirectWindow(pClient, pChild, update);
        if (ret != Success) {
            for (pChild = pChild->nextSib; pChild; pChild = pChild->nextSib)
                compUnredirectWindow(pClient, pChild, update);
            if (!csw->clients) {
                free(csw);
                dixSetPrivate(&pWin->devPrivates, &CompSubwindowsPrivateKeyRec, nullptr);
            }
            free(ccw);
            return ret;
        }
    }

    ccw->next = csw->clients;
    csw->clients = ccw;
    if (!AddResource(ccw->id, CompositeClientSubwindowsType, pWin))
        return BadAlloc;
    if (update == CompositeRedirectManual) {
        csw->update = CompositeRedirectManual;
        DamageExtSetCritical(pClient, TRUE);
        pWin->inhibitBGPaint = TRUE;
    }
    return Success;
}

void compFreeClientSubwindows(WindowPtr pWin, XID id)
{
    CompSubwindowsPtr csw = GetCompSubwindows(pWin);
    if (!csw)
        return;
    CompClientWindowPtr ccw = nullptr;
    for (CompClientWindowPtr *prev = &csw->clients; *prev; prev = &(*prev)->next)
        if ((*prev)->id == id) {
            ccw = *prev;
            *prev = ccw->next;
            break;
        }
    if (!ccw)
        return;

    ClientPtr owner = OwnerOf(ccw->id);
    if (ccw->update == CompositeRedirectManual) {
        if (owner)
            DamageExtSetCritical(owner, FALSE);
        csw->update = CompositeRedirectAutomatic;
        pWin->inhibitBGPaint = FALSE;
        if (pWin->mapped)
            pWin->drawable.pScreen->ClearToBackground(pWin, 0, 0, 0, 0, TRUE);
    }
    if (owner)
        for (WindowPtr pChild = pWin->lastChild; pChild; pChild = pChild->prevSib)
            compUnredirectWindow(owner, pChild, ccw->update);
    free(ccw);

    if (!csw->clients) {
        dixSetPrivate(&pWin->devPrivates, &CompSubwindowsPrivateKeyRec, nullptr);
        free(csw);
    }
}

int FreeCompositeClientSubwindows(void *value, XID ccwid)
{
    compFreeClientSubwindows(static_cast<WindowPtr>(value), ccwid);
    return Success;
}

int compUnredirectSubwindows(ClientPtr pClient, WindowPtr pWin, int update)
{
    CompSubwindowsPtr csw = GetCompSubwindows(pWin);
    if (!csw)
        return BadValue;
    for (CompClientWindowPtr ccw = csw->clients; ccw; ccw = ccw->next)
        if (ccw->update == update && COMP_CLIENT_ID(ccw->id) == pClient->index) {
            FreeResource(ccw->id, RT_NONE);
            return Success;
        }
    return BadValue;
}

int compRedirectOneSubwindow(WindowPtr pParent, WindowPtr pWin)
{
    CompSubwindowsPtr csw = GetCompSubwindows(pParent);
    if (!csw)
        return Success;
    for (CompClientWindowPtr ccw = csw->clients; ccw; ccw = ccw->next) {
        ClientPtr owner = OwnerOf(ccw->id);
        if (!owner)
            continue;
        if (int ret = compRedirectWindow(owner, pWin, ccw->update))
            return ret;
    }
    return Success;
}

int compUnredirectOneSubwindow(WindowPtr pParent, WindowPtr pWin)
{
    CompSubwindowsPtr csw = GetCompSubwindows(pParent);
    if (!csw)
        return Success;
    for (CompClientWindowPtr ccw = csw->clients; ccw; ccw = ccw->next) {
        ClientPtr owner = OwnerOf(ccw->id);
        if (!owner)
            continue;
        if (int ret = compUnredirectWindow(owner, pWin, ccw->update))
            return ret;
    }
    return Success;
}

Bool compCheckRedirect(WindowPtr pWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    CompWindowPtr cw = GetCompWindow(pWin);
    Bool should = pWin->realized && pWin->drawable.c_class != InputOnly && cw && pWin->parent;
    // The overlay window is always drawn straight to the screen.
    if (compIsOverlayWindow(pWin))
        should = FALSE;

    if (should != (pWin->redirectDraw != RedirectDrawNone)) {
        if (should)
            return compAllocPixmap(pWin);
        PixmapPtr pPixmap = pScreen->GetWindowPixmap(pWin);
        compSetParentPixmap(pWin);
        compRestoreWindow(pWin, pPixmap);
        pScreen->DestroyPixmap(pPixmap);
    } else if (should) {
        pWin->redirectDraw = (unsigned)RedirectDrawFor(cw);
    }
    return TRUE;
}

void GetCompositeClientWindowBytes(void *value, XID, ResourceSizePtr size)
{
    auto *pWin = static_cast<WindowPtr>(value);
    size->resourceSize = 0;
    size->pixmapRefSize = 0;
    size->refCnt = 1;
    if (pWin->redirectDraw == RedirectDrawNone)
        return;
    PixmapPtr pPixmap = pWin->drawable.pScreen->GetWindowPixmap(pWin);
    SizeType pixmapSize = GetResourceTypeSizeFunc(RT_PIXMAP);
    if (!pPixmap || !pixmapSize)
        return;
    ResourceSizeRec pixmap = {0, 0, 0};
    pixmapSize(pPixmap, pPixmap->drawable.id, &pixmap);
    size->pixmapRefSize += pixmap.pixmapRefSize;
}
