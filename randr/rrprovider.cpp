// Providers: the rendering or display device behind a screen (at most one
// per screen, made by the device layer), their resource type, and the
// requests that list them, describe them and link them to one another.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/randrproto.h>

#include "byteorder.h"
#include "dix.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "list.h"
#include "misc.h"
#include "os.h"
#include "randrint.h"
#include "randrstr.h"
#include "resource.h"
#include "scrnintstr.h"
#include "window.h"
#include "windowstr.h"

namespace {

// The lists of GPU screens attached to a screen.
enum class Attached {
    OutputSlaves,
    OffloadSlaves,
    Unattached
};

// Runs f on every GPU screen of one of a screen's lists, in list order.
template <class F>
void ForAttached(ScreenPtr pScreen, Attached which, F f)
{
    struct corvid_list *head = which == Attached::OutputSlaves    ? &pScreen->output_slave_list
                               : which == Attached::OffloadSlaves ? &pScreen->offload_slave_list
                                                                  : &pScreen->unattached_list;
    for (struct corvid_list *l = head->next; l != head; l = l->next) {
        switch (which) {
        case Attached::OutputSlaves:
            f(corvid_container_of(l, ScreenRec, output_head));
            break;
        case Attached::OffloadSlaves:
            f(corvid_container_of(l, ScreenRec, offload_head));
            break;
        case Attached::Unattached:
            f(corvid_container_of(l, ScreenRec, unattached_head));
            break;
        }
    }
}

RRProviderPtr ProviderOf(ScreenPtr pScreen)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    return pScrPriv ? pScrPriv->provider : nullptr;
}

int ProviderDestroyResource(void *value, XID)
{
    auto *provider = static_cast<RRProviderPtr>(value);
    ScreenPtr pScreen = provider->pScreen;
    if (pScreen) {
        rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
        if (pScrPriv) {
            if (pScrPriv->rrProviderDestroy)
                pScrPriv->rrProviderDestroy(pScreen, provider);
            if (pScrPriv->provider == provider)
                pScrPriv->provider = nullptr;
        }
    }
    RRDeleteAllProviderProperties(provider);
    free(provider);
    return 1;
}

// SetProviderOutputSource and SetProviderOffloadSink: the provider needs
// one capability, the other end (None unlinks) the matching one.
int LinkProviders(ClientPtr client, XID id, XID otherId, CARD32 need, CARD32 otherNeed,
                  bool outputSource)
{
    RRProviderPtr provider;
    if (int rc = RRLookup(client, id, RRProviderType, ACCESS_READ, &provider))
        return rc;
    if (!(provider->capabilities & need))
        return BadValue;
    RRProviderPtr other = nullptr;
    if (otherId != None) {
        if (int rc = RRLookup(client, otherId, RRProviderType, ACCESS_READ, &other))
            return rc;
        if (!(other->capabilities & otherNeed))
            return BadValue;
    }
    ScreenPtr pScreen = provider->pScreen;
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    // A device that offers the capability supplies the hook; without one
    // nothing is linked.
    if (outputSource) {
        if (pScrPriv->rrProviderSetOutputSource)
            (void)pScrPriv->rrProviderSetOutputSource(pScreen, provider, other);
    } else if (pScrPriv->rrProviderSetOffloadSink) {
        (void)pScrPriv->rrProviderSetOffloadSink(pScreen, provider, other);
    }
    provider->changed = TRUE;
    RRSetChanged(pScreen);
    RRTellChanged(pScreen);
    return Success;
}

}  // namespace

// ---- the object ----------------------------------------------------------------------

Bool RRProviderInit(void)
{
    RRProviderType = CreateNewResourceType(ProviderDestroyResource, "Provider");
    return RRProviderType != 0;
}

void RRProviderInitErrorValue(void)
{
    SetResourceTypeErrorValue(RRProviderType, RRErrorBase + BadRRProvider);
}

RRProviderPtr RRProviderCreate(ScreenPtr pScreen, const char *name, int nameLength)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    if (!pScrPriv || nameLength < 0)
        return nullptr;
    auto *provider =
        static_cast<RRProviderPtr>(calloc(1, sizeof(RRProviderRec) + (size_t)nameLength + 1));
    if (!provider)
        return nullptr;
    provider->id = FakeClientID(0);
    provider->pScreen = pScreen;
    provider->name = reinterpret_cast<char *>(provider + 1);
    provider->nameLength = nameLength;
    memcpy(provider->name, name, (size_t)nameLength);
    provider->name[nameLength] = '\0';
    provider->changed = FALSE;
    if (!AddResource(provider->id, RRProviderType, provider))
        return nullptr;
    pScrPriv->provider = provider;
    return provider;
}

void RRProviderSetCapabilities(RRProviderPtr provider, uint32_t capabilities)
{
    provider->capabilities = capabilities;
}

void RRProviderDestroy(RRProviderPtr provider) { FreeResource(provider->id, 0); }

