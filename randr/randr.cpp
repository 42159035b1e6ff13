// RANDR's core: the per-screen record, registration, the per-client version
// and times, event selection, the change notification that turns marks
// into events, and the dispatch tables of both byte orders.
#include <cstdlib>
#include <cstring>

#include "callback.h"
#include "extension.h"
#include "input.h"
#include "randrint.h"
#include "render/picturestr.h"
#include "swaprep.h"
#include "window.h"
#include "windowstr.h"

DevPrivateKeyRec rrPrivKeyRec;
DevPrivateKeyRec RRClientPrivateKeyRec;
int RREventBase;
int RRErrorBase;
RESTYPE RRClientType;
RESTYPE RREventType;
RESTYPE RRModeType;
RESTYPE RRCrtcType;
RESTYPE RROutputType;
RESTYPE RRProviderType;
int RRNScreens;

namespace {

constexpr int kServerMajor = 1;
constexpr int kServerMinor = 4;
constexpr int kRequests = 42;
constexpr int kAllEvents = 0x7f;
constexpr int kErrors = 4;
constexpr int kEvents = 2;

unsigned long RRGeneration;

// ---- screen close ---------------------------------------------------------------

Bool RRCloseScreen(ScreenPtr pScreen)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    pScreen->CloseScreen = pScrPriv->CloseScreen;
    // Each destruction removes the object from its array.
    for (int j = pScrPriv->numCrtcs - 1; j >= 0; j--)
        RRCrtcDestroy(pScrPriv->crtcs[j]);
    for (int j = pScrPriv->numOutputs - 1; j >= 0; j--)
        RROutputDestroy(pScrPriv->outputs[j]);
    if (pScrPriv->provider)
        RRProviderDestroy(pScrPriv->provider);
    for (int i = 0; i < pScrPriv->nSizes; i++)
        free(pScrPriv->pSizes[i].pRates);
    free(pScrPriv->pSizes);
    free(pScrPriv->crtcs);
    free(pScrPriv->outputs);
    free(pScrPriv);
    rrSetScrPriv(pScreen, nullptr);
    RRNScreens -= 1;
    return pScreen->CloseScreen(pScreen);
}

// ---- client state and selections ------------------------------------------------

void RRClientCallback(CallbackListPtr *, void *, void *data)
{
    auto *info = static_cast<NewClientInfoRec *>(data);
    ClientPtr client = info->client;
    RRClientPtr priv = rrClientPriv(client);
    priv->major_version = 0;
    priv->minor_version = 0;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        rrScrPrivPtr pScrPriv = rrGetScrPriv(screenInfo.screens[i]);
        RRTimesPtr times = rrClientTimes(client, i);
        if (pScrPriv) {
            times->setTime = pScrPriv->lastSetTime;
            times->configTime = pScrPriv->lastConfigTime;
        }
    }
}

// Delete function of a selection's client resource: unlinks and frees it.
int RRFreeClient(void *data, XID)
{
    auto *pRREvent = static_cast<RREventPtr>(data);
    WindowPtr pWin = pRREvent->window;
    void *head = nullptr;
    if (dixLookupResourceByType(&head, pWin->drawable.id, RREventType, serverClient,
                                ACCESS_DESTROY) == Success &&
        head) {
        auto **pHead = static_cast<RREventPtr *>(head);
        for (RREventPtr *prev = pHead; *prev; prev = &(*prev)->next) {
            if (*prev == pRREvent) {
                *prev = pRREvent->next;
                break;
            }
        }
    }
    free(pRREvent);
    return 1;
}

// Delete function of a window's selection list.
int RRFreeEvents(void *data, XID)
{
    auto **pHead = static_cast<RREventPtr *>(data);
    for (RREventPtr cur = *pHead, next; cur; cur = next) {
        next = cur->next;
        FreeResource(cur->clientResource, RRClientType);
        free(cur);
    }
    free(pHead);
    return 1;
}

// ---- events ---------------------------------------------------------------------

