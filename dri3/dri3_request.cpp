// The DRI3 requests, native and byte-swapped. Every request that can carry
// or return a descriptor is checked fully; descriptors a request received
// are closed whatever its answer.
#include "dri3priv.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <iterator>

#include <X11/X.h>
#include <X11/extensions/dri3proto.h>

#include "byteorder.h"
#include "dix.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "os.h"
#include "pixmapstr.h"
#include "randrstr.h"
#include "swaprep.h"
#include "resource.h"
#include "syncsrv.h"
#include "xace.h"

namespace {

// A failed check ends the request: the status, with errorValue set.
int Require(ClientPtr client, bool ok, XID value, int status)
{
    if (ok)
        return Success;
    client->errorValue = value;
    return status;
}

// The request takes one passed descriptor: whatever it does not read is
// closed before the client's next request.
void ExpectOneFd(ClientPtr client)
{
    if (client->req_fds != 0 && client->req_fds != 1)
        LogMessage(X_ERROR, "Mismatching number of request fds %d != %d\n", 1, client->req_fds);
    client->req_fds = 1;
}

// Queues the descriptor and sends the reply it goes with; BadAlloc when the
// descriptor cannot be queued. With close_after the server's copy is closed
// once sent, or at once when it cannot be (the transport may already have).
template <class Reply>
int ReplyWithFd(ClientPtr client, Reply &rep, int fd, bool close_after)
{
    if (WriteFdToClient(client, fd, close_after) < 0) {
        if (close_after && fcntl(fd, F_GETFD) != -1)
            close(fd);
        return BadAlloc;
    }
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int proc_dri3_query_version(ClientPtr client)
{
    if (!RequestSizeMatch<xDRI3QueryVersionReq>(client))
        return BadLength;
    return SendVersionReply<xDRI3QueryVersionReply>(client, 1, 0);
}

int proc_dri3_open(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xDRI3OpenReq>(client);
    if (!stuff)
        return BadLength;
    DrawablePtr drawable;
    if (int rc = dixLookupDrawable(&drawable, stuff->drawable, client, M_ANY, ACCESS_READ))
        return rc;
    RRProviderPtr provider = nullptr;
    if (stuff->provider != None) {
        if (!RRProviderType)
            return BadMatch;
        void *value = nullptr;
        int rc =
            dixLookupResourceByType(&value, stuff->provider, RRProviderType, client, ACCESS_READ);
        if (int r = Require(client, rc == Success, stuff->provider, rc))
            return r;
        provider = static_cast<RRProviderPtr>(value);
        if (provider->pScreen != drawable->pScreen)
            return BadMatch;
    }
    int fd = -1;
    if (int rc = dri3_open(client, drawable->pScreen, provider, &fd))
        return rc;
    xDRI3OpenReply rep{};
    rep.type = X_Reply;
    rep.nfd = 1;
    rep.sequenceNumber = (CARD16)client->sequence;
    if (client->swapped)
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
    return ReplyWithFd(client, rep, fd, true);
}

int proc_dri3_pixmap_from_buffer(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xDRI3PixmapFromBufferReq>(client);
    if (!stuff)
        return BadLength;
    if (int rc = Require(client, LegalNewID(stuff->pixmap, client), stuff->pixmap, BadIDChoice))
        return rc;
    DrawablePtr drawable;
    if (int rc = dixLookupDrawable(&drawable, stuff->drawable, client, M_ANY, ACCESS_GET_ATTR))
        return Require(client, false, stuff->drawable, rc);
    if (int rc = Require(client, stuff->width && stuff->height, 0, BadValue))
        return rc;
    if (stuff->width > 32767 || stuff->height > 32767)
        return BadAlloc;
    ScreenPtr screen = drawable->pScreen;
    bool depth_ok = stuff->depth == 1;
    for (int i = 0; !depth_ok && i < screen->numDepths; i++)
        depth_ok = screen->allowedDepths[i].depth == stuff->depth;
    if (int rc = Require(client, depth_ok, stuff->depth, BadValue))
        return rc;
    int fd = ReadFdFromClient(client);
    if (fd < 0)
        return BadValue;
    PixmapPtr pixmap = nullptr;
    int rc = dri3_pixmap_from_fd(&pixmap, screen, fd, stuff->width, stuff->height, stuff->stride,
                                 stuff->depth, stuff->bpp);
    close(fd);
    if (rc != Success)
        return rc;
    pixmap->drawable.id = stuff->pixmap;
    rc = XaceHook(XACE_HOOK_RESOURCE_ACCESS, client, stuff->pixmap, RT_PIXMAP, pixmap, RT_NONE,
                  nullptr, ACCESS_CREATE);
    if (rc != Success) {
        screen->DestroyPixmap(pixmap);
        return rc;
    }
    return AddResource(stuff->pixmap, RT_PIXMAP, pixmap) ? Success : BadAlloc;
}

int proc_dri3_buffer_from_pixmap(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xDRI3BufferFromPixmapReq>(client);
    if (!stuff)
        return BadLength;
    void *value = nullptr;
    int rc = dixLookupResourceByType(&value, stuff->pixmap, RT_PIXMAP, client, ACCESS_WRITE);
    if (int r = Require(client, rc == Success, stuff->pixmap, rc))
        return r;
    auto *pixmap = static_cast<PixmapPtr>(value);
    xDRI3BufferFromPixmapReply rep{};
    rep.type = X_Reply;
    rep.nfd = 1;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.width = pixmap->drawable.width;
    rep.height = pixmap->drawable.height;
    rep.depth = pixmap->drawable.depth;
    rep.bpp = pixmap->drawable.bitsPerPixel;
    int fd = -1;
    if (int r = dri3_fd_from_pixmap(&fd, pixmap, &rep.stride, &rep.size))
        return r;
    if (client->swapped) {
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
        rep.size = ByteSwap32(rep.size);
        rep.width = ByteSwap16(rep.width);
        rep.height = ByteSwap16(rep.height);
        rep.stride = ByteSwap16(rep.stride);
    }
    return ReplyWithFd(client, rep, fd, true);
}

int proc_dri3_fence_from_fd(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xDRI3FenceFromFDReq>(client);
    if (!stuff)
        return BadLength;
    if (int rc = Require(client, LegalNewID(stuff->fence, client), stuff->fence, BadIDChoice))
        return rc;
    DrawablePtr drawable;
    if (int rc = dixLookupDrawable(&drawable, stuff->drawable, client, M_ANY, ACCESS_GET_ATTR))
        return rc;
    int fd = ReadFdFromClient(client);
    if (fd < 0)
        return BadValue;
    int rc = SyncCreateFenceFromFD(client, drawable, stuff->fence, fd, stuff->initially_triggered);
    // Without a fence the descriptor is ours to close; a fence keeps it.
    if (rc != Success)
        close(fd);
    return rc;
}

int proc_dri3_fd_from_fence(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xDRI3FDFromFenceReq>(client);
    if (!stuff)
        return BadLength;
    DrawablePtr drawable;
    if (int rc = dixLookupDrawable(&drawable, stuff->drawable, client, M_ANY, ACCESS_GET_ATTR))
        return rc;
    SyncFence *fence;
    if (int rc = SyncVerifyFence(&fence, stuff->fence, client, ACCESS_WRITE))
        return rc;
    int fd = SyncFDFromFence(client, drawable, fence);
    if (fd < 0)
        return BadMatch;
    xDRI3FDFromFenceReply rep{};
    rep.type = X_Reply;
    rep.nfd = 1;
    rep.sequenceNumber = (CARD16)client->sequence;
    if (client->swapped)
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
    // The fence keeps its descriptor.
    return ReplyWithFd(client, rep, fd, false);
}

using Handler = int (*)(ClientPtr);

const Handler native_handlers[] = {
    proc_dri3_query_version,      proc_dri3_open,          proc_dri3_pixmap_from_buffer,
    proc_dri3_buffer_from_pixmap, proc_dri3_fence_from_fd, proc_dri3_fd_from_fence,
};

// Swapped twins: the length checked as the native handler checks it, the
// request's multi-byte fields swapped in place, then the native handler.
template <class Req>
Req *SwapHead(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<Req>(client);
    if (stuff)
        stuff->length = ByteSwap16(stuff->length);
    return stuff;
}

void Swap(CARD32 &v) { v = ByteSwap32(v); }
void Swap(CARD16 &v) { v = ByteSwap16(v); }

int sproc_dri3_query_version(ClientPtr client)
{
    auto *stuff = SwapHead<xDRI3QueryVersionReq>(client);
    if (!stuff)
        return BadLength;
    Swap(stuff->majorVersion);
    Swap(stuff->minorVersion);
    return proc_dri3_query_version(client);
}

int sproc_dri3_open(ClientPtr client)
{
    auto *stuff = SwapHead<xDRI3OpenReq>(client);
    if (!stuff)
        return BadLength;
    Swap(stuff->drawable);
    Swap(stuff->provider);
    return proc_dri3_open(client);
}

int sproc_dri3_pixmap_from_buffer(ClientPtr client)
{
    auto *stuff = SwapHead<xDRI3PixmapFromBufferReq>(client);
    if (!stuff)
        return BadLength;
    Swap(stuff->pixmap);
    Swap(stuff->drawable);
    Swap(stuff->size);
    Swap(stuff->width);
    Swap(stuff->height);
    Swap(stuff->stride);
    return proc_dri3_pixmap_from_buffer(client);
}

int sproc_dri3_buffer_from_pixmap(ClientPtr client)
{
    auto *stuff = SwapHead<xDRI3BufferFromPixmapReq>(client);
    if (!stuff)
        return BadLength;
    Swap(stuff->pixmap);
    return proc_dri3_buffer_from_pixmap(client);
}

int sproc_dri3_fence_from_fd(ClientPtr client)
{
    auto *stuff = SwapHead<xDRI3FenceFromFDReq>(client);
    if (!stuff)
        return BadLength;
    Swap(stuff->drawable);
    Swap(stuff->fence);
    return proc_dri3_fence_from_fd(client);
}

int sproc_dri3_fd_from_fence(ClientPtr client)
{
    auto *stuff = SwapHead<xDRI3FDFromFenceReq>(client);
    if (!stuff)
        return BadLength;
    Swap(stuff->drawable);
    Swap(stuff->fence);
    return proc_dri3_fd_from_fence(client);
}

const Handler swapped_handlers[] = {
    sproc_dri3_query_version,      sproc_dri3_open,          sproc_dri3_pixmap_from_buffer,
    sproc_dri3_buffer_from_pixmap, sproc_dri3_fence_from_fd, sproc_dri3_fd_from_fence,
};

int Dispatch(ClientPtr client, const Handler *table, size_t n)
{
    auto *stuff = static_cast<xReq *>(client->requestBuffer);
    // A request that carries a descriptor takes it whatever its fate, so
    // that one sent with a malformed request is closed, not left for a
    // later one.
    if (stuff->data == X_DRI3PixmapFromBuffer || stuff->data == X_DRI3FenceFromFD)
        ExpectOneFd(client);
    if (stuff->data >= n || !table[stuff->data])
        return BadRequest;
    return table[stuff->data](client);
}

}  // namespace

int proc_dri3_dispatch(ClientPtr client)
{
    return Dispatch(client, native_handlers, std::size(native_handlers));
}

int sproc_dri3_dispatch(ClientPtr client)
{
    return Dispatch(client, swapped_handlers, std::size(swapped_handlers));
}
