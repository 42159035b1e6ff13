// XVideo-MotionCompensation: the per-screen record of motion-compensation
// adaptors, the context, surface and subpicture resources, and the
// requests. The extension registers only when a screen's device layer has
// called XvMCScreenInit.
#include <cstdlib>
#include <cstring>

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/XvMC.h>
#include <X11/extensions/XvMCproto.h>

#include "dix.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "extension.h"
#include "extinit.h"
#include "extnsionst.h"
#include "os.h"
#include "xvint.h"
#include "xvmcext.h"

using xv::Reply;
using xv::RequireValue;
using xv::WriteImageFormat;

RESTYPE XvMCRTContext = 0;
RESTYPE XvMCRTSurface = 0;
RESTYPE XvMCRTSubpicture = 0;

namespace {

// A screen's motion-compensation record, made by XvMCScreenInit and freed
// when the screen closes.
struct XvMCScreenRec {
    int num_adaptors;
    XvMCAdaptorPtr adaptors;
    CloseScreenProcPtr CloseScreen;
    char clientDriverName[48];
    char busID[48];
    int major;
    int minor;
    int patchLevel;
};

DevPrivateKeyRec XvMCScreenKeyRec;
bool XvMCInUse = false;

XvMCScreenRec *McScreenRec(ScreenPtr pScreen)
{
    if (!dixPrivateKeyRegistered(&XvMCScreenKeyRec))
        return nullptr;
    return static_cast<XvMCScreenRec *>(dixLookupPrivate(&pScreen->devPrivates, &XvMCScreenKeyRec));
}

// The motion-compensation adaptor that extends the port's adaptor, with its
// index in the screen record.
XvMCAdaptorPtr AdaptorOfPort(XvPortPtr pPort, int *index = nullptr)
{
    if (!XvMCInUse)
        return nullptr;
    XvMCScreenRec *rec = McScreenRec(pPort->pAdaptor->pScreen);
    if (!rec)
        return nullptr;
    for (int i = 0; i < rec->num_adaptors; i++)
        if (rec->adaptors[i].xv_adaptor == pPort->pAdaptor) {
            if (index)
                *index = i;
            return &rec->adaptors[i];
        }
    return nullptr;
}

XvMCAdaptorPtr AdaptorOfContext(XvMCContextPtr ctx)
{
    XvMCScreenRec *rec = McScreenRec(ctx->pScreen);
    if (!rec || ctx->adapt_num < 0 || ctx->adapt_num >= rec->num_adaptors)
        return nullptr;
    return &rec->adaptors[ctx->adapt_num];
}

XvMCSurfaceInfoPtr FindSurfaceType(XvMCAdaptorPtr adaptor, int id)
{
    for (int i = 0; i < adaptor->num_surfaces; i++)
        if (adaptor->surfaces[i] && adaptor->surfaces[i]->surface_type_id == id)
            return adaptor->surfaces[i];
    return nullptr;
}

XvImagePtr FindSubpictureImage(XvMCAdaptorPtr adaptor, int id)
{
    for (int i = 0; i < adaptor->num_subpictures; i++)
        if (adaptor->subpictures[i] && adaptor->subpictures[i]->id == id)
            return adaptor->subpictures[i];
    return nullptr;
}

// The last reference to a context: the adaptor lets go of it.
void ReleaseContext(XvMCContextPtr ctx)
{
    if (--ctx->refcnt > 0)
        return;
    if (XvMCAdaptorPtr adaptor = AdaptorOfContext(ctx); adaptor && adaptor->DestroyContext)
        adaptor->DestroyContext(ctx);
    free(ctx);
}

int XvMCDestroyContextRes(void *value, XID)
{
    ReleaseContext(static_cast<XvMCContextPtr>(value));
    return Success;
}

int XvMCDestroySurfaceRes(void *value, XID)
{
    auto *surface = static_cast<XvMCSurfacePtr>(value);
    XvMCContextPtr ctx = surface->context;
    if (XvMCAdaptorPtr adaptor = AdaptorOfContext(ctx); adaptor && adaptor->DestroySurface)
        adaptor->DestroySurface(surface);
    free(surface);
    ReleaseContext(ctx);
    return Success;
}

int XvMCDestroySubpictureRes(void *value, XID)
{
    auto *sub = static_cast<XvMCSubpicturePtr>(value);
    XvMCContextPtr ctx = sub->context;
    if (XvMCAdaptorPtr adaptor = AdaptorOfContext(ctx); adaptor && adaptor->DestroySubpicture)
        adaptor->DestroySubpicture(sub);
    free(sub);
    ReleaseContext(ctx);
    return Success;
}

Bool XvMCCloseScreen(ScreenPtr pScreen)
{
    XvMCScreenRec *rec = McScreenRec(pScreen);
    pScreen->CloseScreen = rec->CloseScreen;
    free(rec);
    dixSetPrivate(&pScreen->devPrivates, &XvMCScreenKeyRec, nullptr);
    return pScreen->CloseScreen(pScreen);
}

// The port by id as XVideo knows it (BadPort when there is none).
int LookupPort(ClientPtr client, XID id, XvPortPtr *ppPort)
{
    void *value = nullptr;
    client->errorValue = id;
    int rc = dixLookupResourceByType(&value, id, XvRTPort, client, ACCESS_READ);
    *ppPort = static_cast<XvPortPtr>(value);
    return rc;
}

// The private data an adaptor handed back, and its release.
struct DriverData {
    int dwords = 0;
    CARD32 *data = nullptr;
    ~DriverData() { free(data); }
    int words() const { return dwords > 0 ? dwords : 0; }
    void AppendTo(Reply &r) const
    {
        for (int i = 0; i < words(); i++)
            r.u32(data ? data[i] : 0);
    }
};

// Frees the resource id of the given type when the client may destroy it.
int DestroyTypedResource(ClientPtr client, XID id, RESTYPE type)
{
    void *value;
    if (int rc = dixLookupResourceByType(&value, id, type, client, ACCESS_DESTROY))
        return rc;
    FreeResource(id, RT_NONE);
    return Success;
}

int ProcXvMCQueryVersion(ClientPtr client)
{
    if (!RequestSizeMatch<xvmcQueryVersionReq>(client))
        return BadLength;
    Reply r(client);
    r.u32(XvMCVersion).u32(XvMCRevision);
    r.Send();
    return Success;
}

int ProcXvMCListSurfaceTypes(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xvmcListSurfaceTypesReq>(client);
    if (!stuff)
        return BadLength;
    XvPortPtr pPort;
    if (int rc = LookupPort(client, stuff->port, &pPort))
        return rc;
    XvMCAdaptorPtr adaptor = AdaptorOfPort(pPort);
    int num = adaptor && adaptor->num_surfaces > 0 ? adaptor->num_surfaces : 0;
    Reply r(client);
    r.u32((uint32_t)num).zeros(20);
    for (int i = 0; i < num; i++) {
        XvMCSurfaceInfoRec empty{};
        const XvMCSurfaceInfoRec &s = adaptor->surfaces[i] ? *adaptor->surfaces[i] : empty;
        r.u32((uint32_t)s.surface_type_id)
            .u16((unsigned)s.chroma_format)
            .u16(0)
            .u16(s.max_width)
            .u16(s.max_height)
            .u16(s.subpicture_max_width)
            .u16(s.subpicture_max_height)
            .u32((uint32_t)s.mc_type)
            .u32((uint32_t)s.flags);
    }
    r.Send();
    return Success;
}

int ProcXvMCCreateContext(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xvmcCreateContextReq>(client);
    if (!stuff)
        return BadLength;
    XvPortPtr pPort;
    if (int rc = LookupPort(client, stuff->port, &pPort))
        return rc;
    int adapt_num = -1;
    XvMCAdaptorPtr adaptor = AdaptorOfPort(pPort, &adapt_num);
    if (!adaptor)
        return BadMatch;
    XvMCSurfaceInfoPtr surface = FindSurfaceType(adaptor, (int)stuff->surface_type_id);
    if (!surface)
        return BadMatch;
    if (stuff->width > surface->max_width || stuff->height > surface->max_height)
        return BadValue;
    if (int rc = RequireValue(client, LegalNewID(stuff->context_id, client), stuff->context_id,
                              BadIDChoice))
        return rc;
    auto *ctx = static_cast<XvMCContextPtr>(calloc(1, sizeof(XvMCContextRec)));
    if (!ctx)
        return BadAlloc;
    ctx->pScreen = pPort->pAdaptor->pScreen;
    ctx->adapt_num = adapt_num;
    ctx->context_id = stuff->context_id;
    ctx->surface_type_id = (int)stuff->surface_type_id;
    ctx->width = stuff->width;
    ctx->height = stuff->height;
    ctx->flags = stuff->flags;
    ctx->refcnt = 1;

    DriverData priv;
    int result = adaptor->CreateContext
                     ? adaptor->CreateContext(pPort, ctx, &priv.dwords, &priv.data)
                     : BadImplementation;
    if (result != Success) {
        free(ctx);
        return result;
    }
    Reply r(client);
    r.u16(ctx->width).u16(ctx->height).u32(ctx->flags).zeros(16);
    priv.AppendTo(r);
    r.Send();
    if (!AddResource(ctx->context_id, XvMCRTContext, ctx))
        return BadAlloc;
    return Success;
}

int ProcXvMCDestroyContext(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xvmcDestroyContextReq>(client);
    if (!stuff)
        return BadLength;
    return DestroyTypedResource(client, stuff->context_id, XvMCRTContext);
}

int ProcXvMCCreateSurface(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xvmcCreateSurfaceReq>(client);
    if (!stuff)
        return BadLength;
    void *value;
    if (int rc =
            dixLookupResourceByType(&value, stuff->context_id, XvMCRTContext, client, ACCESS_USE))
        return rc;
    auto *ctx = static_cast<XvMCContextPtr>(value);
    if (int rc = RequireValue(client, LegalNewID(stuff->surface_id, client), stuff->surface_id,
                              BadIDChoice))
        return rc;
    XvMCAdaptorPtr adaptor = AdaptorOfContext(ctx);
    if (!adaptor)
        return BadMatch;
    auto *surface = static_cast<XvMCSurfacePtr>(calloc(1, sizeof(XvMCSurfaceRec)));
    if (!surface)
        return BadAlloc;
    surface->surface_id = stuff->surface_id;
    surface->surface_type_id = ctx->surface_type_id;
    surface->context = ctx;

    DriverData priv;
    int result = adaptor->CreateSurface ? adaptor->CreateSurface(surface, &priv.dwords, &priv.data)
                                        : BadImplementation;
    if (result != Success) {
        free(surface);
        return result;
    }
    Reply r(client);
    r.zeros(24);
    priv.AppendTo(r);
    r.Send();
    // The surface holds its context from here on, so that a failed
    // AddResource (which runs the delete function) releases what it holds.
    ctx->refcnt++;
    if (!AddResource(surface->surface_id, XvMCRTSurface, surface))
        return BadAlloc;
    return Success;
}

int ProcXvMCDestroySurface(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xvmcDestroySurfaceReq>(client);
    if (!stuff)
        return BadLength;
    return DestroyTypedResource(client, stuff->surface_id, XvMCRTSurface);
}

bool ListsImage(const XvMCSurfaceInfoRec *surface, CARD32 id)
{
    const XvMCImageIDList *list = surface->compatible_subpictures;
    if (!list)
        return false;
    for (int i = 0; i < list->num_xvimages; i++)
        if ((CARD32)list->xvimage_ids[i] == id)
            return true;
    return false;
}

int ProcXvMCCreateSubpicture(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xvmcCreateSubpictureReq>(client);
    if (!stuff)
        return BadLength;
    void *value;
    if (int rc =
            dixLookupResourceByType(&value, stuff->context_id, XvMCRTContext, client, ACCESS_USE))
        return rc;
    auto *ctx = static_cast<XvMCContextPtr>(value);
    XvMCAdaptorPtr adaptor = AdaptorOfContext(ctx);
    XvMCSurfaceInfoPtr surface = adaptor ? FindSurfaceType(adaptor, ctx->surface_type_id) : nullptr;
    if (!surface || !ListsImage(surface, stuff->xvimage_id))
        return BadMatch;
    if (stuff->width > surface->subpicture_max_width ||
        stuff->height > surface->subpicture_max_height)
        return BadValue;
    if (int rc = RequireValue(client, LegalNewID(stuff->subpicture_id, client),
                              stuff->subpicture_id, BadIDChoice))
        return rc;
    auto *sub = static_cast<XvMCSubpicturePtr>(calloc(1, sizeof(XvMCSubpictureRec)));
    if (!sub)
        return BadAlloc;
    sub->subpicture_id = stuff->subpicture_id;
    sub->xvimage_id = (int)stuff->xvimage_id;
    sub->width = stuff->width;
    sub->height = stuff->height;
    sub->context = ctx;

    DriverData priv;
    int result = adaptor->CreateSubpicture
                     ? adaptor->CreateSubpicture(sub, &priv.dwords, &priv.data)
                     : BadImplementation;
    if (result != Success) {
        free(sub);
        return result;
    }
    Reply r(client);
    r.u16(sub->width)
        .u16(sub->height)
        .u16((unsigned)sub->num_palette_entries)
        .u16((unsigned)sub->entry_bytes)
        .raw(sub->component_order, 4)
        .zeros(12);
    priv.AppendTo(r);
    r.Send();
    ctx->refcnt++;
    if (!AddResource(sub->subpicture_id, XvMCRTSubpicture, sub))
        return BadAlloc;
    return Success;
}

int ProcXvMCDestroySubpicture(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xvmcDestroySubpictureReq>(client);
    if (!stuff)
        return BadLength;
    return DestroyTypedResource(client, stuff->subpicture_id, XvMCRTSubpicture);
}

int ProcXvMCListSubpictureTypes(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xvmcListSubpictureTypesReq>(client);
    if (!stuff)
        return BadLength;
    XvPortPtr pPort;
    if (int rc = LookupPort(client, stuff->port, &pPort))
        return rc;
    XvMCAdaptorPtr adaptor = AdaptorOfPort(pPort);
    XvMCSurfaceInfoPtr surface =
        adaptor ? FindSurfaceType(adaptor, (int)stuff->surface_type_id) : nullptr;
    if (!surface)
        return BadMatch;
    const XvMCImageIDList *list = surface->compatible_subpictures;
    int num = list && list->num_xvimages > 0 ? list->num_xvimages : 0;
    // Every listed image is found before anything is sent, so that an
    // adaptor's inconsistent tables give an error rather than a reply that
    // announces more data than follows.
    for (int i = 0; i < num; i++)
        if (!FindSubpictureImage(adaptor, list->xvimage_ids[i]))
            return BadImplementation;
    Reply r(client);
    r.u32((uint32_t)num).zeros(20);
    for (int i = 0; i < num; i++)
        WriteImageFormat(r, *FindSubpictureImage(adaptor, list->xvimage_ids[i]));
    r.Send();
    return Success;
}

int ProcXvMCGetDRInfo(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xvmcGetDRInfoReq>(client);
    if (!stuff)
        return BadLength;
    XvPortPtr pPort;
    if (int rc = LookupPort(client, stuff->port, &pPort))
        return rc;
    // A port on a screen without motion compensation has no driver to name.
    XvMCScreenRec *rec = McScreenRec(pPort->pAdaptor->pScreen);
    if (!rec)
        return BadMatch;
    size_t nameLen = pad_to_int32(strnlen(rec->clientDriverName, 47) + 1);
    size_t busIDLen = pad_to_int32(strnlen(rec->busID, 47) + 1);
    Reply r(client);
    r.u32((uint32_t)rec->major)
        .u32((uint32_t)rec->minor)
        .u32((uint32_t)rec->patchLevel)
        .u32((uint32_t)nameLen)
        .u32((uint32_t)busIDLen)
        .u32(1);
    size_t start = r.size();
    r.raw(rec->clientDriverName, strnlen(rec->clientDriverName, 47));
    r.zeros(start + nameLen - r.size());
    start = r.size();
    r.raw(rec->busID, strnlen(rec->busID, 47));
    r.zeros(start + busIDLen - r.size());
    r.Send();
    return Success;
}

constexpr ProcFunctionPtr kXvMCProcs[xvmcNumRequest] = {
    ProcXvMCQueryVersion,     ProcXvMCListSurfaceTypes,  ProcXvMCCreateContext,
    ProcXvMCDestroyContext,   ProcXvMCCreateSurface,     ProcXvMCDestroySurface,
    ProcXvMCCreateSubpicture, ProcXvMCDestroySubpicture, ProcXvMCListSubpictureTypes,
    ProcXvMCGetDRInfo,
};

int ProcXvMCDispatch(ClientPtr client)
{
    if (client->minorOp >= xvmcNumRequest)
        return BadRequest;
    return kXvMCProcs[client->minorOp](client);
}

// Clients of the other byte order are not served.
int SProcXvMCDispatch(ClientPtr) { return BadImplementation; }

}  // namespace

