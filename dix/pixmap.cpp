// Pixmap allocation: one block per pixmap holding the record, the screen's
// pixmap privates and the pixels; each screen's spare scratch header through
// which the server describes memory it already holds; sharing a pixmap's
// storage with another screen; the delete function of the pixmap resource.
#include <cstdlib>
#include <limits>

#include "os.h"
#include "pixmapstr.h"
#include "privates.h"
#include "scrnintstr.h"

unsigned long globalSerialNumber = 0;

Bool CreateScratchPixmapsForScreen(ScreenPtr pScreen)
{
    unsigned size = sizeof(PixmapRec) +
                    (unsigned)dixScreenSpecificPrivatesSize(pScreen, PRIVATE_PIXMAP);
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
    if (pScreen->ModifyPixmapHeader(pPixmap, width, height, depth, bitsPerPixel, devKind,
                                    pPixData))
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

    PixmapPtr spix = slave->CreatePixmap(slave, 0, 0, pixmap->drawable.depth,
                                         CREATE_PIXMAP_USAGE_SHARED);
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