Bool RRProviderLookup(XID id, RRProviderPtr *provider)
{
    int rc = dixLookupResourceByType(reinterpret_cast<void **>(provider), id, RRProviderType,
                                     nullptr, ACCESS_READ);
    return rc == Success;
}

// ---- requests ------------------------------------------------------------------------

int ProcRRGetProviders(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRGetProvidersReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    if (int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_ATTR))
        return rc;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    std::vector<CARD32> ids;
    if (pScrPriv && pScrPriv->provider)
        ids.push_back(pScrPriv->provider->id);
    auto add = [&](ScreenPtr gpu) {
        if (RRProviderPtr p = ProviderOf(gpu))
            ids.push_back(p->id);
    };
    ForAttached(pScreen, Attached::OutputSlaves, add);
    ForAttached(pScreen, Attached::OffloadSlaves, add);
    ForAttached(pScreen, Attached::Unattached, add);

    const bool s = client->swapped;
    xRRGetProvidersReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = SwapIf16(s, (CARD16)client->sequence);
    rep.length = SwapIf32(s, (CARD32)ids.size());
    rep.timestamp = SwapIf32(s, pScrPriv ? pScrPriv->lastSetTime.milliseconds : 0);
    rep.nProviders = SwapIf16(s, (CARD16)ids.size());
    WriteToClient(client, sizeof(rep), &rep);
    for (CARD32 &id : ids)
        id = SwapIf32(s, id);
    if (!ids.empty())
        WriteToClient(client, (int)(ids.size() * 4), ids.data());
    return Success;
}

int ProcRRGetProviderInfo(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRGetProviderInfoReq>(client);
    if (!stuff)
        return BadLength;
    RRProviderPtr provider;
    if (int rc = RRLookup(client, stuff->provider, RRProviderType, ACCESS_READ, &provider))
        return rc;
    ScreenPtr pScreen = provider->pScreen;
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);

    // Associated providers with the capability each plays for this one.
    std::vector<CARD32> assoc, caps;
    auto associate = [&](RRProviderPtr p, CARD32 cap) {
        if (!p)
            return;
        assoc.push_back(p->id);
        caps.push_back(cap);
    };
    associate(provider->offload_sink, RR_Capability_SinkOffload);
    associate(provider->output_source, RR_Capability_SourceOutput);
    ForAttached(pScreen, Attached::OutputSlaves,
                [&](ScreenPtr gpu) { associate(ProviderOf(gpu), RR_Capability_SinkOutput); });
    ForAttached(pScreen, Attached::OffloadSlaves,
                [&](ScreenPtr gpu) { associate(ProviderOf(gpu), RR_Capability_SourceOffload); });

    std::vector<CARD32> body;
    for (int i = 0; i < pScrPriv->numCrtcs; i++)
        body.push_back(pScrPriv->crtcs[i]->id);
    for (int i = 0; i < pScrPriv->numOutputs; i++)
        body.push_back(pScrPriv->outputs[i]->id);
    body.insert(body.end(), assoc.begin(), assoc.end());
    body.insert(body.end(), caps.begin(), caps.end());
    const bool s = client->swapped;
    for (CARD32 &v : body)
        v = SwapIf32(s, v);
    const size_t nameWords = bytes_to_int32((size_t)provider->nameLength);
    const size_t nameAt = body.size();
    body.resize(body.size() + nameWords, 0);
    if (provider->nameLength)
        memcpy(body.data() + nameAt, provider->name, (size_t)provider->nameLength);

    xRRGetProviderInfoReply rep{};
    rep.type = X_Reply;
    rep.status = Success;
    rep.sequenceNumber = SwapIf16(s, (CARD16)client->sequence);
    rep.length = SwapIf32(s, (CARD32)body.size());
    rep.timestamp = SwapIf32(s, pScrPriv->lastSetTime.milliseconds);
    rep.capabilities = SwapIf32(s, provider->capabilities);
    rep.nCrtcs = SwapIf16(s, (CARD16)pScrPriv->numCrtcs);
    rep.nOutputs = SwapIf16(s, (CARD16)pScrPriv->numOutputs);
    rep.nAssociatedProviders = SwapIf16(s, (CARD16)assoc.size());
    rep.nameLength = SwapIf16(s, (CARD16)provider->nameLength);
    WriteToClient(client, sizeof(rep), &rep);
    if (!body.empty())
        WriteToClient(client, (int)(body.size() * 4), body.data());
    return Success;
}

int ProcRRSetProviderOutputSource(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRRSetProviderOutputSourceReq>(client);
    if (!stuff)
        return BadLength;
    return LinkProviders(client, stuff->provider, stuff->source_provider, RR_Capability_SinkOutput,
                         RR_Capability_SourceOutput, true);
}

int ProcRRSetProviderOffloadSink(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRRSetProviderOffloadSinkReq>(client);
    if (!stuff)
        return BadLength;
    return LinkProviders(client, stuff->provider, stuff->sink_provider, RR_Capability_SourceOffload,
                         RR_Capability_SinkOffload, false);
}
