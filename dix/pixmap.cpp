// Pixmap allocation: one block per pixmap holding the record, the screen's
// pixmap privates and the pixels; each screen's spare scratch header through
// which the server describes memory it already holds; sharing a pixmap's
// storage with another screen; the pixmap requests and the delete function
// of the pixmap resource.
#include <cstdlib>
#include <limits>

#include <X11/Xproto.h>

#include "dixaccess.h"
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

    auto *pPixmap = static_cast<PixmapPtr>(malloc(total));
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
