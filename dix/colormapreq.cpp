// The core colormap requests: creating, copying, freeing, installing and
// listing colormaps, allocating, freeing, storing and querying colours, and
// looking colour names up in the built-in database.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <X11/Xproto.h>

#include "colormapst.h"
#include "dix.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "opaque.h"
#include "os.h"
#include "resource.h"
#include "scrnintstr.h"
#include "swaprep.h"
#include "windowstr.h"
#include "xace.h"

namespace {

int LookupColormap(ColormapPtr *ppmap, XID id, ClientPtr client, Mask access)
{
    void *found = nullptr;
    int rc = dixLookupResourceByType(&found, id, RESTYPE_COLORMAP, client, access);
    if (rc != Success) {
        client->errorValue = id;
        return rc;
    }
    *ppmap = static_cast<ColormapPtr>(found);
    return Success;
}

// With XINERAMA the allocation requests on screens other than the first
// are repeats of the first screen's, which alone replies.
bool RepliesFor(ColormapPtr pmap) { return noPanoramiXExtension || pmap->pScreen->myNum == 0; }

// The request of type T followed by its name of nbytes bytes, padded; null
// when the length does not match.
template <class T>
T *NamedRequest(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<T>(client);
    if (!stuff)
        return nullptr;
    return RequestFixedSize<T>(client, stuff->nbytes);
}

template <class T>
const char *NameOf(T *stuff)
{
    return reinterpret_cast<const char *>(stuff + 1);
}

// The wire's 32-bit pixels as the colormap functions take them.
std::vector<Pixel> PixelsOf(const void *data, size_t count)
{
    std::vector<Pixel> pixels(count);
    const auto *wire = static_cast<const CARD32 *>(data);
    for (size_t i = 0; i < count; i++)
        pixels[i] = wire[i];
    return pixels;
}

// Writes pixels (and masks) as 32-bit values after a reply.
void WritePixels(ClientPtr client, const Pixel *pixels, size_t count)
{
    if (!count)
        return;
    std::vector<CARD32> wire(pixels, pixels + count);
    client->pSwapReplyFunc = Swap32Write;
    WriteSwappedDataToClient(client, (int)(count * sizeof(CARD32)), wire.data());
}

int ScreenAccess(ClientPtr client, ColormapPtr pmap, XID id, Mask access)
{
    int rc = XaceHook(XACE_HOOK_SCREEN_ACCESS, client, pmap->pScreen, access);
    if (rc != Success) {
        client->errorValue = id;
        return rc == BadValue ? BadColor : rc;
    }
    return Success;
}

}  // namespace

int ProcCreateColormap(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xCreateColormapReq>(client);
    if (!stuff)
        return BadLength;
    if (stuff->alloc > AllocAll) {
        client->errorValue = stuff->alloc;
        return BadValue;
    }
    if (!LegalNewID(stuff->mid, client)) {
        client->errorValue = stuff->mid;
        return BadIDChoice;
    }
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    for (int i = 0; i < pScreen->numVisuals; i++) {
        if (pScreen->visuals[i].vid != stuff->visual)
            continue;
        ColormapPtr pmap;
        return CreateColormap(stuff->mid, pScreen, &pScreen->visuals[i], &pmap, stuff->alloc,
                              client->index);
    }
    client->errorValue = stuff->visual;
    return BadMatch;
}

int ProcFreeColormap(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;
    ColormapPtr pmap;
    int rc = LookupColormap(&pmap, stuff->id, client, ACCESS_DESTROY);
    if (rc != Success)
        return rc;
    // The screens' default colormaps stay.
    if (!(pmap->flags & CMAP_IS_DEFAULT))
        FreeResource(stuff->id, RESTYPE_NONE);
    return Success;
}

int ProcCopyColormapAndFree(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xCopyColormapAndFreeReq>(client);
    if (!stuff)
        return BadLength;
    if (!LegalNewID(stuff->mid, client)) {
        client->errorValue = stuff->mid;
        return BadIDChoice;
    }
    ColormapPtr pSrc;
    int rc = LookupColormap(&pSrc, stuff->srcCmap, client, ACCESS_READ | ACCESS_REMOVE);
    if (rc != Success)
        return rc;
    return CopyColormapAndFree(stuff->mid, pSrc, client->index);
}