void SRRScreenChangeNotifyEvent(xEvent *from, xEvent *to)
{
    auto *e = reinterpret_cast<xRRScreenChangeNotifyEvent *>(to);
    memcpy(to, from, sizeof(xEvent));
    SwapFields(e->sequenceNumber, e->timestamp, e->configTimestamp, e->root, e->window, e->sizeID,
               e->subpixelOrder, e->widthInPixels, e->heightInPixels, e->widthInMillimeters,
               e->heightInMillimeters);
}

void SRRNotifyEvent(xEvent *from, xEvent *to)
{
    memcpy(to, from, sizeof(xEvent));
    auto *any = reinterpret_cast<xRRCrtcChangeNotifyEvent *>(to);
    SwapField(any->sequenceNumber);
    switch (any->subCode) {
    case RRNotify_CrtcChange: {
        auto *e = reinterpret_cast<xRRCrtcChangeNotifyEvent *>(to);
        SwapFields(e->timestamp, e->window, e->crtc, e->mode, e->rotation, e->x, e->y, e->width,
                   e->height);
        break;
    }
    case RRNotify_OutputChange: {
        auto *e = reinterpret_cast<xRROutputChangeNotifyEvent *>(to);
        SwapFields(e->timestamp, e->configTimestamp, e->window, e->output, e->crtc, e->mode,
                   e->rotation);
        break;
    }
    case RRNotify_OutputProperty: {
        auto *e = reinterpret_cast<xRROutputPropertyNotifyEvent *>(to);
        SwapFields(e->window, e->output, e->atom, e->timestamp);
        break;
    }
    case RRNotify_ProviderChange: {
        auto *e = reinterpret_cast<xRRProviderChangeNotifyEvent *>(to);
        SwapFields(e->timestamp, e->window, e->provider);
        break;
    }
    case RRNotify_ProviderProperty: {
        auto *e = reinterpret_cast<xRRProviderPropertyNotifyEvent *>(to);
        SwapFields(e->window, e->provider, e->atom, e->timestamp);
        break;
    }
    case RRNotify_ResourceChange: {
        auto *e = reinterpret_cast<xRRResourceChangeNotifyEvent *>(to);
        SwapFields(e->timestamp, e->window);
        break;
    }
    default:
        break;
    }
}

// The 1.0 size index of the screen's current size among the first
// output's sizes, 0xffff when there is none.
CARD16 CurrentSizeID(ScreenPtr pScreen)
{
    RROutputPtr output = RRFirstOutput(pScreen);
    if (!output)
        return 0xffff;
    RR10DataPtr data = RR10GetData(pScreen, output);
    if (!data)
        return 0xffff;
    CARD16 id = 0xffff;
    for (int i = 0; i < data->nsize; i++) {
        if (data->sizes[i].width == pScreen->width && data->sizes[i].height == pScreen->height) {
            id = (CARD16)i;
            break;
        }
    }
    free(data);
    return id;
}

void RRDeliverScreenEvent(ClientPtr client, WindowPtr pWin, ScreenPtr pScreen)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    xRRScreenChangeNotifyEvent se{};
    WindowPtr root = pScreen->root;
    RRCrtcPtr crtc = pScrPriv->numCrtcs ? pScrPriv->crtcs[0] : nullptr;
    se.type = RRScreenChangeNotify + RREventBase;
    se.rotation = (CARD8)(crtc ? crtc->rotation : RR_Rotate_0);
    se.timestamp = pScrPriv->lastSetTime.milliseconds;
    se.configTimestamp = pScrPriv->lastConfigTime.milliseconds;
    se.root = root->drawable.id;
    se.window = pWin->drawable.id;
    se.subpixelOrder = PictureGetSubpixelOrder(pScreen);
    se.sizeID = CurrentSizeID(pScreen);
    if (se.rotation & (RR_Rotate_90 | RR_Rotate_270)) {
        se.widthInPixels = pScreen->height;
        se.heightInPixels = pScreen->width;
        se.widthInMillimeters = pScreen->mmHeight;
        se.heightInMillimeters = pScreen->mmWidth;
    } else {
        se.widthInPixels = pScreen->width;
        se.heightInPixels = pScreen->height;
        se.widthInMillimeters = pScreen->mmWidth;
        se.heightInMillimeters = pScreen->mmHeight;
    }
    WriteEventsToClient(client, 1, reinterpret_cast<xEvent *>(&se));
}

