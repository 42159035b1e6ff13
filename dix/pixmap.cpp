// Pixmap allocation: one cleared block per pixmap holding the record, the
// screen's pixmap privates and the pixels; each screen's spare scratch header through
// which the server describes memory it already holds; sharing a pixmap's
// storage with another screen; the pixmap requests and the delete function
// of the pixmap resource.
#include <cstdlib>
#include <limits>

#include <X11/Xproto.h>

#include "dixaccess.h"
#include "gc.h"
#include "gcstruct.h"
#include "miext/damage/damage.h"
#include "regionstr.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "os.h"
#include "pixmapstr.h"
#include "privates.h"
#include "resource.h"
#include "scrnintstr.h"
#include "xace.h"

unsigned long globalSerialNumber = 0;

Bool CreateScratchPixmapsForScreen(ScreenPtr pScreen)
{
    unsigned size =
        sizeof(PixmapRec) + (unsigned)dixScreenSpecificPrivatesSize(pScreen, PRIVATE_PIXMAP);
    pScreen->totalPixmapSize = (size + 3) & ~3u;
    pScreen->pScratchPixmap = nullptr;
    return TRUE;
}

void FreeScratchPixmapsForScreen(ScreenPtr pScreen)
{
    PixmapPtr spare = pScreen->pScratchPixmap;
    pScreen->pScratchPixmap = nullptr;
    if (spare)
        pScreen->DestroyPixmap(spare);
}

PixmapPtr AllocatePixmap(ScreenPtr pScreen, size_t pixDataSize)
{
    BUG_RETURN_VAL(pScreen->totalPixmapSize == 0, nullptr);
    size_t total = (size_t)pScreen->totalPixmapSize;
    if (pixDataSize > std::numeric_limits<size_t>::max() - total)
        return nullptr;
    total += pixDataSize;

    // Cleared: the protocol leaves new contents undefined, and no client may
    // see what another left in the memory. calloc clears only memory it
    // reuses; a large block comes as fresh zero pages from the kernel, so a
    // big pixmap costs neither time nor resident memory until drawn.
    auto *pPixmap = static_cast<PixmapPtr>(calloc(1, total));
    if (!pPixmap)
        return nullptr;
    // The privates follow the record; the record itself is the caller's.
    dixInitScreenPrivates(pScreen, pPixmap, pPixmap + 1, PRIVATE_PIXMAP);
    return pPixmap;
}

void FreePixmap(PixmapPtr pPixmap)
{
    dixFiniPrivates(pPixmap, PRIVATE_PIXMAP);
    free(pPixmap);
}

PixmapPtr GetScratchPixmapHeader(ScreenPtr pScreen, int width, int height, int depth,
                                 int bitsPerPixel, int devKind, void *pPixData)
{
    PixmapPtr pPixmap = pScreen->pScratchPixmap;
    if (pPixmap)
        pScreen->pScratchPixmap = nullptr;
    else
        pPixmap = pScreen->CreatePixmap(pScreen, 0, 0, depth, 0);
    if (!pPixmap)
        return nullptr;
    if (pScreen->ModifyPixmapHeader(pPixmap, width, height, depth, bitsPerPixel, devKind, pPixData))
        return pPixmap;
    pScreen->DestroyPixmap(pPixmap);
    return nullptr;
}

void FreeScratchPixmapHeader(PixmapPtr pPixmap)
{
    if (!pPixmap)
        return;
    ScreenPtr pScreen = pPixmap->drawable.pScreen;
    pPixmap->devPrivate.ptr = nullptr;
    if (pScreen->pScratchPixmap)
        pScreen->DestroyPixmap(pPixmap);
    else
        pScreen->pScratchPixmap = pPixmap;
}

PixmapPtr PixmapShareToSlave(PixmapPtr pixmap, ScreenPtr slave)
{
    ScreenPtr pScreen = pixmap->drawable.pScreen;
    void *handle = nullptr;
    if (!pScreen->SharePixmapBacking || !slave->SetSharedPixmapBacking)
        return nullptr;
    if (!pScreen->SharePixmapBacking(pixmap, slave, &handle))
        return nullptr;

    PixmapPtr spix =
        slave->CreatePixmap(slave, 0, 0, pixmap->drawable.depth, CREATE_PIXMAP_USAGE_SHARED);
    if (!spix)
        return nullptr;
    slave->ModifyPixmapHeader(spix, pixmap->drawable.width, pixmap->drawable.height,
                              pixmap->drawable.depth, 0, pixmap->devKind, nullptr);
    pixmap->refcnt++;
    spix->master_pixmap = pixmap;
    if (!slave->SetSharedPixmapBacking(spix, handle)) {
        slave->DestroyPixmap(spix);
        return nullptr;
    }
    return spix;
}

Bool PixmapStartDirtyTracking(PixmapPtr src, PixmapPtr slave_dst, int x, int y)
{
    ScreenPtr pScreen = src->drawable.pScreen;
    auto *entry = static_cast<PixmapDirtyUpdatePtr>(calloc(1, sizeof(PixmapDirtyUpdateRec)));
    if (!entry)
        return FALSE;
    entry->src = src;
    entry->slave_dst = slave_dst;
    entry->x = x;
    entry->y = y;
    entry->damage = DamageCreate(nullptr, nullptr, DamageReportNone, TRUE, pScreen, pScreen);
    if (!entry->damage) {
        free(entry);
        return FALSE;
    }
    DamageRegister(&src->drawable, entry->damage);
    corvid_list_add(&entry->ent, &pScreen->pixmap_dirty_list);
    return TRUE;
}

