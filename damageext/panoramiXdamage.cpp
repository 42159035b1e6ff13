// DAMAGE under XINERAMA: a damage object on a logical window also has one
// raw tracker on every screen's copy of the window, so drawing that only
// some screen shows reaches the client's object. The object itself sits on
// screen 0's copy; a screen's tracker passes on only what no lower screen's
// copy shows, since the fan-out draws the same thing on every screen and
// the lower screens have reported that part already.
#include <cstdlib>

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/damageproto.h>

#include "damageextint.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "miext/damage/damagestr.h"
#include "panoramiX.h"
#include "windowstr.h"

RESTYPE XRT_DAMAGE = 0;

namespace {

// The value of an XRT_DAMAGE resource, stored under the damage object's id.
struct PanoramiXDamageRes {
    DamageExtRec *ext;             // the client's object (freed with its own resource)
    DamagePtr damage[MAXSCREENS];  // per screen's copy of the window; null once gone
    bool root;                     // the drawable is the logical root
};

int (*PanoramiXSaveDamageCreate)(ClientPtr) = nullptr;

// What screen i's copy of the window shows, in the coordinates of the
// object's drawable (window-relative; desktop coordinates for the root).
void ShownBy(const PanoramiXDamageRes *res, int i, RegionPtr out)
{
    if (res->root) {
        ScreenPtr s = screenInfo.screens[i];
        BoxRec box = {s->x, s->y, (short)(s->x + s->width), (short)(s->y + s->height)};
        RegionReset(out, &box);
        return;
    }
    DamagePtr d = res->damage[i];
    if (!d || !d->pDrawable) {
        RegionEmpty(out);
        return;
    }
    auto *pWin = reinterpret_cast<WindowPtr>(d->pDrawable);
    RegionCopy(out, &pWin->borderClip);
    RegionTranslate(out, -pWin->drawable.x, -pWin->drawable.y);
}

void PanoramiXDamageReport(DamagePtr pDamage, RegionPtr pRegion, void *closure)
{
    auto *res = static_cast<PanoramiXDamageRes *>(closure);
    const int j = pDamage->pScreen->myNum;
    DamageExtRec *ext = res->ext;
    // Screen 0's drawing reaches the object's own tracker on that screen.
    if (j > 0 && RegionNotEmpty(pRegion) && ext && ext->pDamage) {
        RegionRec r, shown;
        RegionNull(&r);
        RegionNull(&shown);
        RegionCopy(&r, pRegion);
        if (res->root)
            RegionTranslate(&r, screenInfo.screens[j]->x, screenInfo.screens[j]->y);
        for (int i = 0; i < j && RegionNotEmpty(&r); i++) {
            ShownBy(res, i, &shown);
            RegionSubtract(&r, &r, &shown);
        }
        if (RegionNotEmpty(&r))
            DamageReportDamage(ext->pDamage, &r);
        RegionUninit(&shown);
        RegionUninit(&r);
    }
    DamageEmpty(pDamage);
}

// The layer destroys a screen's tracker (that copy of the window went).
void PanoramiXDamageExtDestroy(DamagePtr pDamage, void *closure)
{
    auto *res = static_cast<PanoramiXDamageRes *>(closure);
    res->damage[pDamage->pScreen->myNum] = nullptr;
}

int PanoramiXDamageDelete(void *value, XID)
{
    auto *res = static_cast<PanoramiXDamageRes *>(value);
    if (res->ext)
        res->ext->link = nullptr;
    res->ext = nullptr;
    for (int i = PanoramiXNumScreens - 1; i >= 0; i--)
        if (DamagePtr d = res->damage[i])
            DamageDestroy(d);  // clears the slot
    free(res);
    return Success;
}

int PanoramiXDamageCreate(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xDamageCreateReq>(client);
    if (!stuff)
        return BadLength;
    if (!LegalNewID(stuff->damage, client)) {
        client->errorValue = stuff->damage;
        return BadIDChoice;
    }
    PanoramiXRes *draw;
    int rc = dixLookupResourceByClass(reinterpret_cast<void **>(&draw), stuff->drawable,
                                      XRC_DRAWABLE, client, ACCESS_READ | ACCESS_GET_ATTR);
    if (rc != Success) {
        // The class has no error of its own: an unknown id is a bad drawable.
        client->errorValue = stuff->drawable;
        return rc == BadValue ? BadDrawable : rc;
    }

    auto *res = static_cast<PanoramiXDamageRes *>(calloc(1, sizeof(PanoramiXDamageRes)));
    if (!res)
        return BadAlloc;
    res->root = draw->type == XRT_WINDOW && draw->u.win.root;
    if (!AddResource(stuff->damage, XRT_DAMAGE, res))
        return BadAlloc;

    rc = DamageExtCreate(client, stuff->damage, stuff->drawable, stuff->level, &res->ext);
    if (rc == Success)
        res->ext->link = &res->ext;
    if (rc == Success && draw->type == XRT_WINDOW) {
        for (int i = 0; i < PanoramiXNumScreens && rc == Success; i++) {
            DamagePtr pDamage =
                DamageCreate(PanoramiXDamageReport, PanoramiXDamageExtDestroy,
                             DamageReportRawRegion, FALSE, screenInfo.screens[i], res);
            if (!pDamage) {
                rc = BadAlloc;
                break;
            }
            res->damage[i] = pDamage;
            DrawablePtr pDrawable;
            rc = dixLookupDrawable(&pDrawable, draw->info[i].id, client, M_WINDOW,
                                   ACCESS_READ | ACCESS_GET_ATTR);
            if (rc != Success)
                break;
            DamageSetReportAfterOp(pDamage, TRUE);
            DamageRegister(pDrawable, pDamage);
            // Screen 0's copy was reported by the object itself.
            RegionPtr pClip = &reinterpret_cast<WindowPtr>(pDrawable)->borderClip;
            if (i > 0 && RegionNotEmpty(pClip)) {
                RegionTranslate(pClip, -pDrawable->x, -pDrawable->y);
                DamageReportDamage(pDamage, pClip);
                RegionTranslate(pClip, pDrawable->x, pDrawable->y);
            }
        }
    }
    if (rc != Success)
        FreeResource(stuff->damage, RT_NONE);
    return rc;
}

}  // namespace