void RRDeliverResourceEvent(ClientPtr client, WindowPtr pWin)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pWin->drawable.pScreen);
    xRRResourceChangeNotifyEvent re{};
    re.type = RRNotify + RREventBase;
    re.subCode = RRNotify_ResourceChange;
    re.timestamp = pScrPriv->lastSetTime.milliseconds;
    re.window = pWin->drawable.id;
    WriteEventsToClient(client, 1, reinterpret_cast<xEvent *>(&re));
}

int TellChanged(WindowPtr pWin, void *)
{
    void *head = nullptr;
    if (dixLookupResourceByType(&head, pWin->drawable.id, RREventType, serverClient, ACCESS_READ) !=
            Success ||
        !head)
        return VISIT_CHILDREN;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    for (RREventPtr pRREvent = *static_cast<RREventPtr *>(head); pRREvent;
         pRREvent = pRREvent->next) {
        ClientPtr client = pRREvent->client;
        if (client == serverClient || client->clientGone)
            continue;
        if (pRREvent->mask & RRScreenChangeNotifyMask)
            RRDeliverScreenEvent(client, pWin, pScreen);
        if (pRREvent->mask & RRCrtcChangeNotifyMask) {
            for (int i = 0; i < pScrPriv->numCrtcs; i++) {
                if (pScrPriv->crtcs[i]->changed)
                    RRDeliverCrtcEvent(client, pWin, pScrPriv->crtcs[i]);
            }
        }
        if (pRREvent->mask & RROutputChangeNotifyMask) {
            for (int i = 0; i < pScrPriv->numOutputs; i++) {
                if (pScrPriv->outputs[i]->changed)
                    RRDeliverOutputEvent(client, pWin, pScrPriv->outputs[i]);
            }
        }
        // ProviderChange goes only for the providers of attached GPU
        // screens, of which this server has none.
        if ((pRREvent->mask & RRResourceChangeNotifyMask) && pScrPriv->resourcesChanged)
            RRDeliverResourceEvent(client, pWin);
    }
    return VISIT_CHILDREN;
}

// ---- requests -------------------------------------------------------------------

