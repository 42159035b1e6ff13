// Access-control hooks: filling each hook's record, running its callback
// list and handing back the status the policies left; image censoring for
// GetImage; the client connection queries that policies use.
#include <cstdarg>
#include <cstring>

#include "dix.h"
#include "dixstruct.h"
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

namespace {

// Sets pixels [x1, x2) of one row to 0. Pixels narrower than a byte are
// packed in the server's bitmap bit order.
void ClearPixels(unsigned char *row, int x1, int x2, int bpp)
{
    if (bpp >= 8) {
        int bytes = bpp / 8;
        memset(row + (size_t)x1 * bytes, 0, (size_t)(x2 - x1) * bytes);
        return;
    }
    bool msbFirst = screenInfo.bitmapBitOrder == MSBFirst;
    unsigned pixelMask = (1u << bpp) - 1;
    for (int x = x1; x < x2; x++) {
        size_t bit = (size_t)x * bpp;
        unsigned shift = bit & 7;
        if (msbFirst)
            shift = 8 - bpp - shift;
        row[bit >> 3] &= (unsigned char)~(pixelMask << shift);
    }
}

}  // namespace

// The hidden rectangles are filled with pixel value 0, as the default
// foreground of a scratch GC would fill them.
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

    bool ok =
        RegionSubtract(&censorRegion, &imageRegion, pVisibleRegion) && !RegionBroken(&censorRegion);
    int bpp = format == ZPixmap ? pDraw->bitsPerPixel : 1;
    if (!ok || bpp <= 0) {
        memset(pBuf, 0, (size_t)widthBytesLine * (size_t)h);
    } else if (RegionNotEmpty(&censorRegion)) {
        int nRects = RegionNumRects(&censorRegion);
        BoxPtr pBox = RegionRects(&censorRegion);
        for (int i = 0; i < nRects; i++, pBox++) {
            int x1 = pBox->x1 - x, x2 = pBox->x2 - x;
            int y1 = pBox->y1 - y, y2 = pBox->y2 - y;
            for (int row = y1; row < y2; row++)
                ClearPixels((unsigned char *)pBuf + (size_t)row * widthBytesLine, x1, x2, bpp);
        }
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
