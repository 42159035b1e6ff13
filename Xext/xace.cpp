// Access-control hooks: filling each hook's record, running its callback
// list and handing back the status the policies left; image censoring for
// GetImage; the client connection queries that policies use.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "dix.h"
#include "dixstruct.h"
#include "gc.h"
#include "extnsionst.h"
#include "regionstr.h"
#include "scrnintstr.h"
#include "pixmapstr.h"
#include "xace.h"
#include "os/osdep.h"
#include "os/xstrans.h"

#include <X11/X.h>

CallbackListPtr XaceHooks[XACE_NUM_HOOKS];

int XaceHookWords(int hook, ...)
{
    if (hook < 0 || hook >= XACE_NUM_HOOKS || !XaceHooks[hook])
        return Success;

    union {
        XaceResourceAccessRec res;
        XaceDeviceAccessRec dev;
        XaceSendAccessRec send;
        XaceReceiveAccessRec recv;
        XaceClientAccessRec client;
        XaceExtAccessRec ext;
        XaceServerAccessRec server;
        XaceScreenAccessRec screen;
        XaceAuthAvailRec auth;
        XaceKeyAvailRec key;
    } u;
    int *status = nullptr;

    va_list ap;
    va_start(ap, hook);
    switch (hook) {
    case XACE_HOOK_RESOURCE_ACCESS:
        u.res.client = (ClientPtr)va_arg(ap, void *);
        u.res.id = (XID)va_arg(ap, unsigned long);
        u.res.rtype = (RESTYPE)va_arg(ap, unsigned long);
        u.res.res = va_arg(ap, void *);
        u.res.ptype = (RESTYPE)va_arg(ap, unsigned long);
        u.res.parent = va_arg(ap, void *);
        u.res.access_mode = (Mask)va_arg(ap, unsigned long);
        u.res.status = Success;
        status = &u.res.status;
        break;
    case XACE_HOOK_DEVICE_ACCESS:
        u.dev.client = (ClientPtr)va_arg(ap, void *);
        u.dev.dev = (DeviceIntPtr)va_arg(ap, void *);
        u.dev.access_mode = (Mask)va_arg(ap, unsigned long);
        u.dev.status = Success;
        status = &u.dev.status;
        break;
    case XACE_HOOK_SEND_ACCESS:
        u.send.client = (ClientPtr)va_arg(ap, void *);
        u.send.dev = (DeviceIntPtr)va_arg(ap, void *);
        u.send.pWin = (WindowPtr)va_arg(ap, void *);
        u.send.events = (struct _xEvent *)va_arg(ap, void *);
        u.send.count = (int)va_arg(ap, unsigned long);
        u.send.status = Success;
        status = &u.send.status;
        break;
    case XACE_HOOK_RECEIVE_ACCESS:
        u.recv.client = (ClientPtr)va_arg(ap, void *);
        u.recv.pWin = (WindowPtr)va_arg(ap, void *);
        u.recv.events = (struct _xEvent *)va_arg(ap, void *);
        u.recv.count = (int)va_arg(ap, unsigned long);
        u.recv.status = Success;
        status = &u.recv.status;
        break;
    case XACE_HOOK_CLIENT_ACCESS:
        u.client.client = (ClientPtr)va_arg(ap, void *);
        u.client.target = (ClientPtr)va_arg(ap, void *);
        u.client.access_mode = (Mask)va_arg(ap, unsigned long);
        u.client.status = Success;
        status = &u.client.status;
        break;
    case XACE_HOOK_EXT_ACCESS:
        u.ext.client = (ClientPtr)va_arg(ap, void *);
        u.ext.ext = (ExtensionEntry *)va_arg(ap, void *);
        u.ext.access_mode = ACCESS_GET_ATTR;
        u.ext.status = Success;
        status = &u.ext.status;
        break;
    case XACE_HOOK_SERVER_ACCESS:
        u.server.client = (ClientPtr)va_arg(ap, void *);
        u.server.access_mode = (Mask)va_arg(ap, unsigned long);
        u.server.status = Success;
        status = &u.server.status;
        break;
    case XACE_HOOK_SCREEN_ACCESS:
    case XACE_HOOK_SCREENSAVER_ACCESS:
        u.screen.client = (ClientPtr)va_arg(ap, void *);
        u.screen.screen = (ScreenPtr)va_arg(ap, void *);
        u.screen.access_mode = (Mask)va_arg(ap, unsigned long);
        u.screen.status = Success;
        status = &u.screen.status;
        break;
    case XACE_HOOK_AUTH_AVAIL:
        u.auth.client = (ClientPtr)va_arg(ap, void *);
        u.auth.authId = (XID)va_arg(ap, unsigned long);
        break;
    case XACE_HOOK_KEY_AVAIL:
        u.key.event = (struct _xEvent *)va_arg(ap, void *);
        u.key.keybd = (DeviceIntPtr)va_arg(ap, void *);
        u.key.count = (int)va_arg(ap, unsigned long);
        break;
    default:
        // Hooks with entry points of their own.
        va_end(ap);
        return Success;
    }
    va_end(ap);

    CallCallbacks(&XaceHooks[hook], &u);
    return status ? *status : Success;
}