int ProcRRQueryVersionImpl(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRQueryVersionReq>(client);
    if (!stuff)
        return BadLength;
    RRClientPtr priv = rrClientPriv(client);
    priv->major_version = (int)stuff->majorVersion;
    priv->minor_version = (int)stuff->minorVersion;
    xRRQueryVersionReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    const int32_t packed =
        (int32_t)(((CARD32)stuff->majorVersion << 16) | (stuff->minorVersion & 0xffff));
    if (packed > 0x10003) {
        rep.majorVersion = kServerMajor;
        rep.minorVersion = kServerMinor;
    } else {
        rep.majorVersion = stuff->majorVersion;
        rep.minorVersion = stuff->minorVersion;
    }
    if (client->swapped)
        SwapFields(rep.sequenceNumber, rep.majorVersion, rep.minorVersion);
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

using Handler = int (*)(ClientPtr);

constexpr Handler ProcRandrVector[kRequests] = {
    ProcRRQueryVersion,               // 0
    nullptr,                          // 1
    ProcRRSetScreenConfig,            // 2
    nullptr,                          // 3
    ProcRRSelectInput,                // 4
    ProcRRGetScreenInfo,              // 5
    ProcRRGetScreenSizeRange,         // 6
    ProcRRSetScreenSize,              // 7
    ProcRRGetScreenResources,         // 8
    ProcRRGetOutputInfo,              // 9
    ProcRRListOutputProperties,       // 10
    ProcRRQueryOutputProperty,        // 11
    ProcRRConfigureOutputProperty,    // 12
    ProcRRChangeOutputProperty,       // 13
    ProcRRDeleteOutputProperty,       // 14
    ProcRRGetOutputProperty,          // 15
    ProcRRCreateMode,                 // 16
    ProcRRDestroyMode,                // 17
    ProcRRAddOutputMode,              // 18
    ProcRRDeleteOutputMode,           // 19
    ProcRRGetCrtcInfo,                // 20
    ProcRRSetCrtcConfig,              // 21
    ProcRRGetCrtcGammaSize,           // 22
    ProcRRGetCrtcGamma,               // 23
    ProcRRSetCrtcGamma,               // 24
    ProcRRGetScreenResourcesCurrent,  // 25
    ProcRRSetCrtcTransform,           // 26
    ProcRRGetCrtcTransform,           // 27
    ProcRRGetPanning,                 // 28
    ProcRRSetPanning,                 // 29
    ProcRRSetOutputPrimary,           // 30
    ProcRRGetOutputPrimary,           // 31
    ProcRRGetProviders,               // 32
    ProcRRGetProviderInfo,            // 33
    ProcRRSetProviderOffloadSink,     // 34
    ProcRRSetProviderOutputSource,    // 35
    ProcRRListProviderProperties,     // 36
    ProcRRQueryProviderProperty,      // 37
    ProcRRConfigureProviderProperty,  // 38
    ProcRRChangeProviderProperty,     // 39
    ProcRRDeleteProviderProperty,     // 40
    ProcRRGetProviderProperty,        // 41
};

// Byte-swapped clients get no provider requests.
constexpr Handler SProcRandrVector[kRequests] = {
    SProcRRQueryVersion,             // 0
    nullptr,                         // 1
    SProcRRSetScreenConfig,          // 2
    nullptr,                         // 3
    SProcRRSelectInput,              // 4
    SProcRRGetScreenInfo,            // 5
    SProcRRGetScreenSizeRange,       // 6
    SProcRRSetScreenSize,            // 7
    SProcRRGetScreenResources,       // 8
    SProcRRGetOutputInfo,            // 9
    SProcRRListOutputProperties,     // 10
    SProcRRQueryOutputProperty,      // 11
    SProcRRConfigureOutputProperty,  // 12
    SProcRRChangeOutputProperty,     // 13
    SProcRRDeleteOutputProperty,     // 14
    SProcRRGetOutputProperty,        // 15
    SProcRRCreateMode,               // 16
    SProcRRDestroyMode,              // 17
    SProcRRAddOutputMode,            // 18
    SProcRRDeleteOutputMode,         // 19
    SProcRRGetCrtcInfo,              // 20
    SProcRRSetCrtcConfig,            // 21
    SProcRRGetCrtcGammaSize,         // 22
    SProcRRGetCrtcGamma,             // 23
    SProcRRSetCrtcGamma,             // 24
    SProcRRGetScreenResources,       // 25: the swapper of 8 calls the handler of 25
    SProcRRSetCrtcTransform,         // 26
    SProcRRGetCrtcTransform,         // 27
    SProcRRGetPanning,               // 28
    SProcRRSetPanning,               // 29
    SProcRRSetOutputPrimary,         // 30
    SProcRRGetOutputPrimary,         // 31
};

int ProcRRDispatch(ClientPtr client)
{
    if (client->minorOp >= kRequests || !ProcRandrVector[client->minorOp])
        return BadRequest;
    return ProcRandrVector[client->minorOp](client);
}

int SProcRRDispatch(ClientPtr client)
{
    if (client->minorOp >= kRequests || !SProcRandrVector[client->minorOp])
        return BadRequest;
    return SProcRandrVector[client->minorOp](client);
}

}  // namespace

int ProcRRQueryVersion(ClientPtr client) { return ProcRRQueryVersionImpl(client); }

int SProcRRQueryVersion(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRQueryVersionReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->majorVersion, stuff->minorVersion);
    return ProcRRQueryVersion(client);
}

int RRCallNative(ClientPtr client) { return ProcRandrVector[client->minorOp](client); }

