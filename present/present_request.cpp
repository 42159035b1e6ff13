// The Present requests, native and byte-swapped: argument checks in the
// order the protocol fixes, then the engine.
#include "presentint.h"

#include <cstring>
#include <iterator>

#include <X11/extensions/presentproto.h>

#include "byteorder.h"
#include "dix.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "extension.h"
#include "extinit.h"
#include "opaque.h"
#include "swaprep.h"
#include "os.h"
#include "pixmapstr.h"
#include "randrstr.h"
#include "syncsrv.h"
#include "xfixes.h"

int present_request;

namespace {

// A failed check ends the request: the status, with errorValue set.
int Require(ClientPtr client, bool ok, XID value, int status = BadValue)
{
    if (ok)
        return Success;
    client->errorValue = value;
    return status;
}

// With a divisor the remainder must lie below it; without one it must be 0.
bool RemainderOK(uint64_t divisor, uint64_t remainder)
{
    return divisor == 0 ? remainder == 0 : remainder < divisor;
}

int proc_present_query_version(ClientPtr client)
{
    if (!RequestSizeMatch<xPresentQueryVersionReq>(client))
        return BadLength;
    return SendVersionReply<xPresentQueryVersionReply>(client, 1, 0);
}

int proc_present_pixmap(ClientPtr client)
{
    if (!RequestAtLeastSize<xPresentPixmapReq>(client))
        return BadLength;
    // Copied out: the 64-bit fields need not be aligned in the buffer.
    xPresentPixmapReq req;
    memcpy(&req, client->requestBuffer, sizeof(req));
    const xPresentPixmapReq *stuff = &req;
    WindowPtr window;
    if (int rc = dixLookupWindow(&window, stuff->window, client, ACCESS_WRITE))
        return rc;
    PixmapPtr pixmap;
    if (int rc = LookupChecked(&pixmap, stuff->pixmap, RT_PIXMAP, client, ACCESS_READ))
        return rc;
    // A pixmap of another screen cannot be copied into the window either.
    if (window->drawable.depth != pixmap->drawable.depth ||
        window->drawable.pScreen != pixmap->drawable.pScreen)
        return BadMatch;
    RegionPtr valid, update;
    if (int rc = LookupCheckedOrNone(&valid, stuff->valid, RegionResType, client, ACCESS_READ))
        return rc;
    if (int rc = LookupCheckedOrNone(&update, stuff->update, RegionResType, client, ACCESS_READ))
        return rc;
    RRCrtcPtr crtc;
    if (int rc = LookupCheckedOrNone(&crtc, stuff->target_crtc, RRCrtcType, client, ACCESS_READ))
        return rc;
    SyncFence *wait_fence = nullptr, *idle_fence = nullptr;
    if (stuff->wait_fence != None)
        if (int rc = SyncVerifyFence(&wait_fence, stuff->wait_fence, client, ACCESS_READ))
            return rc;
    if (stuff->idle_fence != None)
        if (int rc = SyncVerifyFence(&idle_fence, stuff->idle_fence, client, ACCESS_WRITE))
            return rc;
    if (int rc = Require(client, !(stuff->options & ~(CARD32)7), stuff->options))
        return rc;
    if (int rc = Require(client, RemainderOK(stuff->divisor, stuff->remainder),
                         (CARD32)stuff->remainder))
        return rc;
    std::span<uint8_t> list = RequestData<xPresentPixmapReq>(client);
    if (list.size() % sizeof(xPresentNotify))
        return BadLength;
    const int num_notifies = (int)(list.size() / sizeof(xPresentNotify));
    present_notify_ptr notifies = nullptr;
    if (num_notifies)
        if (int rc = present_create_notifies(client, num_notifies,
                                             reinterpret_cast<const xPresentNotify *>(list.data()),
                                             &notifies))
            return rc;
    int rc =
        present_pixmap(window, pixmap, stuff->serial, valid, update, stuff->x_off, stuff->y_off,
                       crtc, wait_fence, idle_fence, stuff->options, stuff->target_msc,
                       stuff->divisor, stuff->remainder, notifies, num_notifies);
    if (rc != Success && notifies)
        present_destroy_notifies(notifies, num_notifies);
    return rc;
}

int proc_present_notify_msc(ClientPtr client)
{
    if (!RequestSizeMatch<xPresentNotifyMSCReq>(client))
        return BadLength;
    xPresentNotifyMSCReq req;
    memcpy(&req, client->requestBuffer, sizeof(req));
    const xPresentNotifyMSCReq *stuff = &req;
    WindowPtr window;
    if (int rc = dixLookupWindow(&window, stuff->window, client, ACCESS_READ))
        return rc;
    if (int rc = Require(client, RemainderOK(stuff->divisor, stuff->remainder),
                         (CARD32)stuff->remainder))
        return rc;
    return present_notify_msc(window, stuff->serial, stuff->target_msc, stuff->divisor,
                              stuff->remainder);
}

int proc_present_select_input(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xPresentSelectInputReq>(client);
    if (!stuff)
        return BadLength;
    if (int rc = Require(client, LegalNewID(stuff->eid, client), stuff->eid, BadIDChoice))
        return rc;
    WindowPtr window;
    if (int rc = dixLookupWindow(&window, stuff->window, client, ACCESS_GET_ATTR))
        return rc;
    // Bit 3 (redirection) is accepted and means nothing here.
    if (int rc = Require(client, !(stuff->eventMask & ~(CARD32)15), stuff->eventMask))
        return rc;
    return present_select_input(client, stuff->eid, window, stuff->eventMask);
}

int proc_present_query_capabilities(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xPresentQueryCapabilitiesReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr window;
    RRCrtcPtr crtc = nullptr;
    int rc = dixLookupWindow(&window, stuff->target, client, ACCESS_GET_ATTR);
    if (rc == Success) {
        crtc = present_get_crtc(window);
    } else if (rc == BadWindow) {
        if (int r = LookupChecked(&crtc, stuff->target, RRCrtcType, client, ACCESS_GET_ATTR))
            return r;
    } else {
        return rc;
    }
    xPresentQueryCapabilitiesReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.capabilities = present_query_capabilities(crtc);
    if (client->swapped) {
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
        rep.capabilities = ByteSwap32(rep.capabilities);
    }
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

using Handler = int (*)(ClientPtr);

const Handler native_handlers[] = {
    proc_present_query_version,      proc_present_pixmap,
    proc_present_notify_msc,         proc_present_select_input,
    proc_present_query_capabilities,
};

// Swapped twins: the length checked first, every multi-byte field swapped
// in place, then the native handler.
void Swap(CARD16 &v) { v = ByteSwap16(v); }
void Swap(INT16 &v) { v = (INT16)ByteSwap16((CARD16)v); }
void Swap(CARD32 &v) { v = ByteSwap32(v); }
void Swap(CARD64 &v) { v = ((CARD64)ByteSwap32((CARD32)v) << 32) | ByteSwap32((CARD32)(v >> 32)); }
template <class... T>
void SwapAll(T &...v)
{
    (Swap(v), ...);
}

int sproc_present_query_version(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xPresentQueryVersionReq>(client);
    if (!stuff)
        return BadLength;
    SwapAll(stuff->length, stuff->majorVersion, stuff->minorVersion);
    return proc_present_query_version(client);
}

int sproc_present_pixmap(ClientPtr client)
{
    if (!RequestAtLeastSize<xPresentPixmapReq>(client))
        return BadLength;
    xPresentPixmapReq req;
    memcpy(&req, client->requestBuffer, sizeof(req));
    SwapAll(req.length, req.window, req.pixmap, req.serial, req.valid, req.update, req.x_off,
            req.y_off, req.target_crtc, req.wait_fence, req.idle_fence, req.options, req.target_msc,
            req.divisor, req.remainder);
    memcpy(client->requestBuffer, &req, sizeof(req));
    std::span<uint8_t> list = RequestData<xPresentPixmapReq>(client);
    auto *notifies = reinterpret_cast<xPresentNotify *>(list.data());
    for (size_t i = 0; i < list.size() / sizeof(xPresentNotify); i++)
        SwapAll(notifies[i].window, notifies[i].serial);
    return proc_present_pixmap(client);
}

int sproc_present_notify_msc(ClientPtr client)
{
    if (!RequestSizeMatch<xPresentNotifyMSCReq>(client))
        return BadLength;
    xPresentNotifyMSCReq req;
    memcpy(&req, client->requestBuffer, sizeof(req));
    SwapAll(req.length, req.window, req.serial, req.target_msc, req.divisor, req.remainder);
    memcpy(client->requestBuffer, &req, sizeof(req));
    return proc_present_notify_msc(client);
}

int sproc_present_select_input(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xPresentSelectInputReq>(client);
    if (!stuff)
        return BadLength;
    SwapAll(stuff->length, stuff->eid, stuff->window, stuff->eventMask);
    return proc_present_select_input(client);
}

int sproc_present_query_capabilities(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xPresentQueryCapabilitiesReq>(client);
    if (!stuff)
        return BadLength;
    SwapAll(stuff->length, stuff->target);
    return proc_present_query_capabilities(client);
}

const Handler swapped_handlers[] = {
    sproc_present_query_version,      sproc_present_pixmap,
    sproc_present_notify_msc,         sproc_present_select_input,
    sproc_present_query_capabilities,
};

int Dispatch(ClientPtr client, const Handler *table, size_t n)
{
    auto *stuff = static_cast<xReq *>(client->requestBuffer);
    if (stuff->data >= n || !table[stuff->data])
        return BadRequest;
    return table[stuff->data](client);
}

}  // namespace

int proc_present_dispatch(ClientPtr client)
{
    return Dispatch(client, native_handlers, std::size(native_handlers));
}

int sproc_present_dispatch(ClientPtr client)
{
    return Dispatch(client, swapped_handlers, std::size(swapped_handlers));
}

void present_extension_init(void)
{
    if (!noPanoramiXExtension)
        return;
    ExtensionEntry *ext =
        AddExtension(PRESENT_NAME, PresentNumberEvents, PresentNumberErrors, proc_present_dispatch,
                     sproc_present_dispatch, nullptr, StandardMinorOpcode);
    if (!ext)
        FatalError("Cannot initialize Present extension");
    present_request = ext->base;
    present_init();
    if (!present_event_init())
        FatalError("Cannot initialize Present extension");
    for (int i = 0; i < screenInfo.numScreens; i++)
        if (!present_screen_init(screenInfo.screens[i], nullptr))
            FatalError("Cannot initialize Present extension");
}