int ProcInstallColormap(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;
    ColormapPtr pmap;
    int rc = LookupColormap(&pmap, stuff->id, client, ACCESS_INSTALL);
    if (rc != Success)
        return rc;
    if ((rc = ScreenAccess(client, pmap, stuff->id, ACCESS_SET_ATTR)) != Success)
        return rc;
    pmap->pScreen->InstallColormap(pmap);
    return Success;
}

int ProcUninstallColormap(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;
    ColormapPtr pmap;
    int rc = LookupColormap(&pmap, stuff->id, client, ACCESS_UNINSTALL);
    if (rc != Success)
        return rc;
    if ((rc = ScreenAccess(client, pmap, stuff->id, ACCESS_SET_ATTR)) != Success)
        return rc;
    if (pmap->mid != pmap->pScreen->defColormap)
        pmap->pScreen->UninstallColormap(pmap);
    return Success;
}

int ProcListInstalledColormaps(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->id, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    rc = XaceHook(XACE_HOOK_SCREEN_ACCESS, client, pScreen, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    int max = pScreen->maxInstalledCmaps > 0 ? pScreen->maxInstalledCmaps : 1;
    auto *maps = static_cast<Colormap *>(calloc((size_t)max, sizeof(Colormap)));
    if (!maps)
        return BadAlloc;
    int n = pScreen->ListInstalledColormaps(pScreen, maps);
    if (n > max)
        n = max;

    xListInstalledColormapsReply reply;
    memset(&reply, 0, sizeof(reply));
    reply.type = X_Reply;
    reply.sequenceNumber = (CARD16)client->sequence;
    reply.length = (CARD32)n;
    reply.nColormaps = (CARD16)n;
    WriteReplyToClient(client, sizeof(reply), &reply);
    std::vector<CARD32> ids(maps, maps + n);
    free(maps);
    if (n) {
        client->pSwapReplyFunc = Swap32Write;
        WriteSwappedDataToClient(client, n * (int)sizeof(CARD32), ids.data());
    }
    return Success;
}

int ProcAllocColor(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xAllocColorReq>(client);
    if (!stuff)
        return BadLength;
    ColormapPtr pmap;
    int rc = LookupColormap(&pmap, stuff->cmap, client, ACCESS_ADD);
    if (rc != Success)
        return rc;
    unsigned short red = stuff->red, green = stuff->green, blue = stuff->blue;
    Pixel pixel = 0;
    if ((rc = AllocColor(pmap, &red, &green, &blue, &pixel, client->index)) != Success)
        return rc;
    if (!RepliesFor(pmap))
        return Success;
    xAllocColorReply reply;
    memset(&reply, 0, sizeof(reply));
    reply.type = X_Reply;
    reply.sequenceNumber = (CARD16)client->sequence;
    reply.red = red;
    reply.green = green;
    reply.blue = blue;
    reply.pixel = (CARD32)pixel;
    WriteReplyToClient(client, sizeof(reply), &reply);
    return Success;
}

int ProcAllocNamedColor(ClientPtr client)
{
    auto *stuff = NamedRequest<xAllocNamedColorReq>(client);
    if (!stuff)
        return BadLength;
    ColormapPtr pmap;
    int rc = LookupColormap(&pmap, stuff->cmap, client, ACCESS_ADD);
    if (rc != Success)
        return rc;
    xAllocNamedColorReply reply;
    memset(&reply, 0, sizeof(reply));
    if (!OsLookupColor(pmap->pScreen->myNum, NameOf(stuff), stuff->nbytes, &reply.exactRed,
                       &reply.exactGreen, &reply.exactBlue))
        return BadName;
    reply.screenRed = reply.exactRed;
    reply.screenGreen = reply.exactGreen;
    reply.screenBlue = reply.exactBlue;
    Pixel pixel = 0;
    rc = AllocColor(pmap, &reply.screenRed, &reply.screenGreen, &reply.screenBlue, &pixel,
                    client->index);
    if (rc != Success)
        return rc;
    if (!RepliesFor(pmap))
        return Success;
    reply.type = X_Reply;
    reply.sequenceNumber = (CARD16)client->sequence;
    reply.pixel = (CARD32)pixel;
    WriteReplyToClient(client, sizeof(reply), &reply);
    return Success;
}

int ProcAllocColorCells(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xAllocColorCellsReq>(client);
    if (!stuff)
        return BadLength;
    ColormapPtr pmap;
    int rc = LookupColormap(&pmap, stuff->cmap, client, ACCESS_ADD);
    if (rc != Success)
        return rc;
    int npixels = stuff->colors;
    if (!npixels) {
        client->errorValue = 0;
        return BadValue;
    }
    if (stuff->contiguous > xTrue) {
        client->errorValue = stuff->contiguous;
        return BadValue;
    }
    int nmasks = stuff->planes;
    auto *buffer = static_cast<Pixel *>(malloc(sizeof(Pixel) * (size_t)(npixels + nmasks)));
    if (!buffer)
        return BadAlloc;
    rc = AllocColorCells(client->index, pmap, npixels, nmasks, stuff->contiguous, buffer,
                         buffer + npixels);
    if (rc != Success || !RepliesFor(pmap)) {
        free(buffer);
        return rc;
    }
    xAllocColorCellsReply reply;
    memset(&reply, 0, sizeof(reply));
    reply.type = X_Reply;
    reply.sequenceNumber = (CARD16)client->sequence;
    reply.length = (CARD32)(npixels + nmasks);
    reply.nPixels = (CARD16)npixels;
    reply.nMasks = (CARD16)nmasks;
    WriteReplyToClient(client, sizeof(reply), &reply);
    WritePixels(client, buffer, (size_t)(npixels + nmasks));
    free(buffer);
    return Success;
}

int ProcAllocColorPlanes(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xAllocColorPlanesReq>(client);
    if (!stuff)
        return BadLength;
    ColormapPtr pmap;
    int rc = LookupColormap(&pmap, stuff->cmap, client, ACCESS_ADD);
    if (rc != Success)
        return rc;
    int npixels = stuff->colors;
    if (!npixels) {
        client->errorValue = 0;
        return BadValue;
    }
    if (stuff->contiguous > xTrue) {
        client->errorValue = stuff->contiguous;
        return BadValue;
    }
    auto *pixels = static_cast<Pixel *>(malloc(sizeof(Pixel) * (size_t)npixels));
    if (!pixels)
        return BadAlloc;
    Pixel rmask = 0, gmask = 0, bmask = 0;
    rc = AllocColorPlanes(client->index, pmap, npixels, stuff->red, stuff->green, stuff->blue,
                          stuff->contiguous, pixels, &rmask, &gmask, &bmask);
    if (rc != Success || !RepliesFor(pmap)) {
        free(pixels);
        return rc;
    }
    xAllocColorPlanesReply reply;
    memset(&reply, 0, sizeof(reply));
    reply.type = X_Reply;
    reply.sequenceNumber = (CARD16)client->sequence;
    reply.length = (CARD32)npixels;
    reply.nPixels = (CARD16)npixels;
    reply.redMask = (CARD32)rmask;
    reply.greenMask = (CARD32)gmask;
    reply.blueMask = (CARD32)bmask;
    WriteReplyToClient(client, sizeof(reply), &reply);
    WritePixels(client, pixels, (size_t)npixels);
    free(pixels);
    return Success;
}

int ProcFreeColors(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xFreeColorsReq>(client);
    if (!stuff)
        return BadLength;
    ColormapPtr pmap;
    int rc = LookupColormap(&pmap, stuff->cmap, client, ACCESS_REMOVE);
    if (rc != Success)
        return rc;
    if (pmap->flags & CMAP_ALL_ALLOCATED)
        return BadAccess;
    size_t count = client->req_len - bytes_to_int32(sizeof(xFreeColorsReq));
    std::vector<Pixel> pixels = PixelsOf(stuff + 1, count);
    return FreeColors(pmap, client->index, (int)count, pixels.data(), stuff->planeMask);
}

int ProcStoreColors(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xStoreColorsReq>(client);
    if (!stuff)
        return BadLength;
    ColormapPtr pmap;
    int rc = LookupColormap(&pmap, stuff->cmap, client, ACCESS_WRITE);
    if (rc != Success)
        return rc;
    uint64_t bytes = (uint64_t)(client->req_len - bytes_to_int32(sizeof(xStoreColorsReq))) << 2;
    if (bytes % sizeof(xColorItem))
        return BadLength;
    return StoreColors(pmap, (int)(bytes / sizeof(xColorItem)),
                       reinterpret_cast<xColorItem *>(stuff + 1), client);
}

int ProcStoreNamedColor(ClientPtr client)
{
    auto *stuff = NamedRequest<xStoreNamedColorReq>(client);
    if (!stuff)
        return BadLength;
    ColormapPtr pmap;
    int rc = LookupColormap(&pmap, stuff->cmap, client, ACCESS_WRITE);
    if (rc != Success)
        return rc;
    xColorItem def = {};
    if (!OsLookupColor(pmap->pScreen->myNum, NameOf(stuff), stuff->nbytes, &def.red, &def.green,
                       &def.blue))
        return BadName;
    def.pixel = stuff->pixel;
    def.flags = stuff->flags;
    return StoreColors(pmap, 1, &def, client);
}

int ProcQueryColors(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xQueryColorsReq>(client);
    if (!stuff)
        return BadLength;
    ColormapPtr pmap;
    int rc = LookupColormap(&pmap, stuff->cmap, client, ACCESS_READ);
    if (rc != Success)
        return rc;
    size_t count = client->req_len - bytes_to_int32(sizeof(xQueryColorsReq));
    xrgb *rgbs = nullptr;
    if (count) {
        rgbs = static_cast<xrgb *>(calloc(count, sizeof(xrgb)));
        if (!rgbs)
            return BadAlloc;
    }
    std::vector<Pixel> pixels = PixelsOf(stuff + 1, count);
    if ((rc = QueryColors(pmap, (int)count, pixels.data(), rgbs, client)) != Success) {
        free(rgbs);
        return rc;
    }
    xQueryColorsReply reply;
    memset(&reply, 0, sizeof(reply));
    reply.type = X_Reply;
    reply.sequenceNumber = (CARD16)client->sequence;
    reply.length = (CARD32)(count * 2);
    reply.nColors = (CARD16)count;
    WriteReplyToClient(client, sizeof(reply), &reply);
    if (count) {
        client->pSwapReplyFunc = SQColorsExtend;
        WriteSwappedDataToClient(client, (int)(count * sizeof(xrgb)), rgbs);
    }
    free(rgbs);
    return Success;
}

int ProcLookupColor(ClientPtr client)
{
    auto *stuff = NamedRequest<xLookupColorReq>(client);
    if (!stuff)
        return BadLength;
    ColormapPtr pmap;
    int rc = LookupColormap(&pmap, stuff->cmap, client, ACCESS_READ);
    if (rc != Success)
        return rc;
    xLookupColorReply reply;
    memset(&reply, 0, sizeof(reply));
    if (!OsLookupColor(pmap->pScreen->myNum, NameOf(stuff), stuff->nbytes, &reply.exactRed,
                       &reply.exactGreen, &reply.exactBlue))
        return BadName;
    reply.screenRed = reply.exactRed;
    reply.screenGreen = reply.exactGreen;
    reply.screenBlue = reply.exactBlue;
    pmap->pScreen->ResolveColor(&reply.screenRed, &reply.screenGreen, &reply.screenBlue,
                                pmap->pVisual);
    reply.type = X_Reply;
    reply.sequenceNumber = (CARD16)client->sequence;
    WriteReplyToClient(client, sizeof(reply), &reply);
    return Success;
}