int ProcRRSelectInput(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRSelectInputReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_RECEIVE);
    if (rc != Success)
        return rc;
    void *head = nullptr;
    rc = dixLookupResourceByType(&head, pWin->drawable.id, RREventType, client, ACCESS_WRITE);
    if (rc != Success && rc != BadValue)
        return rc;
    auto **pHead = static_cast<RREventPtr *>(head);

    if (stuff->enable & kAllEvents) {
        RREventPtr pRREvent = nullptr;
        for (RREventPtr e = pHead ? *pHead : nullptr; e; e = e->next) {
            if (e->client == client) {
                pRREvent = e;
                break;
            }
        }
        if (pRREvent) {
            pRREvent->mask = stuff->enable;
        } else {
            pRREvent = static_cast<RREventPtr>(malloc(sizeof(RREventRec)));
            if (!pRREvent)
                return BadAlloc;
            pRREvent->next = nullptr;
            pRREvent->client = client;
            pRREvent->window = pWin;
            pRREvent->mask = stuff->enable;
            pRREvent->clientResource = FakeClientID(client->index);
            // On failure the resource layer runs RRFreeClient, which frees
            // the record (it is on no list yet).
            if (!AddResource(pRREvent->clientResource, RRClientType, pRREvent))
                return BadAlloc;
            if (!pHead) {
                pHead = static_cast<RREventPtr *>(malloc(sizeof(RREventPtr)));
                if (pHead)
                    *pHead = nullptr;
                // A failed AddResource frees the empty cell itself.
                if (!pHead || !AddResource(pWin->drawable.id, RREventType, pHead)) {
                    FreeResource(pRREvent->clientResource, RT_NONE);
                    return BadAlloc;
                }
            }
            pRREvent->next = *pHead;
            *pHead = pRREvent;
        }

        ScreenPtr pScreen = pWin->drawable.pScreen;
        rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
        RRTimesPtr times = rrClientTimes(client, pScreen->myNum);
        if (pScrPriv && (CompareTimeStamps(times->setTime, pScrPriv->lastSetTime) != 0 ||
                         CompareTimeStamps(times->configTime, pScrPriv->lastConfigTime) != 0)) {
            if (pRREvent->mask & RRScreenChangeNotifyMask)
                RRDeliverScreenEvent(client, pWin, pScreen);
            if (pRREvent->mask & RRCrtcChangeNotifyMask) {
                for (int i = 0; i < pScrPriv->numCrtcs; i++)
                    RRDeliverCrtcEvent(client, pWin, pScrPriv->crtcs[i]);
            }
            if (pRREvent->mask & RROutputChangeNotifyMask) {
                for (int i = 0; i < pScrPriv->numOutputs; i++)
                    RRDeliverOutputEvent(client, pWin, pScrPriv->outputs[i]);
            }
        }
    } else if (stuff->enable == 0) {
        if (pHead) {
            for (RREventPtr *prev = pHead; *prev; prev = &(*prev)->next) {
                RREventPtr e = *prev;
                if (e->client == client) {
                    *prev = e->next;
                    FreeResource(e->clientResource, RRClientType);
                    free(e);
                    break;
                }
            }
        }
    } else {
        client->errorValue = stuff->enable;
        return BadValue;
    }
    return Success;
}

int SProcRRSelectInput(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRSelectInputReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->window, stuff->enable);
    return ProcRRSelectInput(client);
}

// ---- screen record --------------------------------------------------------------

Bool RRInit(void)
{
    if (RRGeneration != serverGeneration) {
        if (!RRModeInit() || !RRCrtcInit() || !RROutputInit() || !RRProviderInit())
            return FALSE;
        RRGeneration = serverGeneration;
    }
    return dixRegisterPrivateKey(&rrPrivKeyRec, PRIVATE_SCREEN, 0);
}