bool PanoramiXDamageSubtract(DamageExtRec *ext, RegionPtr pRepair)
{
    RegionPtr pDamageRegion = DamageRegion(ext->pDamage);
    RegionSubtract(pDamageRegion, pDamageRegion, pRepair);
    DrawablePtr pDrawable = ext->pDrawable;
    if (pDrawable->type != DRAWABLE_WINDOW)
        return RegionNotEmpty(pDamageRegion);

    // The window's visible area on every screen, in desktop coordinates;
    // a copy that cannot be found leaves the remainder unclipped.
    RegionRec visible;
    RegionNull(&visible);
    bool complete = true;
    auto *pWin = reinterpret_cast<WindowPtr>(pDrawable);
    if (!pWin->parent) {
        RegionCopy(&visible, &PanoramiXScreenRegion);
    } else {
        PanoramiXRes *win = nullptr;
        complete = dixLookupResourceByType(reinterpret_cast<void **>(&win), ext->drawable,
                                           XRT_WINDOW, serverClient, ACCESS_READ) == Success;
        for (int i = 0; complete && i < PanoramiXNumScreens; i++) {
            WindowPtr pCopy;
            complete =
                dixLookupWindow(&pCopy, win->info[i].id, serverClient, ACCESS_READ) == Success;
            if (!complete)
                break;
            RegionRec one;
            RegionNull(&one);
            RegionCopy(&one, &pCopy->borderClip);
            RegionTranslate(&one, screenInfo.screens[i]->x, screenInfo.screens[i]->y);
            RegionUnion(&visible, &visible, &one);
            RegionUninit(&one);
        }
    }
    if (complete) {
        const int dx = pDrawable->x + pDrawable->pScreen->x;
        const int dy = pDrawable->y + pDrawable->pScreen->y;
        RegionTranslate(&visible, -dx, -dy);
        RegionIntersect(pDamageRegion, pDamageRegion, &visible);
    }
    RegionUninit(&visible);
    return RegionNotEmpty(pDamageRegion);
}

void PanoramiXDamageInit(void)
{
    XRT_DAMAGE = CreateNewResourceType(PanoramiXDamageDelete, "XineramaDamage");
    if (!XRT_DAMAGE)
        FatalError("Couldn't Xineramify Damage extension\n");
    PanoramiXSaveDamageCreate = ProcDamageVector[X_DamageCreate];
    ProcDamageVector[X_DamageCreate] = PanoramiXDamageCreate;
}

void PanoramiXDamageReset(void)
{
    if (PanoramiXSaveDamageCreate)
        ProcDamageVector[X_DamageCreate] = PanoramiXSaveDamageCreate;
    PanoramiXSaveDamageCreate = nullptr;
}