Bool PixmapStopDirtyTracking(PixmapPtr src, PixmapPtr slave_dst)
{
    struct corvid_list *head = &src->drawable.pScreen->pixmap_dirty_list;
    for (struct corvid_list *l = head->next, *next; l != head; l = next) {
        next = l->next;
        PixmapDirtyUpdatePtr entry = corvid_container_of(l, PixmapDirtyUpdateRec, ent);
        if (entry->src == src && entry->slave_dst == slave_dst) {
            corvid_list_del(&entry->ent);
            DamageDestroy(entry->damage);
            free(entry);
        }
    }
    return TRUE;
}

// Copies what changed in the tracked source, within region (in the
// destination's coordinates), to the destination. The accumulated damage is
// left for the caller to empty.
Bool PixmapSyncDirtyHelper(PixmapDirtyUpdatePtr dirty, RegionPtr region)
{
    ScreenPtr pScreen = dirty->src->drawable.pScreen;
    // The software cursor's source validation must not run for these reads.
    SourceValidateProcPtr sourceValidate = pScreen->SourceValidate;
    pScreen->SourceValidate = nullptr;

    RegionRec changed;
    RegionNull(&changed);
    RegionTranslate(region, dirty->x, dirty->y);
    RegionIntersect(&changed, region, DamageRegion(dirty->damage));
    RegionTranslate(region, -dirty->x, -dirty->y);
    if (RegionNil(&changed)) {
        RegionUninit(&changed);
        pScreen->SourceValidate = sourceValidate;
        return FALSE;
    }

    PixmapPtr dst =
        dirty->slave_dst->master_pixmap ? dirty->slave_dst->master_pixmap : dirty->slave_dst;
    RegionTranslate(&changed, -dirty->x, -dirty->y);
    GCPtr pGC = GetScratchGC(dirty->src->drawable.depth, pScreen);
    if (!pGC) {
        RegionUninit(&changed);
        pScreen->SourceValidate = sourceValidate;
        return FALSE;
    }
    ValidateGC(&dst->drawable, pGC);
    BoxPtr b = RegionRects(&changed);
    for (int i = 0, n = RegionNumRects(&changed); i < n; i++, b++)
        pGC->ops->CopyArea(&dirty->src->drawable, &dst->drawable, pGC, b->x1 + dirty->x,
                           b->y1 + dirty->y, b->x2 - b->x1, b->y2 - b->y1, b->x1, b->y1);
    FreeScratchGC(pGC);
    RegionUninit(&changed);
    pScreen->SourceValidate = sourceValidate;
    return TRUE;
}

int dixDestroyPixmap(void *value, XID)
{
    auto pPixmap = static_cast<PixmapPtr>(value);
    return pPixmap->drawable.pScreen->DestroyPixmap(pPixmap);
}

int ProcCreatePixmap(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xCreatePixmapReq>(client);
    if (!stuff)
        return BadLength;
    client->errorValue = stuff->pid;
    if (!LegalNewID(stuff->pid, client))
        return BadIDChoice;

    DrawablePtr pDraw;
    int rc = dixLookupDrawable(&pDraw, stuff->drawable, client, M_ANY, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    if (!stuff->width || !stuff->height) {
        client->errorValue = 0;
        return BadValue;
    }
    if (stuff->width > 32767 || stuff->height > 32767)
        return BadAlloc;
    ScreenPtr pScreen = pDraw->pScreen;
    if (stuff->depth != 1) {
        bool allowed = false;
        for (int i = 0; i < pScreen->numDepths && !allowed; i++)
            allowed = pScreen->allowedDepths[i].depth == stuff->depth;
        if (!allowed) {
            client->errorValue = stuff->depth;
            return BadValue;
        }
    }

    PixmapPtr pMap = pScreen->CreatePixmap(pScreen, stuff->width, stuff->height, stuff->depth, 0);
    if (!pMap)
        return BadAlloc;
    pMap->drawable.serialNumber = NextSerialNumber();
    pMap->drawable.id = stuff->pid;
    rc = XaceHook(XACE_HOOK_RESOURCE_ACCESS, client, stuff->pid, RESTYPE_PIXMAP, pMap, RESTYPE_NONE,
                  nullptr, ACCESS_CREATE);
    if (rc != Success) {
        pScreen->DestroyPixmap(pMap);
        return rc;
    }
    // On failure the resource code destroys the pixmap itself.
    return AddResource(stuff->pid, RESTYPE_PIXMAP, pMap) ? Success : BadAlloc;
}

int ProcFreePixmap(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;
    void *result;
    int rc = dixLookupResourceByType(&result, stuff->id, RESTYPE_PIXMAP, client, ACCESS_DESTROY);
    if (rc != Success) {
        client->errorValue = stuff->id;
        return rc;
    }
    FreeResource(stuff->id, RESTYPE_NONE);
    return Success;
}