Bool RRScreenInit(ScreenPtr pScreen)
{
    if (!RRInit())
        return FALSE;
    auto *pScrPriv = static_cast<rrScrPrivPtr>(calloc(1, sizeof(rrScrPrivRec)));
    if (!pScrPriv)
        return FALSE;
    rrSetScrPriv(pScreen, pScrPriv);
    pScrPriv->minWidth = pScrPriv->maxWidth = pScrPriv->width = pScreen->width;
    pScrPriv->minHeight = pScrPriv->maxHeight = pScrPriv->height = pScreen->height;
    pScrPriv->mmWidth = pScreen->mmWidth;
    pScrPriv->mmHeight = pScreen->mmHeight;
    pScrPriv->reqWidth = pScreen->width;
    pScrPriv->reqHeight = pScreen->height;
    pScrPriv->rotations = RR_Rotate_0;
    pScrPriv->rotation = RR_Rotate_0;
    pScrPriv->lastSetTime = currentTime;
    pScrPriv->lastConfigTime = currentTime;
    pScrPriv->CloseScreen = pScreen->CloseScreen;
    pScreen->CloseScreen = RRCloseScreen;
    pScreen->ConstrainCursorHarder = RRConstrainCursorHarder;
    pScreen->ReplaceScanoutPixmap = RRReplaceScanoutPixmap;
    RRNScreens += 1;
    return TRUE;
}

void RRExtensionInit(void)
{
    if (RRNScreens == 0)
        return;
    if (!dixRegisterPrivateKey(&RRClientPrivateKeyRec, PRIVATE_CLIENT,
                               sizeof(RRClientRec) + screenInfo.numScreens * sizeof(RRTimesRec)))
        return;
    if (!AddCallback(&ClientStateCallback, RRClientCallback, nullptr))
        return;
    RRClientType = CreateNewResourceType(RRFreeClient, "RandRClient");
    if (!RRClientType)
        return;
    RREventType = CreateNewResourceType(RRFreeEvents, "RandREvent");
    if (!RREventType)
        return;
    ExtensionEntry *ext = AddExtension(RANDR_NAME, kEvents, kErrors, ProcRRDispatch,
                                       SProcRRDispatch, nullptr, StandardMinorOpcode);
    if (!ext)
        return;
    RRErrorBase = ext->errorBase;
    RREventBase = ext->eventBase;
    EventSwapVector[RREventBase + RRScreenChangeNotify] = SRRScreenChangeNotifyEvent;
    EventSwapVector[RREventBase + RRNotify] = SRRNotifyEvent;
    RRModeInitErrorValue();
    RRCrtcInitErrorValue();
    RROutputInitErrorValue();
    RRProviderInitErrorValue();
    RRXineramaExtensionInit();
}

// ---- change marks and notification ----------------------------------------------

void RRSetChanged(ScreenPtr pScreen)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    if (pScrPriv)
        pScrPriv->changed = TRUE;
}

void RRResourcesChanged(ScreenPtr pScreen)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    if (!pScrPriv)
        return;
    pScrPriv->resourcesChanged = TRUE;
    RRSetChanged(pScreen);
}

void RRTellChanged(ScreenPtr pScreen)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    if (!pScrPriv || !pScrPriv->changed)
        return;
    UpdateCurrentTimeIf();
    if (pScrPriv->configChanged) {
        pScrPriv->configChanged = FALSE;
        pScrPriv->lastConfigTime = currentTime;
    }
    pScrPriv->changed = FALSE;
    WalkTree(pScreen, TellChanged, nullptr);
    pScrPriv->resourcesChanged = FALSE;
    for (int i = 0; i < pScrPriv->numOutputs; i++)
        pScrPriv->outputs[i]->changed = FALSE;
    for (int i = 0; i < pScrPriv->numCrtcs; i++)
        pScrPriv->crtcs[i]->changed = FALSE;
    if (pScrPriv->layoutChanged) {
        pScrPriv->layoutChanged = FALSE;
        RRPointerScreenConfigured(pScreen);
        RRSendConfigNotify(pScreen);
    }
}

RROutputPtr RRFirstOutput(ScreenPtr pScreen)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    if (!pScrPriv)
        return nullptr;
    if (pScrPriv->primaryOutput && pScrPriv->primaryOutput->crtc)
        return pScrPriv->primaryOutput;
    for (int i = 0; i < pScrPriv->numCrtcs; i++) {
        RRCrtcPtr crtc = pScrPriv->crtcs[i];
        for (int j = 0; j < pScrPriv->numOutputs; j++) {
            if (pScrPriv->outputs[j]->crtc == crtc)
                return pScrPriv->outputs[j];
        }
    }
    return nullptr;
}