void XvMCExtensionInit(void)
{
    if (!dixPrivateKeyRegistered(&XvMCScreenKeyRec))
        return;
    XvMCRTContext = CreateNewResourceType(XvMCDestroyContextRes, "XvMCRTContext");
    XvMCRTSurface = CreateNewResourceType(XvMCDestroySurfaceRes, "XvMCRTSurface");
    XvMCRTSubpicture = CreateNewResourceType(XvMCDestroySubpictureRes, "XvMCRTSubpicture");
    if (!XvMCRTContext || !XvMCRTSurface || !XvMCRTSubpicture)
        return;
    ExtensionEntry *ext = AddExtension(XvMCName, XvMCNumEvents, XvMCNumErrors, ProcXvMCDispatch,
                                       SProcXvMCDispatch, nullptr, StandardMinorOpcode);
    if (!ext)
        return;
    SetResourceTypeErrorValue(XvMCRTContext, ext->errorBase + XvMCBadContext);
    SetResourceTypeErrorValue(XvMCRTSurface, ext->errorBase + XvMCBadSurface);
    SetResourceTypeErrorValue(XvMCRTSubpicture, ext->errorBase + XvMCBadSubpicture);
}

int XvMCScreenInit(ScreenPtr pScreen, int num, XvMCAdaptorPtr adaptors)
{
    if (!dixRegisterPrivateKey(&XvMCScreenKeyRec, PRIVATE_SCREEN, 0))
        return BadAlloc;
    auto *rec = static_cast<XvMCScreenRec *>(calloc(1, sizeof(XvMCScreenRec)));
    if (!rec)
        return BadAlloc;
    dixSetPrivate(&pScreen->devPrivates, &XvMCScreenKeyRec, rec);
    XvMCInUse = true;
    rec->CloseScreen = pScreen->CloseScreen;
    pScreen->CloseScreen = XvMCCloseScreen;
    rec->num_adaptors = num;
    rec->adaptors = adaptors;
    return Success;
}

int hlydXvMCRegisterDRInfo(ScreenPtr pScreen, const char *name, const char *busID, int major,
                           int minor, int patchLevel)
{
    XvMCScreenRec *rec = McScreenRec(pScreen);
    if (!rec)
        return BadMatch;
    strncpy(rec->clientDriverName, name ? name : "", 47);
    rec->clientDriverName[47] = '\0';
    strncpy(rec->busID, busID ? busID : "", 47);
    rec->busID[47] = '\0';
    rec->major = major;
    rec->minor = minor;
    rec->patchLevel = patchLevel;
    return Success;
}

XvImagePtr XvMCFindXvImage(XvPortPtr pPort, CARD32 id)
{
    XvMCAdaptorPtr adaptor = AdaptorOfPort(pPort);
    return adaptor ? FindSubpictureImage(adaptor, (int)id) : nullptr;
}
