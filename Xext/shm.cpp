// MIT-SHM: images exchanged through shared memory instead of the
// connection. Clients attach System V segments or pass file descriptors (or
// have the server make one), then put images from them, get images into
// them, or make pixmaps whose pixels live in them. Every offset and size a
// request names is checked against the mapped size in 64-bit arithmetic.
// Under XINERAMA the image and pixmap requests run across every screen.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <span>

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/shmproto.h>

#include "byteorder.h"
#include "dix.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "extension.h"
#include "extinit.h"
#include "extnsionst.h"
#include "gc.h"
#include "gcstruct.h"
#include "input.h"
#include "mi/migetimage.h"
#include "opaque.h"
#include "os.h"
#include "panoramiX.h"
#include "pixmapstr.h"
#include "privates.h"
#include "resource.h"
#include "scrnintstr.h"
#include "shmint.h"
#include "swaprep.h"
#include "swapreq.h"
#include "windowstr.h"
#include "xace.h"

RESTYPE ShmSegType = 0;

namespace {

// A screen's MIT-SHM record, kept in the screen's private area (so it goes
// with the screen): the CloseScreen it wrapped, its pixmap functions and the
// DestroyPixmap it wrapped.
struct ShmScrPrivateRec {
    Bool initialized;
    CloseScreenProcPtr CloseScreen;
    ShmFuncsPtr shmFuncs;
    DestroyPixmapProcPtr destroyPixmap;
};

DevPrivateKeyRec shmScrPrivateKeyRec;
DevPrivateKeyRec shmPixmapPrivateKeyRec;

ShmDescPtr Shmsegs = nullptr;
Bool sharedPixmaps = FALSE;
int ShmReqCode = 0;
int ShmCompletionCode = 0;
int BadShmSegCode = 0;

PixmapPtr fbShmCreatePixmap(ScreenPtr pScreen, int width, int height, int depth, char *addr);
ShmFuncs fbFuncs = {fbShmCreatePixmap, nullptr};
ShmFuncs miFuncs = {nullptr, nullptr};

// Ends a request with status (Value by default) and errorValue = value
// unless ok.
inline int RequireValue(ClientPtr client, bool ok, XID value, int status = BadValue)
{
    if (ok)
        return Success;
    client->errorValue = value;
    return status;
}

Bool ShmRegisterPrivates()
{
    return dixRegisterPrivateKey(&shmScrPrivateKeyRec, PRIVATE_SCREEN, sizeof(ShmScrPrivateRec)) &&
           dixRegisterPrivateKey(&shmPixmapPrivateKeyRec, PRIVATE_PIXMAP, 0);
}

ShmScrPrivateRec *ShmScrPriv(ScreenPtr pScreen)
{
    return static_cast<ShmScrPrivateRec *>(
        dixGetPrivateAddr(&pScreen->devPrivates, &shmScrPrivateKeyRec));
}

ShmDescPtr PixmapSegment(PixmapPtr pPixmap)
{
    return static_cast<ShmDescPtr>(
        dixLookupPrivate(&pPixmap->devPrivates, &shmPixmapPrivateKeyRec));
}

Bool ShmCloseScreen(ScreenPtr pScreen)
{
    ShmScrPrivateRec *priv = ShmScrPriv(pScreen);
    pScreen->CloseScreen = priv->CloseScreen;
    *priv = ShmScrPrivateRec{};
    return pScreen->CloseScreen(pScreen);
}

// The screen's record, set up (and CloseScreen wrapped) on first use.
ShmScrPrivateRec *ShmInitScreenPriv(ScreenPtr pScreen)
{
    ShmScrPrivateRec *priv = ShmScrPriv(pScreen);
    if (!priv->initialized) {
        priv->initialized = TRUE;
        priv->CloseScreen = pScreen->CloseScreen;
        pScreen->CloseScreen = ShmCloseScreen;
    }
    return priv;
}

PixmapPtr fbShmCreatePixmap(ScreenPtr pScreen, int width, int height, int depth, char *addr)
{
    PixmapPtr pPixmap = pScreen->CreatePixmap(pScreen, 0, 0, pScreen->rootDepth, 0);
    if (!pPixmap)
        return nullptr;
    if (!pScreen->ModifyPixmapHeader(pPixmap, width, height, depth, BitsPerPixel(depth),
                                     PixmapBytePad(width, depth), addr)) {
        pScreen->DestroyPixmap(pPixmap);
        return nullptr;
    }
    return pPixmap;
}

// Drops one reference; the last one unmaps the segment and frees the record.
int ShmDetachSegment(void *value, XID)
{
    auto *shmdesc = static_cast<ShmDescPtr>(value);
    if (--shmdesc->refcnt)
        return TRUE;
    if (shmdesc->is_fd) {
        if (shmdesc->busfault)
            busfault_unregister(shmdesc->busfault);
        munmap(shmdesc->addr, shmdesc->size);
    } else {
        shmdt(shmdesc->addr);
    }
    for (ShmDescPtr *prev = &Shmsegs; *prev; prev = &(*prev)->next)
        if (*prev == shmdesc) {
            *prev = shmdesc->next;
            break;
        }
    free(shmdesc);
    return TRUE;
}

Bool ShmDestroyPixmap(PixmapPtr pPixmap)
{
    ScreenPtr pScreen = pPixmap->drawable.pScreen;
    ShmScrPrivateRec *priv = ShmScrPriv(pScreen);
    if (pPixmap->refcnt == 1)
        if (ShmDescPtr shmdesc = PixmapSegment(pPixmap))
            ShmDetachSegment(shmdesc, pPixmap->drawable.id);
    pScreen->DestroyPixmap = priv->destroyPixmap;
    Bool ret = pScreen->DestroyPixmap(pPixmap);
    priv->destroyPixmap = pScreen->DestroyPixmap;
    pScreen->DestroyPixmap = ShmDestroyPixmap;
    return ret;
}

// A file mapping lost its pages (the file was truncated): the fault layer
// put zero pages in their place; the client's segment id goes.
void ShmBusfaultNotify(void *context)
{
    auto *shmdesc = static_cast<ShmDescPtr>(context);
    ErrorF("shared memory 0x%x truncated by client\n", (unsigned)shmdesc->resource);
    busfault_unregister(shmdesc->busfault);
    shmdesc->busfault = nullptr;
    // The id may have been detached and reused for something else already:
    // only a ShmSeg that still names this record goes.
    void *value;
    if (dixLookupResourceByType(&value, shmdesc->resource, ShmSegType, serverClient, ACCESS_READ) ==
            Success &&
        value == shmdesc)
        FreeResource(shmdesc->resource, RT_NONE);
}

void ShmResetProc(ExtensionEntry *)
{
    for (int i = 0; i < screenInfo.numScreens; i++)
        ShmRegisterFuncs(screenInfo.screens[i], nullptr);
}

// ---- checks shared by the requests ----------------------------------------------------------

// The segment a request names, its offset checked against the mapping, and
// write permission when the server is to write into it.
int LookupSegment(ClientPtr client, XID shmseg, CARD32 offset, bool needWrite, ShmDescPtr *out)
{
    void *value;
    client->errorValue = shmseg;
    if (int rc = dixLookupResourceByType(&value, shmseg, ShmSegType, client, ACCESS_READ))
        return rc;
    auto *shmdesc = static_cast<ShmDescPtr>(value);
    if (int rc = RequireValue(client, !(offset & 3) && offset <= shmdesc->size, offset))
        return rc;
    if (needWrite && !shmdesc->writable)
        return BadAccess;
    *out = shmdesc;
    return Success;
}

// Whether a client with the given credentials (null: none, as over TCP)
// may read, and unless readonly also write, a segment of these permissions.
bool ShmPermitted(const LocalClientCredRec *lcc, const ipc_perm &perm, bool readonly)
{
    int mode;
    if (lcc && (lcc->fieldsSet & LCC_UID_SET) && lcc->euid == 0)
        return true;
    if (lcc && (lcc->fieldsSet & LCC_UID_SET) &&
        ((uid_t)lcc->euid == perm.uid || (uid_t)lcc->euid == perm.cuid))
        mode = perm.mode >> 6;
    else if (lcc && (lcc->fieldsSet & LCC_GID_SET) &&
             ((gid_t)lcc->egid == perm.gid || (gid_t)lcc->egid == perm.cgid))
        mode = perm.mode >> 3;
    else
        mode = perm.mode;
    int need = readonly ? 04 : 06;
    return (mode & need) == need;
}

// The segment's current permissions allow the client what it asks for.
bool ShmClientPermitted(ClientPtr client, int shmid, bool readonly, shmid_ds *buf)
{
    if (shmctl(shmid, IPC_STAT, buf) < 0)
        return false;
    LocalClientCredRec *lcc = nullptr;
    if (GetLocalClientCreds(client, &lcc) == -1)
        lcc = nullptr;
    bool ok = ShmPermitted(lcc, buf->shm_perm, readonly);
    if (lcc)
        FreeLocalClientCreds(lcc);
    return ok;
}

// Registers a new file mapping with the fault layer, lists it and adds
// its id; the record is gone again when this fails.
int ShmAddFdSegment(ShmDescPtr shmdesc, XID shmseg)
{
    shmdesc->busfault =
        busfault_register_mmap(shmdesc->addr, shmdesc->size, ShmBusfaultNotify, shmdesc);
    if (!shmdesc->busfault) {
        munmap(shmdesc->addr, shmdesc->size);
        free(shmdesc);
        return BadAlloc;
    }
    shmdesc->next = Shmsegs;
    Shmsegs = shmdesc;
    // A failing AddResource has run the delete function already.
    return AddResource(shmseg, ShmSegType, shmdesc) ? Success : BadAlloc;
}

// ---- requests -------------------------------------------------------------------------------

int ProcShmQueryVersion(ClientPtr client)
{
    xShmQueryVersionReply rep{};
    rep.type = X_Reply;
    rep.sharedPixmaps = sharedPixmaps;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.majorVersion = SHM_MAJOR_VERSION;
    rep.minorVersion = SHM_MINOR_VERSION;
    rep.uid = (CARD16)geteuid();
    rep.gid = (CARD16)getegid();
    rep.pixmapFormat = sharedPixmaps ? ZPixmap : 0;
    if (client->swapped) {
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
        rep.majorVersion = ByteSwap16(rep.majorVersion);
        rep.minorVersion = ByteSwap16(rep.minorVersion);
        rep.uid = ByteSwap16(rep.uid);
        rep.gid = ByteSwap16(rep.gid);
    }
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcShmAttach(ClientPtr client)
{
    auto *stuff = static_cast<xShmAttachReq *>(client->requestBuffer);
    if (int rc =
            RequireValue(client, LegalNewID(stuff->shmseg, client), stuff->shmseg, BadIDChoice))
        return rc;
    if (int rc = RequireValue(client, stuff->readOnly <= xTrue, stuff->readOnly))
        return rc;
    const bool readonly = stuff->readOnly;
    const int shmid = (int)stuff->shmid;
    shmid_ds buf;

    // An attachment is shared with the record of the same id and the same
    // writability: a read-only id never lets the server write into the
    // segment because some other attachment may.
    ShmDescPtr shmdesc = nullptr;
    bool readOnlyRecord = false;
    for (ShmDescPtr d = Shmsegs; d && !shmdesc; d = d->next) {
        if (d->is_fd || d->shmid != shmid)
            continue;
        if (!d->writable == readonly)
            shmdesc = d;
        else
            readOnlyRecord |= !d->writable;
    }
    if (!readonly && readOnlyRecord && !shmdesc)
        return BadAccess;
    if (shmdesc) {
        if (!ShmClientPermitted(client, shmid, readonly, &buf))
            return BadAccess;
        shmdesc->refcnt++;
    } else {
        shmdesc = static_cast<ShmDescPtr>(calloc(1, sizeof(ShmDescRec)));
        if (!shmdesc)
            return BadAlloc;
        void *addr = shmat(shmid, nullptr, readonly ? SHM_RDONLY : 0);
        if (addr == (void *)-1) {
            free(shmdesc);
            return BadAccess;
        }
        if (!ShmClientPermitted(client, shmid, readonly, &buf)) {
            shmdt(addr);
            free(shmdesc);
            return BadAccess;
        }
        shmdesc->addr = static_cast<char *>(addr);
        shmdesc->shmid = shmid;
        shmdesc->refcnt = 1;
        shmdesc->writable = !readonly;
        shmdesc->size = buf.shm_segsz;
        shmdesc->next = Shmsegs;
        Shmsegs = shmdesc;
    }
    // A failing AddResource has run the delete function already.
    return AddResource(stuff->shmseg, ShmSegType, shmdesc) ? Success : BadAlloc;
}

int ProcShmDetach(ClientPtr client)
{
    auto *stuff = static_cast<xShmDetachReq *>(client->requestBuffer);
    void *value;
    client->errorValue = stuff->shmseg;
    if (int rc = dixLookupResourceByType(&value, stuff->shmseg, ShmSegType, client, ACCESS_READ))
        return rc;
    FreeResource(stuff->shmseg, RT_NONE);
    return Success;
}

// The bytes of one row of an image of width pixels in format at depth
// (format and depth already checked).
uint64_t RowBytes(int format, int width, int depth)
{
    if (format == ZPixmap)
        return (uint64_t)PixmapBytePad(width, depth);
    uint64_t bitmapRow = (uint64_t)PixmapBytePad(width, 1);
    return format == XYPixmap ? bitmapRow * (uint64_t)depth : bitmapRow;
}

// Draws the part (srcX, srcY, srcWidth, srcHeight) of the image at data
// (totalWidth x totalHeight, rows of `length` bytes) at (dstX, dstY).
void ShmDrawImage(DrawablePtr pDraw, GCPtr pGC, const xShmPutImageReq *stuff, char *data,
                  uint64_t length)
{
    ScreenPtr pScreen = pDraw->pScreen;
    const int depth = stuff->depth, format = stuff->format;
    const bool direct =
        stuff->srcX + stuff->srcWidth == stuff->totalWidth &&
        ((format == ZPixmap && stuff->srcX == 0) ||
         (format != ZPixmap && stuff->srcX < screenInfo.bitmapScanlinePad &&
          (format == XYBitmap || (stuff->srcY == 0 && stuff->srcHeight == stuff->totalHeight))));
    if (direct) {
        // The rows are the whole image's: srcWidth pixels after srcX bits
        // of left pad fill exactly the row that totalWidth pads to.
        pGC->ops->PutImage(pDraw, pGC, depth, stuff->dstX, stuff->dstY, stuff->srcWidth,
                           stuff->srcHeight, stuff->srcX, format,
                           data + (uint64_t)stuff->srcY * length);
        return;
    }
    // Only what lands inside the drawable can show: the work below is
    // bounded by the drawable, however large the image in the segment.
    int srcX = stuff->srcX, srcY = stuff->srcY, dstX = stuff->dstX, dstY = stuff->dstY;
    const int x0 = std::max(dstX, 0), y0 = std::max(dstY, 0);
    const int x1 = std::min(dstX + (int)stuff->srcWidth, (int)pDraw->width);
    const int y1 = std::min(dstY + (int)stuff->srcHeight, (int)pDraw->height);
    if (x0 >= x1 || y0 >= y1)
        return;
    srcX += x0 - dstX;
    srcY += y0 - dstY;
    dstX = x0;
    dstY = y0;
    const int w = x1 - x0, h = y1 - y0;
    if (format == ZPixmap || (format == XYPixmap && depth == 1)) {
        // A header over just that part: rows of the whole image, starting
        // at the 32-bit unit that holds the part's first pixel.
        const int bpp = format == ZPixmap ? BitsPerPixel(depth) : 1;
        const int chunkBits = std::lcm(bpp, 32), chunkPixels = chunkBits / bpp;
        const int lead = srcX % chunkPixels;
        char *first =
            data + (uint64_t)srcY * length + (uint64_t)(srcX / chunkPixels) * (chunkBits / 8);
        PixmapPtr pPixmap =
            GetScratchPixmapHeader(pScreen, lead + w, h, depth, bpp, (int)length, first);
        if (!pPixmap)
            return;
        RegionPtr exposed =
            pGC->ops->CopyArea(&pPixmap->drawable, pDraw, pGC, lead, 0, w, h, dstX, dstY);
        if (exposed)
            RegionDestroy(exposed);
        FreeScratchPixmapHeader(pPixmap);
        return;
    }
    // XYBitmap, and XYPixmap of more planes: through a scratch pixmap of
    // the part.
    GCPtr putGC = GetScratchGC(depth, pScreen);
    if (!putGC)
        return;
    PixmapPtr pPixmap = pScreen->CreatePixmap(pScreen, w, h, depth, CREATE_PIXMAP_USAGE_SCRATCH);
    if (!pPixmap) {
        FreeScratchGC(putGC);
        return;
    }
    ValidateGC(&pPixmap->drawable, putGC);
    putGC->ops->PutImage(&pPixmap->drawable, putGC, depth, -srcX, -srcY, stuff->totalWidth,
                         stuff->totalHeight, 0, format == XYBitmap ? ZPixmap : XYPixmap, data);
    FreeScratchGC(putGC);
    RegionPtr exposed =
        format == XYBitmap
            ? pGC->ops->CopyPlane(&pPixmap->drawable, pDraw, pGC, 0, 0, w, h, dstX, dstY, 1)
            : pGC->ops->CopyArea(&pPixmap->drawable, pDraw, pGC, 0, 0, w, h, dstX, dstY);
    if (exposed)
        RegionDestroy(exposed);
    pScreen->DestroyPixmap(pPixmap);
}

int ProcShmPutImage(ClientPtr client)
{
    auto *stuff = static_cast<xShmPutImageReq *>(client->requestBuffer);
    DrawablePtr pDraw;
    GCPtr pGC;
    if (int rc = dixLookupDrawable(&pDraw, stuff->drawable, client, M_ANY, ACCESS_WRITE))
        return rc;
    client->errorValue = stuff->gc;
    if (int rc = dixLookupGC(&pGC, stuff->gc, client, ACCESS_USE))
        return rc;
    if (pGC->depth != pDraw->depth || pGC->pScreen != pDraw->pScreen)
        return BadMatch;
    if (pGC->serialNumber != pDraw->serialNumber)
        ValidateGC(pDraw, pGC);
    ShmDescPtr shmdesc;
    if (int rc = LookupSegment(client, stuff->shmseg, stuff->offset, false, &shmdesc))
        return rc;
    if (int rc = RequireValue(client, stuff->sendEvent <= xTrue, stuff->sendEvent))
        return rc;
    switch (stuff->format) {
    case XYBitmap:
        if (stuff->depth != 1)
            return BadMatch;
        break;
    case XYPixmap:
    case ZPixmap:
        if (stuff->depth != pDraw->depth)
            return BadMatch;
        break;
    default:
        client->errorValue = stuff->format;
        return BadValue;
    }
    const uint64_t length = RowBytes(stuff->format, stuff->totalWidth, stuff->depth);
    const uint64_t room = shmdesc->size - stuff->offset;
    if (int rc = RequireValue(client, !stuff->totalHeight || length <= room / stuff->totalHeight,
                              stuff->totalWidth))
        return rc;
    if (int rc = RequireValue(client, stuff->srcX <= stuff->totalWidth, stuff->srcX))
        return rc;
    if (int rc = RequireValue(client, stuff->srcY <= stuff->totalHeight, stuff->srcY))
        return rc;
    if (int rc = RequireValue(client, stuff->srcX + stuff->srcWidth <= stuff->totalWidth,
                              stuff->srcWidth))
        return rc;
    if (int rc = RequireValue(client, stuff->srcY + stuff->srcHeight <= stuff->totalHeight,
                              stuff->srcHeight))
        return rc;

    ShmDrawImage(pDraw, pGC, stuff, shmdesc->addr + stuff->offset, length);
    if (stuff->sendEvent)
        ShmSendCompletion(client, stuff->drawable, (CARD8)ShmReqCode, X_ShmPutImage, stuff->shmseg,
                          stuff->offset);
    return Success;
}

// The bytes a GetImage of width x height in format writes, and the bytes
// of one plane for XYPixmap (format already checked).
uint64_t ImageBytes(int format, int width, int height, int depth, unsigned long planeMask,
                    uint64_t *planeBytes)
{
    if (format == ZPixmap) {
        *planeBytes = 0;
        return (uint64_t)PixmapBytePad(width, depth) * (uint64_t)height;
    }
    *planeBytes = (uint64_t)PixmapBytePad(width, 1) * (uint64_t)height;
    Mask top = (Mask)1 << (depth - 1);
    return *planeBytes * (uint64_t)std::popcount(planeMask & (top | (top - 1)));
}

void WriteGetImageReply(ClientPtr client, int depth, VisualID visual, uint64_t length)
{
    xShmGetImageReply rep{};
    rep.type = X_Reply;
    rep.depth = (CARD8)depth;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.visual = visual;
    rep.size = (CARD32)length;
    if (client->swapped) {
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
        rep.length = ByteSwap32(rep.length);
        rep.visual = ByteSwap32(rep.visual);
        rep.size = ByteSwap32(rep.size);
    }
    WriteToClient(client, sizeof(rep), &rep);
}

bool FormatOK(unsigned format) { return format == XYPixmap || format == ZPixmap; }

int ProcShmGetImage(ClientPtr client)
{
    auto *stuff = static_cast<xShmGetImageReq *>(client->requestBuffer);
    if (int rc = RequireValue(client, FormatOK(stuff->format), stuff->format))
        return rc;
    DrawablePtr pDraw;
    if (int rc = dixLookupDrawable(&pDraw, stuff->drawable, client, M_DRAWABLE, ACCESS_READ))
        return rc;
    ShmDescPtr shmdesc;
    if (int rc = LookupSegment(client, stuff->shmseg, stuff->offset, true, &shmdesc))
        return rc;

    const long x = stuff->x, y = stuff->y, w = stuff->width, h = stuff->height;
    VisualID visual = None;
    if (pDraw->type == DRAWABLE_WINDOW) {
        auto *pWin = reinterpret_cast<WindowPtr>(pDraw);
        const long bw = pWin->borderWidth;
        const ScreenPtr s = pDraw->pScreen;
        if (!pWin->realized)
            return BadMatch;
        if (pDraw->x + x < 0 || pDraw->x + x + w > s->width || pDraw->y + y < 0 ||
            pDraw->y + y + h > s->height)
            return BadMatch;
        if (x < -bw || x + w > bw + pDraw->width || y < -bw || y + h > bw + pDraw->height)
            return BadMatch;
        visual = wVisual(pWin);
    } else if (x < 0 || x + w > pDraw->width || y < 0 || y + h > pDraw->height) {
        return BadMatch;
    }

    uint64_t planeBytes;
    const uint64_t length =
        ImageBytes(stuff->format, (int)w, (int)h, pDraw->depth, stuff->planeMask, &planeBytes);
    if ((uint64_t)stuff->offset + length > shmdesc->size)
        return BadAccess;

    char *data = shmdesc->addr + stuff->offset;
    if (length) {
        if (stuff->format == ZPixmap) {
            miGetImageInsidePixmap(pDraw, (int)x, (int)y, (int)w, (int)h, ZPixmap, stuff->planeMask,
                                   data);
        } else {
            for (Mask plane = (Mask)1 << (pDraw->depth - 1); plane; plane >>= 1) {
                if (!(stuff->planeMask & plane))
                    continue;
                miGetImageInsidePixmap(pDraw, (int)x, (int)y, (int)w, (int)h, XYPixmap, plane,
                                       data);
                data += planeBytes;
            }
        }
    }
    WriteGetImageReply(client, pDraw->depth, visual, length);
    return Success;
}

// The checks of ShmCreatePixmap up to the making of the pixmap: the
// drawable's screen, the segment and the image's place in it.
int CheckCreatePixmap(ClientPtr client, const xShmCreatePixmapReq *stuff, ScreenPtr *ppScreen,
                      ShmDescPtr *pShmdesc)
{
    client->errorValue = stuff->pid;
    if (!sharedPixmaps)
        return BadImplementation;
    if (int rc = RequireValue(client, LegalNewID(stuff->pid, client), stuff->pid, BadIDChoice))
        return rc;
    DrawablePtr pDraw;
    if (int rc = dixLookupDrawable(&pDraw, stuff->drawable, client, M_ANY, ACCESS_GET_ATTR))
        return rc;
    if (int rc = LookupSegment(client, stuff->shmseg, stuff->offset, true, pShmdesc))
        return rc;
    if (int rc = RequireValue(client, stuff->width && stuff->height && stuff->depth, 0))
        return rc;
    if (stuff->width > 32767 || stuff->height > 32767)
        return BadAlloc;
    ScreenPtr pScreen = pDraw->pScreen;
    bool allowed = stuff->depth == 1;
    for (int i = 0; i < pScreen->numDepths && !allowed; i++)
        allowed = pScreen->allowedDepths[i].depth == stuff->depth;
    if (int rc = RequireValue(client, allowed, stuff->depth))
        return rc;
    const uint64_t size =
        (uint64_t)PixmapBytePad(stuff->width, stuff->depth) * (uint64_t)stuff->height;
    if ((uint64_t)stuff->offset + size > (*pShmdesc)->size)
        return BadAccess;
    *ppScreen = pScreen;
    return Success;
}

// A pixmap of the request's size and depth over the segment on pScreen,
// through the screen's functions; null when it cannot be made.
PixmapPtr ShmMakePixmap(ScreenPtr pScreen, const xShmCreatePixmapReq *stuff, ShmDescPtr shmdesc)
{
    ShmFuncsPtr funcs = ShmScrPriv(pScreen)->shmFuncs;
    if (!funcs || !funcs->CreatePixmap)
        return nullptr;
    return funcs->CreatePixmap(pScreen, stuff->width, stuff->height, stuff->depth,
                               shmdesc->addr + stuff->offset);
}

// The pixmap holds one reference to the segment and gets its id.
void ShmTakePixmap(PixmapPtr pMap, ShmDescPtr shmdesc, XID id)
{
    dixSetPrivate(&pMap->devPrivates, &shmPixmapPrivateKeyRec, shmdesc);
    shmdesc->refcnt++;
    pMap->drawable.serialNumber = NextSerialNumber();
    pMap->drawable.id = id;
}

int ProcShmCreatePixmap(ClientPtr client)
{
    auto *stuff = static_cast<xShmCreatePixmapReq *>(client->requestBuffer);
    ScreenPtr pScreen;
    ShmDescPtr shmdesc;
    if (int rc = CheckCreatePixmap(client, stuff, &pScreen, &shmdesc))
        return rc;
    PixmapPtr pMap = ShmMakePixmap(pScreen, stuff, shmdesc);
    if (!pMap)
        return BadAlloc;
    int rc = XaceHook(XACE_HOOK_RESOURCE_ACCESS, client, stuff->pid, RESTYPE_PIXMAP, pMap,
                      RESTYPE_NONE, nullptr, ACCESS_CREATE);
    if (rc != Success) {
        pScreen->DestroyPixmap(pMap);
        return rc;
    }
    ShmTakePixmap(pMap, shmdesc, stuff->pid);
    // On failure the resource code destroys the pixmap, which lets go of
    // the segment.
    return AddResource(stuff->pid, RESTYPE_PIXMAP, pMap) ? Success : BadAlloc;
}

// The descriptor count of ShmAttachFd, recorded before anything else so
// that the descriptor is taken (or closed) whatever the request's fate.
void SetReqFds(ClientPtr client, int req_fds)
{
    if (client->req_fds != 0 && req_fds != client->req_fds)
        LogMessage(X_ERROR, "Mismatching number of request fds %d != %d\n", req_fds,
                   client->req_fds);
    client->req_fds = req_fds;
}

int ProcShmAttachFd(ClientPtr client)
{
    auto *stuff = static_cast<xShmAttachFdReq *>(client->requestBuffer);
    if (int rc =
            RequireValue(client, LegalNewID(stuff->shmseg, client), stuff->shmseg, BadIDChoice))
        return rc;
    if (int rc = RequireValue(client, stuff->readOnly <= xTrue, stuff->readOnly))
        return rc;
    int fd = ReadFdFromClient(client);
    if (fd < 0)
        return BadMatch;
    struct stat st;
    if (fstat(fd, &st) < 0 || st.st_size <= 0) {
        close(fd);
        return BadMatch;
    }
    auto *shmdesc = static_cast<ShmDescPtr>(calloc(1, sizeof(ShmDescRec)));
    if (!shmdesc) {
        close(fd);
        return BadAlloc;
    }
    const size_t size = (size_t)st.st_size;
    void *addr = mmap(nullptr, size, stuff->readOnly ? PROT_READ : PROT_READ | PROT_WRITE,
                      MAP_SHARED, fd, 0);
    close(fd);
    if (addr == MAP_FAILED) {
        free(shmdesc);
        return BadAccess;
    }
    shmdesc->addr = static_cast<char *>(addr);
    shmdesc->is_fd = TRUE;
    shmdesc->refcnt = 1;
    shmdesc->size = size;
    shmdesc->writable = !stuff->readOnly;
    shmdesc->resource = stuff->shmseg;
    return ShmAddFdSegment(shmdesc, stuff->shmseg);
}

// An anonymous file for a new segment, or -1.
int ShmTempFile()
{
    const char *dir = "/run/shm";
    int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC | O_EXCL, 0666);
    if (fd >= 0) {
        LogMessageVerb(X_INFO, 4, "Using O_TMPFILE\n");
        return fd;
    }
    LogMessageVerb(X_INFO, 4, "Not using O_TMPFILE\n");
    char name[] = "/run/shm/shmfd-XXXXXX";
    fd = mkstemp(name);
    if (fd < 0)
        return -1;
    unlink(name);
    if (fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int ProcShmCreateSegment(ClientPtr client)
{
    auto *stuff = static_cast<xShmCreateSegmentReq *>(client->requestBuffer);
    if (int rc =
            RequireValue(client, LegalNewID(stuff->shmseg, client), stuff->shmseg, BadIDChoice))
        return rc;
    if (int rc = RequireValue(client, stuff->readOnly <= xTrue, stuff->readOnly))
        return rc;
    int fd = ShmTempFile();
    if (fd < 0)
        return BadAlloc;
    if (ftruncate(fd, stuff->size) < 0) {
        close(fd);
        return BadAlloc;
    }
    auto *shmdesc = static_cast<ShmDescPtr>(calloc(1, sizeof(ShmDescRec)));
    if (!shmdesc) {
        close(fd);
        return BadAlloc;
    }
    void *addr = mmap(nullptr, stuff->size, stuff->readOnly ? PROT_READ : PROT_READ | PROT_WRITE,
                      MAP_SHARED, fd, 0);
    if (addr == MAP_FAILED) {
        close(fd);
        free(shmdesc);
        return BadAccess;
    }
    shmdesc->addr = static_cast<char *>(addr);
    shmdesc->is_fd = TRUE;
    shmdesc->refcnt = 1;
    shmdesc->size = stuff->size;
    shmdesc->writable = !stuff->readOnly;
    shmdesc->resource = stuff->shmseg;
    if (int rc = ShmAddFdSegment(shmdesc, stuff->shmseg)) {
        close(fd);
        return rc;
    }
    if (WriteFdToClient(client, fd, TRUE) < 0) {
        FreeResource(stuff->shmseg, RT_NONE);
        return BadAlloc;
    }
    xShmCreateSegmentReply rep{};
    rep.type = X_Reply;
    rep.nfd = 1;
    rep.sequenceNumber = SwapIf16(client->swapped, (CARD16)client->sequence);
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

// ---- under XINERAMA ------------------------------------------------------------------------

// A logical drawable of the XINERAMA layer; no such drawable is Drawable.
int LookupSharedDrawable(PanoramiXRes **res, XID id, ClientPtr client, Mask access)
{
    int rc =
        dixLookupResourceByClass(reinterpret_cast<void **>(res), id, XRC_DRAWABLE, client, access);
    return rc == BadValue ? BadDrawable : rc;
}

bool IsSharedRoot(const PanoramiXRes *res) { return res->type == XRT_WINDOW && res->u.win.root; }

// Once per screen from screen 0 up, with that screen's drawable and GC and,
// on a root window, coordinates relative to the screen; only screen 0's
// pass may send the completion event.
int ProcPanoramiXShmPutImage(ClientPtr client)
{
    auto *stuff = static_cast<xShmPutImageReq *>(client->requestBuffer);
    PanoramiXRes *draw, *gc;
    if (int rc = LookupSharedDrawable(&draw, stuff->drawable, client, ACCESS_WRITE))
        return rc;
    if (int rc = dixLookupResourceByType(reinterpret_cast<void **>(&gc), stuff->gc, XRT_GC, client,
                                         ACCESS_READ))
        return rc;
    const bool isRoot = IsSharedRoot(draw);
    const INT16 dstX = stuff->dstX, dstY = stuff->dstY;
    const CARD8 sendEvent = stuff->sendEvent;
    int result = Success;
    for (int j = 0; j < PanoramiXNumScreens; j++) {
        ScreenPtr s = screenInfo.screens[j];
        stuff->drawable = draw->info[j].id;
        stuff->gc = gc->info[j].id;
        stuff->dstX = isRoot ? (INT16)(dstX - s->x) : dstX;
        stuff->dstY = isRoot ? (INT16)(dstY - s->y) : dstY;
        stuff->sendEvent = j == 0 ? sendEvent : xFalse;
        if ((result = ProcShmPutImage(client)) != Success)
            break;
    }
    return result;
}

// A window's image gathered from every screen that shows part of it.
int ProcPanoramiXShmGetImage(ClientPtr client)
{
    auto *stuff = static_cast<xShmGetImageReq *>(client->requestBuffer);
    if (int rc = RequireValue(client, FormatOK(stuff->format), stuff->format))
        return rc;
    PanoramiXRes *draw;
    if (int rc = LookupSharedDrawable(&draw, stuff->drawable, client, ACCESS_WRITE))
        return rc;
    if (draw->type == XRT_PIXMAP)
        return ProcShmGetImage(client);
    DrawablePtr pDraw;
    if (int rc = dixLookupDrawable(&pDraw, stuff->drawable, client, M_DRAWABLE_WINDOW, ACCESS_READ))
        return rc;
    ShmDescPtr shmdesc;
    if (int rc = LookupSegment(client, stuff->shmseg, stuff->offset, true, &shmdesc))
        return rc;
    auto *pWin = reinterpret_cast<WindowPtr>(pDraw);
    if (!pWin->realized)
        return BadMatch;
    const long x = stuff->x, y = stuff->y, w = stuff->width, h = stuff->height;
    const bool isRoot = IsSharedRoot(draw);
    if (isRoot) {
        if (x < 0 || x + w > PanoramiXPixWidth || y < 0 || y + h > PanoramiXPixHeight)
            return BadMatch;
    } else {
        ScreenPtr s0 = screenInfo.screens[0];
        const long ax = s0->x + pDraw->x + x, ay = s0->y + pDraw->y + y;
        const long bw = pWin->borderWidth;
        if (ax < 0 || ax + w > PanoramiXPixWidth || ay < 0 || ay + h > PanoramiXPixHeight)
            return BadMatch;
        if (x < -bw || x + w > bw + pDraw->width || y < -bw || y + h > bw + pDraw->height)
            return BadMatch;
    }
    DrawablePtr drawables[MAXSCREENS];
    drawables[0] = pDraw;
    for (int j = 1; j < PanoramiXNumScreens; j++)
        if (int rc = dixLookupDrawable(&drawables[j], draw->info[j].id, client, M_ANY, ACCESS_READ))
            return rc;

    const int depth = pDraw->depth;
    uint64_t planeBytes;
    const uint64_t length =
        ImageBytes(stuff->format, (int)w, (int)h, depth, stuff->planeMask, &planeBytes);
    if ((uint64_t)stuff->offset + length > shmdesc->size)
        return BadAccess;

    char *data = shmdesc->addr + stuff->offset;
    if (length) {
        // Bitmaps are gathered by OR-ing each screen's part in.
        if (stuff->format == XYPixmap || depth == 1)
            memset(data, 0, length);
        if (stuff->format == ZPixmap) {
            XineramaGetImageData(drawables, (int)x, (int)y, (int)w, (int)h, ZPixmap,
                                 stuff->planeMask, data, PixmapBytePad((int)w, depth), isRoot);
        } else {
            for (Mask plane = (Mask)1 << (depth - 1); plane; plane >>= 1) {
                if (!(stuff->planeMask & plane))
                    continue;
                XineramaGetImageData(drawables, (int)x, (int)y, (int)w, (int)h, XYPixmap, plane,
                                     data, PixmapBytePad((int)w, 1), isRoot);
                data += planeBytes;
            }
        }
    }
    WriteGetImageReply(client, depth, wVisual(pWin), length);
    return Success;
}

// One pixmap over the segment on every screen, under one shared record.
int ProcPanoramiXShmCreatePixmap(ClientPtr client)
{
    auto *stuff = static_cast<xShmCreatePixmapReq *>(client->requestBuffer);
    ScreenPtr pScreen;
    ShmDescPtr shmdesc;
    if (int rc = CheckCreatePixmap(client, stuff, &pScreen, &shmdesc))
        return rc;
    auto *newPix = static_cast<PanoramiXRes *>(calloc(1, sizeof(PanoramiXRes)));
    if (!newPix)
        return BadAlloc;
    newPix->type = XRT_PIXMAP;
    newPix->u.pix.shared = TRUE;
    newPix->info[0].id = stuff->pid;
    for (int j = 1; j < PanoramiXNumScreens; j++)
        newPix->info[j].id = FakeClientID(client->index);

    XID ids[MAXSCREENS];
    for (int j = 0; j < PanoramiXNumScreens; j++)
        ids[j] = newPix->info[j].id;
    int made = 0;
    bool ok = true;
    for (; ok && made < PanoramiXNumScreens; made++) {
        PixmapPtr pMap = ShmMakePixmap(screenInfo.screens[made], stuff, shmdesc);
        if (!pMap) {
            ok = false;
            break;
        }
        ShmTakePixmap(pMap, shmdesc, ids[made]);
        // A failed AddResource takes the pixmap (and its reference) along.
        ok = AddResource(ids[made], RESTYPE_PIXMAP, pMap);
    }
    if (ok && AddResource(stuff->pid, XRT_PIXMAP, newPix))
        return Success;
    // A failed AddResource has freed the shared record itself.
    if (!ok)
        free(newPix);
    for (int j = made - 1; j >= 0; j--)
        FreeResource(ids[j], RT_NONE);
    return BadAlloc;
}

// ---- dispatch -------------------------------------------------------------------------------

constexpr WireField kAttachFields[] = {WIRE_FIELD(xShmAttachReq, shmseg),
                                       WIRE_FIELD(xShmAttachReq, shmid)};
constexpr WireField kDetachFields[] = {WIRE_FIELD(xShmDetachReq, shmseg)};
constexpr WireField kPutImageFields[] = {
    WIRE_FIELD(xShmPutImageReq, drawable),   WIRE_FIELD(xShmPutImageReq, gc),
    WIRE_FIELD(xShmPutImageReq, totalWidth), WIRE_FIELD(xShmPutImageReq, totalHeight),
    WIRE_FIELD(xShmPutImageReq, srcX),       WIRE_FIELD(xShmPutImageReq, srcY),
    WIRE_FIELD(xShmPutImageReq, srcWidth),   WIRE_FIELD(xShmPutImageReq, srcHeight),
    WIRE_FIELD(xShmPutImageReq, dstX),       WIRE_FIELD(xShmPutImageReq, dstY),
    WIRE_FIELD(xShmPutImageReq, shmseg),     WIRE_FIELD(xShmPutImageReq, offset)};
constexpr WireField kGetImageFields[] = {
    WIRE_FIELD(xShmGetImageReq, drawable), WIRE_FIELD(xShmGetImageReq, x),
    WIRE_FIELD(xShmGetImageReq, y),        WIRE_FIELD(xShmGetImageReq, width),
    WIRE_FIELD(xShmGetImageReq, height),   WIRE_FIELD(xShmGetImageReq, planeMask),
    WIRE_FIELD(xShmGetImageReq, shmseg),   WIRE_FIELD(xShmGetImageReq, offset)};
constexpr WireField kCreatePixmapFields[] = {
    WIRE_FIELD(xShmCreatePixmapReq, pid),    WIRE_FIELD(xShmCreatePixmapReq, drawable),
    WIRE_FIELD(xShmCreatePixmapReq, width),  WIRE_FIELD(xShmCreatePixmapReq, height),
    WIRE_FIELD(xShmCreatePixmapReq, shmseg), WIRE_FIELD(xShmCreatePixmapReq, offset)};
constexpr WireField kAttachFdFields[] = {WIRE_FIELD(xShmAttachFdReq, shmseg)};
constexpr WireField kCreateSegmentFields[] = {WIRE_FIELD(xShmCreateSegmentReq, shmseg),
                                              WIRE_FIELD(xShmCreateSegmentReq, size)};

// One request: its exact length in 4-byte units, its multi-byte fields, its
// handler and, where it has one, its form under XINERAMA.
struct ShmRequest {
    CARD32 units;
    std::span<const WireField> fields;
    int (*proc)(ClientPtr);
    int (*xinerama)(ClientPtr);
};

constexpr ShmRequest kRequests[] = {
    {bytes_to_int32(sizeof(xShmQueryVersionReq)), {}, ProcShmQueryVersion, nullptr},
    {bytes_to_int32(sizeof(xShmAttachReq)), kAttachFields, ProcShmAttach, nullptr},
    {bytes_to_int32(sizeof(xShmDetachReq)), kDetachFields, ProcShmDetach, nullptr},
    {bytes_to_int32(sizeof(xShmPutImageReq)), kPutImageFields, ProcShmPutImage,
     ProcPanoramiXShmPutImage},
    {bytes_to_int32(sizeof(xShmGetImageReq)), kGetImageFields, ProcShmGetImage,
     ProcPanoramiXShmGetImage},
    {bytes_to_int32(sizeof(xShmCreatePixmapReq)), kCreatePixmapFields, ProcShmCreatePixmap,
     ProcPanoramiXShmCreatePixmap},
    {bytes_to_int32(sizeof(xShmAttachFdReq)), kAttachFdFields, ProcShmAttachFd, nullptr},
    {bytes_to_int32(sizeof(xShmCreateSegmentReq)), kCreateSegmentFields, ProcShmCreateSegment,
     nullptr},
};

// Both byte orders end here once the length field is native: the exact
// length, the fields swapped for a swapped client, then the handler (its
// XINERAMA form while that layer runs, for either byte order).
int ShmDispatch(ClientPtr client)
{
    if (client->minorOp >= std::size(kRequests))
        return BadRequest;
    const ShmRequest &req = kRequests[client->minorOp];
    if (client->minorOp == X_ShmAttachFd)
        SetReqFds(client, 1);
    if (client->req_len != req.units)
        return BadLength;
    if (client->swapped)
        SwapWireFields(client->requestBuffer, req.fields);
    if (req.xinerama && !noPanoramiXExtension)
        return req.xinerama(client);
    return req.proc(client);
}

int ProcShmDispatch(ClientPtr client) { return ShmDispatch(client); }

int SProcShmDispatch(ClientPtr client)
{
    if (client->minorOp >= std::size(kRequests))
        return BadRequest;
    auto *req = static_cast<xReq *>(client->requestBuffer);
    req->length = ByteSwap16(req->length);
    return ShmDispatch(client);
}

void SShmCompletionEvent(xEvent *fromEv, xEvent *toEv)
{
    auto *from = reinterpret_cast<xShmCompletionEvent *>(fromEv);
    auto *to = reinterpret_cast<xShmCompletionEvent *>(toEv);
    *to = *from;
    to->sequenceNumber = ByteSwap16(from->sequenceNumber);
    to->drawable = ByteSwap32(from->drawable);
    to->minorEvent = ByteSwap16(from->minorEvent);
    to->shmseg = ByteSwap32(from->shmseg);
    to->offset = ByteSwap32(from->offset);
}

}  // namespace

void ShmRegisterFuncs(ScreenPtr pScreen, ShmFuncsPtr funcs)
{
    if (!ShmRegisterPrivates())
        return;
    ShmInitScreenPriv(pScreen)->shmFuncs = funcs;
}

void ShmRegisterFbFuncs(ScreenPtr pScreen) { ShmRegisterFuncs(pScreen, &fbFuncs); }

void ShmExtensionInit(void)
{
    // The type of an earlier generation is gone with its resources.
    ShmSegType = 0;
    if (!ShmRegisterPrivates())
        return;
    sharedPixmaps = TRUE;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ShmScrPrivateRec *priv = ShmInitScreenPriv(screenInfo.screens[i]);
        if (!priv->shmFuncs)
            priv->shmFuncs = &miFuncs;
        if (!priv->shmFuncs->CreatePixmap)
            sharedPixmaps = FALSE;
    }
    if (sharedPixmaps) {
        for (int i = 0; i < screenInfo.numScreens; i++) {
            ScreenPtr pScreen = screenInfo.screens[i];
            ShmScrPrivateRec *priv = ShmScrPriv(pScreen);
            priv->destroyPixmap = pScreen->DestroyPixmap;
            pScreen->DestroyPixmap = ShmDestroyPixmap;
        }
    }
    ShmSegType = CreateNewResourceType(ShmDetachSegment, "ShmSeg");
    if (!ShmSegType)
        return;
    ExtensionEntry *ext = AddExtension(SHMNAME, ShmNumberEvents, ShmNumberErrors, ProcShmDispatch,
                                       SProcShmDispatch, ShmResetProc, StandardMinorOpcode);
    if (!ext)
        return;
    ShmReqCode = ext->base;
    ShmCompletionCode = ext->eventBase;
    BadShmSegCode = ext->errorBase;
    SetResourceTypeErrorValue(ShmSegType, BadShmSegCode);
    EventSwapVector[ShmCompletionCode] = SShmCompletionEvent;
}

int ShmLookupSegmentBytes(ClientPtr client, XID shmseg, Mask access, char **addr,
                          unsigned long *size)
{
    void *value = nullptr;
    *addr = nullptr;
    *size = 0;
    client->errorValue = shmseg;
    if (int rc = dixLookupResourceByType(&value, shmseg, ShmSegType, client, access))
        return rc;
    auto *shmdesc = static_cast<ShmDescPtr>(value);
    *addr = shmdesc->addr;
    *size = shmdesc->size;
    return Success;
}

void ShmSendCompletion(ClientPtr client, XID drawable, CARD8 majorEvent, CARD16 minorEvent,
                       XID shmseg, CARD32 offset)
{
    if (!ShmSegType)
        return;
    xShmCompletionEvent ev{};
    ev.type = (BYTE)ShmCompletionCode;
    ev.drawable = drawable;
    ev.minorEvent = minorEvent;
    ev.majorEvent = majorEvent;
    ev.shmseg = shmseg;
    ev.offset = offset;
    WriteEventsToClient(client, 1, reinterpret_cast<xEvent *>(&ev));
}