CARD16 RRVerticalRefresh(xRRModeInfo *mode)
{
    CARD32 h = (CARD32)mode->hTotal * (CARD32)mode->vTotal;
    if (h == 0)
        return 0;
    CARD32 refresh = (mode->dotClock + h / 2) / h;
    return refresh > 0xffff ? 0xffff : (CARD16)refresh;
}

Bool RRClientKnowsRates(ClientPtr client)
{
    RRClientPtr priv = rrClientPriv(client);
    const CARD32 v =
        ((CARD32)(priv->major_version & 0xffff) << 16) | (CARD32)(priv->minor_version & 0xffff);
    return v > 0x10000;
}

void RRDeliverCrtcEvent(ClientPtr client, WindowPtr pWin, RRCrtcPtr crtc)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pWin->drawable.pScreen);
    xRRCrtcChangeNotifyEvent ce{};
    ce.type = RRNotify + RREventBase;
    ce.subCode = RRNotify_CrtcChange;
    ce.timestamp = pScrPriv->lastSetTime.milliseconds;
    ce.window = pWin->drawable.id;
    ce.crtc = crtc->id;
    ce.rotation = crtc->rotation;
    if (crtc->mode) {
        ce.mode = crtc->mode->mode.id;
        ce.x = (INT16)crtc->x;
        ce.y = (INT16)crtc->y;
        ce.width = crtc->mode->mode.width;
        ce.height = crtc->mode->mode.height;
    } else {
        ce.mode = None;
    }
    WriteEventsToClient(client, 1, reinterpret_cast<xEvent *>(&ce));
}

void RRDeliverOutputEvent(ClientPtr client, WindowPtr pWin, RROutputPtr output)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pWin->drawable.pScreen);
    RRCrtcPtr crtc = output->crtc;
    xRROutputChangeNotifyEvent oe{};
    oe.type = RRNotify + RREventBase;
    oe.subCode = RRNotify_OutputChange;
    oe.timestamp = pScrPriv->lastSetTime.milliseconds;
    oe.configTimestamp = pScrPriv->lastConfigTime.milliseconds;
    oe.window = pWin->drawable.id;
    oe.output = output->id;
    if (crtc) {
        oe.crtc = crtc->id;
        oe.mode = crtc->mode ? crtc->mode->mode.id : None;
        oe.rotation = crtc->rotation;
    } else {
        oe.crtc = None;
        oe.mode = None;
        oe.rotation = RR_Rotate_0;
    }
    oe.connection = output->connection;
    oe.subpixelOrder = output->subpixelOrder;
    WriteEventsToClient(client, 1, reinterpret_cast<xEvent *>(&oe));
}

void RRDeliverProviderEvent(ClientPtr client, WindowPtr pWin, RRProviderPtr provider)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pWin->drawable.pScreen);
    xRRProviderChangeNotifyEvent pe{};
    pe.type = RRNotify + RREventBase;
    pe.subCode = RRNotify_ProviderChange;
    pe.timestamp = pScrPriv->lastSetTime.milliseconds;
    pe.window = pWin->drawable.id;
    pe.provider = provider->id;
    WriteEventsToClient(client, 1, reinterpret_cast<xEvent *>(&pe));
}

void RRSendConfigNotify(ScreenPtr pScreen)
{
    WindowPtr pWin = pScreen->root;
    xEvent event{};
    event.u.u.type = ConfigureNotify;
    event.u.configureNotify.window = pWin->drawable.id;
    event.u.configureNotify.aboveSibling = None;
    event.u.configureNotify.x = 0;
    event.u.configureNotify.y = 0;
    event.u.configureNotify.width = pWin->drawable.width;
    event.u.configureNotify.height = pWin->drawable.height;
    event.u.configureNotify.borderWidth = pWin->borderWidth;
    event.u.configureNotify.override = pWin->overrideRedirect;
    DeliverEvents(pWin, &event, 1, nullptr);
}