int XaceHookDispatch(ClientPtr client, int major)
{
    XaceAuditRec audit = {client, 0};
    CallCallbacks(&XaceHooks[XACE_HOOK_AUDIT_BEGIN], &audit);

    if (major < EXTENSION_BASE) {
        XaceCoreDispatchRec rec = {client, Success};
        CallCallbacks(&XaceHooks[XACE_HOOK_CORE_DISPATCH], &rec);
        return rec.status;
    }
    if (!XaceHooks[XACE_HOOK_EXT_DISPATCH])
        return Success;
    ExtensionEntry *ext = GetExtensionEntry(major);
    if (!ext)
        return Success;
    XaceExtAccessRec rec = {client, ext, ACCESS_USE, Success};
    CallCallbacks(&XaceHooks[XACE_HOOK_EXT_DISPATCH], &rec);
    // A refused extension looks as if it did not exist.
    return rec.status != Success ? BadRequest : Success;
}

int XaceHookPropertyAccess(ClientPtr client, WindowPtr pWin, PropertyPtr *ppProp, Mask access_mode)
{
    XacePropertyAccessRec rec = {client, pWin, ppProp, access_mode, Success};
    CallCallbacks(&XaceHooks[XACE_HOOK_PROPERTY_ACCESS], &rec);
    return rec.status;
}

int XaceHookSelectionAccess(ClientPtr client, Selection **ppSel, Mask access_mode)
{
    XaceSelectionAccessRec rec = {client, ppSel, access_mode, Success};
    CallCallbacks(&XaceHooks[XACE_HOOK_SELECTION_ACCESS], &rec);
    return rec.status;
}

void XaceHookAuditEnd(ClientPtr client, int result)
{
    XaceAuditRec rec = {client, result};
    CallCallbacks(&XaceHooks[XACE_HOOK_AUDIT_END], &rec);
}

// The hidden rectangles are filled with pixel value 0, the default
// foreground of a scratch GC, through a scratch pixmap laid over the buffer.
void XaceCensorImage(ClientPtr, RegionPtr pVisibleRegion, long widthBytesLine, DrawablePtr pDraw,
                     int x, int y, int w, int h, unsigned int format, char *pBuf)
{
    if (w <= 0 || h <= 0)
        return;
    if (x < -32768 || y < -32768 || (long)x + w > 32767 || (long)y + h > 32767) {
        // Beyond the coordinate range of regions: nothing there is visible.
        memset(pBuf, 0, (size_t)widthBytesLine * (size_t)h);
        return;
    }

    BoxRec imageBox = {(short)x, (short)y, (short)(x + w), (short)(y + h)};
    RegionRec imageRegion, censorRegion;
    RegionInit(&imageRegion, &imageBox, 1);
    RegionNull(&censorRegion);
    RegionSubtract(&censorRegion, &imageRegion, pVisibleRegion);
    int nRects = RegionNumRects(&censorRegion);
    if (RegionNotEmpty(&censorRegion) || RegionBroken(&censorRegion)) {
        bool failed = RegionBroken(&censorRegion);
        auto *pRects = failed
                           ? nullptr
                           : static_cast<xRectangle *>(malloc((size_t)nRects * sizeof(xRectangle)));
        ScreenPtr pScreen = pDraw->pScreen;
        int depth = format == ZPixmap ? pDraw->depth : 1;
        int bpp = format == ZPixmap ? pDraw->bitsPerPixel : 1;
        PixmapPtr pPix = nullptr;
        GCPtr pScratchGC = nullptr;
        if (pRects)
            pPix = GetScratchPixmapHeader(pScreen, w, h, depth, bpp, (int)widthBytesLine, pBuf);
        if (pPix)
            pScratchGC = GetScratchGC(depth, pScreen);
        if (pScratchGC) {
            BoxPtr pBox = RegionRects(&censorRegion);
            for (int i = 0; i < nRects; i++, pBox++) {
                pRects[i].x = (short)(pBox->x1 - imageBox.x1);
                pRects[i].y = (short)(pBox->y1 - imageBox.y1);
                pRects[i].width = (unsigned short)(pBox->x2 - pBox->x1);
                pRects[i].height = (unsigned short)(pBox->y2 - pBox->y1);
            }
            ValidateGC(&pPix->drawable, pScratchGC);
            pScratchGC->ops->PolyFillRect(&pPix->drawable, pScratchGC, nRects, pRects);
            FreeScratchGC(pScratchGC);
        } else {
            memset(pBuf, 0, (size_t)widthBytesLine * (size_t)h);
        }
        if (pPix)
            FreeScratchPixmapHeader(pPix);
        free(pRects);
    }
    RegionUninit(&censorRegion);
    RegionUninit(&imageRegion);
}

int XaceGetConnectionNumber(ClientPtr client)
{
    auto *oc = (OsCommPtr)client->osPrivate;
    if (!oc || !oc->trans_conn)
        return -1;
    return _XSERVTransGetConnectionNumber(oc->trans_conn);
}

int XaceIsLocal(ClientPtr client)
{
    auto *oc = (OsCommPtr)client->osPrivate;
    if (!oc || !oc->trans_conn)
        return 0;
    return _XSERVTransIsLocal(oc->trans_conn);
}
